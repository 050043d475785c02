#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <set>

namespace tunelark
{
// The tracks being analysed right now, in a file of the data folder that this
// process holds locked while it lives. A file whose reader ends the program
// (a decoder's crash) leaves its id there, and the next start knows not to
// analyse it again on its own, rather than crash the same way every start.
class AnalysisJournal
{
public:
    explicit AnalysisJournal (const juce::File& folder);
    ~AnalysisJournal(); // removes the file: nothing was cut off

    // Any thread.
    void begin (const juce::String& trackId);
    void end (const juce::String& trackId);

    // The tracks that were being analysed in journals no running program
    // holds, each file removed once read.
    static juce::StringArray takeLeftOver (const juce::File& folder);

private:
    void write(); // under lock

    std::mutex lock;
    std::multiset<juce::String> running;
    juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (AnalysisJournal)
};
} // namespace tunelark
