#include "platform/Launcher.h"

#include <thread>

namespace tunelark
{
bool Launcher::isOpenableLink (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;
    if (url.fromFirstOccurrenceOf ("://", false, false).isEmpty())
        return false;
    // No control characters or spaces: a well-formed link has them escaped.
    for (auto p = url.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool Launcher::openLink (const juce::String& url)
{
    if (!isOpenableLink (url))
    {
        printf ("[ui] not opening a link that is not http or https\n");
        return false;
    }

    // Run directly, without a shell; the link is one argument.
    auto process = std::make_unique<juce::ChildProcess>();
    if (!process->start (juce::StringArray{ "xdg-open", url }, 0))
    {
        printf ("[ui] could not start xdg-open\n");
        return false;
    }

    // Asking whether it still runs reaps it once it has ended, so it doesn't
    // linger as a zombie; xdg-open may stay as long as the browser does.
    std::thread (
        [p = std::move (process)]
        {
            while (p->isRunning())
                juce::Thread::sleep (250);
        })
        .detach();
    return true;
}
} // namespace tunelark
