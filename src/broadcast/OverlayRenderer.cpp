/*
 * Composes the broadcast's picture and leaves the finished image in latestFrame for its reader.
 * The setters write shared state under lock; gather() copies it into an Inputs value and draw()
 * works from that copy, so no lock is held while pixels are drawn. run() paces renderIfChanged(),
 * which compares the copy with the one last drawn and publishes either a new image or the previous
 * one under frameLock. The destructor waits for the thread, because the loop uses these members to
 * its end.
 */
#include "broadcast/OverlayRenderer.h"

#include "broadcast/CameraSource.h"
#include "ui/RightToLeftText.h"

#include <cerrno>
#include <cmath>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace broadcast
{
namespace
{
    const juce::Colour green (0xff7cff6b);
    const juce::Colour backdrop (0xff0e0f12);

    juce::Font font (float height, bool bold)
    {
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    }

    // The image scaled by the larger factor (cover) or the smaller (fit), centred in the area.
    void drawScaled (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area, bool cover, float opacity = 1.0f)
    {
        if (!image.isValid())
            return;
        // A 400 x 400 image in a 1280 x 720 area has factors 3.2 and 1.8. Cover takes 3.2, so 280
        // pixels stick out above and below; fit takes 1.8 and leaves 280 free at the left and
        // right.
        const float sx = area.getWidth() / (float) image.getWidth(), sy = area.getHeight() / (float) image.getHeight();
        const float s = cover ? juce::jmax (sx, sy) : juce::jmin (sx, sy);
        const float w = (float) image.getWidth() * s, h = (float) image.getHeight() * s;
        g.setOpacity (opacity);
        g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated (area.getCentreX() - w / 2, area.getCentreY() - h / 2));
        g.setOpacity (1.0f);
    }

    // The cover in a rounded square, or a record with its label when there is none.
    void drawArtSquare (juce::Graphics& g, juce::Rectangle<float> r, const juce::Image& image)
    {
        const float corner = 0.06f * r.getWidth();
        if (image.isValid())
        {
            // Limits the clip to this block; otherwise whatever is drawn next would be confined to
            // the square.
            juce::Graphics::ScopedSaveState saved (g);
            juce::Path clip;
            clip.addRoundedRectangle (r, corner);
            g.reduceClipRegion (clip);
            drawScaled (g, image, r, true);
            return;
        }
        g.setGradientFill (
            juce::ColourGradient (juce::Colour (0xff2a2d36), r.getTopLeft(), juce::Colour (0xff15161b), r.getBottomRight(), false));
        g.fillRoundedRectangle (r, corner);
        const float disc = 0.64f * r.getWidth(), label = 0.16f * r.getWidth();
        g.setColour (juce::Colour (0xff0b0b0d));
        g.fillEllipse (juce::Rectangle<float> (disc, disc).withCentre (r.getCentre()));
        g.setColour (juce::Colour (0xcc7cff6b));
        g.fillEllipse (juce::Rectangle<float> (label, label).withCentre (r.getCentre()));
    }

    // A picture in a rounded box at the bottom right corner.
    void drawPictureInPicture (juce::Graphics& g, float frameWidth, float k, float frameHeight, const juce::Image& image, float fraction,
                               bool fill)
    {
        // The box is 16:9 whatever shape the image has. At 1280 x 720 a fraction of 0.30 gives 384
        // x 216 with its corner at (864, 472), 32 pixels from the right and bottom edges.
        const float bw = fraction * frameWidth, bh = bw * 9.0f / 16.0f;
        const juce::Rectangle<float> box (frameWidth - 32 * k - bw, frameHeight - 32 * k - bh, bw, bh);
        juce::Path path;
        path.addRoundedRectangle (box, 14 * k);
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (path);
            // A fitted image of another shape leaves bars, and the main picture would show through
            // them without this fill.
            g.setColour (backdrop);
            g.fillRect (box);
            drawScaled (g, image, box, fill);
        }
        // Stroked after the clip has been restored, since the clip would cut off the outer half of
        // the line.
        g.setColour (juce::Colour (0xd9ffffff));
        g.strokePath (path, juce::PathStrokeType (3 * k));
    }
} // namespace

void runBelowAudio()
{
    // On Linux a nice value belongs to one thread, not the whole process.
    const auto self = (id_t) syscall (SYS_gettid);
    // getpriority can return -1 as a valid nice value, so errno alone tells an error, and it must
    // be cleared first.
    errno = 0;
    const int nice = getpriority (PRIO_PROCESS, self);
    // A thread already at 10 or above keeps its value: 0 becomes 10, but 15 stays 15.
    if (errno == 0 && nice < 10)
        setpriority (PRIO_PROCESS, self, 10);
}

juce::String djCredit (const juce::String& djName)
{
    // "DJ" counts when it stands alone or is followed by a space or a full stop: "dj kite" is
    // kept, "Djembe" becomes "DJ Djembe". An empty name would give a bare "DJ ", so draw() asks
    // for a credit only when there is a name.
    const auto name = djName.trim();
    if (name.equalsIgnoreCase ("DJ") || name.startsWithIgnoreCase ("DJ ") || name.startsWithIgnoreCase ("DJ."))
        return name;
    return "DJ " + name;
}

OverlayRenderer::OverlayRenderer (int frameWidth, int frameHeight)
    // Linux shows a thread's name only up to 15 characters.
    : juce::Thread ("Tunelark video"), width (frameWidth), height (frameHeight)
{
}

OverlayRenderer::~OverlayRenderer()
{
    // Drawing has no blocking calls, so asking is enough.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

double OverlayRenderer::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void OverlayRenderer::setNowPlaying (const NowPlaying& playing)
{
    const auto t = now();
    const std::lock_guard<std::mutex> held (lock);
    // Artwork or levels that arrive later for the same track don't make the lower third slide in
    // again.
    if (playing.title != nowPlaying.title || playing.artist != nowPlaying.artist)
        nowPlayingSince = t;
    nowPlaying = playing;
}

void OverlayRenderer::setArtwork (const juce::Image& snapshot)
{
    const std::lock_guard<std::mutex> held (lock);
    if (deckImage != snapshot)
        deckImage = snapshot;
}

void OverlayRenderer::setWaveform (std::vector<float> levels)
{
    const std::lock_guard<std::mutex> held (lock);
    // Lasts until the next setNowPlaying, which replaces the whole struct, levels included.
    nowPlaying.waveform = std::move (levels);
}

void OverlayRenderer::publish (const juce::Image& frame)
{
    {
        // A lock of its own, so that taking a frame doesn't wait for gather(), which can hold the
        // other one while it reads the camera. The assignment shares the pixels and doesn't copy
        // them.
        const std::lock_guard<std::mutex> held (frameLock);
        latestFrame = frame;
        hasFrame = true;
    }
    ++framesPublished;
}

bool OverlayRenderer::Inputs::operator== (const Inputs& other) const
{
    // A field that draw() uses has to be compared here, or a change in it alone would leave the
    // old picture on air.
    return scene == other.scene && cameraFrame == other.cameraFrame && snapshot == other.snapshot && dj == other.dj &&
           playing.title == other.playing.title && playing.artist == other.playing.artist && playing.artwork == other.playing.artwork &&
           playing.waveform == other.playing.waveform && slide == other.slide;
}

bool OverlayRenderer::renderIfChanged()
{
    auto in = gather();
    // The first pass must draw even if the inputs happen to equal a default Inputs, as there is no
    // picture to repeat yet.
    const bool changed = !lastFrame.isValid() || !(in == lastDrawn);
    if (changed)
    {
        draw (in, lastFrame);
        lastDrawn = std::move (in);
    }
    publish (lastFrame);
    return changed;
}

void OverlayRenderer::run()
{
    runBelowAudio();
    double t = now();
    const double interval = 1000.0 / fps;
    while (!threadShouldExit())
    {
        renderIfChanged();
        // t is the time the next frame is due. Adding the interval to t, not to the current time,
        // keeps rounding and drawing time from piling up. With t = 1000 and current = 1010, t
        // becomes 1033.3 and the wait is 23 ms; with current = 1200 it is over 133 ms late, so t
        // becomes 1200 and there is no wait.
        const double current = now();
        // More than four frames behind: start again from now instead of a burst.
        t = t + interval < current - 4 * interval ? current : t + interval;
        const auto wait = (int) (t - current);
        // The local variable hides the method of the same name, hence this->.
        if (wait > 0)
            this->wait (wait);
    }
}

// Leaves lastDrawn and lastFrame alone, which is what allows a call from another thread while the
// loop runs.
void OverlayRenderer::renderFrame (juce::Image& out)
{
    draw (gather(), out);
}

OverlayRenderer::Inputs OverlayRenderer::gather()
{
    const auto t = now();
    Inputs in;
    const std::lock_guard<std::mutex> held (lock);
    in.scene = scene;
    // Scenes 4 and 5 don't show the camera. Not reading it keeps its new frames from failing the
    // comparison and forcing redraws.
    if (camera != nullptr && scene != 4 && scene != 5)
    {
        const auto c = camera->read();
        // A frame more than two seconds old counts as no camera, and draw() falls back to the
        // snapshot or the card. frameTime has to come from the same clock as now().
        if (c.frame.isValid() && t - c.frameTime <= 2000.0)
            in.cameraFrame = c.frame;
    }
    in.snapshot = deckImage;
    in.dj = djName;
    in.playing = nowPlaying;
    // 125 ms after a change this is 0.25, and from 500 ms on it stays 1, so a still picture
    // compares equal again. t was read before the lock, so a track set in between can be newer
    // than t; the clamp then gives 0 instead of a negative value.
    in.slide = (float) juce::jlimit (0.0, 1.0, (t - nowPlayingSince) / 500.0);
    return in;
}

void OverlayRenderer::draw (const Inputs& in, juce::Image& out)
{
    ++framesRendered;
    const int sceneNow = in.scene;
    const auto& cameraFrame = in.cameraFrame;
    const auto& snapshot = in.snapshot;
    const auto& dj = in.dj;
    const auto& playing = in.playing;

    // A new image for each drawing, because a reader may still hold the last one published. It
    // starts uncleared, so whichever branch runs below has to paint the whole area first.
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Graphics g (image);

    const float W = (float) width, H = (float) height, k = H / 720.0f;
    // With both sources present, scenes 0 and 1 show the camera alone, 2 the camera with the
    // snapshot in the corner, 3 the reverse, and 5 the snapshot alone. A missing source gives way
    // to the other where the scene allows both: scene 2 without a camera shows the snapshot full
    // size. With neither usable, and in scene 4, the card is drawn.
    const bool snapshotCounts = (sceneNow == 2 || sceneNow == 3 || sceneNow == 5) && snapshot.isValid();
    const bool hasCamera = cameraFrame.isValid() && sceneNow >= 0 && sceneNow <= 3;
    const bool snapshotMain = snapshotCounts && (sceneNow == 3 || sceneNow == 5 || (sceneNow == 2 && !hasCamera));
    const bool cameraMain = !snapshotMain && hasCamera;
    // The card already spells out the track, so the lower third goes over a camera or snapshot
    // picture, and scene 5 stays bare.
    const bool lowerThirdAllowed = (snapshotMain || cameraMain) && sceneNow != 5;
    const juce::Rectangle<float> whole (0, 0, W, H);

    if (snapshotMain)
    {
        g.fillAll (backdrop);
        drawScaled (g, snapshot, whole, false);
        if (hasCamera && sceneNow != 5)
            drawPictureInPicture (g, W, k, H, cameraFrame, 0.30f, true);
    }
    else if (cameraMain)
    {
        drawScaled (g, cameraFrame, whole, true);
        if (snapshotCounts)
            drawPictureInPicture (g, W, k, H, snapshot, 0.38f, false);
    }
    else
    {
        // The now-playing card.
        const float top = (H - 360 * k) / 2 - 30 * k, x = 544 * k, w = W - 544 * k - 100 * k;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1b1d24), 0, 0, juce::Colour (0xff08090b), W, H, false));
        g.fillAll();
        if (playing.artwork.isValid())
        {
            // A faint backdrop of a small cover blown up five times: nearest
            // pixels cost a fraction of filtering them and look the same at 18 %.
            juce::Graphics::ScopedSaveState saved (g);
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
            drawScaled (g, playing.artwork, whole, true, 0.18f);
        }
        drawArtSquare (g, { 120 * k, top, 360 * k, 360 * k }, playing.artwork);

        g.setColour (green);
        g.setFont (font (26 * k, true));
        g.drawText (playing.title.isNotEmpty() ? "NOW PLAYING" : "LIVE", juce::Rectangle<float> (x, top + 40 * k, w, 32 * k),
                    juce::Justification::centredLeft, true);

        // The large line falls back from the title to the DJ name and then to a fixed word, so it
        // isn't left blank.
        const auto title = playing.title.isNotEmpty() ? playing.title : dj.isNotEmpty() ? dj : juce::String ("Brindlemix");
        g.setColour (juce::Colours::white);
        g.setFont (font (58 * k, true));
        tunelark::drawFittedText (g, title, juce::Rectangle<float> (x, top + 84 * k, w, 140 * k).toNearestInt(),
                                  juce::Justification::topLeft, 2, 0.8f);

        g.setColour (juce::Colour (0xbfffffff));
        g.setFont (font (36 * k, false));
        tunelark::drawText (g, playing.artist, juce::Rectangle<float> (x, top + 230 * k, w, 44 * k), juce::Justification::centredLeft,
                            true);

        if (dj.isNotEmpty())
        {
            g.setColour (juce::Colour (0x8cffffff));
            g.setFont (font (26 * k, false));
            g.drawText ("Mixed live by " + dj, juce::Rectangle<float> (x, top + 326 * k, w, 34 * k), juce::Justification::centredLeft,
                        true);
        }
    }

    // The test for emptiness also protects the division by the number of levels below.
    const bool strip = sceneNow == 1 && !playing.waveform.empty();
    if (strip)
    {
        g.setColour (juce::Colour (0xb80e0f12));
        g.fillRect (juce::Rectangle<float> (0, H - 96 * k, W, 96 * k));
        const float step = W / (float) playing.waveform.size();
        // 640 levels across 1280 pixels give steps of 2 and bars of 1.5. With 2560 levels the step
        // is 0.5, and the minimum of 1 makes bars overlap instead of vanishing.
        const float bar = juce::jmax (step - 0.5f, 1.0f), centre = H - 48 * k;
        for (size_t i = 0; i < playing.waveform.size(); ++i)
        {
            const float x = (float) i * step;
            // Levels outside 0 to 1 are clamped, so the tallest bar fills 84 % of the strip, half
            // above and half below the centre line.
            const float half = juce::jlimit (0.0f, 1.0f, playing.waveform[i]) * 0.42f * 96 * k;
            g.setColour (x < W / 2 ? juce::Colour (0x73ffffff) : juce::Colour (0xe67cff6b));
            g.fillRect (juce::Rectangle<float> (x, centre - half, bar, 2 * half));
        }
        g.setColour (juce::Colours::white);
        g.fillRect (juce::Rectangle<float> (W / 2 - 1.5f * k, H - 96 * k, 3 * k, 96 * k));
    }

    if (lowerThirdAllowed && (playing.title.isNotEmpty() || dj.isNotEmpty()))
    {
        // At 720 lines the box starts at 570, or at 514 above the strip, which leaves 14 between
        // its lower edge and the strip.
        const float y = strip ? H - 96 * k - 110 * k : H - 150 * k;
        const float p = in.slide;
        // Fast at first, then slowing. For k = 1, x is -740 at p = 0, with the 720 wide box wholly
        // outside the frame; p = 0.5 gives e = 0.75 and x = -155, and p = 1 ends at 40.
        const float e = 1 - (1 - p) * (1 - p);
        const float x = 40 * k - 780 * k * (1 - e);

        g.setColour (juce::Colour (0xd10e0f12));
        g.fillRoundedRectangle ({ x, y, 720 * k, 96 * k }, 14 * k);
        g.setColour (green);
        g.fillRoundedRectangle ({ x, y, 8 * k, 96 * k }, 4 * k);
        drawArtSquare (g, { x + 22 * k, y + 10 * k, 76 * k, 76 * k }, playing.artwork);

        g.setColour (juce::Colours::white);
        g.setFont (font (32 * k, true));
        tunelark::drawText (g, playing.title.isNotEmpty() ? playing.title : dj,
                            juce::Rectangle<float> (x + 112 * k, y + 12 * k, 538 * k, 38 * k), juce::Justification::centredLeft, true);

        auto second = playing.artist;
        // The DJ is credited here only if a title took the first line; otherwise the name already
        // stands there. The dot is added only between an artist and a credit, so without an artist
        // the line is the credit alone.
        if (playing.title.isNotEmpty() && dj.isNotEmpty())
            second += (playing.artist.isNotEmpty() ? juce::String::fromUTF8 ("  \xc2\xb7  ") : juce::String()) + djCredit (dj);
        g.setColour (juce::Colour (0xb8ffffff));
        g.setFont (font (24 * k, false));
        g.drawText (second, juce::Rectangle<float> (x + 112 * k, y + 52 * k, 538 * k, 30 * k), juce::Justification::centredLeft, true);

        // The three bars span 36 of the box's 96 units in height, with 30 free above and below.
        const float ix = x + 666 * k, iy = y + 30 * k;
        g.setColour (green);
        g.fillRoundedRectangle ({ ix + 4.8f * k, iy, 22.4f * k, 7.2f * k }, 3.6f * k);
        g.fillRoundedRectangle ({ ix, iy + 14.4f * k, 32 * k, 7.2f * k }, 3.6f * k);
        g.fillRoundedRectangle ({ ix + 4.8f * k, iy + 28.8f * k, 22.4f * k, 7.2f * k }, 3.6f * k);
    }

    out = image;
}
} // namespace broadcast
