#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// Opens web links in the user's browser through xdg-open, run directly with the
// link as one argument (never through a shell, so a link's text can't become a
// command). Only http and https links are opened.
class Launcher
{
public:
    // True when the link was handed to the system; false for any other scheme
    // or when xdg-open could not be started. Does not wait for the browser.
    static bool openLink (const juce::String& url);

    // True for links this launcher is willing to open.
    static bool isOpenableLink (const juce::String& url);
};
} // namespace tunelark
