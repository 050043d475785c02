/*
 * Writes ID3v2.3 text frames and reads synch-safe sizes; isLatin1 decides both the encoding byte
 * and the form writeId3Text gives the text, so the two agree.
 */
#include "interop/Id3Frames.h"

namespace tunelark::Interop
{
bool isLatin1 (const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (p.getAndAdvance() >= 0x100)
            return false;
    return true;
}

void writeId3Text (juce::OutputStream& out, const juce::String& text, bool terminate)
{
    if (isLatin1 (text))
    {
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            out.writeByte ((char) (uint8_t) p.getAndAdvance());
        if (terminate)
            out.writeByte (0);
        return;
    }

    out.writeByte ((char) 0xff);
    out.writeByte ((char) 0xfe);
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        // Above U+FFFF a character takes two units: U+1F600 less 0x10000 is 0xF600, which gives
        // D83D and DE00.
        auto c = (uint32_t) p.getAndAdvance();
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.writeShort ((short) (0xd800 + (c >> 10)));
            out.writeShort ((short) (0xdc00 + (c & 0x3ff)));
        }
        else
            out.writeShort ((short) c); // little-endian
    }
    if (terminate)
        out.writeShort (0);
}

void id3TextFrame (juce::OutputStream& tag, const char* frameId, const juce::String& text)
{
    if (text.isEmpty())
        return;
    // The size stands before the body, so the body is built first; "Café" makes 5 bytes, the
    // encoding byte and four characters.
    juce::MemoryOutputStream body;
    body.writeByte (isLatin1 (text) ? 0 : 1);
    writeId3Text (body, text, false);

    tag.write (frameId, 4);
    tag.writeIntBigEndian ((int) body.getDataSize());
    tag.writeShort (0);
    tag.write (body.getData(), body.getDataSize());
}

// Seven bits count per byte: 00 00 02 01 is 2 * 128 + 1 = 257. Four bytes must be readable.
uint32_t readSynchsafe (const uint8_t* bytes)
{
    return (uint32_t) (bytes[0] & 0x7f) << 21 | (uint32_t) (bytes[1] & 0x7f) << 14 | (uint32_t) (bytes[2] & 0x7f) << 7 |
           (uint32_t) (bytes[3] & 0x7f);
}
} // namespace tunelark::Interop
