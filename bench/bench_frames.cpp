// The frame recorder's cost: painting one 1920-px frame of the program's
// window (the library screen at 1280 x 800, so scale 1.5) and encoding it as
// a JPEG of quality 0.92, the encode beside cjpeg -quality 92 on the same
// picture (ratio); then a scripted tour of about 30 s (gliding pointer,
// screen switches, crossfader drags) filmed by the runner's recorder, its
// frames per second and the frame numbers filled by copies, beside ffmpeg -f
// x11grab -framerate 30 grabbing the same display in the same run (its
// frames and duplicated frames).
//
// Needs a display (tools/bench starts an Xvfb when there is none). Set
// TUNELARK_DATA to an analysed library (tools/make-demo-library) for a
// realistic picture; without it the library is empty.

#include "Bench.h"
#include "platform/ChildProgram.h"

#include "app/RootComponent.h"
#include "demo/FrameRecorder.h"
#include "demo/UiScript.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <dlfcn.h>

namespace
{
// Without a window manager the framework asks for window properties that
// don't exist; Xlib's default handler would end the program over it.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Writes the picture as a binary PPM, the input cjpeg reads.
bool writePpm (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream out;
    out << "P6\n" << image.getWidth() << " " << image.getHeight() << "\n255\n";
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            out.writeByte ((char) c.getRed());
            out.writeByte ((char) c.getGreen());
            out.writeByte ((char) c.getBlue());
        }
    return file.replaceWithData (out.getData(), out.getDataSize());
}

// "frame=  900 fps= 30 ... dup=3 drop=0": the last such numbers of ffmpeg's progress.
int lastNumberAfter (const juce::String& text, const juce::String& key)
{
    const int at = text.lastIndexOf (key);
    return at < 0 ? -1 : text.substring (at + key.length()).trimStart().getIntValue();
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    if (display.isEmpty())
    {
        std::printf ("bench_frames needs a display (DISPLAY)\n");
        return 1;
    }
    ignoreXErrors();
    const auto work = juce::File::createTempFile ("bench-frames");
    work.createDirectory();

    auto root = std::make_unique<RootComponent>();
    root->setSize (1280, 800);
    root->addToDesktop (0);
    root->setTopLeftPosition (0, 0);
    root->setVisible (true);
    pump (1500);

    // Paint and encode, per frame.
    tunelark::FrameRecorder::start (*root, work.getChildFile ("still"));
    auto* recorder = tunelark::FrameRecorder::current();
    recorder->stop();
    juce::Image frame;
    const int repeats = 20;
    const auto paint = bench::measure (3,
                                       [&]
                                       {
                                           for (int i = 0; i < repeats; ++i)
                                               frame = recorder->paintFrame();
                                       });
    juce::MemoryBlock jpegData;
    const auto encode = bench::measure (3,
                                        [&]
                                        {
                                            for (int i = 0; i < repeats; ++i)
                                            {
                                                juce::MemoryOutputStream out (jpegData, false);
                                                juce::JPEGImageFormat jpeg;
                                                jpeg.setQuality (0.92f);
                                                jpeg.writeImageToStream (frame, out);
                                            }
                                        });
    const auto ppm = work.getChildFile ("frame.ppm");
    writePpm (frame, ppm);
    const double cjpeg = bench::measureProgram (
        5, { "cjpeg", "-quality", "92", "-outfile", work.getChildFile ("peer.jpg").getFullPathName(), ppm.getFullPathName() });
    const double paintMs = paint.wallSeconds * 1000.0 / repeats, encodeMs = encode.wallSeconds * 1000.0 / repeats;
    std::printf ("frame %dx%d: paint %.2f ms, encode %.2f ms (%zu bytes)\n", frame.getWidth(), frame.getHeight(), paintMs, encodeMs,
                 jpegData.getSize());
    if (cjpeg > 0)
        std::printf ("encode beside cjpeg -quality 92 (%.2f ms a run, process start included): ratio %.2f\n", cjpeg * 1000.0,
                     encodeMs / (cjpeg * 1000.0));
    else
        std::printf ("cjpeg not found (tools/setup installs libjpeg-turbo-progs)\n");

    // A 30 s scripted tour, filmed by the runner's recorder, beside ffmpeg's
    // screen grab of the same display.
    const int seconds = 30;
    setenv ("TUNELARK_DEMO_UI_GLIDE", "300", 1);
    setenv ("TUNELARK_DEMO_UI_FRAMES", work.getChildFile ("tour").getFullPathName().toRawUTF8(), 1);
    juce::StringArray steps;
    for (int round = 0; round < 5; ++round)
        steps.addArray ({ "click:@Live+Decks", "wait:2", "drag:600,522,690,522", "click:@Library", "wait:1.5" });
    tunelark::ChildProgram grab;
    const bool grabbing = grab.start ({ "ffmpeg",
                                        "-hide_banner",
                                        "-nostats",
                                        "-stats_period",
                                        "1",
                                        "-progress",
                                        "pipe:2",
                                        "-f",
                                        "x11grab",
                                        "-framerate",
                                        "30",
                                        "-video_size",
                                        "1280x800",
                                        "-t",
                                        juce::String (seconds),
                                        "-i",
                                        display + "+0,0",
                                        "-f",
                                        "null",
                                        "-" },
                                      tunelark::ChildProgram::wantStdErr | tunelark::ChildProgram::wantStdOut);
    const double start = juce::Time::getMillisecondCounterHiRes();
    tunelark::runUiScript (juce::Component::SafePointer<juce::Component> (root.get()), steps, 0);
    while (juce::Time::getMillisecondCounterHiRes() - start < 120000.0 &&
           (tunelark::FrameRecorder::current() == recorder || tunelark::FrameRecorder::current()->isRecording()))
        pump (100);
    recorder = tunelark::FrameRecorder::current();
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    std::printf ("recorder: %d frames in %.1f s (%.1f fps), %d filled by copies\n", recorder->framesHandedOut(), elapsed,
                 recorder->framesHandedOut() / elapsed, recorder->framesCopied());
    if (grabbing)
    {
        const auto log = grab.readAllProcessOutput();
        grab.waitForProcessToFinish (20000);
        const int frames = lastNumberAfter (log, "frame=");
        std::printf ("ffmpeg x11grab: %d frames in %d s (%.1f fps), dup %d, drop %d\n", frames, seconds, frames / (double) seconds,
                     lastNumberAfter (log, "dup_frames="), lastNumberAfter (log, "drop_frames="));
    }
    else
        std::printf ("ffmpeg not found\n");

    root = nullptr;
    work.deleteRecursively();
    return 0;
}
