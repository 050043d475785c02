/*
 * Runs a capture thread that opens a camera or test source, decodes its video, converts each frame
 * to BGRA at the covering size and stores it as the newest image. open() ends the previous run
 * before it changes the device, clears the old frame and error and starts the thread, which works
 * until it is asked to exit or fails. Other threads meet it through lock, under which read()
 * copies image, time and error together. A failure goes through fail(), while a requested exit
 * ends without a message. FFmpeg's blocking calls learn of that request through
 * interruptCallback().
 */
#include "broadcast/CameraSource.h"

#include "broadcast/FFmpegLog.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace broadcast
{
namespace
{
    const char* const lavfiPrefix = "lavfi:";

    // One test source and its options: name, or name=key=value:key=value.
    bool isTestSourceGraph (const juce::String& graph)
    {
        const auto name = graph.upToFirstOccurrenceOf ("=", false, false);
        if (!juce::StringArray ({ "testsrc", "testsrc2", "smptebars", "color" }).contains (name))
            return false;
        // No chains, links, quoting or escapes: nothing but options of this one source.
        return graph.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789=:._#-");
    }

    bool isVideoDevicePath (const juce::String& path)
    {
        if (path.contains ("..") || path.contains ("//"))
            return false;
        // The prefix is 10 characters long and needs at least one digit after it: "/dev/video0"
        // passes, "/dev/video" and "/dev/video0a" don't.
        if (path.startsWith ("/dev/video"))
            return path.length() > 10 && path.substring (10).containsOnly ("0123456789");
        if (path.startsWith ("/dev/v4l/by-id/") || path.startsWith ("/dev/v4l/by-path/"))
            return path.fromLastOccurrenceOf ("/", false, false).isNotEmpty() &&
                   path.fromLastOccurrenceOf ("/", false, false)
                       .containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._:-");
        return false;
    }

    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }
} // namespace

CameraSource::CameraSource() : juce::Thread ("Tunelark camera") {}

CameraSource::~CameraSource()
{
    // The interrupt callback answers the exit request, so this wait ends.
    signalThreadShouldExit();
    // No time limit: run() uses this object's members, so they must outlive it.
    waitForThreadToExit (-1);
}

bool CameraSource::isAllowedId (const juce::String& id)
{
    if (id.startsWith (lavfiPrefix))
        return isTestSourceGraph (id.substring (juce::String (lavfiPrefix).length()));
    return isVideoDevicePath (id);
}

juce::Point<int> CameraSource::deliveredSize (int frameWidth, int frameHeight)
{
    // The larger ratio is taken so that both sides cover the target: 640 x 480 gives 2 and 1.5, so
    // s is 2 and the result 1280 x 960. Sides below 1 count as 1, which avoids dividing by zero.
    const double s = juce::jmax (1280.0 / juce::jmax (frameWidth, 1), 720.0 / juce::jmax (frameHeight, 1));
    const auto side = [s] (int n)
    {
        // Clearing the lowest bit rounds down to even: 1366 x 768 scales by 0.9375 to 1281 x 720
        // and is delivered as 1280 x 720.
        const auto v = (int) std::lround (n * s) & ~1;
        return v < 3 ? 2 : v;
    };
    return { side (frameWidth), side (frameHeight) };
}

void CameraSource::open (const juce::String& id)
{
    // run() reads device without a lock, so the old thread must be gone before it changes.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    device = id;
    failed = false;
    {
        const std::lock_guard<std::mutex> held (lock);
        frame = {};
        error = {};
    }
    startThread();
}

void CameraSource::stop (int timeoutMs)
{
    signalThreadShouldExit();
    waitForThreadToExit (timeoutMs);
}

CameraSource::Snapshot CameraSource::read() const
{
    const std::lock_guard<std::mutex> held (lock);
    return { frame, frameTime, error };
}

void CameraSource::fail (const juce::String& message)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        // Message and frame change under one lock, so no reader gets the old picture together with
        // the new error.
        error = message;
        frame = {};
    }
    failed = true;
}

int CameraSource::interruptCallback (void* opaque)
{
    return static_cast<CameraSource*> (opaque)->threadShouldExit() ? 1 : 0;
}

void CameraSource::run()
{
    installFFmpegLog();
    avdevice_register_all();

    const bool lavfi = device.startsWith (lavfiPrefix);
    if (!isAllowedId (device))
        return fail ("Couldn't open the camera.");
    const auto* format = av_find_input_format (lavfi ? "lavfi" : "video4linux2");
    const auto url = lavfi ? device.substring (juce::String (lavfiPrefix).length()) : device;
    if (format == nullptr)
        return fail ("Couldn't open the camera.");

    AVFormatContext* input = nullptr;
    const auto openInput = [&] (AVDictionary** options)
    {
        input = avformat_alloc_context();
        if (input == nullptr)
            return false;
        // Set before opening, because the open itself can block. Each attempt needs a fresh
        // context, since a failed open frees the one it was given.
        input->interrupt_callback.callback = interruptCallback;
        input->interrupt_callback.opaque = this;
        return avformat_open_input (&input, url.toRawUTF8(), format, options) >= 0; // frees input on failure
    };

    AVDictionary* options = nullptr;
    av_dict_set (&options, "framerate", "30", 0);
    av_dict_set (&options, "video_size", "1280x720", 0);
    bool opened = openInput (&options);
    av_dict_free (&options);
    // A camera that refuses 1280 x 720 at 30 frames a second opens in its own mode.
    if (!opened && !threadShouldExit())
        opened = openInput (nullptr);
    if (!opened)
    {
        if (!threadShouldExit())
            fail ("Couldn't open the camera.");
        return;
    }

    // Failing to probe isn't an error by itself; the search for a video stream below decides. Only
    // a requested exit leaves here, without a message.
    if (avformat_find_stream_info (input, nullptr) < 0 && threadShouldExit())
    {
        avformat_close_input (&input);
        return;
    }
    const int streamIndex = av_find_best_stream (input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0)
    {
        avformat_close_input (&input);
        return fail ("The camera has no video.");
    }

    const auto* parameters = input->streams[streamIndex]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder (parameters->codec_id);
    AVCodecContext* codec = decoder != nullptr ? avcodec_alloc_context3 (decoder) : nullptr;
    if (codec == nullptr || avcodec_parameters_to_context (codec, parameters) < 0 || avcodec_open2 (codec, decoder, nullptr) < 0)
    {
        avcodec_free_context (&codec);
        avformat_close_input (&input);
        return fail ("Couldn't read the camera's video.");
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    SwsContext* scaler = nullptr;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    int retries = 0;

    // From here on each way out of run() goes through this; the FFmpeg free calls accept null, so
    // it also serves when an allocation failed.
    const auto freeAll = [&]
    {
        sws_freeContext (scaler);
        av_frame_free (&decoded);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&input);
    };
    if (packet == nullptr || decoded == nullptr)
    {
        freeAll();
        return fail ("Couldn't read the camera's video.");
    }

    while (!threadShouldExit())
    {
        const int result = av_read_frame (input, packet);
        if (result == AVERROR (EAGAIN))
        {
            juce::Thread::sleep (2);
            continue;
        }
        if (result < 0)
        {
            if (threadShouldExit())
                break;
            // Fifty failed reads are each followed by a 10 ms pause and the next failure gives up,
            // about half a second after the first unless the reads themselves take longer. A
            // packet that arrives resets the count; EAGAIN neither raises nor resets it.
            if (retries >= 50)
            {
                freeAll();
                return fail ("The camera stopped.");
            }
            ++retries;
            juce::Thread::sleep (10);
            continue;
        }
        retries = 0;
        if (packet->stream_index != streamIndex)
        {
            av_packet_unref (packet);
            continue;
        }
        const int sent = avcodec_send_packet (codec, packet);
        // Released before the result is looked at, so a packet the decoder refuses isn't leaked
        // either.
        av_packet_unref (packet);
        if (sent < 0)
            continue;
        while (avcodec_receive_frame (codec, decoded) >= 0)
        {
            const auto size = deliveredSize (decoded->width, decoded->height);
            // A source may change its size or pixel format while running; the converter fits just
            // one combination and is rebuilt then.
            if (scaler == nullptr || decoded->width != scalerWidth || decoded->height != scalerHeight || decoded->format != scalerFormat)
            {
                sws_freeContext (scaler);
                scaler = sws_getContext (decoded->width, decoded->height, (AVPixelFormat) decoded->format, size.x, size.y, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
                scalerWidth = decoded->width;
                scalerHeight = decoded->height;
                scalerFormat = decoded->format;
            }
            if (scaler == nullptr)
                continue; // this frame is skipped; the next one tries again

            // Converted straight into the new image's pixels; once stored it
            // is only ever read.
            juce::Image image (juce::Image::ARGB, size.x, size.y, false);
            {
                const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
                uint8_t* planes[4] = { pixels.getLinePointer (0), nullptr, nullptr, nullptr };
                int strides[4] = { pixels.lineStride, 0, 0, 0 };
                sws_scale (scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
            }
            // The lock covers only the swap, not the conversion, so readers hardly wait.
            const std::lock_guard<std::mutex> held (lock);
            frame = image;
            frameTime = nowMs();
        }
    }
    freeAll();
}
} // namespace broadcast
