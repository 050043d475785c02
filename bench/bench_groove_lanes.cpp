// One paint of the groove lanes at their largest: 12 lanes x 256 bars filled
// with clips at 1920 x 1080, as a share of the screen's 33 ms tick. The first
// paint, which makes each phrase's overview, is reported apart.
#include "Bench.h"

#include "app/AppState.h"
#include "sampler/Audio.h"
#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/studio/SamplerStudio.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Fills a groove and its phrase files in a temporary data folder, then paints the lanes into an
// image in memory, with no window. The three timings depend on their order: the first paint meets
// empty caches, the ticks reuse what it made, and the edits come last.
int main()
{
    setenv ("JACK_DEFAULT_SERVER", "tunelark-bench-no-server", 1);
    const auto data = juce::File::createTempFile ("tunelark-bench-lanes");
    data.createDirectory();
    setenv ("TUNELARK_DATA", data.getFullPathName().toRawUTF8(), 1);

    {
        // Declared first in this scope so that it is destroyed last, after the components and the
        // image that need JUCE running. The scope itself closes before the data folder is deleted.
        juce::ScopedJuceInitialiser_GUI juce;
        AppState state;
        auto& studio = state.samplerStudio();
        auto& groove = studio.groove;
        const double rate = 44100;
        groove.bars = 256;
        groove.tracks.clear();
        for (int i = 0; i < 12; ++i)
        {
            tunelark::sampler::GrooveTrack t;
            t.name = "Lane " + juce::String (i + 1);
            t.recording = i >= 8;
            t.mute = i == 5;
            groove.tracks.push_back (t);
        }

        const auto folder = data.getChildFile ("Groove").getChildFile ("Phrases");
        for (int p = 0; p < 6; ++p)
        {
            tunelark::sampler::Phrase phrase;
            phrase.id = "p" + juce::String (p);
            phrase.name = "Phrase " + juce::String (p + 1);
            phrase.file = phrase.id + ".wav";
            // Lengths run 1, 2, 4, 1, 2, 4 bars. At two seconds a bar, a phrase of 4 bars is
            // 352800 samples.
            phrase.bars = 1 << (p % 3);
            phrase.layers = p == 4 ? std::vector<juce::String>{ "a.wav", "b.wav", "c.wav" } : std::vector<juce::String>{};
            const int samples = (int) (phrase.bars * 2.0 * rate);
            juce::AudioBuffer<float> audio (2, samples);
            // A tone of about 351 Hz under a ramp that climbs from 0 to 1 every half second, so
            // the overviews have a shape to draw.
            for (int s = 0; s < samples; ++s)
                audio.setSample (0, s, (float) std::sin (s * 0.05) * (float) (s % 22050) / 22050.0f);
            audio.copyFrom (1, 0, audio, 0, 0, samples);
            tunelark::sampler::writeWav (folder.getChildFile (phrase.file), audio, rate);
            groove.phrases.push_back (phrase);
        }
        // No audio is written for this one, so the lanes also have clips whose phrase has no file.
        tunelark::sampler::Phrase lost;
        lost.id = "lost";
        lost.name = "Lost";
        lost.file = "lost.wav";
        lost.bars = 2;
        groove.phrases.push_back (lost);

        int clips = 0;
        // Each lane starts on a different phrase and steps through all seven. Any seven in a row
        // add up to 1 + 2 + 4 + 1 + 2 + 4 + 2 = 16 bars, so 16 rounds fill the 256 bars exactly:
        // 112 clips a lane, 1344 in all.
        for (int lane = 0; lane < 12; ++lane)
            for (int bar = 0, k = lane; bar < 256; ++k)
            {
                const auto& phrase = groove.phrases[(size_t) (k % 7)];
                tunelark::sampler::Clip c;
                c.phrase = phrase.id;
                c.bar = bar;
                c.bars = phrase.bars;
                // The different divisors mix the clip settings: k = 0 is reversed, 25 cents up and
                // faded in, k = 1 is only 3 semitones down, and k = 5 is reversed and 3 semitones
                // down.
                c.reverse = k % 5 == 0;
                c.semitones = k % 4 == 1 ? -3 : 0;
                c.cents = k % 3 == 0 ? 25 : 0;
                c.fadeIn = k % 2 == 0 ? 1 : 0;
                groove.placeClip (lane, c);
                bar += phrase.bars;
                ++clips;
            }
        studio.rebuildArrangement();
        // Index 8 is the first of the four recording lanes.
        studio.armedTrack = 8;
        studio.grooveEngine.playing = true;
        studio.grooveEngine.playPhase = 0.4;

        GrooveScreen screen (state);
        GrooveScreen::Lanes lanes (studio, screen);
        lanes.setBounds (0, 0, 1920, 1080);
        juce::Image image (juce::Image::ARGB, 1920, 1080, true);

        // Measured once only, because a second paint would find the overviews already made.
        const auto first = bench::measure (1, [&] {
            juce::Graphics g (image);
            lanes.paintEntireComponent (g, true);
        });
        // A tick with nothing edited: the still layer is copied, meters and playhead drawn.
        const auto tick = bench::measure (20, [&] {
            // No audio callback runs here, so the phase is moved by hand to give each paint a new
            // playhead position.
            studio.grooveEngine.playPhase = studio.grooveEngine.playPhase.load() + 0.001;
            juce::Graphics g (image);
            lanes.paintEntireComponent (g, true);
        });
        // A paint after an edit (here the selection): everything drawn again.
        int flip = 0;
        // The counter lives outside the lambda so that the selection keeps alternating between
        // bars 4 and 0 from one call to the next.
        const auto edited = bench::measure (20, [&] {
            studio.selectedClipBar = (flip++ % 2 == 0) ? 4 : 0; // differs from the last paint every time
            juce::Graphics g (image);
            lanes.paintEntireComponent (g, true);
        });
        // The two counters show whether the caches held: a still layer redrawn on ticks would push
        // its count well past the first and edited paints.
        std::printf ("12 lanes x 256 bars, %d clips, %d overviews made once, still layer drawn %d times\n", clips, lanes.overviewsComputed, lanes.stillLayerRenders);
        bench::report ("first paint (makes the overviews)", first.wallSeconds * 1000.0, "ms");
        bench::report ("one paint, 1920x1080, nothing edited", tick.wallSeconds * 1000.0, "ms");
        // A paint of 3.3 ms would print as 10 %.
        bench::report ("  share of the 33 ms tick", tick.wallSeconds * 1000.0 / 33.0 * 100.0, "%");
        bench::report ("one paint, 1920x1080, after an edit", edited.wallSeconds * 1000.0, "ms");
        bench::report ("  share of the 33 ms tick", edited.wallSeconds * 1000.0 / 33.0 * 100.0, "%");
        bench::report ("  CPU time", edited.cpuSeconds * 1000.0, "ms");
    }
    data.deleteRecursively();
    return 0;
}
