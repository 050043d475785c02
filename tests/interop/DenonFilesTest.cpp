/*
 * Writes MP3 copies with new tags and 16-bit WAV conversions, and checks the results byte by byte
 * as well as with outside programs. The small ID3 readers at the top are written separately from
 * the code under test, so both would have to be wrong in the same way for an error to pass. Most
 * MP3 tests build a source with a certain kind of old tag, state where its audio starts and ends,
 * and send it through copyAndCheck, which verifies what each copy must satisfy; the test then
 * looks at its own frames. The remaining tests cover damaged tags, failed writes that must leave
 * an older file alone, and the rate, channels and tags of converted WAVs.
 */
#include "interop/DenonFiles.h"

#include "interop/ExportTestSupport.h"
#include "interop/Id3Frames.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace testsupport;

namespace
{
using Bytes = std::vector<uint8_t>;

// A file that can't be loaded gives an empty vector, so the size has to be checked before indexing
// where that can happen.
Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.deleteFile();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// A failing program is reported but doesn't end the test. The output is trimmed so that it can be
// compared with plain values such as "44100".
juce::String run (const juce::StringArray& arguments)
{
    juce::String output;
    EXPECT_TRUE (runProgram (arguments, &output)) << arguments.joinIntoString (" ") << ": " << output;
    return output.trim();
}

// Half a second of stereo MP3 from ffmpeg, without any tag.
void makeMp3 (const juce::File& file)
{
    // The options also suppress the Xing information frame, so the file begins directly with audio
    // and its whole length counts as audio.
    run ({ "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac", "2", "-c:a", "libmp3lame",
           "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0", "-map_metadata", "-1", file.getFullPathName() });
}

// Runs a few lines of Python with mutagen's ID3 classes on the file ("f").
bool mutagen (const juce::File& file, const juce::String& lines)
{
    juce::String output;
    // The given lines are appended to the imports as they are, so they must start without
    // indentation and end in a line break. With -c, Python puts the file's path in sys.argv[1].
    const auto ok = runProgram ({ "/usr/bin/python3", "-c", "import sys\nfrom mutagen.id3 import ID3, TIT2, COMM, APIC, PRIV, GEOB\nf = sys.argv[1]\n" + lines,
                                  file.getFullPathName() },
                                &output);
    EXPECT_TRUE (ok) << output;
    return ok;
}

// The body excludes the ten-byte frame header, and the flags are kept exactly as stored.
struct Frame
{
    juce::String id;
    uint8_t flags[2];
    Bytes body;
};

// Frame sizes in ID3v2.3 are plain big-endian numbers like this.
uint32_t be32 (const uint8_t* p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

// Tag sizes, and in v2.4 frame sizes too, use only seven bits of each byte. For example, 00 00 0b
// 74 is 11 * 128 + 116 = 1524.
uint32_t synchsafe (const uint8_t* p)
{
    return (uint32_t) (p[0] & 0x7f) << 21 | (uint32_t) (p[1] & 0x7f) << 14 | (uint32_t) (p[2] & 0x7f) << 7 | (p[3] & 0x7f);
}

// The frames of a file's ID3v2.3 or v2.4 tag, read the plain way.
std::vector<Frame> framesOf (const Bytes& file)
{
    std::vector<Frame> frames;
    const auto v4 = file[3] == 4;
    const size_t end = 10 + synchsafe (&file[6]);
    // A frame id can't begin with a zero byte, so a zero marks the start of the padding and ends
    // the loop.
    for (size_t pos = 10; pos + 10 <= end && file[pos] != 0;)
    {
        // The two versions agree for sizes up to 127 and differ above that, so reading one as the
        // other would go wrong only on larger frames.
        const auto size = v4 ? synchsafe (&file[pos + 4]) : be32 (&file[pos + 4]);
        Frame f{ juce::String ((const char*) &file[pos], 4), { file[pos + 8], file[pos + 9] }, {} };
        f.body.assign (file.begin() + (long) pos + 10, file.begin() + (long) (pos + 10 + size));
        frames.push_back (f);
        pos += 10 + size;
    }
    return frames;
}

juce::StringArray idsOf (const std::vector<Frame>& frames)
{
    juce::StringArray ids;
    for (const auto& f : frames)
        ids.add (f.id);
    return ids;
}

// Gives the first match, or null if there is none. The pointer goes into the given vector and is
// valid only as long as that vector is.
const Frame* find (const std::vector<Frame>& frames, const char* id)
{
    for (const auto& f : frames)
        if (f.id == id)
            return &f;
    return nullptr;
}

// The leading zero byte marks the text as Latin-1, and no terminator follows: "Am" becomes 00 41
// 6d.
Bytes latinBody (const char* text)
{
    Bytes body (1 + std::strlen (text), 0);
    std::memcpy (body.data() + 1, text, body.size() - 1);
    return body;
}

// Goes through tagsFor so that the copies carry what a real track gives: the key 8A as "Am" plus a
// comment built from it. The tempo of 127.5 lies exactly between two whole numbers to show the
// rounding.
DenonExport::Mp3Tags theTags()
{
    tunelark::Track track;
    track.title = "Title";
    track.artist = "Artist";
    track.album = "Album";
    track.genre = "House";
    track.bpm = 127.5;
    track.key = "8A";
    return DenonExport::tagsFor (track);
}

// Where a copy's audio starts: after its header, frames and padding.
size_t copyAudioStart (const Bytes& copy)
{
    return 10 + synchsafe (&copy[6]);
}

class Mp3Copy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips the test body as well, so the tests can rely on plain.mp3 being
        // there.
        if (!haveProgram ("ffmpeg") || !haveProgram ("mid3v2") || !haveProgram ("eyeD3"))
            GTEST_SKIP() << "needs ffmpeg, mid3v2 and eyeD3 (tools/setup installs them)";
        makeMp3 (plain);
    }

    // Copies source, and checks what every copy must be: readable by three
    // taggers, the source's audio bytes unchanged between the new tags, and
    // the new ID3v1 tag at the end. Gives the copy's bytes.
    Bytes copyAndCheck (const juce::File& source, juce::int64 audioStart, juce::int64 audioEnd, const DenonExport::Mp3Tags& tags)
    {
        // The name is fixed, so tests can open "copy.mp3" again afterwards, and a second call in
        // the same test replaces the first copy.
        const auto copy = temp.file ("copy.mp3");
        EXPECT_TRUE (DenonExport::copyMp3WithTags (source, copy, tags));
        const auto bytes = bytesOf (copy);
        EXPECT_GT (bytes.size(), 10u + 1024 + 128);
        // ASSERT can't be used in a function that returns a value, so a copy too short for header,
        // padding and ID3v1 tag is returned here before it is indexed.
        if (bytes.size() < 10u + 1024 + 128)
            return bytes;

        // Whatever version the source had, the copy's tag is ID3v2.3 without flags.
        EXPECT_EQ (Bytes (bytes.begin(), bytes.begin() + 6), (Bytes{ 'I', 'D', '3', 3, 0, 0 }));
        const auto start = copyAudioStart (bytes);
        EXPECT_EQ (Bytes (bytes.begin() + (long) start - 1024, bytes.begin() + (long) start), Bytes (1024, 0)) << "1024 bytes of padding";
        const auto audioBytes = audioEnd - audioStart;
        // Nothing may sit between the audio and the final 128 bytes; an old ID3v1 tag left in the
        // copy would make it too long.
        EXPECT_EQ ((juce::int64) bytes.size(), (juce::int64) start + audioBytes + 128);
        // cmp skips a different number of bytes in each file, so the audio is compared although it
        // starts at different places.
        run ({ "cmp", "-n", juce::String (audioBytes), "-i", juce::String (audioStart) + ":" + juce::String ((juce::int64) start),
               source.getFullPathName(), copy.getFullPathName() });

        // An ID3v1 tag has fixed fields of 30 bytes: title at 3, artist at 33 and album at 63.
        // Unused bytes are zero, and the genre byte 255 stands for no genre.
        Bytes v1 (128, 0);
        std::memcpy (v1.data(), "TAG", 3);
        // Copies as many bytes as the text has characters, which is right only for ASCII.
        const auto put = [&v1] (int at, const juce::String& text) { std::memcpy (&v1[(size_t) at], text.toRawUTF8(), (size_t) text.length()); };
        put (3, tags.title.substring (0, 30));
        put (33, tags.artist.substring (0, 30));
        put (63, tags.album.substring (0, 30));
        v1[127] = 255;
        // Other titles are changed before they go into ID3v1, so the comparison is made only where
        // the text is expected unchanged.
        if (tags.title.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ "))
        {
            EXPECT_EQ (Bytes (bytes.end() - 128, bytes.end()), v1);
        }

        // What other programs read of it.
        const auto listed = run ({ "mid3v2", "-l", copy.getFullPathName() });
        EXPECT_TRUE (listed.contains ("TIT2=" + tags.title.substring (0, 20))) << listed;
        const auto eyed3 = run ({ "eyeD3", "--no-color", copy.getFullPathName() });
        EXPECT_TRUE (eyed3.contains ("ID3 v2.3")) << eyed3;
        const auto probed = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags=title:stream=codec_name", "-of", "default=nw=1",
                                   copy.getFullPathName() });
        EXPECT_TRUE (probed.contains ("codec_name=mp3")) << probed;
        return bytes;
    }

    // Has to be declared before plain, whose initialiser uses it.
    TempFolder temp;
    juce::File plain = temp.file ("plain.mp3");
};
} // namespace

TEST_F (Mp3Copy, WithoutATagTheWholeSourceGoesBetweenTheNewTags)
{
    const auto size = plain.getSize();
    const auto copy = copyAndCheck (plain, 0, size, theTags());
    const auto frames = framesOf (copy);
    // The order is fixed by this check, and the ASSERT also guards the lines below, which use the
    // result of find without testing it for null.
    ASSERT_EQ (idsOf (frames), juce::StringArray ({ "TIT2", "TPE1", "TALB", "TCON", "TBPM", "TKEY", "COMM" }));
    EXPECT_EQ (find (frames, "TBPM")->body, latinBody ("128")) << "127.5 rounds to the even neighbour";
    EXPECT_EQ (find (frames, "TKEY")->body, latinBody ("Am"));
    // A comment body is the encoding byte, a three-letter language, a description ended by zero,
    // here empty, and then the text.
    Bytes comm{ 0, 'e', 'n', 'g', 0 };
    for (const auto c : juce::String ("Key 8A (Tunelark)"))
        comm.push_back ((uint8_t) c);
    EXPECT_EQ (find (frames, "COMM")->body, comm);
    EXPECT_EQ (frames[0].flags[0] | frames[0].flags[1], 0);
    EXPECT_TRUE (run ({ "mid3v2", "-l", temp.file ("copy.mp3").getFullPathName() }).contains ("TBPM=128"));
}

TEST_F (Mp3Copy, AnId3v1TagIsReplaced)
{
    ASSERT_TRUE (plain.copyFileTo (temp.file ("v1.mp3")));
    const auto source = temp.file ("v1.mp3");
    run ({ "id3v2", "-1", "-t", "Old title", "-a", "Old artist", source.getFullPathName() });
    const auto bytes = bytesOf (source);
    ASSERT_EQ (std::memcmp (&bytes[bytes.size() - 128], "TAG", 3), 0) << "id3v2 -1 writes an ID3v1 tag only";
    ASSERT_NE (std::memcmp (bytes.data(), "ID3", 3), 0);
    // The audio ends 128 bytes before the end of the file, so the old tag must not be copied along
    // as if it were audio.
    const auto copy = copyAndCheck (source, 0, (juce::int64) bytes.size() - 128, theTags());
    // The title begins three bytes into the last 128, right after "TAG".
    EXPECT_EQ (juce::String ((const char*) &copy[copy.size() - 125], 5), "Title");
}

TEST_F (Mp3Copy, AV23TagKeepsEveryFrameItDoesNotRewrite)
{
    const auto source = temp.file ("v23.mp3");
    ASSERT_TRUE (plain.copyFileTo (source));
    ASSERT_TRUE (mutagen (source, "t = ID3()\n"
                     "t.add(TIT2(encoding=3, text='Old title'))\n"
                     "t.add(COMM(encoding=3, lang='eng', desc='', text='old comment'))\n"
                     "t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\\x89PNG' + bytes(range(200))))\n"
                     "t.add(PRIV(owner='com.example', data=b'secret bytes'))\n"
                     "t.save(f, v2_version=3)\n"));
    const auto original = bytesOf (source);
    const auto oldFrames = framesOf (original);
    auto oldIds = idsOf (oldFrames);
    // Sorted for this check only, since the order mutagen writes in isn't relied on. oldFrames
    // keeps the file's own order for the comparison further down.
    oldIds.sort (false);
    ASSERT_EQ (oldIds, juce::StringArray ("APIC", "COMM", "PRIV", "TIT2"));

    // Only the title and comment are set. The other fields stay empty and must not produce frames.
    DenonExport::Mp3Tags tags;
    tags.title = "New title";
    tags.comment = "Tunelark";
    const auto audioStart = 10 + (juce::int64) synchsafe (&original[6]);
    const auto copy = copyAndCheck (source, audioStart, (juce::int64) original.size(), tags);
    const auto frames = framesOf (copy);
    // The new frames, then the kept ones in the old tag's order.
    juce::StringArray expected ({ "TIT2", "COMM" });
    for (const auto& old : oldFrames)
        if (old.id == "APIC" || old.id == "PRIV")
            expected.add (old.id);
    ASSERT_EQ (idsOf (frames), expected);
    for (const auto* kept : { "APIC", "PRIV" })
    {
        // Kept frames are carried over unchanged, flags included, even if their contents mean
        // nothing to the exporter.
        EXPECT_EQ (find (frames, kept)->body, find (oldFrames, kept)->body) << kept;
        EXPECT_EQ (std::memcmp (find (frames, kept)->flags, find (oldFrames, kept)->flags, 2), 0) << kept;
    }
    const auto listed = run ({ "mid3v2", "-l", temp.file ("copy.mp3").getFullPathName() });
    EXPECT_TRUE (listed.contains ("TIT2=New title")) << listed;
    // The new comment takes the place of the old one instead of being added beside it.
    EXPECT_FALSE (listed.contains ("old comment")) << listed;
    EXPECT_TRUE (listed.contains ("PRIV=")) << listed;
}

TEST_F (Mp3Copy, AV24TagKeepsOnlyItsUnflaggedPrivateAndObjectFrames)
{
    const auto source = temp.file ("v24.mp3");
    ASSERT_TRUE (plain.copyFileTo (source));
    // A GEOB of more than 127 bytes, whose synch-safe size differs from the plain one.
    ASSERT_TRUE (mutagen (source, "t = ID3()\n"
                     "t.add(TIT2(encoding=3, text='Old title'))\n"
                     "t.add(GEOB(encoding=0, mime='application/octet-stream', filename='a.bin', desc='d', data=bytes(range(256))))\n"
                     "t.add(PRIV(owner='com.example', data=b'flagged'))\n"
                     "t.save(f, v2_version=4)\n"));
    auto original = bytesOf (source);
    ASSERT_EQ (original[3], 4);
    // Flag the PRIV frame's format byte.
    for (size_t pos = 10; pos + 10 < original.size(); pos += 10 + synchsafe (&original[pos + 4]))
        if (std::memcmp (&original[pos], "PRIV", 4) == 0)
            original[pos + 9] = 0x02;
    writeBytes (source, original);
    const auto oldFrames = framesOf (original);
    ASSERT_NE (find (oldFrames, "GEOB"), nullptr);
    // Copied out, because find only gives a pointer into the vector.
    const auto oldGeob = *find (oldFrames, "GEOB");
    ASSERT_GT (oldGeob.body.size(), 127u);

    const auto audioStart = 10 + (juce::int64) synchsafe (&original[6]);
    const auto copy = copyAndCheck (source, audioStart, (juce::int64) original.size(), theTags());
    const auto frames = framesOf (copy);
    // The flagged PRIV is gone and the old title has been replaced, so GEOB is the one old frame
    // that survives.
    ASSERT_EQ (idsOf (frames), juce::StringArray ({ "TIT2", "TPE1", "TALB", "TCON", "TBPM", "TKEY", "COMM", "GEOB" }));
    // The size has to be rewritten for v2.3: 290, for instance, is 02 22 in synch-safe form but 01
    // 22 as a plain number.
    EXPECT_EQ (frames.back().body, oldGeob.body) << "its size read back as plain big-endian";
    EXPECT_EQ (frames.back().flags[0] | frames.back().flags[1], 0);
}

// Tags whose frames can't be kept still move the audio's start.
TEST_F (Mp3Copy, UnsynchronisedOldAndFooterTagsOnlyMoveTheAudio)
{
    const auto audio = bytesOf (plain);
    const auto withTag = [&] (Bytes tag)
    {
        tag.insert (tag.end(), audio.begin(), audio.end());
        return tag;
    };
    // Spreads the size over four bytes of seven bits each, the reverse of synchsafe.
    const auto header = [] (uint8_t version, uint8_t flags, uint32_t size)
    {
        return Bytes{ 'I', 'D', '3', version, 0, flags, (uint8_t) (size >> 21 & 0x7f), (uint8_t) (size >> 14 & 0x7f), (uint8_t) (size >> 7 & 0x7f),
                      (uint8_t) (size & 0x7f) };
    };

    // v2.2: three-letter ids and sizes.
    auto v22 = header (2, 0, 16);
    for (const auto b : Bytes{ 'T', 'T', '2', 0, 0, 6, 0, 'O', 'l', 'd', '!', '!', 0, 0, 0, 0 })
        v22.push_back (b);
    // v2.3 with the unsynchronisation flag and a frame that would be kept otherwise.
    auto unsync = header (3, 0x80, 20);
    for (const auto b : Bytes{ 'P', 'R', 'I', 'V', 0, 0, 0, 10, 0, 0, 'o', 0, 1, 2, 3, 4, 5, 6, 7, 8 })
        unsync.push_back (b);
    // v2.4 with a footer: the audio starts 10 bytes after the declared size.
    auto footer = header (4, 0x10, 0);
    for (const auto b : Bytes{ '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0 })
        footer.push_back (b);

    for (const auto& [name, tag] : { std::pair{ "v2.2", v22 }, std::pair{ "unsynchronised", unsync }, std::pair{ "footer", footer } })
    {
        SCOPED_TRACE (name);
        const auto source = temp.file (juce::String (name) + ".mp3");
        writeBytes (source, withTag (tag));
        // The built tag's full length is where the audio must be found. Starting too early would
        // copy tag bytes as audio, and starting too late would lose some of it.
        const auto copy = copyAndCheck (source, (juce::int64) tag.size(), (juce::int64) (tag.size() + audio.size()), theTags());
        EXPECT_EQ (framesOf (copy).size(), 7u) << "only the new frames";
    }
}

// The title frame takes 477 bytes and the comment frame 23, together 500; the padding adds 1024.
// The tag's own ten-byte header isn't part of the declared size.
TEST_F (Mp3Copy, FiveHundredBytesOfFramesMakeATagOf1524)
{
    DenonExport::Mp3Tags tags;
    tags.title = juce::String::repeatedString ("a", 466); // 10 + 1 + 466, and the comment 10 + 13
    tags.comment = "Tunelark";
    const auto copy = copyAndCheck (plain, 0, plain.getSize(), tags);
    // 0x0b * 128 + 0x74 = 1408 + 116 = 1524. As a plain number it would be 05 f4, so this also
    // catches a size that isn't written synch-safe.
    EXPECT_EQ (Bytes (copy.begin() + 6, copy.begin() + 10), (Bytes{ 0x00, 0x00, 0x0b, 0x74 }));
    EXPECT_EQ (synchsafe (&copy[6]), 1524u);
}

TEST_F (Mp3Copy, TextsBeyondLatin1GoAsUtf16)
{
    DenonExport::Mp3Tags tags;
    tags.title = juce::String::fromUTF8 ("\xce\xa9mega Caf\xc3\xa9");
    tags.comment = juce::String::fromUTF8 ("\xce\xa9 key");
    const auto copy = copyAndCheck (plain, 0, plain.getSize(), tags);
    const auto frames = framesOf (copy);
    ASSERT_TRUE (find (frames, "TIT2") != nullptr && find (frames, "COMM") != nullptr);
    EXPECT_EQ (find (frames, "TIT2")->body[0], 1);
    // The encoding byte 1 is followed by the byte order mark ff fe, and then Omega, U+03A9, with
    // its low byte first.
    EXPECT_EQ (Bytes (find (frames, "TIT2")->body.begin() + 1, find (frames, "TIT2")->body.begin() + 5), (Bytes{ 0xff, 0xfe, 0xa9, 0x03 }));
    const Bytes comm{ 1, 'e', 'n', 'g', 0, 0, 0xff, 0xfe, 0xa9, 0x03, ' ', 0, 'k', 0, 'e', 0, 'y', 0 };
    EXPECT_EQ (find (frames, "COMM")->body, comm) << "an empty description ends in two zero bytes";
    // The accented letter loses its accent, while Omega has no ASCII form and becomes an
    // underscore.
    EXPECT_EQ (juce::String ((const char*) &copy[copy.size() - 125], 11), "_mega Cafe") << "ID3v1 holds the ASCII form";

    const auto listed = run ({ "mid3v2", "-l", temp.file ("copy.mp3").getFullPathName() });
    EXPECT_TRUE (listed.contains (juce::String::fromUTF8 ("COMM==eng=\xce\xa9 key"))) << listed;
    EXPECT_TRUE (listed.contains (juce::String::fromUTF8 ("TIT2=\xce\xa9mega Caf\xc3\xa9"))) << listed;
}

TEST (Mp3Tags, FromATrack)
{
    tunelark::Track track;
    track.title = "T";
    track.artist = "Unknown artist";
    auto tags = DenonExport::tagsFor (track);
    // The placeholder for a missing artist isn't written to an MP3, although a WAV keeps it.
    EXPECT_TRUE (tags.artist.isEmpty());
    EXPECT_EQ (tags.comment, "Tunelark");
    EXPECT_TRUE (tags.key.isEmpty());
    track.key = "8A";
    EXPECT_EQ (DenonExport::tagsFor (track).comment, "Key 8A (Tunelark)");
    EXPECT_EQ (DenonExport::tagsFor (track).key, "Am");

    // Control characters from a tag never reach the copy's tags, as they
    // never reach its file name.
    track.title = "A\x01\x07" "B";
    track.artist = "X\nY\t";
    // Covers more than the low control codes: c2 85 is the control character U+0085 in UTF-8, and
    // 7f is DEL.
    track.album = juce::String::fromUTF8 ("\x1f" "Al\xc2\x85" "bum\x7f");
    // Nothing is left of this genre once the control character is removed, so it counts as empty.
    track.genre = "\r";
    track.key = "8A\x1b";
    tags = DenonExport::tagsFor (track);
    EXPECT_EQ (tags.title, "AB");
    EXPECT_EQ (tags.artist, "XY");
    EXPECT_EQ (tags.album, "Album");
    EXPECT_TRUE (tags.genre.isEmpty());
    EXPECT_EQ (tags.comment, "Key 8A (Tunelark)");
    const auto tag = DenonExport::newId3v2Tag (tags, {});
    const Bytes bytes (static_cast<const uint8_t*> (tag.getData()), static_cast<const uint8_t*> (tag.getData()) + tag.getSize());
    const auto frames = framesOf (bytes);
    const auto* title = find (frames, "TIT2");
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->body, latinBody ("AB"));
    const auto v1 = DenonExport::newId3v1Tag (tags);
    EXPECT_EQ (juce::String ((const char*) v1.getData() + 3, 2), "AB");
    // The byte after the two letters must be zero, so the rest of the title field is filled with
    // zeros and not with leftovers.
    EXPECT_EQ (*((const char*) v1.getData() + 5), 0);

    // BPM absent, 0 or negative: no TBPM; halves go to the even neighbour.
    const std::pair<std::optional<double>, const char*> bpms[]{ { std::nullopt, nullptr }, { 0.0, nullptr }, { -3.0, nullptr },
                                                                 { 127.5, "128" }, { 126.5, "126" }, { 99.4, "99" } };
    for (const auto& [bpm, text] : bpms)
    {
        DenonExport::Mp3Tags t;
        t.comment = "Tunelark";
        t.bpm = bpm;
        const auto tag = DenonExport::newId3v2Tag (t, {});
        const Bytes bytes (static_cast<const uint8_t*> (tag.getData()), static_cast<const uint8_t*> (tag.getData()) + tag.getSize());
        const auto frames = framesOf (bytes);
        const auto* frame = find (frames, "TBPM");
        EXPECT_EQ (frame != nullptr, text != nullptr);
        if (frame != nullptr && text != nullptr)
        {
            EXPECT_EQ (frame->body, latinBody (text));
        }
    }
}

// A tag that claims more than the file holds, frames whose sizes run past
// the tag, and sizes near 2^32 lose their frames but never read past the bytes.
TEST (Mp3Tags, DamagedOldTagsAreReadOnlyWithinTheirBytes)
{
    // The tag declares 30 bytes but only 13 follow. In 32-bit arithmetic the end of the frame, 20
    // + 0xfffffff0, would wrap round to 4 and seem to lie inside the tag.
    const Bytes pastEnd{ 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 30, 'P', 'R', 'I', 'V', 0xff, 0xff, 0xff, 0xf0, 0, 0, 1, 2, 3 };
    EXPECT_EQ (DenonExport::keptFrames (pastEnd.data(), pastEnd.size()).getSize(), 0u);
    // The flag 0x40 announces an extended header, whose size here is the largest a 32-bit number
    // can hold.
    const Bytes extended{ 'I', 'D', '3', 3, 0, 0x40, 0, 0, 0, 20, 0xff, 0xff, 0xff, 0xff, 0, 0 };
    EXPECT_EQ (DenonExport::keptFrames (extended.data(), extended.size()).getSize(), 0u);
    // Neither the empty PRIV frame nor the TXXX frame behind it is kept.
    const Bytes zeroSize{ 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 40, 'P', 'R', 'I', 'V', 0, 0, 0, 0, 0, 0, 'T', 'X', 'X', 'X', 0, 0, 0, 1, 0, 0, 0 };
    EXPECT_EQ (DenonExport::keptFrames (zeroSize.data(), zeroSize.size()).getSize(), 0u);
    // The counterpart to the damaged tags: one proper frame is kept whole, its ten-byte header
    // plus one byte of body.
    const Bytes good{ 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 11, 'T', 'X', 'X', 'X', 0, 0, 0, 1, 0, 0, 7 };
    EXPECT_EQ (DenonExport::keptFrames (good.data(), good.size()).getSize(), 11u);

    // The audio start is the declared size, however large, plus the header and a footer.
    const Bytes huge{ 'I', 'D', '3', 4, 0, 0x10, 0x7f, 0x7f, 0x7f, 0x7f };
    const auto range = DenonExport::mp3AudioRange (huge.data(), huge.size(), 1000, false);
    // Four bytes of 7f give 2^28 - 1, the largest synch-safe size; header and footer add 20. The
    // file is said to have only 1000 bytes, so the range comes out empty, which callers can tell
    // from its end not lying beyond its start.
    EXPECT_EQ (range.start, (juce::int64) (1 << 28) - 1 + 20);
    EXPECT_LE (range.end, range.start);
}

TEST (Mp3Tags, AFailedCopyLeavesTheOlderFile)
{
    TempFolder temp;
    const auto older = temp.file ("out.mp3");
    ASSERT_TRUE (older.replaceWithText ("an older export"));

    // No audio past the tag, and a missing source: the destination is untouched.
    const auto tagOnly = temp.file ("tag.mp3");
    // The tag declares 0x10 * 128 = 2048 bytes in a file of 11, so there is no audio to copy.
    writeBytes (tagOnly, Bytes{ 'I', 'D', '3', 3, 0, 0, 0, 0, 0x10, 0, 'x' });
    EXPECT_FALSE (DenonExport::copyMp3WithTags (tagOnly, older, DenonExport::Mp3Tags{}));
    EXPECT_FALSE (DenonExport::copyMp3WithTags (temp.file ("none.mp3"), older, DenonExport::Mp3Tags{}));
    EXPECT_EQ (older.loadFileAsString(), "an older export");

    // A drive that fills up half-way: the file-size limit fails the write
    // the way a full disk would.
    const auto big = temp.file ("big.mp3");
    writeBytes (big, Bytes (300000, 0x55));
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an error instead.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    getrlimit (RLIMIT_FSIZE, &oldLimit);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered, because a lowered hard limit couldn't be raised again
    // without privileges.
    limit.rlim_cur = 100000;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
    // The results are stored and checked only after the limit is restored, so the checks and their
    // output don't run under it. The copy needs more than 300000 bytes and is stopped at 100000.
    const auto copied = DenonExport::copyMp3WithTags (big, older, DenonExport::Mp3Tags{});
    const auto converted = DenonExport::toWav16 (big, older, "t", "a");
    setrlimit (RLIMIT_FSIZE, &oldLimit);
    std::signal (SIGXFSZ, oldHandler);
    EXPECT_FALSE (copied);
    EXPECT_FALSE (converted) << "no audio format reads these bytes";
    EXPECT_EQ (older.loadFileAsString(), "an older export");
    // The pattern matches names that begin with a dot.
    EXPECT_EQ (temp.folder().findChildFiles (juce::File::findFiles, false, ".*").size(), 0) << "no temporary file stays";
}

//==============================================================================
namespace
{
struct WavFacts
{
    // Kept as the text soxi prints. The frames are counted per channel, so stereo doesn't double
    // them.
    juce::String rate, bits, channels, frames;
};

WavFacts soxi (const juce::File& file)
{
    const auto path = file.getFullPathName();
    return { run ({ "soxi", "-r", path }), run ({ "soxi", "-b", path }), run ({ "soxi", "-c", path }), run ({ "soxi", "-s", path }) };
}

// Zero crossings upwards per second of a channel.
double frequencyOf (const juce::AudioBuffer<float>& audio, double rate)
{
    // A partial wave at either end can shift the count by about one. Over half a second, the
    // shortest audio measured here, that is 2 Hz, within the 5 Hz the test allows.
    int rising = 0;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        rising += audio.getSample (0, i - 1) < 0 && audio.getSample (0, i) >= 0 ? 1 : 0;
    return rising * rate / audio.getNumSamples();
}
} // namespace

TEST (WavConversion, SixteenBitStereoAt44100)
{
    if (!haveProgram ("soxi") || !haveProgram ("ffprobe"))
        GTEST_SKIP() << "needs sox and ffprobe";
    TempFolder temp;

    struct Case
    {
        const char* name;
        double rate;
        int frames;
        int channels;
        const char* expectedFrames;
    };
    // The expected frames keep the duration: 480000 at 48000 Hz are 10 s and so 441000 frames, and
    // 22050 at 22050 Hz are 1 s and so 44100. Mono at 44100 Hz keeps its frame count.
    const Case cases[]{
        { "48 kHz stereo", 48000, 480000, 2, "441000" },
        { "44.1 kHz mono", 44100, 22050, 1, "22050" },
        { "22.05 kHz stereo", 22050, 22050, 2, "44100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = temp.file (juce::String (c.name) + ".wav");
        // Stereo sources get a different tone on the right, so swapped or mixed channels would
        // show when the left one is measured for 1000 Hz.
        std::vector<double> tones ((size_t) c.channels, 1000.0);
        if (c.channels == 2)
            tones[1] = 500.0;
        const auto audio = makeSines (c.rate, c.frames, tones);
        ASSERT_TRUE (writeWav (source, audio, c.rate, 16));

        const auto out = temp.file (juce::String (c.name) + " out.wav");
        ASSERT_TRUE (DenonExport::toWav16 (source, out, juce::String::fromUTF8 ("Caf\xc3\xa9 \xce\xa9 [Vocals]"), "Unknown artist"));
        const auto facts = soxi (out);
        EXPECT_EQ (facts.rate, "44100");
        EXPECT_EQ (facts.bits, "16");
        EXPECT_EQ (facts.channels, "2");
        EXPECT_EQ (facts.frames, c.expectedFrames);
        EXPECT_EQ (run ({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                          out.getFullPathName() }),
                   "pcm_s16le,44100,2");
        const auto tags = run ({ "ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", out.getFullPathName() });
        // The title goes into the WAV in ASCII form, just as it does in ID3v1: no accent, and an
        // underscore for Omega.
        EXPECT_TRUE (tags.contains ("TAG:title=Cafe _ [Vocals]")) << tags;
        EXPECT_TRUE (tags.contains ("TAG:artist=Unknown artist")) << tags;
        EXPECT_TRUE (tags.contains ("TAG:encoder=Tunelark")) << tags;

        double rate = 0;
        const auto back = readWhole (out, &rate);
        ASSERT_EQ (back.getNumChannels(), 2);
        EXPECT_NEAR (frequencyOf (back, rate), 1000.0, 5.0) << "a sine keeps its frequency";
        if (c.channels == 1)
        {
            float difference = 0;
            for (int i = 0; i < back.getNumSamples(); ++i)
                difference = std::max (difference, std::abs (back.getSample (0, i) - back.getSample (1, i)));
            // Compared exactly, since both channels come from the same samples and should be
            // identical.
            EXPECT_EQ (difference, 0.0f) << "mono goes on both channels";
        }
    }

    // A source a half hertz off is taken as at 44100 and copied frame for frame.
    exporttest::ToneReader odd (44099.5, 44100, 2, 1000.0);
    const auto conversion = DenonExport::wav16For (odd, "Odd", "A");
    // Half a hertz is too little to resample for. The 44098.9 Hz reader below, 1.1 Hz off, is no
    // longer taken as it is.
    EXPECT_TRUE (conversion.straight);
    EXPECT_EQ (conversion.frames, 44100);
    const auto out = temp.file ("odd.wav");
    ASSERT_TRUE (tunelark::Interop::writeWav (odd, out, conversion));
    EXPECT_EQ (soxi (out).frames, "44100");
    const auto back = readWhole (out);
    float difference = 0;
    // Compares the right channel with the very samples the reader produced. A shift by a single
    // frame would exceed the one 16-bit step allowed.
    for (int i = 0; i < back.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (back.getSample (1, i) - odd.sampleAt (i)));
    EXPECT_LT (difference, 1.0f / 32768 + 1e-6f) << "frame for frame, but for the 16-bit step";
    EXPECT_FALSE (DenonExport::wav16For (exporttest::ToneReader (44098.9, 44100, 2, 1000.0), "", "").straight);
    const auto cleaned = DenonExport::wav16For (exporttest::ToneReader (44100, 10, 2, 1000.0), "T\x01it\x07le", "\tA");
    // INAM and IART are the title and artist fields of a WAV file's INFO list.
    EXPECT_EQ (cleaned.tags["INAM"], "Title") << "control characters are left out of WAV tags too";
    EXPECT_EQ (cleaned.tags["IART"], "A");
}

TEST (WavConversion, ASourceThatCantBeReadLeavesTheOlderFile)
{
    TempFolder temp;
    const auto older = temp.file ("out.wav");
    ASSERT_TRUE (older.replaceWithText ("an older export"));
    // Begins with the FLAC signature but holds no valid stream, so the failure has to be noticed
    // beyond the first four bytes.
    ASSERT_TRUE (temp.file ("bad.flac").replaceWithText ("fLaC but not really"));
    EXPECT_FALSE (DenonExport::toWav16 (temp.file ("bad.flac"), older, "t", "a"));
    EXPECT_FALSE (DenonExport::toWav16 (temp.file ("missing.wav"), older, "t", "a"));
    // A folder given as the source must fail like an unreadable file.
    EXPECT_FALSE (DenonExport::toWav16 (temp.folder(), older, "t", "a"));
    EXPECT_EQ (older.loadFileAsString(), "an older export");
}
