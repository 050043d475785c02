/*
 * Checks the bytes of ID3 text frames, of bare ID3 texts and of synchsafe numbers. The writers
 * append to a memory stream, whose content is copied into a vector and compared with bytes spelled
 * out by hand, so a change of encoding, byte order or size shows up at once.
 */
#include "interop/Id3Frames.h"

#include <gtest/gtest.h>

using namespace tunelark::Interop;

namespace
{
std::vector<uint8_t> bytesOf (const juce::MemoryOutputStream& out)
{
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return { data, data + out.getDataSize() };
}

// Gives the frame alone, since the stream starts out empty; an empty result therefore means that
// nothing was written.
std::vector<uint8_t> frame (const char* id, const juce::String& text)
{
    juce::MemoryOutputStream out;
    id3TextFrame (out, id, text);
    return bytesOf (out);
}
} // namespace

TEST (Id3Frames, TextFramesChooseTheirEncodingByTheirCharacters)
{
    // The ten header bytes are the id, a four-byte size and two flag bytes. The size leaves the
    // header out but counts the encoding byte: 1 + 4 letters = 5.
    EXPECT_EQ (frame ("TIT2", juce::String::fromUTF8 ("Caf\xc3\xa9")),
               (std::vector<uint8_t>{ 0x54, 0x49, 0x54, 0x32, 0, 0, 0, 5, 0, 0, 0x00, 0x43, 0x61, 0x66, 0xe9 }));
    // Omega isn't in Latin-1, so the encoding byte is 1 and the text is little-endian UTF-16 after
    // its mark: 1 + 2 + 2 = 5.
    EXPECT_EQ (frame ("TIT2", juce::String::fromUTF8 ("\xce\xa9")),
               (std::vector<uint8_t>{ 0x54, 0x49, 0x54, 0x32, 0, 0, 0, 5, 0, 0, 0x01, 0xff, 0xfe, 0xa9, 0x03 }));
    // Beyond U+FFFF: a surrogate pair, four bytes in the size.
    EXPECT_EQ (frame ("TPE1", juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5")),
               (std::vector<uint8_t>{ 0x54, 0x50, 0x45, 0x31, 0, 0, 0, 7, 0, 0, 0x01, 0xff, 0xfe, 0x3c, 0xd8, 0xb5, 0xdf }));
    EXPECT_TRUE (frame ("TIT2", {}).empty()) << "an empty text writes no frame";
}

TEST (Id3Frames, TextsAndTheirTerminators)
{
    // The terminator is as wide as a character of the chosen encoding: one zero byte for Latin-1,
    // two for UTF-16. No encoding byte is written here.
    const std::tuple<const char*, bool, std::vector<uint8_t>> cases[]{
        { "", true, { 0x00 } },
        { "", false, {} },
        { "ab", true, { 0x61, 0x62, 0x00 } },
        { "\xce\xa9", true, { 0xff, 0xfe, 0xa9, 0x03, 0x00, 0x00 } },
        { "\xce\xa9", false, { 0xff, 0xfe, 0xa9, 0x03 } },
    };
    for (const auto& [text, terminate, expected] : cases)
    {
        juce::MemoryOutputStream out;
        writeId3Text (out, juce::String::fromUTF8 (text), terminate);
        EXPECT_EQ (bytesOf (out), expected) << text << " " << terminate;
    }
}

TEST (Id3Frames, SynchsafeValues)
{
    // Each byte carries seven bits, the highest first: 2 * 128 + 1 = 257, and 0x0b * 128 + 0x74 =
    // 1408 + 116 = 1524.
    const std::pair<std::array<uint8_t, 4>, uint32_t> cases[]{
        { { 0x00, 0x00, 0x02, 0x01 }, 257u },
        { { 0x7f, 0x7f, 0x7f, 0x7f }, (1u << 28) - 1 },
        { { 0x80, 0x80, 0x80, 0x81 }, 1u }, // the high bits are ignored
        { { 0x00, 0x00, 0x0b, 0x74 }, 1524u },
    };
    for (const auto& [bytes, value] : cases)
        EXPECT_EQ (readSynchsafe (bytes.data()), value);
}
