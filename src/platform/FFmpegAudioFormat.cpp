#include "platform/FFmpegAudioFormat.h"

#include "interop/ImportedFiles.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace tunelark
{
namespace
{
    constexpr int ioBufferSize = 1 << 16;

    // FFmpeg reads through this from the JUCE stream the reader owns.
    int readFromStream (void* opaque, uint8_t* buffer, int size)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        const int got = stream->read (buffer, size);
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekInStream (void* opaque, int64_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        if ((whence & AVSEEK_SIZE) != 0)
        {
            const auto total = stream->getTotalLength();
            return total >= 0 ? total : AVERROR (ENOSYS);
        }

        juce::int64 target = 0;
        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET: target = offset; break;
            case SEEK_CUR: target = stream->getPosition() + offset; break;
            case SEEK_END:
            {
                const auto total = stream->getTotalLength();
                if (total < 0)
                    return AVERROR (ENOSYS);
                target = total + offset;
                break;
            }
            default: return AVERROR (EINVAL);
        }
        if (target < 0 || ! stream->setPosition (target))
            return AVERROR (EIO);
        return target;
    }

    class FFmpegReader : public juce::AudioFormatReader
    {
    public:
        explicit FFmpegReader (juce::InputStream* source) : juce::AudioFormatReader (source, "FFmpeg media") {}

        // Where decoding ended when the length was found; 0 when nothing decoded.
        juce::int64 decodedEnd = 0;

        ~FFmpegReader() override
        {
            av_frame_free (&frame);
            av_packet_free (&packet);
            swr_free (&resampler);
            avcodec_free_context (&decoder);
            avformat_close_input (&formatContext);
            if (io != nullptr)
                av_freep (&io->buffer);
            avio_context_free (&io);
        }

        // Opens the container and the first audio stream's decoder. On failure
        // the stream stays with the caller (the reader's destructor won't delete it).
        bool open()
        {
            auto* ioBuffer = static_cast<uint8_t*> (av_malloc (ioBufferSize));
            if (ioBuffer == nullptr)
                return false;
            io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
            if (io == nullptr)
            {
                av_free (ioBuffer);
                return false;
            }

            formatContext = avformat_alloc_context();
            if (formatContext == nullptr)
                return false;
            formatContext->pb = io;
            formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
            if (avformat_open_input (&formatContext, nullptr, nullptr, nullptr) < 0)
                return false; // avformat_open_input frees the context on failure
            if (avformat_find_stream_info (formatContext, nullptr) < 0)
                return false;

            const AVCodec* codec = nullptr;
            streamIndex = av_find_best_stream (formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (streamIndex < 0 || codec == nullptr)
                return false;

            auto* stream = formatContext->streams[streamIndex];
            for (unsigned i = 0; i < formatContext->nb_streams; ++i)
                if ((int) i != streamIndex)
                    formatContext->streams[i]->discard = AVDISCARD_ALL;

            if (! openDecoder())
                return false;

            const int channels = decoder->ch_layout.nb_channels;
            if (decoder->sample_rate <= 0 || channels <= 0 || channels > 64)
                return false;

            packet = av_packet_alloc();
            frame = av_frame_alloc();
            if (packet == nullptr || frame == nullptr)
                return false;

            timeBase = stream->time_base;
            origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

            // Where the stream really starts, priming packets included: seeking
            // to the start time would skip those, and seeking before the first
            // packet confuses the raw demuxers.
            firstTimestamp = origin;
            while (av_read_frame (formatContext, packet) >= 0)
            {
                const bool ours = packet->stream_index == streamIndex;
                if (ours)
                    firstTimestamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : (packet->pts != AV_NOPTS_VALUE ? packet->pts : origin);
                av_packet_unref (packet);
                if (ours)
                    break;
            }

            sampleRate = decoder->sample_rate;
            numChannels = (unsigned int) channels;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = findLength();
            readMetadata();

            pending.setSize (channels, 0);
            return true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            auto* const* dest = reinterpret_cast<float* const*> (destChannels);
            auto clearDest = [&] (int from, int count)
            {
                for (int c = 0; c < numDestChannels; ++c)
                    if (dest[c] != nullptr)
                        juce::FloatVectorOperations::clear (dest[c] + startOffsetInDestBuffer + from, count);
            };

            int done = 0;
            // Before the start of the file there is silence.
            if (startSampleInFile < 0)
            {
                const int lead = (int) juce::jmin<juce::int64> (numSamples, -startSampleInFile);
                clearDest (0, lead);
                done = lead;
            }

            while (done < numSamples)
            {
                const auto want = startSampleInFile + done;
                if (want >= lengthInSamples && lengthInSamples > 0)
                    break;

                if (! positionAt (want))
                    break;

                const auto offset = (int) (want - pendingFirst);
                const int available = pendingCount - offset;
                const int count = juce::jmin (available, numSamples - done);
                for (int c = 0; c < numDestChannels; ++c)
                {
                    if (dest[c] == nullptr)
                        continue;
                    const int from = juce::jmin (c, (int) numChannels - 1);
                    juce::FloatVectorOperations::copy (dest[c] + startOffsetInDestBuffer + done,
                                                       pending.getReadPointer (from, offset), count);
                }
                done += count;
            }

            if (done < numSamples)
                clearDest (done, numSamples - done);
            return true;
        }

    private:
        AVIOContext* io = nullptr;
        AVFormatContext* formatContext = nullptr;
        AVCodecContext* decoder = nullptr;
        SwrContext* resampler = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        int streamIndex = -1;
        AVRational timeBase { 1, 1 };
        int64_t origin = 0;
        int64_t firstTimestamp = 0;

        // The decoded frame in hand: samples [pendingFirst, pendingFirst + pendingCount).
        juce::AudioBuffer<float> pending;
        juce::int64 pendingFirst = 0;
        int pendingCount = 0;
        juce::int64 nextSample = 0;   // the file position of the next decoded sample
        bool needPosition = true;     // the next frame's position comes from its time stamp
        bool finished = false;

        juce::int64 toSamples (int64_t timestamp) const
        {
            return av_rescale_q (timestamp - origin, timeBase, AVRational { 1, (int) sampleRate });
        }

        // The containers' own counts can't all be trusted (a length guessed from
        // the bit rate, a last ALAC packet counted whole), so the length is where
        // decoding really ends: the tail is decoded from shortly before the
        // container's end, or the whole stream when it gives no end.
        juce::int64 findLength()
        {
            const auto* stream = formatContext->streams[streamIndex];
            juce::int64 claimed = 0;
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                claimed = av_rescale_q (stream->duration, timeBase, AVRational { 1, (int) sampleRate });
            else if (formatContext->duration != AV_NOPTS_VALUE && formatContext->duration > 0)
                claimed = av_rescale (formatContext->duration, (int64_t) sampleRate, AV_TIME_BASE);

            juce::int64 end = 0;
            const auto tail = (juce::int64) sampleRate * 2;
            if (claimed > tail)
            {
                seekBefore (claimed - tail);
                while (decodeFrame())
                    end = nextSample;
            }
            if (end == 0) // no end given, or the given one lies past the real one
            {
                seekBefore (0);
                while (decodeFrame())
                    end = nextSample;
            }

            seekBefore (0);
            decodedEnd = end;
            // A stream of which nothing decodes holds no audio, whatever its
            // header promises: its readers would hand out silence of that length.
            return end;
        }

        void readMetadata()
        {
            auto take = [this] (AVDictionary* tags)
            {
                const auto text = [] (const char* bytes) { return Interop::textFromBytes (bytes, std::strlen (bytes)); };
                const AVDictionaryEntry* entry = nullptr;
                while ((entry = av_dict_get (tags, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
                {
                    // A tag's bytes are copied from the file as they stand and need
                    // not be UTF-8: read as JUCE's UTF-8 they run past the text's end.
                    const auto key = text (entry->key);
                    const auto value = text (entry->value).trim();
                    if (value.isNotEmpty() && ! metadataValues.containsKey (key))
                        metadataValues.set (key, value);
                }
            };
            take (formatContext->metadata);
            take (formatContext->streams[streamIndex]->metadata);

            // The reader keys that the tag reader looks for under other names here.
            auto alias = [this] (const char* key, const char* from)
            {
                if (! metadataValues.containsKey (key) && metadataValues.containsKey (from))
                    metadataValues.set (key, metadataValues[from]);
            };
            alias ("comments", "comment");
            alias ("year", "date");
        }

        // Makes the frame in hand hold the sample at `position`, decoding forward
        // or seeking as needed. False at the end of the stream.
        bool positionAt (juce::int64 position)
        {
            if (pendingCount > 0 && position >= pendingFirst && position < pendingFirst + pendingCount)
                return true;

            // A short way ahead is cheaper to decode through than to seek to.
            const bool ahead = position >= nextSample && position - nextSample < (juce::int64) sampleRate * 2;
            if (! ahead)
                seekBefore (position);

            for (int attempt = 0;; ++attempt)
            {
                while (decodeFrame())
                {
                    if (position < pendingFirst + pendingCount)
                    {
                        if (position >= pendingFirst)
                            return true;
                        break; // landed after the position: seek further back
                    }
                }
                if (pendingCount > 0 && position < pendingFirst && attempt < 4)
                {
                    seekBefore (position - (juce::int64) sampleRate * (2 << attempt));
                    continue;
                }
                return false;
            }
        }

        bool openDecoder()
        {
            avcodec_free_context (&decoder);
            const auto* stream = formatContext->streams[streamIndex];
            const auto* codec = avcodec_find_decoder (stream->codecpar->codec_id);
            if (codec == nullptr)
                return false;
            decoder = avcodec_alloc_context3 (codec);
            if (decoder != nullptr && avcodec_parameters_to_context (decoder, stream->codecpar) >= 0)
            {
                decoder->pkt_timebase = stream->time_base;
                if (avcodec_open2 (decoder, codec, nullptr) >= 0)
                    return true;
            }
            avcodec_free_context (&decoder);
            return false;
        }

        void seekBefore (juce::int64 position)
        {
            // Decoders need some audio before the position to settle (AAC's
            // overlap, Opus's pre-roll), so the seek aims a little earlier.
            const auto preroll = (juce::int64) sampleRate / 2;
            const auto target = position - preroll;
            bool sought = false;
            if (target > 0 && decoder != nullptr)
            {
                const auto timestamp = av_rescale_q (target, AVRational { 1, (int) sampleRate }, timeBase) + origin;
                sought = av_seek_frame (formatContext, streamIndex, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
                if (sought)
                    avcodec_flush_buffers (decoder);
            }
            if (! sought)
            {
                // Back to the very first packet with a fresh decoder, so reading
                // from the start gives exactly what a newly opened reader gives.
                av_seek_frame (formatContext, streamIndex, firstTimestamp, AVSEEK_FLAG_BACKWARD);
                openDecoder();
            }
            pendingCount = 0;
            needPosition = true;
            finished = decoder == nullptr;
        }

        // Decodes the next frame into `pending`. False at the end of the stream.
        bool decodeFrame()
        {
            while (! finished)
            {
                const int received = avcodec_receive_frame (decoder, frame);
                if (received == 0)
                {
                    const bool ok = takeFrame();
                    av_frame_unref (frame);
                    if (ok)
                        return true;
                    continue;
                }
                if (received == AVERROR_EOF)
                {
                    finished = true;
                    break;
                }
                if (received != AVERROR (EAGAIN))
                {
                    finished = true;
                    break;
                }

                const int read = av_read_frame (formatContext, packet);
                if (read < 0)
                {
                    avcodec_send_packet (decoder, nullptr); // drain what the decoder holds
                    continue;
                }
                if (packet->stream_index == streamIndex)
                    avcodec_send_packet (decoder, packet); // a damaged packet is skipped
                av_packet_unref (packet);
            }
            pendingCount = 0;
            return false;
        }

        bool takeFrame()
        {
            const int count = frame->nb_samples;
            if (count <= 0)
                return false;
            if (frame->ch_layout.nb_channels != (int) numChannels || frame->sample_rate != (int) sampleRate)
                return false; // a stream that changes shape midway is cut at the change

            if (! ensureResampler())
                return false;

            pending.setSize ((int) numChannels, count, false, false, true);
            auto* const* out = reinterpret_cast<uint8_t* const*> (pending.getArrayOfWritePointers());
            const int converted = swr_convert (resampler, const_cast<uint8_t**> (out), count,
                                               const_cast<const uint8_t**> (frame->extended_data), count);
            if (converted <= 0)
                return false;

            juce::int64 first = nextSample;
            if (needPosition)
            {
                const auto stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
                if (stamp != AV_NOPTS_VALUE)
                    first = toSamples (stamp);
                needPosition = false;
            }

            pendingFirst = first;
            pendingCount = converted;
            nextSample = first + converted;

            // Samples before the start (encoder priming with negative stamps) are dropped.
            if (pendingFirst < 0)
            {
                const auto drop = (int) juce::jmin<juce::int64> (pendingCount, -pendingFirst);
                for (int c = 0; c < (int) numChannels; ++c)
                    std::memmove (pending.getWritePointer (c), pending.getReadPointer (c, drop),
                                  sizeof (float) * (size_t) (pendingCount - drop));
                pendingCount -= drop;
                pendingFirst = 0;
            }
            return pendingCount > 0;
        }

        bool ensureResampler()
        {
            if (resampler != nullptr)
                return true;
            // Only the sample format changes: same rate, same channels, planar float out.
            AVChannelLayout layout {};
            av_channel_layout_copy (&layout, &frame->ch_layout);
            if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default (&layout, (int) numChannels);
            const int result = swr_alloc_set_opts2 (&resampler, &layout, AV_SAMPLE_FMT_FLTP, (int) sampleRate,
                                                    &layout, (AVSampleFormat) frame->format, (int) sampleRate, 0, nullptr);
            av_channel_layout_uninit (&layout);
            if (result < 0 || swr_init (resampler) < 0)
            {
                swr_free (&resampler);
                return false;
            }
            return true;
        }

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFmpegReader)
    };
} // namespace

FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat ("FFmpeg media", juce::StringArray { ".m4a", ".mp4", ".aac", ".alac", ".caf", ".opus", ".mp3" })
{
    installFFmpegLogForwarding();
}

FFmpegAudioFormat::~FFmpegAudioFormat() = default;

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FFmpegReader> (sourceStream);
    if (reader->open())
        return reader.release();

    // The reader must not delete a stream that stays with the caller.
    reader->input = nullptr;
    reader.reset();
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

std::optional<juce::int64> decodedLength (juce::InputStream& stream)
{
    installFFmpegLogForwarding();
    FFmpegReader reader (&stream);
    const bool opened = reader.open();
    reader.input = nullptr; // the stream stays the caller's
    if (! opened)
        return std::nullopt;
    return reader.decodedEnd;
}

void installFFmpegLogForwarding()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        av_log_set_level (AV_LOG_ERROR);
        av_log_set_callback ([] (void* avcl, int level, const char* format, va_list args)
        {
            if (level > av_log_get_level())
                return;
            char line[1024];
            int prefix = 1;
            av_log_format_line2 (avcl, level, format, args, line, sizeof (line), &prefix);
            // FFmpeg's messages quote names and tags from the file.
            const auto message = Interop::textFromBytes (line, std::strlen (line)).trimEnd();
            if (message.isNotEmpty())
                std::printf ("FFmpeg: %s\n", message.toRawUTF8());
        });
    });
}
} // namespace tunelark
