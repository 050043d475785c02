// "Chop to pads": beat slices on a track's grid, slices at its hits, what
// each pad gets, the refusals, one undo for the whole chop, the 120 s cap and
// slices that can't be written.

#include "RefreshRig.h"

#include "app/ScopedAnalytics.h"
#include "library/AnalysisSignal.h"
#include "library/DataFolder.h"
#include "library/Library.h"
#include "sampler/pads/PadsChop.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <set>
#include <sys/resource.h>

using namespace tunelark::sampler;
using tunelark::StemKind;
namespace chopping = tunelark::sampler::chop;

namespace
{
// A 5 ms burst of 1 kHz at each time (seconds) over silence, at a rate, for
// `seconds`; the level of each burst from `levels`, else 0.8.
std::vector<float> clicks (double rate, double seconds, const std::vector<double>& at, const std::vector<float>& levels = {})
{
    std::vector<float> signal ((size_t) (rate * seconds), 0.0f);
    for (size_t i = 0; i < at.size(); ++i)
    {
        const auto level = i < levels.size() ? levels[i] : 0.8f;
        const auto start = (size_t) std::llround (at[i] * rate);
        for (size_t k = 0; k < (size_t) (0.005 * rate) && start + k < signal.size(); ++k)
            signal[start + k] = level * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) k / rate);
    }
    return signal;
}

juce::AudioBuffer<float> stereo (const std::vector<float>& mono)
{
    juce::AudioBuffer<float> audio (2, (int) mono.size());
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::copy (audio.getWritePointer (ch), mono.data(), (int) mono.size());
    return audio;
}

juce::String soxi (const juce::String& option, const juce::File& file)
{
    juce::String out;
    EXPECT_TRUE (testsupport::runProgram ({ "soxi", option, file.getFullPathName() }, &out));
    return out.trim();
}

int wavCount (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav");
}
} // namespace

//==============================================================================
TEST (ChopHits, HitsStartAtMostOneFrameBeforeEachClickAndKeepApart)
{
    const double rate = chopping::hitsRate;
    const struct
    {
        const char* name;
        std::vector<double> clicks;
        int count;
        size_t hits;
    } cases[] = {
        { "far apart", { 0.3, 0.8, 1.45, 2.2, 3.05 }, 16, 5 },
        { "60 ms apart give one", { 1.0, 1.06 }, 16, 1 },
        { "three at most", { 0.3, 0.8, 1.45, 2.2 }, 3, 3 },
        { "silence", {}, 16, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto signal = clicks (rate, 4.0, c.clicks);
        const auto hits = chopping::findHits (signal, 0, signal.size(), c.count);
        ASSERT_EQ (hits.size(), c.hits);
        // Each hit starts within one frame before a click of its own.
        std::set<double> used;
        for (const auto hit : hits)
        {
            const auto click = std::find_if (c.clicks.begin(), c.clicks.end(),
                                             [&] (double t)
                                             {
                                                 const auto at = (std::int64_t) std::llround (t * rate);
                                                 return (std::int64_t) hit <= at && (std::int64_t) hit >= at - chopping::hitFrame;
                                             });
            ASSERT_NE (click, c.clicks.end()) << hit;
            EXPECT_TRUE (used.insert (*click).second) << hit;
        }
    }

    // Audio that is loud from the start has its first hit on the first frame.
    std::vector<float> hum (22050);
    for (size_t k = 0; k < hum.size(); ++k)
        hum[k] = k % 2 == 0 ? 0.3f : -0.3f;
    const auto first = chopping::findHits (hum, 512, hum.size(), 16);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0], 512u);
}

TEST (ChopHits, AWindowDecodesLikeTheWholeFileWithoutDecodingIt)
{
    testsupport::TempFolder folder;
    // Clicks over a quiet tone, at rates that need no, an exact and an inexact resampling step.
    for (const double fileRate : { 22050.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (fileRate);
        auto signal = clicks (fileRate, 20.0, { 2.0, 7.3, 9.1, 11.0, 15.5 });
        for (size_t k = 0; k < signal.size(); ++k)
            signal[k] += 0.002f * (float) std::sin ((double) k * 2000.0 / fileRate);
        const auto file = folder.file ("clicks " + juce::String ((int) fileRate) + ".wav");
        ASSERT_TRUE (testsupport::writeWav (file, stereo (signal), fileRate, 24));

        const auto whole = tunelark::decodeMono (file, chopping::hitsRate);
        ASSERT_TRUE (whole.has_value());
        const auto window = chopping::decodeMonoWindow (file, 7.0, 12.0);
        ASSERT_TRUE (window.has_value());
        EXPECT_EQ (window->total, (std::int64_t) whole->samples.size());
        EXPECT_LT (window->samples.size(), 6u * 22050u); // the stretch and its lead, not the file

        const auto b = (std::int64_t) (7.0 * chopping::hitsRate), e = (std::int64_t) (12.0 * chopping::hitsRate);
        ASSERT_LE (window->first, b);
        ASSERT_GE (window->first + (std::int64_t) window->samples.size(), e);
        float worst = 0;
        for (auto k = b; k < e; ++k)
            worst = std::max (worst, std::abs (window->samples[(size_t) (k - window->first)] - whole->samples[(size_t) k]));
        EXPECT_LT (worst, 1.0e-4f);

        // The slices found in the window are the whole file's.
        const auto fromWindow = chopping::hitSlices (*window, 7.0, 5.0, 20.0, 16);
        chopping::MonoWindow all{ whole->samples, 0, (std::int64_t) whole->samples.size() };
        EXPECT_EQ (fromWindow, chopping::hitSlices (all, 7.0, 5.0, 20.0, 16));
        ASSERT_EQ (fromWindow.size(), 3u);
        EXPECT_DOUBLE_EQ (fromWindow.back().second, 12.0);
    }

    // Past the end, or not audio: nothing to search, or nothing at all.
    const auto file = folder.file ("clicks 44100.wav");
    const auto beyond = chopping::decodeMonoWindow (file, 30.0, 40.0);
    ASSERT_TRUE (beyond.has_value());
    EXPECT_TRUE (chopping::hitSlices (*beyond, 30.0, 10.0, 40.0, 16).empty());
    const auto junk = folder.file ("junk.wav");
    junk.replaceWithText ("RIFF this is no audio at all");
    EXPECT_FALSE (chopping::decodeMonoWindow (junk, 0.0, 10.0).has_value());
}

//==============================================================================
namespace
{
class PadsChop : public padstest::RefreshRig
{
protected:
    void SetUp() override
    {
        RefreshRig::SetUp();
        music = data.folder().getChildFile ("music");
        music.createDirectory();
    }

    // A stereo 24-bit WAV whose samples are wave (seconds).
    juce::File writeTrack (const juce::String& name, double rate, double seconds, const std::function<float (double)>& wave)
    {
        std::vector<float> mono ((size_t) std::llround (rate * seconds));
        for (size_t k = 0; k < mono.size(); ++k)
            mono[k] = wave ((double) k / rate);
        const auto file = music.getChildFile (name);
        EXPECT_TRUE (testsupport::writeWav (file, stereo (mono), rate, 24));
        return file;
    }

    tunelark::Track& addTrack (const juce::String& id, const juce::File& file, std::optional<double> bpm, double firstBeat, double duration)
    {
        tunelark::Track t;
        t.id = id;
        t.title = "T";
        t.path = file.getFullPathName();
        t.bpm = bpm;
        t.firstBeat = firstBeat;
        t.duration = duration;
        t.key = "8A";
        t.analysis = tunelark::AnalysisState::done;
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    // Picks a track (and a stem button: 0 "Full") and chops it from a bar.
    void chop (const juce::String& id, int by, int fromBar = 1, int stemButton = 0)
    {
        screen->trackPicker.selectedId = id;
        screen->trackPicker.stems = tunelark::availableStemKinds (id);
        screen->trackPicker.stemChoice.selected = stemButton;
        screen->chopBy.selected = by;
        screen->chopFromBar.value = fromBar;
        messages.clear();
        screen->chopButton.onClick();
    }

    juce::File samples() const { return data.folder().getChildFile ("Sampler").getChildFile ("Samples"); }
    juce::File sampleFile (int p) { return samples().getChildFile (bank().pads[(size_t) p].sample); }

    // Every pad marked, so untouched ones show.
    void markPads()
    {
        for (int p = 0; p < 16; ++p)
            bank().pads[(size_t) p].name = "Before " + juce::String (p);
    }

    juce::File music;
};
} // namespace

TEST_F (PadsChop, OneBeatSlicesAtOneHundredTwentyGoOntoEveryPad)
{
    // A ramp shows where each slice was cut from.
    const double rate = 44100;
    const auto file = writeTrack ("ramp.wav", rate, 9.0, [] (double t) { return (float) (t / 10.0); });
    addTrack ("t", file, 120.0, 0.5, 9.0);
    auto& p3 = bank().pads[3];
    p3.bus = 2;
    p3.gain = 0.3;
    p3.pitch = 5;
    p3.name = "Kept bus";
    const auto before = bank();

    chop ("t", 0);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    EXPECT_EQ (wavCount (samples()), 16);
    for (int p = 0; p < 16; ++p)
    {
        SCOPED_TRACE (p);
        const auto& pad = bank().pads[(size_t) p];
        EXPECT_EQ (pad.name, "T " + juce::String (p + 1));
        EXPECT_EQ (pad.choke, 1);
        EXPECT_EQ (pad.bus, p == 3 ? 2 : 0);
        EXPECT_EQ (pad.gain, Pad{}.gain);
        EXPECT_EQ (pad.pitch, 0.0);
        EXPECT_EQ (pad.sourceBpm, 120.0);
        EXPECT_EQ (pad.sourceKey, "8A");
        EXPECT_TRUE (pad.sampled);
        EXPECT_EQ (soxi ("-s", sampleFile (p)), juce::String (std::llround (0.5 * rate)));
        EXPECT_EQ (soxi ("-r", sampleFile (p)), "44100");
        double fileRate = 0;
        const auto audio = testsupport::readWhole (sampleFile (p), &fileRate);
        ASSERT_GT (audio.getNumSamples(), 0);
        EXPECT_NEAR (audio.getSample (1, 0), (0.5 + 0.5 * p) / 10.0, 1.0e-4); // from 0.5 s + p beats
        EXPECT_NE (studio->padEngine.samples[(size_t) p].load(), nullptr);
    }
    EXPECT_EQ (studio->padsUndo.size(), 1u);
    EXPECT_TRUE (studio->dirty);
    EXPECT_GT (pendingChanges(), 0);

    // One undo puts back every pad.
    studio->undo();
    for (int p = 0; p < 16; ++p)
    {
        EXPECT_EQ (bank().pads[(size_t) p].name, before.pads[(size_t) p].name);
        EXPECT_EQ (bank().pads[(size_t) p].sample, before.pads[(size_t) p].sample);
    }
    EXPECT_EQ (bank().pads[3].gain, 0.3);
}

TEST_F (PadsChop, FromAPadOnAndNearTheEnd)
{
    const auto file = writeTrack ("tone.wav", 8000, 9.0, [] (double t) { return (float) (0.4 * std::sin (t * 2000.0)); });
    addTrack ("t", file, 120.0, 0.5, 9.0);
    const auto drums = tunelark::stemFileFor ("t", StemKind::drums);
    drums.getParentDirectory().createDirectory();
    ASSERT_TRUE (testsupport::ffmpegConvert (file, drums, {}));
    for (const auto kind : { StemKind::vocals, StemKind::bass, StemKind::other })
        ASSERT_TRUE (drums.copyFileTo (tunelark::stemFileFor ("t", kind)));

    const struct
    {
        const char* name;
        int pad, by, stemButton;
        std::vector<std::pair<juce::String, double>> made; // name and seconds, from the selected pad on
    } cases[] = {
        { "pad 12 gives 4", 12, 0, 0, { { "T 1", 0.5 }, { "T 2", 0.5 }, { "T 3", 0.5 }, { "T 4", 0.5 } } },
        // 2 bars from 0.5 s: the third is cut at the end, and nothing follows it.
        { "the drums, 2 bars", 4, 3, 2, { { "T Drums 1", 4.0 }, { "T Drums 2", 4.0 }, { "T Drums 3", 0.5 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        studio->kit = Kit{};
        markPads();
        studio->selectedPad = c.pad;
        chop ("t", c.by, 1, c.stemButton);
        EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
        for (int p = 0; p < 16; ++p)
        {
            const auto i = p - c.pad;
            if (i < 0 || i >= (int) c.made.size())
            {
                EXPECT_EQ (bank().pads[(size_t) p].name, "Before " + juce::String (p)) << p;
                continue;
            }
            EXPECT_EQ (bank().pads[(size_t) p].name, c.made[(size_t) i].first);
            EXPECT_EQ (soxi ("-s", sampleFile (p)), juce::String (std::llround (c.made[(size_t) i].second * 8000))) << p;
        }
    }
}

TEST_F (PadsChop, RefusalsLeaveThePadsAlone)
{
    const auto good = writeTrack ("tone.wav", 8000, 9.0, [] (double t) { return (float) (0.4 * std::sin (t * 2000.0)); });
    const auto quiet = writeTrack ("quiet.wav", 8000, 9.0, [] (double) { return 0.0f; });
    const auto bad = music.getChildFile ("bad.wav");
    bad.replaceWithText ("RIFF----WAVEfmt and then nothing a reader takes");
    addTrack ("good", good, 120.0, 0.5, 9.0);
    addTrack ("quiet", quiet, std::nullopt, 0.0, 9.0);
    addTrack ("bad", bad, 120.0, 0.0, 9.0);
    addTrack ("gone", music.getChildFile ("gone.wav"), 120.0, 0.0, 9.0);
    addTrack ("folder", music, 120.0, 0.0, 9.0);
    addTrack ("untimed", good, std::nullopt, 0.0, 9.0);

    const struct
    {
        const char *id, *told;
        int by, fromBar, stemButton;
    } cases[] = {
        { "", "Pick a track in the list first.", 0, 1, 0 },
        { "unknown", "This track's file is missing.", 0, 1, 0 },
        { "gone", "This track's file is missing.", 4, 1, 0 },
        { "folder", "This track's file is missing.", 0, 1, 0 },
        { "good", "Split this track's stems first.", 0, 1, 1 },
        { "untimed", "This track has no beat grid yet: wait for its analysis, or chop by hits.", 2, 1, 0 },
        { "good", "Nothing to chop there.", 0, 6, 0 }, // bar 5 starts at 8.5 s, bar 6 past the end
        { "good", "Nothing to chop there.", 4, 6, 0 },
        { "quiet", "Nothing to chop there.", 4, 1, 0 },
        { "bad", "Couldn't read bad.wav", 4, 1, 0 },
        { "bad", "Couldn't read bad.wav", 0, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.told + " " + juce::String (c.fromBar));
        studio->kit = Kit{};
        markPads();
        screen->trackPicker.selectedId = c.id;
        // The picker offers the drums, whose file isn't there.
        screen->trackPicker.stems = c.stemButton > 0 ? std::vector<StemKind>{ StemKind::drums } : std::vector<StemKind>{};
        screen->trackPicker.stemChoice.selected = c.stemButton;
        screen->chopBy.selected = c.by;
        screen->chopFromBar.value = c.fromBar;
        messages.clear();
        screen->chopToPads();
        EXPECT_EQ (messages.joinIntoString ("|"), c.told);
        for (int p = 0; p < 16; ++p)
            EXPECT_EQ (bank().pads[(size_t) p].name, "Before " + juce::String (p));
        EXPECT_TRUE (studio->padsUndo.empty());
    }
    EXPECT_EQ (wavCount (samples()), 0);

    // Bar 5 still holds its first beat.
    chop ("good", 0, 5);
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (bank().pads[0].name, "T 1");
    EXPECT_EQ (bank().pads[1].name, "Before 1");
}

TEST_F (PadsChop, HitsAreLookedForInTheirWindowOnly)
{
    const double rate = 44100;
    // The second of the two 60 ms apart is the quieter.
    auto mono = clicks (rate, 40.0, { 1.0, 2.0, 2.06, 5.0, 31.0 }, { 0.8f, 0.8f, 0.4f, 0.8f, 0.8f });
    const auto file = music.getChildFile ("clicks.wav");
    ASSERT_TRUE (testsupport::writeWav (file, stereo (mono), rate, 24));

    // Without a tempo the first 30 s are searched, whatever bar is asked for.
    addTrack ("free", file, std::nullopt, 0.0, 40.0);
    markPads();
    chop ("free", 4, 7);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    const double clicksFound[] = { 1.0, 2.0, 5.0 };
    double total = 0;
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ (bank().pads[(size_t) p].name, "T " + juce::String (p + 1));
        EXPECT_EQ (bank().pads[(size_t) p].sourceBpm, 0.0);
        const auto length = soxi ("-s", sampleFile (p)).getLargeIntValue();
        // Each slice runs from just before its click to just before the next.
        if (p < 2)
        {
            EXPECT_NEAR ((double) length / rate, clicksFound[p + 1] - clicksFound[p], 1024.0 / 22050.0 + 0.001) << p;
        }
        total += (double) length / rate;
    }
    EXPECT_EQ (bank().pads[3].name, "Before 3"); // the click at 31 s is outside
    EXPECT_NEAR (total, 30.0 - 1.0, 1024.0 / 22050.0 + 0.001);

    // With a tempo, 64 beats from the bar: at 240 BPM from bar 2 that is 1 s .. 17 s.
    addTrack ("fast", file, 240.0, 0.0, 40.0);
    studio->kit = Kit{};
    markPads();
    chop ("fast", 4, 2);
    EXPECT_EQ (bank().pads[0].name, "T 1");
    EXPECT_EQ (bank().pads[1].name, "T 2");
    EXPECT_EQ (bank().pads[2].name, "T 3");
    EXPECT_EQ (bank().pads[3].name, "Before 3");
    EXPECT_EQ (bank().pads[0].sourceBpm, 240.0);
    EXPECT_NEAR (soxi ("-s", sampleFile (2)).getLargeIntValue() / rate, 17.0 - 5.0, 0.05);
}

TEST_F (PadsChop, NoMoreThanTwoMinutesAreDecoded)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    // 2 bars at 50 BPM are 9.6 s: slice 13 crosses 120 s and the three after it lie beyond.
    const auto file = writeTrack ("long.wav", 4000, 160.0, [] (double t) { return (float) (0.3 * std::sin (t * 900.0)); });
    addTrack ("t", file, 50.0, 0.5, 160.0);
    markPads();
    chop ("t", 3);
    EXPECT_TRUE (messages.isEmpty()) << messages.joinIntoString ("|");
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ (soxi ("-s", sampleFile (p)), "38400") << p;
    EXPECT_EQ (bank().pads[12].name, "T 13");
    EXPECT_EQ (soxi ("-s", sampleFile (12)), "19200");
    for (int p = 13; p < 16; ++p)
        EXPECT_EQ (bank().pads[(size_t) p].name, "Before " + juce::String (p));

    // The event counts the slices worked out, not the pads filled.
    ASSERT_TRUE (analytics.collector.waitForRequests (1, 10000));
    const auto report = juce::JSON::parse (analytics.collector.requests().back().body)["events"][0];
    EXPECT_EQ (report["name"].toString(), "pads_chop");
    EXPECT_EQ (report["params"]["mode"].toString(), "beats");
    EXPECT_EQ ((int) report["params"]["slices"], 16);
    Analytics::setEnabled (false);
}

TEST_F (PadsChop, ASliceThatCantBeWrittenLeavesItsPad)
{
    // 2 bars at 120 BPM from 0.5 s of 9 s: 4 s, 4 s and 0.5 s; a 24-bit stereo
    // second at 8000 Hz takes 48000 bytes, so a 100000-byte limit lets only the last through.
    const auto file = writeTrack ("tone.wav", 8000, 9.0, [] (double t) { return (float) (0.4 * std::sin (t * 2000.0)); });
    addTrack ("t", file, 120.0, 0.5, 9.0);

    std::signal (SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit (RLIMIT_FSIZE, &old);
    const struct
    {
        rlim_t limit;
        int written;
    } cases[] = { { 100000, 1 }, { 4096, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.limit);
        studio->kit = Kit{};
        studio->padsUndo.clear();
        markPads();
        bank().pads[0].sample = "kept.wav";
        samples().deleteRecursively();

        rlimit small = old;
        small.rlim_cur = c.limit;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        chop ("t", 3);
        setrlimit (RLIMIT_FSIZE, &old);

        EXPECT_EQ (messages.joinIntoString ("|"), "Couldn't save every slice (is the drive full?).");
        EXPECT_EQ (bank().pads[0].name, "Before 0");
        EXPECT_EQ (bank().pads[0].sample, "kept.wav");
        EXPECT_EQ (bank().pads[1].name, "Before 1");
        EXPECT_EQ (bank().pads[2].name, c.written == 1 ? "T 3" : "Before 2");
        EXPECT_EQ (wavCount (samples()), c.written);
        EXPECT_EQ (studio->padsUndo.size(), (size_t) c.written);
    }
}
