// Exporting the groove into the library once, and relinking missing phrase
// files together with their siblings.

#include "sampler/studio/GrooveExport.h"
#include "GrooveStudioRig.h"
#include "support/AudioFixtures.h"

using namespace groovetest;
using tunelark::sampler::Clip;
using tunelark::sampler::GrooveTrack;

namespace
{
// Collects the notices the exporter and the relinker raise, so a test can compare their exact
// text. Error messages arrive separately, in the messages list the tests also check.
class GrooveExport : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        // showNotice belongs to the class SamplerStudio and outlives a single test, so the handler
        // in place is kept and put back in TearDown.
        savedNotice = SamplerStudio::showNotice;
        // The handler captures this fixture and must not stay installed once the fixture is gone.
        // Title and text are joined with a colon, which is why the tests expect strings like
        // "Relinked: The phrase plays again."
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
    }

    void TearDown() override
    {
        // Put back before the base class takes its own state down, so no late notice can reach
        // this fixture.
        SamplerStudio::showNotice = savedNotice;
        StudioTest::TearDown();
    }

    // One full-volume lane holding a 1-bar clip of a phrase at this level.
    void grooveAt (float value)
    {
        auto& g = studio->groove;
        // Starts from one fresh track, so the clip placed below is the only thing heard. With both
        // volumes at 1.0 the value passed in is meant to reach the render unscaled.
        g.tracks.assign (1, GrooveTrack{});
        g.tracks[0].volume = 1.0;
        g.masterVolume = 1.0;
        g.bars = 1;
        addPhrase ("p1", 1, value);
        Clip clip;
        clip.phrase = "p1";
        clip.bars = 1;
        g.placeClip (0, clip);
        // The groove was edited directly, so the arrangement is rebuilt from it before anything is
        // rendered.
        studio->rebuildArrangement();
    }

    static juce::File exports() { return tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Exports"); }

    // Returns the largest absolute sample over all channels. getMagnitude ignores the sign, so a
    // negative peak counts as much as a positive one.
    static float peakOf (const juce::File& file)
    {
        const auto audio = testsupport::readWhole (file);
        float peak = 0;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peak = std::max (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
        return peak;
    }

    // Asks soxi for one header field, such as -b for the bit depth or -r for the sample rate. The
    // output ends in a line break, hence the trim. Callers check that the program is installed
    // first, because a failed run fails the test.
    static juce::String soxi (const juce::String& option, const juce::File& file)
    {
        juce::String out;
        EXPECT_TRUE (testsupport::runProgram ({ "soxi", option, file.getFullPathName() }, &out));
        return out.trim();
    }

    juce::StringArray notices;
    testsupport::TempFolder temp;

private:
    std::function<void (const juce::String&, const juce::String&)> savedNotice;
};
} // namespace

TEST (GrooveExportNames, NamesAndThePeakRule)
{
    // Months count from 0 in juce::Time, so 4 is May. The last argument makes this local time,
    // which is what the file name shows.
    const juce::Time may (2024, 4, 1, 21, 7, 33, 0, true);
    EXPECT_EQ (grooveexport::exportFileName (120, may), "Groove 120 BPM 2024-05-01 21.07.33.wav");
    // The tempo is rounded to the nearest whole number, not cut off: 119.6 becomes 120 and 119.4
    // becomes 119.
    EXPECT_EQ (grooveexport::exportFileName (119.6, may), "Groove 120 BPM 2024-05-01 21.07.33.wav");
    EXPECT_EQ (grooveexport::exportFileName (119.4, may), "Groove 119 BPM 2024-05-01 21.07.33.wav");

    testsupport::TempFolder temp;
    // freshFile only picks a name. The test creates each file itself, and the next call then has
    // to step past it: G.wav, G (2).wav, G (3).wav.
    EXPECT_EQ (grooveexport::freshFile (temp.folder(), "G.wav").getFileName(), "G.wav");
    ASSERT_TRUE (temp.file ("G.wav").replaceWithText ("x"));
    EXPECT_EQ (grooveexport::freshFile (temp.folder(), "G.wav").getFileName(), "G (2).wav");
    ASSERT_TRUE (temp.file ("G (2).wav").replaceWithText ("x"));
    EXPECT_EQ (grooveexport::freshFile (temp.folder(), "G.wav").getFileName(), "G (3).wav");

    struct Case
    {
        float peak;
        bool limiter;
        float expected;
    };
    // Only a peak above 0.98 with the limiter off is scaled. For 1.5 the gain is 0.98 / 1.5, about
    // 0.653, so the quiet 0.1 samples become about 0.065. A peak of exactly 0.98 is left as it is,
    // and so is 1.5 when the limiter is on.
    for (const auto c : { Case{ 1.5f, false, 0.98f }, Case{ 0.5f, false, 0.5f }, Case{ 1.5f, true, 1.5f }, Case{ 0.98f, false, 0.98f } })
    {
        auto audio = level (100, 0.1f);
        // The peak is negative and sits on the second channel alone, so a search that looked only
        // at positive values or at the first channel would miss it.
        audio.setSample (1, 50, -c.peak);
        grooveexport::holdPeak (audio, c.limiter);
        EXPECT_FLOAT_EQ (audio.getSample (1, 50), -c.expected) << c.peak << c.limiter;
        // This sample is on the other channel. It must get the same gain, or the stereo balance
        // would shift.
        EXPECT_FLOAT_EQ (audio.getSample (0, 10), 0.1f * c.expected / c.peak) << "every sample scales alike";
    }
}

TEST_F (GrooveExport, AnEmptyGrooveWritesNothing)
{
    // Three tracks without a single clip still count as an empty groove.
    studio->groove.tracks.assign (3, GrooveTrack{});
    EXPECT_EQ (grooveexport::exportGroove (*studio), juce::File());
    EXPECT_EQ (messages, juce::StringArray ("Place a phrase on a track first: the groove is empty."));
    // The folder may exist or not; what matters is that it holds no file.
    EXPECT_FALSE (exports().exists() && exports().getNumberOfChildFiles (juce::File::findFiles) > 0);
    // An empty File is what a failed export returns. tellExported stays silent on it, so a caller
    // can pass the result straight on.
    grooveexport::tellExported ({});
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (GrooveExport, AFileThatCantBeWrittenIsNamedAndNothingImported)
{
    grooveAt (0.5f);
    // A file where the export folder should be: nothing can be written there.
    ASSERT_TRUE (exports().getParentDirectory().createDirectory());
    ASSERT_TRUE (exports().replaceWithText ("in the way"));
    EXPECT_EQ (grooveexport::exportGroove (*studio), juce::File());
    ASSERT_EQ (messages.size(), 1);
    // Only the start is compared, because the rest of the name holds the time of the export.
    EXPECT_TRUE (messages[0].startsWith ("Couldn't write " + exports().getFullPathName() + "/Groove 120 BPM ")) << messages[0];
    EXPECT_TRUE (state->library.tracks.empty());
}

TEST_F (GrooveExport, WritesOnceIntoTheLibraryAndNeverOverAnEarlierExport)
{
    // A level of 1.5 is above full scale, so the export has to bring it down when the limiter is
    // off.
    grooveAt (1.5f);
    studio->groove.limiter = false;
    // The clock is read on both sides of the exports, because the name holds seconds and one may
    // tick over in between.
    const auto before = juce::Time::getCurrentTime();
    const auto first = grooveexport::exportGroove (*studio);
    const auto second = grooveexport::exportGroove (*studio);
    const auto after = juce::Time::getCurrentTime();
    ASSERT_TRUE (first.existsAsFile()) << messages.joinIntoString ("|");
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (first, second);
    EXPECT_EQ (first.getParentDirectory(), exports());

    // The name is the tempo and the local time of the export.
    const bool named = first.getFileName() == grooveexport::exportFileName (120, before) ||
                       first.getFileName() == grooveexport::exportFileName (120, after);
    EXPECT_TRUE (named) << first.getFileName();
    // Removing the last " (" part gives the first name back only if both exports fell in the same
    // second; then the second must be numbered (2). In different seconds the names differ by
    // themselves and there is nothing to check.
    if (first.getFileNameWithoutExtension() == second.getFileNameWithoutExtension().upToLastOccurrenceOf (" (", false, false))
    {
        EXPECT_EQ (second.getFileName(), first.getFileNameWithoutExtension() + " (2).wav") << "the same second";
    }

    ASSERT_EQ (state->library.tracks.size(), 2u) << "two exports, two tracks";
    EXPECT_EQ (state->library.tracks[0].path, first.getFullPathName());
    EXPECT_EQ (state->library.tracks[1].path, second.getFullPathName());

    EXPECT_NEAR (peakOf (first), 0.98f, 2e-4f) << "without the limiter a 1.5 peak is brought to 0.98";
    if (testsupport::haveProgram ("soxi"))
    {
        EXPECT_EQ (soxi ("-b", first), "24");
        EXPECT_EQ (soxi ("-r", first), juce::String ((int) studio->grooveEngine.sampleRate.load()));
    }
    if (testsupport::haveProgram ("sox"))
    {
        juce::String out;
        ASSERT_TRUE (testsupport::runProgram ({ "sox", first.getFullPathName(), "-n", "stats" }, &out));
        // A peak of 0.98 is 20 * log10 (0.98), about -0.18 dB.
        EXPECT_TRUE (out.contains ("Pk lev dB      -0.18")) << out;
    }

    grooveexport::tellExported (first);
    EXPECT_EQ (notices, juce::StringArray ("Groove exported: " + first.getFileName() + " is in your library."));

    // With the limiter on the render is written as the limiter left it.
    studio->groove.limiter = true;
    studio->rebuildArrangement();
    const auto limited = grooveexport::exportGroove (*studio);
    ASSERT_TRUE (limited.existsAsFile());
    // A direct render of the same groove serves as the reference for the file's peak.
    const auto rendered = studio->renderGroove ({}, true);
    float peak = 0;
    for (int ch = 0; ch < 2; ++ch)
        peak = std::max (peak, rendered.getMagnitude (ch, 0, rendered.getNumSamples()));
    EXPECT_NEAR (peakOf (limited), peak, 2e-4f);
    // A peak below 0.95 shows that the limiter was at work and that the export did not raise the
    // result to 0.98.
    EXPECT_LT (peak, 0.95f);
}

TEST_F (GrooveExport, RelinkRestoresThePhraseAndItsSiblingsOnly)
{
    addPhrase ("p1", 1);
    addPhrase ("p2", 1);
    addPhrase ("p3", 1);
    addPhrase ("p4", 1);
    auto& phrases = studio->groove.phrases;
    // This name climbs out of the phrases folder, so p4 counts as missing along with the three
    // whose files are deleted next.
    phrases[3].file = "../escape.wav";
    for (const auto name : { "p1.wav", "p2.wav", "p3.wav" })
        ASSERT_TRUE (phrasesFolder().getChildFile (name).deleteFile());
    studio->rebuildArrangement();
    ASSERT_EQ (studio->missingPhrases.size(), 4u);

    // The user's folder: the picked file, two siblings and one file a climbing name would reach.
    const auto folder = temp.folder().getChildFile ("found");
    ASSERT_TRUE (folder.createDirectory());
    // The picked file has a name of its own, while the siblings are found by the file names their
    // phrases already carry.
    for (const auto name : { "pick.wav", "p2.wav", "p3.wav" })
        ASSERT_TRUE (testsupport::writeWav (folder.getChildFile (name), level (4410, 0.25f), 44100));
    ASSERT_TRUE (testsupport::writeWav (temp.file ("escape.wav"), level (4410, 0.25f), 44100));
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("RIFF....WAVEfmt but nothing more"));

    // A damaged file: named, and nothing changes.
    grooveexport::Relinker relinker (*studio);
    relinker.complete ("p1", { broken });
    EXPECT_EQ (messages, juce::StringArray ("Couldn't read broken.wav as audio."));
    EXPECT_FALSE (phrasesFolder().getChildFile ("p1.wav").exists());
    EXPECT_TRUE (notices.isEmpty());

    // Cancelled, or a folder picked: nothing at all.
    relinker.complete ("p1", {});
    relinker.complete ("p1", { folder });
    // A phrase id the groove doesn't know is ignored without a message, even with a readable file.
    relinker.complete ("gone", { folder.getChildFile ("pick.wav") });
    EXPECT_EQ (messages.size(), 1);

    relinker.complete ("p1", { folder.getChildFile ("pick.wav") });
    // Three are p1 from the picked file plus p2 and p3 found beside it.
    EXPECT_EQ (notices, juce::StringArray ("Relinked: 3 phrases play again."));
    for (const auto name : { "p1.wav", "p2.wav", "p3.wav" })
        EXPECT_TRUE (phrasesFolder().getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (studio->missingPhrases, std::set<juce::String> ({ "p4" }));
    EXPECT_FALSE (phrasesFolder().getParentDirectory().getChildFile ("escape.wav").exists()) << "nothing written outside";
    EXPECT_TRUE (studio->dirty);

    // The climbing name itself can't be relinked: it stays missing, nothing is written.
    messages.clear();
    notices.clear();
    // The picked file is readable and even has the right name; the phrase's own path is what rules
    // it out.
    relinker.complete ("p4", { temp.file ("escape.wav") });
    EXPECT_EQ (messages.size(), 1);
    EXPECT_TRUE (notices.isEmpty());
    EXPECT_FALSE (phrasesFolder().getParentDirectory().getChildFile ("escape.wav").exists());

    // One phrase alone.
    ASSERT_TRUE (phrasesFolder().getChildFile ("p1.wav").deleteFile());
    studio->rebuildArrangement();
    // p2 and p3 have their files again, so they are not counted although the folder still holds
    // copies. Only p1 is restored, which gives the singular text.
    relinker.complete ("p1", { folder.getChildFile ("pick.wav") });
    EXPECT_EQ (notices, juce::StringArray ("Relinked: The phrase plays again."));
}

TEST_F (GrooveExport, TheChooserAsksForThePhraseAndIsReplacedByTheNext)
{
    addPhrase ("p1", 1);
    studio->groove.phrases[0].name = "Beat Tape";
    int launched = 0;
    const auto savedLaunch = grooveexport::Relinker::launch;
    // Stands in for the real dialog: it counts the calls and never runs the callback, so the
    // chooser stays pending. It holds a reference to a local variable, so the saved launcher is
    // put back at the end.
    grooveexport::Relinker::launch = [&] (juce::FileChooser&, std::function<void (const juce::FileChooser&)>) { ++launched; };

    grooveexport::Relinker relinker (*studio);
    relinker.relink ("nobody");
    EXPECT_EQ (relinker.chooser, nullptr);
    EXPECT_EQ (launched, 0);
    relinker.relink ("p1");
    // A second request while the first is still open launches again instead of being ignored, so
    // the count reaches 2.
    relinker.relink ("p1");
    EXPECT_NE (relinker.chooser, nullptr);
    EXPECT_EQ (launched, 2);
    EXPECT_EQ (relinker.title, "Find the audio for \"Beat Tape\" (p1.wav)");
    grooveexport::Relinker::launch = savedLaunch;
}
