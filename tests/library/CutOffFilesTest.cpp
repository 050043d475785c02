// Files whose headers promise more audio than they hold: cut-off downloads,
// recordings that never finished, a header that lies outright. Each is read
// as what it really holds, sample for sample, and listed and analysed so.

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/FormatManager.h"
#include "library/Library.h"
#include "libraryui/PreviewPlayer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace testsupport;

namespace
{
constexpr double rate = 44100.0;
constexpr int sourceSeconds = 36;
constexpr juce::int64 sourceFrames = (juce::int64) rate * sourceSeconds;
constexpr int flacBlock = 4608; // the largest block size the encoder uses

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeBytes (const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE (file.replaceWithData (data, size)) << file.getFullPathName();
}

// Where a chunk's id first stands in a file's opening bytes.
size_t findChunk (const juce::MemoryBlock& bytes, const char* id)
{
    for (size_t i = 12; i + 4 <= std::min<size_t> (bytes.getSize(), 4096); ++i)
        if (std::memcmp ((const char*) bytes.getData() + i, id, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << id << " chunk";
    return 0;
}

void putLittleEndian (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
}

juce::int64 soxFrames (const juce::File& file)
{
    juce::String output;
    if (!runProgram ({ "soxi", "-s", file.getFullPathName() }, &output, 20000))
        return -1;
    return output.trim().getLargeIntValue();
}

// The source's samples as JUCE's own readers give them from the whole file.
juce::AudioBuffer<float> readPlain (const juce::File& file)
{
    juce::AudioFormatManager plain;
    plain.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (plain.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

struct Row
{
    juce::String name;         // the file's name, with the extension that picks its format
    juce::File source;         // the whole file it was made from, for the samples
    juce::int64 frames = 0;    // what it really holds
    juce::int64 tolerance = 0; // how far the length may be from that
};

class CutOffFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveProgram ("sox"))
            GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
        // Two different chirps, so a shift by one frame shows.
        const auto wav16 = sources.file ("source.wav");
        ASSERT_TRUE (runProgram ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav16.getFullPathName(), "synth",
                                   juce::String (sourceSeconds), "sine", "200-2000", "sine", "300-3500", "gain", "-3" }));
        ASSERT_TRUE (runProgram ({ "sox", wav16.getFullPathName(), "-b", "24", sources.file ("source24.wav").getFullPathName() }));
        ASSERT_TRUE (runProgram ({ "sox", wav16.getFullPathName(), sources.file ("source.aiff").getFullPathName() }));
        ASSERT_TRUE (runProgram ({ "sox", wav16.getFullPathName(), sources.file ("source.flac").getFullPathName() }));
        for (auto* name : { "source.wav", "source24.wav", "source.aiff", "source.flac" })
            ASSERT_EQ (soxFrames (sources.file (name)), sourceFrames) << name;
    }

    // The whole source file under another name.
    Row whole (const char* sourceName, const juce::String& name)
    {
        const auto source = sources.file (sourceName);
        EXPECT_TRUE (source.copyFileTo (files.file (name)));
        return { name, source, sourceFrames, 0 };
    }

    // The source's first twelfth of bytes; the header still claims all of it.
    Row cut (const char* sourceName, const juce::String& name, const char* dataId, int headerAfterId, int bytesPerFrame)
    {
        const auto source = sources.file (sourceName);
        const auto bytes = bytesOf (source);
        const auto size = bytes.getSize() / 12;
        writeBytes (files.file (name), bytes.getData(), size);
        const auto dataStart = findChunk (bytes, dataId) + (size_t) headerAfterId;
        return { name, source, (juce::int64) (size - dataStart) / bytesPerFrame, 0 };
    }

    // The 16-bit WAV with its data size replaced and then cut to `size` bytes.
    Row sized (const juce::String& name, juce::uint32 dataSize, size_t size)
    {
        const auto source = sources.file ("source.wav");
        auto bytes = bytesOf (source);
        const auto data = findChunk (bytes, "data");
        putLittleEndian (bytes, data + 4, dataSize);
        putLittleEndian (bytes, 4, (juce::uint32) std::min<juce::uint64> (0xffffffffu, (juce::uint64) dataSize + data));
        size = juce::jmin (size, bytes.getSize());
        writeBytes (files.file (name), bytes.getData(), size);
        return { name, source, (juce::int64) (size - data - 8) / 4, 0 };
    }

    std::vector<Row> rows()
    {
        std::vector<Row> all;
        all.push_back (whole ("source.wav", "whole.wav"));
        all.push_back (whole ("source.aiff", "whole.aiff"));
        all.push_back (whole ("source.flac", "whole.flac"));
        all.push_back (cut ("source.wav", "cut.wav", "data", 8, 4));
        all.push_back (cut ("source.aiff", "cut.aiff", "SSND", 16, 4));

        // What the cut FLAC's frames hold, as libFLAC decodes them through sox.
        const auto flac = bytesOf (sources.file ("source.flac"));
        writeBytes (files.file ("cut.flac"), flac.getData(), flac.getSize() / 12);
        const auto decoded = sources.file ("cut-decoded.wav");
        runProgram ({ "sox", files.file ("cut.flac").getFullPathName(), decoded.getFullPathName() });
        const auto flacFrames = soxFrames (decoded);
        EXPECT_GT (flacFrames, sourceFrames / 20);
        all.push_back ({ "cut.flac", sources.file ("source.flac"), flacFrames, flacBlock });

        const auto bytes = bytesOf (sources.file ("source.wav"));
        all.push_back (sized ("unfinished zero.wav", 0, bytes.getSize()));
        all.push_back (sized ("unfinished ffffffff.wav", 0xffffffffu, bytes.getSize()));
        all.push_back (sized ("1 KiB claiming 2 GiB.wav", 0x80000000u, 1024));

        // A 24-bit WAV cut in the middle of a frame.
        const auto source24 = sources.file ("source24.wav");
        const auto bytes24 = bytesOf (source24);
        const auto data24 = findChunk (bytes24, "data") + 8;
        const juce::int64 frames24 = sourceFrames / 12;
        writeBytes (files.file ("mid-frame.wav"), bytes24.getData(), data24 + (size_t) frames24 * 6 + 3);
        all.push_back ({ "mid-frame.wav", source24, frames24, 0 });
        return all;
    }

    TempFolder sources, files;
};
} // namespace

// The shared manager's reader is as long as the file really is, gives the
// source's samples up to there and silence after, without grinding.
TEST_F (CutOffFiles, ReadersAreAsLongAsWhatTheFileHolds)
{
    for (const auto& row : rows())
    {
        SCOPED_TRACE (row.name.toStdString());
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (files.file (row.name)));
        ASSERT_NE (reader, nullptr);
        if (row.tolerance == 0)
            EXPECT_EQ (reader->lengthInSamples, row.frames);
        else
            EXPECT_NEAR ((double) reader->lengthInSamples, (double) row.frames, (double) row.tolerance);

        const auto source = readPlain (row.source);
        ASSERT_EQ (source.getNumSamples(), sourceFrames);
        const int length = (int) reader->lengthInSamples;
        ASSERT_GT (length, 0);
        ASSERT_LE (length, source.getNumSamples());

        // Past the end by a whole second: silence there.
        const int past = (int) rate;
        juce::AudioBuffer<float> audio (2, length + past);
        audio.clear();
        ASSERT_TRUE (reader->read (&audio, 0, length + past, 0, true, true));
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (audio.getSample (c, i), source.getSample (c, i)) << "frame " << i << ", channel " << c;
            EXPECT_EQ (audio.getMagnitude (c, length, past), 0.0f) << "channel " << c;
        }

        // A read far past the end, as a deck or a seek might ask for.
        juce::AudioBuffer<float> far (2, 4096);
        far.applyGain (0.0f);
        reader->read (&far, 0, 4096, sourceFrames * 4, true, true);
        EXPECT_EQ (far.getMagnitude (0, 4096), 0.0f);
    }
}

// A data size of 0 counts as "to the end" only for audio: a WAV whose empty
// data chunk is followed by a tag chunk holds no frames, not the tag as sound.
TEST_F (CutOffFiles, AnEmptyDataChunkBeforeATagHoldsNothing)
{
    juce::MemoryOutputStream out;
    const auto chunk = [&] (const char* id, juce::uint32 size) { out.write (id, 4); out.writeInt ((int) size); };
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + 16 + 8 + 8 + 16);
    out.write ("WAVE", 4);
    chunk ("fmt ", 16);
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (44100);
    out.writeInt (44100 * 4);
    out.writeShort (4);
    out.writeShort (16);
    chunk ("data", 0);
    chunk ("LIST", 16);
    out.write ("INFOINAM\4\0\0\0Tone", 16);
    writeBytes (files.file ("empty.wav"), out.getData(), out.getDataSize());

    std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (files.file ("empty.wav")));
    if (reader != nullptr)
    {
        EXPECT_EQ (reader->lengthInSamples, 0);
    }
}

// Only a known chunk id after an empty data chunk means "no audio": loud
// audio whose bytes happen to read as four letters and a small size is a
// recording left unfinished, and plays to the end of the file.
TEST_F (CutOffFiles, OnlyAKnownChunkAfterAnEmptyDataChunkMeansNoAudio)
{
    const struct
    {
        const char* next;
        juce::int64 frames; // the frames the reader gives
    } cases[]{ { "LIST", 0 }, { "bext", 0 }, { "id3 ", 0 }, { "JUNK", 0 }, { "Ab9z", 64 }, { "~~~~", 64 } };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8); // up to the data chunk, as a recorder that never came back leaves it
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (0);
        // 64 frames of 4 bytes; the first 8 read as a chunk header whose
        // size fits what follows.
        out.write (c.next, 4);
        out.writeInt (16);
        for (int i = 8; i < 64 * 4; ++i)
            out.writeByte ((char) (i * 37));
        const auto file = files.file (juce::String ("before ") + juce::String (c.next).trim() + ".wav");
        writeBytes (file, out.getData(), out.getDataSize());

        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (file));
        ASSERT_NE (reader, nullptr) << c.next;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << c.next;
    }
}

// Through the start-up import into a fresh library: each file is listed with
// the length it holds and analysed as done.
TEST_F (CutOffFiles, AreImportedAndAnalysedAsWhatTheyHold)
{
    ScopedDataFolder data;
    const auto all = rows();
    ScopedEnv import ("TUNELARK_IMPORT", files.folder().getFullPathName());
    AppState state;
    ASSERT_TRUE (pumpUntil ([&] { return !state.library.importing(); }, 20000));
    ASSERT_EQ (state.library.tracks.size(), all.size());
    ASSERT_TRUE (pumpUntil ([&] { return state.library.analysesRunning == 0; }, 240000));

    for (const auto& row : all)
    {
        SCOPED_TRACE (row.name.toStdString());
        const auto* track = [&]() -> const tunelark::Track*
        {
            for (const auto& t : state.library.tracks)
                if (t.path == files.file (row.name).getFullPathName())
                    return &t;
            return nullptr;
        }();
        ASSERT_NE (track, nullptr);
        EXPECT_EQ (track->analysis, tunelark::AnalysisState::done);
        EXPECT_NEAR (track->duration, (double) row.frames / rate, (double) (row.tolerance + 1) / rate);
    }
}

// A file that really holds more than 2^31 - 1 frames (here a sparse 8-bit mono
// WAV whose unfinished header runs to the end of its 2 GiB) gets no reader, so
// it is never decoded, and its analysis fails at once.
TEST_F (CutOffFiles, AFileLongerThanCanBeReadIsRefusedBeforeAnyDecoding)
{
    juce::MemoryBlock header;
    {
        juce::MemoryOutputStream out (header, false);
        out.write ("RIFF", 4);
        out.writeInt (-1);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (8000);
        out.writeInt (8000);
        out.writeShort (1);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt (-1);
    }
    const auto huge = files.file ("huge.wav");
    writeBytes (huge, header.getData(), header.getSize());
    const auto frames = tunelark::maxReadableFrames + 1;
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + (size_t) frames)), 0);

    // One frame fewer is opened: the limit is the clamped length, not the file.
    const auto justFits = files.file ("just fits.wav");
    writeBytes (justFits, header.getData(), header.getSize());
    ASSERT_EQ (::truncate (justFits.getFullPathName().toRawUTF8(), (off_t) (header.getSize() + (size_t) frames - 1)), 0);
    {
        std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (justFits));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, tunelark::maxReadableFrames);
    }
    justFits.deleteFile();

    EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (tunelark::sharedFormatManager().createReaderFor (huge)), nullptr);

    ScopedDataFolder data;
    ScopedEnv import ("TUNELARK_IMPORT", files.folder().getFullPathName());
    AppState state;
    ASSERT_TRUE (pumpUntil ([&] { return !state.library.importing(); }, 20000));
    ASSERT_EQ (state.library.tracks.size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return state.library.analysesRunning == 0; }, 60000));
    EXPECT_EQ (state.library.tracks[0].analysis, tunelark::AnalysisState::failed);
    EXPECT_EQ (state.library.tracks[0].duration, 0.0);

    // A deck's load fails, as for any file it can't read, and the preview stays silent.
    auto& deck = *state.engine.decks[0];
    ASSERT_TRUE (deck.load (huge, std::nullopt, std::nullopt));
    ASSERT_TRUE (pumpUntil ([&] { return deck.media != nullptr && deck.media->failed.load(); }, 20000));
    EXPECT_EQ (deck.media->length.load(), 0);
    state.preview.play (state.library.tracks[0].id, huge, 0.0);
    EXPECT_FALSE (state.preview.isPlaying());
    EXPECT_TRUE (state.preview.currentTrackId().isEmpty());
}
