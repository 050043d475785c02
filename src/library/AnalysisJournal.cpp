#include "library/AnalysisJournal.h"

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tunelark
{
namespace
{
    constexpr const char* journalPattern = "Analysing *.txt";
}

AnalysisJournal::AnalysisJournal (const juce::File& folder)
{
    folder.createDirectory();
    // One file for each library of the process (tests make many).
    static std::atomic<int> made{ 0 };
    file = folder.getChildFile ("Analysing " + juce::String ((int) ::getpid()) + "-" + juce::String (++made) + ".txt");
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Held for the process's life: the kernel lets go of it however the process ends.
    if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        fd = -1;
    }
}

AnalysisJournal::~AnalysisJournal()
{
    if (fd < 0)
        return;
    file.deleteFile();
    ::close (fd);
}

void AnalysisJournal::begin (const juce::String& trackId)
{
    const std::lock_guard<std::mutex> held (lock);
    running.insert (trackId);
    write();
}

void AnalysisJournal::end (const juce::String& trackId)
{
    const std::lock_guard<std::mutex> held (lock);
    if (const auto found = running.find (trackId); found != running.end())
        running.erase (found);
    write();
}

void AnalysisJournal::write()
{
    if (fd < 0)
        return;
    // Written in place, not through a new file, so the lock stays on it. A
    // crash ends the process, not the system: what was written is there.
    juce::String text;
    for (const auto& id : running)
        text << id << "\n";
    const auto bytes = text.toStdString();
    if (::ftruncate (fd, 0) != 0)
        return;
    size_t done = 0;
    while (done < bytes.size())
    {
        const auto n = ::pwrite (fd, bytes.data() + done, bytes.size() - done, (off_t) done);
        if (n <= 0)
            return;
        done += (size_t) n;
    }
}

juce::StringArray AnalysisJournal::takeLeftOver (const juce::File& folder)
{
    juce::StringArray ids;
    for (const auto& journal : folder.findChildFiles (juce::File::findFiles, false, journalPattern))
    {
        const auto fd = ::open (journal.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Another program's analyses that are still going on are its own.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            juce::StringArray lines;
            lines.addLines (journal.loadFileAsString());
            for (const auto& line : lines)
                if (line.trim().isNotEmpty())
                    ids.addIfNotAlreadyThere (line.trim());
            journal.deleteFile();
        }
        ::close (fd);
    }
    return ids;
}
} // namespace tunelark
