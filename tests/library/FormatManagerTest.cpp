#include "library/FormatManager.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace testsupport;

namespace
{
struct Case
{
    const char* extension;
    juce::StringArray ffmpegArguments; // empty: the source WAV itself
    double rate;
    bool lossless;
    bool gapless; // the container knows the encoder's delay, so samples line up exactly
    const char* name = nullptr; // the test's name where the extension appears twice
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "wav", {}, 44100, true, true },
        { "aif", { "-c:a", "pcm_s16be", "-f", "aiff" }, 44100, true, true },
        { "aiff", { "-c:a", "pcm_s16be" }, 44100, true, true },
        { "flac", { "-c:a", "flac" }, 44100, true, true },
        { "caf", { "-c:a", "alac" }, 44100, true, true },
        { "alac", { "-c:a", "alac", "-f", "ipod" }, 44100, true, true },
        { "m4a", { "-c:a", "aac", "-b:a", "192k" }, 44100, false, true },
        { "mp4", { "-c:a", "aac", "-b:a", "192k" }, 44100, false, true },
        { "aac", { "-c:a", "aac", "-b:a", "192k", "-f", "adts" }, 44100, false, false },
        // The LAME header gives the encoder's delay and padding.
        { "mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 44100, false, true },
        // Below 32 kHz an MP3's frames hold half as many samples (MPEG-2 and 2.5).
        { "mp3", { "-c:a", "libmp3lame", "-b:a", "64k" }, 22050, false, true, "mp3_22050" },
        { "ogg", { "-c:a", "libvorbis", "-q:a", "6" }, 44100, false, true },
        { "opus", { "-c:a", "libopus", "-b:a", "160k" }, 48000, false, true },
    };
    return all;
}

constexpr int sourceFrames (double rate) { return (int) (rate * 2); }

// Two rising chirps, different on each channel: no two stretches look alike,
// so a shift of the decoded audio shows as a shift, not as a period of a sine.
juce::AudioBuffer<float> makeSource (double rate)
{
    const int frames = sourceFrames (rate);
    juce::AudioBuffer<float> audio (2, frames);
    for (int c = 0; c < 2; ++c)
    {
        const double f0 = c == 0 ? 200.0 : 300.0, f1 = c == 0 ? 2000.0 : 3500.0;
        const double seconds = frames / rate, k = (f1 - f0) / seconds;
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / rate;
            audio.setSample (c, i, (c == 0 ? 0.5f : 0.3f) * (float) std::sin (juce::MathConstants<double>::twoPi * (f0 * t + 0.5 * k * t * t)));
        }
    }
    return audio;
}

// The lag (in frames, within ±maxLag) at which `decoded` best matches `source`.
int bestLag (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int maxLag)
{
    const int from = source.getNumSamples() / 4, count = source.getNumSamples() / 4;
    int best = 0;
    double bestScore = -1e30;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double score = 0;
        for (int i = from; i < from + count; ++i)
        {
            const int j = i + lag;
            if (j >= 0 && j < decoded.getNumSamples())
                score += source.getSample (0, i) * decoded.getSample (0, j);
        }
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Root-mean-square difference over the middle half, after shifting by lag.
double rmsError (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& decoded, int channel, int lag)
{
    const int from = source.getNumSamples() / 4, count = source.getNumSamples() / 2;
    double sum = 0;
    for (int i = from; i < from + count; ++i)
    {
        const int j = i + lag;
        const float d = j >= 0 && j < decoded.getNumSamples() ? decoded.getSample (channel, j) : 0.0f;
        const double e = d - source.getSample (channel, i);
        sum += e * e;
    }
    return std::sqrt (sum / count);
}

class AudioFormats : public ::testing::TestWithParam<Case>
{
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.extension;
}
} // namespace

TEST_P (AudioFormats, DecodesEveryAcceptedExtension)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& c = GetParam();
    TempFolder temp;
    const auto source = makeSource (c.rate);
    const auto sourceFile = temp.file ("source.wav");
    ASSERT_TRUE (writeWav (sourceFile, source, c.rate));

    auto file = sourceFile;
    if (! c.ffmpegArguments.isEmpty())
    {
        file = temp.file (juce::String ("fixture.") + c.extension);
        ASSERT_TRUE (ffmpegConvert (sourceFile, file, c.ffmpegArguments)) << c.extension;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    ASSERT_NE (reader, nullptr) << c.extension;
    EXPECT_EQ (reader->sampleRate, c.rate);
    EXPECT_EQ (reader->numChannels, 2u);

    const auto expected = (juce::int64) sourceFrames (c.rate);
    if (c.lossless)
        EXPECT_EQ (reader->lengthInSamples, expected) << c.extension;
    else
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) expected, 4096.0) << c.extension;

    juce::AudioBuffer<float> decoded (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));

    const int lag = c.gapless ? 0 : bestLag (source, decoded, 3000);
    if (c.gapless)
    {
        EXPECT_EQ (bestLag (source, decoded, 300), 0) << c.extension << ": the encoder's delay shows";
    }
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LT (rmsError (source, decoded, channel, lag), c.lossless ? 1.0e-4 : 0.02) << c.extension << " channel " << channel;
}

TEST_P (AudioFormats, ReadsTheSameSamplesFromAnyPosition)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& c = GetParam();
    TempFolder temp;
    const auto sourceFile = temp.file ("source.wav");
    ASSERT_TRUE (writeWav (sourceFile, makeSource (c.rate), c.rate));
    auto file = sourceFile;
    if (! c.ffmpegArguments.isEmpty())
    {
        file = temp.file (juce::String ("fixture.") + c.extension);
        ASSERT_TRUE (ffmpegConvert (sourceFile, file, c.ffmpegArguments));
    }

    const auto whole = readWhole (file);
    ASSERT_GT (whole.getNumSamples(), 0);

    // Backwards jumps, forward jumps and a read running past the end, the way
    // a deck reads: in chunks, from wherever the position is. Lossy decoders
    // may differ in the last bits after a seek; a shift by one sample would
    // show as an error a thousand times larger.
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    const int length = whole.getNumSamples();
    const std::vector<std::pair<int, int>> reads { { 60000, 4096 }, { 1000, 32768 }, { 33768, 32768 }, { 0, 777 },
                                                   { length - 500, 2000 }, { 44100, 1 }, { 12345, 20000 } };
    for (auto [start, count] : reads)
    {
        juce::AudioBuffer<float> chunk (2, count);
        chunk.clear();
        const bool read = reader->read (&chunk, 0, count, start, true, true);
        if (start + count <= length)
        {
            ASSERT_TRUE (read) << "read at " << start;
        }
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
            {
                const float want = start + i < length ? whole.getSample (channel, start + i) : 0.0f;
                ASSERT_NEAR (chunk.getSample (channel, i), want, c.lossless ? 1.0e-7 : 1.0e-4)
                    << c.extension << " read at " << start << ", frame " << i << ", channel " << channel;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (Extensions, AudioFormats, ::testing::ValuesIn (cases()),
                          [] (const auto& info) { return std::string (info.param.name != nullptr ? info.param.name : info.param.extension); });

TEST (AudioFormatManager, RefusesFilesThatAreNotAudio)
{
    TempFolder temp;
    juce::Random random (42);
    // (JUCE's MP3 reader finds frame syncs in any noise, so noise named .mp3 is
    // left to the last check: opened or refused, never a crash.)
    for (auto* name : { "garbage.m4a", "garbage.opus", "garbage.caf", "garbage.aac", "garbage.wav", "empty.m4a" })
    {
        juce::MemoryBlock bytes (juce::String (name) == "empty.m4a" ? 0 : 20000);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
        temp.file (name).replaceWithData (bytes.getData(), bytes.getSize());
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (temp.file (name)));
        EXPECT_EQ (reader, nullptr) << name;
    }

    // A real file header followed by noise is opened or refused, never a crash.
    const auto source = temp.file ("source.wav");
    ASSERT_TRUE (writeWav (source, makeSines (44100, 44100, { 440.0, 440.0 }), 44100));
    if (haveProgram ("ffmpeg"))
    {
        const auto m4a = temp.file ("cut.m4a");
        ASSERT_TRUE (ffmpegConvert (source, m4a, { "-c:a", "aac" }));
        juce::MemoryBlock data;
        m4a.loadFileAsData (data);
        data.setSize (data.getSize() / 2);
        m4a.replaceWithData (data.getData(), data.getSize());
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (m4a));
        if (reader != nullptr)
        {
            juce::AudioBuffer<float> audio ((int) reader->numChannels, 44100);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }
    }
}

TEST (AudioFormatManager, CarriesContainerTagsAsReaderMetadata)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder temp;
    const auto source = temp.file ("source.wav");
    ASSERT_TRUE (writeWav (source, makeSines (48000, 48000, { 440.0, 440.0 }), 48000));

    for (auto* extension : { "m4a", "opus" })
    {
        const auto file = temp.file (juce::String ("tagged.") + extension);
        const juce::String title (juce::CharPointer_UTF8 ("title=Caf\xc3\xa9 Song"));
        ASSERT_TRUE (ffmpegConvert (source, file, { "-metadata", title, "-metadata", "artist=Some Artist",
                                                    "-metadata", "album=An Album", "-metadata", "genre=House",
                                                    "-metadata", "date=2019", "-metadata", "comment=Nice" }));
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        ASSERT_NE (reader, nullptr) << extension;
        const auto& tags = reader->metadataValues; // keys compare without case
        EXPECT_EQ (tags["title"], juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 Song"))) << extension;
        EXPECT_EQ (tags["artist"], "Some Artist") << extension;
        EXPECT_EQ (tags["album"], "An Album") << extension;
        EXPECT_EQ (tags["genre"], "House") << extension;
        EXPECT_EQ (tags["year"], "2019") << extension;
        EXPECT_EQ (tags["comments"], "Nice") << extension;
    }
}

// What a header claims that no music file has: up to 65,535 channels (every
// reader's user reads a block of all of them), or a frame count past 2^31
// that JUCE's AIFF reader takes as negative. Too many channels get no reader
// in either container, however little the file holds; the count is what the
// file holds.
TEST (AudioFormatManager, HeadersClaimingWhatNoMusicHasAreRefusedOrHeld)
{
    TempFolder temp;
    constexpr int frames = 16;
    const auto put16le = [] (juce::MemoryOutputStream& out, int v) { out.writeShort ((short) v); };
    const auto wav = [&] (int channels)
    {
        const int dataSize = frames * channels * 2;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + dataSize);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        put16le (out, 1);
        put16le (out, channels);
        out.writeInt (44100);
        out.writeInt ((int) (juce::uint32) (44100LL * channels * 2));
        put16le (out, channels * 2);
        put16le (out, 16);
        out.write ("data", 4);
        out.writeInt (dataSize);
        for (int i = 0; i < dataSize; ++i)
            out.writeByte ((char) (i * 7));
        return out.getMemoryBlock();
    };
    // The AIFF headers a fuzzer found, each over 64 bytes of sound.
    const auto aiff = [] (int channels, juce::uint32 claimedFrames)
    {
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (46 + 64);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) claimedFrames);
        out.writeShortBigEndian (16);
        const juce::uint8 rate44100[] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, sizeof rate44100);
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + 64);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        for (int i = 0; i < 64; ++i)
            out.writeByte ((char) i);
        return out.getMemoryBlock();
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 length; // -1: no reader
    } cases[] { { "2.wav", wav (2), frames },
                { "64.wav", wav (64), frames },
                { "65.wav", wav (65), -1 },
                { "65535.wav", wav (65535), -1 },
                { "65535.aiff", aiff (65535, 16), -1 },
                { "past2^31.aiff", aiff (2, 0xc700113au), 16 } };
    for (const auto& c : cases)
    {
        const auto file = temp.file (juce::String (c.name).replace ("^", ""));
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        ASSERT_EQ (reader != nullptr, c.length >= 0) << c.name;
        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, c.length) << c.name;
        }

        // Through a stream the caller keeps, too.
        juce::MemoryInputStream stream (c.bytes, false);
        std::unique_ptr<juce::AudioFormatReader> fromStream (
            tunelark::sharedFormatManager().findFormatForFileExtension (file.getFileExtension())->createReaderFor (&stream, false));
        EXPECT_EQ (fromStream != nullptr, c.length >= 0) << c.name;
        if (fromStream != nullptr)
            fromStream->input = nullptr;
    }
}

// A tag whose bytes aren't UTF-8 (an older tagger's Latin-1 in a frame marked
// UTF-8, or one damaged byte) reads as Latin-1, and nothing reads past it.
TEST (AudioFormatManager, ReadsTagsThatAreNotUtf8AsLatin1)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder temp;
    const auto source = temp.file ("source.wav");
    ASSERT_TRUE (writeWav (source, makeSines (44100, 44100, { 440.0, 440.0 }), 44100));

    for (auto* extension : { "mp3", "m4a" })
    {
        const auto file = temp.file (juce::String ("latin1.") + extension);
        // The "é" makes the MP3 muxer write the frame as UTF-8; its two bytes
        // then become Latin-1's one and a "!".
        ASSERT_TRUE (ffmpegConvert (source, file, { "-metadata", juce::String (juce::CharPointer_UTF8 ("title=Caf\xc3\xa9 Song")) }));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        auto* end = data + bytes.getSize();
        const char utf8[] = "Caf\xc3\xa9 Song";
        auto* at = std::search (data, end, utf8, utf8 + sizeof utf8 - 1);
        ASSERT_NE (at, end) << extension;
        at[3] = '\xe9';
        at[4] = '!';
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        ASSERT_NE (reader, nullptr) << extension;
        EXPECT_EQ (reader->metadataValues["title"], juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9! Song"))) << extension;
        EXPECT_GT (reader->lengthInSamples, 40000) << extension;
    }
}

TEST (AudioFormatManager, IsMadeOnceUnderRacingFirstCalls)
{
    std::atomic<bool> go { false };
    juce::AudioFormatManager* seen[8] {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&, i]
        {
            while (! go.load())
                std::this_thread::yield();
            seen[i] = &tunelark::sharedFormatManager();
        });
    go = true;
    for (auto& t : threads)
        t.join();
    for (auto* manager : seen)
        EXPECT_EQ (manager, seen[0]);

    // JUCE's formats come first, so they keep the extensions they own; MP3
    // is FFmpeg's, which decodes it gaplessly and safely.
    auto& manager = *seen[0];
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ (manager.findFormatForFileExtension ("mp3")->getFormatName(), "FFmpeg media");
    EXPECT_EQ (manager.findFormatForFileExtension ("m4a")->getFormatName(), "FFmpeg media");
}

// A preview cut at 8 MiB from a long VBR MP3, whose Xing header still counts
// the frames of the whole track: the reader claims what the file holds.
TEST (AudioFormatManager, ACutMp3ClaimsOnlyWhatItHolds)
{
    if (!haveProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg (tools/setup installs it)";
    TempFolder temp;
    const auto whole = temp.file ("whole.mp3");
    ASSERT_TRUE (runProgram ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anoisesrc=d=600:c=pink:r=44100:a=0.3", "-ac", "2", "-c:a",
                               "libmp3lame", "-q:a", "0", whole.getFullPathName() }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), (size_t) 8388608 + 1000000) << "the fixture must be longer than the cut";
    const auto cut = temp.file ("cut.mp3");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), 8388608));
    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (cut));
    ASSERT_NE (reader, nullptr);
    const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;
    EXPECT_NEAR (seconds, 600.0 * 8388608.0 / (double) bytes.getSize(), 15.0);
}
