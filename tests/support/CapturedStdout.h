/*
 * Points file descriptor 1 at a file while the object lives, then puts the saved descriptor back.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

namespace testsupport
{
// Standard output of the process into a file for the scope.
class CapturedStdout
{
public:
    explicit CapturedStdout (const juce::File& f) : file (f)
    {
        // Text buffered earlier belongs to the old output, so it must leave before the switch.
        std::fflush (stdout);
        saved = dup (1);
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "w");
        dup2 (fileno (out), 1);
        std::fclose (out);
    }
    ~CapturedStdout()
    {
        std::fflush (stdout);
        dup2 (saved, 1);
        close (saved);
    }
    CapturedStdout (const CapturedStdout&) = delete;
    CapturedStdout& operator= (const CapturedStdout&) = delete;

    juce::String text() const
    {
        // Text still in stdio's buffer would be missing from the file.
        std::fflush (stdout);
        return file.loadFileAsString();
    }

private:
    juce::File file;
    int saved = -1;
};
} // namespace testsupport
