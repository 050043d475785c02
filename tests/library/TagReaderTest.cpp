/*
 * Checks that TagReader gets texts, year and artwork out of audio files of many formats, and that
 * damaged input neither crashes it nor yields made-up tags. One test has real tools tag encoded
 * files and compares whole TrackTags; the others build ID3v2, MP4, FLAC, Ogg and RIFF bytes by
 * hand, where each field can be set at will. The ID3 helpers nest: a body goes into frame, frames
 * into tag, and the result mostly through withTail into readBytes, which reads from memory. In the
 * first test the order of the cases counts, since later ones reuse the files of earlier ones by
 * index.
 */
#include "library/TagReader.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

using namespace tunelark;
using testsupport::runProgram;

namespace
{
// Encodes a 16 by 16 image of one colour. The tests call it anew for each comparison, so they need
// the encoder to give the same bytes for the same image each time.
juce::MemoryBlock pictureBytes (juce::ImageFileFormat& format, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 16, 16, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Red here and blue in png(), so the two pictures differ in content as well as in format, and a
// test can tell which one the reader chose.
juce::MemoryBlock jpeg()
{
    juce::JPEGImageFormat format;
    return pictureBytes (format, juce::Colours::red);
}

juce::MemoryBlock png()
{
    juce::PNGImageFormat format;
    return pictureBytes (format, juce::Colours::blue);
}

// Gives an empty block when the file can't be opened, so the file must exist before a caller
// indexes into the result.
juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The stream is told not to copy, so it reads straight from the caller's block, which outlives it
// because the tags are returned by value.
TrackTags readBytes (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return TagReader::read (in);
}

// --- ID3v2 tags built byte by byte ---------------------------------------

void put32 (juce::MemoryOutputStream& out, uint32_t v, bool syncSafe)
{
    // Spreads the low 28 bits over four bytes of seven bits, leaving each top bit clear as ID3v2
    // sizes need. For example 300 (0x12c) splits into 2 and 0x2c and is written as 00 00 02 2c.
    // Bits above the 28th are dropped.
    if (syncSafe)
        v = ((v & 0xfe00000u) << 3) | ((v & 0x1fc000u) << 2) | ((v & 0x3f80u) << 1) | (v & 0x7fu);
    out.writeIntBigEndian ((int) v);
}

// Builds one frame with the header its version needs. Version 2 has a three-letter id, a
// three-byte size and no flags, so formatFlags has no effect there. Versions 3 and 4 have four
// letters, four size bytes and two flag bytes.
juce::MemoryBlock frame (int version, const char* id, const juce::MemoryBlock& body, juce::uint8 formatFlags = 0)
{
    juce::MemoryOutputStream out;
    if (version == 2)
    {
        // Only the first three letters are written, then the size with its highest byte first: a
        // body of 300 bytes gives 00 01 2c.
        out.write (id, 3);
        out.writeByte ((char) (body.getSize() >> 16));
        out.writeByte ((char) (body.getSize() >> 8));
        out.writeByte ((char) body.getSize());
    }
    else
    {
        out.write (id, 4);
        // The size counts the body without the header. It is a plain number in version 3 and
        // sync-safe in version 4; below 128 both look the same, so only larger bodies, such as
        // pictures, tell them apart.
        put32 (out, (uint32_t) body.getSize(), version == 4);
        out.writeByte (0);
        out.writeByte ((char) formatFlags);
    }
    out << body;
    return out.getMemoryBlock();
}

// Takes ints so that values such as 0xff and zeros in mid-text can be listed, which latin1Text
// can't do because it stops at the first zero.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const auto v : values)
        block.append (&v, 1); // little-endian: the low byte first
    return block;
}

juce::MemoryBlock latin1Text (const char* text)
{
    // The one zeroed byte is the encoding mark for Latin-1. The text follows without a terminator,
    // so its end is the end of the frame.
    juce::MemoryBlock body (1, true);
    body.append (text, std::strlen (text));
    return body;
}

// Puts the ten-byte ID3 header in front of the frames. The size in it is sync-safe in every
// version and counts frames and padding but not the header itself, so a reader finds the audio at
// size + 10.
juce::MemoryBlock tag (int version, std::initializer_list<juce::MemoryBlock> frames, int padding = 16)
{
    juce::MemoryOutputStream content;
    for (const auto& f : frames)
        content << f;
    // The zero bytes stand where the next frame id would be, so the reader also has to notice that
    // the frames are over before the tag is.
    for (int i = 0; i < padding; ++i)
        content.writeByte (0);
    juce::MemoryOutputStream out;
    out.write ("ID3", 3);
    out.writeByte ((char) version);
    out.writeByte (0);
    out.writeByte (0);
    put32 (out, (uint32_t) content.getDataSize(), true);
    out << content.getMemoryBlock();
    return out.getMemoryBlock();
}

// An APIC body (v2.3/2.4 layout): Latin-1 description.
juce::MemoryBlock apic (int pictureType, const juce::MemoryBlock& picture, const char* mime = "image/jpeg")
{
    // The order is fixed: encoding, MIME type with its terminator, picture type, description with
    // its terminator, then the picture up to the end of the frame. Without either zero the reader
    // couldn't tell where the picture starts.
    juce::MemoryOutputStream out;
    out.writeByte (0);
    out.write (mime, std::strlen (mime) + 1);
    out.writeByte ((char) pictureType);
    // Six bytes for five letters: the literal's own terminator is written too.
    out.write ("cover", 6);
    out << picture;
    return out.getMemoryBlock();
}

// A frame-less audio tail, so the bytes after the tag are not all zero.
juce::MemoryBlock withTail (juce::MemoryBlock bytes)
{
    // Adds 64 times 4, so 256 bytes. The length is given because the last of the four bytes is
    // zero. The block came in by value, so the caller's copy stays as it was.
    for (int i = 0; i < 64; ++i)
        bytes.append ("\xff\xfb\x90\x00", 4);
    return bytes;
}

// Runs a tagging tool and, if it fails, records a failure with the command and its output. That
// alone doesn't stop the test; callers wrap the result in ASSERT_TRUE, as the later steps need the
// tagged file.
bool make (const juce::StringArray& command)
{
    juce::String output;
    const auto ok = runProgram (command, &output);
    if (!ok)
        ADD_FAILURE() << command.joinIntoString (" ") << ":\n" << output;
    return ok;
}
} // namespace

TEST (TagReader, ReadsWhatRealTaggersWrite)
{
    // All tools are looked for before any work, so a missing one is reported by name rather than
    // as a failed command halfway through.
    for (const auto* tool : { "ffmpeg", "eyeD3", "id3v2", "metaflac", "AtomicParsley", "vorbiscomment" })
        ASSERT_TRUE (testsupport::haveProgram (tool)) << tool << " is installed by tools/setup";

    testsupport::TempFolder temp;
    const auto cover = temp.file ("cover.jpg");
    const auto coverPng = temp.file ("cover.png");
    ASSERT_TRUE (cover.replaceWithData (jpeg().getData(), jpeg().getSize()));
    ASSERT_TRUE (coverPng.replaceWithData (png().getData(), png().getSize()));

    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (testsupport::writeWav (wav, testsupport::makeSines (44100, 44100, { 440, 660 }), 44100));
    // Converts the one WAV source into the wanted format and returns the path. A failed conversion
    // is recorded but doesn't end the test here. Callers pass "-map_metadata -1" so that no texts
    // of the source are carried over.
    const auto encode = [&] (const juce::String& name, const juce::StringArray& arguments)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (testsupport::ffmpegConvert (wav, file, arguments)) << name;
        return file.getFullPathName();
    };

    // One file and everything the reader should find in it. All fields are compared, so one left
    // unset in expected must also be read as empty, or as 0 for the year.
    struct Case
    {
        juce::String name, file;
        TrackTags expected;
    };
    std::vector<Case> cases;
    // Builds the expected tags from pairs of a member pointer and a UTF-8 text, so each case lists
    // only the fields that its file carries. Year 0 and an empty artwork mean that none is
    // expected.
    const auto expect =
        [] (std::initializer_list<std::pair<juce::String TrackTags::*, const char*>> texts, int year = 0, juce::MemoryBlock artwork = {})
    {
        TrackTags t;
        for (const auto& [field, value] : texts)
            t.*field = juce::String::fromUTF8 (value);
        t.year = year;
        if (!artwork.isEmpty()) // JUCE 7 copies an empty block through memcpy from null
            t.artwork = artwork;
        return t;
    };
    using T = TrackTags;

    // ID3v2.3 by eyeD3, every frame the reader knows and a JPEG front cover.
    auto mp3 = encode ("v23.mp3", { "-c:a", "libmp3lame", "-b:a", "64k", "-map_metadata", "-1" });
    ASSERT_TRUE (make ({ "eyeD3",
                         "-Q",
                         "--to-v2.3",
                         "-t",
                         "Song",
                         "-a",
                         "Artist",
                         "-A",
                         "Album",
                         "-b",
                         "Album Artist",
                         "--recording-date",
                         "1999",
                         "-G",
                         "Rock",
                         "--composer",
                         "Composer",
                         "--publisher",
                         "Label",
                         "--text-frame",
                         "TSRC:GBAYE0000001",
                         "--add-image",
                         cover.getFullPathName() + ":FRONT_COVER",
                         mp3 }));
    // This has to stay the first case and the next one the second: the joined FLAC and the WAV
    // with an id3 chunk take their tags from cases[0] and cases[1].
    cases.push_back ({ "ID3v2.3 by eyeD3", mp3,
                       expect ({ { &T::title, "Song" },
                                 { &T::artist, "Artist" },
                                 { &T::album, "Album" },
                                 { &T::albumArtist, "Album Artist" },
                                 { &T::label, "Label" },
                                 { &T::isrc, "GBAYE0000001" },
                                 { &T::genre, "Rock" },
                                 { &T::composer, "Composer" } },
                               1999, jpeg()) });

    // ID3v2.4 by eyeD3: UTF-8 texts, TDRC with a full date, a PNG of another
    // kind first and the JPEG front cover after it.
    mp3 = encode ("v24.mp3", { "-c:a", "libmp3lame", "-b:a", "64k", "-map_metadata", "-1" });
    ASSERT_TRUE (make ({ "eyeD3", "-Q", "--to-v2.4", "-t", juce::String::fromUTF8 ("Ünïcode ✓ 🎧"), "-a", "Artist 4", "--recording-date",
                         "2001-05-03", "-G", "Pop", "--add-image", coverPng.getFullPathName() + ":OTHER", "--add-image",
                         cover.getFullPathName() + ":FRONT_COVER", mp3 }));
    cases.push_back ({ "ID3v2.4 by eyeD3", mp3,
                       expect ({ { &T::title, "Ünïcode ✓ 🎧" }, { &T::artist, "Artist 4" }, { &T::genre, "Pop" } }, 2001, jpeg()) });

    // id3v2 writes a numeric genre, which stays as written.
    mp3 = encode ("id3v2.mp3", { "-c:a", "libmp3lame", "-b:a", "64k", "-map_metadata", "-1" });
    ASSERT_TRUE (make ({ "id3v2", "-t", "Id3v2 Song", "-a", "Id3v2 Artist", "-A", "Id3v2 Album", "-y", "2003", "-g", "13", mp3 }));
    cases.push_back (
        { "ID3v2.3 by id3v2", mp3,
          expect ({ { &T::title, "Id3v2 Song" }, { &T::artist, "Id3v2 Artist" }, { &T::album, "Id3v2 Album" }, { &T::genre, "(13)" } },
                  2003) });

    // FLAC by metaflac: Vorbis comments and a PNG front cover.
    const auto flac = encode ("tagged.flac", { "-c:a", "flac", "-map_metadata", "-1" });
    // The picture argument is split by bars into type, MIME type, description, dimensions and
    // file. Type 3 is the front cover, and the two empty parts leave out the description and let
    // metaflac find the dimensions.
    ASSERT_TRUE (make ({ "metaflac", "--set-tag=TITLE=Flac Title", "--set-tag=ARTIST=Flac Artist", "--set-tag=ALBUM=Flac Album",
                         "--set-tag=GENRE=Ambient", "--set-tag=DATE=2010-02-03", "--set-tag=COMPOSER=Flac Composer",
                         "--set-tag=ORGANIZATION=Flac Label", "--set-tag=ISRC=USRC17607839", "--set-tag=COMMENT=Flac comment",
                         "--import-picture-from=3|image/png|||" + coverPng.getFullPathName(), flac }));
    // ORGANIZATION is expected as the label, and the full date 2010-02-03 as the year 2010.
    cases.push_back ({ "FLAC by metaflac", flac,
                       expect ({ { &T::title, "Flac Title" },
                                 { &T::artist, "Flac Artist" },
                                 { &T::album, "Flac Album" },
                                 { &T::label, "Flac Label" },
                                 { &T::isrc, "USRC17607839" },
                                 { &T::genre, "Ambient" },
                                 { &T::composer, "Flac Composer" },
                                 { &T::comment, "Flac comment" } },
                               2010, png()) });

    // The same FLAC behind an ID3v2 tag with a JPEG: the FLAC front cover
    // wins, the ID3 texts come first and the Vorbis comments fill the rest.
    {
        // Cuts the tag off the front of the first case's MP3. The four size bytes carry seven bits
        // each, so 00 00 02 2c means 2 * 128 + 44 = 300, and with the ten-byte header 310 bytes
        // are copied. The mask also clears the sign bits that a negative char would bring into the
        // int.
        auto bytes = fileBytes (juce::File (cases[0].file));
        const auto tagSize =
            10 + (((int) bytes[6] & 0x7f) << 21 | ((int) bytes[7] & 0x7f) << 14 | ((int) bytes[8] & 0x7f) << 7 | ((int) bytes[9] & 0x7f));
        juce::MemoryBlock joined (bytes.getData(), (size_t) tagSize);
        joined.append (fileBytes (juce::File (flac)).getData(), (size_t) juce::File (flac).getSize());
        const auto file = temp.file ("id3-then.flac");
        ASSERT_TRUE (file.replaceWithData (joined.getData(), joined.getSize()));
        // The year 1999 shows that ID3 comes first, as the FLAC says 2010. The comment is the one
        // text that only the FLAC has.
        cases.push_back ({ "ID3v2 before FLAC", file.getFullPathName(),
                           expect ({ { &T::title, "Song" },
                                     { &T::artist, "Artist" },
                                     { &T::album, "Album" },
                                     { &T::albumArtist, "Album Artist" },
                                     { &T::label, "Label" },
                                     { &T::isrc, "GBAYE0000001" },
                                     { &T::genre, "Rock" },
                                     { &T::composer, "Composer" },
                                     { &T::comment, "Flac comment" } },
                                   1999, png()) });
    }

    // MP4 by AtomicParsley: the cover atom, and texts through the reader.
    const auto m4a = encode ("tagged.m4a", { "-c:a", "aac", "-b:a", "64k", "-map_metadata", "-1" });
    // "--overWrite" makes the tool change the file in place, so the path in m4a still names the
    // tagged file.
    ASSERT_TRUE (make ({ "AtomicParsley", m4a, "--overWrite", "--artwork", coverPng.getFullPathName(), "--title", "Mp4 Title", "--artist",
                         "Mp4 Artist", "--album", "Mp4 Album", "--genre", "House", "--year", "2015", "--composer", "Mp4 Composer" }));
    cases.push_back ({ "MP4 by AtomicParsley", m4a,
                       expect ({ { &T::title, "Mp4 Title" },
                                 { &T::artist, "Mp4 Artist" },
                                 { &T::album, "Mp4 Album" },
                                 { &T::genre, "House" },
                                 { &T::composer, "Mp4 Composer" } },
                               2015, png()) });

    // Ogg Vorbis by vorbiscomment.
    const auto ogg = encode ("tagged.ogg", { "-c:a", "libvorbis", "-map_metadata", "-1" });
    // "-w" replaces the comments that the file has. The label comes from LABEL here, where the
    // FLAC case uses ORGANIZATION, so both names are covered.
    ASSERT_TRUE (make ({ "vorbiscomment", "-w", "-t", "TITLE=Ogg Title", "-t", "ARTIST=Ogg Artist", "-t", "ALBUM=Ogg Album", "-t",
                         "GENRE=Techno", "-t", "DATE=2020", "-t", "LABEL=Ogg Label", ogg }));
    cases.push_back ({ "Ogg by vorbiscomment", ogg,
                       expect ({ { &T::title, "Ogg Title" },
                                 { &T::artist, "Ogg Artist" },
                                 { &T::album, "Ogg Album" },
                                 { &T::label, "Ogg Label" },
                                 { &T::genre, "Techno" } },
                               2020) });

    // Opus tags written by ffmpeg.
    cases.push_back ({ "Opus by ffmpeg",
                       encode ("tagged.opus", { "-c:a", "libopus", "-map_metadata", "-1", "-metadata", "title=Opus Title", "-metadata",
                                                "artist=Opus Artist", "-metadata", "date=2021" }),
                       expect ({ { &T::title, "Opus Title" }, { &T::artist, "Opus Artist" } }, 2021) });

    // An AIFF with an "ID3 " chunk, and a WAV with RIFF INFO texts, by ffmpeg.
    cases.push_back ({ "AIFF with ID3 chunk",
                       encode ("tagged.aiff", { "-write_id3v2", "1", "-map_metadata", "-1", "-metadata", "title=Aiff Title", "-metadata",
                                                "artist=Aiff Artist", "-metadata", "album=Aiff Album" }),
                       expect ({ { &T::title, "Aiff Title" }, { &T::artist, "Aiff Artist" }, { &T::album, "Aiff Album" } }) });
    // ffmpeg writes IGNR, which JUCE's own reader stops at.
    cases.push_back (
        { "WAV with INFO",
          encode ("info.wav", { "-map_metadata", "-1", "-metadata", "title=Wav Title", "-metadata", "artist=Wav Artist", "-metadata",
                                "genre=Dub", "-metadata", "comment=Wav comment", "-metadata", "date=1987" }),
          expect ({ { &T::title, "Wav Title" }, { &T::artist, "Wav Artist" }, { &T::genre, "Dub" }, { &T::comment, "Wav comment" } },
                  1987) });

    // A WAV with an "id3 " chunk holding the eyeD3 tag.
    {
        // Appends the tag of the second case as a further chunk to the plain WAV. That tag holds
        // the PNG as well as the JPEG, so the choice of the front cover is checked by this route
        // too.
        auto riff = fileBytes (wav);
        auto id3 = fileBytes (juce::File (cases[1].file));
        const auto tagSize =
            10 + (((int) id3[6] & 0x7f) << 21 | ((int) id3[7] & 0x7f) << 14 | ((int) id3[8] & 0x7f) << 7 | ((int) id3[9] & 0x7f));
        juce::MemoryOutputStream out;
        out << riff;
        out.write ("id3 ", 4);
        // RIFF sizes are little-endian, unlike those in ID3, and writeInt writes that order.
        out.writeInt (tagSize);
        out.write (id3.getData(), (size_t) tagSize);
        auto whole = out.getMemoryBlock();
        // The size at offset 4 counts all that follows the first eight bytes. It must be raised
        // for the added chunk, or the chunk would lie beyond the end that the file declares.
        const auto riffSize = (int) whole.getSize() - 8;
        whole.copyFrom (&riffSize, 4, 4);
        const auto file = temp.file ("id3chunk.wav");
        ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));
        // The new Case is complete before push_back can move the vector's storage, so cases[1] is
        // still in place while its expected tags are copied.
        cases.push_back ({ "WAV with id3 chunk", file.getFullPathName(), cases[1].expected });
    }

    for (const auto& c : cases)
    {
        // Puts the case's name into each failure message below, since the comparisons themselves
        // don't show which file was read.
        SCOPED_TRACE (c.name.toStdString());
        const auto got = TagReader::read (juce::File (c.file));
        const auto& want = c.expected;
        EXPECT_EQ (got.title, want.title);
        EXPECT_EQ (got.artist, want.artist);
        EXPECT_EQ (got.album, want.album);
        EXPECT_EQ (got.albumArtist, want.albumArtist);
        EXPECT_EQ (got.label, want.label);
        EXPECT_EQ (got.isrc, want.isrc);
        EXPECT_EQ (got.genre, want.genre);
        EXPECT_EQ (got.composer, want.composer);
        EXPECT_EQ (got.comment, want.comment);
        EXPECT_EQ (got.year, want.year);
        // Compared by hand: JUCE 7 compares two empty blocks through memcmp of null.
        const auto sameArtwork =
            got.artwork.getSize() == want.artwork.getSize() &&
            (want.artwork.isEmpty() || std::memcmp (got.artwork.getData(), want.artwork.getData(), want.artwork.getSize()) == 0);
        EXPECT_TRUE (sameArtwork) << "artwork of " << got.artwork.getSize() << " bytes, wanted " << want.artwork.getSize();
    }

    // What the tests above wrote into this folder stays the fuzzer's starting corpus.
    if (const auto corpus = juce::SystemStats::getEnvironmentVariable ("TUNELARK_TAG_CORPUS", {}); corpus.isNotEmpty())
        for (const auto& c : cases)
            juce::File (c.file).copyFileTo (juce::File (corpus).getChildFile (juce::File (c.file).getFileName()));
}

TEST (TagReader, Id3TextsAndEncodings)
{
    // Encodes a text body in UTF-16. Encoding byte 1 goes with a byte order mark and byte 2
    // without one; the second form is big-endian by definition, so mark may be false only together
    // with bigEndian. Units are copied one by one without a check, which lets a lone surrogate
    // through.
    const auto utf16 = [] (bool bigEndian, bool mark, const char16_t* text)
    {
        juce::MemoryOutputStream out;
        out.writeByte (mark ? 1 : 2);
        if (mark)
            out.write (bigEndian ? "\xfe\xff" : "\xff\xfe", 2);
        for (auto* c = text; *c != 0; ++c)
        {
            const auto hi = (char) (*c >> 8), lo = (char) (*c & 0xff);
            out.writeByte (bigEndian ? hi : lo);
            out.writeByte (bigEndian ? lo : hi);
        }
        return out.getMemoryBlock();
    };
    // Each case checks only the member that field points to; whatever else the reader fills in is
    // ignored.
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::String TrackTags::*field;
        juce::String expected;
    };
    // A lone surrogate is expected as U+FFFD, and text that isn't valid UTF-8 as if it were
    // Latin-1, so 0xff 0xc3 turns into two letters. In the size 0 case the album frame is well
    // formed, and stays unread only because the empty frame before it ends the walk. The literal
    // with the surrogate pair is split before "b" because b would count as another hex digit of
    // the escape.
    const Case cases[] = {
        { "UTF-16 little-endian", tag (3, { frame (3, "TIT2", utf16 (false, true, u"Hi")) }), &TrackTags::title, "Hi" },
        { "UTF-16 big-endian", tag (3, { frame (3, "TIT2", utf16 (true, true, u"Hi")) }), &TrackTags::title, "Hi" },
        { "UTF-16 without mark", tag (4, { frame (4, "TPE1", utf16 (true, false, u"Big")) }), &TrackTags::artist, "Big" },
        { "surrogate pair", tag (3, { frame (3, "TIT2", utf16 (false, true, u"a\U0001F3A7b")) }), &TrackTags::title,
          juce::String::fromUTF8 ("a\xF0\x9F\x8E\xA7"
                                  "b") },
        { "lone surrogate", tag (3, { frame (3, "TIT2", utf16 (false, true, u"a\xD800z")) }), &TrackTags::title,
          juce::String::fromUTF8 ("a\xEF\xBF\xBDz") },
        { "genre after a number", tag (3, { frame (3, "TCON", latin1Text ("(13)Pop")) }), &TrackTags::genre, "Pop" },
        { "numeric genre", tag (3, { frame (3, "TCON", latin1Text ("(13)")) }), &TrackTags::genre, "(13)" },
        { "Latin-1", tag (3, { frame (3, "TALB", latin1Text ("Caf\xe9")) }), &TrackTags::album, juce::String::fromUTF8 ("Caf\xc3\xa9") },
        { "bad UTF-8 stays readable", tag (4, { frame (4, "TIT2", bytesOf ({ 3, 'o', 'k', 0xff, 0xc3 })) }), &TrackTags::title,
          juce::String::fromUTF8 ("ok\xc3\xbf\xc3\x83") },
        { "version 2.2 ids", tag (2, { frame (2, "TT2", latin1Text ("Old")), frame (2, "TP1", latin1Text ("Timer")) }), &TrackTags::artist,
          "Timer" },
        { "a frame of size 0 ends the tag",
          tag (3, { frame (3, "TIT2", latin1Text ("First")), frame (3, "TPE1", {}), frame (3, "TALB", latin1Text ("Never")) }),
          &TrackTags::album, "" },
        { "later frames overwrite", tag (3, { frame (3, "TIT2", latin1Text ("One")), frame (3, "TIT2", latin1Text ("Two")) }),
          &TrackTags::title, "Two" },
        { "only the first string", tag (4, { frame (4, "TPE1", bytesOf ({ 0, 'A', 0, 'B' })) }), &TrackTags::artist, "A" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readBytes (withTail (c.bytes)).*(c.field), c.expected) << c.name;

    // Version 4 keeps the date in TDRC and version 3 the year in TYER; of a full date only the
    // year is kept.
    EXPECT_EQ (readBytes (withTail (tag (4, { frame (4, "TDRC", latin1Text ("2001-05-03")) }))).year, 2001);
    EXPECT_EQ (readBytes (withTail (tag (3, { frame (3, "TYER", latin1Text ("1999")) }))).year, 1999);
}

TEST (TagReader, Id3PicturesAndLimits)
{
    // A front cover replaces an earlier picture; of two others the first stays; a GIF never counts.
    EXPECT_TRUE (
        readBytes (withTail (tag (3, { frame (3, "APIC", apic (0, png(), "image/png")), frame (3, "APIC", apic (3, jpeg())) }))).artwork ==
        jpeg());
    // Both pictures have type 0 here, so neither is a front cover and the later JPEG must not
    // replace the PNG.
    EXPECT_TRUE (
        readBytes (withTail (tag (3, { frame (3, "APIC", apic (0, png(), "image/png")), frame (3, "APIC", apic (0, jpeg())) }))).artwork ==
        png());
    juce::MemoryBlock gif ("GIF89a.........", 15);
    // The GIF is marked as type 3, a front cover, so it is the format and not the type that rules
    // it out.
    EXPECT_TRUE (readBytes (withTail (tag (3, { frame (3, "APIC", apic (3, gif, "image/gif")) }))).artwork.isEmpty());
    // Eight bytes of JPEG are too few.
    EXPECT_TRUE (readBytes (withTail (tag (3, { frame (3, "APIC", apic (3, juce::MemoryBlock ("\xff\xd8\xff\xe0\x00\x10JF", 8))) })))
                     .artwork.isEmpty());

    // Version 2.2 pictures carry a three-letter format; 2.4 may lead with a data length.
    juce::MemoryOutputStream pic;
    // The five bytes are the encoding, the letters PNG and picture type 3. The description is
    // written separately because "\x03" directly followed by d would be read as the single escape
    // \x3d.
    pic.write ("\x00PNG\x03", 5);
    pic.write ("d\0", 2);
    pic << png();
    EXPECT_TRUE (readBytes (withTail (tag (2, { frame (2, "PIC", pic.getMemoryBlock()) }))).artwork == png());
    juce::MemoryOutputStream withLength;
    put32 (withLength, (uint32_t) apic (3, png()).getSize(), true);
    withLength << apic (3, png(), "image/png");
    // The flag 0x01 in the second flag byte announces the four length bytes. If the reader didn't
    // skip them, it would take them for the start of the picture's fields.
    EXPECT_TRUE (readBytes (withTail (tag (4, { frame (4, "APIC", withLength.getMemoryBlock(), 0x01) }))).artwork == png());

    // A tag larger than 32 MiB is read as far as its first 512 KiB.
    auto huge = tag (3, { frame (3, "TIT2", latin1Text ("Early")) }, 600 * 1024);
    // Bytes 6 to 9 are the size in the tag header, and 0x7f is the largest value a sync-safe byte
    // can have. The block really holds only a little over 600 KiB, and the title sits at its
    // start, well within the part that is read.
    huge[6] = 0x7f, huge[7] = 0x7f, huge[8] = 0x7f, huge[9] = 0x7f; // claims 256 MiB
    EXPECT_EQ (readBytes (huge).title, "Early");

    // A file of ten bytes or fewer has nothing to look at.
    EXPECT_EQ (readBytes (juce::MemoryBlock ("ID3\x03\0\0\0\0\0\x05", 10)).title, "");
}

TEST (TagReader, Mp4AtomsIncluding64BitSizes)
{
    // Builds an atom whose size includes its own header: eight bytes normally, sixteen in the
    // large form, where the first field is 1 and the real size follows the type in 64 bits. A body
    // of 40 bytes gives 48 or 56.
    const auto atom = [] (const char* type, const juce::MemoryBlock& body, bool large = false)
    {
        juce::MemoryOutputStream out;
        if (large)
        {
            out.writeIntBigEndian (1);
            out.write (type, 4);
            out.writeInt64BigEndian ((juce::int64) body.getSize() + 16);
        }
        else
        {
            out.writeIntBigEndian ((int) body.getSize() + 8);
            out.write (type, 4);
        }
        out << body;
        return out.getMemoryBlock();
    };
    const auto join = [] (std::initializer_list<juce::MemoryBlock> blocks)
    {
        juce::MemoryBlock all;
        for (const auto& b : blocks)
            all.append (b.getData(), b.getSize());
        return all;
    };
    // Nests the picture as moov, udta, meta, ilst, covr, data. The large form is used for free,
    // moov and udta; free comes before moov, so a reader that took its size field of 1 literally
    // would never reach the picture.
    const auto file = [&] (bool large, const juce::MemoryBlock& picture)
    {
        // The same eight bytes stand before a PNG and a JPEG, so the JPEG case passes only if the
        // reader doesn't tie the format to them.
        const auto data = atom ("data", join ({ juce::MemoryBlock ("\0\0\0\x0e\0\0\0\0", 8), picture }));
        // Four zero bytes for version and flags come before the children of meta. The reader must
        // step over them or it would take them for the size of the first child.
        const auto meta =
            atom ("meta",
                  join ({ juce::MemoryBlock (4, true), atom ("hdlr", juce::MemoryBlock (25, true)), atom ("ilst", atom ("covr", data)) }));
        return join ({ atom ("ftyp", juce::MemoryBlock ("M4A \0\0\0\0", 8)), atom ("free", juce::MemoryBlock (40, true), large),
                       atom ("moov", join ({ atom ("mvhd", juce::MemoryBlock (100, true)), atom ("udta", meta, large) }), large),
                       atom ("mdat", juce::MemoryBlock (64, true)) });
    };
    EXPECT_TRUE (readBytes (file (false, png())).artwork == png());
    EXPECT_TRUE (readBytes (file (true, jpeg())).artwork == jpeg());

    // An atom that claims more than its parent holds ends the walk, and a
    // 64-bit size beyond any file allocates nothing.
    auto lying = file (true, png());
    const auto* begin = static_cast<const char*> (lying.getData());
    const auto moov = (size_t) (std::search (begin, begin + lying.getSize(), "moov", "moov" + 4) - begin) - 4;
    // In the large form the 64-bit size lies 8 to 15 bytes after the atom's start. With every bit
    // set it is the largest unsigned value and -1 as a signed one, so neither reading may get past
    // the bounds check.
    for (size_t i = 8; i < 16; ++i)
        lying[moov + i] = (char) 0xff;
    // The picture's bytes are still all there; it isn't found because moov is no longer entered.
    EXPECT_TRUE (readBytes (lying).artwork.isEmpty());
}

TEST (TagReader, HostileFilesGiveEmptyTagsWithoutCrashing)
{
    // Fields of a real-looking tag set to their largest values, and every
    // way of cutting it short: the reader stays within the bytes it has.
    const auto good = withTail (tag (4, { frame (4, "TIT2", latin1Text ("Title")), frame (4, "APIC", apic (3, png(), "image/png")) }));
    // Each cut, from length 0 on, is copied into a block of just that size, so the bytes after the
    // cut aren't there to be read. The tags are ignored: getting back from the call is the check.
    for (size_t length = 0; length <= good.getSize(); length += 3)
        readBytes (juce::MemoryBlock (good.getData(), length));

    // The fixed seed gives the same 3000 damaged files on every run, so a failure can be repeated.
    juce::Random random (42);
    for (int round = 0; round < 3000; ++round)
    {
        auto bytes = good;
        // The limit is drawn again on each pass: k = 0 always gets in and k = 5 only with a draw
        // of 5, so one to six bytes are written per round. Half of the values are 0xff, since that
        // pushes size fields to their largest.
        for (int k = 0; k < 1 + random.nextInt (6); ++k)
            bytes[(size_t) random.nextInt ((int) bytes.getSize())] = (char) (random.nextBool() ? 0xff : random.nextInt (256));
        const auto tags = readBytes (bytes);
        // Artwork is a piece of the input, so a larger one would mean that a damaged length had
        // been believed.
        ASSERT_LE (tags.artwork.getSize(), bytes.getSize());
    }

    // FLAC blocks and pictures whose lengths are all 0xff.
    juce::MemoryOutputStream flac;
    flac.write ("fLaC", 4);
    // Block type 6 is a picture, and its three-byte length claims 16777215 bytes where only 256
    // follow. Those are all 0xff as well, so each length inside the picture is just as false.
    flac.write ("\x06\xff\xff\xff", 4);
    for (int i = 0; i < 64; ++i)
        flac.write ("\xff\xff\xff\xff", 4);
    EXPECT_TRUE (readBytes (flac.getMemoryBlock()).artwork.isEmpty());

    // Ogg pages that never end a packet, and a comment count that lies.
    juce::MemoryOutputStream ogg;
    for (int page = 0; page < 40; ++page)
    {
        ogg.write ("OggS\0\0", 6);
        ogg.writeInt64 (0);
        ogg.writeInt (7);
        ogg.writeInt (page);
        ogg.writeInt (0);
        // A page with 255 segments of 255 bytes is the largest there is. A segment of 255 says
        // that the packet goes on, so over the 40 pages about 2.6 million bytes gather without a
        // packet ever being complete.
        ogg.writeByte ((char) 255);
        for (int s = 0; s < 255; ++s)
            ogg.writeByte ((char) 255);
        for (int b = 0; b < 255 * 255; ++b)
            ogg.writeByte ((char) (b == 0 ? 3 : 'v'));
    }
    EXPECT_EQ (readBytes (ogg.getMemoryBlock()).title, "");

    // A WAV INFO field of odd length that ends the chunk without its pad byte.
    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
    // Claims 100 bytes although only 35 follow, so the reader also has to cope with a file that
    // ends before its declared size.
    riff.writeInt (100);
    riff.write ("WAVELIST", 8);
    // The chunk holds INFO (4), the field's header (8) and its text (11), so 23 bytes. RIFF pads
    // odd sizes to even ones, and a reader that counts the missing pad byte as part of the field
    // would find it one byte too long and lose the artist.
    riff.writeInt (4 + 8 + 11);
    riff.write ("INFOIART", 8);
    riff.writeInt (11);
    riff.write ("Odd length!", 11);
    EXPECT_EQ (readBytes (riff.getMemoryBlock()).artist, "Odd length!");

    // A file that can't be opened.
    EXPECT_EQ (TagReader::read (juce::File ("/nonexistent/track.mp3")).title, "");
}
