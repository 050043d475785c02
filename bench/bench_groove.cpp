// Groove engine cost: CPU per 512-frame callback with 12 lanes of placements,
// the XY effects and input monitoring, as a share of the 11.6 ms such a
// callback lasts at 44.1 kHz; and the phrase fit (fitAudio) per second of
// stereo audio beside Rubber Band's offline stretcher at the same ratios, in
// the same run. Then the studio's offline render of whole grooves (four lanes
// of 4-bar phrases end to end) as times real time.

#include "Bench.h"
#include "app/AppState.h"
#include "library/DataFolder.h"
#include "sampler/Audio.h"
#include "sampler/engine/GrooveEngine.h"
#include "sampler/studio/SamplerStudio.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace tunelark::sampler;

namespace
{
// Audio generation, the engine and the renders share these two values, so generated lengths and
// the callback budget agree. The rate is a double, which makes block / sampleRate a floating-point
// division: 512 / 44100 = 0.01161 s.
constexpr double sampleRate = 44100;
constexpr int block = 512;

// Makes the same audio for the same seed, so runs can be compared. The three parts add up to at
// most 0.1 + 0.3 + 0.02 = 0.42, well under full scale.
std::shared_ptr<juce::AudioBuffer<float>> makeMusic (double seconds, unsigned seed)
{
    const int frames = (int) (seconds * sampleRate);
    auto out = std::make_shared<juce::AudioBuffer<float>> (2, frames);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The seed picks one of five tones: seed 7 gives 110 * (1 + 2) = 330 Hz. Seeds 0 and 5 share
    // 110 Hz and differ only in their noise.
    const double base = 110.0 * (1 + seed % 5);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        // Time since the last half second, which restarts the 60 Hz thump twice a second. By the
        // end of a beat its envelope is down to exp (-9), about 0.0001, and the sine has made 30
        // whole cycles, so the restart makes no click.
        const double beat = std::fmod (t, 0.5);
        const double v =
            0.1 * std::sin (2 * M_PI * base * t) + 0.3 * std::exp (-beat * 18) * std::sin (2 * M_PI * 60 * beat) + 0.02 * noise (random);
        out->setSample (0, i, (float) v);
        out->setSample (1, i, (float) (0.9 * v));
    }
    return out;
}

// Twelve lanes of an 8-bar loop at 120 BPM, each with four placements:
// plain ones and trimmed, faded, offset ones.
std::unique_ptr<GrooveEngine::Arrangement> makeArrangement()
{
    auto arr = std::make_unique<GrooveEngine::Arrangement>();
    // Samples in a bar of four beats at 120 BPM: 2 s * 44100 = 88200. The eight-bar loop is
    // therefore 705600 samples, or 16 s.
    const std::int64_t bar = 88200;
    arr->length = 8 * bar;
    arr->sampleRate = sampleRate;
    arr->lanes.resize (GrooveEngine::maxLanes);
    for (int k = 0; k < GrooveEngine::maxLanes; ++k)
    {
        // Four seconds are 176400 samples, exactly the two bars each placement covers.
        auto audio = makeMusic (4.0, (unsigned) k);
        // Placements hold a bare pointer to the audio, so the arrangement has to keep a share of
        // the buffer. Without this line the audio would be freed at the end of the iteration.
        arr->buffers.push_back (audio);
        auto& lane = arr->lanes[(size_t) k];
        lane.gainLeft = 0.3f;
        lane.gainRight = 0.25f;
        for (int p = 0; p < 4; ++p)
        {
            GrooveEngine::Arrangement::Placement placement;
            // The placements sit end to end: the fourth starts at 6 * 88200 = 529200 and ends at
            // 705600, the loop's length, so a lane has no gaps between them.
            placement.start = p * 2 * bar;
            placement.length = 2 * bar;
            placement.audio = audio.get();
            placement.gain = 0.8f;
            // The second and fourth placements take the trimmed and faded form: 10 ms (441
            // samples) off each end, a fade in of 50 ms and a fade out of 100 ms.
            if (p % 2 == 1)
            {
                placement.sourceOffset = 1000;
                placement.soundStart = 441;
                placement.soundEnd = 2 * bar - 441;
                placement.fadeIn = 2205;
                placement.fadeOut = 4410;
            }
            lane.placements.push_back (placement);
        }
    }
    return arr;
}

void benchCallbacks()
{
    // The engine's clock. The lambda reads this variable by reference, so it is declared before
    // the engine to outlive it, and time moves only when the loop below adds a block.
    std::int64_t position = 0;
    GrooveEngine engine ([&position] { return position; }, nullptr);
    engine.prepareToPlay (block, sampleRate);
    auto arr = makeArrangement();
    engine.setArrangement (arr);
    engine.startRequest = 0;
    engine.playing = true;
    engine.xyActive = true;
    engine.xyX = 0.3f;
    engine.xyY = 0.8f;
    engine.monitorLane = 0;
    engine.monitorSource = 0;

    juce::AudioBuffer<float> out (2, block), input (2, block);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);
    // The input is filled once, ahead of the timing, so the cost of making noise stays out of the
    // figure.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            input.setSample (ch, i, noise (random));

    // 4000 blocks of 512 are 2048000 frames, about 46 s, or nearly three times round the 16 s
    // loop, so plain and faded placements are both covered.
    constexpr int callbacks = 4000;
    const auto timing = bench::measure (3,
                                        [&]
                                        {
                                            for (int c = 0; c < callbacks; ++c)
                                            {
                                                out.clear();
                                                // Input is pushed before the block is pulled, and
                                                // the clock advances only after both, so the two
                                                // calls see the same position.
                                                engine.pushInput (input, position, 0);
                                                engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
                                                position += block;
                                            }
                                        });
    const double perCallback = timing.cpuSeconds / callbacks;
    const double budget = block / sampleRate;
    std::printf ("groove engine: %.1f us CPU per %d-frame callback (12 lanes x 4 placements, XY, monitoring) = %.2f %% of %.1f ms\n",
                 perCallback * 1e6, block, 100.0 * perCallback / budget, budget * 1e3);
}

// Rubber Band's offline stretcher over the whole input at a time and pitch ratio.
void runRubberBand (const juce::AudioBuffer<float>& input, double timeRatio, double pitchScale)
{
    using RB = RubberBand::RubberBandStretcher;
    RB stretcher ((size_t) sampleRate, 2, RB::OptionProcessOffline, timeRatio, pitchScale);
    const int n = input.getNumSamples();
    // Offline mode needs the whole input twice: study first, then process, each with its last
    // argument true to mark the end of the input. Output is collected only afterwards.
    stretcher.setExpectedInputDuration ((size_t) n);
    stretcher.study (input.getArrayOfReadPointers(), (size_t) n, true);
    stretcher.process (input.getArrayOfReadPointers(), (size_t) n, true);
    std::vector<float> left (8192), right (8192);
    float* to[2] = { left.data(), right.data() };
    // Takes the output in pieces of at most 8192 frames, the size of the two vectors, each
    // overwriting the last because only the time matters. The test is > 0 since available()
    // returns -1 once everything has been read.
    for (int available = stretcher.available(); available > 0; available = stretcher.available())
        stretcher.retrieve (to, std::min ((size_t) available, left.size()));
}

void benchFit()
{
    constexpr double seconds = 16.0;
    Audio source;
    source.buffer = *makeMusic (seconds, 7);
    source.sampleRate = sampleRate;
    struct Setting
    {
        const char* what;
        double timeRatio, semitones;
    };
    for (const auto& s : { Setting{ "a phrase at 109 BPM fitted to 120", 109.0 / 120.0, 0 },
                           Setting{ "the same, up 3 semitones", 109.0 / 120.0, 3 }, Setting{ "2 semitones down, same length", 1.0, -2 } })
    {
        // The ratio is output length over input length, so a faster tempo gives a shorter result:
        // 705600 * 109 / 120 = 640920 samples.
        const int target = (int) std::llround (source.buffer.getNumSamples() * s.timeRatio);
        const auto ours = bench::measure (3, [&] { fitAudio (source, target, sampleRate, s.semitones); });
        // Rubber Band takes a frequency ratio where fitAudio takes semitones: 3 becomes 2^(3/12) =
        // 1.189, and -2 becomes 0.891.
        const auto theirs = bench::measure (3, [&] { runRubberBand (source.buffer, s.timeRatio, std::pow (2.0, s.semitones / 12)); });
        // Both times are divided by the 16 s of input, not by the output's length. A ratio below 1
        // means fitAudio used less CPU.
        std::printf ("fitAudio, %s: %.2f ms CPU per second of stereo audio; Rubber Band offline %.2f ms (ratio %.2f)\n", s.what,
                     1e3 * ours.cpuSeconds / seconds, 1e3 * theirs.cpuSeconds / seconds, ours.cpuSeconds / theirs.cpuSeconds);
    }
}
void benchRenders()
{
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-groove");
    // The folder's name is fixed, so an interrupted run may have left files in it. It is emptied,
    // and the variable set, before AppState is made.
    data.deleteRecursively();
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);
    {
        // The inner scope ends the state before its data folder is deleted below.
        AppState state;
        auto& studio = state.samplerStudio();
        studio.grooveEngine.prepareToPlay (block, sampleRate);
        auto& groove = studio.groove;
        const auto folder = tunelark::appDataFolder().getChildFile ("Groove").getChildFile ("Phrases");
        for (int k = 0; k < 4; ++k)
        {
            Phrase phrase;
            phrase.id = "00000000000" + juce::String (k);
            phrase.name = "Phrase " + juce::String (k);
            phrase.file = phrase.name + ".wav";
            phrase.bars = 4;
            // Eight seconds make four bars at 120 BPM, matching phrase.bars.
            writeWav (folder.getChildFile (phrase.file), *makeMusic (8.0, (unsigned) k), sampleRate);
            groove.phrases.push_back (phrase);
        }
        for (const int bars : { 16, 64, 256 })
        {
            groove.bars = bars;
            for (int k = 0; k < 4; ++k)
            {
                // The same tracks serve all three lengths, so the previous round's clips must go
                // first. 16 bars then get 4 clips a lane, and 256 bars get 64.
                groove.tracks[(size_t) k].clips.clear();
                for (int bar = 0; bar < bars; bar += 4)
                    groove.tracks[(size_t) k].clips.push_back ({ groove.phrases[(size_t) k].id, bar, 4 });
            }
            juce::AudioBuffer<float> result;
            const auto timing = bench::measure (3, [&] { result = studio.renderGroove ({}, true); });
            // The duration comes from the samples actually rendered, so anything beyond the last
            // bar counts too. 512 s rendered in 2 s would print as 256 times real time.
            const double seconds = result.getNumSamples() / sampleRate;
            std::printf ("renderGroove, %d bars (%.0f s of audio, 4 lanes): %.3f s wall = %.0f times real time\n", bars, seconds,
                         timing.wallSeconds, seconds / timing.wallSeconds);
        }
    }
    data.deleteRecursively();
}
} // namespace

int main()
{
    benchCallbacks();
    benchFit();
    benchRenders();
    return 0;
}
