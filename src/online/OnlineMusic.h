#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// The blocking network helpers of the catalogue client. They never run on the
// message thread: callers use them from their own worker threads.
namespace OnlineMusic
{
    // The most a small-body fetch reads: 8 MiB. A longer body is cut there.
    constexpr int maxFetchBytes = 8388608;

    // True for an http or https address with something after the scheme and
    // no spaces or control characters. Nothing else is ever requested, so a
    // catalogue answer can't make the program read a local file or talk
    // another protocol.
    bool isWebAddress (const juce::String& url);

    // GETs the address exactly as written, with the program's user agent,
    // following up to 8 redirects, and returns its body (at most
    // maxFetchBytes). timeoutMs bounds connecting and any stall in the answer.
    // Any failure gives an empty block: not a web address, no connection, a
    // status outside 200..299, an answer that broke off, or the calling thread
    // being asked to stop. Never throws.
    juce::MemoryBlock fetch (const juce::String& url, int timeoutMs);

    // Where downloaded music goes: TUNELARK_DOWNLOADS when set (a relative
    // path is taken from the working folder), else "Tunelark/Downloads" in
    // the user's Music folder. The folder is not created here.
    juce::File downloadsFolder();
} // namespace OnlineMusic
} // namespace tunelark
