// Cutting phrases from library tracks and stems, and arming the master and
// pads recordings of the groove's phrases.

#include "sampler/studio/GroovePhrases.h"
#include "GrooveStudioRig.h"
#include "library/DataFolder.h"
#include "support/AudioFixtures.h"

#include <sys/resource.h>

#include <cmath>
#include <csignal>

using namespace groovetest;
using groovephrases::cutWindow;

namespace
{
constexpr double rate = 44100;

// Plays the sources the phrases are cut from: stereo sines with a different
// tone on each side, so a shifted or swapped cut shows in the comparison.
juce::AudioBuffer<float> source (double seconds)
{
    // Both channels start as the same kind of signal; the loop below overwrites the right one with
    // a quieter 517 Hz tone.
    auto audio = testsupport::makeSines (rate, (int) (seconds * rate), { 220.0, 331.0 }, 0.4f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (1, i, 0.3f * (float) std::sin (2 * juce::MathConstants<double>::pi * 517.0 * i / rate));
    return audio;
}

// Root mean square of the sample differences over both channels. Only the overlap of the two
// buffers is compared, so a difference in length doesn't show here and has to be tested by itself.
// The divisor is at least 1, so an empty buffer gives 0 and not a division by zero.
double rmsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    double sum = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double d = a.getSample (ch, i) - b.getSample (ch, i);
            sum += d * d;
        }
    return std::sqrt (sum / std::max (1, 2 * n));
}

// Puts tracks straight into the library and cuts phrases from them through the studio, with
// helpers to look up the result.
class GroovePhraseCuts : public StudioTest
{
protected:
    // A library track of this file on a 120 BPM grid whose first beat is at 0.5 s.
    tunelark::Track& addTrack (const juce::String& id, const juce::File& file, const juce::String& title = "Beat Tape",
                               std::optional<double> bpm = 120.0)
    {
        tunelark::Track t;
        t.id = id;
        t.title = title;
        t.artist = "DJ X";
        t.path = file.getFullPathName();
        // Passing no tempo makes a track that has no beat grid yet.
        t.bpm = bpm;
        t.firstBeat = 0.5;
        state->library.tracks.push_back (t);
        // The reference points into the library's vector, so adding another track may invalidate
        // it.
        return state->library.tracks.back();
    }

    // lengthIndex picks from the length choices and is not a number of bars: the default 2 means 4
    // bars. fromBar counts from 1.
    juce::String cut (const juce::String& id, std::optional<tunelark::StemKind> stem = {}, int lengthIndex = 2, int fromBar = 1)
    {
        return groovephrases::makePhraseFromTrack (*studio, id, stem, lengthIndex, fromBar);
    }

    // Looks a phrase up by id, or gives null. The pointer leads into the groove's own list, so use
    // it before the next cut adds to that list.
    const tunelark::sampler::Phrase* phrase (const juce::String& id) const
    {
        for (const auto& p : studio->groove.phrases)
            if (p.id == id)
                return &p;
        return nullptr;
    }

    testsupport::TempFolder temp;
};
} // namespace

TEST (GroovePhraseNames, LengthsLabelsAndFileNames)
{
    // An index below the choices counts as the first one, a single bar.
    EXPECT_EQ (groovephrases::phraseBars (-3), 1);
    EXPECT_EQ (groovephrases::phraseBars (1), 2);
    EXPECT_EQ (groovephrases::phraseBars (2), 4);
    EXPECT_EQ (groovephrases::phraseBars (5), 8) << "an index past the choice counts as its last";
    EXPECT_EQ (groovephrases::stemLabel (0), "Vox");
    EXPECT_EQ (groovephrases::stemLabel (5), "Piano");
    EXPECT_EQ (groovephrases::stemLabel (9), "Other");

    struct Case
    {
        const char* title;
        const char* file;
    };
    // The rows cover a plain title, one shortened to its first 40 characters, one with characters
    // a file name can't hold everywhere, and one with control characters. Those are removed
    // without a space in their place, so "one" and "Line" run together.
    const Case cases[] = {
        { "Beat Tape", "Beat Tape 0123456789ab.wav" },
        { "A title that runs on well past forty characters in all", "A title that runs on well past forty cha 0123456789ab.wav" },
        { "Why? Because: yes", "Why Because yes 0123456789ab.wav" },
        { "Line one\nLine two\t!", "Line oneLine two! 0123456789ab.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (groovephrases::phraseFileName (juce::String::fromUTF8 (c.title), "0123456789ab"), c.file) << c.title;
}

TEST (GroovePhraseNames, CutsStartOnTheBarLineOfTheirBar)
{
    tunelark::BeatGrid plain;
    plain.bpm = 120;
    plain.firstBeat = 0.5;
    struct Case
    {
        int fromBar, bars;
        double start, end;
    };
    // At 120 BPM a bar of four beats lasts 2 s. Bar 3 therefore starts at 0.5 + 2 * 2 = 4.5 s, and
    // two bars end at 8.5 s. Bar 0 is treated as bar 1.
    for (const auto c : { Case{ 1, 4, 0.5, 8.5 }, Case{ 1, 1, 0.5, 2.5 }, Case{ 3, 2, 4.5, 8.5 }, Case{ 0, 1, 0.5, 2.5 } })
    {
        const auto w = cutWindow (plain, c.fromBar, c.bars);
        EXPECT_NEAR (w.start, c.start, 1e-12) << c.fromBar;
        EXPECT_NEAR (w.end, c.end, 1e-12) << c.fromBar;
    }

    // Anchors at awkward times: the seconds-to-beats round trip must never
    // push a bar's start onto the next bar.
    tunelark::BeatGrid anchored;
    anchored.bpm = 123.456;
    anchored.firstBeat = 0.123456789;
    // Each anchor pairs a beat with its time in seconds, so the tempo changes slightly from one
    // stretch to the next.
    anchored.anchors = { { 16.0, 7.9012345 }, { 64.0, 31.234567891 }, { 200.0, 97.654321 } };
    // Sixty bars reach beat 240, which covers the grid before the first anchor, between anchors
    // and past the last one at beat 200.
    for (int bar = 1; bar <= 60; ++bar)
    {
        const auto w = cutWindow (anchored, bar, 1);
        // Bar numbers start at 1 and beats at 0: bar 5 starts on beat 16, exactly on the first
        // anchor.
        EXPECT_NEAR (w.start, anchored.timeAt ((bar - 1) * 4.0), 1e-9) << bar;
        EXPECT_NEAR (w.end, anchored.timeAt (bar * 4.0), 1e-9) << bar;
    }
}

TEST_F (GroovePhraseCuts, EachFailureSaysWhyAndAddsNothing)
{
    // 10.5 s: bar 6 starts exactly where the file ends.
    const auto wav = temp.file ("track.wav");
    ASSERT_TRUE (testsupport::writeWav (wav, source (10.5), rate, 24));
    addTrack ("t1", wav);
    addTrack ("moved", temp.file ("gone.wav"));
    // The file is readable here, so the missing grid is the only reason left to refuse.
    addTrack ("young", wav, "Young", std::nullopt);
    const auto junk = temp.file ("broken.wav");
    ASSERT_TRUE (junk.replaceWithText ("RIFF this is not audio at all"));
    addTrack ("junk", junk);

    struct Case
    {
        const char* id;
        std::optional<tunelark::StemKind> stem;
        int fromBar;
        const char* message;
    };
    // An unknown track gets a different message with and without a stem, because a stem request is
    // answered by the state of the stems. Bar 6 starts at 0.5 + 5 * 2 = 10.5 s, where no audio is
    // left.
    const Case cases[] = {
        { "nobody", std::nullopt, 1, "This track's file is missing." },
        { "nobody", tunelark::StemKind::drums, 1, "Split this track's stems first." },
        { "t1", tunelark::StemKind::drums, 1, "Split this track's stems first." },
        { "moved", std::nullopt, 1, "This track's file is missing." },
        { "young", std::nullopt, 1, "This track has no beat grid yet: wait for its analysis." },
        { "junk", std::nullopt, 1, "Couldn't read broken.wav" },
        { "t1", std::nullopt, 6, "This track ends before bar 6: pick an earlier bar." },
        { "t1", std::nullopt, 40, "This track ends before bar 40: pick an earlier bar." },
    };
    for (const auto& c : cases)
    {
        messages.clear();
        EXPECT_EQ (cut (c.id, c.stem, 0, c.fromBar), "") << c.message;
        // The whole list is compared, so each failure must give exactly one message.
        EXPECT_EQ (messages, juce::StringArray (c.message));
    }
    EXPECT_TRUE (studio->groove.phrases.empty());
    // A refused cut must not leave an undo step either, or undo would seem to do nothing.
    EXPECT_TRUE (studio->grooveUndo.empty());
    EXPECT_EQ (studio->selectedPhrase, "");
    EXPECT_EQ (phrasesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);

    // Bar 5, the track's last whole bar, is a cut.
    messages.clear();
    // Bar 5 runs from 8.5 to 10.5 s and ends exactly with the file, so the end of a cut may touch
    // the end of the track.
    EXPECT_NE (cut ("t1", std::nullopt, 0, 5), "");
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
}

TEST_F (GroovePhraseCuts, CutsFromEveryFormatMatchTheSourceSection)
{
    if (!testsupport::haveProgram ("sox") || !testsupport::haveProgram ("ffmpeg"))
        GTEST_SKIP() << "needs sox and ffmpeg";
    const auto wav = temp.file ("src.wav");
    ASSERT_TRUE (testsupport::writeWav (wav, source (12), rate, 24));
    const auto flac = temp.file ("src.flac");
    const auto mp3 = temp.file ("src.mp3");
    const auto m4a = temp.file ("src.m4a");
    ASSERT_TRUE (testsupport::runProgram ({ "sox", wav.getFullPathName(), "-b", "16", flac.getFullPathName() }));
    ASSERT_TRUE (
        testsupport::runProgram ({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-b:a", "192k", mp3.getFullPathName() }));
    ASSERT_TRUE (testsupport::runProgram (
        { "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "aac", "-b:a", "192k", m4a.getFullPathName() }));

    // The stem: a 24-bit FLAC in the track's stem folder.
    const auto stem = tunelark::stemFileFor ("s1", tunelark::StemKind::drums);
    ASSERT_TRUE (stem.getParentDirectory().createDirectory());
    ASSERT_TRUE (testsupport::runProgram ({ "sox", wav.getFullPathName(), "-b", "24", stem.getFullPathName() }));

    struct Case
    {
        const char* id;
        juce::File file;
        std::optional<tunelark::StemKind> stem;
        bool lossless;
        const char* name;
    };
    addTrack ("w1", wav);
    addTrack ("f1", flac);
    addTrack ("p1", mp3);
    addTrack ("a1", m4a);
    addTrack ("s1", wav);
    const Case cases[] = {
        { "w1", wav, std::nullopt, true, "Beat Tape" },
        { "f1", flac, std::nullopt, true, "Beat Tape" },
        { "p1", mp3, std::nullopt, false, "Beat Tape" },
        { "a1", m4a, std::nullopt, false, "Beat Tape" },
        { "s1", stem, tunelark::StemKind::drums, true, "Beat Tape Drums" },
    };

    for (const auto& c : cases)
    {
        // Index 2 gives 4 bars, which is 8 s at 120 BPM, from 0.5 to 8.5 s of the 12 s source.
        const auto id = cut (c.id, c.stem, 2, 1);
        ASSERT_NE (id, "") << c.id << " " << messages.joinIntoString ("|");
        const auto* p = phrase (id);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (studio->selectedPhrase, id);
        EXPECT_EQ (p->name, c.name);
        EXPECT_EQ (p->bars, 4);
        EXPECT_NEAR (p->bpm, 120.0, 1e-9);
        // The id in the file name keeps two phrases with the same title apart.
        EXPECT_EQ (p->file, juce::String (c.name) + " " + id + ".wav");
        EXPECT_EQ (studio->phraseCache.count (p->file), 1u) << "the cut is cached, not decoded again";

        const auto written = phrasesFolder().getChildFile (p->file);
        double writtenRate = 0;
        const auto cutAudio = testsupport::readWhole (written, &writtenRate);
        EXPECT_EQ (writtenRate, rate);
        // 8 s at 44100 Hz are 352800 samples; one sample either way is allowed for rounding.
        EXPECT_NEAR (cutAudio.getNumSamples(), 8.0 * rate, 1.0) << c.id;
        if (c.lossless)
        {
            // The reference: sox's own cut of the same section.
            const auto reference = temp.file (juce::String (c.id) + "-trim.wav");
            ASSERT_TRUE (
                testsupport::runProgram ({ "sox", c.file.getFullPathName(), "-b", "24", reference.getFullPathName(), "trim", "0.5", "8" }));
            // The limit leaves room for the rounding of the 16-bit FLAC, but not for swapped
            // channels or a cut that starts in the wrong place.
            EXPECT_LT (rmsDifference (cutAudio, testsupport::readWhole (reference)), 1e-4) << c.id;
        }
        else
        {
            // Lossy decoders differ in their priming; the tone is still there.
            EXPECT_GT (cutAudio.getRMSLevel (0, 0, cutAudio.getNumSamples()), 0.2f) << c.id;
        }
    }

    // Two cuts of one bar make two phrases with two files.
    const auto a = cut ("w1"), b = cut ("w1");
    ASSERT_NE (a, "");
    ASSERT_NE (b, "");
    EXPECT_NE (a, b);
    EXPECT_NE (phrase (a)->file, phrase (b)->file);
    // Five cuts in the loop and two here make seven.
    EXPECT_EQ (studio->grooveUndo.size(), 7u) << "one undo step per cut";
}

TEST_F (GroovePhraseCuts, AWriteTheDiskRefusesLeavesNoFileAndNoPhrase)
{
    const auto wav = temp.file ("src.wav");
    // Written before the limit is lowered, because this file is itself far larger than the limit.
    ASSERT_TRUE (testsupport::writeWav (wav, source (12), rate, 24));
    addTrack ("t1", wav, "Full Disk");
    phrasesFolder().createDirectory();

    rlimit saved{};
    getrlimit (RLIMIT_FSIZE, &saved);
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an ordinary error that the code can report.
    const auto previous = std::signal (SIGXFSZ, SIG_IGN);
    auto l = saved;
    // The cut needs 8 * 44100 * 2 * 3 bytes, about 2.1 MB, so the write fails partway through.
    // Only the soft limit changes, so it can be raised again afterwards.
    l.rlim_cur = 100000; // far less than 8 s of 24-bit stereo
    setrlimit (RLIMIT_FSIZE, &l);
    const auto id = cut ("t1");
    // The limit holds for the whole process, so it is lifted right after the cut and before any
    // check can end the test.
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previous);

    EXPECT_EQ (id, "");
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Couldn't save the phrase: ")) << messages[0];
    EXPECT_TRUE (studio->groove.phrases.empty());
    EXPECT_TRUE (studio->phraseCache.empty());
    // The part written before the failure must be gone too.
    EXPECT_EQ (phrasesFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (GroovePhraseCuts, RecordingThePadsStartsOnTheirNextBarLine)
{
    auto& s = *studio;
    // At 125 BPM a beat lasts 0.48 s and a sixteenth 0.12 s, which is 5760 samples at 48 kHz. The
    // whole number keeps the expected positions exact.
    s.kit.bpm = 125;
    s.kit.swing = 0;
    s.padEngine.deviceRate = 48000.0;
    const double step = 5760; // a sixteenth at 125 BPM and 48 kHz

    // Stopped: 512 samples from now.
    s.padEngine.playing = false;
    state->engine.sampleCounter = 100000;
    // Banks are lettered from 0, so bank 2 gives the label "Pads C".
    s.currentBank = 2;
    ASSERT_TRUE (groovephrases::recordPads (s, 1));
    ASSERT_NE (s.padEngine.capture.current, nullptr);
    EXPECT_EQ (s.padEngine.capture.current->start, 100512);
    // Index 1 means 2 bars: 8 beats of 0.48 s at 48 kHz are 184320 samples.
    EXPECT_EQ (s.padEngine.capture.current->length, (std::int32_t) std::llround (2 * 4 * 60.0 / 125 * 48000));
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Pads C");
    EXPECT_EQ (s.pendingCapture.source, 1);
    EXPECT_EQ (s.pendingCapture.toGroove, 1);
    EXPECT_EQ (s.pendingCapture.bars, 2);

    // Playing: the first bar line at or after the first step not yet sounded 256 samples on.
    struct Case
    {
        double nowSteps;
        double swing;
        std::int64_t startSteps;
    };
    // A bar is 16 steps or 92160 samples. At 300 samples before the line, now + 256 is 92116 and
    // the line can still be met. At 200 before, it is 92216, so the start moves to step 32.
    const Case cases[] = {
        { 3.0, 0.0, 16 },
        { 16.0 - 300.0 / step, 0.0, 16 }, // the bar line is 44 samples past now + 256: still ahead
        { 16.0 - 200.0 / step, 0.0, 32 }, // now + 256 lies just past the bar line: the next one
        { 16.0 - 200.0 / step, 0.5, 32 }, // swing moves only odd steps, never a bar line
    };
    for (const auto& c : cases)
    {
        const auto now = (std::int64_t) std::llround (c.nowSteps * step);
        EXPECT_EQ (groovephrases::padsRecordingStart (now, true, 0, 125, c.swing, 48000), std::llround (c.startSteps * step)) << c.nowSteps;
    }
    // With the pads stopped there is no bar line to wait for, and the start is simply 512 samples
    // on.
    EXPECT_EQ (groovephrases::padsRecordingStart (777, false, 0, 125, 0, 48000), 777 + 512);

    // The master without a playing deck: told, nothing armed, the pads capture still pending.
    EXPECT_FALSE (groovephrases::recordMaster (s, 0));
    EXPECT_EQ (messages, juce::StringArray ("Play a deck first: recording starts on its next bar."));
    EXPECT_EQ (s.captureA.current, nullptr);
    EXPECT_EQ (s.pendingCapture.label.value_or (""), "Pads C");
}
