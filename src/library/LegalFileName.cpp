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
    // A leading "~" would make JUCE read the name as the home folder.
    auto legal = juce::File::createLegalFileName (plain);
    while (legal.startsWithChar ('~'))
        legal = legal.substring (1);
    return legal;
}
} // namespace tunelark
