// Sessions (their names, list and opening, the switch to a loaded kit) and
// the kit package read back by zipinfo and python3's zipfile.

#include "StudioHarness.h"

#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/documents/KitDocument.h"
#include "sampler/documents/SamplerDocument.h"

#include <csignal>
#include <sys/resource.h>

using namespace tunelark::sampler;

namespace
{
juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

// The length can be varied so that two samples differ in file size, which lets the package listing
// tell them apart.
void writeSampleFile (const juce::String& name, int samples = 4800)
{
    juce::AudioBuffer<float> audio (2, samples);
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));
    ASSERT_TRUE (samplesFolder().createDirectory());
    ASSERT_TRUE (writeWav (samplesFolder().getChildFile (name), audio, 48000.0));
}

// Each entry of a ZIP as "name method compressedSize size", then what a raw
// level-9 deflate of each deflated entry comes to, then package.json's text.
const char* const readZip = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    data = z.read(i.filename)
    level9 = -1
    if i.compress_type == zipfile.ZIP_DEFLATED:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        level9 = len(c.compress(data) + c.flush())
    print(i.filename, i.compress_type, i.compress_size, i.file_size, level9)
print(z.read('package.json').decode('utf-8'))
)";
} // namespace

class StudioSessionsTest : public studiotest::StudioTest
{
protected:
    // Runs the script above with the file as its argument. Trimming drops the final line ending,
    // so the caller can count lines exactly. If python3 fails, the failure is recorded and
    // whatever it printed is returned.
    juce::String zipListing (const juce::File& file)
    {
        juce::String out;
        EXPECT_TRUE (testsupport::runProgram ({ "python3", "-c", readZip, file.getFullPathName() }, &out));
        return out.trim();
    }

    // Writes the text straight to disk, past the studio's own saving, so a test can plant files
    // that don't parse as well as valid kits.
    void writeSession (const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE (sessionsFolder().createDirectory());
        ASSERT_TRUE (sessionFile (name).replaceWithText (text));
    }
};

TEST (SessionNames, SanitiseFileName)
{
    const juce::String seventy = juce::String::repeatedString ("a", 70);
    const juce::String spaceAt60 = juce::String::repeatedString ("b", 59) + " tail";
    const struct
    {
        // The order of steps shows in the last b case: 59 letters and " tail" cut to 60 characters
        // end in a space, which is gone in the result, so trimming has to follow the cut. A name
        // made only of forbidden characters comes out empty.
        juce::String typed, cleaned;
    } cases[] = {
        { "  my: beat?  ", "my beat" },
        { "a / ", "a" },
        { seventy, seventy.substring (0, 60) },
        { "???", "" },
        { spaceAt60, juce::String::repeatedString ("b", 59) },
        { "x\\y*z\"<>|", "xyz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (sanitiseFileName (c.typed), c.cleaned) << c.typed;
}

TEST_F (StudioSessionsTest, ListsSessionFilesInNaturalOrder)
{
    // Written with 10 before 2, and plain text order would also put "Beat 10" first, so only a
    // comparison of the numbers gives the expected list.
    writeSession ("Beat 10", "{}");
    writeSession ("Beat 2", "{}");
    // Three things that must not be listed: a file of another type, a folder whose name ends in
    // .json, and a session file one level down.
    ASSERT_TRUE (sessionsFolder().getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (sessionsFolder().getChildFile ("old.json").createDirectory());
    ASSERT_TRUE (sessionsFolder().getChildFile ("sub").getChildFile ("inner.json").create());

    const auto names = SamplerStudio::listSessions();
    EXPECT_EQ (names.joinIntoString ("|"), "Beat 2|Beat 10|" + studio->sessionName);
}

TEST_F (StudioSessionsTest, UnreadableSessionsChangeNothing)
{
    // An unusual tempo and one undo point act as markers. A kit loaded by mistake would replace
    // the first, and a switch would empty the second.
    studio->kit.bpm = 99;
    studio->pushUndo ("x");
    const auto open = studio->sessionName;
    writeSession ("five", "5");
    writeSession ("empty", "");
    writeSession ("broken", "{\"bpm\": ");
    writeSession ("list", "[1, 2]"); // would read as a kit of defaults
    // Covers valid JSON that isn't an object, text that doesn't parse, no file at all, and a name
    // that would lead out of the sessions folder. All of them get the same sentence.
    for (const juce::String name : { "five", "empty", "broken", "list", "missing", "../escape" })
    {
        EXPECT_EQ (studio->openSession (name), "Couldn't read the session " + name + ".");
        EXPECT_EQ (studio->sessionName, open);
        EXPECT_EQ (studio->kit.bpm, 99);
        EXPECT_EQ (studio->padsUndo.size(), 1u);
    }
    // Its own name again: nothing is read, saved or reloaded.
    studio->dirty = true;
    // The dirty flag is the witness here: a save would have cleared it, and a reload would have
    // lost the tempo of 99.
    EXPECT_EQ (studio->openSession (open), "");
    EXPECT_TRUE (studio->dirty);
    EXPECT_EQ (studio->kit.bpm, 99);
}

// Opening another session saves the open one first; when that save fails
// the open kit stays, edits and all, and the sentence says why nothing opened.
TEST_F (StudioSessionsTest, OpeningAfterAFailedSaveKeepsTheOpenKitsEdits)
{
    juce::StringArray told;
    const auto savedShow = SamplerStudio::showMessage;
    SamplerStudio::showMessage = [&told] (const juce::String& m) { told.add (m); };
    const auto open = studio->sessionName;
    writeSession ("other", juce::String (documentText (writeKit ({}))));
    // Kept to show afterwards that the failed attempt didn't write the open kit over the session
    // being opened.
    const auto otherText = sessionFile ("other").loadFileAsString();
    studio->kit.bpm = 97;
    // Marks the kit as having unsaved edits, which are what the failed save puts at risk.
    studio->dirty = true;
    // A folder holding a file where the session file goes: no save can replace it.
    const auto blocked = sessionFile (open);
    ASSERT_TRUE (blocked.deleteFile());
    ASSERT_TRUE (blocked.getChildFile ("inside").create());

    EXPECT_EQ (studio->openSession ("other"), "The session " + open + " couldn't be saved, so it stays open with its changes.");
    EXPECT_EQ (studio->sessionName, open);
    EXPECT_EQ (studio->kit.bpm, 97);
    // Staying dirty is what lets a later save pick the edits up, as the second attempt below
    // shows.
    EXPECT_TRUE (studio->dirty);
    EXPECT_EQ (sessionFile ("other").loadFileAsString(), otherText);

    // Once the save can be made, the edits are in the old session's file.
    ASSERT_TRUE (blocked.deleteRecursively());
    EXPECT_EQ (studio->openSession ("other"), "");
    EXPECT_EQ (studio->sessionName, "other");
    juce::var parsed;
    // Read from disk and not from the studio, which by now holds the other kit.
    ASSERT_TRUE (parseDocument (sessionFile (open).loadFileAsString().toStdString(), parsed));
    EXPECT_EQ (readKit (parsed).bpm, 97);
    // The failed save is reported through the message hook as well as in the sentence openSession
    // returns.
    EXPECT_FALSE (told.isEmpty()) << "the failed save wasn't told";
    SamplerStudio::showMessage = savedShow;
}

TEST_F (StudioSessionsTest, OpeningASessionSwitchesTheWholeStudio)
{
    const auto first = studio->sessionName;
    // Moves everything away from its defaults first, so that each reset checked below is a real
    // change. Bank 2 wouldn't even exist in the two-bank kit that gets opened.
    studio->kit.banks.resize (3);
    studio->currentBank = 2;
    studio->selectedPad = 7;
    studio->kit.bpm = 101;
    studio->pushUndo ("x");
    // Undoing the single point moves it to the redo stack, which gives the switch a redo entry to
    // clear.
    studio->undo();
    ASSERT_FALSE (studio->padsRedo.empty());
    studio->padEngine.playing = true;

    Kit other;
    other.bpm = 93;
    other.banks.resize (2);
    writeSession ("Beat 2", juce::String (documentText (writeKit (other))));

    EXPECT_EQ (studio->openSession ("Beat 2"), "");
    EXPECT_EQ (studio->sessionName, "Beat 2");
    EXPECT_EQ (studio->kit.bpm, 93);
    EXPECT_EQ (studio->kit.banks.size(), 2u);
    EXPECT_EQ (studio->currentBank, 0);
    EXPECT_EQ (studio->selectedPad, 0);
    // Both stacks hold banks of the old kit. Left in place, an undo would put those banks into the
    // newly opened session.
    EXPECT_TRUE (studio->padsUndo.empty());
    EXPECT_TRUE (studio->padsRedo.empty());
    EXPECT_FALSE (studio->padEngine.playing.load());
    EXPECT_EQ (studio->padEngine.tempo.load(), 93);
    // The name of the open session is also written to the settings.
    EXPECT_EQ (state->settings().getValue ("pads.session"), "Beat 2");
    EXPECT_GT (changes(), 0);

    // The kit left behind was saved into its own session, the new one into kit.json.
    const auto left = readDocument (sessionFile (first), "x");
    EXPECT_EQ (readKit (left.value).bpm, 101);
    const auto saved = readDocument (tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("kit.json"), "x");
    EXPECT_EQ (readKit (saved.value).bpm, 93);

    // A kit without banks gets one.
    Kit bare;
    bare.banks.clear();
    // applySession takes a kit from memory without reading a file, and is where a kit with no
    // banks is given one.
    studio->applySession (std::move (bare));
    EXPECT_EQ (studio->kit.banks.size(), 1u);
}

TEST_F (StudioSessionsTest, PackageHoldsTheKitAndEachExistingSampleOnce)
{
    if (!testsupport::haveProgram ("python3") || !testsupport::haveProgram ("zipinfo"))
        GTEST_SKIP() << "python3 or zipinfo isn't installed";
    writeSampleFile ("kick.wav");
    writeSampleFile ("snare.wav", 9600);
    writeSampleFile ("gone.wav");
    // A real, readable file just outside the samples folder. Because it exists, its absence from
    // the package can't be put down to a missing file.
    const auto secret = samplesFolder().getParentDirectory().getChildFile ("secret.wav");
    ASSERT_TRUE (secret.replaceWithText ("private"));

    studio->kit.banks.resize (2);
    // Every pad of the bank starts with the same sample, so an entry per pad instead of per file
    // would show up at once.
    for (auto& pad : studio->kit.banks[0].pads)
        pad.sample = "kick.wav";
    // The odd names: a path climbing out of the folder, a file that is deleted below, and a second
    // spelling of kick.wav. On a disk that ignores case that spelling is the same file, otherwise
    // it names none; either way one kick entry is expected.
    studio->kit.banks[0].pads[3].sample = "../secret.wav";
    studio->kit.banks[0].pads[4].sample = "gone.wav";
    studio->kit.banks[0].pads[5].sample = "Kick.wav";
    studio->kit.banks[1].pads[0].sample = "snare.wav";
    // The same outside file again, this time by its full path.
    studio->kit.banks[1].pads[1].sample = secret.getFullPathName();
    studio->kit.banks[1].pads[2].instrument = Instrument{};
    ASSERT_TRUE (samplesFolder().getChildFile ("gone.wav").deleteFile());

    const auto file = data.folder().getChildFile ("Beat.qvlxkit");
    ASSERT_EQ (studio->writeKitPackage (file, "My \"Beat\""), "");

    const auto kickSize = samplesFolder().getChildFile ("kick.wav").getSize();
    const auto snareSize = samplesFolder().getChildFile ("snare.wav").getSize();
    juce::StringArray lines;
    lines.addLines (zipListing (file));
    // Four entries and then the one line of package.json make five.
    ASSERT_EQ (lines.size(), 5) << lines.joinIntoString ("\n");
    // Method 0 is stored and 8 is deflated: package.json and the samples go in as they are, and
    // only kit.json is compressed.
    EXPECT_TRUE (lines[0].startsWith ("package.json 0 ")) << lines[0];
    const auto kitLine = juce::StringArray::fromTokens (lines[1], " ", "");
    ASSERT_EQ (kitLine.size(), 5);
    EXPECT_EQ (kitLine[0], "kit.json");
    EXPECT_EQ (kitLine[1], "8");
    // Field 2 is the compressed size in the archive and field 4 what zlib makes of the same bytes
    // at level 9. Equal sizes point to the same level.
    EXPECT_EQ (kitLine[2], kitLine[4]) << "kit.json isn't deflated at level 9";
    // A stored entry has equal compressed and full sizes, and the script prints -1 where there was
    // nothing to deflate.
    EXPECT_EQ (lines[2], "samples/kick.wav 0 " + juce::String (kickSize) + " " + juce::String (kickSize) + " -1");
    EXPECT_EQ (lines[3], "samples/snare.wav 0 " + juce::String (snareSize) + " " + juce::String (snareSize) + " -1");
    EXPECT_EQ (lines[4],
               "{\"type\": \"kit\", \"name\": \"My \\\"Beat\\\"\", \"from\": \"pads\", \"platform\": \"desktop\", \"version\": 1}");

    juce::String info;
    // A second, independent reader, which must see the same entries in the same order.
    EXPECT_TRUE (testsupport::runProgram ({ "zipinfo", "-1", file.getFullPathName() }, &info));
    EXPECT_EQ (info.trim().replace ("\r", ""), "package.json\nkit.json\nsamples/kick.wav\nsamples/snare.wav");

    // kit.json inside is the saved kit's text and still names the missing sample.
    juce::ZipFile zip (file);
    // Entry 1 is the second one, kit.json. The caller owns the stream, hence the unique_ptr.
    std::unique_ptr<juce::InputStream> kitStream (zip.createStreamForEntry (1));
    ASSERT_NE (kitStream, nullptr);
    EXPECT_EQ (kitStream->readEntireStreamAsString().toStdString(), documentText (writeKit (studio->kit)));

    // Only instrument pads: the two documents alone.
    Kit instruments;
    instruments.banks[0].pads[0].instrument = Instrument{};
    studio->applySession (std::move (instruments));
    // Written over the earlier package at the same path. Exactly two entries show that the file
    // was replaced and not added to.
    ASSERT_EQ (studio->writeKitPackage (file, "b"), "");
    EXPECT_EQ (juce::ZipFile (file).getNumEntries(), 2);
}

TEST_F (StudioSessionsTest, AFailedPackageWriteKeepsTheLastPackage)
{
    // 480000 stereo samples are 960000 values, far more than the 100000 bytes allowed below, so
    // the write is sure to hit the limit part-way.
    writeSampleFile ("kick.wav", 480000);
    studio->kit.banks[0].pads[0].sample = "kick.wav";
    const auto file = data.folder().getChildFile ("Beat.qvlxkit");
    // The content needn't be a ZIP; any text that can be recognised afterwards will do.
    ASSERT_TRUE (file.replaceWithText ("the last package"));

    // No folder to write into.
    EXPECT_EQ (studio->writeKitPackage (data.folder().getChildFile ("no").getChildFile ("such").getChildFile ("b.qvlxkit"), "b"),
               "Couldn't write the Pads project.");

    // A disk that refuses the rest part-way.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limit.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    const auto message = studio->writeKitPackage (file, "b");
    // Put back before any check runs, because the limit holds for every file the process writes.
    // The signal handler is restored after it, once the limit can no longer raise the signal.
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_EQ (message, "Couldn't write the Pads project.");
    EXPECT_EQ (file.loadFileAsString(), "the last package");
    // Neither a half-written package nor a second one is left beside the old file.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.qvlxkit").size(), 1);
}
