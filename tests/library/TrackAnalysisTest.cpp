/*
 * Runs analyseTrack and saveArtwork against real files written to temporary folders and checks
 * both what they return and what they leave on disk. A test builds samples or raw bytes, writes
 * them out as an audio file, then passes that file, a track id and a path for the waveform file to
 * analyseTrack. The outcome has three forms: an empty optional when the stop check says stop, a
 * result without an analysis but with a problem text on failure, and a result with an analysis on
 * success. Cover pictures take a side path: they land in the Artwork folder under the track's id.
 */
#include "library/TrackAnalysis.h"
#include "library/AnalysisFixtures.h"
#include "library/ArtworkFile.h"
#include "library/DataFolder.h"
#include "library/KeyDetection.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tunelark;

namespace
{
juce::AudioBuffer<float> bufferOf (const std::vector<float>& samples)
{
    // The constructor leaves the samples uninitialised, so the loop has to set each one.
    juce::AudioBuffer<float> audio (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        audio.setSample (0, (int) i, samples[i]);
    return audio;
}

// The lengths count the literal's closing zero byte: 8 signature bytes, 9 of body and the zero
// make 18, and 4 + 10 + 1 make the JPEG's 15. Change a text and its length has to follow.
const juce::MemoryBlock pngBytes ("\x89PNG\r\n\x1a\n-png-body", 18);
const juce::MemoryBlock jpegBytes ("\xff\xd8\xff\xe0-jpeg-body", 15);
} // namespace

TEST (AnalyseTrack, MeasuresATrackAndWritesItsWaveform)
{
    testsupport::ScopedDataFolder data;
    // A click track at 124 BPM over an A minor chord, at 48 kHz.
    auto samples = analysisfixtures::clickTrack (analysisfixtures::steadyBeats (124, 0.5, 40), 40, 48000, 0.5f);
    const auto chord = analysisfixtures::tones ({ 220.0, 261.63, 329.63 }, 40, 0.1f, 48000);
    // The chord must be at least as long as the click track; both are made for 40 s at 48 kHz.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += chord[i];
    const auto audio = data.folder().getChildFile ("track.wav");
    ASSERT_TRUE (testsupport::writeWav (audio, bufferOf (samples), 48000, 24));

    const auto waveform = waveformFile ("T1");
    const auto result = analyseTrack ("T1", audio, waveform);
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->trackId, "T1");
    ASSERT_TRUE (result->analysis.has_value());
    const auto& a = *result->analysis;
    EXPECT_NEAR (a.duration, 40.0, 0.001);
    ASSERT_TRUE (a.grid.has_value());
    EXPECT_NEAR (a.grid->bpm, 124, 0.05);
    // A steady tempo needs no anchors: the tempo and the first beat already place each beat.
    EXPECT_TRUE (a.grid->anchors.empty());
    EXPECT_TRUE (result->anchors.empty());
    ASSERT_TRUE (a.key.has_value());
    // A, C and E together are A minor, which is 8A in Camelot notation.
    EXPECT_EQ (camelotCode (*a.key), "8A");
    EXPECT_GT (a.energy, 0.3);
    EXPECT_EQ (a.waveform.size(), 2000u); // 40 s resampled are 1764000 samples, 50 points a second
    ASSERT_FALSE (result->sections.empty());
    EXPECT_EQ (result->sections[0].label, "Start");
    // An 8-byte rate and a 4-byte count, then three bands of 4-byte floats: 12 bytes a point,
    // 24012 in all.
    EXPECT_EQ (waveform.getSize(), 12 + 12 * 2000);
}

TEST (AnalyseTrack, FailuresShortTracksAndStops)
{
    testsupport::ScopedDataFolder data;

    // A missing file: no analysis and no waveform file, an older one stays.
    const auto old = waveformFile ("gone");
    // The text can't be written into a folder that doesn't exist yet.
    old.getParentDirectory().createDirectory();
    old.replaceWithText ("older waveform");
    const auto missing = analyseTrack ("gone", data.folder().getChildFile ("nothing.wav"), old);
    ASSERT_TRUE (missing.has_value());
    EXPECT_FALSE (missing->analysis.has_value());
    EXPECT_EQ (old.loadFileAsString(), "older waveform");

    // Shorter than 1280 samples: measured, but no grid and no sections.
    const auto tiny = data.folder().getChildFile ("tiny.wav");
    ASSERT_TRUE (testsupport::writeWav (tiny, testsupport::makeSines (44100, 1200, { 440 }), 44100));
    const auto shortResult = analyseTrack ("tiny", tiny, waveformFile ("tiny"));
    ASSERT_TRUE (shortResult && shortResult->analysis);
    EXPECT_NEAR (shortResult->analysis->duration, 1200 / 44100.0, 1e-9);
    EXPECT_FALSE (shortResult->analysis->grid.has_value());
    EXPECT_TRUE (shortResult->analysis->key.has_value());
    // A point covers 44100 / 50 = 882 samples, so 1200 samples are 1.36 points and give one, not
    // two.
    EXPECT_EQ (shortResult->analysis->waveform.size(), 1u);
    EXPECT_TRUE (shortResult->anchors.empty());
    EXPECT_TRUE (shortResult->sections.empty());

    // Asked to stop: nothing comes out and nothing is written.
    const auto stopped = analyseTrack ("tiny2", tiny, waveformFile ("tiny2"), [] { return true; });
    // A stop gives no result at all, unlike the missing file above, which gives a result without
    // an analysis.
    EXPECT_FALSE (stopped.has_value());
    EXPECT_FALSE (waveformFile ("tiny2").exists());
}

TEST (SaveArtwork, KindsAndReplacing)
{
    testsupport::ScopedDataFolder data;
    const auto folder = data.folder().getChildFile ("Artwork");

    ASSERT_TRUE (saveArtwork ("A", jpegBytes, true));
    EXPECT_TRUE (folder.getChildFile ("A.jpg").existsAsFile());

    // A PNG replaces the JPEG (the .jpg goes), and the other way round.
    ASSERT_TRUE (saveArtwork ("A", pngBytes, true));
    // If both kinds stayed, one id would have two pictures.
    EXPECT_FALSE (folder.getChildFile ("A.jpg").exists());
    juce::MemoryBlock stored;
    folder.getChildFile ("A.png").loadFileAsData (stored);
    EXPECT_TRUE (stored == pngBytes);
    ASSERT_TRUE (saveArtwork ("A", jpegBytes, true));
    EXPECT_FALSE (folder.getChildFile ("A.png").exists());

    // Without overwrite an existing picture stays.
    EXPECT_FALSE (saveArtwork ("A", pngBytes, false));
    // The picture already there counts whatever its kind: the JPEG keeps the PNG out.
    EXPECT_TRUE (folder.getChildFile ("A.jpg").existsAsFile());
    EXPECT_TRUE (saveArtwork ("B", pngBytes, false));

    // Neither PNG nor JPEG, 8 bytes or fewer, or an id that can't name a file: nothing.
    EXPECT_FALSE (saveArtwork ("C", juce::MemoryBlock ("GIF89a-----", 11), true));
    // The start is a proper JPEG one, so it is the length alone that rules this out.
    EXPECT_FALSE (saveArtwork ("C", juce::MemoryBlock ("\xff\xd8\xff\xe0\0\0\0\0", 8), true));
    EXPECT_FALSE (saveArtwork ("", jpegBytes, true));
    // Used as a file name, this id would lead out of the Artwork folder.
    EXPECT_FALSE (saveArtwork ("../C", jpegBytes, true));
    // A.jpg and B.png; the refused calls left nothing behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (AnalyseTrack, SavesEmbeddedCoverAndDropsItFromTheTags)
{
    testsupport::ScopedDataFolder data;
    // A WAV with an "id3 " chunk holding a title and a JPEG front cover.
    juce::MemoryOutputStream id3;
    // 23 bytes of text and the closing zero. The dash after \xe0 also ends the escape, which would
    // otherwise take the "a" as a further hex digit.
    const juce::MemoryBlock cover ("\xff\xd8\xff\xe0-a-real-enough-jpeg", 24);
    juce::MemoryOutputStream frames;
    frames.write ("TIT2", 4);
    // A frame's size leaves out its 10-byte header: one encoding byte and four letters.
    frames.writeIntBigEndian (5);
    frames.write ("\0\0\0Tune", 7); // flags, Latin-1, the text
    frames.write ("APIC", 4);
    // Encoding, "image/jpeg" with its zero, picture type and an empty description's zero, then the
    // picture: 14 + 24 = 38.
    frames.writeIntBigEndian ((int) (1 + 11 + 1 + 1 + cover.getSize()));
    frames.write ("\0\0\0image/jpeg\0\x03\0", 16);
    frames << cover;
    // The tag's version 2.3, its flags, and the upper two of the four size bytes, both zero.
    id3.write ("ID3\x03\0\0\0\0", 8);
    // ID3 tag sizes hold seven bits a byte. The frames take 15 + 48 = 63 bytes, written as 0 and
    // 63; two bytes reach up to 16383.
    id3.writeByte ((char) (frames.getDataSize() >> 7));
    id3.writeByte ((char) (frames.getDataSize() & 0x7f));
    id3 << frames.getMemoryBlock();

    const auto wav = data.folder().getChildFile ("tagged.wav");
    ASSERT_TRUE (testsupport::writeWav (wav, testsupport::makeSines (44100, 44100, { 440 }), 44100));
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    juce::MemoryOutputStream out;
    out << bytes;
    out.write ("id3 ", 4);
    // RIFF sizes are little-endian, unlike the ID3 ones above.
    out.writeInt ((int) id3.getDataSize());
    out << id3.getMemoryBlock();
    ASSERT_TRUE (wav.replaceWithData (out.getData(), out.getDataSize()));

    const auto result = analyseTrack ("ART", wav, waveformFile ("ART"));
    ASSERT_TRUE (result && result->analysis);
    EXPECT_EQ (result->tags.title, "Tune");
    EXPECT_TRUE (result->tags.artwork.isEmpty());
    juce::MemoryBlock saved;
    ASSERT_TRUE (findArtworkFile ("ART").loadFileAsData (saved));
    EXPECT_TRUE (saved == cover);
}

// A file that goes or changes while it is read isn't analysed as it is: the
// analysis fails with the reason. The stop check, asked between the decoded
// blocks, does it part-way through the read.
TEST (AnalyseTrack, AFileThatGoesOrChangesWhileReadFailsWithWhy)
{
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    struct Row
    {
        const char* what;
        std::function<void (const juce::File&)> spoil;
        const char* says;
    };
    const Row table[]{
        { "removed", [] (const juce::File& f) { f.deleteFile(); }, "the file is missing" },
        { "replaced", [] (const juce::File& f) { f.replaceWithText ("other"); }, "changed while it was being analysed" },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        const auto audio = temp.file (juce::String (row.what) + ".wav");
        // A minute of sound, so that the fifth stop check still falls within the read.
        ASSERT_TRUE (testsupport::writeWav (audio, testsupport::makeSines (44100, 44100 * 60, { 220.0 }), 44100));
        int asked = 0;
        const auto result = analyseTrack ("t", audio, temp.file ("w.bin"),
                                          [&]
                                          {
                                              if (++asked == 5)
                                                  row.spoil (audio);
                                              // Never asks to stop, so a failure can only come
                                              // from what happened to the file. On Unix an open
                                              // file stays readable after its name is removed or
                                              // replaced, so read errors alone needn't reveal it.
                                              return false;
                                          });
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->analysis.has_value());
        EXPECT_TRUE (result->problem.contains (row.says)) << result->problem;
    }
}

// Silence of every kind (digital, dither, a hiss floor) has no beat to find.
TEST (AnalyseTrack, SilenceGetsNoTempo)
{
    testsupport::TempFolder temp;
    // A fixed seed gives the same noise on each run.
    juce::Random random (3);
    // Peak levels: 0.00003 is about one 16-bit step, and 0.0005 is 20 * log10 (0.0005) = -66 dB.
    const std::pair<const char*, float> levels[]{ { "digital silence", 0.0f }, { "dither", 0.00003f }, { "hiss at -66 dB", 0.0005f } };
    for (const auto& [what, level] : levels)
    {
        SCOPED_TRACE (what);
        juce::AudioBuffer<float> audio (2, 44100 * 120);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, level * (random.nextFloat() * 2 - 1));
        const auto file = temp.file ("quiet.wav");
        ASSERT_TRUE (testsupport::writeWav (file, audio, 44100));
        const auto result = analyseTrack ("q", file, temp.file ("q.bin"));
        ASSERT_TRUE (result.has_value() && result->analysis.has_value());
        EXPECT_NEAR (result->analysis->duration, 120.0, 0.001);
        EXPECT_FALSE (result->analysis->grid.has_value());
        EXPECT_TRUE (result->anchors.empty());
    }
}

// A file that can't be analysed fails with the reason, which the table shows:
// gone, empty, not audio, or longer than sample positions reach (a WAV of
// 22.7 hours, sparse on the disk), each said as what it is.
TEST (AnalyseTrack, EachFileThatCantBeAnalysedSaysWhy)
{
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    const auto longWav = temp.file ("Day Long Set.wav");
    {
        // 3600000000 / 44100 is 81633 s, or 22.7 hours. The count fits an unsigned 32-bit size
        // field but not a signed int, whose 2147483647 samples last about 13.5 hours at this rate.
        constexpr juce::uint32 dataBytes = 3600000000u; // 8-bit mono: one byte a frame
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        // The RIFF size is the 44-byte header less its first 8 bytes, plus the data. The cast
        // turns it negative but keeps the bits, which are what gets written.
        header.writeInt ((int) (36 + dataBytes));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort (1);
        header.writeInt (44100);
        header.writeInt (44100);
        header.writeShort (1);
        header.writeShort (8);
        header.write ("data", 4);
        header.writeInt ((int) dataBytes);
        ASSERT_TRUE (longWav.replaceWithData (header.getData(), header.getDataSize()));
        // Growing the file this way leaves a hole that reads as zeros, so the 3.6 GB are never
        // written.
        ASSERT_EQ (::truncate (longWav.getFullPathName().toRawUTF8(), (off_t) (44 + (juce::int64) dataBytes)), 0);
    }
    const auto empty = temp.file ("Empty.mp3"), text = temp.file ("Notes.flac");
    ASSERT_TRUE (empty.create());
    ASSERT_TRUE (text.replaceWithText ("not a FLAC file"));
    const std::pair<juce::File, juce::String> rows[]{
        { temp.file ("Gone.wav"), "Can't read: the file is missing (" + temp.file ("Gone.wav").getFullPathName() + ")." },
        { empty, "Can't read: Empty.mp3 is empty." },
        { text, "Can't read: Notes.flac is damaged, or isn't audio in a format Brindlemix can decode." },
        { longWav, "Can't analyse: Day Long Set.wav is too long (22.7 hours). Brindlemix analyses tracks of up to 13 hours." },
    };
    for (const auto& [file, says] : rows)
    {
        SCOPED_TRACE (file.getFileName());
        const auto result = analyseTrack ("t", file, temp.file ("w.bin"));
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->analysis.has_value());
        // Compared whole, so a changed wording, file name or rounding of the hours fails here.
        EXPECT_EQ (result->problem, says);
    }
}
