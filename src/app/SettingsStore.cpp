#include "app/SettingsStore.h"

namespace tunelark
{
std::unique_ptr<juce::PropertiesFile> makeSettingsStore (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    options.doNotSave = false;
    options.processLock = nullptr;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

int migrateStemsSettings (juce::PropertiesFile& store, const juce::File& oldFile)
{
    if (! oldFile.existsAsFile())
        return 0;

    int copied = 0;
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.doNotSave = true; // the old file is read, never written
        juce::PropertiesFile old (oldFile, options);

        const auto& values = old.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            const auto key = "stems." + values.getAllKeys()[i];
            if (! store.containsKey (key))
            {
                store.setValue (key, values.getAllValues()[i]);
                ++copied;
            }
        }
    }

    if (store.needsToBeSaved())
        store.saveIfNeeded();

    // Deleted also when nothing was copied, so the migration runs only once.
    oldFile.deleteFile();
    return copied;
}

int configuredStemCount (juce::PropertiesFile& store)
{
    return store.getIntValue ("stems.count", 6) >= 6 ? 6 : 4;
}
} // namespace tunelark
