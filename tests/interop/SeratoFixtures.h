#pragma once

#include <string>

// Serato crate bytes written out by hand: records of a 4-byte tag, a 32-bit
// big-endian length and the payload; paths in UTF-16 big-endian.
namespace seratofixtures
{
inline std::string record (const std::string& tag, const std::string& payload)
{
    std::string out = tag;
    const auto n = (unsigned) payload.size();
    out += (char) ((n >> 24) & 0xff);
    out += (char) ((n >> 16) & 0xff);
    out += (char) ((n >> 8) & 0xff);
    out += (char) (n & 0xff);
    return out + payload;
}

inline std::string utf16 (const std::u16string& text)
{
    std::string out;
    for (auto unit : text)
    {
        out += (char) ((unit >> 8) & 0xff);
        out += (char) (unit & 0xff);
    }
    return out;
}

// One track record holding one path.
inline std::string track (const std::u16string& path)
{
    return record ("otrk", record ("ttyp", utf16 (u"mp3")) + record ("ptrk", utf16 (path)));
}
} // namespace seratofixtures
