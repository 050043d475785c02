// Whole broadcasts against ingest servers of the test's own on 127.0.0.1:
// nginx's RTMP module recording what it gets, Icecast, stunnel with a
// self-signed certificate. What arrived is read back with ffprobe and ffmpeg.

#include "broadcast/BroadcastSession.h"
#include "broadcast/IngestServers.h"
#include "broadcast/OverlayRenderer.h"
#include "online/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using broadcast::BroadcastSession;

namespace
{
bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

// Plays the audio device: 512-frame blocks of a 1 kHz sine at 44.1 kHz into
// the tap, in real time. Paced, it also holds back while the session's
// capture ring fills, so that a machine too busy to encode in real time still
// gets every frame into the stream; keeping up with real time is what the
// broadcast benchmarks measure.
class SineFeeder
{
public:
    explicit SineFeeder (BroadcastSession& session, bool pacedFromStart = false)
        : tap (broadcast::streamTap (session)), paced (pacedFromStart)
    {
        thread = std::thread (
            [this, &session]
            {
                juce::AudioBuffer<float> block (2, 512);
                const double rate = 44100;
                double due = juce::Time::getMillisecondCounterHiRes();
                juce::int64 sent = 0;
                while (!done)
                {
                    if (this->paced && session.status().bufferFill > 0.02)
                    {
                        juce::Thread::sleep (2);
                        due = juce::Time::getMillisecondCounterHiRes();
                        continue;
                    }
                    for (int i = 0; i < 512; ++i)
                    {
                        const auto v =
                            (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (sent + i) / rate));
                        block.setSample (0, i, v);
                        block.setSample (1, i, v);
                    }
                    tap (block, sent);
                    sent += 512;
                    fed = sent;
                    due += 1000.0 * 512 / rate;
                    const auto wait = due - juce::Time::getMillisecondCounterHiRes();
                    if (wait > 0)
                        juce::Thread::sleep ((int) wait);
                }
            });
    }

    ~SineFeeder()
    {
        done = true;
        thread.join();
    }

    // From now on fed only as fast as the session takes it.
    void pace() { paced = true; }

    // Waits until this many seconds of sound have gone in.
    bool waitForSeconds (double seconds, int timeoutMs) const
    {
        return waitFor ([&] { return (double) fed.load() >= seconds * 44100; }, timeoutMs);
    }

private:
    std::function<void (const juce::AudioBuffer<float>&, juce::int64)> tap;
    std::atomic<bool> done{ false }, paced;
    std::atomic<juce::int64> fed{ 0 };
    std::thread thread;
};

BroadcastSession::Config rtmpConfig (const juce::String& server, const juce::String& key)
{
    BroadcastSession::Config config;
    config.destination.dest = 4;
    config.destination.server = server;
    config.destination.key = key;
    config.inputSampleRate = 44100;
    return config;
}

juce::Image frameOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Raw bytes ffmpeg decodes the input to.
juce::MemoryBlock decode (const juce::File& input, const juce::StringArray& outputArgs)
{
    testsupport::TempFolder temp;
    const auto out = temp.file ("out.raw");
    juce::StringArray args{ "ffmpeg", "-v", "error", "-i", input.getFullPathName() };
    args.addArray (outputArgs);
    args.add (out.getFullPathName());
    juce::MemoryBlock data;
    if (testsupport::runProgram (args))
        out.loadFileAsData (data);
    return data;
}

juce::var streamOf (const juce::var& probe, const juce::String& type)
{
    if (auto* streams = probe["streams"].getArray())
        for (const auto& s : *streams)
            if (s["codec_type"].toString() == type)
                return s;
    return {};
}

std::vector<std::pair<double, bool>> packets (const juce::File& file, const char* stream)
{
    std::vector<std::pair<double, bool>> result;
    const auto probe = ingest::probe (file.getFullPathName(), { "-select_streams", stream, "-show_entries", "packet=pts_time,flags" });
    if (auto* list = probe["packets"].getArray())
        for (const auto& p : *list)
            result.emplace_back (p["pts_time"].toString().getDoubleValue(), p["flags"].toString().containsChar ('K'));
    return result;
}

#define NEED(server)                                                                                                                       \
    if (!(server).isUp())                                                                                                                  \
    GTEST_SKIP() << #server " can't run here (tools/setup installs it)"
} // namespace

TEST (BroadcastStream, RtmpCarriesTheSineAndThePictureAtBothSizes)
{
    ingest::Nginx nginx;
    NEED (nginx);
    const juce::Colour colour (200, 60, 30);
    for (const int quality : { 0, 1 })
    {
        const int width = quality == 1 ? 854 : 1280, height = quality == 1 ? 480 : 720;
        broadcast::OverlayRenderer overlay (width, height);
        overlay.publish (frameOf (width, height, colour));
        BroadcastSession session (&overlay);
        // The scheme in capitals passes validation, so it must stream too.
        auto server = nginx.app();
        if (quality == 1)
            server = "RTMP" + server.fromFirstOccurrenceOf ("rtmp", false, false);
        auto config = rtmpConfig (server, "q" + juce::String (quality));
        config.quality = quality;
        session.start (config);
        EXPECT_EQ (session.status().state, 1);
        EXPECT_EQ (session.status().targetKbps, (quality == 1 ? 1200 : 2500) + 160);
        {
            SineFeeder feeder (session, true);
            ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
            ASSERT_TRUE (feeder.waitForSeconds (5.2, testsupport::realTime (60000)));
        }
        const auto live = session.status();
        EXPECT_EQ (live.videoEncoder, "libx264");
        EXPECT_EQ (live.audioEncoder, "aac");
        EXPECT_EQ (live.audioFramesDropped, 0);
        EXPECT_GT (live.audioFramesCaptured, 44100 * 5);
        EXPECT_GT (live.kbps, 0);
        EXPECT_GT (live.peak, 0.4f);
        EXPECT_LT (live.videoFramesSkipped, 5);
        session.stop();
        const auto ended = session.status();
        EXPECT_EQ (ended.state, 4);
        EXPECT_EQ (ended.endReason, 1);
        EXPECT_GT (ended.elapsed, 5.0);
        const auto file = nginx.finishedRecording ("q" + juce::String (quality));
        ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const char* mark = "x264 - core";
        EXPECT_NE (memmem (bytes.getData(), bytes.getSize(), mark, strlen (mark)), nullptr) << "libx264 wrote the stream";

        const auto probe = ingest::probe (file.getFullPathName(), { "-show_streams" });
        const auto video = streamOf (probe, "video"), audio = streamOf (probe, "audio");
        EXPECT_EQ (video["codec_name"].toString(), "h264");
        EXPECT_EQ ((int) video["width"], width);
        EXPECT_EQ ((int) video["height"], height);
        EXPECT_EQ (video["r_frame_rate"].toString(), "30/1");
        EXPECT_EQ (video["pix_fmt"].toString(), "yuv420p");
        EXPECT_EQ (video["color_space"].toString(), "bt709");
        EXPECT_EQ (video["color_primaries"].toString(), "bt709");
        EXPECT_EQ (video["color_range"].toString(), "tv");
        EXPECT_EQ (audio["codec_name"].toString(), "aac");
        EXPECT_EQ (audio["sample_rate"].toString(), "48000");
        EXPECT_EQ ((int) audio["channels"], 2);

        // A keyframe every two seconds, and the picture's clock on the sound's.
        const auto v = packets (file, "v:0"), a = packets (file, "a:0");
        ASSERT_GT (v.size(), 100u);
        ASSERT_GT (a.size(), 100u);
        std::vector<double> keys;
        for (const auto& p : v)
            if (p.second)
                keys.push_back (p.first);
        ASSERT_GE (keys.size(), 3u);
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_NEAR (keys[i] - keys[i - 1], 2.0, 0.04) << i;
        const double audioSpan = a.back().first - a.front().first, videoSpan = v.back().first - v.front().first;
        EXPECT_NEAR (v.back().first, a.back().first, 0.25);
        EXPECT_NEAR ((double) v.size() / audioSpan, 30.0, 1.0);
        EXPECT_NEAR (videoSpan, audioSpan, 0.25);

        // The sine arrives at 1 kHz.
        const auto pcm = decode (file, { "-map", "0:a:0", "-ac", "1", "-f", "f32le" });
        const auto* s = static_cast<const float*> (pcm.getData());
        const int count = (int) (pcm.getSize() / sizeof (float));
        ASSERT_GT (count, 48000 * 3);
        int crossings = 0;
        for (int i = 48000; i < 48000 * 3; ++i)
            if (s[i - 1] < 0 && s[i] >= 0)
                ++crossings;
        EXPECT_NEAR (crossings / 2.0, 1000.0, 3.0);

        // The picture has the frame's colour in BT.709 limited range.
        const auto yuv = decode (file, { "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p" });
        ASSERT_EQ ((int) yuv.getSize(), width * height * 3 / 2);
        const auto* p = static_cast<const uint8_t*> (yuv.getData());
        const double r = colour.getRed() / 255.0, g = colour.getGreen() / 255.0, b = colour.getBlue() / 255.0;
        const double y = 16 + 219 * (0.2126 * r + 0.7152 * g + 0.0722 * b);
        const double cb = 128 + 224 * (-0.114572 * r - 0.385428 * g + 0.5 * b);
        const double cr = 128 + 224 * (0.5 * r - 0.454153 * g - 0.045847 * b);
        const int cw = width / 2, ch = height / 2;
        EXPECT_NEAR (p[(height / 2) * width + width / 2], y, 3);
        EXPECT_NEAR (p[width * height + (ch / 2) * cw + cw / 2], cb, 3);
        EXPECT_NEAR (p[width * height + cw * ch + (ch / 2) * cw + cw / 2], cr, 3);
    }
}

// A picture that stays the same goes out again frame after frame, each with
// its own time; a new picture replaces it in the stream.
TEST (BroadcastStream, AStillPictureKeepsItsFrameRateAndAChangeArrives)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    const auto show = [&overlay] (juce::Colour colour) { overlay.publish (frameOf (854, 480, colour)); };
    BroadcastSession session (&overlay);
    show (juce::Colours::red);
    {
        auto config = rtmpConfig (nginx.app(), "still");
        config.quality = 1;
        session.start (config);
        SineFeeder feeder (session, true);
        ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
        // Two and a half seconds of one picture, then as long of another.
        double seconds = 0;
        for (const auto colour : { juce::Colours::red, juce::Colours::blue })
        {
            show (colour);
            seconds += 2.5;
            ASSERT_TRUE (feeder.waitForSeconds (seconds, testsupport::realTime (60000)));
        }
    }
    session.stop();
    const auto file = nginx.finishedRecording ("still");
    ASSERT_TRUE (file.existsAsFile());

    const auto v = packets (file, "v:0");
    ASSERT_GT (v.size(), 120u);
    for (size_t i = 1; i < v.size(); ++i)
        ASSERT_NEAR (v[i].first - v[i - 1].first, 1.0 / 30, 0.012) << "frame " << i;

    // Every frame decoded at 4 x 4: red up to the change, blue after it.
    const auto rgb =
        decode (file, { "-map", "0:v:0", "-fps_mode", "passthrough", "-vf", "scale=4:4", "-f", "rawvideo", "-pix_fmt", "rgb24" });
    const auto frames = rgb.getSize() / 48;
    ASSERT_EQ (frames, v.size());
    const auto* p = static_cast<const uint8_t*> (rgb.getData());
    const auto colourOf = [p] (size_t frame) { return juce::Colour (p[frame * 48 + 15], p[frame * 48 + 16], p[frame * 48 + 17]); };
    size_t firstBlue = frames;
    for (size_t f = 0; f < frames && firstBlue == frames; ++f)
        if (colourOf (f).getBlue() > 200 && colourOf (f).getRed() < 60)
            firstBlue = f;
    ASSERT_LT (firstBlue, frames) << "the new picture arrived";
    EXPECT_GT (firstBlue, 30u);
    for (size_t f = 0; f < frames; ++f)
    {
        const auto c = colourOf (f);
        if (f < firstBlue)
            EXPECT_TRUE (c.getRed() > 200 && c.getBlue() < 60) << "frame " << f;
        else
            EXPECT_TRUE (c.getBlue() > 200 && c.getRed() < 60) << "frame " << f;
    }
}

TEST (BroadcastStream, WithoutTapCallsTheStreamCarriesSilenceInRealTime)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    overlay.publish (frameOf (854, 480, juce::Colours::teal));
    BroadcastSession session (&overlay);
    auto config = rtmpConfig (nginx.app(), "quiet");
    config.quality = 1;
    session.start (config);
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
    const auto liveAt = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (4000);
    // The time the stream was asked to carry, not the stop's own.
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - liveAt) / 1000.0;
    session.stop();
    const auto status = session.status();
    EXPECT_EQ (status.audioFramesCaptured, 0);
    EXPECT_EQ (status.peak, 0.0f);
    const auto file = nginx.finishedRecording ("quiet");
    const auto a = packets (file, "a:0"), v = packets (file, "v:0");
    ASSERT_GT (a.size(), 50u);
    const double audioSpan = a.back().first - a.front().first;
    EXPECT_NEAR (audioSpan, seconds, 0.6) << "audio in real time";
    // And the picture at its frame rate, alongside the sound: each picture
    // on the 30 fps grid. On a machine too busy to encode every one the
    // stream skips some rather than fall behind the clock.
    ASSERT_GT (v.size(), 30u);
    std::vector<double> times;
    for (const auto& packet : v)
        times.push_back (packet.first);
    std::sort (times.begin(), times.end());
    EXPECT_NEAR (times.back() - times.front(), audioSpan, 0.3) << "the picture spans the sound";
    for (size_t i = 1; i < times.size(); ++i)
    {
        const double frames = (times[i] - times[i - 1]) * 30.0;
        ASSERT_GE (std::round (frames), 1.0) << "picture " << i << " at " << times[i];
        ASSERT_NEAR (frames, std::round (frames), 0.05) << "picture " << i << " at " << times[i];
    }
    if (status.videoFramesSkipped == 0)
        EXPECT_NEAR ((double) v.size() / audioSpan, 30.0, 1.5) << "every picture";
    const auto pcm = decode (file, { "-map", "0:a:0", "-f", "f32le" });
    float peak = 0;
    for (size_t i = 0; i < pcm.getSize() / sizeof (float); ++i)
        peak = std::max (peak, std::abs (static_cast<const float*> (pcm.getData())[i]));
    EXPECT_LT (peak, 0.001f);
}

TEST (BroadcastStream, IcecastGetsMp3AndThePasswordAppearsNowhere)
{
    // Its plain fragment holds letters no hex pointer in FFmpeg's log can.
    const juce::String password = "p@ss:Wörd-qz7k";
    ingest::Icecast icecast (password);
    NEED (icecast);
    const juce::StringArray secretForms{ password, broadcast::percentEncode (password), "qz7k" };

    BroadcastSession::Status live, refused, refusedLater;
    juce::var probe;
    juce::String captured;
    {
        ingest::CapturedOutput output;
        BroadcastSession session;
        BroadcastSession::Config config;
        config.destination.dest = 5;
        config.destination.host = "127.0.0.1";
        config.destination.port = icecast.port;
        config.destination.mount = "radio"; // sent with its slash
        config.destination.password = password;
        config.destination.name = "Lark FM";
        config.inputSampleRate = 44100;
        session.start (config);
        {
            SineFeeder feeder (session);
            if (waitFor ([&] { return session.status().state == 2; }, 15000))
            {
                juce::Thread::sleep (1500);
                probe = ingest::probe (icecast.listenUrl ("/radio"), { "-show_streams" });
            }
            live = session.status();
        }
        session.stop();

        // The wrong password is refused before anything is sent.
        BroadcastSession wrong;
        config.destination.password = password + "x";
        wrong.start (config);
        waitFor ([&] { return wrong.status().state >= 4; }, 15000);
        refused = wrong.status();
        juce::Thread::sleep (200);
        refusedLater = wrong.status();
        captured = output.text();
    }

    EXPECT_EQ (live.state, 2) << live.message;
    EXPECT_EQ (live.audioEncoder, "libmp3lame");
    EXPECT_EQ (live.videoEncoder, "");
    EXPECT_EQ (live.targetKbps, 192);
    const auto audio = streamOf (probe, "audio");
    EXPECT_EQ (audio["codec_name"].toString(), "mp3");
    EXPECT_EQ (audio["bit_rate"].toString(), "192000");
    EXPECT_EQ (audio["sample_rate"].toString(), "48000");

    EXPECT_EQ (refused.state, 5);
    EXPECT_EQ (refused.endReason, 3);
    EXPECT_EQ (refused.errorCode, "password_refused");
    EXPECT_EQ (refused.message, "The Icecast server refused the source user or password. Check them and try again.");
    EXPECT_EQ (refusedLater.elapsed, 0.0);

    for (const auto& secret : secretForms)
    {
        EXPECT_FALSE (captured.contains (secret)) << secret << "\n" << captured;
        for (const auto* s : { &live, &refused })
            EXPECT_FALSE (s->message.contains (secret) || s->errorCode.contains (secret));
    }
}

TEST (BroadcastStream, ARefusedKeyFailsWithItsOwnSentenceAndNoTime)
{
    testsupport::LocalHttpServer gate (ingest::refuseAll);
    ASSERT_TRUE (gate.isListening());
    ingest::Nginx nginx (gate.url ("/publish"));
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    BroadcastSession session (&overlay);
    session.start (rtmpConfig (nginx.app(), "refused-key"));
    ASSERT_TRUE (waitFor ([&] { return session.status().state >= 4; }, 20000));
    const auto status = session.status();
    EXPECT_GE (gate.requests(), 1) << "nginx asked about the key";
    EXPECT_EQ (status.state, 5);
    EXPECT_EQ (status.endReason, 3);
    EXPECT_EQ (status.elapsed, 0.0);
    EXPECT_EQ (status.errorCode, "key_refused");
    EXPECT_EQ (status.message, "The server refused the stream key. Copy it again from your streaming service.");
    EXPECT_FALSE (nginx.recording ("refused-key").existsAsFile());
}

TEST (BroadcastStream, AStopDuringTheConnectEndsAtOnce)
{
    ingest::SilentListener silent;
    ASSERT_GT (silent.port(), 0);
    broadcast::OverlayRenderer overlay (854, 480);
    BroadcastSession session (&overlay);
    session.start (rtmpConfig ("rtmp://127.0.0.1:" + juce::String (silent.port()) + "/live", "key"));
    juce::Thread::sleep (500);
    EXPECT_EQ (session.status().state, 1) << "the handshake never comes";
    session.stop();
    const auto status = session.status();
    EXPECT_EQ (status.state, 4);
    EXPECT_EQ (status.endReason, 1);
    EXPECT_EQ (status.message, "Stopped.");
    EXPECT_EQ (status.errorCode, "aborted");
    EXPECT_FALSE (session.running.load());
}

TEST (BroadcastStream, RtmpsChecksTheServersCertificate)
{
    ingest::Nginx nginx;
    NEED (nginx);
    ingest::TlsFront tls (nginx.port);
    NEED (tls);
    broadcast::OverlayRenderer overlay (854, 480);
    const auto server = "rtmps://127.0.0.1:" + juce::String (tls.port) + "/live";

    // A self-signed certificate is no proof of who answers: nothing is sent.
    {
        BroadcastSession session (&overlay);
        auto config = rtmpConfig (server, "tls-key");
        config.quality = 1;
        session.start (config);
        ASSERT_TRUE (waitFor ([&] { return session.status().state >= 4; }, 20000));
        const auto status = session.status();
        EXPECT_EQ (status.state, 5);
        EXPECT_EQ (status.errorCode, "connect");
        EXPECT_FALSE (nginx.recording ("tls-key").existsAsFile());
    }

    // Trusting that certificate, the same server is fine.
    {
        BroadcastSession session (&overlay);
        auto config = rtmpConfig (server, "tls-trusted");
        config.quality = 1;
        config.caFile = tls.certificate().getFullPathName();
        session.start (config);
        SineFeeder feeder (session);
        EXPECT_TRUE (waitFor ([&] { return session.status().state == 2; }, 20000)) << session.status().message;
        juce::Thread::sleep (500);
        session.stop();
        EXPECT_EQ (session.status().state, 4);
    }
}

TEST (BroadcastStream, AKilledServerIsReconnectedWhenItComesBack)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    overlay.publish (frameOf (854, 480, juce::Colours::orange));
    BroadcastSession session (&overlay);
    auto config = rtmpConfig (nginx.app(), "comeback");
    config.quality = 1;
    session.start (config);
    SineFeeder feeder (session);
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
    juce::Thread::sleep (1000);

    nginx.kill();
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 3; }, 15000));
    const auto down = session.status();
    EXPECT_EQ (down.health, 2);
    EXPECT_EQ (down.kbps, 0.0);
    EXPECT_EQ (down.reconnects, 0);
    EXPECT_EQ (broadcast::lossWord (down.lost), "closed");
    // A try while nothing listens says it was refused.
    EXPECT_TRUE (waitFor ([&] { return session.status().lost == 1; }, 15000)) << session.status().lost;

    ASSERT_TRUE (nginx.start());
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 20000));
    const auto back = session.status();
    EXPECT_EQ (back.reconnects, 1);
    EXPECT_EQ (back.videoEncoder, "libx264");
    EXPECT_EQ (back.targetKbps, 1200 + 160);
    session.stop();
    EXPECT_EQ (session.status().state, 4);
}

TEST (BroadcastStream, ReconnectWaitsGrowToThirtySecondsAndGiveUpAfterFiveMinutes)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    overlay.publish (frameOf (854, 480, juce::Colours::orange));
    BroadcastSession session (&overlay);
    // Real time, plus whatever the test skips ahead.
    std::atomic<double> skipped{ 0 };
    session.clock = [&] { return juce::Time::getMillisecondCounterHiRes() / 1000.0 + skipped.load(); };
    auto config = rtmpConfig (nginx.app(), "waits");
    config.quality = 1;
    session.start (config);
    SineFeeder feeder (session);
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
    juce::Thread::sleep (500);
    nginx.kill();

    double lastSeen = 0;
    for (const double wait : { 2.0, 4.0, 8.0, 16.0, 30.0, 30.0 })
    {
        BroadcastSession::Status s;
        ASSERT_TRUE (waitFor (
            [&]
            {
                s = session.status();
                return s.state == 3 && s.waiting && s.nextTryIn > lastSeen + 0.05;
            },
            15000))
            << "wait " << wait;
        EXPECT_NEAR (s.nextTryIn, wait, 0.5);
        // Let the countdown run a little, so the next wait, even an equal
        // one, reads longer than the last look at this one.
        juce::Thread::sleep (200);
        s = session.status();
        lastSeen = s.nextTryIn;
        skipped = skipped.load() + s.nextTryIn + 0.05;
    }
    EXPECT_EQ (session.status().state, 3);

    // Five minutes after the drop it gives up at the next attempt.
    skipped = skipped.load() + 300;
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 5; }, 15000));
    const auto s = session.status();
    EXPECT_EQ (s.endReason, 3);
    EXPECT_EQ (s.errorCode, "reconnect_gave_up");
    EXPECT_EQ (s.message, "Lost the connection for 5 minutes, so the broadcast ended.");
    EXPECT_FALSE (s.waiting);
    EXPECT_EQ (s.reconnects, 0);
    EXPECT_FALSE (session.running.load());
}

TEST (BroadcastStream, ABacklogSkipsVideoAndTheNextConnectionPlansTheLowerRate)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (854, 480);
    overlay.publish (frameOf (854, 480, juce::Colours::orange));
    BroadcastSession session (&overlay);
    std::atomic<double> skipped{ 0 };
    session.clock = [&] { return juce::Time::getMillisecondCounterHiRes() / 1000.0 + skipped.load(); };
    auto config = rtmpConfig (nginx.app(), "backlog");
    config.quality = 1;
    session.start (config);
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
    EXPECT_EQ (session.status().targetKbps, 1200 + 160);

    // Far more audio than real time: the ring stays full, as behind a slow uplink.
    std::atomic<bool> flooding{ true };
    std::thread flood (
        [&]
        {
            auto tap = broadcast::streamTap (session);
            juce::AudioBuffer<float> block (2, 512);
            block.clear();
            while (flooding)
            {
                for (int i = 0; i < 50; ++i)
                    tap (block, 0);
                juce::Thread::sleep (1);
            }
        });
    EXPECT_TRUE (waitFor ([&] { return session.status().videoFramesSkipped > 0 && session.status().bufferFill > 0.3; }, 10000));
    EXPECT_EQ (session.status().bitrateStep, 0);
    skipped = skipped.load() + 6;
    EXPECT_TRUE (waitFor ([&] { return session.status().bitrateStep == 1; }, 10000));
    // A full ring drops what comes next; a busy machine may take a while to
    // fill it to the brim.
    EXPECT_TRUE (waitFor ([&] { return session.status().audioFramesDropped > 0; }, 20000));
    flooding = false;
    flood.join();

    // The running connection keeps its rate; the next one is planned, and
    // judged, at 75 %.
    nginx.kill();
    ASSERT_TRUE (waitFor ([&] { return session.status().state == 3; }, 15000));
    ASSERT_TRUE (nginx.start());
    // Hurry the reconnect waits along, though never near the five minutes.
    ASSERT_TRUE (waitFor (
        [&]
        {
            if (session.status().waiting)
                skipped = skipped.load() + 0.1;
            return session.status().state == 2;
        },
        30000))
        << session.status().state << " " << session.status().message;
    EXPECT_EQ (session.status().reconnects, 1);
    EXPECT_EQ (session.status().targetKbps, 900 + 160);
    session.stop();
}

// Each way a destination can fail says which it is, in its own sentence.
TEST (BroadcastStream, FailingDestinationsEachSayWhy)
{
    testsupport::LocalHttpServer gate (ingest::refuseAll);
    ASSERT_TRUE (gate.isListening());
    ingest::Nginx refusing (gate.url ("/publish"));
    NEED (refusing);

    struct Case
    {
        const char* what;
        juce::String server, key;
        const char* code;
        juce::String message;
    };
    const Case cases[]{
        { "a refused key", refusing.app(), "wrong-key", "key_refused",
          "The server refused the stream key. Copy it again from your streaming service." },
        { "an unknown host", "rtmp://no-such-server.invalid/live", "key", "unknown_host",
          "Couldn't find the server \"no-such-server.invalid\". Check the server address and this computer's internet connection." },
        { "a space in the address", "rtmp://127.0.0.1:" + juce::String (refusing.port) + "/li ve", "key", "bad_url",
          "The server URL has a space in it; paste it again." },
        { "no host in the address", "rtmp:///live", "key", "bad_url", "The server URL needs the server's name after rtmp://." },
        { "nothing listening", "rtmp://127.0.0.1:" + juce::String (ingest::freePort()) + "/live", "key", "connect",
          "Nothing answers at that server address. Check the server and its port." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        broadcast::OverlayRenderer overlay (854, 480);
        BroadcastSession session (&overlay);
        auto config = rtmpConfig (c.server, c.key);
        config.quality = 1;
        session.start (config);
        ASSERT_TRUE (waitFor ([&] { return session.status().state >= 4; }, 20000));
        const auto status = session.status();
        EXPECT_EQ (status.state, 5);
        EXPECT_EQ (status.errorCode, c.code);
        EXPECT_EQ (status.message, c.message);
        EXPECT_FALSE (status.message.contains (c.key));
    }
    EXPECT_GE (gate.requests(), 1) << "the refusing server asked about the key";
}

// A server that stops reading (paused, as a hung machine is) is shown
// reconnecting within ten seconds, and the stream comes back when it does.
TEST (BroadcastStream, APausedServerIsShownReconnectingWithinTenSecondsAndRecovers)
{
    ingest::Nginx nginx;
    NEED (nginx);
    broadcast::OverlayRenderer overlay (1280, 720);
    overlay.publish (frameOf (1280, 720, juce::Colours::orange));
    double shownAfter = 0, liveAgainAfter = 0;
    juce::String atFirst, atReconnect;
    BroadcastSession::Status back, later, end;
    {
        BroadcastSession session (&overlay);
        auto firstOutput = std::make_unique<ingest::CapturedOutput>();
        session.start (rtmpConfig (nginx.app(), "paused"));
        SineFeeder feeder (session);
        ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 15000)) << session.status().message;
        atFirst = firstOutput->text();
        juce::Thread::sleep (3000);

        ingest::CapturedOutput reconnectOutput;
        nginx.server().pause();
        const auto paused = juce::Time::getMillisecondCounterHiRes();
        const bool shown = waitFor ([&] { return session.status().state == 3; }, 30000);
        shownAfter = (juce::Time::getMillisecondCounterHiRes() - paused) / 1000.0;
        ASSERT_TRUE (shown);
        EXPECT_EQ (session.status().kbps, 0.0);
        EXPECT_EQ (broadcast::lossWord (session.status().lost), "stalled") << "a server that stops reading still answers";

        // The next try hangs in the paused server's handshake while the
        // decks play on; once through, what was queued meanwhile is old.
        juce::Thread::sleep (3000);
        nginx.server().resume();
        const auto resumed = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (waitFor ([&] { return session.status().state == 2; }, 40000)) << session.status().message;
        liveAgainAfter = (juce::Time::getMillisecondCounterHiRes() - resumed) / 1000.0;
        back = session.status();
        // A busy machine may encode, or the resumed server read, slower
        // than the clock, and frames then wait behind new audio as they
        // should. Fed only as fast as it is taken, a frame skipped now can
        // only be one held back behind audio queued before the reconnect.
        feeder.pace();
        atReconnect = reconnectOutput.text();
        // Sending again, at about its rate, with the picture.
        EXPECT_TRUE (waitFor ([&] { return session.status().kbps > 100; }, 10000)) << session.status().kbps;
        later = session.status();

        session.stop();
        end = session.status();
    }
    std::printf ("[broadcast] paused server shown reconnecting after %.1f s; live again %.1f s after it resumed\n", shownAfter,
                 liveAgainAfter);
    EXPECT_LE (shownAfter, 10.0);
    EXPECT_EQ (back.reconnects, 1);
    EXPECT_LT (back.bufferFill, 0.05) << "no old audio queued at the reconnect";
    EXPECT_EQ (later.videoFramesSkipped, back.videoFramesSkipped) << "no picture held back behind old audio";
    EXPECT_EQ (end.state, 4);
    // From the moment it was seen to the moment it was back.
    EXPECT_GT (end.outage, 1.0);
    EXPECT_LT (end.outage, end.elapsed - 3.0);
    // An encoder that wouldn't open says so at the first connection only.
    for (const auto* name : { "h264_nvenc", "h264_qsv", "h264_amf", "h264_mf" })
        EXPECT_FALSE (atReconnect.contains (juce::String ("[") + name + " @")) << name << "\n" << atReconnect << "\nfirst:\n" << atFirst;
}
