/*
 * Checks how the settings store is opened, written, repaired and migrated, and how startup
 * switches are read from text and from environment variables. The store tests build a store over a
 * file in a temporary folder, change it, then open a second store on the same path, so that what
 * they read back has been through the disk. Where AppState is involved, a ScopedDataFolder is made
 * first, because the state finds its settings.xml in that folder. Writes are delayed, so a test
 * either runs the message loop, calls saveIfNeeded(), or destroys the store's owner to get the
 * file written.
 */
#include "app/AppState.h"
#include "app/SettingsStore.h"
#include "app/StartupSwitches.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace testsupport;

namespace
{
// Writes an old-style settings file as JUCE's properties layout does.
void writeOldStemsSettings (const juce::File& file, const juce::StringPairArray& values)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile old (file, options);
    for (auto& key : values.getAllKeys())
        old.setValue (key, values[key]);
    // ASSERT_TRUE returns from this helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE (old.save());
}
} // namespace

TEST (SettingsStore, AppStateGivesOneStoreInTheDataFolder)
{
    ScopedDataFolder data;
    AppState state;
    auto& first = state.settings();
    first.setValue ("ui.scale", 125);
    // The addresses are compared, not the values: a second store on the same file would hold its
    // own copy and could overwrite this one's changes.
    EXPECT_EQ (&first, &state.settings());
    EXPECT_EQ (state.settings().getIntValue ("ui.scale"), 125);
    EXPECT_EQ (first.getFile(), data.folder().getChildFile ("settings.xml"));
}

TEST (SettingsStore, CoalescesChangesIntoOneWriteAfterTheLastOne)
{
    TempFolder temp;
    const auto file = temp.file ("settings.xml");
    auto store = tunelark::makeSettingsStore (file);

    // Changes every 150 ms for 600 ms: nothing is written while they keep coming.
    juce::uint32 lastChange = 0;
    // Each round waits 150 ms with the message loop running, so a write timer that wasn't
    // restarted by the next change would get its chance to fire and leave a file behind.
    for (int i = 0; i < 5; ++i)
    {
        store->setValue ("ui.scale", 100 + i);
        lastChange = juce::Time::getMillisecondCounter();
        pumpFor (150);
        EXPECT_FALSE (file.existsAsFile()) << "written after change " << i;
    }
    ASSERT_TRUE (pumpUntil ([&] { return file.existsAsFile(); }, 2000));
    // Counted from the last setValue, so it includes the 150 ms already pumped in the final round.
    // A delay counted from the first change instead would have run out earlier.
    const auto waited = juce::Time::getMillisecondCounter() - lastChange;
    EXPECT_GE (waited, 300u) << "JUCE's timers may fire a little early, never this early";

    const auto firstWrite = file.getLastModificationTime();
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // The loop stored 100 to 104, so the one write has to carry the last value, 104.
    EXPECT_EQ (store->getIntValue ("ui.scale"), 104);
    EXPECT_TRUE (file.loadFileAsString().contains ("104"));

    // No further write without a further change.
    pumpFor (600);
    EXPECT_EQ (file.getLastModificationTime(), firstWrite);
}

TEST (SettingsStore, QuittingBeforeTheDelayStillWrites)
{
    ScopedDataFolder data;
    {
        // The inner block destroys the state right after the change, without running the message
        // loop, so the delayed write can't come from a timer. The value must reach the file during
        // destruction, before the store below opens it.
        AppState state;
        state.settings().setValue ("ui.topBarCollapsed", true);
    }
    auto reread = tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"));
    EXPECT_TRUE (reread->getBoolValue ("ui.topBarCollapsed", false));
}

TEST (SettingsStore, DamagedFileGivesAnEmptyStoreThatTheNextWriteReplaces)
{
    TempFolder temp;
    const auto file = temp.file ("settings.xml");
    file.replaceWithText ("<PROPERTIES><VALUE name=");
    auto store = tunelark::makeSettingsStore (file);
    EXPECT_EQ (store->getAllProperties().size(), 0);
    store->setValue ("ui.scale", 150);
    // Saves directly instead of waiting out the delay, so the new store in the next line finds the
    // file already replaced.
    ASSERT_TRUE (store->saveIfNeeded());
    EXPECT_EQ (tunelark::makeSettingsStore (file)->getIntValue ("ui.scale"), 150);
}

// A damaged file is set aside whole under a dated name before the store
// starts empty, so the defaults it starts with can't be saved over it; the
// sentence names the copy. A file that can't be set aside is never written.
TEST (SettingsStore, ADamagedFileIsSetAsideWithASentenceAndNeverWrittenOver)
{
    juce::String whole = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    // Entry i holds i * 7, so decks.setting3 is 21, which the check of a whole file further down
    // relies on. Growing the text to 2000 characters makes the cut at 900 fall well inside it.
    for (int i = 0; whole.length() < 2000; ++i)
        whole << "  <VALUE name=\"decks.setting" << i << "\" val=\"" << i * 7 << "\"/>\n";
    whole << "</PROPERTIES>\n";
    // Three kinds of damage: XML cut off part way, text that isn't XML, and well-formed XML whose
    // root tag isn't PROPERTIES. The last one parses, so a parse check alone wouldn't catch it.
    const juce::String damaged[]{ whole.substring (0, 900), "\x01\x02 not xml at all", "<LIBRARY><VALUE name=\"a\" val=\"1\"/></LIBRARY>" };
    for (const auto& text : damaged)
    {
        TempFolder temp;
        const auto file = temp.file ("settings.xml");
        // The null line ending makes JUCE write the text's own line breaks unchanged; its default
        // would turn them into CR LF and the exact comparison with the kept copy would fail.
        ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
        juce::String notice;
        auto store = tunelark::makeSettingsStore (file, &notice);
        EXPECT_EQ (store->getAllProperties().size(), 0);
        const auto kept = temp.folder().findChildFiles (juce::File::findFiles, false, "settings (damaged *).xml");
        ASSERT_EQ (kept.size(), 1) << text;
        EXPECT_EQ (kept[0].loadFileAsString(), text);
        EXPECT_EQ (notice, "The settings file couldn't be read. It was kept as \"" + kept[0].getFileName() +
                               "\" in the data folder, and the settings start at their defaults.");
        store->setValue ("ui.scale", 150);
        ASSERT_TRUE (store->saveIfNeeded());
        // Destroying the store first lets any save it still makes finish before the copy is
        // compared again.
        store.reset();
        EXPECT_EQ (kept[0].loadFileAsString(), text);
        juce::String again;
        EXPECT_EQ (tunelark::makeSettingsStore (file, &again)->getIntValue ("ui.scale"), 150);
        EXPECT_TRUE (again.isEmpty()) << "a whole file is told of";
    }

    // A whole file, and an empty one, are no news.
    TempFolder temp;
    // Both rounds share one folder, so the count of one file after the loop shows that neither
    // text led to a copy being set aside. The notice starts as "unset" to prove that the call
    // clears it.
    const juce::String fine[]{ whole, "" };
    for (const auto& text : fine)
    {
        ASSERT_TRUE (temp.file ("settings.xml").replaceWithText (text, false, false, nullptr));
        juce::String notice = "unset";
        auto store = tunelark::makeSettingsStore (temp.file ("settings.xml"), &notice);
        EXPECT_TRUE (notice.isEmpty()) << notice;
        EXPECT_EQ (store->getIntValue ("decks.setting3"), text.isEmpty() ? 0 : 21);
    }
    EXPECT_EQ (temp.folder().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A folder that takes no rename or copy: nothing is saved over the file.
    if (::geteuid() != 0)
    {
        // Skipped for root, whom a folder's permission bits don't stop: the rename would succeed
        // and the case wouldn't arise.
        TempFolder locked;
        const auto file = locked.file ("settings.xml");
        ASSERT_TRUE (file.replaceWithText (damaged[0], false, false, nullptr));
        ASSERT_TRUE (locked.folder().setReadOnly (true));
        juce::String notice;
        auto store = tunelark::makeSettingsStore (file, &notice);
        store->setValue ("ui.scale", 150);
        store->saveIfNeeded();
        // The store goes while the folder is still locked, so a save on destruction is covered
        // too. Write permission comes back only afterwards, and without it the folder's contents
        // couldn't be removed.
        store.reset();
        locked.folder().setReadOnly (false);
        EXPECT_EQ (file.loadFileAsString(), damaged[0]);
        EXPECT_EQ (notice, "The settings file " + file.getFullPathName() +
                               " is damaged and couldn't be set aside, so changes to the settings won't be saved until it is moved or repaired.");
    }
}

TEST (SettingsStore, MigratesStemsSettingsOnceAndTheStoreWins)
{
    struct Row
    {
        const char* what;
        std::optional<int> storeCount;
        int expectedCount;
    };
    // An empty storeCount means that settings.xml isn't written beforehand. The old file says 4 in
    // both rows, so 6 in the second can only come from the store. stems.device is in neither store
    // and is taken over both times.
    const Row table[] { { "store without stems.count takes the old value", std::nullopt, 4 },
                        { "store value wins", 6, 6 } };
    for (const auto& row : table)
    {
        ScopedDataFolder data;
        const auto old = data.folder().getChildFile ("stems.settings");
        writeOldStemsSettings (old, [] { juce::StringPairArray v; v.set ("count", "4"); v.set ("device", "accelerated"); return v; }());
        if (row.storeCount)
            tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"))->setValue ("stems.count", *row.storeCount);

        {
            AppState state;
            EXPECT_EQ (state.settings().getIntValue ("stems.count"), row.expectedCount) << row.what;
            EXPECT_EQ (state.settings().getValue ("stems.device"), "accelerated") << row.what;
        }
        EXPECT_FALSE (old.exists()) << row.what;

        // The migration is written at once, not only when the delay runs out.
        auto reread = tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"));
        EXPECT_EQ (reread->getIntValue ("stems.count"), row.expectedCount) << row.what;

        // Nothing is left to migrate the next time.
        auto store = tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"));
        EXPECT_EQ (tunelark::migrateStemsSettings (*store, old), 0);
    }
}

// The return value is 0 both for a file that yields nothing and for a folder, so what happened to
// the path has to be checked separately. The folder can take the old file's name only because the
// first call deleted that file.
TEST (SettingsStore, UnreadableOldFileIsStillDeleted)
{
    TempFolder temp;
    const auto old = temp.file ("stems.settings");
    old.replaceWithText ("not xml at all");
    auto store = tunelark::makeSettingsStore (temp.file ("settings.xml"));
    EXPECT_EQ (tunelark::migrateStemsSettings (*store, old), 0);
    EXPECT_FALSE (old.exists());

    // A folder of that name is not a settings file and is left alone.
    old.createDirectory();
    EXPECT_EQ (tunelark::migrateStemsSettings (*store, old), 0);
    EXPECT_TRUE (old.isDirectory());
}

TEST (SettingsStore, ConfiguredStemCount)
{
    TempFolder temp;
    auto store = tunelark::makeSettingsStore (temp.file ("settings.xml"));
    EXPECT_EQ (tunelark::configuredStemCount (*store), 6);
    // Only 4 and 6 come out, whatever was stored: 5 and 0 give 4, while 7 and 12 give 6. With no
    // value stored the count is 6, as checked above.
    const std::vector<std::pair<const char*, int>> table { { "5", 4 }, { "4", 4 }, { "6", 6 }, { "7", 6 }, { "12", 6 }, { "0", 4 } };
    for (auto [value, count] : table)
    {
        store->setValue ("stems.count", value);
        EXPECT_EQ (tunelark::configuredStemCount (*store), count) << value;
    }
}

TEST (StartupSwitches, ReadsEachSwitchExactly)
{
    // Names match by exact case and without trimming, so "Decks" and " decks" fall back to screen
    // 0, as "library" and an empty value do.
    const std::vector<std::pair<const char*, int>> screens { { "editor", 1 }, { "decks", 2 }, { "pads", 3 }, { "groove", 4 },
                                                             { "Decks", 0 }, { "library", 0 }, { "", 0 }, { " decks", 0 } };
    for (auto [value, index] : screens)
        EXPECT_EQ (tunelark::screenFromSwitch (value), index) << value;

    EXPECT_TRUE (tunelark::silentFromSwitch ("1"));
    for (auto* value : { "true", "yes", "", "01", " 1" })
        EXPECT_FALSE (tunelark::silentFromSwitch (value)) << value;

    // Numbers are read more loosely than the other switches: a leading space and trailing letters
    // are accepted, so " 12x" gives 12. Text without digits gives 0, the same as "0" itself, and a
    // minus sign is kept.
    const std::vector<std::pair<const char*, int>> integers { { "0", 0 }, { "words", 0 }, { "", 0 }, { "3", 3 }, { " 12x", 12 }, { "-2", -2 } };
    for (auto [value, number] : integers)
        EXPECT_EQ (tunelark::integerFromSwitch (value), number) << value;
}

TEST (StartupSwitches, ComeFromTheEnvironment)
{
    ScopedEnv screen ("TUNELARK_SCREEN", "pads");
    ScopedEnv import ("TUNELARK_IMPORT", "/music/new");
    ScopedEnv silent ("TUNELARK_SILENT", "1");
    ScopedEnv mic ("TUNELARK_DEMO_MIC", "/tmp/voice.wav");
    ScopedEnv split ("TUNELARK_DEMO_SPLIT", "2");
    const auto switches = tunelark::StartupSwitches::fromEnvironment();
    EXPECT_EQ (switches.screen, 3);
    EXPECT_EQ (switches.importPath, "/music/new");
    EXPECT_TRUE (switches.silent);
    EXPECT_EQ (switches.demoMicPath, "/tmp/voice.wav");
    EXPECT_EQ (switches.demoSplit, 2);

    // The variables are still set here, so the state picks up the pads screen, 3, by itself; the
    // switches read above aren't passed to it.
    ScopedDataFolder data;
    AppState state;
    EXPECT_EQ (state.screen, 3);
}
