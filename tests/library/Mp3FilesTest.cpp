// MP3s through the shared format manager: decoded without the encoder's delay
// and padding, as long as what the file really holds when it was cut off,
// and damaged frames decoded or refused without writing outside any array.

#include "library/FormatManager.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
constexpr int seconds = 20;

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// What FFmpeg's own command decodes, gapless, as float samples: the reference.
juce::AudioBuffer<float> referenceDecode (const juce::File& file, TempFolder& temp)
{
    const auto wav = temp.file (file.getFileNameWithoutExtension() + ".reference.wav");
    if (!ffmpegConvert (file, wav, { "-c:a", "pcm_f32le" }))
        return {};
    return readWhole (wav);
}

// Every MPEG-1 layer III frame header after any ID3v2 tag, marked joint
// stereo with intensity stereo on: the decoder then reads the right
// channel's scale factors as intensity positions.
juce::MemoryBlock withIntensityStereo (juce::MemoryBlock bytes)
{
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t pos = 0;
    if (size > 10 && std::memcmp (b, "ID3", 3) == 0)
        pos = 10 + (size_t) (((b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f));
    static const int kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    static const int rates[] { 44100, 48000, 32000, 0 };
    int changed = 0;
    while (pos + 4 <= size)
    {
        const auto* h = b + pos;
        const int bitrate = kbps[h[2] >> 4], rate = rates[(h[2] >> 2) & 3];
        if (h[0] != 0xff || (h[1] & 0xfe) != 0xfa || bitrate == 0 || rate == 0)
        {
            ++pos;
            continue;
        }
        b[pos + 3] = (juce::uint8) ((b[pos + 3] & 0x0f) | 0x40 | 0x10); // joint stereo, intensity on, M/S off
        ++changed;
        pos += (size_t) (144000 * bitrate / rate + ((h[2] >> 1) & 1));
    }
    EXPECT_GT (changed, 100);
    return bytes;
}

class Mp3Files : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveProgram ("ffmpeg") || !haveProgram ("sox"))
            GTEST_SKIP() << "ffmpeg and sox are not installed (tools/setup installs them)";
        for (const auto rate : { 44100, 22050 })
        {
            const auto wav = temp.file ("source" + juce::String (rate) + ".wav");
            ASSERT_TRUE (runProgram ({ "sox", "-n", "-r", juce::String (rate), "-c", "2", "-b", "16", wav.getFullPathName(), "synth",
                                       juce::String (seconds), "sine", "200-2000", "sine", "300-3500", "gain", "-3" }));
        }
    }

    juce::File encode (const juce::String& name, int rate, const juce::StringArray& arguments)
    {
        const auto file = temp.file (name);
        juce::StringArray all { "-c:a", "libmp3lame" };
        all.addArray (arguments);
        EXPECT_TRUE (ffmpegConvert (temp.file ("source" + juce::String (rate) + ".wav"), file, all)) << name;
        return file;
    }

    juce::File cut (const juce::File& whole, const juce::String& name, size_t size)
    {
        const auto bytes = bytesOf (whole);
        const auto file = temp.file (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), juce::jmin (size, bytes.getSize())));
        return file;
    }

    TempFolder temp;
};
} // namespace

// Each reader gives what FFmpeg's own gapless decode gives, sample for sample
// from the first, and is exactly as long: a whole file as long as its source,
// a cut-off one as long as what its frames hold, not what its header says.
TEST_F (Mp3Files, DecodeGaplesslyToWhatTheFileHolds)
{
    const auto cbr = encode ("cbr.mp3", 44100, { "-b:a", "192k" });
    const auto vbr = encode ("vbr.mp3", 44100, { "-q:a", "4" });
    const auto low = encode ("22 kHz.mp3", 22050, { "-b:a", "64k" });

    struct Row
    {
        juce::File file;
        juce::int64 sourceFrames; // the source's length for a whole file, -1 for a cut one
    };
    const std::vector<Row> rows {
        { cbr, 44100 * seconds },
        { vbr, 44100 * seconds },
        { low, 22050 * seconds },
        { cut (cbr, "cbr tenth.mp3", bytesOf (cbr).getSize() / 10), -1 },
        { cut (vbr, "vbr tenth.mp3", bytesOf (vbr).getSize() / 10), -1 },
        { cut (vbr, "1402 bytes.mp3", 1402), -1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.file.getFileName().toStdString());
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (row.file));
        ASSERT_NE (reader, nullptr);
        const auto reference = referenceDecode (row.file, temp);
        if (row.sourceFrames > 0)
        {
            EXPECT_EQ (reader->lengthInSamples, row.sourceFrames);
            EXPECT_EQ (reference.getNumSamples(), row.sourceFrames);
        }
        else
        {
            // Cut inside a frame, the last part-frame may or may not decode.
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) reference.getNumSamples(), 1152.0);
            EXPECT_LT (reader->lengthInSamples, 44100 * seconds / 5);
        }

        const int length = (int) juce::jmin<juce::int64> (reader->lengthInSamples, reference.getNumSamples());
        juce::AudioBuffer<float> decoded (2, (int) reader->lengthInSamples + 1000);
        decoded.clear();
        ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
        for (int c = 0; c < 2; ++c)
        {
            // A part-frame at the cut may decode differently; everything before it is the same.
            const int compared = row.sourceFrames > 0 ? length : juce::jmax (0, length - 2304);
            float worst = 0.0f;
            for (int i = 0; i < compared; ++i)
                worst = juce::jmax (worst, std::abs (decoded.getSample (c, i) - reference.getSample (c, i)));
            EXPECT_LT (worst, 1.0e-4f) << "channel " << c;
            EXPECT_EQ (decoded.getMagnitude (c, (int) reader->lengthInSamples, 1000), 0.0f) << "channel " << c;
        }
    }
}

// Every frame turned into intensity stereo, or cut and bit-flipped: the file
// decodes or is refused, reads stay inside the buffers (the sanitizer builds
// check that), and what comes out is finite.
TEST_F (Mp3Files, DamagedFramesDecodeOrAreRefused)
{
    const auto cbr = encode ("source.mp3", 44100, { "-b:a", "128k" });
    auto flipped = bytesOf (cbr);
    juce::Random random (83);
    for (size_t i = 2000; i < flipped.getSize(); i += 97)
        flipped[i] = (char) (flipped[i] ^ (1 << random.nextInt (8)));

    const std::vector<std::pair<juce::String, juce::MemoryBlock>> rows {
        { "intensity.mp3", withIntensityStereo (bytesOf (cbr)) },
        { "flipped.mp3", flipped },
        { "header only.mp3", juce::MemoryBlock (bytesOf (cbr).getData(), 600) },
    };
    for (const auto& [name, bytes] : rows)
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = temp.file (name);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        if (reader == nullptr)
            continue;
        EXPECT_EQ (reader->getFormatName(), "FFmpeg media");
        ASSERT_LE (reader->lengthInSamples, 44100 * seconds + 1152);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << "frame " << i;
    }
}
