/*
 * Builds the two kinds of export file: an MP3 whose audio bytes are copied between new tags, and a
 * WAV converted from whatever the source holds. For an MP3, the first ten and the last 128 bytes
 * locate the audio, the old tag is filtered down to the frames worth carrying, and both new tags
 * are complete in memory before the destination is touched. The WAV path only settles rate, length
 * and tags, then hands the reader to the shared writer. Nothing is kept between calls.
 */
#include "interop/DenonFiles.h"

#include "interop/ExportFiles.h"
#include "interop/FileNames.h"
#include "interop/Id3Frames.h"
#include "interop/ImportedFiles.h"
#include "library/MusicalKey.h"

#include <cmath>
#include <cstring>

namespace DenonExport
{
namespace
{
    using tunelark::Interop::id3TextFrame;
    using tunelark::Interop::readSynchsafe;

    // An ID3v2 size field can claim up to 256 MB, and the old tag is held in memory. The cap
    // limits only which old frames can be kept; the audio still starts after the full declared
    // size.
    constexpr juce::int64 maxOldTag = 64 * 1024 * 1024;
    constexpr int padding = 1024;

    uint32_t bigEndian32 (const uint8_t* bytes)
    {
        // Each byte is widened before its shift, as a top byte of 0x80 or more would overflow an
        // int. Bytes 0, 0, 1, 2 give 258.
        return (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | (uint32_t) bytes[3];
    }

    bool isRewritten (const juce::String& id)
    {
        // These are the ids newId3v2Tag writes itself, so a frame added there belongs here too, or
        // a copy could carry it twice. An old TBPM is dropped even when the track has no tempo to
        // replace it.
        for (const auto* rewritten : { "TIT2", "TPE1", "TALB", "TCON", "TBPM", "TKEY", "COMM" })
            if (id == rewritten)
                return true;
        return false;
    }

    void commentFrame (juce::OutputStream& tag, const juce::String& comment)
    {
        const auto latin = tunelark::Interop::isLatin1 (comment);
        // The body is built apart because the frame header in front of it states its size.
        juce::MemoryOutputStream body;
        body.writeByte (latin ? 0 : 1);
        body.write ("eng", 3);
        body.writeByte (0); // the empty description's terminator, two bytes in UTF-16
        if (!latin)
            body.writeByte (0);
        tunelark::Interop::writeId3Text (body, comment, false);

        tag.write ("COMM", 4);
        // A v2.3 frame size is a plain 32-bit number without the header's ten bytes, unlike the
        // synchsafe size of the whole tag.
        tag.writeIntBigEndian ((int) body.getDataSize());
        tag.writeShort (0);
        tag.write (body.getData(), body.getDataSize());
    }

    void writeSynchsafe (juce::OutputStream& out, uint32_t value)
    {
        // Seven bits go in each byte, so the top bit stays clear and the value must fit in 28
        // bits: 300 is written as 0, 0, 2, 44.
        for (const int shift : { 21, 14, 7, 0 })
            out.writeByte ((char) ((value >> shift) & 0x7f));
    }
} // namespace

Mp3Tags tagsFor (const tunelark::Track& track)
{
    using tunelark::Interop::tagText;
    Mp3Tags tags;
    tags.title = tagText (track.title);
    tags.artist = track.artist == "Unknown artist" ? juce::String() : tagText (track.artist);
    tags.album = tagText (track.album);
    tags.genre = tagText (track.genre);
    const auto key = tagText (track.key);
    // The comment shows the key as stored, so one that doesn't parse as a Camelot code still
    // appears here while tags.key stays empty.
    tags.comment = key.isNotEmpty() ? "Key " + key + " (Tunelark)" : juce::String ("Tunelark");
    tags.bpm = track.bpm;
    if (const auto parsed = tunelark::keyFromCamelot (track.key.toStdString()))
        tags.key = juce::String (tunelark::keyName (parsed->pitchClass, parsed->minor));
    return tags;
}

Mp3Audio mp3AudioRange (const uint8_t* header, size_t headerSize, juce::int64 fileSize, bool endsWithId3v1)
{
    Mp3Audio audio;
    // The declared size leaves out the ten header bytes and the footer: 1000 with the footer flag
    // (0x10) puts the audio at 1020. The start isn't held to the file's size, so callers must
    // compare it with the end.
    if (headerSize >= 10 && std::memcmp (header, "ID3", 3) == 0)
        audio.start = (juce::int64) readSynchsafe (header + 6) + 10 + ((header[5] & 0x10) != 0 ? 10 : 0);
    audio.end = fileSize >= 128 && endsWithId3v1 ? fileSize - 128 : fileSize;
    return audio;
}

juce::MemoryBlock keptFrames (const uint8_t* tag, size_t size)
{
    juce::MemoryOutputStream kept;
    // Version byte 3 or 4 is v2.3 or v2.4. Flag 0x80 marks unsynchronisation, where extra bytes
    // are stuffed into the data, so frames couldn't be copied as they lie.
    if (size <= 10 || std::memcmp (tag, "ID3", 3) != 0 || (tag[3] != 3 && tag[3] != 4) || (tag[5] & 0x80) != 0)
        return {};
    const bool v4 = tag[3] == 4;

    // Sizes are 32-bit values of the file's, so they are added in 64 bits and
    // checked against the bytes really there.
    const auto end = std::min<juce::int64> ((juce::int64) size, 10 + (juce::int64) readSynchsafe (tag + 6));
    juce::int64 pos = 10;
    if ((tag[5] & 0x40) != 0)
    {
        // The four size bytes of the extended header must be there. In v2.4 that size counts
        // itself, in v2.3 it doesn't: a size of 6 puts the first frame at 16 or at 20.
        if (end < 14)
            return {};
        pos = v4 ? 10 + (juce::int64) readSynchsafe (tag + 10) : 14 + (juce::int64) bigEndian32 (tag + 10);
    }

    while (pos + 10 <= end)
    {
        const auto* frame = tag + pos;
        if (frame[0] == 0)
            break;         // padding
        char idBytes[5]{}; // the id ends at its first zero byte
        std::memcpy (idBytes, frame, 4);
        const juce::String name (idBytes);
        const auto frameSize = (juce::int64) (v4 ? readSynchsafe (frame + 4) : bigEndian32 (frame + 4));
        if (frameSize == 0 || pos + 10 + frameSize > end)
            break;

        // In v2.4, frame[9] holds the format flags, such as compression or encryption, which
        // change how the data must be read.
        const auto drop = isRewritten (name) || (v4 && ((name != "PRIV" && name != "GEOB") || frame[9] != 0));
        if (!drop)
        {
            kept.write (frame, 4);
            kept.writeIntBigEndian ((int) (uint32_t) frameSize);
            // The two versions place their flag bits differently, so v2.4 flags are cleared
            // instead of copied.
            kept.writeByte (v4 ? 0 : (char) frame[8]);
            kept.writeByte (v4 ? 0 : (char) frame[9]);
            kept.write (frame + 10, (size_t) frameSize);
        }
        pos += 10 + frameSize;
    }
    return kept.getMemoryBlock();
}

juce::MemoryBlock newId3v2Tag (const Mp3Tags& tags, const juce::MemoryBlock& kept)
{
    juce::MemoryOutputStream frames;
    id3TextFrame (frames, "TIT2", tags.title);
    id3TextFrame (frames, "TPE1", tags.artist);
    id3TextFrame (frames, "TALB", tags.album);
    id3TextFrame (frames, "TCON", tags.genre);
    if (tags.bpm.has_value() && *tags.bpm > 0)
        id3TextFrame (frames, "TBPM", juce::String ((juce::int64) std::nearbyint (*tags.bpm))); // halves go to the even neighbour
    id3TextFrame (frames, "TKEY", tags.key);
    commentFrame (frames, tags.comment);
    // Kept frames are appended byte for byte, so they must already be in v2.3 form, as keptFrames
    // returns them.
    frames.write (kept.getData(), kept.getSize());

    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte (3);
    tag.writeByte (0);
    tag.writeByte (0);
    // The size counts frames and padding but not this ten-byte header: 500 bytes of frames give
    // 1524, and the audio follows at 1534.
    writeSynchsafe (tag, (uint32_t) (frames.getDataSize() + padding));
    tag.write (frames.getData(), frames.getDataSize());
    tag.writeRepeatedByte (0, padding);
    return tag.getMemoryBlock();
}

juce::MemoryBlock newId3v1Tag (const Mp3Tags& tags)
{
    // The zeroed block pads short fields and leaves year and comment blank.
    juce::MemoryBlock tag (128, true);
    auto* bytes = static_cast<char*> (tag.getData());
    std::memcpy (bytes, "TAG", 3);
    const auto field = [bytes] (int offset, const juce::String& text)
    {
        // In ASCII 30 characters are 30 bytes, so a long title can't run into the next field.
        const auto ascii = tunelark::Interop::toAscii (text).substring (0, 30);
        std::memcpy (bytes + offset, ascii.toRawUTF8(), (size_t) ascii.getNumBytesAsUTF8());
    };
    field (3, tags.title);
    field (33, tags.artist);
    field (63, tags.album);
    bytes[127] = (char) 255; // no genre
    return tag;
}

bool copyMp3WithTags (const juce::File& source, const juce::File& destination, const Mp3Tags& tags)
{
    if (!tunelark::Interop::isRegularFile (source))
        return false;
    juce::FileInputStream in (source);
    if (!in.openedOk())
        return false;
    const auto size = std::max<juce::int64> (0, source.getSize());

    uint8_t header[10]{};
    const auto headerSize = (size_t) std::max (0, in.read (header, 10));
    bool id3v1 = false;
    if (size >= 128 && in.setPosition (size - 128))
    {
        char marker[3]{};
        id3v1 = in.read (marker, 3) == 3 && std::memcmp (marker, "TAG", 3) == 0;
    }
    const auto audio = mp3AudioRange (header, headerSize, size, id3v1);
    if (audio.end <= audio.start)
        return false;

    juce::MemoryBlock oldTag;
    if (audio.start > 0)
    {
        // The reads above moved the position, and keptFrames needs the tag from its first byte.
        in.setPosition (0);
        in.readIntoMemoryBlock (oldTag, std::min ({ audio.start, maxOldTag, size }));
    }
    const auto tag = newId3v2Tag (tags, keptFrames (static_cast<const uint8_t*> (oldTag.getData()), oldTag.getSize()));
    const auto v1 = newId3v1Tag (tags);
    const auto audioBytes = audio.end - audio.start;

    return tunelark::Interop::replaceFile (destination,
                                           [&] (const juce::File& temp)
                                           {
                                               {
                                                   // The inner block closes the stream before the size
                                                   // on disk is checked.
                                                   juce::FileOutputStream out (temp, 16384);
                                                   if (!out.openedOk() || !out.write (tag.getData(), tag.getSize()))
                                                       return false;
                                                   if (!in.setPosition (audio.start))
                                                       return false;
                                                   if (out.writeFromInputStream (in, audioBytes) != audioBytes)
                                                       return false;
                                                   if (!out.write (v1.getData(), v1.getSize()))
                                                       return false;
                                                   out.flush();
                                                   if (out.getStatus().failed())
                                                       return false;
                                               }
                                               // A short write can pass the stream unnoticed: the size on disk tells.
                                               return temp.getSize() == (juce::int64) tag.getSize() + audioBytes + 128;
                                           });
}

tunelark::Interop::WavConversion wav16For (const juce::AudioFormatReader& reader, const juce::String& title, const juce::String& artist)
{
    tunelark::Interop::WavConversion conversion;
    conversion.rate = 44100;
    conversion.bits = 16;
    conversion.tags.set ("INAM", tunelark::Interop::toAscii (tunelark::Interop::tagText (title)));
    conversion.tags.set ("IART", tunelark::Interop::toAscii (tunelark::Interop::tagText (artist)));
    conversion.tags.set ("ISFT", "Tunelark");
    // A source within a hertz of the rate is taken as at it, frame for frame.
    conversion.straight = std::abs (reader.sampleRate - 44100) < 1;
    // 96001 samples at 48000 Hz come to 88200.9 and so 88201 frames. Taking off 1e-9 keeps
    // rounding noise just above a whole number from adding a frame.
    conversion.frames = conversion.straight
                            ? reader.lengthInSamples
                            : (juce::int64) std::ceil ((double) reader.lengthInSamples * 44100.0 / reader.sampleRate - 1e-9);
    return conversion;
}

bool toWav16 (const juce::File& source, const juce::File& destination, const juce::String& title, const juce::String& artist)
{
    const auto reader = tunelark::Interop::openAudio (source);
    // wav16For divides by the sample rate, so a zero rate has to stop here.
    if (reader == nullptr || reader->sampleRate <= 0 || reader->lengthInSamples <= 0)
        return false;
    return tunelark::Interop::writeWav (*reader, destination, wav16For (*reader, title, artist));
}
} // namespace DenonExport
