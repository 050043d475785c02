/*
 * Pulls track paths out of a crate held in memory. One record walker does both levels:
 * parseSeratoCrate walks the whole block, then walks the payload of each track record with the
 * same function and decodes the path records it finds there. Payloads are handed out as pointers
 * into the caller's block, so a callback that wants to keep one must copy it.
 */
#include "interop/SeratoCrate.h"

#include <vector>

namespace tunelark::Interop
{
namespace
{
    // UTF-16 big-endian, up to the first zero unit; an odd last byte is left
    // out and a surrogate without its partner becomes U+FFFD.
    juce::String decodeUtf16BigEndian (const unsigned char* data, size_t size)
    {
        std::vector<juce::juce_wchar> text;
        // One slot more than there are units, for the closing zero.
        text.reserve (size / 2 + 1);
        const auto units = size / 2;
        for (size_t i = 0; i < units; ++i)
        {
            const auto unit = (juce::juce_wchar) ((data[2 * i] << 8) | data[2 * i + 1]);
            if (unit == 0)
                break;
            if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < units)
            {
                const auto next = (juce::juce_wchar) ((data[2 * i + 2] << 8) | data[2 * i + 3]);
                if (next >= 0xdc00 && next <= 0xdfff)
                {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i
                    // steps over the second half, which would otherwise be read again as a lone
                    // surrogate.
                    text.push_back (0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00));
                    ++i;
                    continue;
                }
            }
            text.push_back (unit >= 0xd800 && unit <= 0xdfff ? (juce::juce_wchar) 0xfffd : unit);
        }
        // The CharPointer_UTF32 below carries no length: the String reads up to this zero.
        text.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.data())));
    }
} // namespace

void forEachSeratoTag (const unsigned char* data, size_t size,
                       const std::function<void (const std::string& tag, const unsigned char* payload, size_t length)>& callback)
{
    size_t offset = 0;
    // offset never passes size, so the unsigned subtraction can't wrap.
    while (data != nullptr && size - offset >= 8)
    {
        const std::string tag (reinterpret_cast<const char*> (data + offset), 4);
        const auto* header = data + offset + 4;
        const auto length = ((size_t) header[0] << 24) | ((size_t) header[1] << 16) | ((size_t) header[2] << 8) | (size_t) header[3];
        const auto left = size - offset - 8;
        // Compared with what is left, not as offset + length, which could overflow for a huge
        // stored length.
        if (length > left)
            return;
        callback (tag, data + offset + 8, length);
        // A record with an empty payload still moves on by 8, so the loop ends.
        offset += 8 + length;
    }
}

juce::StringArray parseSeratoCrate (const juce::MemoryBlock& crate)
{
    juce::StringArray paths;
    forEachSeratoTag (static_cast<const unsigned char*> (crate.getData()), crate.getSize(),
                      [&paths] (const std::string& tag, const unsigned char* payload, size_t length)
                      {
                          if (tag != "otrk")
                              return;
                          forEachSeratoTag (payload, length,
                                            [&paths] (const std::string& inner, const unsigned char* text, size_t textLength)
                                            {
                                                if (inner == "ptrk")
                                                    paths.add (decodeUtf16BigEndian (text, textLength));
                                            });
                      });
    return paths;
}
} // namespace tunelark::Interop
