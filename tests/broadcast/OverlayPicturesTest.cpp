// The six scenes as a viewer sees them, drawn from the real live decks
// screen with two loaded tracks, cover art, a DJ name and a test camera.
// With TUNELARK_SNAPSHOTS naming a folder, the pictures are saved there.

#include "decks/PanelsHarness.h"

#include "broadcast/CameraSource.h"
#include "broadcast/Controller.h"
#include "broadcast/OverlayRenderer.h"
#include "decks/LiveDecksScreen.h"
#include "ui/Theme.h"

using namespace deckstest;

namespace
{
// A cover: a warm gradient with a ring.
juce::Image cover()
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    juce::Graphics g (image);
    // The gradient is linear and runs corner to corner, orange at the top left and purple at the
    // bottom right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffff7a45), 0, 0, juce::Colour (0xff6a1b9a), 256, 256, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    // The ring is centred: a margin of 48, a width of 160 and another 48 make up the 256 of the
    // image.
    g.drawEllipse (48, 48, 160, 160, 10);
    return image;
}

class OverlayPictures : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        decks.reset(); // the screen builds its own controller
    }

    void TearDown() override
    {
        // The screen goes first, while the state it was built on still exists.
        screen.reset();
        PanelsTest::TearDown();
    }

    // Empty until the test builds it. The fixture holds it so that TearDown destroys it even when
    // an ASSERT ends the test early.
    std::unique_ptr<LiveDecksScreen> screen;
};
} // namespace

TEST_F (OverlayPictures, SixScenesWithLoadedDecks)
{
    screen = std::make_unique<LiveDecksScreen> (*state);
    screen->stopTimer();
    auto& live = screen->decks;
    // With both timers stopped, the decks move on only through the timerCallback() and refresh()
    // calls below.
    live.stopTimer();
    live.clock.milliseconds = [this] { return ms; };
    live.clock.hiResMilliseconds = [this] { return hiRes; };
    addAnalysedTrack ("a", 60.0, 124.0, "8A").title = "Night Drive";
    addAnalysedTrack ("b", 60.0, 122.0, "9B").title = "Morning Light";
    for (const auto* id : { "a", "b" })
    {
        // Track "a" goes to deck 0 and "b" to deck 1, each decoded before the next is loaded.
        live.load (id, id[0] == 'a' ? 0 : 1);
        ASSERT_TRUE (waitDecoded (id[0] == 'a' ? 0 : 1));
        run();
        live.timerCallback();
    }
    live.togglePlay (0);
    screen->setSize (1440, 900);
    for (int i = 0; i < 40; ++i)
    {
        run();
        live.timerCallback();
        for (int d = 0; d < 2; ++d)
            screen->deckPanel (d)->refresh (i);
        screen->mixerPanel().refresh (i);
    }

    auto& controller = live.broadcastController();
    ASSERT_TRUE ((bool) controller.deckImage);
    const auto snapshot = controller.deckImage (1280);
    ASSERT_EQ (snapshot.getWidth(), 1280);

    broadcast::CameraSource camera;
    camera.open ("lavfi:testsrc2=size=1280x720:rate=30");
    // Waits at most 500 times 10 ms, about 5 s, for the first frame; the ASSERT below then reports
    // the camera's own error.
    for (int i = 0; i < 500 && !camera.read().frame.isValid(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (camera.read().frame.isValid()) << camera.read().error;
    camera.stop (3000);

    double clockMs = 0;
    for (int scene = 0; scene < 6; ++scene)
    {
        // A new renderer for each scene gets its title afresh, so every picture has its own
        // slide-in to wait out.
        broadcast::OverlayRenderer renderer (1280, 720);
        renderer.clock = [&clockMs] { return clockMs; };
        {
            const std::lock_guard<std::mutex> held (renderer.lock);
            renderer.scene = scene;
            renderer.djName = "Lark";
            renderer.camera = &camera;
        }
        {
            // The frame stays fresh on the renderer's clock.
            const std::lock_guard<std::mutex> held (camera.lock);
            // The clock moves on 1000 ms before drawing, so scene 3 stamps the frame at 3000 and
            // draws it at 4000.
            camera.frameTime = clockMs;
        }
        broadcast::NowPlaying np;
        np.title = "Night Drive";
        np.artist = "Artist a";
        np.artwork = cover();
        renderer.setNowPlaying (np);
        renderer.setArtwork (snapshot);
        renderer.setWaveform (broadcast::waveformStrip (state->library.waveform ("a"), engine().decks[0]->shownPosition() + 8.0));
        clockMs += 1000; // the lower third has slid in

        juce::Image frame;
        renderer.renderFrame (frame);
        ASSERT_EQ (frame.getWidth(), 1280);
        // Only the size and the saving are checked; what the scene looks like is left to the eye.
        EXPECT_TRUE (writePng (frame, "broadcast-scene-" + broadcast::sceneName (scene) + ".png"));
    }
}
