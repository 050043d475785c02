/*
 * Paints a component and the process's other windows into images and hands them to a thread pool
 * that writes them as JPEGs. start takes the first frame and sets a timer, which calls capture
 * whenever the clock has reached a frame not yet handed out. nextFrame holds the numbering
 * together: a late capture fills every number it missed, so the film keeps pace with real time.
 * stop fills the numbers up to the end, waits for the pool and adds the count to the frames.txt
 * that start wrote.
 */
#include "demo/FrameRecorder.h"

#include "demo/FrameClock.h"
#include "demo/UiOverlay.h"
#include "ui/Theme.h"

#include <cstdio>

namespace tunelark
{
namespace
{
    // Owns the current recorder. It is made at the first call and stays empty until start fills
    // it.
    std::unique_ptr<FrameRecorder>& slot()
    {
        static std::unique_ptr<FrameRecorder> recorder;
        return recorder;
    }

    // 42 gives "000042.jpg"; from 1000000 on the names simply grow longer, which isFrameFileName
    // allows for.
    juce::String frameName (int n)
    {
        return juce::String (n).paddedLeft ('0', 6) + ".jpg";
    }

    bool writeJpeg (const juce::Image& image, const juce::File& file)
    {
        // JUCE's stream would append to an old file of this name, so that goes first.
        file.deleteFile();
        juce::FileOutputStream out (file, 16384);
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.92f);
        bool ok = out.openedOk() && jpeg.writeImageToStream (image, out);
        // Flushed before the status is read, so a failure on the last buffered bytes counts too.
        out.flush();
        return ok && out.getStatus().wasOk();
    }

    // Writes the image under first and copies it up to last; returns how many
    // of those files could not be written. A name that can't be written loses
    // that frame only: the next is written from the image again.
    int writeFrame (const juce::Image& image, int first, int last, const juce::File& folder)
    {
        int failed = 0;
        // Stays empty until one file is written. For frames 5 to 7, 5 is encoded and 6 and 7 are
        // copies of it, which spares two encodings.
        juce::File written;
        for (int n = first; n <= last; ++n)
        {
            const auto file = folder.getChildFile (frameName (n));
            const bool ok = written != juce::File() ? written.copyFileTo (file) : writeJpeg (image, file);
            if (ok && written == juce::File())
                written = file;
            failed += ok ? 0 : 1;
        }
        return failed;
    }

    // The arrow's tip is at (0, 0), so moving the path by p puts the tip exactly on p.
    void drawPointer (juce::Graphics& g, juce::Point<float> p)
    {
        juce::Path arrow;
        arrow.startNewSubPath (0, 0);
        arrow.lineTo (0, 17);
        arrow.lineTo (4.2f, 13.2f);
        arrow.lineTo (7.2f, 19.8f);
        arrow.lineTo (10, 18.6f);
        arrow.lineTo (7.1f, 12.2f);
        arrow.lineTo (12.4f, 12.2f);
        arrow.closeSubPath();
        // Scaled before it is moved; the other way round, p would be scaled as well.
        arrow.applyTransform (juce::AffineTransform::scale (1.15f).translated (p));
        g.setColour (juce::Colour (0x59000000));
        g.fillPath (arrow, juce::AffineTransform::translation (1.0f, 1.5f));
        g.setColour (juce::Colours::black);
        // Drawn between the shadow and the white fill, which then covers the inner half of this
        // line.
        g.strokePath (arrow, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        g.setColour (juce::Colours::white);
        g.fillPath (arrow);
    }

    // Draws in the 28 pixels above the window's content, because a native title bar isn't part of
    // what the component paints. dx and dy are the content's top left corner.
    void drawTitleBar (juce::Graphics& g, const juce::DocumentWindow& window, int dx, int dy)
    {
        const int w = window.getWidth();
        g.setColour (juce::Colour (0xff2b2b2d));
        g.fillRect (dx, dy - 28, w, 28);
        g.setColour (juce::Colour (0xff58585a));
        // The circles start at 10, 30 and 50, so the last ends at 62, clear of the name at 76.
        for (int i = 0; i < 3; ++i)
            g.fillEllipse ((float) (dx + 10 + 20 * i), (float) (dy - 20), 12.0f, 12.0f);
        g.setColour (juce::Colour (0xbfffffff));
        g.setFont (Theme::font (13.0f, 2));
        g.drawText (window.getName(), juce::Rectangle<int> (dx + 76, dy - 28, juce::jmax (0, w - 76), 28), juce::Justification::centredLeft,
                    true);
        g.setColour (juce::Colour (0x80000000));
        g.drawRect (juce::Rectangle<int> (dx, dy - 28, w, window.getHeight() + 28), 1);
    }
} // namespace

// "000042.jpg" passes; "42.jpg" and "img_000042.jpg" don't. start deletes by this test, so
// loosening it would delete more files.
bool FrameRecorder::isFrameFileName (const juce::String& name)
{
    if (!name.endsWith (".jpg"))
        return false;
    const auto digits = name.dropLastCharacters (4);
    return digits.length() >= 6 && digits.containsOnly ("0123456789");
}

FrameRecorder::FrameRecorder (juce::Component& r, const juce::File& f) : root (&r), folder (f) {}

// stop does the waiting; the second call drops jobs still queued after that and lets running ones
// end without interrupting them.
FrameRecorder::~FrameRecorder()
{
    stop();
    pool.removeAllJobs (false, 120000);
}

FrameRecorder* FrameRecorder::current()
{
    return slot().get();
}

void FrameRecorder::start (juce::Component& root, const juce::File& folder)
{
    std::unique_ptr<FrameRecorder> recorder (new FrameRecorder (root, folder));
    folder.createDirectory();
    // Only the names this recorder writes go: a mistyped folder keeps its photos.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false, "*.jpg"))
        if (isFrameFileName (old.getFileName()))
            old.deleteFile();

    // Taken once, from the width at the start: a root 1280 wide gives 1.5. A width of zero counts
    // as 1.
    recorder->scale = 1920.0f / (float) juce::jmax (root.getWidth(), 1);
    // Two clocks are read together: the wall clock goes into frames.txt, while the counter times
    // the frames and isn't moved by a change of the system time.
    recorder->startTime = juce::Time::currentTimeMillis();
    recorder->startCounter = juce::Time::getMillisecondCounterHiRes();
    juce::String text = "start_ms " + juce::String (recorder->startTime) + "\nfps 30\nscale " + juce::String (recorder->scale) + "\n";
    if (frameClock)
    {
        const auto [sample, rate] = frameClock();
        text << "start_sample " << juce::String (sample) << "\nsample_rate " << juce::String (rate) << "\n";
    }
    folder.getChildFile ("frames.txt").replaceWithText (text, false, false, "\r\n");
    std::printf ("[frames] start %lld %s\n", (long long) recorder->startTime, folder.getFullPathName().toRawUTF8());
    // Frame 0 is taken at once. startCounter and scale must be set by now, since capture uses
    // both.
    recorder->capture();
    recorder->startTimer (10);
    // A recorder already in the slot is destroyed by this move, and so stopped.
    slot() = std::move (recorder);
}

// Rounds down: 99 ms after the start gives frame 2, 100 ms gives frame 3.
int FrameRecorder::dueFrame() const
{
    return (int) ((juce::Time::getMillisecondCounterHiRes() - startCounter) * 30.0 / 1000.0);
}

// The timer runs more often than the 33 ms a frame lasts, so a call before the next frame is due
// does nothing.
void FrameRecorder::timerCallback()
{
    if (dueFrame() >= nextFrame)
        capture();
}

// With nextFrame at 10 and frame 12 due, one image becomes 10, 11 and 12, copied grows by 2 and
// nextFrame is 13. A call ahead of time still hands out one frame.
void FrameRecorder::capture()
{
    if (root == nullptr)
        return;
    // Read before painting, so the time painting takes doesn't count towards this frame.
    const int due = dueFrame();
    const auto image = paintFrame();
    const int last = juce::jmax (due, nextFrame);
    const int first = nextFrame;
    nextFrame = last + 1;
    copied += last - first;
    // The job has its own copies and a share in the failure counter, so it uses nothing of the
    // recorder itself.
    pool.addJob (
        [image, first, last, folder = folder, failed = failed]
        {
            if (const int lost = writeFrame (image, first, last, folder); lost > 0)
                failed->fetch_add (lost);
        });
}

juce::Image FrameRecorder::paintFrame()
{
    if (root == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, juce::roundToInt (root->getWidth() * scale), juce::roundToInt (root->getHeight() * scale), true);
    {
        juce::Graphics g (image);
        // From here on everything is drawn in the root's own coordinates.
        g.addTransform (juce::AffineTransform::scale (scale));

        UiOverlay* overlay = nullptr;
        for (auto* child : root->getChildren())
            if (auto* o = dynamic_cast<UiOverlay*> (child))
                overlay = o;
        // The overlay goes over every window, so it stays out of the root's
        // picture. Blanking it, rather than hiding it, spares the window a
        // full repaint on screen for every frame.
        if (overlay != nullptr)
            overlay->setBlankForCapture (true);
        root->paintEntireComponent (g, true);
        if (overlay != nullptr)
            overlay->setBlankForCapture (false);

        auto& desktop = juce::Desktop::getInstance();
        const auto origin = root->getScreenPosition();
        // Painted in index order, so a later window covers an earlier one.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = desktop.getComponent (i);
            if (window == nullptr || window == root.getComponent() || !window->isShowing() || window->getWidth() < 4)
                continue;
            // Undoes the origin and the clip after each window, or the offsets would add up.
            juce::Graphics::ScopedSaveState state (g);
            const auto d = window->getScreenPosition() - origin;
            // Must come before the clip below, which would cut off a bar lying above the window's
            // bounds.
            if (auto* doc = dynamic_cast<juce::DocumentWindow*> (window); doc != nullptr && doc->isUsingNativeTitleBar())
                drawTitleBar (g, *doc, d.x, d.y);
            g.setOrigin (d);
            // A window's background fills whatever clip it gets: keep it to its own bounds.
            g.reduceClipRegion (window->getLocalBounds());
            window->paintEntireComponent (g, true);
        }

        if (overlay != nullptr)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (overlay->getPosition());
            overlay->paintEntireComponent (g, true);
        }
        drawPointer (g, root->getLocalPoint (nullptr, juce::Desktop::getInstance().getMainMouseSource().getScreenPosition()));
    }

    return image;
}

// A repeated call waits for the pool again but returns before it writes anything.
void FrameRecorder::stop()
{
    stopTimer();
    // The recording ends now, however long its last frame takes to paint and
    // its frames to write.
    const auto endTime = juce::Time::currentTimeMillis();
    // A busy message thread can hold the timer back right before the stop;
    // the film still runs up to the stop, so its length matches frames.txt.
    if (!stopped && dueFrame() >= nextFrame)
        capture();
    // Every frame handed out is counted in frames.txt, so every queued one is
    // written before the count goes in.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    // The jobs run on the pool's threads, so sleeping here doesn't hold them up.
    while (pool.getNumJobs() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (2);
    if (stopped)
        return;
    stopped = true;
    // Numbers start at 0, so nextFrame is also the count: after frame 12 it is 13.
    const auto text = "frames " + juce::String (nextFrame) + "\nend_ms " + juce::String (endTime) + "\n";
    {
        juce::FileOutputStream out (folder.getChildFile ("frames.txt"), 16384);
        if (out.openedOk())
        {
            // Continues after the lines start wrote.
            out.setPosition (out.getFile().getSize());
            out.writeText (text, false, false, "\r\n");
        }
    }
    std::printf ("[frames] %d frames\n", nextFrame);
    if (const int lost = failed->load(); lost > 0)
        std::printf ("[frames] %d of them could not be written\n", lost);
    std::fflush (stdout);
}
} // namespace tunelark
