#include "library/FormatManager.h"

#include "platform/FFmpegAudioFormat.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

namespace tunelark
{
namespace
{
    bool readId (juce::InputStream& in, const char* expected)
    {
        char id[4];
        return in.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
    }

    // Whether a plausible chunk header (four printable characters and a size
    // that fits the rest of the file) starts at `pos`.
    bool chunkFollows (juce::InputStream& in, juce::int64 pos, juce::int64 total)
    {
        if (pos + 8 > total || !in.setPosition (pos))
            return false;
        char id[4];
        if (in.read (id, 4) != 4)
            return false;
        for (const auto c : id)
            if (c < 0x20 || c > 0x7e)
                return false;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        return pos + 8 + size <= total;
    }

    // The frames a WAV stream holds after its data chunk's start. A data size
    // of 0 or 0xFFFFFFFF is what a recorder leaves when it never came back to
    // write the header: the audio then runs to the end of the file. Nothing
    // when the stream has no data chunk to find.
    std::optional<juce::int64> wavFramesHeld (juce::InputStream& in, juce::int64 start, int bytesPerFrame)
    {
        const auto total = in.getTotalLength();
        if (bytesPerFrame <= 0 || total < 0 || !in.setPosition (start))
            return std::nullopt;
        char riff[4];
        if (in.read (riff, 4) != 4)
            return std::nullopt;
        const bool rf64 = std::memcmp (riff, "RF64", 4) == 0;
        if (!rf64 && std::memcmp (riff, "RIFF", 4) != 0)
            return std::nullopt;
        in.readInt(); // the RIFF size, as unreliable as the data size in such files
        if (!readId (in, "WAVE"))
            return std::nullopt;

        juce::int64 ds64DataSize = 0;
        for (auto pos = start + 12; pos + 8 <= total;)
        {
            if (!in.setPosition (pos))
                return std::nullopt;
            char id[4];
            in.read (id, 4);
            const auto size = (juce::uint32) in.readInt();
            if (rf64 && std::memcmp (id, "ds64", 4) == 0 && size >= 28)
            {
                in.readInt64(); // RIFF size
                ds64DataSize = in.readInt64();
            }
            else if (std::memcmp (id, "data", 4) == 0)
            {
                const auto dataStart = pos + 8;
                const auto held = juce::jmax<juce::int64> (0, total - dataStart);
                const juce::int64 declared = rf64 && ds64DataSize > 0 ? ds64DataSize : (juce::int64) size;
                bool unfinished = declared == 0 || declared == 0xFFFFFFFFLL;
                // A data size of 0 right before another chunk is a file that
                // truly holds no audio; that chunk is not sound to play.
                if (declared == 0 && chunkFollows (in, dataStart, total))
                    unfinished = false;
                return (unfinished ? held : juce::jmin (declared, held)) / bytesPerFrame;
            }
            pos += 8 + (juce::int64) size + (size & 1);
        }
        return std::nullopt;
    }

    // The frames an AIFF stream holds after its sound data's start.
    std::optional<juce::int64> aiffFramesHeld (juce::InputStream& in, juce::int64 start, int bytesPerFrame)
    {
        const auto total = in.getTotalLength();
        if (bytesPerFrame <= 0 || total < 0 || !in.setPosition (start) || !readId (in, "FORM"))
            return std::nullopt;
        in.readIntBigEndian();
        char kind[4];
        if (in.read (kind, 4) != 4 || (std::memcmp (kind, "AIFF", 4) != 0 && std::memcmp (kind, "AIFC", 4) != 0))
            return std::nullopt;

        for (auto pos = start + 12; pos + 8 <= total;)
        {
            if (!in.setPosition (pos))
                return std::nullopt;
            char id[4];
            in.read (id, 4);
            const auto size = (juce::uint32) in.readIntBigEndian();
            if (std::memcmp (id, "SSND", 4) == 0)
            {
                const auto offset = (juce::uint32) in.readIntBigEndian();
                const auto dataStart = pos + 16 + (juce::int64) offset;
                return juce::jmax<juce::int64> (0, total - dataStart) / bytesPerFrame;
            }
            pos += 8 + (juce::int64) size + (size & 1);
        }
        return std::nullopt;
    }

    // The samples in the whole MPEG audio frames the stream holds from start,
    // read by walking the frame headers; none when the walk loses the frames
    // before the end (junk, tags other than a closing ID3v1), where the
    // header's count is all there is to go by.
    std::optional<juce::int64> mp3SamplesHeld (juce::InputStream& in, juce::int64 start)
    {
        const auto total = in.getTotalLength();
        if (total <= 0 || !in.setPosition (start))
            return std::nullopt;

        juce::HeapBlock<juce::uint8> block (65536);
        juce::int64 blockStart = start, blockEnd = start;
        const auto bytesAt = [&] (juce::int64 pos, juce::uint8* out, int count)
        {
            if (pos < blockStart || pos + count > blockEnd)
            {
                if (!in.setPosition (pos))
                    return false;
                blockStart = pos;
                blockEnd = pos + juce::jmax (0, in.read (block.get(), 65536));
                if (pos + count > blockEnd)
                    return false;
            }
            std::memcpy (out, block.get() + (pos - blockStart), (size_t) count);
            return true;
        };

        auto pos = start;
        juce::uint8 h[10];
        if (bytesAt (pos, h, 10) && std::memcmp (h, "ID3", 3) == 0)
            pos += 10 + ((juce::int64) (h[6] & 0x7f) << 21 | (h[7] & 0x7f) << 14 | (h[8] & 0x7f) << 7 | (h[9] & 0x7f)) +
                   ((h[5] & 0x10) ? 10 : 0);

        static const int bitrates[2][3][16]{ { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
                                               { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
                                               { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } },
                                             { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
                                               { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
                                               { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } } };
        static const int rates[3][3]{ { 44100, 48000, 32000 }, { 22050, 24000, 16000 }, { 11025, 12000, 8000 } };

        juce::int64 samples = 0;
        int frames = 0;
        for (;;)
        {
            if (!bytesAt (pos, h, 4))
                break;                           // fewer than four bytes left: the end
            const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
            const int layer = (h[1] >> 1) & 3;   // 3 Layer I, 2 Layer II, 1 Layer III
            const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
            if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 0 || rateIndex == 3 || bitrateIndex == 0 ||
                bitrateIndex == 15)
            {
                // Only a closing ID3v1 tag may follow the last frame.
                const auto left = total - pos;
                if (frames > 0 && left == 128 && std::memcmp (h, "TAG", 3) == 0)
                    break;
                return std::nullopt;
            }
            const bool mpeg1 = version == 3;
            const int bitrate = bitrates[mpeg1 ? 0 : 1][3 - layer][bitrateIndex] * 1000;
            const int rate = rates[mpeg1 ? 0 : (version == 2 ? 1 : 2)][rateIndex];
            const int length =
                layer == 3 ? (12 * bitrate / rate + padding) * 4 : (layer == 1 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
            if (length < 4 || pos + length > total)
                break; // a frame cut off by the end of the file
            samples += layer == 3 ? 384 : (layer == 1 && !mpeg1 ? 576 : 1152);
            ++frames;
            pos += length;
        }
        if (frames == 0)
            return std::nullopt;
        return samples;
    }

    // False only for a FLAC stream whose header leaves its length open (a
    // stream written live): JUCE then claims no length, so there is nothing
    // to measure against.
    bool flacCountsSamples (juce::InputStream& in, juce::int64 start)
    {
        juce::uint8 head[26];
        if (!in.setPosition (start) || in.read (head, sizeof (head)) != (int) sizeof (head) || std::memcmp (head, "fLaC", 4) != 0)
            return true;
        // STREAMINFO's 36-bit sample count ends its 18th byte.
        const auto total = ((juce::uint64) (head[21] & 0x0f) << 32) | ((juce::uint64) head[22] << 24) | ((juce::uint64) head[23] << 16) |
                           ((juce::uint64) head[24] << 8) | (juce::uint64) head[25];
        return total != 0;
    }

    // One of the manager's formats, whose readers claim no more than their
    // file holds: a header can promise an hour that a cut-off download lacks,
    // and every user of the reader would play, analyse and list that hour.
    template <typename Base>
    class CheckedFormat final : public Base
    {
    public:
        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            if (in == nullptr)
                return nullptr;
            const auto start = in->getPosition();

            // A FLAC header counts samples its frames may not hold; what
            // really decodes is measured before JUCE's reader takes the stream.
            std::optional<juce::int64> decoded;
            if constexpr (std::is_same_v<Base, juce::FlacAudioFormat>)
            {
                if (flacCountsSamples (*in, start) && in->setPosition (start))
                    decoded = decodedLength (*in);
                if (!in->setPosition (start))
                    decoded.reset();
            }

            std::unique_ptr<juce::AudioFormatReader> reader (Base::createReaderFor (in, deleteStreamIfOpeningFails));
            if (reader == nullptr)
                return nullptr;

            // JUCE's PCM readers seek before every read, so the stream can be
            // looked at again here.
            const auto bytesPerFrame = (int) (reader->numChannels * reader->bitsPerSample / 8);
            if constexpr (std::is_same_v<Base, juce::WavAudioFormat>)
            {
                if (const auto held = wavFramesHeld (*in, start, bytesPerFrame))
                    reader->lengthInSamples = *held;
            }
            else if constexpr (std::is_same_v<Base, juce::AiffAudioFormat>)
            {
                if (const auto held = aiffFramesHeld (*in, start, bytesPerFrame))
                    reader->lengthInSamples = juce::jmin (reader->lengthInSamples, *held);
            }
            else if constexpr (std::is_same_v<Base, juce::FlacAudioFormat>)
            {
                if (decoded)
                    reader->lengthInSamples = juce::jmin (reader->lengthInSamples, *decoded);
            }

            // A VBR header counts the frames of the whole track, also in a
            // download cut short; what the file holds is counted instead.
            if constexpr (std::is_same_v<Base, juce::MP3AudioFormat>)
            {
                const auto here = in->getPosition();
                if (const auto held = mp3SamplesHeld (*in, start))
                    reader->lengthInSamples = juce::jmin (reader->lengthInSamples, *held);
                in->setPosition (here);
            }

            // JUCE's MP3 reader counts 1152 samples in every frame, but below
            // 32 kHz (MPEG-2 and 2.5) a frame holds 576: it would claim twice
            // the length, pad it with silence and seek to the wrong places.
            // Such files are left to the FFmpeg reader that follows it.
            if constexpr (std::is_same_v<Base, juce::MP3AudioFormat>)
            {
                if (reader->sampleRate < 32000.0)
                {
                    if (!deleteStreamIfOpeningFails)
                        reader->input = nullptr;
                    return nullptr;
                }
            }

            if (reader->lengthInSamples > maxReadableFrames)
            {
                const auto* file = dynamic_cast<juce::FileInputStream*> (in);
                std::printf ("[library] %s claims %lld frames, more than can be read\n",
                             file != nullptr ? file->getFile().getFullPathName().toRawUTF8() : "a stream",
                             (long long) reader->lengthInSamples);
                if (!deleteStreamIfOpeningFails)
                    reader->input = nullptr;
                return nullptr;
            }
            return reader.release();
        }
    };
} // namespace

std::unique_ptr<juce::AudioFormatManager> makeFormatManager()
{
    // JUCE's basic formats, in the order registerBasicFormats gives them.
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerFormat (new CheckedFormat<juce::WavAudioFormat>(), true);
    manager->registerFormat (new CheckedFormat<juce::AiffAudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<juce::FlacAudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<juce::OggVorbisAudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<juce::MP3AudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<FFmpegAudioFormat>(), false);
    return manager;
}

juce::AudioFormatManager& sharedFormatManager()
{
    // A function-local static is made exactly once even under racing first
    // calls; it is leaked on purpose so threads running at exit still find it.
    static juce::AudioFormatManager* const manager = makeFormatManager().release();
    return *manager;
}
} // namespace tunelark
