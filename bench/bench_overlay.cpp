// The overlay renderer's cost per frame for every scene at 720p and 480p, as
// a fraction of the 33 ms a frame has at 30 frames a second. Content is what
// a broadcast shows: a camera frame, a decks snapshot, cover art, a title, a
// DJ name and a waveform strip.

#include "Bench.h"
#include "broadcast/CameraSource.h"
#include "broadcast/Controller.h"
#include "broadcast/OverlayRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
// Times renderFrame for scene indices 0 to 5 at two sizes and prints the mean cost of a frame with
// its share of the frame budget. One camera, filled once, serves every case, while each size and
// scene gets a renderer of its own, so no renderer state carries over between cases. All inputs
// are set before the timed lambda, which holds nothing but renderFrame calls. The images are
// corner-to-corner gradients from picture.
juce::Image picture (int w, int h, juce::Colour a, juce::Colour b)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (a, 0, 0, b, (float) w, (float) h, false));
    g.fillAll();
    return image;
}
} // namespace

int main()
{
    // Declared first, so JUCE shuts down only after the images and renderers below are destroyed.
    const juce::ScopedJuceInitialiser_GUI gui;
    broadcast::CameraSource camera;
    {
        // The block releases the lock before the first render.
        const std::lock_guard<std::mutex> held (camera.lock);
        camera.frame = picture (1280, 720, juce::Colours::darkblue, juce::Colours::orange);
        camera.frameTime = 0;
    }
    std::vector<float> strip (240);
    // Values stay within 0 to 1, starting at 0.5, with about 21 points to a cycle.
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = (float) (0.5 + 0.5 * std::sin ((double) i * 0.3));

    const int frames = 60;
    std::printf ("overlay renderFrame, mean of %d frames (best of 3 runs), share of the 33.3 ms frame budget\n", frames);
    for (const auto size : { juce::Point<int> (1280, 720), juce::Point<int> (854, 480) })
        for (int scene = 0; scene < 6; ++scene)
        {
            broadcast::OverlayRenderer renderer (size.x, size.y);
            // A fixed clock gives every frame the same time, so the frames of a run are
            // comparable.
            renderer.clock = [] { return 1000.0; };
            {
                const std::lock_guard<std::mutex> held (renderer.lock);
                renderer.scene = scene;
                renderer.djName = "Lark";
                // The renderer gets a plain pointer; camera is declared outside the loops and so
                // outlives it.
                renderer.camera = &camera;
            }
            broadcast::NowPlaying np;
            np.title = "Night Drive";
            np.artist = "Artist a";
            np.artwork = picture (256, 256, juce::Colours::red, juce::Colours::purple);
            np.waveform = strip;
            renderer.setNowPlaying (np);
            // Multiplying before dividing matters in integers: 854 * 9 / 16 gives 480, while 9 /
            // 16 alone would be 0.
            renderer.setArtwork (picture (size.x, size.x * 9 / 16, juce::Colours::black, juce::Colours::grey));
            juce::Image out;
            const auto t = bench::measure (3,
                                           [&]
                                           {
                                               for (int i = 0; i < frames; ++i)
                                                   renderer.renderFrame (out);
                                           });
            // The measured time covers 60 frames: 0.12 s would be 2 ms a frame, or 6.0% of the
            // budget.
            const double ms = t.wallSeconds * 1000.0 / frames;
            std::printf ("  %4dx%-4d %-12s %6.2f ms  %5.1f%% of a frame\n", size.x, size.y, broadcast::sceneName (scene).toRawUTF8(), ms,
                         100.0 * ms / (1000.0 / 30.0));
        }
    return 0;
}
