#pragma once

#include "broadcast/BroadcastSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct AVAudioFifo;
struct SwrContext;
struct SwsContext;

namespace broadcast
{
class OverlayRenderer;

// The H.264 encoders tried, in order; the first that opens is used.
extern const std::array<const char*, 6> videoEncoderNames;

// The system's bundle of trusted certificate authorities, against which
// RTMPS and Icecast-over-HTTPS servers are checked.
juce::String systemCaFile();

// One live broadcast from start to end, on its own thread "Tunelark
// stream": it takes the captured audio from a lock-free ring the deck
// engine's tap fills, encodes it with the overlay's newest picture paced by
// the audio clock, sends it, judges the stream's health, lowers the video
// rate of later connections under a backlog, calls a connection lost once
// its server has read nothing for a few seconds (or a send waits too long),
// reconnects for up to five minutes, and ends with a trailer when asked to stop.
class BroadcastSession : public juce::Thread
{
public:
    // What a session works from, copied when the broadcast starts.
    struct Config
    {
        Destination destination;
        int quality = 0;                // 0 720p, 1 480p
        double inputSampleRate = 48000; // rate of the captured audio
        juce::String caFile = systemCaFile();
    };

    // What one connection sends.
    struct OutputSpec
    {
        juce::String url;
        juce::String format; // "flv", "mp3" or "adts"
        bool icecast = false;
        juce::String iceName, iceGenre;
        bool tls = false;
        double inputSampleRate = 48000;
        int audioKbps = 160;
        bool video = true;
        int width = 1280, height = 720;
        int fps = 30;
        int videoKbps = 2500;
    };

    struct Status
    {
        int state = 0;      // 0 not started, 1 connecting, 2 live, 3 reconnecting, 4 ended, 5 failed
        int endReason = 0;  // 0 running, 1 ended on request, 3 ended by an error
        double elapsed = 0; // seconds since the start; frozen at the end
        double outage = 0;  // seconds of it spent reconnecting, up to the last reconnect or the end
        int reconnects = 0;
        // Why the connection was lost, or why the last try to get it back
        // failed: 0 not lost, 1 refused, 2 stalled, 3 dropped, 4 closed.
        int lost = 0;
        int health = 0; // 0 good, 1 fair, 2 poor
        double kbps = 0;
        double targetKbps = 0;
        double bufferFill = 0; // of the capture ring, 0..1
        double nextTryIn = 0;
        bool waiting = false;
        juce::String message;
        juce::String errorCode;
        juce::String videoEncoder;
        juce::String audioEncoder;
        juce::int64 videoFramesSkipped = 0;
        juce::int64 audioFramesDropped = 0;
        juce::int64 audioFramesCaptured = 0;
        int bitrateStep = 0;
        float peak = 0;
    };

    // The FFmpeg objects of one connection, rebuilt from nothing on every connect.
    struct Encoder
    {
        AVFormatContext* muxer = nullptr;
        AVCodecContext* audioCodec = nullptr;
        AVCodecContext* videoCodec = nullptr;
        AVStream* audioStream = nullptr;
        AVStream* videoStream = nullptr;
        SwrContext* resampler = nullptr;
        SwsContext* scaler = nullptr;
        AVAudioFifo* audioFifo = nullptr;
        AVFrame* audioFrame = nullptr;
        AVFrame* videoFrame = nullptr;
        AVPacket* packet = nullptr;
        uint8_t** resampled = nullptr;
        int resampledCapacity = 0;
        juce::int64 audioSamplesSent = 0;
        juce::int64 videoFramesSent = 0;
        juce::int64 nextKeyframe = 0; // the frame number of the next keyframe, every two seconds of the clock
        juce::Image picture; // the overlay frame videoFrame was converted from; held so it can't be mistaken for a new one
        bool connected = false;
        OutputSpec spec;
        juce::String videoEncoderName, audioEncoderName;
        std::function<bool()> shouldStop;
        std::atomic<double> ioDeadlineMs{ 0 };
        // Encoders that wouldn't open for this session, not tried (nor
        // warned about) again at its reconnects.
        juce::StringArray unusableEncoders;
        // The connection's TCP socket (FFmpeg's; only looked at), or -1, and
        // what the server's receive window has shown of its reading.
        int socket = -1;
        juce::uint32 windowMax = 0, lastWindow = 0;
        double unreadSince = -1;
        double lastLook = 0;
        int lost = 0; // what ended a send, as Status::lost counts it
    };

    // How a connection stands from what its socket shows: 2 stalled (its
    // server has read nothing since unreadSince), 3 dropped (what was sent
    // goes unanswered: no acknowledgement for that long), 0 fine.
    static int connectionVerdict (double now, double unreadSince, juce::uint32 unacknowledged, juce::uint32 msSinceAcknowledged);

    explicit BroadcastSession (OverlayRenderer* overlay = nullptr);
    ~BroadcastSession() override;

    // Message thread: takes the config, masks its secrets in FFmpeg's log,
    // resets the status to connecting and starts the thread.
    void start (const Config& config);

    // Message thread: asks the thread to end the stream and waits for it.
    void stop();

    // A copy of the status; any thread.
    Status status() const;

    // Sets the status as a running session would, for screens shown without one.
    void publish (const Status& status);

    // The output the next connection opens.
    OutputSpec outputSpec() const;

    // Seconds; the high-resolution counter unless replaced before start.
    std::function<double()> clock;

    OverlayRenderer* const overlay;
    Config config;

    // The capture ring: planar stereo at the input rate; the tap is its only
    // producer and the session thread its only consumer. One slot stays empty.
    const int ringCapacity = 192000;
    std::atomic<int> readIndex{ 0 };
    std::atomic<int> writeIndex{ 0 };
    std::vector<float> ringLeft, ringRight;
    std::atomic<juce::int64> framesDropped{ 0 };
    std::atomic<juce::int64> framesCaptured{ 0 };

    std::atomic<bool> running{ false }; // the tap may write
    std::atomic<bool> stopRequested{ false };

    // Video bit-rate reductions taken so far, 0..3; the next connection uses it.
    std::atomic<int> bitrateStep{ 0 };

private:
    void run() override;

    bool connect (juce::String& error, juce::String& errorCode);
    bool encodeAndWrite (AVCodecContext* codec, AVStream* stream, AVFrame* frame);
    void closeEncoder();
    static int interruptCallback (void* opaque);
    void resetForReconnect (int lost);
    bool serverStalled();
    void countOutage (double now);
    void dropQueuedAudio();
    double fillFraction() const;
    void endOnRequest();
    void waitForEnd();

    const std::unique_ptr<Encoder> encoder;
    mutable std::mutex statusLock;
    Status current; // guarded by statusLock
    double startTime = 0;
    int backoffExponent = 0;
    double firstFailureTime = -1;
    double downSince = -1; // when the running connection was lost, or -1

    JUCE_DECLARE_NON_COPYABLE (BroadcastSession)
};

// The audio thread's side of the capture: copies each block of the recording
// bus into the session's ring without locks, allocation or waiting; what
// doesn't fit is dropped and counted. Holds a plain pointer to the session,
// so it must be removed from the engine before the session goes.
std::function<void (const juce::AudioBuffer<float>&, juce::int64)> streamTap (BroadcastSession& session);

// Why a broadcast is reconnecting, in a word ("stalled") and as a sentence;
// empty when it isn't.
juce::String lossWord (int lost);
juce::String lossSentence (int lost);

// True while the session is connecting, live or reconnecting.
inline bool isLive (const BroadcastSession* session)
{
    if (session == nullptr)
        return false;
    const auto state = session->status().state;
    return state >= 1 && state <= 3;
}
} // namespace broadcast
