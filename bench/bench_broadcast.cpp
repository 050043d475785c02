// The broadcast session's CPU per streamed second at 720p30 and 480p30, and
// the ffmpeg command line with the same libx264, AAC and FLV settings,
// streaming the same picture to the same local nginx RTMP server in the same run.

#include "Bench.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/OverlayRenderer.h"
#include "platform/ChildProgram.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cmath>
#include <sys/resource.h>
#include <thread>

namespace
{
// Sets the audio length fed to the session and ffmpeg's -t, and divides both results, so the
// per-second figures stay comparable when it changes.
const double streamedSeconds = 20;

// Port 0 lets the system pick an unused port. The socket closes on return, which leaves the number
// for nginx to bind.
int freePort()
{
    juce::StreamingSocket s;
    s.createListener (0, "127.0.0.1");
    return s.getBoundPort();
}

// Tries up to 200 times with 50 ms between tries, so a port that refuses at once is given about 10
// seconds before this returns false.
bool waitForPort (int port)
{
    for (int i = 0; i < 200; ++i)
    {
        juce::StreamingSocket s;
        if (s.connect ("127.0.0.1", port, 200))
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

// User plus system time of child processes that have ended and been waited for. A child still
// running adds nothing, so nginx, alive throughout the measurements, stays out of the figure.
double childCpuSeconds()
{
    rusage u{};
    getrusage (RUSAGE_CHILDREN, &u);
    // For example, 1 s user and 2 s system with 250000 and 500000 microseconds give 3.75.
    return (double) u.ru_utime.tv_sec + (double) u.ru_stime.tv_sec + ((double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_usec) * 1e-6;
}

// A picture with some detail, the same for both.
juce::Image picture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff191a1d), 0, 0, juce::Colour (0xff8cc9f2), (float) width, (float) height, false));
    g.fillAll();
    g.setColour (juce::Colours::white);
    // Scales with the picture: 72 high at 720p, 48 at 480p.
    g.setFont ((float) height / 10.0f);
    g.drawText ("Brindlemix live", image.getBounds(), juce::Justification::centred);
    return image;
}

// The session's CPU for streamedSeconds of audio, fed as fast as it keeps up
// (the ring kept under a tenth full, so no frame is skipped).
double sessionCpu (const juce::String& app, int quality)
{
    const int width = quality == 1 ? 854 : 1280, height = quality == 1 ? 480 : 720;
    broadcast::OverlayRenderer overlay (width, height);
    overlay.publish (picture (width, height));
    broadcast::BroadcastSession session (&overlay);
    broadcast::BroadcastSession::Config config;
    config.destination.dest = 4;
    config.destination.server = app;
    config.destination.key = "bench" + juce::String (quality);
    config.quality = quality;
    config.inputSampleRate = 44100;
    session.start (config);
    // State 1 is waited out here; whatever follows it other than 2 counts as a failed start and
    // returns -1.
    while (session.status().state == 1)
        juce::Thread::sleep (5);
    if (session.status().state != 2)
    {
        std::printf ("session didn't go live: %s\n", session.status().message.toRawUTF8());
        return -1;
    }

    auto tap = broadcast::streamTap (session);
    juce::AudioBuffer<float> block (2, 512);
    // 20 s gives 882000 samples. The loop sends whole blocks, so 1723 of them go out, 882176
    // samples.
    const auto total = (juce::int64) (streamedSeconds * 44100);
    // Read once the session is live, so connecting isn't counted.
    const auto cpu0 = bench::processCpuSeconds();
    for (juce::int64 sent = 0; sent < total; sent += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The phase comes from the absolute sample position, so the 1 kHz tone runs on without
            // a jump between blocks.
            const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (sent + i) / 44100.0));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }
        while (session.status().bufferFill > 0.1)
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        tap (block, sent);
    }
    // Lets the ring run empty, so the work on the last blocks is counted before the CPU is read.
    while (session.status().bufferFill > 0)
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    const auto cpu = bench::processCpuSeconds() - cpu0;
    const auto skipped = session.status().videoFramesSkipped;
    session.stop();
    if (skipped > 0)
        std::printf ("  (%lld frames skipped)\n", (long long) skipped);
    return cpu;
}

// ffmpeg's CPU is the growth of the children's total across its run, start-up included. Both
// inputs are endless, so -t is what ends it, and without -re it isn't held to real time. Returns
// -1 if it can't be started.
double peerCpu (const juce::String& app, int quality, const juce::File& png)
{
    // The buffer size below is twice this rate: 2400k for 1200, 5000k for 2500.
    const auto kbps = juce::String (quality == 1 ? 1200 : 2500);
    const auto before = childCpuSeconds();
    tunelark::ChildProgram ffmpeg;
    if (!ffmpeg.start (juce::StringArray{ "ffmpeg", "-v", "error", "-loop", "1", "-framerate", "30", "-i", png.getFullPathName(), "-f",
                                          "lavfi", "-i", "sine=frequency=1000:sample_rate=44100", "-t",
                                          juce::String (streamedSeconds), "-c:v", "libx264", "-preset", "veryfast", "-tune",
                                          "zerolatency", "-nal-hrd", "cbr", "-b:v", kbps + "k", "-maxrate", kbps + "k", "-bufsize",
                                          juce::String (2 * kbps.getIntValue()) + "k", "-g", "60", "-bf", "0", "-pix_fmt", "yuv420p",
                                          "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
                                          "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2", "-flvflags", "no_duration_filesize", "-f",
                                          "flv", app + "/peer" + juce::String (quality) },
                      0))
        return -1;
    // Must come before the second reading, since ffmpeg's time joins the children's total only
    // once it has been waited for.
    ffmpeg.waitForProcessToFinish (-1);
    return childCpuSeconds() - before;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-broadcast");
    folder.deleteRecursively();
    folder.createDirectory();

    const int port = freePort();
    juce::String conf;
    // These two settings keep nginx a single foreground process, so killing the child started here
    // ends the server itself.
    conf << "daemon off;\nmaster_process off;\nerror_log " << folder.getChildFile ("error.log").getFullPathName() << " warn;\n"
         << "pid " << folder.getChildFile ("nginx.pid").getFullPathName() << ";\n"
         << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\nevents { worker_connections 64; }\n"
         << "rtmp { server { listen 127.0.0.1:" << port << "; chunk_size 4096; application live { live on; } } }\n";
    folder.getChildFile ("nginx.conf").replaceWithText (conf);
    tunelark::ChildProgram nginx;
    // The port is polled only if nginx started, as || stops at the first true condition.
    if (!nginx.start (juce::StringArray{ "nginx", "-p", folder.getFullPathName(), "-c", folder.getChildFile ("nginx.conf").getFullPathName(),
                                         "-e", folder.getChildFile ("error.log").getFullPathName() },
                      0)
        || !waitForPort (port))
    {
        std::printf ("nginx with its RTMP module is needed (tools/setup installs it)\n");
        return 1;
    }
    // The session publishes under it as bench0 or bench1, ffmpeg as peer0 or peer1, so their
    // stream names never clash.
    const auto app = "rtmp://127.0.0.1:" + juce::String (port) + "/live";

    for (const int quality : { 0, 1 })
    {
        const int width = quality == 1 ? 854 : 1280, height = quality == 1 ? 480 : 720;
        const auto png = folder.getChildFile ("picture" + juce::String (quality) + ".png");
        {
            // juce::FileOutputStream appends to an existing file, so an old picture has to go
            // first. The inner scope closes the stream, so the PNG is complete before ffmpeg reads
            // it.
            png.deleteFile();
            juce::FileOutputStream out (png);
            juce::PNGImageFormat().writeImageToStream (picture (width, height), out);
        }
        // The two runs follow one another, so they don't compete for the processor.
        const auto ours = sessionCpu (app, quality);
        const auto theirs = peerCpu (app, quality, png);
        const auto label = juce::String (quality == 1 ? "480p30" : "720p30");
        bench::report (("session CPU per streamed second, " + label).toRawUTF8(), ours / streamedSeconds, "s");
        bench::report (("ffmpeg CPU per streamed second, " + label).toRawUTF8(), theirs / streamedSeconds, "s");
        // A ratio of 0 means ffmpeg gave no usable time; 4 s against 5 s would give 0.8.
        bench::report (("ratio session / ffmpeg, " + label).toRawUTF8(), theirs > 0 ? ours / theirs : 0, "x");
    }

    nginx.kill();
    // Allows nginx up to 5 s to end before the folder holding its configuration and log is
    // removed.
    nginx.waitForProcessToFinish (5000);
    folder.deleteRecursively();
    return 0;
}
