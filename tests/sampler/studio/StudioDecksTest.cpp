// The studio with the live decks on one engine whose callback the test
// drives: the pattern starts on the playing deck's bar line, and controller
// pads reach the pads.

#include "decks/DecksHarness.h"

#include "controllers/ControlActions.h"
#include "sampler/studio/SamplerStudio.h"

#include <algorithm>

using namespace deckstest;

namespace
{
// A steady one-channel pad sound.
std::unique_ptr<tunelark::sampler::PadEngine::Sample> steadySound (float level)
{
    auto s = std::make_unique<tunelark::sampler::PadEngine::Sample>();
    s->audio.setSize (1, 44100);
    for (int i = 0; i < 44100; ++i)
        s->audio.setSample (0, i, level);
    return s;
}
} // namespace

class StudioOnTheDecks : public DecksTest
{
};

TEST_F (StudioOnTheDecks, FollowedPatternStartsOnTheDecksNextBar)
{
    // 120 BPM from the file's first frame, on the left side only: a click on
    // every beat, louder on the first beat of each bar.
    constexpr int beat = 22050;
    tunelark::Track t;
    t.id = "click";
    t.title = "Click";
    t.path = writeTrack (
                 temp.file ("click.wav"), 12.0, [] (int i) { return i % beat < 100 ? ((i / beat) % 4 == 0 ? 0.5f : 0.2f) : 0.0f; },
                 [] (int) { return 0.0f; })
                 .getFullPathName();
    t.duration = 12.0;
    t.bpm = 120.0;
    t.firstBeat = 0.0;
    t.analysis = tunelark::AnalysisState::done;
    t.stemStatus = tunelark::StemStatus::failed;
    state->library.tracks.push_back (t);
    loadAndWait ("click", 0);
    plainPlayback();

    auto& studio = state->samplerStudio();
    ASSERT_TRUE (state->settings().getBoolValue ("pads.follow", true));
    studio.padEngine.setSample (0, steadySound (0.1f));
    studio.kit.banks[0].pads[0].sample = "steady.wav";
    studio.toggleStep (0, 0);

    playNow (0);
    for (int i = 0; i < 56; ++i) // about 1.3 beats in
        run();
    studio.startPattern();

    // Left carries the deck and the pad, right the pad alone.
    std::vector<float> deckOnly, padOnly;
    for (int i = 0; i < 150; ++i)
    {
        run();
        for (int k = 0; k < 512; ++k)
        {
            deckOnly.push_back (out[0][(size_t) k] - out[1][(size_t) k]);
            padOnly.push_back (out[1][(size_t) k]);
        }
    }
    const auto padStart = std::find_if (padOnly.begin(), padOnly.end(), [] (float v) { return std::abs (v) > 1e-4f; }) - padOnly.begin();
    ASSERT_LT (padStart, (long) padOnly.size()) << "the first step never sounded";
    const float loudest = *std::max_element (deckOnly.begin(), deckOnly.begin() + padStart + 200);
    const auto bar = std::find_if (deckOnly.begin(), deckOnly.end(), [&] (float v) { return v > 0.7f * loudest; }) - deckOnly.begin();
    EXPECT_LE (std::abs (padStart - bar), 1) << "pad at " << padStart << ", bar line at " << bar;
    EXPECT_GT (padStart, 2 * beat) << "a bar line ahead, not the nearest beat";
}

TEST_F (StudioOnTheDecks, ControllerPadsPlayTheCurrentBank)
{
    auto& studio = state->samplerStudio();
    studio.kit.banks.resize (2);
    studio.currentBank = 1;
    studio.padEngine.setSample (16 + 5, steadySound (0.1f));

    tunelark::midi::Command c;
    c.action.type = tunelark::midi::Action::samplerPad;
    c.action.param = 5;
    c.type = tunelark::midi::Command::press;
    decks->handleCommand (c);
    run();
    EXPECT_TRUE (studio.isPadSounding (5));
    EXPECT_FALSE (studio.isPadSounding (4));
    EXPECT_EQ (studio.selectedPad, 5);
    EXPECT_GT (*std::max_element (out[1].begin(), out[1].end()), 0.01f);

    c.type = tunelark::midi::Command::release;
    decks->handleCommand (c);
    run();
    for (int i = 0; i < tunelark::sampler::PadEngine::numVoices; ++i)
        EXPECT_FALSE (studio.padEngine.voice (i).sample != nullptr && studio.padEngine.voice (i).gate) << "the release let go of the pad";
}

TEST_F (StudioOnTheDecks, AHitRecordedWhileThePatternRunsPlaysOnTheNextPass)
{
    auto& studio = state->samplerStudio();
    auto& pads = studio.padEngine;
    auto blip = steadySound (0.1f);
    blip->audio.setSize (1, 3000, true); // over within a step, longer than a callback
    pads.setSample (2, std::move (blip));
    studio.kit.banks[0].pads[2].sample = "blip.wav";
    studio.recordArmed = true;
    studio.startPattern();

    for (int i = 0; i < 200 && pads.stepPosition (engine().sampleCounter.load()) < 5.3; ++i)
        run();
    const double at = pads.stepPosition (engine().sampleCounter.load());
    ASSERT_GE (at, 5.3);
    studio.padDown (2);
    studio.padUp (2);
    const int step = (int) std::lround (at) % 16;
    EXPECT_EQ (studio.kit.banks[0].steps[2][(size_t) step], 127);

    // Heard once now, from the press, and again when the next pass reaches the step.
    const double stepLength = 44100.0 * 60.0 / 120.0 / 4.0;
    const auto due = pads.patternStart.load() + (std::int64_t) std::llround ((16 + step) * stepLength);
    std::vector<juce::int64> onsets;
    bool was = false;
    for (int i = 0; i < 400; ++i)
    {
        const auto t = engine().sampleCounter.load();
        run();
        const bool now = studio.isPadSounding (2);
        if (now && !was)
            onsets.push_back (t);
        was = now;
    }
    ASSERT_EQ (onsets.size(), 3u) << "the press, and the recorded step on two passes";
    EXPECT_NEAR ((double) onsets[1], (double) due, 512.0);
    EXPECT_NEAR ((double) (onsets[2] - onsets[1]), 16 * stepLength, 512.0);
}
