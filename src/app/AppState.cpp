#include "app/AppState.h"

#include "app/SettingsStore.h"
#include "app/StartupSwitches.h"
#include "library/DataFolder.h"

AppState::AppState()
{
    const auto switches = tunelark::StartupSwitches::fromEnvironment();
    screen = switches.screen;

    auto& store = settings();
    tunelark::migrateStemsSettings (store, tunelark::appDataFolder().getChildFile ("stems.settings"));
}

AppState::~AppState()
{
    // A change made just before quitting is written now, not after the delay.
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
}

juce::PropertiesFile& AppState::settings()
{
    if (settingsFile == nullptr)
        settingsFile = tunelark::makeSettingsStore (tunelark::appDataFolder().getChildFile ("settings.xml"));
    return *settingsFile;
}
