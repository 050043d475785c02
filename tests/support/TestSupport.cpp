#include "support/TestSupport.h"

#include <cstdlib>

namespace testsupport
{
TempFolder::TempFolder()
{
    path = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("tunelark-test-" + juce::Uuid().toString());
    path.createDirectory();
}

TempFolder::~TempFolder()
{
    path.deleteRecursively();
}

ScopedEnv::ScopedEnv (const char* n, const juce::String& value) : name (n)
{
    const char* old = std::getenv (n);
    hadValue = old != nullptr;
    if (hadValue)
        previous = old;
    setenv (n, value.toRawUTF8(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (hadValue)
        setenv (name.toRawUTF8(), previous.toRawUTF8(), 1);
    else
        unsetenv (name.toRawUTF8());
}

ScopedDisplay::ScopedDisplay()
{
    // -displayfd makes Xvfb choose a free display and print its number.
    if (! server.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp" },
                        juce::ChildProcess::wantStdOut))
        return;
    juce::String number;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < end && ! number.containsChar ('\n'))
    {
        char buffer[32] = {};
        const int got = server.readProcessOutput (buffer, sizeof (buffer) - 1);
        if (got > 0)
            number += juce::String (buffer, (size_t) got);
        else if (! server.isRunning())
            return;
    }
    if (number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
        name = ":" + number.trim();
}

ScopedDisplay::~ScopedDisplay()
{
    if (server.isRunning())
        server.kill();
}

juce::StringArray ScopedDisplay::command (const juce::StringArray& arguments) const
{
    juce::StringArray full { "env", "DISPLAY=" + name };
    full.addArray (arguments);
    return full;
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runProgram (const juce::StringArray& arguments, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return false;
    }
    return process.getExitCode() == 0;
}

bool haveProgram (const juce::String& name)
{
    juce::ChildProcess which;
    return which.start (juce::StringArray { "which", name }) && which.waitForProcessToFinish (5000)
           && which.getExitCode() == 0;
}
} // namespace testsupport
