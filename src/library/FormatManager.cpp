#include "library/FormatManager.h"

#include "interop/ImportedFiles.h"
#include "platform/FFmpegAudioFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

namespace tunelark
{
bool isPlainFile (const juce::File& file)
{
    // The one test every reader of user files goes by, imports' included.
    return Interop::isRegularFile (file);
}

namespace
{
    std::optional<RefusedLength>& lastRefusal()
    {
        thread_local std::optional<RefusedLength> refused;
        return refused;
    }

    bool readId (juce::InputStream& in, const char* expected)
    {
        char id[4];
        return in.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
    }

    // Whether the header of a chunk that WAV files carry after their audio
    // (a known id and a size that fits the rest of the file) starts at `pos`.
    // Only known ids count: audio bytes can look like any four letters.
    bool chunkFollows (juce::InputStream& in, juce::int64 pos, juce::int64 total)
    {
        static const char* const known[]{ "LIST", "list", "id3 ", "ID3 ", "bext", "cue ", "smpl", "fact", "JUNK", "junk", "PAD ",
                                          "FLLR", "inst", "acid", "iXML", "axml", "_PMX", "umid", "levl", "plst", "labl",
                                          "note", "ltxt", "Trkn", "DISP", "cart", "MD5 ", "afsp" };
        if (pos + 8 > total || !in.setPosition (pos))
            return false;
        char id[4];
        if (in.read (id, 4) != 4)
            return false;
        const auto isKnown = [&id] (const char* name) { return std::memcmp (id, name, 4) == 0; };
        if (std::none_of (std::begin (known), std::end (known), isKnown))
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

    // The frames an AIFF stream holds after its sound data's start: none when
    // it has no sound data chunk, whatever its header claims.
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
        return 0;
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
        bool canHandleFile (const juce::File& file) override { return isPlainFile (file) && Base::canHandleFile (file); }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            if (in == nullptr)
                return nullptr;
            const auto start = in->getPosition();

            // A FLAC header counts samples its frames may not hold; what
            // really decodes is measured before JUCE's reader takes the stream.
            juce::int64 decoded = -1; // not measured
            if constexpr (std::is_same_v<Base, juce::FlacAudioFormat>)
            {
                if (flacCountsSamples (*in, start) && in->setPosition (start))
                    decoded = decodedLength (*in).value_or (-1);
                if (!in->setPosition (start))
                    decoded = -1;
            }

            std::unique_ptr<juce::AudioFormatReader> reader (Base::createReaderFor (in, deleteStreamIfOpeningFails));
            if (reader == nullptr)
                return nullptr;

            const auto* file = dynamic_cast<juce::FileInputStream*> (in);
            const auto name = file != nullptr ? file->getFile().getFullPathName() : juce::String ("a stream");
            const auto refuse = [&reader, deleteStreamIfOpeningFails]() -> juce::AudioFormatReader*
            {
                if (!deleteStreamIfOpeningFails)
                    reader->input = nullptr;
                return nullptr;
            };

            // JUCE's AIFF reader decodes 8, 16, 24 and 32 bits only, and
            // divides by a frame's size: a depth of 0, or below 8 bits a
            // channel, makes that 0 and ends the program.
            if constexpr (std::is_same_v<Base, juce::AiffAudioFormat>)
            {
                const auto bits = reader->bitsPerSample;
                if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
                {
                    std::printf ("[library] %s claims %u bits a sample, which can't be read\n", name.toRawUTF8(), bits);
                    return refuse();
                }
            }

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
                // JUCE reads the header's unsigned frame count as an int, so a
                // count past 2^31 arrives negative.
                if (const auto held = aiffFramesHeld (*in, start, bytesPerFrame))
                    reader->lengthInSamples = reader->lengthInSamples < 0 ? *held : juce::jmin (reader->lengthInSamples, *held);
            }
            else if constexpr (std::is_same_v<Base, juce::FlacAudioFormat>)
            {
                if (decoded >= 0)
                    reader->lengthInSamples = juce::jmin (reader->lengthInSamples, decoded);
            }

            const bool tooLong = reader->lengthInSamples > maxReadableFrames || reader->lengthInSamples < 0;
            // A header can claim up to 65,535 channels: every reader's user
            // reads a block of all of them, gigabytes for a few frames.
            const bool oddChannels = reader->numChannels < 1 || reader->numChannels > (unsigned int) maxReadableChannels;
            if (tooLong || oddChannels)
            {
                if (tooLong)
                {
                    std::printf ("[library] %s claims %lld frames, more than can be read\n", name.toRawUTF8(),
                                 (long long) reader->lengthInSamples);
                    if (reader->lengthInSamples > 0)
                        lastRefusal() = RefusedLength{ reader->lengthInSamples, reader->sampleRate };
                }
                else
                    std::printf ("[library] %s claims %u channels, which no music file has\n", name.toRawUTF8(), reader->numChannels);
                return refuse();
            }
            return reader.release();
        }
    };
} // namespace

std::optional<RefusedLength> takeRefusedLength()
{
    return std::exchange (lastRefusal(), std::nullopt);
}

std::unique_ptr<juce::AudioFormatManager> makeFormatManager()
{
    // JUCE's basic formats, in the order registerBasicFormats gives them, but
    // for MP3: JUCE's decoder writes past its arrays on crafted frames, plays
    // the encoder's delay and padding as audio and counts frames a cut-off
    // file lacks. FFmpeg's reads the LAME/Xing header and decodes gaplessly.
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerFormat (new CheckedFormat<juce::WavAudioFormat>(), true);
    manager->registerFormat (new CheckedFormat<juce::AiffAudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<juce::FlacAudioFormat>(), false);
    manager->registerFormat (new CheckedFormat<juce::OggVorbisAudioFormat>(), false);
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
