/*
 * Opens the settings file as a JUCE properties store and brings older data into it. A file that
 * doesn't parse is set aside before the store is built, since building the store reads the file;
 * when that fails the store is built with saving off. The two migrations work on a store already
 * opened, and each returns at once when there is nothing old to move.
 */
#include "app/SettingsStore.h"

#include "library/DamagedFile.h"
#include "platform/CredentialStore.h"

#include <cstdio>

namespace tunelark
{
namespace
{
    // What JUCE's store reads: one PROPERTIES element, parsed to its end. An
    // empty file holds nothing to lose.
    bool isDamaged (const juce::File& file)
    {
        // A missing file counts as undamaged too, so a first start sets nothing aside and gives no
        // notice.
        if (!file.existsAsFile() || file.getSize() == 0)
            return false;
        juce::XmlDocument document (file);
        const auto root = document.getDocumentElement();
        return root == nullptr || !root->hasTagName ("PROPERTIES") || document.getLastParseError().isNotEmpty();
    }
} // namespace

std::unique_ptr<juce::PropertiesFile> makeSettingsStore (const juce::File& file, juce::String* notice)
{
    bool saves = true;
    juce::String told;
    if (isDamaged (file))
    {
        if (const auto kept = keepDamagedFile (file); kept != juce::File())
        {
            told = "The settings file couldn't be read. It was kept as \"" + kept.getFileName() +
                   "\" in the data folder, and the settings start at their defaults.";
            std::printf ("[settings] %s was damaged; kept as %s\n", file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8());
        }
        else
        {
            saves = false;
            told = "The settings file " + file.getFullPathName() +
                   " is damaged and couldn't be set aside, so changes to the settings won't be saved until it is moved or repaired.";
            std::printf ("[settings] %s is damaged and couldn't be set aside; saving is off\n", file.getFullPathName().toRawUTF8());
        }
        std::fflush (stdout);
    }
    // Written on every path: a sound or missing file puts an empty text here, replacing whatever
    // the caller's string held.
    if (notice != nullptr)
        *notice = told;

    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = settingsSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.ignoreCaseOfKeyNames = false;
    options.commonToAllUsers = false;
    options.doNotSave = !saves;
    options.processLock = nullptr;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

int migrateStemsSettings (juce::PropertiesFile& store, const juce::File& oldFile)
{
    if (!oldFile.existsAsFile())
        return 0;

    int copied = 0;
    {
        // This scope ends the life of the second store before its file is deleted below.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.doNotSave = true; // the old file is read, never written
        juce::PropertiesFile old (oldFile, options);

        const auto& values = old.getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            const auto key = "stems." + values.getAllKeys()[i];
            // An old key "count" becomes "stems.count", the name configuredStemCount() reads. If
            // the store already has it, the old value is dropped and not counted.
            if (!store.containsKey (key))
            {
                store.setValue (key, values.getAllValues()[i]);
                ++copied;
            }
        }
    }

    // Not left to the save delay, so the write is tried before the old file goes.
    if (store.needsToBeSaved())
        store.saveIfNeeded();

    // Deleted also when nothing was copied, so the migration runs only once.
    oldFile.deleteFile();
    return copied;
}

bool moveStoreTokenToKeyring (juce::PropertiesFile& store, CredentialStore& credentials)
{
    if (!store.containsKey (storeTokenName))
        return false;

    const auto token = store.getValue (storeTokenName);
    // An empty token, or a keyring that already holds one, skips the write, but the key is still
    // removed below.
    if (token.isNotEmpty() && credentials.read (storeTokenName).isEmpty())
    {
        credentials.write (storeTokenName, token);
        // A token that can't be kept safely is dropped rather than left in the
        // clear: signing in again gives a new one.
        if (credentials.read (storeTokenName) != token)
        {
            std::printf ("[store] the keyring didn't take the saved sign-in token; sign in to the store again\n");
            std::fflush (stdout);
        }
    }

    store.removeValue (storeTokenName);
    if (!store.saveIfNeeded())
    {
        std::printf ("[store] couldn't rewrite %s without the old sign-in token\n", store.getFile().getFullPathName().toRawUTF8());
        std::fflush (stdout);
    }
    // True even when the rewrite failed: it says that the key has left the store in memory.
    return true;
}

int configuredStemCount (juce::PropertiesFile& store)
{
    // Without the key the default 6 applies; a stored 5 gives 4, and 8 gives 6.
    return store.getIntValue ("stems.count", 6) >= 6 ? 6 : 4;
}
} // namespace tunelark
