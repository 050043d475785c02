/*
 * Turns interleaved 16-bit stereo into AAC packets in an MP4-family container, written to a JUCE
 * stream through FFmpeg. Calls go open, then write as often as needed, then finish. Samples gather
 * in one reusable frame; each full frame goes through the encoder to the muxer, whose bytes and
 * seeks come back to the stream through two static callbacks. A stream error in a callback sets a
 * shared failed flag, which the later steps check beside FFmpeg's own results.
 */
#include "platform/AacWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

#include <algorithm>

namespace tunelark
{
namespace
{
    constexpr int ioBufferSize = 1 << 16;

    const AVCodec* findEncoder()
    {
        // Looked up by name, because the aac_ options set in open belong to this particular
        // encoder.
        return avcodec_find_encoder_by_name ("aac");
    }

    bool takesRate (const AVCodec* codec, int rate)
    {
        // No list means the encoder names no limits, so any positive rate passes. A list ends with
        // 0.
        if (codec->supported_samplerates == nullptr)
            return rate > 0;
        for (auto* r = codec->supported_samplerates; *r != 0; ++r)
            if (*r == rate)
                return true;
        return false;
    }

    bool takesPlanarFloat (const AVCodec* codec)
    {
        // Unlike the rates, a missing list counts as no: write fills planar float and nothing
        // else.
        if (codec->sample_fmts == nullptr)
            return false;
        for (auto* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP)
                return true;
        return false;
    }
} // namespace

struct AacWriter::State
{
    // Not owned: it must outlive the writer. seek uses positions counted from the stream's start,
    // so the container has to begin at position 0.
    juce::OutputStream& stream;
    juce::String fileName;
    bool failed = false;
    bool started = false; // the container's header is written
    bool finished = false;

    AVFormatContext* container = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* output = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int filled = 0;       // frames waiting in `frame`
    std::int64_t pts = 0; // of the next frame handed to the encoder

    State (juce::OutputStream& s, const juce::String& name) : stream (s), fileName (name) {}

    // Runs after a partial open too, so any of the pointers may still be null. No trailer is
    // written here; only finish completes the container.
    ~State()
    {
        av_packet_free (&packet);
        av_frame_free (&frame);
        avcodec_free_context (&encoder);
        if (container != nullptr)
            avformat_free_context (container);
        if (io != nullptr)
        {
            // The buffer is freed through io, not through the pointer open allocated, because
            // FFmpeg may have replaced it since. Freeing the context alone would leave the buffer
            // behind.
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    static int writePacket (void* opaque, uint8_t* data, int size)
    {
        auto* self = static_cast<State*> (opaque);
        if (size <= 0)
            return 0;
        if (!self->stream.write (data, (size_t) size))
        {
            // Remembered here because FFmpeg buffers its output: the error can show up in a later
            // call than the one that produced the bytes.
            self->failed = true;
            return AVERROR (EIO);
        }
        return size;
    }

    static int64_t seek (void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<State*> (opaque);
        // A question about the size, not a move. Declining it isn't a stream failure, so the flag
        // stays as it is.
        if ((whence & AVSEEK_SIZE) != 0)
            return AVERROR (ENOSYS);
        juce::int64 target = 0;
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = self->stream.getPosition() + offset; break;
            default: return AVERROR (EINVAL);
        }
        if (target < 0 || !self->stream.setPosition (target))
        {
            self->failed = true;
            return AVERROR (EIO);
        }
        return target;
    }

    // Sends one frame (or, with none, the end) and writes every packet that comes out.
    bool encode (AVFrame* input)
    {
        if (avcodec_send_frame (encoder, input) < 0)
            return false;
        for (;;)
        {
            const auto got = avcodec_receive_packet (encoder, packet);
            // Either way there are no more packets for now: the encoder wants more input, or it
            // has been drained after the end was sent.
            if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            // The encoder counts in samples, but writing the header may have changed the stream's
            // time base.
            av_packet_rescale_ts (packet, encoder->time_base, output->time_base);
            packet->stream_index = output->index;
            const auto written = av_interleaved_write_frame (container, packet);
            av_packet_unref (packet);
            if (written < 0 || failed)
                return false;
        }
    }

    bool sendFilled()
    {
        // Keeps finish from sending an empty frame when the input ended exactly on a frame
        // boundary.
        if (filled == 0)
            return true;
        // The encoder may still hold a reference to the samples sent last, and the frame's fields
        // change below.
        if (av_frame_make_writable (frame) < 0)
            return false;
        frame->nb_samples = filled;
        // Timestamps count samples: 2500 frames at a frame size of 1024 go out at 0, 1024 and
        // 2048, the last one holding 452.
        frame->pts = pts;
        pts += filled;
        filled = 0;
        return encode (frame);
    }
};

AacWriter::AacWriter (juce::OutputStream& stream, const juce::String& fileName) : state (std::make_unique<State> (stream, fileName)) {}

// Defined here, where State is complete; the header only declares it, and unique_ptr needs the
// whole type to delete it.
AacWriter::~AacWriter() = default;

bool AacWriter::encoderAvailable()
{
    const auto* codec = findEncoder();
    return codec != nullptr && takesPlanarFloat (codec);
}

bool AacWriter::supportsRate (int sampleRate)
{
    const auto* codec = findEncoder();
    return codec != nullptr && takesRate (codec, sampleRate);
}

// Call it once, before write. An early return frees nothing but a buffer nobody owns yet; whatever
// State already holds is released by its destructor.
AacWriter::Opened AacWriter::open (int sampleRate)
{
    auto& s = *state;
    const auto* codec = findEncoder();
    if (codec == nullptr || !takesPlanarFloat (codec))
        return Opened::noEncoder;
    if (!takesRate (codec, sampleRate))
        return Opened::unsupportedRate;

    // The container from the file name alone: no protocol or path of FFmpeg's is involved.
    const auto* format = av_guess_format (nullptr, s.fileName.toRawUTF8(), nullptr);
    // A name ending in another known type, such as .wav, also falls back to ipod, so only the two
    // MP4 kinds can come out.
    if (format == nullptr || (std::string (format->name) != "ipod" && std::string (format->name) != "mp4"))
        format = av_guess_format ("ipod", nullptr, nullptr);
    if (format == nullptr || avformat_alloc_output_context2 (&s.container, format, nullptr, nullptr) < 0 || s.container == nullptr)
        return Opened::cannotCreate;

    auto* buffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (buffer == nullptr)
        return Opened::cannotCreate;
    s.io = avio_alloc_context (buffer, ioBufferSize, 1, &s, nullptr, &State::writePacket, &State::seek);
    if (s.io == nullptr)
    {
        // Until the context exists the buffer belongs to this function; after that State's
        // destructor frees it.
        av_free (buffer);
        return Opened::cannotCreate;
    }
    s.io->seekable = AVIO_SEEKABLE_NORMAL;
    s.container->pb = s.io;
    s.container->flags |= AVFMT_FLAG_CUSTOM_IO;

    s.output = avformat_new_stream (s.container, nullptr);
    s.encoder = avcodec_alloc_context3 (codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.output == nullptr || s.encoder == nullptr || s.frame == nullptr || s.packet == nullptr)
        return Opened::setupFailed;

    s.encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.encoder->sample_rate = sampleRate;
    av_channel_layout_default (&s.encoder->ch_layout, 2);
    s.encoder->bit_rate = bitRate;
    s.encoder->time_base = AVRational{ 1, sampleRate };
    // Such a container keeps the codec's configuration in its header instead of in the packets.
    // The flag has to be set before the encoder is opened.
    if ((s.container->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        s.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Noise substitution off: it codes bands as "noise here" that each
    // decoder fills with noise of its own, so the decoded peaks differ from
    // one player to the next and pass the input's by several dB. Intensity
    // stereo off, and the constant-quantizer coder: at this rate the two
    // keep the decoded waveform closest to what went in (its true peak within
    // about 0.7 dB on loud masters, where the default coder went 1 to 5 dB
    // over), and that coder is the faster one.
    AVDictionary* settings = nullptr;
    av_dict_set (&settings, "aac_coder", "fast", 0);
    av_dict_set (&settings, "aac_pns", "0", 0);
    av_dict_set (&settings, "aac_is", "0", 0);
    const auto opened = avcodec_open2 (s.encoder, codec, &settings);
    av_dict_free (&settings);
    if (opened < 0)
        return Opened::setupFailed;
    // Only after opening does the encoder have the configuration data that the container's header
    // needs.
    if (avcodec_parameters_from_context (s.output->codecpar, s.encoder) < 0)
        return Opened::setupFailed;
    s.output->time_base = AVRational{ 1, sampleRate };

    s.frame->format = AV_SAMPLE_FMT_FLTP;
    s.frame->sample_rate = sampleRate;
    // The frame's capacity. write works out its frame size in the same way, and the two must agree
    // or it would write past the buffers.
    s.frame->nb_samples = s.encoder->frame_size > 0 ? s.encoder->frame_size : 1024;
    if (av_channel_layout_copy (&s.frame->ch_layout, &s.encoder->ch_layout) < 0 || av_frame_get_buffer (s.frame, 0) < 0)
        return Opened::setupFailed;

    if (avformat_write_header (s.container, nullptr) < 0 || s.failed)
        return Opened::cannotCreate;
    s.started = true;
    return Opened::ok;
}

// True means the samples were accepted, not that they are in the stream: up to a frame waits here
// and more may wait inside FFmpeg. finish gives the final answer.
bool AacWriter::write (const std::int16_t* interleaved, int frames)
{
    auto& s = *state;
    if (!s.started || s.finished || s.failed)
        return false;
    const int frameSize = s.encoder->frame_size > 0 ? s.encoder->frame_size : 1024;
    for (int i = 0; i < frames;)
    {
        if (s.filled == 0 && av_frame_make_writable (s.frame) < 0)
            return false;
        // With 1000 of 1024 filled, 100 new frames are split: 24 complete this frame and are sent,
        // and 76 start the next.
        const int take = std::min (frames - i, frameSize - s.filled);
        auto* left = reinterpret_cast<float*> (s.frame->data[0]) + s.filled;
        auto* right = reinterpret_cast<float*> (s.frame->data[1]) + s.filled;
        for (int k = 0; k < take; ++k)
        {
            // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
            left[k] = (float) interleaved[2 * (i + k)] / 32768.0f;
            right[k] = (float) interleaved[2 * (i + k) + 1] / 32768.0f;
        }
        s.filled += take;
        i += take;
        if (s.filled == frameSize && !s.sendFilled())
        {
            s.failed = true;
            return false;
        }
    }
    return true;
}

bool AacWriter::finish()
{
    auto& s = *state;
    if (!s.started || s.finished)
        return false;
    s.finished = true;
    // The last frame may be short: the encoder takes it as it is.
    auto ok = !s.failed && s.sendFilled() && s.encode (nullptr);
    // The trailer call stands first so that it runs even after an encoding failure; with ok in
    // front it would be skipped.
    ok = av_write_trailer (s.container) >= 0 && ok;
    avio_flush (s.io);
    s.stream.flush();
    // The flushes above can still hit a stream error, so both error flags are read after them.
    return ok && !s.failed && s.io->error == 0;
}
} // namespace tunelark
