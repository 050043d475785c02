/*
 * Collects a track's tags and cover from the bytes of its file, choosing parsers by the leading
 * bytes. ID3v2 frames and pictures go straight into the TrackTags, while Vorbis comments and RIFF
 * INFO fields gather as key and value pairs. Those pairs, and for a file also the metadata of
 * JUCE's reader, then fill the fields that are still empty, so the byte parse has to run first.
 * Parsers reach the stream through readFileRange, which may return less than was asked for, so
 * they go by the size of the block they got.
 */
#include "library/TagReader.h"

#include "library/FormatManager.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

namespace tunelark
{
namespace
{
    using juce::int64;
    using juce::uint8;

    // Read once at the start of each parse. Formats are told apart, and a WAV or AIFF tag chunk is
    // looked for, within this part; a tag that runs past it is read again by itself.
    constexpr int64 headSize = 512 * 1024;
    constexpr int64 largestBlock = 32 * 1024 * 1024; // no tag, picture or packet is read beyond this

    // Up to `length` bytes from `offset`, never more than the stream holds;
    // empty when the offset lies outside it or the seek fails.
    juce::MemoryBlock readFileRange (juce::InputStream& in, int64 offset, int64 length)
    {
        const auto total = in.getTotalLength();
        if (offset < 0 || length <= 0 || total < 0 || offset >= total)
            return {};
        // The cap also keeps the length within an int, which the read below takes.
        length = std::min ({ length, total - offset, largestBlock });
        if (!in.setPosition (offset))
            return {};
        juce::MemoryBlock block ((size_t) length);
        const auto got = in.read (block.getData(), (int) length);
        // A read can come up short or return a negative error. Shrinking the block makes its size
        // the count of bytes really read, which callers compare with what they need.
        block.setSize ((size_t) std::max (0, got));
        return block;
    }

    uint32_t bigEndian32 (const uint8* p)
    {
        // Each byte is widened to unsigned before its shift; as a plain int, a first byte of 0x80
        // or more would be shifted into the sign bit.
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
    }
    uint32_t littleEndian32 (const uint8* p)
    {
        return ((uint32_t) p[3] << 24) | ((uint32_t) p[2] << 16) | ((uint32_t) p[1] << 8) | p[0];
    }
    uint32_t bigEndian24 (const uint8* p)
    {
        return ((uint32_t) p[0] << 16) | ((uint32_t) p[1] << 8) | p[2];
    }
    // Seven bits a byte, the top bit of each ignored: 00 00 02 01 is 2 * 128 + 1 = 257. The
    // largest result is below 2^28.
    uint32_t syncSafe (const uint8* p)
    {
        return ((uint32_t) (p[0] & 0x7f) << 21) | ((uint32_t) (p[1] & 0x7f) << 14) | ((uint32_t) (p[2] & 0x7f) << 7) | (p[3] & 0x7f);
    }

    bool startsWith (const uint8* p, size_t size, const char* text)
    {
        const auto length = std::strlen (text);
        // The size test comes first, so memcmp stays inside a short block.
        return size >= length && std::memcmp (p, text, length) == 0;
    }

    // The whole size of the ID3v2 tag whose header starts here (footer not counted).
    int64 id3TagSize (const uint8* header)
    {
        // The stored size leaves out the 10 header bytes, so a stored 257 means 267 in all. Needs
        // those 10 bytes to be readable.
        return (int64) syncSafe (header + 6) + 10;
    }

    // Goes by the JPEG or PNG signature, not by the declared MIME type. The size test runs first,
    // so an empty block is not read at all.
    bool isPicture (const uint8* p, size_t size)
    {
        return size > 8 && ((p[0] == 0xff && p[1] == 0xd8) || (p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G'));
    }

    // A front cover replaces whatever is there; another picture counts only while there is none.
    // Back cover then front cover leaves the front one, and so does the reverse order. Of two
    // front covers the later stays.
    void offerPicture (TrackTags& tags, const uint8* p, size_t size, bool frontCover)
    {
        if (isPicture (p, size) && (frontCover || tags.artwork.isEmpty()))
            tags.artwork.replaceAll (p, size);
    }

    // Appends the terminator to the caller's own vector. A zero already among the characters ends
    // the text there.
    juce::String fromCodePoints (std::vector<juce::juce_wchar>& chars)
    {
        chars.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (chars.data()));
    }

    // UTF-8 as far as it is valid; a byte that starts no valid sequence
    // stands for itself (Latin-1), so bad text still reads as something.
    juce::String decodeUtf8 (const uint8* p, size_t size)
    {
        std::vector<juce::juce_wchar> chars;
        chars.reserve (size);
        for (size_t i = 0; i < size;)
        {
            const auto lead = p[i];
            // Number of bytes that must follow the lead. Continuation bytes (0x80 to 0xbf) and the
            // leads 0xc0 and 0xc1, which could only start overlong forms, get 0 and so stand for
            // themselves.
            int extra = lead >= 0xf0 && lead < 0xf5 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc2 && lead < 0xe0 ? 1 : 0;
            // The chain above gives these 2, since its second test has no upper bound, but no
            // UTF-8 sequence starts with them.
            if (lead >= 0xf5)
                extra = 0;
            // Keeps the payload bits of the lead. For C3 A9 that is 3, and the loop makes it (3 <<
            // 6) | 0x29 = 0xe9.
            uint32_t code = extra == 3 ? lead & 0x07u : extra == 2 ? lead & 0x0fu : extra == 1 ? lead & 0x1fu : lead;
            auto valid = extra > 0 && i + (size_t) extra < size;
            for (int k = 1; valid && k <= extra; ++k)
            {
                const auto next = p[i + (size_t) k];
                valid = (next & 0xc0) == 0x80;
                code = (code << 6) | (next & 0x3fu);
            }
            // Refuses overlong forms, values above 0x10ffff and surrogates. E0 80 AF would give
            // 0x2f, which is under 0x800, so its three bytes are taken one by one instead.
            if (valid &&
                ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10ffff)) || (code >= 0xd800 && code < 0xe000)))
                valid = false;
            if (extra > 0 && valid)
            {
                chars.push_back ((juce::juce_wchar) code);
                i += (size_t) extra + 1;
            }
            else
            {
                chars.push_back (lead);
                // Moves on by one byte only, so a valid sequence right behind a bad byte is still
                // found.
                ++i;
            }
        }
        return fromCodePoints (chars);
    }

    // Gives the full size when there is no zero, so the result can be used as a length either way.
    size_t untilZero (const uint8* p, size_t size)
    {
        const auto* zero = static_cast<const uint8*> (std::memchr (p, 0, size));
        return zero != nullptr ? (size_t) (zero - p) : size;
    }

    // 16-bit units up to a zero unit. Pairs of surrogates become the one
    // character they stand for; a lone half becomes U+FFFD, so no text ever
    // holds something that can't be written as UTF-8.
    juce::String decodeUtf16 (const uint8* p, size_t size, bool bigEndian)
    {
        std::vector<juce::juce_wchar> chars;
        uint32_t pendingHigh = 0;
        // An odd byte at the end is left out.
        for (size_t i = 0; i + 2 <= size; i += 2)
        {
            const auto unit = bigEndian ? (uint32_t) ((p[i] << 8) | p[i + 1]) : (uint32_t) ((p[i + 1] << 8) | p[i]);
            if (unit == 0)
                break;
            if (unit >= 0xdc00 && unit < 0xe000 && pendingHigh != 0)
            {
                // Each half carries ten bits: D83C DFB5 gives 0x10000 + (0x3c << 10) + 0x3b5 =
                // 0x1f3b5.
                chars.push_back ((juce::juce_wchar) (0x10000 + ((pendingHigh - 0xd800) << 10) + (unit - 0xdc00)));
                pendingHigh = 0;
                continue;
            }
            // The waiting high half was not followed by a low one, so its replacement goes in
            // before the current unit is handled.
            if (pendingHigh != 0)
                chars.push_back (0xfffd);
            pendingHigh = 0;
            if (unit >= 0xd800 && unit < 0xdc00)
                pendingHigh = unit;
            else
                chars.push_back (unit >= 0xdc00 && unit < 0xe000 ? 0xfffd : (juce::juce_wchar) unit);
        }
        // The text ended, or met its zero unit, right after a high half.
        if (pendingHigh != 0)
            chars.push_back (0xfffd);
        return fromCodePoints (chars);
    }

    // The first string of an ID3v2 text frame: byte 0 the encoding, then the text.
    juce::String decodeId3Text (const uint8* body, size_t size)
    {
        if (size < 1)
            return {};
        const auto encoding = body[0];
        const auto* text = body + 1;
        const auto length = size - 1;
        // Encoding 1 begins with a two-byte order mark: FE FF selects big-endian, other pairs
        // little-endian, and the text starts behind it.
        if (encoding == 1)
        {
            if (size < 3)
                return {};
            if (text[0] == 0xfe)
                return decodeUtf16 (text + 2, length - 2, text[1] == 0xff);
            if (size < 5)
                return {};
            return decodeUtf16 (text + 2, length - 2, false);
        }
        if (encoding == 2)
            return decodeUtf16 (text, length, true);
        if (encoding == 3)
            return decodeUtf8 (text, untilZero (text, length));

        // Any other encoding value is read as Latin-1, whose byte values are the code points
        // themselves.
        std::vector<juce::juce_wchar> chars (text, text + untilZero (text, length));
        return fromCodePoints (chars);
    }

    int yearOf (const juce::String& text)
    {
        // "2019-05" gives 2019. Text that does not start with a number gives 0, which
        // fillFromMetadata takes as no year yet.
        return std::atoi (text.substring (0, 4).toRawUTF8());
    }

    // Walks the frames of one tag, from a buffer that may end before the tag does; frames that
    // don't fit whole are lost, the earlier ones stay. When a text frame repeats, the last
    // non-empty one wins.
    void parseID3v2 (const uint8* data, size_t size, size_t offset, TrackTags& tags)
    {
        // The offset is compared first because the unsigned subtraction would wrap if it were
        // larger than the size.
        if (offset > size || size - offset < 10 || !startsWith (data + offset, size - offset, "ID3"))
            return;
        const auto* tag = data + offset;
        const auto available = (int64) (size - offset);
        const auto version = tag[3];
        const auto tagEnd = std::min (id3TagSize (tag), available);

        int64 pos = 10;
        // Steps over the extended header. In version 4 its size is sync-safe and counts itself; in
        // version 3 it leaves out its own four bytes, hence the + 4. A size beyond the tag puts
        // pos past tagEnd, and the frame loop doesn't start.
        if ((tag[5] & 0x40) != 0 && version > 2 && tagEnd > 13)
            pos += version == 4 ? (int64) syncSafe (tag + 10) : (int64) bigEndian32 (tag + 10) + 4;

        const int64 headerSize = version == 2 ? 6 : 10;
        // A zero byte where a frame ID should begin is padding, which ends the frames.
        while (pos + headerSize <= tagEnd && tag[pos] != 0)
        {
            const auto* frame = tag + pos;
            std::string id;
            for (int i = 0; i < (version == 2 ? 3 : 4) && frame[i] != 0; ++i)
                id += (char) frame[i];

            // The same four bytes differ by version: 00 00 01 7F is 383 in version 3 but 255 in
            // version 4, where sizes are sync-safe.
            const int64 frameSize = version == 2 ? bigEndian24 (frame + 3) : version == 4 ? syncSafe (frame + 4) : bigEndian32 (frame + 4);
            // Subtracting from tagEnd keeps the whole frame inside the buffer, so the code below
            // can trust bodySize as a bound.
            if (frameSize == 0 || frameSize > tagEnd - pos - headerSize)
                break;
            const auto* body = frame + headerSize;
            const auto bodySize = (size_t) frameSize;

            if (id[0] == 'T')
            {
                const auto text = decodeId3Text (body, bodySize).trim();
                if (text.isNotEmpty())
                {
                    if (id == "TIT2" || id == "TT2")
                        tags.title = text;
                    else if (id == "TPE1" || id == "TP1")
                        tags.artist = text;
                    else if (id == "TALB" || id == "TAL")
                        tags.album = text;
                    else if (id == "TPE2" || id == "TP2")
                        tags.albumArtist = text;
                    else if (id == "TPUB" || id == "TPB")
                        tags.label = text;
                    else if (id == "TSRC" || id == "TRC")
                        tags.isrc = text;
                    else if (id == "TCOM" || id == "TCM")
                        tags.composer = text;
                    else if (id == "TCON" || id == "TCO")
                    {
                        // "(17)Rock" becomes "Rock". When nothing follows the last bracket, as in
                        // "(17)", the whole text is kept.
                        const auto named = text.fromLastOccurrenceOf (")", false, false).trim();
                        tags.genre = named.isNotEmpty() ? named : text;
                    }
                    else if (id == "TYER" || id == "TDRC" || id == "TYE")
                        tags.year = yearOf (text);
                }
            }
            else if (id == "APIC" || id == "PIC")
            {
                const auto* p = body;
                auto n = bodySize;
                // This version 4 flag says that a four-byte data length stands in front of the
                // frame's content, so it has to be skipped before the picture's fields are read.
                if (version == 4 && (frame[9] & 0x01) != 0 && n > 4)
                {
                    p += 4;
                    n -= 4;
                }
                // Leaves at least six bytes, enough for the fixed version 2 fields read at p[4]
                // and before.
                if (n > 5)
                {
                    const auto encoding = p[0];
                    size_t at = 0, type = 0;
                    auto ok = true;
                    if (version == 2)
                    {
                        // Version 2 has a three-byte image format in p[1] to p[3], where later
                        // versions have a zero-ended MIME text.
                        type = p[4];
                        at = 5;
                    }
                    else
                    {
                        // Index of the MIME text's zero byte. Without one it equals n, and the
                        // test below rejects the frame.
                        const auto mimeEnd = 1 + untilZero (p + 1, n - 1);
                        ok = mimeEnd + 1 < n;
                        if (ok)
                        {
                            type = p[mimeEnd + 1];
                            at = mimeEnd + 2;
                        }
                    }
                    // The description and its terminator: two zero bytes at even
                    // steps for UTF-16, one zero byte otherwise.
                    if (ok && (encoding == 1 || encoding == 2))
                    {
                        auto k = at;
                        // Steps of two keep to whole units. In 41 00 00 00, an "A" and its
                        // terminator in little-endian, single steps would match at the second byte
                        // and start the picture one byte early.
                        while (k + 1 < n && !(p[k] == 0 && p[k + 1] == 0))
                            k += 2;
                        // With no terminator the start of the picture is unknown, so none is
                        // offered.
                        ok = k + 1 < n;
                        at = k + 2;
                    }
                    else if (ok)
                    {
                        const auto end = at + untilZero (p + at, n - at);
                        ok = end < n;
                        at = end + 1;
                    }
                    // Picture type 3 is the front cover, here and in FLAC pictures.
                    if (ok && at <= n)
                        offerPicture (tags, p + at, n - at, type == 3);
                }
            }
            // frameSize is above zero here, so each pass moves forward.
            pos += headerSize + frameSize;
        }
    }

    // A FLAC picture: type, MIME, description, four sizes, then the data,
    // every field 32-bit big-endian and every length checked against the body.
    void parseFlacPicture (const uint8* p, size_t size, TrackTags& tags)
    {
        // Eight 32-bit fields make 32 bytes, the least a picture block can have with empty texts
        // and no data.
        if (size < 32)
            return;
        size_t at = 0;
        const auto take32 = [&] (uint32_t& value)
        {
            if (size - at < 4)
                return false;
            value = bigEndian32 (p + at);
            at += 4;
            return true;
        };
        const auto skip = [&] (uint32_t length)
        {
            // Compares with what is left instead of adding to the position. As at never passes
            // size, the subtraction can't wrap, however large the stored length is.
            if (size - at < length)
                return false;
            at += length;
            return true;
        };
        uint32_t type = 0, mimeLength = 0, descriptionLength = 0, ignored = 0, dataLength = 0;
        // Evaluation runs left to right and stops at the first failure, so each length is read
        // just before the bytes it measures are skipped.
        if (!take32 (type) || !take32 (mimeLength) || !skip (mimeLength) || !take32 (descriptionLength) || !skip (descriptionLength))
            return;
        for (int i = 0; i < 4; ++i)
            if (!take32 (ignored))
                return;
        if (!take32 (dataLength) || size - at < dataLength)
            return;
        // Passes on just the declared length; bytes after it are not part of the picture.
        offerPicture (tags, p + at, dataLength, type == 3);
    }

    // A Vorbis comment block (FLAC, Ogg Vorbis, Opus): "KEY=value" entries
    // into `comments`, the first of each key kept; cover pictures as FLAC
    // picture blocks in base64.
    void parseVorbisComment (const uint8* p, size_t size, juce::StringPairArray& comments, TrackTags& tags)
    {
        size_t at = 0;
        const auto take32 = [&] (uint32_t& value)
        {
            if (size - at < 4)
                return false;
            value = littleEndian32 (p + at);
            at += 4;
            return true;
        };
        uint32_t vendorLength = 0, count = 0;
        // The vendor text comes first and is skipped unread.
        if (!take32 (vendorLength) || size - at < vendorLength)
            return;
        at += vendorLength;
        if (!take32 (count))
            return;
        // The count comes from the file and may be huge, but each entry uses up at least its four
        // length bytes, so the loop ends with the block at the latest.
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t length = 0;
            if (!take32 (length) || size - at < length)
                return;
            const auto* entry = p + at;
            // Moved on before the entry is looked at, so that each continue below already stands
            // at the next one.
            at += length;
            // The first '=' ends the key; later ones, such as base64 padding, belong to the value.
            const auto* equals = static_cast<const uint8*> (std::memchr (entry, '=', length));
            if (equals == nullptr || equals == entry)
                continue;
            const auto key = decodeUtf8 (entry, (size_t) (equals - entry));
            const auto* value = equals + 1;
            const auto valueLength = (size_t) (entry + length - value);
            if (key.equalsIgnoreCase ("METADATA_BLOCK_PICTURE"))
            {
                juce::MemoryOutputStream picture;
                if (juce::Base64::convertFromBase64 (picture, decodeUtf8 (value, valueLength)))
                    parseFlacPicture (static_cast<const uint8*> (picture.getData()), picture.getDataSize(), tags);
                continue;
            }
            const auto text = decodeUtf8 (value, valueLength).trim();
            // A StringPairArray ignores the case of keys by default, so "Artist" after "ARTIST" is
            // a repeat. An empty value doesn't claim its key, and a later entry can still fill it.
            if (text.isNotEmpty() && !comments.containsKey (key))
                comments.set (key, text);
        }
    }

    // FLAC metadata blocks (after any leading ID3v2 tag): pictures and the
    // Vorbis comment.
    void readFlac (juce::InputStream& in, int64 base, juce::StringPairArray& comments, TrackTags& tags)
    {
        const auto magic = readFileRange (in, base, 4);
        if (magic.getSize() != 4 || std::memcmp (magic.getData(), "fLaC", 4) != 0)
            return;
        auto at = base + 4;
        // The bound ends the walk in a file whose blocks never carry the last-block flag.
        for (int blocks = 0; blocks < 128; ++blocks)
        {
            const auto header = readFileRange (in, at, 4);
            if (header.getSize() != 4)
                return;
            const auto* h = static_cast<const uint8*> (header.getData());
            // The low seven bits are the block type, 4 for a Vorbis comment and 6 for a picture;
            // the top bit marks the last block.
            const auto type = h[0] & 0x7f;
            const int64 length = bigEndian24 (h + 1);
            if (type == 6 || type == 4)
            {
                // A 24-bit length stays below largestBlock, so the body comes back short only when
                // the stream does. The parsers then get the shorter size.
                const auto body = readFileRange (in, at + 4, length);
                const auto* b = static_cast<const uint8*> (body.getData());
                if (type == 6)
                    parseFlacPicture (b, body.getSize(), tags);
                else
                    parseVorbisComment (b, body.getSize(), comments, tags);
            }
            // Tested after the body is handled, because the last block can itself be a comment or
            // a picture.
            if ((h[0] & 0x80) != 0)
                return;
            at += 4 + length;
        }
    }

    // The comment header of the first logical stream of an Ogg file (Vorbis,
    // Opus or FLAC in Ogg): its second packet, put together from its pages.
    void readOgg (juce::InputStream& in, juce::StringPairArray& comments, TrackTags& tags)
    {
        // Outlives the page loop, since a packet may run on over several pages.
        juce::MemoryBlock packet;
        int packets = 0;
        uint32_t serial = 0;
        bool flac = false;
        int64 at = 0;
        for (int pages = 0; pages < 16384; ++pages)
        {
            // A page header has 27 fixed bytes, the last being the number of entries in the
            // segment table behind it.
            const auto header = readFileRange (in, at, 27);
            const auto* h = static_cast<const uint8*> (header.getData());
            if (header.getSize() != 27 || std::memcmp (h, "OggS", 4) != 0)
                return;
            const auto pageSerial = littleEndian32 (h + 14);
            // The first page picks the stream to follow; pages with other serials are passed over.
            if (pages == 0)
                serial = pageSerial;
            const auto segmentCount = h[26];
            const auto table = readFileRange (in, at + 27, segmentCount);
            if ((int) table.getSize() != segmentCount)
                return;
            int64 dataSize = 0;
            for (int i = 0; i < segmentCount; ++i)
                dataSize += static_cast<const uint8*> (table.getData())[i];
            const auto dataStart = at + 27 + segmentCount;
            // Set to the next page before the serial test, so skipping a page still moves on. With
            // segments 255, 255 and 90 on a page at 0, the data starts at 30 and the next page at
            // 630.
            at = dataStart + dataSize;
            if (pageSerial != serial)
                continue;

            const auto data = readFileRange (in, dataStart, dataSize);
            if ((int64) data.getSize() != dataSize)
                return;
            const auto* d = static_cast<const uint8*> (data.getData());
            size_t offset = 0;
            for (int i = 0; i < segmentCount; ++i)
            {
                const auto length = static_cast<const uint8*> (table.getData())[i];
                if ((int64) packet.getSize() + length > largestBlock)
                    return;
                if (length > 0)
                    packet.append (d + offset, length);
                offset += length;
                // A segment of 255 means that the packet goes on, perhaps on the next page, and a
                // shorter one ends it. A 600-byte packet is 255, 255, 90, and a 510-byte one is
                // 255, 255, 0.
                if (length == 255)
                    continue;

                const auto* p = static_cast<const uint8*> (packet.getData());
                const auto size = packet.getSize();
                // Only FLAC has to be remembered from the first packet: its comment packet starts
                // with a plain block header, while those of Vorbis and Opus name themselves. The
                // literal is split because the F would otherwise be read as another digit of the
                // hex escape.
                if (packets == 0)
                    flac = startsWith (p, size,
                                       "\x7f"
                                       "FLAC");
                else
                {
                    // Each branch steps over what stands before the comment data: 7 or 8 bytes of
                    // name, or the 4-byte FLAC block header.
                    if (startsWith (p, size, "\x03vorbis"))
                        parseVorbisComment (p + 7, size - 7, comments, tags);
                    else if (startsWith (p, size, "OpusTags"))
                        parseVorbisComment (p + 8, size - 8, comments, tags);
                    else if (flac && size >= 4 && (p[0] & 0x7f) == 4)
                        parseVorbisComment (p + 4, size - 4, comments, tags);
                    // The second packet ends the search whether or not it was recognised.
                    return;
                }
                ++packets;
                packet.reset();
            }
        }
    }

    // The texts of a WAV file's LIST INFO chunk ("INAM", "IART", "IGNR", ...).
    // JUCE's own reader stops at the first field it doesn't know, IGNR among
    // them, and loses every field after it.
    void readRiffInfo (juce::InputStream& in, juce::StringPairArray& comments)
    {
        // The chunks begin behind "RIFF", the file size and "WAVE", four bytes each.
        int64 at = 12;
        for (int chunks = 0; chunks < 1024; ++chunks)
        {
            // Asks for 12 bytes to see a LIST chunk's type as well, but 8 are enough to step over
            // a small chunk at the very end.
            const auto header = readFileRange (in, at, 12);
            if (header.getSize() < 8)
                return;
            const auto* h = static_cast<const uint8*> (header.getData());
            const int64 size = littleEndian32 (h + 4);
            if (header.getSize() == 12 && std::memcmp (h, "LIST", 4) == 0 && std::memcmp (h + 8, "INFO", 4) == 0 && size >= 4)
            {
                // The chunk's size counts the word "INFO", which has been read already, hence the
                // 4 less.
                const auto list = readFileRange (in, at + 12, size - 4);
                const auto* p = static_cast<const uint8*> (list.getData());
                // k may pass the end by the pad byte of the last field.
                for (size_t k = 0; k + 8 <= list.getSize();)
                {
                    const auto length = (size_t) littleEndian32 (p + k + 4);
                    // The loop condition guarantees k + 8 is within the list, so this subtraction
                    // can't wrap.
                    if (length > list.getSize() - k - 8)
                        break;
                    const auto key = decodeUtf8 (p + k, 4);
                    const auto text = decodeUtf8 (p + k + 8, untilZero (p + k + 8, length)).trim();
                    if (text.isNotEmpty() && !comments.containsKey (key))
                        comments.set (key, text);
                    // Fields are padded to an even length: a text of 5 bytes takes 8 + 5 + 1 = 14.
                    k += 8 + length + (length & 1);
                }
            }
            // Chunks are padded in the same way. Each pass moves at least 8 bytes on, and the read
            // beyond the end gives an empty header, which ends the loop.
            at += 8 + size + (size & 1);
        }
    }

    // The cover of an MP4 file: the first moov/udta/meta/ilst/covr/data atom.
    void readMP4Artwork (juce::InputStream& in, TrackTags& tags)
    {
        static const char* const path[] = { "moov", "udta", "meta", "ilst", "covr", "data" };
        // Real files have a few dozen atoms on this path; a bound keeps a
        // file made of millions of tiny atoms from taking minutes.
        int atomsLeft = 1 << 16;

        // Goes through the atoms between start and end, looking for path[depth] and descending
        // into each match. True ends the whole search; false lets the level above try its next
        // atom. It is a std::function so that it can call itself.
        std::function<bool (int64, int64, int)> walk = [&] (int64 start, int64 end, int depth) -> bool
        {
            if (end - start < 8)
                return false;
            for (auto a = start;;)
            {
                // One budget for all depths together; once it is spent, each level still open
                // gives up as well.
                if (--atomsLeft < 0)
                    return false;
                const auto header = readFileRange (in, a, 16);
                if (header.getSize() < 8)
                    return false;
                const auto* h = static_cast<const uint8*> (header.getData());
                juce::uint64 size = bigEndian32 (h);
                juce::uint64 headerSize = 8;
                // Size 0 means that the atom runs to the end of its parent, and 1 that a 64-bit
                // size follows the name.
                if (size == 0)
                    size = (juce::uint64) (end - a);
                else if (size == 1)
                {
                    if (header.getSize() < 16)
                        return false;
                    size = ((juce::uint64) bigEndian32 (h + 8) << 32) | bigEndian32 (h + 12);
                    headerSize = 16;
                }
                // A size smaller than its own header could stall the walk. The comparison is
                // unsigned, so a 64-bit size with its top bit set counts as too large, not as
                // negative.
                if (size < headerSize || size > (juce::uint64) (end - a))
                    return false;

                if (std::memcmp (h + 4, path[depth], 4) == 0)
                {
                    if (depth == 5)
                    {
                        // The data atom has a type and a locale, four bytes each, before the
                        // picture: an atom of 1016 bytes with the short header holds 1000 bytes of
                        // it.
                        const auto payload = (int64) size - (int64) headerSize - 8;
                        if (payload < 9 || payload > largestBlock)
                            return false;
                        const auto bytes = readFileRange (in, a + (int64) headerSize + 8, payload);
                        if (isPicture (static_cast<const uint8*> (bytes.getData()), bytes.getSize()))
                            tags.artwork = bytes;
                        return true;
                    }
                    // A meta atom has four bytes of version and flags before its children.
                    const int64 skip = std::memcmp (h + 4, "meta", 4) == 0 ? 4 : 0;
                    if (walk (a + (int64) headerSize + skip, a + (int64) size, depth + 1))
                        return true;
                }
                // Fewer than 8 bytes behind this atom can't hold another header. This also keeps
                // end - a at 8 or more at the top of the loop.
                if ((int64) size > end - a - 8)
                    return false;
                a += (int64) size;
            }
        };
        // A stream of unknown length reports -1, which becomes an empty range here.
        walk (0, std::max<int64> (0, in.getTotalLength()), 0);
    }

    // Everything the bytes themselves hold; the Vorbis comments go to `comments`.
    void readBytes (juce::InputStream& in, TrackTags& tags, juce::StringPairArray& comments)
    {
        const auto head = readFileRange (in, 0, headSize);
        const auto* h = static_cast<const uint8*> (head.getData());
        const auto n = head.getSize();
        if (n <= 10)
            return;

        // Does not return, unlike the MP4 and Ogg branches, because a FLAC stream may follow the
        // tag.
        if (startsWith (h, n, "ID3"))
        {
            const auto tagSize = id3TagSize (h);
            // A tag of 800,000 bytes outgrows the 524,288 of the head and is read again whole. One
            // above largestBlock is parsed from the head alone, for the frames that lie there.
            if (tagSize > (int64) n && tagSize <= largestBlock)
            {
                const auto whole = readFileRange (in, 0, tagSize);
                parseID3v2 (static_cast<const uint8*> (whole.getData()), whole.getSize(), 0, tags);
            }
            else
                parseID3v2 (h, n, 0, tags);
        }
        else if (n > 12 && std::memcmp (h + 4, "ftyp", 4) == 0)
        {
            readMP4Artwork (in, tags);
            return;
        }
        else if (startsWith (h, n, "OggS"))
        {
            readOgg (in, comments, tags);
            return;
        }
        else if (n > 30)
        {
            if (startsWith (h, n, "RIFF") && std::memcmp (h + 8, "WAVE", 4) == 0)
                readRiffInfo (in, comments);

            // An "ID3 " chunk of a WAV or AIFF file, at any byte.
            for (size_t p = 12; p + 19 <= n; ++p)
            {
                // Wanting a tag header right behind the chunk's name and size keeps a chance "ID3
                // " in the audio data from matching.
                if ((std::memcmp (h + p, "ID3 ", 4) != 0 && std::memcmp (h + p, "id3 ", 4) != 0) || std::memcmp (h + p + 8, "ID3", 3) != 0)
                    continue;
                const auto t = p + 8;
                const auto tagSize = id3TagSize (h + t);
                if (tagSize > (int64) (n - t) && tagSize <= largestBlock)
                {
                    const auto whole = readFileRange (in, (int64) t, tagSize);
                    parseID3v2 (static_cast<const uint8*> (whole.getData()), whole.getSize(), 0, tags);
                }
                else
                    parseID3v2 (h, n, t, tags);
                // The first tag chunk found is the one used.
                break;
            }
        }

        // Other formats reach this too; readFlac returns at once when its marker isn't at this
        // position.
        readFlac (in, startsWith (h, n, "ID3") ? id3TagSize (h) : 0, comments, tags);
    }

    // Keys outrank sources: a "title" in the second source beats an "INAM" in the first. For the
    // same key the earlier source wins, and blank values are passed over.
    juce::String firstMetadataValue (std::initializer_list<const juce::StringPairArray*> sources, std::initializer_list<const char*> keys)
    {
        for (const auto* key : keys)
            for (const auto* source : sources)
                for (int i = 0; i < source->size(); ++i)
                    if (source->getAllKeys()[i].equalsIgnoreCase (key))
                        if (const auto value = source->getAllValues()[i].trim(); value.isNotEmpty())
                            return value;
        return {};
    }

    // Never replaces a field that has text, so it must run after readBytes for the tags in the
    // bytes to take precedence.
    void fillFromMetadata (TrackTags& tags, std::initializer_list<const juce::StringPairArray*> sources)
    {
        const auto fill = [&] (juce::String& field, std::initializer_list<const char*> keys)
        {
            if (field.isEmpty())
                field = firstMetadataValue (sources, keys);
        };
        fill (tags.title, { "title", "INAM", "TITLE" });
        fill (tags.artist, { "artist", "IART", "ARTIST" });
        fill (tags.album, { "album", "IPRD", "ALBUM" });
        fill (tags.genre, { "genre", "IGNR", "GENRE" });
        fill (tags.comment, { "comments", "ICMT", "COMMENT" });
        fill (tags.composer, { "composer", "COMPOSER" });
        fill (tags.label, { "LABEL", "ORGANIZATION", "publisher" });
        fill (tags.isrc, { "ISRC" });
        if (tags.year == 0)
            tags.year = yearOf (firstMetadataValue (sources, { "year", "ICRD", "DATE" }));
    }
} // namespace

// Works from the bytes alone, without a JUCE reader. The stream has to know its total length and
// be able to seek, because readFileRange returns nothing otherwise.
TrackTags TagReader::read (juce::InputStream& bytes)
{
    TrackTags tags;
    juce::StringPairArray comments;
    readBytes (bytes, tags, comments);
    fillFromMetadata (tags, { &comments });
    return tags;
}

TrackTags TagReader::read (const juce::File& file)
{
    TrackTags tags;
    // Its open would wait on a named pipe for a writer that may never come.
    if (!isPlainFile (file))
        return tags;
    juce::StringPairArray comments;
    {
        // The inner scope closes this stream before the format reader opens the file for itself.
        juce::FileInputStream in (file);
        if (in.openedOk())
        {
            // The parsers ask for many headers of 4 to 27 bytes; the 64 KiB buffer lets
            // neighbouring ones share a read from disk.
            juce::BufferedInputStream buffered (in, 1 << 16);
            readBytes (buffered, tags, comments);
        }
    }

    juce::StringPairArray readerMetadata;
    // No reader is made for a file that no format accepts. The metadata then stays empty, and what
    // the bytes gave still stands.
    if (std::unique_ptr<juce::AudioFormatReader> reader (sharedFormatManager().createReaderFor (file)); reader != nullptr)
        readerMetadata = reader->metadataValues;
    // The reader's metadata is listed first, so it wins over the comments when both have the same
    // key.
    fillFromMetadata (tags, { &readerMetadata, &comments });
    return tags;
}
} // namespace tunelark
