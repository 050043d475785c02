#include "app/AppState.h"

#include "app/Analytics.h"
#include "app/SettingsStore.h"
#include "app/StartupSwitches.h"
#include "findmusic/SellBeat.h"
#include "library/AutoHotCues.h"
#include "library/DataFolder.h"
#include "library/DownloadsWatcher.h"
#include "online/StoreAccount.h"
#include "platform/CredentialStore.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/ErrorBox.h"
#include "ui/ProgressJob.h"

AppState::AppState()
    : libraryLoaded ("library", [this] { loadLibrary(); }), engineStarted ("engine"), preview (engine), previewStarted ("preview"),
      stems (library), stemsStarted ("stems")
{
    const auto switches = tunelark::StartupSwitches::fromEnvironment();
    screen = switches.screen;

    if (switches.importPath.isNotEmpty())
        library.importFiles ({ juce::File::getCurrentWorkingDirectory().getChildFile (switches.importPath) });

    if (!library.mixes.empty())
        openMixId = library.mixes.front().id;

    auto& store = settings();
    tunelark::migrateStemsSettings (store, tunelark::appDataFolder().getChildFile ("stems.settings"));
    {
        // A sign-in token older versions kept in the clear leaves the file now,
        // not whenever the store account is first used.
        CredentialStore credentials (CredentialStore::programServiceId);
        tunelark::moveStoreTokenToKeyring (store, credentials);
    }

    stems.defaultCount = tunelark::configuredStemCount (store);
    // The accelerated choice counts only where an accelerator is offered.
    stems.accelerated = store.getValue ("stems.device") == "accelerated" && StemService::acceleratorName().isNotEmpty() ? 1 : 0;

    library.onTrackAddedToMix = [this] (const juce::String& trackId) { trackAddedToMix (trackId); };

    // A preview of a library track looks at its file first, as loading it
    // does: a missing one is said so and marked in the table, a replaced one
    // is analysed again.
    preview.mayOpen = [this] (const juce::String& trackId, const juce::File&)
    {
        const auto* track = library.findTrack (trackId);
        if (track == nullptr || library.checkFile (trackId))
            return true;
        showError ("Couldn't preview " + track->title + ": the file is missing" +
                   (track->path.isNotEmpty() ? " (" + track->path + ")." : juce::String (".")));
        return false;
    };

    downloadsWatcher();

    smartCrates = SmartCrate::listFromSetting (store.getValue ("library.smartCrates"));
    tunelark::loadAutoHotCues (store);

    tunelark::noteLifecycle ("state ready");
}

AppState::~AppState()
{
    // A library still being read for an import is left unread; its result
    // would arrive for nobody.
    *importAlive = false;
    importReader.reset();

    // A beat still being sold is cancelled and waited for first.
    SellBeat::endSales();
    // So is every other job behind a progress window (a bounce, a hardware
    // export): it cleans up what it had half written before the state goes.
    tunelark::ProgressJob::stopAll();

    preview.stop();
    tunelark::noteLifecycle ("preview stopped");

    // The lazily made services go first, newest dependants first; each
    // pointer is empty before its object goes.
    sampler.reset();
    tunelark::noteLifecycle ("sampler studio deleted");
    downloads.reset();
    tunelark::noteLifecycle ("downloads watcher deleted");
    store.reset();
    tunelark::noteLifecycle ("store account deleted");

    // A change made just before quitting is written now, not after the delay.
    if (settingsFile != nullptr && settingsFile->needsToBeSaved())
        settingsFile->saveIfNeeded();
    tunelark::noteLifecycle ("settings saved");

    library.onTrackAddedToMix = nullptr;
}

void AppState::loadLibrary()
{
    // A failed save (a full or read-only drive) is told with the library's own
    // sentence. Saves go on failing while the drive stays full, so one box at
    // a time: the next failure shows again only once it is closed.
    library.onSaveFailed = [showing = std::make_shared<bool> (false)] (const juce::String& message)
    {
        if (*showing)
            return;
        *showing = true;
        tunelark::showBox (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle ("Something went wrong")
                               .withMessage (message)
                               .withButton ("OK"),
                           [showing] (int) { *showing = false; });
    };
    // Names the file system holds as bytes that aren't UTF-8 (an old folder
    // from another system) can't be kept as paths: the user hears which.
    library.onImportLeftOut = [] (const juce::StringArray& paths)
    {
        const auto shown = juce::jmin (paths.size(), 8);
        juce::StringArray lines;
        for (int i = 0; i < shown; ++i)
            lines.add (paths[i]);
        if (paths.size() > shown)
            lines.add ("and " + juce::String (paths.size() - shown) + " more");
        tunelark::showBox (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                               .withTitle ("Some files weren't imported")
                               .withMessage (juce::String (paths.size() == 1 ? "This file or folder was" : "These files and folders were") +
                                             " left out because " + (paths.size() == 1 ? "its name isn't" : "their names aren't") +
                                             " valid UTF-8 text (written by another system, in another encoding), so Brindlemix "
                                             "couldn't open " +
                                             (paths.size() == 1 ? "it" : "them") + " again. Rename them and import them again:\n\n" +
                                             lines.joinIntoString ("\n"))
                               .withButton ("OK"));
    };
    // A save cut off by a crash leaves its temporary copy, as big as the library.
    tunelark::removeUnheldTemporaryFiles (tunelark::libraryFile());
    library.load();
    // A damaged library file was moved aside and what could be read was kept:
    // the user has to hear of it, or tracks would seem to have vanished.
    if (library.loadNotice().isNotEmpty())
        showError (library.loadNotice());
    // Tracks stored while they were being analysed come back pending, so an
    // analysis cut off by quitting starts again here.
    for (const auto& track : library.tracks)
        if (track.analysis == tunelark::AnalysisState::pending)
            library.startAnalysis (track.id);
    // Files deleted or replaced while the program wasn't running are found
    // now, in the background: marked missing, or analysed again.
    library.checkFiles();
}

juce::PropertiesFile& AppState::settings()
{
    if (settingsFile == nullptr)
    {
        juce::String notice;
        settingsFile = tunelark::makeSettingsStore (tunelark::appDataFolder().getChildFile ("settings.xml"), &notice);
        // Settings that seem to have reset themselves need a word, as a damaged library does.
        if (notice.isNotEmpty())
            showError (notice);
    }
    return *settingsFile;
}

bool AppState::hasStoreTrack (const juce::String& storeId) const
{
    if (storeId.isEmpty())
        return false;
    for (const auto& t : library.tracks)
        if (t.storeId == storeId && juce::File::isAbsolutePath (t.path) && juce::File (t.path).existsAsFile())
            return true;
    return false;
}

juce::String AppState::screenName (int index)
{
    static const char* const names[]{ "library", "mix_editor", "live_decks", "pads", "groove" };
    return index >= 0 && index < 5 ? names[index] : "";
}

void AppState::setScreen (int index)
{
    // Only the five screens exist; anything else would show none of them.
    if (index == screen || index < 0 || index > 4)
        return;
    screen = index;
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("screen_name", screenName (index));
        Analytics::send ("screen_view", params);
    }
    // A preview plays on only while the library shows.
    if (index != 0)
        preview.stop();
    sendChangeMessage();
}

void AppState::openMix (const juce::String& mixId)
{
    openMixId = mixId;
    screen = 1;
    preview.stop();
    sendChangeMessage();
}

DownloadsWatcher& AppState::downloadsWatcher()
{
    if (downloads == nullptr)
        downloads = std::make_unique<DownloadsWatcher> (library, settings());
    return *downloads;
}

StoreAccount& AppState::storeAccount()
{
    if (store == nullptr)
        store = std::make_unique<StoreAccount> (settings());
    return *store;
}

SamplerStudio& AppState::samplerStudio()
{
    if (sampler == nullptr)
        sampler = std::make_unique<SamplerStudio> (*this);
    return *sampler;
}

void AppState::trackAddedToMix (const juce::String& trackId)
{
    // Split in the background as soon as the model is there; without it, say nothing.
    const auto count = stems.stemCount();
    if (stems.checkModel (count).isNotEmpty())
        return;
    stems.split ({ trackId }, count, false);
}
