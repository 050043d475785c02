// The sampler studio over the program's real state: what it finds on disk when
// it is made, its timer on a fake clock, what it hands the pad and groove
// engines, and its taps on an engine whose callback the test drives.

#include "decks/DecksHarness.h"

#include "sampler/documents/GrooveDocument.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/studio/SamplerStudio.h"

#include <unistd.h>

using namespace deckstest;
using namespace tunelark::sampler;

namespace
{
juce::File dataFile (const juce::String& relative)
{
    return tunelark::appDataFolder().getChildFile (relative);
}

// A file that can't be read gives an empty string, which then fails the caller's comparison or
// parse.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // The parent folders are made first, so a test can write into a data folder where the studio
    // hasn't made anything yet.
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// A stereo sine of this length in the sampler's samples folder.
void writeSample (const juce::String& name, double seconds, double rate = 44100.0)
{
    // Two seconds at 44.1 kHz make 88200 frames, the length that the stretching tests count from.
    juce::AudioBuffer<float> audio (2, (int) std::lround (seconds * rate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.3f * (float) std::sin (0.05 * i));
    const auto file = dataFile ("Sampler/Samples/" + name);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (testsupport::writeWav (file, audio, rate));
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Sorting by case puts capitals first, so "Sessions" comes before "kit.json", the other way
    // round from a sort that ignores case.
    names.sort (false);
    return names;
}
} // namespace

// Drives the studio by hand: tests set the files and settings first, then make the studio, then
// move a fake clock and call its timer. What the studio tells the user is collected instead of
// shown.
class Studio : public DecksTest
{
protected:
    void SetUp() override
    {
        DecksTest::SetUp();
        SamplerStudio::showMessage = [this] (const juce::String& m) { messages.add (m); };
    }

    void TearDown() override
    {
        // The base class is torn down first so that a message shown meanwhile still has a list to
        // go to. The hook holds this fixture and must not outlive it.
        DecksTest::TearDown();
        SamplerStudio::showMessage = {};
    }

    // The studio on the test's clock, made now when it isn't yet.
    SamplerStudio& studio()
    {
        // The studio is made before the fake clock is put in, so what it does while being made
        // doesn't run on the test's clock. The clock is set on each call because a remade studio
        // starts without it.
        auto& s = state->samplerStudio();
        s.clock = [this] { return ms; };
        return s;
    }

    // A studio made afresh from what is on disk and in the settings now.
    SamplerStudio& remake()
    {
        // The old studio has to go first, as a new one is made only when there is none. References
        // taken from it are dead afterwards, and unsaved changes may be written as it goes.
        state->sampler.reset();
        return studio();
    }

    // Moves the clock on and runs one timer tick.
    void tickStudio (juce::uint32 advanceMs = 50)
    {
        // The clock moves before the tick, so the timer sees the later time. A test that wants to
        // stamp a change with the time of the coming tick has to add the advance itself.
        ms += advanceMs;
        studio().timerCallback();
    }

    juce::StringArray messages;
};

//==============================================================================
// Creation

TEST_F (Studio, TheFirstRunWritesMyKitAsItsSession)
{
    auto& s = studio();
    EXPECT_EQ (SamplerStudio::instance, &s);
    EXPECT_EQ (state->settings().getValue ("pads.session"), "My kit");
    EXPECT_EQ (s.sessionName, "My kit");
    // The new session file is written straight away, yet the kit counts as unchanged and kit.json
    // waits for a first edit.
    EXPECT_FALSE (s.dirty);
    EXPECT_FALSE (dataFile ("Sampler/kit.json").exists()) << "nothing to save yet";
    EXPECT_EQ (s.groove.bpm, 120.0);
    EXPECT_EQ (s.groove.tracks.size(), 4u);
    EXPECT_TRUE (messages.isEmpty());

    const auto session = dataFile ("Sampler/Sessions/My kit.json");
    ASSERT_TRUE (session.existsAsFile());
    const auto text = bytesOf (session);
    EXPECT_NE (text.find ("\r\n"), std::string::npos);
    // The check above proves that there is at least one CRLF; this loop proves that no line feed
    // stands without its carriage return.
    for (size_t i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1))
        ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "a bare LF at " << i;

    if (!testsupport::haveProgram ("python3"))
        GTEST_SKIP() << "needs python3";
    // A parser that shares no code with the program reads the file, so a mistake made alike in the
    // writer and reader here can't hide.
    juce::String output;
    EXPECT_TRUE (testsupport::runProgram ({ "python3", "-c",
                                            "import json, sys\n"
                                            "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                            "print(type(d).__name__, len(d['banks']), int(d['bpm']))",
                                            session.getFullPathName() },
                                          &output));
    EXPECT_EQ (output.trim(), "dict 1 120");
}

TEST_F (Studio, ASessionIsWrittenOnlyWhenItHasNoFile)
{
    auto kit = Kit();
    // 97 marks what came from kit.json and 80, in the rows below, what was already in the session
    // file, so the two can be told apart afterwards.
    kit.bpm = 97;
    ASSERT_TRUE (writeDocument (dataFile ("Sampler/kit.json"), writeKit (kit), "the kit").ok);

    struct Row
    {
        const char* setting;
        const char* existing; // the session file's bytes beforehand, or null for none
        const char* name;     // the session the studio opens
    };
    // A name with a slash or backslash, or one made of dots, isn't taken as a session: it would
    // lead out of the folder or name no file of its own. Such settings fall back to "My kit".
    const Row rows[] = {
        { "Live set", nullptr, "Live set" },
        { "Live set", "{\"bpm\": 80}", "Live set" },
        { "../escape", nullptr, "My kit" },
        { "a/b", nullptr, "My kit" },
        { "a\\b", nullptr, "My kit" },
        { ".", nullptr, "My kit" },
        { "..", nullptr, "My kit" },
    };
    for (const auto& row : rows)
    {
        // Emptied for each row, because a "My kit" left from an earlier row would make the next
        // fresh name "My kit 2".
        dataFile ("Sampler/Sessions").deleteRecursively();
        if (row.existing != nullptr)
            writeBytes (dataFile ("Sampler/Sessions/" + juce::String (row.setting) + ".json"), row.existing);
        state->settings().setValue ("pads.session", row.setting);

        auto& s = remake();
        EXPECT_EQ (s.sessionName, row.name) << row.setting;
        EXPECT_EQ (state->settings().getValue ("pads.session"), row.name) << row.setting;
        EXPECT_EQ (s.kit.bpm, 97.0) << "the kit comes from kit.json";

        const auto file = dataFile ("Sampler/Sessions/" + juce::String (row.name) + ".json");
        juce::var parsed;
        ASSERT_TRUE (parseDocument (bytesOf (file), parsed)) << row.setting;
        // A session file that exists keeps its 80. One that had to be written holds the kit's 97.
        EXPECT_EQ (readNumber (parsed, "bpm", 0), row.existing != nullptr ? 80.0 : 97.0) << row.setting;
        EXPECT_EQ (filesIn (dataFile ("Sampler/Sessions")), juce::StringArray (juce::String (row.name) + ".json")) << row.setting;
        // Where "../escape" would have landed, one folder above the sessions.
        EXPECT_FALSE (dataFile ("Sampler/escape.json").exists());
    }
}

TEST_F (Studio, DamagedDocumentsAreSetAsideAndTold)
{
    struct Row
    {
        const char* file;
        std::string bytes;
        const char* sentence;
    };
    // Each document is tried twice: once as valid JSON of the wrong kind, an array where an object
    // belongs, and once cut off in the middle.
    const Row rows[] = {
        { "Sampler/kit.json", "[1, 2]", "The file of the sampler's kit was damaged. It was kept as \"" },
        { "Sampler/kit.json", "{\"bpm\": ", "The file of the sampler's kit was damaged. It was kept as \"" },
        { "Groove/groove.json", "[]", "The file of the groove was damaged. It was kept as \"" },
        { "Groove/groove.json", "{\"bars\": 4", "The file of the groove was damaged. It was kept as \"" },
    };
    for (const auto& row : rows)
    {
        // Clears what the row before set aside, since the count of kept files below must be
        // exactly one.
        dataFile ("Sampler").deleteRecursively();
        dataFile ("Groove").deleteRecursively();
        messages.clear();
        const auto file = dataFile (row.file);
        writeBytes (file, row.bytes);
        // With the groove unread, the phrases it uses aren't known: the trash waits.
        writeBytes (dataFile ("Groove/Phrases/old.wav"), "RIFF");
        writeBytes (dataFile ("Groove/Phrases/trash.txt"), "old.wav\n");

        auto& s = remake();
        // One damaged file gives one message; the sound document, or the missing one, adds none.
        ASSERT_EQ (messages.size(), 1) << row.file << " " << row.bytes;
        EXPECT_TRUE (messages[0].startsWith (row.sentence)) << messages[0];
        EXPECT_EQ (s.kit.bpm, 120.0);
        EXPECT_EQ (s.groove.bars, 16);
        const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "* (damaged *");
        ASSERT_EQ (kept.size(), 1) << row.file;
        EXPECT_EQ (bytesOf (kept[0]), row.bytes);

        // In the kit rows the groove has no file, which counts as read, so the trash is emptied.
        // In the groove rows the phrase and its list both stay.
        const bool grooveDamaged = juce::String (row.file).startsWith ("Groove");
        EXPECT_EQ (dataFile ("Groove/Phrases/old.wav").exists(), grooveDamaged) << row.file;
        EXPECT_EQ (dataFile ("Groove/Phrases/trash.txt").exists(), grooveDamaged) << row.file;

        // The next save writes a new file beside the one kept.
        ASSERT_TRUE (s.saveNow());
        // The kept copy is compared again after saving, which would catch a save that went to the
        // renamed file.
        EXPECT_EQ (bytesOf (kept[0]), row.bytes);
        EXPECT_TRUE (file.existsAsFile());
    }
}

// A damaged kit.json beside an intact copy in its session: the session's
// copy is reopened, so the first save can't write the empty kit over it.
// A session that is damaged too is set aside and no longer named.
TEST_F (Studio, ADamagedKitReopensItsSessionsIntactCopy)
{
    struct Row
    {
        const char* what;
        std::string session; // the session file's bytes
        double bpm;          // the kit's tempo afterwards
        const char* named;   // the session the studio names
    };
    // 93 differs from the default tempo of 120, so the result shows whether the session was
    // reopened or an empty kit was started.
    auto intact = Kit();
    intact.bpm = 93;
    const Row rows[] = {
        { "an intact session", documentText (writeKit (intact)), 93, "Live set" },
        { "a damaged session too", "{\"bpm\": 9", 120, "My kit" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        dataFile ("Sampler").deleteRecursively();
        messages.clear();
        const auto full = documentText (writeKit (intact));
        // Half of a valid document, as an interrupted write might leave it.
        writeBytes (dataFile ("Sampler/kit.json"), full.substr (0, full.size() / 2));
        writeBytes (dataFile ("Sampler/Sessions/Live set.json"), row.session);
        state->settings().setValue ("pads.session", "Live set");

        auto& s = remake();
        EXPECT_EQ (s.kit.bpm, row.bpm);
        EXPECT_EQ (s.sessionName, row.named);
        // The damaged session in the second row adds no message of its own; the kit's is the one
        // that is shown.
        ASSERT_EQ (messages.size(), 1);
        EXPECT_TRUE (messages[0].startsWith ("The file of the sampler's kit was damaged. It was kept as \"")) << messages[0];
        if (row.bpm == 93)
        {
            EXPECT_TRUE (messages[0].endsWith ("and the kit was reopened from the session \"Live set\".")) << messages[0];
        }

        // This save is the dangerous moment: with an empty kit in memory and the old session still
        // named, it would replace the user's last good copy.
        ASSERT_TRUE (s.saveNow());
        juce::var saved;
        ASSERT_TRUE (parseDocument (bytesOf (dataFile ("Sampler/kit.json")), saved));
        EXPECT_EQ (readNumber (saved, "bpm", 0), row.bpm);
        if (row.bpm == 93)
        {
            // The session still holds 93 after the save, so reopening and saving lost nothing.
            ASSERT_TRUE (parseDocument (bytesOf (dataFile ("Sampler/Sessions/Live set.json")), saved));
            EXPECT_EQ (readNumber (saved, "bpm", 0), 93.0);
        }
        else
        {
            // The damaged session is kept aside, never written over.
            EXPECT_FALSE (dataFile ("Sampler/Sessions/Live set.json").exists());
            const auto kept = dataFile ("Sampler/Sessions").findChildFiles (juce::File::findFiles, false, "Live set (damaged *");
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (bytesOf (kept[0]), row.session);
        }
    }
}

// A fresh session name never takes over a session file that is there.
TEST_F (Studio, ANewSessionNameLeavesAnExistingMyKitAlone)
{
    auto mine = Kit();
    mine.bpm = 101;
    ASSERT_TRUE (writeDocument (dataFile ("Sampler/Sessions/My kit.json"), writeKit (mine), "the session").ok);
    // An empty setting asks for a fresh name. "My kit" is taken, so the next one is "My kit 2" and
    // the file with 101 stays as it was.
    state->settings().setValue ("pads.session", "");
    auto& s = remake();
    EXPECT_EQ (s.sessionName, "My kit 2");
    juce::var kept;
    ASSERT_TRUE (parseDocument (bytesOf (dataFile ("Sampler/Sessions/My kit.json")), kept));
    EXPECT_EQ (readNumber (kept, "bpm", 0), 101.0);
}

TEST_F (Studio, TheTrashDeletesOnlyUnusedPlainFilesInsideThePhrasesFolder)
{
    Groove groove;
    Phrase phrase;
    // The phrase uses two files, its own and one layer. Both have to count as used, or emptying
    // the trash would delete part of a recording.
    phrase.id = "p1";
    phrase.file = "take.wav";
    phrase.layers = { "layer 1.wav" };
    groove.phrases.push_back (phrase);
    ASSERT_TRUE (writeDocument (dataFile ("Groove/groove.json"), writeGroove (groove), "the groove").ok);

    for (const auto* name : { "take.wav", "layer 1.wav", "old.wav", "sub/inner.wav" })
        writeBytes (dataFile ("Groove/Phrases/" + juce::String (name)), "RIFF");
    writeBytes (dataFile ("Groove/x.wav"), "RIFF");
    writeBytes (dataFile ("Groove/target.wav"), "RIFF");
    // A link inside the folder that points outside it. The name looks plain, so the file itself
    // has to be looked at to refuse it.
    ASSERT_EQ (::symlink ("../target.wav", dataFile ("Groove/Phrases/link.wav").getFullPathName().toRawUTF8()), 0);
    // Just "old.wav" may go. The others are in use, lead out of the folder, name a folder or a
    // file in a subfolder, are a link, or give a full path. The mixed line ends and the spaces
    // round one name check that lines are trimmed before use.
    writeBytes (dataFile ("Groove/Phrases/trash.txt"),
                "old.wav\r\n  layer 1.wav  \n../x.wav\n.\n..\nlink.wav\nsub/inner.wav\nsub\\inner.wav\n\n" +
                    dataFile ("Groove/x.wav").getFullPathName().toStdString() + "\n");

    // Making the studio is what empties the trash, so no tick or save is needed here.
    studio();
    EXPECT_FALSE (dataFile ("Groove/Phrases/old.wav").exists());
    // The list goes as well, even though most of its names were refused, so they aren't tried
    // again at the next start.
    EXPECT_FALSE (dataFile ("Groove/Phrases/trash.txt").exists());
    for (const auto* kept : { "Phrases/take.wav", "Phrases/layer 1.wav", "Phrases/sub/inner.wav", "Phrases/link.wav", "x.wav", "target.wav" })
        EXPECT_TRUE (dataFile ("Groove/" + juce::String (kept)).exists()) << kept;

    // A phrases folder that is a link leads elsewhere: nothing is deleted there.
    state->sampler.reset();
    // The real folder has to be gone first, because symlink() fails when the name is taken.
    dataFile ("Groove/Phrases").deleteRecursively();
    writeBytes (dataFile ("Elsewhere/old.wav"), "RIFF");
    writeBytes (dataFile ("Elsewhere/trash.txt"), "old.wav\n");
    ASSERT_EQ (::symlink ("../Elsewhere", dataFile ("Groove/Phrases").getFullPathName().toRawUTF8()), 0);
    studio();
    EXPECT_TRUE (dataFile ("Elsewhere/old.wav").exists());
    // The list stays too, a sign that the trash wasn't read through the link at all.
    EXPECT_TRUE (dataFile ("Elsewhere/trash.txt").exists());
}

TEST_F (Studio, TheXyBusComesFromTheSettingsWithinItsRange)
{
    const struct
    {
        const char* setting;
        int bus;
    } rows[] = { { nullptr, -1 }, { "7", 3 }, { "-5", -1 }, { "2", 2 }, { "0", 0 } };
    // The row without a setting has to come first: settings outlast the studio, so a later row
    // would still see the value before it. 7 is held to 3 and -5 to -1, which is also the value
    // when nothing is set.
    for (const auto& row : rows)
    {
        if (row.setting != nullptr)
            state->settings().setValue ("pads.xyBus", row.setting);
        auto& s = remake();
        EXPECT_EQ (s.padEngine.xyBus.load(), row.bus) << (row.setting != nullptr ? row.setting : "unset");
        // The bus is restored but the effect isn't switched on, and its position starts from fixed
        // values.
        EXPECT_FALSE (s.padEngine.xyActive.load());
        EXPECT_EQ (s.padEngine.xyX.load(), 0.5f);
        EXPECT_EQ (s.padEngine.xyY.load(), 0.0f);
    }
}

//==============================================================================
// The timer

TEST_F (Studio, FollowingADeckKeepsTheKitTempoInRangeAndSettlesOnce)
{
    struct Row
    {
        double deckBpm;
        bool padsFollow, grooveFollow;
        double kitBpm, grooveBpm;
    };
    // The first two rows go past the ends of the range, 40 to 250. In the last two a single side
    // follows, and the other keeps its default of 120.
    const Row rows[] = {
        { 300.0, true, true, 250.0, 250.0 },
        { 30.0, true, true, 40.0, 40.0 },
        { 100.0, false, true, 120.0, 100.0 },
        { 100.0, true, false, 100.0, 120.0 },
    };
    int n = 0;
    for (const auto& row : rows)
    {
        const auto id = "t" + juce::String (n++);
        addTrack (id, 30.0, row.deckBpm);
        loadAndWait (id, 0);
        plainPlayback();
        playNow (0);
        state->settings().setValue ("pads.follow", row.padsFollow);
        state->settings().setValue ("groove.follow", row.grooveFollow);
        state->sampler.reset(); // saves the settled tempo of the row before
        // Deleted after the old studio is gone, because its last save would otherwise put the
        // folders back and the next row would start from the wrong tempo.
        dataFile ("Sampler").deleteRecursively();
        dataFile ("Groove").deleteRecursively();
        auto& s = studio();
        ASSERT_TRUE (s.deckTempo().has_value());
        EXPECT_NEAR (*s.deckTempo(), row.deckBpm, 1e-6);

        tickStudio();
        EXPECT_EQ (s.kit.bpm, row.kitBpm) << row.deckBpm;
        EXPECT_EQ (s.padEngine.tempo.load(), row.kitBpm);
        EXPECT_EQ (s.groove.bpm, row.grooveBpm);
        // Holds the time of the last tempo change while a settle is pending, and 0 when there is
        // none.
        const auto changedAt = s.tempoChangedAt;
        EXPECT_EQ (changedAt, ms);

        // The clamped tempo is what is compared, so the settle isn't put off
        // again on every tick; it comes on the first tick 500 ms on.
        for (int i = 0; i < 10; ++i)
        {
            // The engine runs a block before each tick, so the deck goes on playing and its tempo
            // is read afresh.
            run();
            tickStudio();
            EXPECT_EQ (s.tempoChangedAt, changedAt) << row.deckBpm << " tick " << i;
        }
        // Ten ticks of 50 ms brought the clock to exactly 500 ms after the change without a
        // settle. This one makes it 550, the first past the limit.
        run();
        tickStudio();
        EXPECT_EQ (s.tempoChangedAt, 0u) << row.deckBpm;
        EXPECT_EQ (s.syncedBpm, row.kitBpm);
        EXPECT_EQ (s.lastSaveTime, ms) << "saved on the same tick";
        // Stops the deck before the next row loads its track there.
        decks->togglePlay (0);
        run();
    }
}

TEST_F (Studio, TwoTempoChangesCloseTogetherStretchSyncPadsOnceWithOneWait)
{
    writeSample ("loop.wav", 2.0);
    auto& s = studio();
    for (int p : { 0, 5 })
    {
        auto& pad = s.kit.banks[0].pads[(size_t) p];
        pad.sample = "loop.wav";
        pad.sync = true;
        pad.sourceBpm = 90;
    }
    s.kit.banks[0].pads[1].sample = "loop.wav"; // not synced: left alone
    // Fills the slots first, so that the tempo change below has samples to replace and the wait
    // can be counted.
    s.pushSamplesToEngine();
    int waits = 0;
    // Counts the waits in place of the engine's own and reports success, since no callback runs
    // here that could be waited for.
    s.padEngine.wait = [&waits] { return ++waits, true; };

    // Samples are compared by address: a slot with a new pointer was replaced, one with the same
    // pointer was left alone.
    const auto* before = s.padEngine.samples[0].load();
    const auto* unsynced = s.padEngine.samples[1].load();
    const auto start = ms;
    std::vector<juce::uint32> changes;
    for (juce::uint32 t = 50; t <= 1200; t += 50)
    {
        if (t == 50 || t == 350)
        {
            s.kit.bpm = t == 50 ? 100 : 110;
            // The tick below advances the clock by 50 before it looks, so the change is stamped
            // with the time of that tick. The changes therefore fall at 50 and 350, and the second
            // starts the wait again.
            s.tempoChangedAt = ms + 50;
        }
        tickStudio();
        if (s.padEngine.samples[0].load() != before)
        {
            changes.push_back (ms - start);
            before = s.padEngine.samples[0].load();
        }
    }
    // 350 + 500 = 850 isn't yet past the limit, so the swap comes at 900. A swap for the first
    // change would have shown up at 600.
    EXPECT_EQ (changes, std::vector<juce::uint32>{ 900 }) << "the first tick more than 500 ms after the second change";
    EXPECT_EQ (waits, 1) << "two pads swapped, one wait";
    EXPECT_EQ (s.padEngine.samples[1].load(), unsynced);
    // The loop holds 90 x 2 / 60 = 3 beats; at 110 BPM they last about 1.636 s, which is 72164
    // samples at 44.1 kHz.
    EXPECT_EQ (s.padEngine.samples[0].load()->audio.getNumSamples(), (int) std::llround (90.0 * 2.0 / 110.0 * 44100.0));
    EXPECT_EQ (s.syncedBpm, 110.0);
}

TEST_F (Studio, SavesAtMostOnceASecond)
{
    auto& s = studio();
    const auto kitFile = dataFile ("Sampler/kit.json");
    // Gives the test a known time to count the second from.
    ASSERT_TRUE (s.saveNow());
    EXPECT_EQ (s.lastSaveTime, ms);

    // An edit 200 ms after a save waits for the second to pass.
    tickStudio (200);
    s.kit.bpm = 101;
    s.dirty = true;
    // Sixteen ticks carry the clock from 250 to 1000 ms after the save. At exactly 1000 the edit
    // still waits; the tick after the loop, at 1050, writes it.
    for (int elapsed = 250; elapsed <= 1000; elapsed += 50)
    {
        tickStudio();
        ASSERT_TRUE (s.dirty) << elapsed;
    }
    tickStudio();
    EXPECT_FALSE (s.dirty);
    juce::var parsed;
    ASSERT_TRUE (parseDocument (bytesOf (kitFile), parsed));
    EXPECT_EQ (readNumber (parsed, "bpm", 0), 101.0);
    // One save covers the kit, its session and the groove.
    EXPECT_TRUE (dataFile ("Sampler/Sessions/My kit.json").existsAsFile());
    EXPECT_TRUE (dataFile ("Groove/groove.json").existsAsFile());

    // After a quiet second the first edit goes on the next tick.
    tickStudio (2000);
    // The long tick before this had nothing to save, so it didn't start a new second and the edit
    // needn't wait.
    s.dirty = true;
    tickStudio();
    EXPECT_FALSE (s.dirty);
}

TEST_F (Studio, AFailedSaveStaysDirtyIsToldOnceAndRetried)
{
    auto& s = studio();
    const auto sampler = dataFile ("Sampler");
    // A folder that refuses new files; as root, which writes anywhere, kit.json
    // taken by a folder does the same.
    const bool root = ::geteuid() == 0;
    // Permission bits don't stop root, so the other way is to put a folder with a file in it where
    // kit.json belongs; a file can't replace that.
    const auto blocker = sampler.getChildFile ("kit.json");
    if (root)
        writeBytes (blocker.getChildFile ("inside"), "x");
    else
        ASSERT_EQ (::chmod (sampler.getFullPathName().toRawUTF8(), 0555), 0);

    s.dirty = true;
    tickStudio (2000);
    // The edit has to stay marked as unsaved after the failure, or nothing would try again and it
    // would be lost.
    EXPECT_TRUE (s.dirty);
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the sampler's kit")) << messages[0];

    tickStudio (500);
    // 500 ms after the failure it is too soon; at 1100 the save is tried again. A failed try moves
    // the time of the last save too, so a broken disk is tried about once a second and not on
    // every tick.
    tickStudio (600);
    EXPECT_TRUE (s.dirty);
    EXPECT_EQ (s.lastSaveTime, ms) << "retried a second later";
    EXPECT_EQ (messages.size(), 1) << "told once";

    if (root)
        blocker.deleteRecursively();
    else
        ASSERT_EQ (::chmod (sampler.getFullPathName().toRawUTF8(), 0755), 0);
    // The obstacle is gone, and 1050 ms have passed since the last try, so this tick succeeds.
    tickStudio (1050);
    EXPECT_FALSE (s.dirty);
    EXPECT_TRUE (blocker.existsAsFile());
    EXPECT_EQ (filesIn (sampler).joinIntoString ("|"), "Sessions|kit.json") << "no temporary left";
}

//==============================================================================
// The engines

TEST_F (Studio, ThePatternTablesEqualTheKit)
{
    auto& s = studio();
    auto& kit = s.kit;
    kit.banks.resize (3);
    // A fixed seed, so a failure comes back with the same pattern.
    juce::Random random (5);
    for (auto& bank : kit.banks)
        for (int p = 0; p < 16; ++p)
            for (int st = 0; st < 64; ++st)
                if (random.nextInt (5) == 0)
                {
                    // About one step in five is on. Velocities start at 1, as 0 means off; pitches
                    // cover -12 to 12 and lengths 1 to 384, so the packed locks see negative and
                    // large values.
                    bank.steps[(size_t) p][(size_t) st] = (std::uint8_t) (1 + random.nextInt (127));
                    bank.locks[(size_t) p][(size_t) st].pitch = random.nextInt (25) - 12;
                    bank.locks[(size_t) p][(size_t) st].len = 1 + random.nextInt (384);
                    bank.knobLocks[(size_t) p][(size_t) st][(size_t) random.nextInt (8)] = (std::uint8_t) random.nextInt (255);
                }
    kit.banks[1].length = 32;
    // Three different masks, so a table filled from the wrong one of these fields can't pass.
    kit.banks[1].muted = 0x0005;
    kit.banks[1].mixMute = 0x0100;
    kit.banks[1].solo = 0x8000;
    kit.banks[2].layer = true;
    AutomationLane lane;
    lane.target = ModTargetKind::busLevel;
    lane.index = 2;
    lane.values[10] = 0.5f;
    kit.banks[1].automation.push_back (lane);
    // Six entries more than the engine's song holds, and a first entry with both numbers out of
    // range, to see the cut and the limits.
    kit.song.assign (70, SongStep{ 1, 2 });
    kit.song[0] = { 30, 0 };
    kit.songLoop = false;
    s.pushPatternToEngine();

    const auto& e = s.padEngine;
    for (int b = 0; b < 3; ++b)
    {
        const auto& bank = kit.banks[(size_t) b];
        EXPECT_EQ (e.bankLength[(size_t) b].load(), bank.length);
        EXPECT_EQ (e.bankMute[(size_t) b].load(), bank.muted);
        EXPECT_EQ (e.mixMute[(size_t) b].load(), bank.mixMute);
        EXPECT_EQ (e.bankSolo[(size_t) b].load(), bank.solo);
        for (int p = 0; p < 16; ++p)
            for (int st = 0; st < 64; ++st)
            {
                const auto i = (size_t) PadEngine::index (b, p, st);
                ASSERT_EQ (e.stepVelocity[i].load(), bank.steps[(size_t) p][(size_t) st]);
                ASSERT_EQ (e.stepLock[i].load(), PadEngine::packLock (bank.locks[(size_t) p][(size_t) st]));
                // The eight knob values share one word, knob k in byte k: knob 3 sits in bits 24
                // to 31.
                const auto& knobs = bank.knobLocks[(size_t) p][(size_t) st];
                for (int k = 0; k < 8; ++k)
                    ASSERT_EQ ((e.stepKnobs[i].load() >> (8 * k)) & 0xFF, knobs[(size_t) k]) << b << " " << p << " " << st << " " << k;
            }
    }
    // Lanes are numbered through the banks, 16 to a bank, so the first lane of bank 1 is 16. The
    // kind of target goes in the top byte and its index below it.
    EXPECT_EQ (e.laneTarget[16].load(), (std::uint32_t) ModTargetKind::busLevel << 24 | 2u);
    EXPECT_EQ (e.laneValues[(size_t) PadEngine::index (1, 0, 10)].load(), 0.5f);
    EXPECT_EQ (e.laneTarget[17].load(), 0u) << "a lane the bank doesn't have is off";
    EXPECT_EQ (e.activeBanks.load(), 0b101u) << "the current bank and the layered one";
    // The 70 entries are cut to 64.
    EXPECT_EQ (e.songLength.load(), 64);
    // The low byte is the bank and the next one the second number of the entry: 30 is held to 25
    // and 0 to 1. The last entry that fits, { 1, 2 }, is packed unchanged.
    EXPECT_EQ (e.songEntries[0].load(), 25 | 1 << 8);
    EXPECT_EQ (e.songEntries[63].load(), 1 | 2 << 8);
    EXPECT_FALSE (e.songLoop.load());
}

TEST_F (Studio, TheMixGivesRacksToTheFirstSixteenPadsThatUseOne)
{
    auto& s = studio();
    s.kit.banks.resize (2);
    s.kit.buses[1].name = "Keys";
    for (int slot = 0; slot < 16; ++slot)
        s.kit.banks[0].pads[(size_t) slot].fxRack.slots[1].on = true;
    // Slots count 16 pads to a bank, so pad 3 of bank 1 is 16 + 3 = 19.
    s.kit.banks[1].pads[3].fxRack.slots[2].on = true; // slot 19, the seventeenth
    s.kit.banks[1].pads[3].bus = 2;
    s.kit.banks[1].pads[3].pan = -0.25;
    s.pushMixToEngine();
    // The engine takes up a pushed mix in its callback, so a block has to run before the mix in
    // use shows the change.
    run();

    const auto* mix = &s.padEngine.mixInUse();
    EXPECT_EQ (mix->buses[1].name, "Keys");
    EXPECT_EQ (mix->pads[19].bus, 2);
    EXPECT_EQ (mix->pads[19].pan, -0.25f);
    for (int slot = 0; slot < 16; ++slot)
    {
        EXPECT_EQ (mix->pads[(size_t) slot].rack, slot);
        EXPECT_EQ (mix->rackOwner[(size_t) slot], slot);
    }
    EXPECT_EQ (mix->pads[19].rack, -1) << "no processor is left for the seventeenth";

    s.kit.banks[0].pads[4].fxRack.slots[1].on = false;
    s.pushMixToEngine();
    run();
    // Fetched again, since the engine may now be using a different mix object from the one before
    // the push.
    mix = &s.padEngine.mixInUse();
    EXPECT_EQ (mix->pads[4].rack, -1);
    // Racks are dealt out afresh in slot order: pads 0 to 3 keep theirs, pads 5 to 15 move down to
    // 4 to 14, and slot 19 gets the last one, 15. It doesn't simply inherit rack 4.
    EXPECT_EQ (mix->pads[19].rack, 15);
    EXPECT_EQ (mix->rackOwner[15], 19);
}

TEST_F (Studio, AWholeKitPushFillsTheKitsSlotsEmptiesTheRestAndWaitsOnce)
{
    writeSample ("hit.wav", 0.1);
    auto& s = studio();
    int waits = 0;
    // Stands in for waiting on the audio callback, which must have let go of old samples before
    // they are freed.
    s.padEngine.wait = [&waits] { return ++waits, true; };
    s.kit.banks.resize (4);
    for (auto& bank : s.kit.banks)
        for (auto& pad : bank.pads)
            pad.sample = "hit.wav";
    // Two pads with the same missing file: 64 slots less 2 leaves the 62 expected below.
    s.kit.banks[3].pads[7].sample = "gone.wav";
    s.kit.banks[3].pads[8].sample = "gone.wav";

    const auto filled = [&s] (int from, int to)
    {
        int n = 0;
        for (int slot = from; slot < to; ++slot)
            n += s.padEngine.samples[(size_t) slot].load() != nullptr ? 1 : 0;
        return n;
    };
    s.pushSamplesToEngine();
    EXPECT_EQ (filled (0, 64), 62) << "the two pads whose file is missing stay silent";
    EXPECT_EQ (waits, 0) << "nothing was replaced";
    EXPECT_EQ (s.sampleCache.size(), 1u) << "decoded once, missing files not cached";

    // The same kit again: this time the slots hold samples that must be retired, so there is a
    // wait, one for the whole batch and not one for each pad.
    s.pushSamplesToEngine();
    EXPECT_EQ (waits, 1) << "62 samples replaced, one wait";

    s.kit.banks.resize (2);
    s.pushSamplesToEngine();
    EXPECT_EQ (filled (0, 32), 32);
    // Counted up to the engine's last slot, so samples of the removed banks can't go on sounding.
    EXPECT_EQ (filled (32, PadEngine::numSlots), 0);
    EXPECT_EQ (waits, 2);
    // Nothing is left waiting to be freed once the wait has succeeded.
    EXPECT_EQ (s.padEngine.retiredCount(), 0);
}

TEST_F (Studio, APadsPlayableFormFollowsItsSyncAndInstrument)
{
    writeSample ("loop.wav", 2.0);
    auto& s = studio();
    s.kit.bpm = 120;
    struct Row
    {
        double sourceBpm;
        bool sync;
        double rate;
        int samples;
    };
    // Only the stretched row comes out at the 48 kHz asked for. The others keep the file's own
    // 44.1 kHz and its 2 s, 88200 samples.
    const Row rows[] = {
        { 90, true, 48000, 72000 },          // 90 BPM over 2 s at 120 BPM: 1.5 s at 48 kHz
        { 0, true, 44100, 88200 },           // no source tempo: the slice as it is
        { 120.005, true, 44100, 88200 },     // within 0.01 BPM
        { 90, false, 44100, 88200 },         // not synced
    };
    for (const auto& row : rows)
    {
        // The values set here differ from one another, so the checks below show that each reaches
        // its own field, whether or not the sound was stretched.
        Pad pad;
        pad.sample = "loop.wav";
        pad.sync = row.sync;
        pad.sourceBpm = row.sourceBpm;
        pad.gain = 0.6;
        pad.pitch = 3;
        pad.mode = 2;
        pad.choke = 4;
        const auto sample = s.makePadSample (pad, 48000);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->audio.getNumSamples(), row.samples) << row.sourceBpm;
        EXPECT_EQ (sample->audio.getNumChannels(), 2);
        EXPECT_EQ (sample->sampleRate, row.rate) << row.sourceBpm;
        EXPECT_EQ (sample->gain, 0.6f);
        EXPECT_EQ (sample->pitch, 3.0);
        EXPECT_EQ (sample->mode, 2);
        EXPECT_EQ (sample->choke, 4);
        EXPECT_FALSE (sample->instrument);
    }

    Pad synth;
    // The pad has a sample as well, to show that the instrument wins: the result carries an engine
    // number and no audio.
    synth.sample = "loop.wav";
    synth.instrument = Instrument{ 6, {} };
    const auto inst = s.makePadSample (synth, 48000);
    ASSERT_NE (inst, nullptr);
    EXPECT_TRUE (inst->instrument);
    EXPECT_EQ (inst->engine, 6);
    EXPECT_EQ (inst->sampleRate, 48000.0);
    EXPECT_EQ (inst->audio.getNumSamples(), 0);

    Pad empty;
    EXPECT_EQ (s.makePadSample (empty, 48000), nullptr);
}

TEST_F (Studio, SampleAndPhraseNamesStayInsideTheirFolders)
{
    auto& s = studio();
    Audio audio;
    audio.buffer.setSize (2, 100);
    audio.buffer.clear();
    audio.sampleRate = 22050;

    const auto named = s.saveSample (audio, "kick: take/2");
    // The colon and the slash are dropped from the name, and eight characters are added after a
    // space.
    EXPECT_TRUE (named.matchesWildcard ("kick take2 ????????.wav", false)) << named;
    EXPECT_TRUE (dataFile ("Sampler/Samples/" + named).existsAsFile());
    ASSERT_NE (s.loadSample (named), nullptr);
    // The file keeps the recording's own rate, not the rate of the device.
    EXPECT_EQ (s.loadSample (named)->sampleRate, 22050.0);

    const auto longName = s.saveSample (audio, juce::String::repeatedString ("a", 60));
    // The 60 letters are cut to 40; a space, the eight characters and ".wav" make 53.
    EXPECT_EQ (longName.length(), 40 + 1 + 8 + 4);

    // The file really exists one level above the samples folder, so a null from loadSample means
    // that the name was refused and not that nothing was found.
    writeSample ("../outside.wav", 0.1); // Sampler/outside.wav
    writeBytes (dataFile ("Groove/outside.wav"), bytesOf (dataFile ("Sampler/outside.wav")));
    for (const auto* name : { "../outside.wav", "..", ".", "/etc/passwd", "a\\b.wav", "" })
    {
        EXPECT_EQ (s.loadSample (name), nullptr) << name;
        EXPECT_EQ (s.loadPhraseAudio (name), nullptr) << name;
    }
    // A refused name mustn't leave an entry in the cache either, where a later lookup could find
    // it.
    EXPECT_TRUE (s.sampleCache.count ("../outside.wav") == 0);
}

//==============================================================================
// The taps and the decks

TEST_F (Studio, TheTapsFeedBothCapturesAndTheGroovesInputInRealTime)
{
    auto& s = studio();
    // Both captures are armed from the current sample, before a block has run, so they need the
    // very next audio.
    const auto now = engine().sampleCounter.load();
    ASSERT_TRUE (s.captureA.arm (now, 2048));
    ASSERT_TRUE (s.captureB.arm (now, 2048));
    for (int source : { 0, 1 })
    {
        auto take = std::make_unique<GrooveTake>();
        take->start = now;
        take->passSamples = 2048;
        take->source = source;
        take->buffer.setSize (2, 2048);
        s.grooveEngine.setTake (std::move (take));
        // Cleared after the take has been allocated and handed over, so that only what happens
        // during the blocks below is counted.
        rtguard::reset();
        for (int i = 0; i < 6; ++i)
            run();
        EXPECT_TRUE (s.grooveEngine.takeSlot.active.load()->isComplete()) << "source " << source;
    }
    EXPECT_TRUE (s.captureA.isDone());
    EXPECT_TRUE (s.captureB.isDone());
    // The fixture's tear-down checks that no callback allocated, freed or locked.
}

TEST_F (Studio, FollowsDeckASpeedAndStartsTheGrooveOnItsNextBar)
{
    // Deck A: a 120 BPM track whose only sound is a click on every bar line.
    auto& t = addTrack ("clicks", 30.0, 120.0);
    // A bar at 120 BPM lasts 2 s, or 88200 samples, and a click 40 samples on the left channel
    // alone, so a loud left sample marks a bar line.
    t.path = writeTrack (
                 temp.file ("clicks.wav"), 30.0, [] (int i) { return i % 88200 < 40 ? 0.5f : 0.0f; }, [] (int) { return 0.0f; })
                 .getFullPathName();
    loadAndWait ("clicks", 0);
    plainPlayback();
    playNow (0);
    auto& s = studio();
    // Puts the deck well inside its first bar, so the next bar line is still ahead when the groove
    // is started.
    runSeconds (0.7);

    const auto start = s.deckBeatInfo();
    ASSERT_TRUE (start.has_value());
    s.startGroove();
    // No block has run since the deck's position was read, so the two values must match exactly.
    EXPECT_EQ (s.grooveEngine.startRequest.load(), *start);
    EXPECT_TRUE (s.grooveEngine.playing.load());

    // The first click heard after now is the bar line the groove starts on.
    std::optional<juce::int64> click;
    // 300 blocks of 512 samples are about 3.5 s, more than a whole bar, so a click has to turn up
    // unless the deck is silent.
    for (int i = 0; i < 300 && !click.has_value(); ++i)
    {
        // Read before the block runs, which makes it the position of the block's first sample.
        const auto at = engine().sampleCounter.load();
        run();
        for (int k = 0; k < 512; ++k)
            if (out[0][(size_t) k] > 0.1f)
            {
                click = at + k - DeckEngine::masterLatency; // heard through the speakers' limiter
                break;
            }
    }
    ASSERT_TRUE (click.has_value());
    // One sample is allowed for rounding between the deck's position and the engine's count.
    EXPECT_LE (std::abs (*click - *start), 1);
    EXPECT_EQ (s.grooveEngine.publishedAnchor.load(), *start);

    // The deck's speed counts; a deck standing still (or worse) is no deck.
    const struct
    {
        double ratio;
        std::optional<double> tempo;
    } rows[] = { { 1.1, 132.0 }, { 0.0, std::nullopt }, { -0.5, std::nullopt } };
    // At a ratio of 1.1 the 120 BPM track plays at 132 and the kit follows. At zero or below there
    // is no deck tempo, and the kit keeps the 132 it had.
    for (const auto& row : rows)
    {
        deck (0).tempoRatio = row.ratio;
        run();
        const double before = s.kit.bpm;
        tickStudio();
        const auto tempo = s.deckTempo();
        ASSERT_EQ (tempo.has_value(), row.tempo.has_value()) << row.ratio;
        EXPECT_EQ (s.deckBeatInfo().has_value(), row.tempo.has_value()) << row.ratio;
        if (row.tempo.has_value())
        {
            EXPECT_NEAR (*tempo, *row.tempo, 1e-6);
            EXPECT_NEAR (s.kit.bpm, *row.tempo, 1e-6);
        }
        else
        {
            EXPECT_EQ (s.kit.bpm, before);
        }
    }
}

TEST_F (Studio, TheTimerCompletesBankSwitchesAndFollowsTheSong)
{
    auto& s = studio();
    s.kit.banks.resize (5);
    s.kit.banks[3].layer = true;

    // A switch the engine hasn't applied yet waits; an applied one lands
    // within the kit's banks.
    s.pendingBank = 7;
    // A bit still set here means that the engine hasn't taken the switch yet. Once it is cleared,
    // the tick completes the switch, and 7 is held to the last of the five banks, 4.
    s.padEngine.queuedBanks = 1u << 4;
    tickStudio();
    EXPECT_EQ (s.currentBank, 0);
    s.padEngine.queuedBanks = 0;
    tickStudio();
    EXPECT_EQ (s.currentBank, 4);
    EXPECT_EQ (s.pendingBank, -1);

    // While the song drives a running pattern the shown bank follows it.
    s.kit.song = { { 1, 1 }, { 2, 1 }, { 9, 1 } };
    s.padEngine.songMode = true;
    s.padEngine.playing = true;
    // Entry 1 shows bank 2 and entry 0 shows bank 1. Entry 2 names a bank the kit doesn't have and
    // entry 5 is past the song's end, so both leave bank 1 showing. That is why they come last.
    for (const auto& [index, bank] : std::vector<std::pair<int, int>>{ { 1, 2 }, { 0, 1 }, { 2, 1 }, { 5, 1 } })
    {
        s.padEngine.songIndex = index;
        tickStudio();
        EXPECT_EQ (s.currentBank, bank) << "song entry " << index;
        EXPECT_TRUE (s.padEngine.songMode.load());
    }

    // Once the pattern stops, the song mode ends and the mask is the current
    // bank with the layered ones again.
    s.padEngine.activeBanks = 0;
    s.padEngine.playing = false;
    tickStudio();
    EXPECT_FALSE (s.padEngine.songMode.load());
    // Bit 1 is the bank last shown and bit 3 the layered one.
    EXPECT_EQ (s.padEngine.activeBanks.load(), 0b01010u);
}

TEST_F (Studio, LayeringABankPublishesTheMask)
{
    auto& s = studio();
    s.kit.banks.resize (2);
    s.setLayered (3, true);
    EXPECT_FALSE (s.dirty) << "a bank the kit doesn't have";
    // The refused call leaves just the current bank, bit 0, in the mask.
    EXPECT_EQ (s.padEngine.activeBanks.load(), 0b01u);
    s.setLayered (1, true);
    EXPECT_TRUE (s.kit.banks[1].layer);
    EXPECT_TRUE (s.dirty);
    EXPECT_EQ (s.padEngine.activeBanks.load(), 0b11u);
    s.setLayered (1, false);
    EXPECT_EQ (s.padEngine.activeBanks.load(), 0b01u);
}

TEST_F (Studio, TheGrooveIsRebuiltWithItsLaneGainsMissingPhrasesAndMonitoring)
{
    juce::AudioBuffer<float> audio (2, 4410);
    audio.clear();
    ASSERT_TRUE (writeWav (dataFile ("Groove/Phrases/a.wav"), audio, 44100.0));
    writeBytes (dataFile ("Groove/x.wav"), bytesOf (dataFile ("Groove/Phrases/a.wav")));

    auto& s = studio();
    auto& g = s.groove;
    // One phrase that loads and three that can't: a path out of the folder, to a file that does
    // exist, a file that isn't there, and no file name at all.
    const std::pair<const char*, const char*> phrases[] = { { "p1", "a.wav" }, { "p2", "../x.wav" }, { "p3", "gone.wav" }, { "p4", "" } };
    for (const auto& [id, file] : phrases)
    {
        Phrase p;
        p.id = id;
        p.file = file;
        g.phrases.push_back (p);
        Clip c;
        c.phrase = id;
        c.bars = 1;
        // Counted after the phrase was added, so the clips land on bars 1 to 4 and don't cover one
        // another.
        c.bar = (int) g.phrases.size();
        g.placeClip (0, c);
    }
    g.tracks[0].volume = 0.5;
    g.tracks[0].pan = 0.5;
    g.tracks[2].mute = true;
    g.masterVolume = 0.6;
    g.limiter = false;
    s.rebuildArrangement();

    EXPECT_EQ (s.missingPhrases, (std::set<juce::String>{ "p2", "p3", "p4" }));
    EXPECT_EQ (s.grooveEngine.masterVolume.load(), 0.6f);
    EXPECT_FALSE (s.grooveEngine.limiterOn.load());
    ASSERT_NE (s.grooveEngine.current.load(), nullptr);
    // Pan lowers the side it turns away from and leaves the other at the lane's volume: right is
    // 0.5 and left 0.5 x (1 - 0.5) = 0.25.
    EXPECT_EQ (s.grooveEngine.laneGainLeft[0].load(), 0.25f);
    EXPECT_EQ (s.grooveEngine.laneGainRight[0].load(), 0.5f);
    EXPECT_EQ (s.grooveEngine.laneGainLeft[2].load(), 0.0f) << "muted";

    g.tracks[1].solo = true;
    s.rebuildArrangement();
    // Solo on one lane silences the others even though they aren't muted; the soloed lane plays at
    // its default volume of 0.8.
    EXPECT_EQ (s.grooveEngine.laneGainLeft[0].load(), 0.0f) << "another lane is soloed";
    EXPECT_EQ (s.grooveEngine.laneGainLeft[1].load(), 0.8f);

    struct Row
    {
        int armed;
        bool monitor;
        int lane, source, armedAfter;
        bool stereo;
    };
    // Monitoring needs a lane that exists, is armed and has monitoring on. The third row stays
    // armed for recording but isn't heard, and then source and stereo fall back to 0 and false
    // whatever the track says.
    const Row rows[] = {
        { 9, true, -1, 0, -1, false }, // beyond the lanes: disarmed
        { -1, true, -1, 0, -1, false },
        { 1, false, -1, 0, 1, false },
        { 1, true, 1, 1, 1, true },
    };
    for (const auto& row : rows)
    {
        g.tracks[1].monitor = row.monitor;
        // Input and stereo are the same in all rows, so the differences in the results come from
        // the armed lane and the monitor switch.
        g.tracks[1].input = 1;
        g.tracks[1].stereo = true;
        s.armedTrack = row.armed;
        s.publishMonitoring();
        EXPECT_EQ (s.grooveEngine.monitorLane.load(), row.lane) << row.armed << row.monitor;
        EXPECT_EQ (s.grooveEngine.monitorSource.load(), row.source) << row.armed << row.monitor;
        EXPECT_EQ (s.grooveEngine.monitorStereo.load(), row.stereo) << row.armed << row.monitor;
        EXPECT_EQ (s.armedTrack, row.armedAfter);
    }
}

TEST_F (Studio, WithBothDecksPlayingTheCrossfaderPicksTheDeck)
{
    addTrack ("a", 30.0, 120.0);
    addTrack ("b", 30.0, 100.0);
    addTrack ("plain", 30.0); // no tempo, so no grid
    auto& s = studio();
    // With nothing playing there is no deck to follow, and so no tempo.
    EXPECT_EQ (SamplerStudio::playingDeck (*state), -1);
    EXPECT_FALSE (s.deckTempo().has_value());

    loadAndWait ("plain", 0);
    loadAndWait ("b", 1);
    plainPlayback();
    playNow (0);
    playNow (1);
    // Both decks play, but one without a grid can't give a tempo, so it is passed over before the
    // crossfader counts.
    EXPECT_EQ (SamplerStudio::playingDeck (*state), 1) << "deck A has no grid";

    loadAndWait ("a", 0);
    playNow (0);
    // The middle, 0.0, belongs to deck A; the slightest move to the right gives deck B.
    for (const auto& [fader, chosen] : std::vector<std::pair<double, int>>{ { 0.0, 0 }, { -0.5, 0 }, { 0.01, 1 }, { 1.0, 1 } })
    {
        decks->crossfader = fader;
        EXPECT_EQ (SamplerStudio::playingDeck (*state), chosen) << fader;
        ASSERT_TRUE (s.deckTempo().has_value());
        EXPECT_NEAR (*s.deckTempo(), chosen == 0 ? 120.0 : 100.0, 1e-6) << fader;
    }
}
