// The broadcast's picture: which of the camera, the decks snapshot and the
// now-playing card each scene shows, where the strip and the lower third go
// at both stream sizes, the slide-in, and a render loop that never bursts.

#include "broadcast/OverlayRenderer.h"
#include "broadcast/CameraSource.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using broadcast::CameraSource;
using broadcast::NowPlaying;
using broadcast::OverlayRenderer;

namespace
{
const juce::Colour cameraColour (0xff2040e0); // blue
const juce::Colour deckColour (0xffe0a020);   // amber

juce::Image solid (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// A renderer whose camera holds a given frame, on a clock the test moves.
struct Rig
{
    Rig (int w, int h) : renderer (w, h)
    {
        renderer.clock = [this] { return nowMs; };
    }

    void cameraFrame (juce::Image frame, double age)
    {
        const std::lock_guard<std::mutex> held (camera.lock);
        camera.frame = frame;
        camera.frameTime = nowMs - age;
    }

    void set (int scene, bool withCamera)
    {
        const std::lock_guard<std::mutex> held (renderer.lock);
        renderer.scene = scene;
        renderer.camera = withCamera ? &camera : nullptr;
    }

    juce::Image frame()
    {
        juce::Image out;
        renderer.renderFrame (out);
        return out;
    }

    double nowMs = 1.0e6;
    CameraSource camera;
    OverlayRenderer renderer;
};

enum class Main
{
    camera,
    deck,
    card
};

// What fills the middle of the frame, where no lower third or corner box reaches.
Main mainPicture (const juce::Image& f)
{
    const auto c = f.getPixelAt (f.getWidth() / 2, f.getHeight() / 4);
    if (near (c, cameraColour))
        return Main::camera;
    if (near (c, deckColour))
        return Main::deck;
    return Main::card;
}

// The colour in the corner box's middle.
juce::Colour cornerBox (const juce::Image& f, float fraction)
{
    const float k = f.getHeight() / 720.0f, bw = fraction * f.getWidth(), bh = bw * 9 / 16;
    return f.getPixelAt ((int) (f.getWidth() - 32 * k - bw / 2), (int) (f.getHeight() - 32 * k - bh / 2));
}

// Whether the lower third's accent bar is at y (its top) once it has slid in.
bool accentBarAt (const juce::Image& f, float top)
{
    const float k = f.getHeight() / 720.0f;
    return near (f.getPixelAt ((int) (44 * k), (int) (top + 48 * k)), juce::Colour (0xff7cff6b), 20);
}
} // namespace

TEST (OverlayRenderer, EachSceneShowsItsPicturesAndFallsBackToTheCard)
{
    struct Case
    {
        int scene;
        bool camera;   // a camera is chosen
        double age;    // of its frame in ms; < 0: no frame
        bool snapshot; // a decks snapshot is there
        Main main;
        juce::Colour box; // transparent: no corner box
        bool lowerThird;
    };
    const juce::Colour none (0x00000000);
    const Case cases[]{
        { 0, true, 10, false, Main::camera, none, true },
        { 0, true, 2500, false, Main::card, none, false }, // a stale frame counts as absent
        { 0, true, -1, false, Main::card, none, false },
        { 0, false, 10, false, Main::card, none, false }, // no camera chosen
        { 1, true, 10, false, Main::camera, none, true },
        { 2, true, 10, true, Main::camera, deckColour, true },
        { 2, true, 2500, true, Main::deck, none, true },
        { 2, true, 2500, false, Main::card, none, false },
        { 3, true, 10, true, Main::deck, cameraColour, true },
        { 3, true, 2500, true, Main::deck, none, true },
        { 3, true, 10, false, Main::camera, none, true },
        { 4, true, 10, true, Main::card, none, false },
        { 5, true, 10, true, Main::deck, none, false }, // never a camera or a lower third
        { 5, true, 10, false, Main::card, none, false },
    };
    for (const auto size : { juce::Point<int> (1280, 720), juce::Point<int> (854, 480) })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "scene " << c.scene << " camera " << c.camera << " age " << c.age << " snapshot "
                                             << c.snapshot << " at " << size.x << "x" << size.y);
            Rig rig (size.x, size.y);
            if (c.age >= 0)
                rig.cameraFrame (solid (1280, 720, cameraColour), c.age);
            rig.set (c.scene, c.camera);
            if (c.snapshot)
                rig.renderer.setArtwork (solid (1280, 500, deckColour));
            NowPlaying np;
            np.title = "Night Drive";
            np.artist = "Artist a";
            rig.renderer.setNowPlaying (np);
            rig.nowMs += 600; // the slide-in is over

            const auto f = rig.frame();
            ASSERT_EQ (f.getWidth(), size.x);
            ASSERT_EQ (f.getHeight(), size.y);
            EXPECT_EQ (mainPicture (f), c.main);
            if (c.box == cameraColour)
            {
                EXPECT_TRUE (near (cornerBox (f, 0.30f), cameraColour));
            }
            else if (c.box == deckColour)
            {
                EXPECT_TRUE (near (cornerBox (f, 0.38f), deckColour));
            }
            else if (c.main != Main::card)
            {
                EXPECT_FALSE (near (cornerBox (f, 0.30f), c.main == Main::camera ? deckColour : cameraColour));
            }
            EXPECT_EQ (accentBarAt (f, size.y - 150.0f * size.y / 720.0f), c.lowerThird);
        }
}

TEST (OverlayRenderer, CardStripAndLowerThirdSitWhereTheyBelongAtBothSizes)
{
    for (const auto size : { juce::Point<int> (1280, 720), juce::Point<int> (854, 480) })
    {
        SCOPED_TRACE (size.x);
        const float k = size.y / 720.0f;
        Rig rig (size.x, size.y);

        // The card with nothing known: its gradient from the top left to the bottom right.
        rig.set (4, false);
        auto f = rig.frame();
        EXPECT_TRUE (near (f.getPixelAt (1, 1), juce::Colour (0xff1b1d24), 4));
        EXPECT_TRUE (near (f.getPixelAt (size.x - 2, size.y - 2), juce::Colour (0xff08090b), 4));
        // The record in the art square: its dark disc and green label.
        const float top = (size.y - 360 * k) / 2 - 30 * k;
        const auto label = f.getPixelAt ((int) (300 * k), (int) (top + 180 * k));
        EXPECT_GT (label.getGreen(), label.getRed() + 60);
        EXPECT_TRUE (near (f.getPixelAt ((int) (300 * k), (int) (top + 90 * k)), juce::Colour (0xff0b0b0d), 6));

        // The camera with the waveform strip: quiet bars left of the centre, green right of it.
        rig.cameraFrame (solid (1280, 720, juce::Colours::black), 10);
        rig.set (1, true);
        NowPlaying np;
        np.title = "Night Drive";
        rig.renderer.setNowPlaying (np);
        rig.renderer.setWaveform (std::vector<float> (240, 1.0f));
        rig.nowMs += 600;
        f = rig.frame();
        const int centreY = (int) (size.y - 48 * k);
        // Probed in the middle of a bar: bars leave half a pixel between them.
        const float step = size.x / 240.0f;
        const int leftX = (int) (60.5f * step), rightX = (int) (180.5f * step);
        const auto left = f.getPixelAt (leftX, centreY), right = f.getPixelAt (rightX, centreY);
        EXPECT_GT (left.getRed(), 90);
        EXPECT_NEAR (left.getRed(), left.getGreen(), 6); // grey
        EXPECT_GT (right.getGreen(), 150);
        EXPECT_LT (right.getRed(), right.getGreen() - 40);                                 // green
        EXPECT_TRUE (near (f.getPixelAt (size.x / 2, centreY), juce::Colours::white, 10)); // the play position
        // The lower third moves up above the strip.
        EXPECT_TRUE (accentBarAt (f, size.y - 96 * k - 110 * k));
        EXPECT_FALSE (accentBarAt (f, size.y - 150 * k));

        // Values outside 0..1 draw no bar below 0 and a full bar above 1.
        rig.renderer.setWaveform (std::vector<float> (240, -3.0f));
        f = rig.frame();
        EXPECT_LT (f.getPixelAt (rightX, centreY - 2).getGreen(), 40);
        rig.renderer.setWaveform (std::vector<float> (240, 7.0f));
        f = rig.frame();
        EXPECT_GT (f.getPixelAt (rightX, (int) (centreY - 0.40f * 96 * k)).getGreen(), 150);
        EXPECT_LT (f.getPixelAt (rightX, (int) (centreY - 0.46f * 96 * k)).getGreen(), 100);

        // An empty waveform: no strip, and the lower third back at height - 150k.
        rig.renderer.setWaveform ({});
        f = rig.frame();
        EXPECT_TRUE (accentBarAt (f, size.y - 150 * k));
    }
}

TEST (OverlayRenderer, TheLowerThirdNeedsATitleOrADjNameAndSlidesInOnlyOnAChange)
{
    Rig rig (1280, 720);
    rig.cameraFrame (solid (1280, 720, cameraColour), 10);
    rig.set (0, true);
    EXPECT_FALSE (accentBarAt (rig.frame(), 570)); // neither title nor DJ name

    {
        const std::lock_guard<std::mutex> held (rig.renderer.lock);
        rig.renderer.djName = "Lark";
    }
    EXPECT_TRUE (accentBarAt (rig.frame(), 570));

    NowPlaying np;
    np.title = "Night Drive";
    np.artist = "Artist a";
    rig.renderer.setNowPlaying (np);
    EXPECT_FALSE (accentBarAt (rig.frame(), 570)); // off the left edge: the slide-in has just begun
    rig.nowMs += 250;
    EXPECT_FALSE (accentBarAt (rig.frame(), 570));
    rig.nowMs += 300;
    EXPECT_TRUE (accentBarAt (rig.frame(), 570));

    // The same title and artist again: no restart. A new artist alone: a restart.
    rig.renderer.setNowPlaying (np);
    EXPECT_TRUE (accentBarAt (rig.frame(), 570));
    np.artist = "Artist b";
    rig.renderer.setNowPlaying (np);
    EXPECT_FALSE (accentBarAt (rig.frame(), 570));
    rig.nowMs += 500;
    EXPECT_TRUE (accentBarAt (rig.frame(), 570));
}

// The render loop draws a frame only when something it shows has changed;
// otherwise it publishes the picture it drew last, the same image again.
TEST (OverlayRenderer, AnUnchangedPictureIsNotDrawnAgainAndEveryChangeIs)
{
    Rig rig (640, 360);
    rig.cameraFrame (solid (1280, 720, cameraColour), 10);
    rig.set (2, true);
    NowPlaying np;
    np.title = "Night Drive";
    np.artist = "Artist a";
    np.waveform = { 0.5f, 0.25f };
    rig.renderer.setNowPlaying (np);
    rig.renderer.setArtwork (solid (640, 250, deckColour));

    const auto published = [&rig]
    {
        const std::lock_guard<std::mutex> held (rig.renderer.frameLock);
        return rig.renderer.latestFrame;
    };
    // The slide-in moves the lower third on every frame of its 0.5 s.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_TRUE (rig.renderer.renderIfChanged()) << i;
        rig.nowMs += 1000.0 / 30;
    }
    EXPECT_FALSE (rig.renderer.renderIfChanged());
    const auto still = published();
    const int drawn = rig.renderer.framesRendered.load();
    for (int i = 0; i < 5; ++i)
    {
        rig.nowMs += 1000.0 / 30;
        EXPECT_FALSE (rig.renderer.renderIfChanged());
    }
    EXPECT_EQ (rig.renderer.framesRendered.load(), drawn);
    EXPECT_TRUE (published() == still) << "the same picture again";
    EXPECT_EQ (rig.renderer.framesPublished.load(), 22);

    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    auto& r = rig.renderer;
    const auto underLock = [&r] (std::function<void()> f)
    {
        const std::lock_guard<std::mutex> held (r.lock);
        f();
    };
    const Change changes[]{
        { "camera frame", [&] { rig.cameraFrame (solid (1280, 720, cameraColour), 10); } },
        { "camera frame gone stale", [&] { rig.nowMs += 2100; } },
        { "decks snapshot", [&] { r.setArtwork (solid (640, 250, deckColour)); } },
        { "waveform",
          [&]
          {
              np.waveform = { 0.5f, 0.3f };
              r.setWaveform (np.waveform);
          } },
        { "scene", [&] { underLock ([&r] { r.scene = 5; }); } },
        { "DJ name", [&] { underLock ([&r] { r.djName = "Lark"; }); } },
        { "cover art",
          [&]
          {
              np.artwork = solid (64, 64, cameraColour);
              r.setNowPlaying (np);
          } },
        { "title",
          [&]
          {
              np.title = "Morning Light";
              r.setNowPlaying (np);
              rig.nowMs += 600;
          } },
        { "artist",
          [&]
          {
              np.artist = "Artist b";
              r.setNowPlaying (np);
              rig.nowMs += 600;
          } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        const auto before = published();
        const int count = r.framesRendered.load();
        change.make();
        EXPECT_TRUE (r.renderIfChanged());
        EXPECT_EQ (r.framesRendered.load(), count + 1);
        EXPECT_FALSE (published() == before);
        EXPECT_FALSE (r.renderIfChanged()) << "and only once";
    }
    // The same values sent again are no change.
    r.setNowPlaying (np);
    r.setWaveform (np.waveform);
    EXPECT_FALSE (r.renderIfChanged());
}

// A render loop held up for 300 ms (here by the test holding its lock) goes
// on from the current time instead of drawing the missed frames back to back.
TEST (OverlayRenderer, AStalledLoopDoesNotBurst)
{
    OverlayRenderer renderer (640, 360);
    renderer.startThread();
    while (renderer.framesPublished.load() < 3)
        juce::Thread::sleep (1);
    {
        const std::lock_guard<std::mutex> held (renderer.lock);
        juce::Thread::sleep (300);
    }
    // The frame that was waiting for the lock finishes first, then the loop
    // resumes at its pace: about 3 frames in the next 100 ms, never the 9
    // missed on top (a busy machine may leave it a frame or two behind).
    // The window is measured, and a frame waited for, so that a loaded or
    // sanitizer build that runs the loop late still checks the pace.
    juce::Thread::sleep (5);
    const int before = renderer.framesPublished.load();
    const auto from = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (100);
    for (const auto end = from + testsupport::realTime (5000.0);
         renderer.framesPublished.load() == before && juce::Time::getMillisecondCounterHiRes() < end;)
        juce::Thread::sleep (1);
    const int after = renderer.framesPublished.load();
    const double took = juce::Time::getMillisecondCounterHiRes() - from;
    EXPECT_GE (after - before, 1) << "the loop resumes";
    EXPECT_LE (after - before, 4 + (int) (took * renderer.fps / 1000.0)) << "in " << took << " ms";
    {
        const std::lock_guard<std::mutex> held (renderer.frameLock);
        EXPECT_TRUE (renderer.hasFrame);
        EXPECT_EQ (renderer.latestFrame.getWidth(), 640);
    }
    renderer.signalThreadShouldExit();
    EXPECT_TRUE (renderer.waitForThreadToExit (2000));
}
