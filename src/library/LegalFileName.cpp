#include "library/LegalFileName.h"

namespace tunelark
{
juce::String legalFileName (const juce::String& text)
{
    juce::String plain;
    plain.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0))
            plain += c;
    return juce::File::createLegalFileName (plain);
}
} // namespace tunelark
