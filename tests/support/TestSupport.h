#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "platform/ChildProgram.h"

#include <csignal>
#include <functional>
#include <string>

namespace testsupport
{
// A fresh folder under the system's temporary folder, deleted at the end of scope.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const juce::File& folder() const { return path; }
    juce::File file (const juce::String& name) const { return path.getChildFile (name); }

    // A path in the folder whose name is given as the file system's bytes
    // (another system's encoding, which no path of the program can hold),
    // and a file of that name with these contents; false when it couldn't
    // be written.
    std::string bytesPath (const char* name) const;
    bool writeBytesNamed (const char* name, const std::string& contents = {}) const;

private:
    juce::File path;
};

// Sets an environment variable for the scope and restores it after.
class ScopedEnv
{
public:
    ScopedEnv (const char* name, const juce::String& value);
    ~ScopedEnv();

private:
    juce::String name, previous;
    bool hadValue;
};

// TUNELARK_DATA pointed at a fresh temporary folder for the scope.
class ScopedDataFolder
{
public:
    ScopedDataFolder() : env ("TUNELARK_DATA", temp.folder().getFullPathName()) {}
    const juce::File& folder() const { return temp.folder(); }

private:
    TempFolder temp;
    ScopedEnv env;
};

// Whether this build checks threads or memory: a sanitizer build runs the
// program several times slower, ThreadSanitizer's most.
#if defined(__SANITIZE_THREAD__)
constexpr bool threadSanitizer = true, addressSanitizer = false;
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool threadSanitizer = false, addressSanitizer = true;
#elif defined(__has_feature)
constexpr bool threadSanitizer = __has_feature (thread_sanitizer), addressSanitizer = __has_feature (address_sanitizer);
#else
constexpr bool threadSanitizer = false, addressSanitizer = false;
#endif

// How many times slower than a normal build this one runs the program.
constexpr double sanitizerSlowdown()
{
    return threadSanitizer ? 8.0 : addressSanitizer ? 3.0 : 1.0;
}

// A wait or time limit of a test, in the time the program really takes in
// this build: as given in a normal build, longer in a sanitizer one.
template <typename T>
constexpr T realTime (T amount)
{
    return (T) (amount * sanitizerSlowdown());
}

// Runs the message loop until the condition holds or the time is up.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

// Runs the message loop for about this long.
void pumpFor (int milliseconds);

// Ends a process this test program started (its child) once the program has
// ended, however it ends: by a crash, or by a timeout's SIGKILL, which run
// none of its clean-up. A small watcher started beside it holds the read end
// of a pipe whose write end only this program holds (close-on-exec, so no
// program it starts keeps it), and on end of file sends the process `signal`,
// then SIGKILL after graceMs. The watcher leaves when the process ends by
// itself. False when the watcher couldn't be started.
bool endWithThisProgram (int pid, int signal = SIGTERM, int graceMs = 5000);

// A child process (the same calls as juce::ChildProcess, started without a
// fork that runs code before exec) that never outlives this test program.
// It is sent `endSignal` (then SIGKILL) if this program ends first.
class HelperProcess : public tunelark::ChildProgram
{
public:
    explicit HelperProcess (int endSignal = SIGTERM) : signal (endSignal) {}
    // As ChildProgram::start; false, with nothing left running, when the
    // process could not be tied to this program.
    bool start (const juce::StringArray& arguments, int streamFlags = wantStdOut | wantStdErr);

private:
    int signal;
};

// A private X display (Xvfb) for the scope, for a program a test runs as a
// child, so tests never see each other's windows. Programs run on it through
// `command`. Windows of the test process itself go on processDisplay().
class ScopedDisplay
{
public:
    ScopedDisplay();
    // A screen of this size and depth instead, such as "1920x1080x24".
    explicit ScopedDisplay (const juce::String& screen);
    ~ScopedDisplay();
    bool isRunning() const { return name.isNotEmpty(); }
    const juce::String& displayName() const { return name; } // ":N"

    // The arguments run through env with DISPLAY set to this display.
    juce::StringArray command (const juce::StringArray& arguments) const;

private:
    HelperProcess server;
    juce::String name;
};

// The display for the windows this process opens itself. JUCE connects to a
// display the first time anything needs one and keeps that connection until
// the process ends, so every test that opens windows in this process shares
// this one, while tests that run the program as a child give it a
// ScopedDisplay of its own. It is the display JUCE is already connected to,
// else a private Xvfb started on the first call and kept until the process
// ends (so parallel test processes never meet), else, without Xvfb, the
// display DISPLAY named when the process started, if it answers. DISPLAY
// names it from then on, for programs that look at the windows (import,
// xdotool), and X errors are ignored (see ignoreXErrors). Empty when the
// process can have none, with the reason in whyNot. On the message thread.
juce::String processDisplay (juce::String* whyNot = nullptr);

// For a test that changes what a process keeps for good (deletes a
// singleton, makes the process's first D-Bus connection): when this process
// runs other tests too, runs this one alone in a new run of the test program
// and reports its result here, then returns true and the caller returns.
// False when this process runs this test alone: the caller goes on.
bool ranInAProcessOfItsOwn();

// A child process that is killed when the scope ends, whatever happened, and
// ends with the test program if that ends first.
class ScopedProcess
{
public:
    ~ScopedProcess()
    {
        if (process.isRunning())
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }
    }
    HelperProcess process;
};

// Sends a program a test started a signal, as kill() does. Under
// ThreadSanitizer it goes to the program's main thread: the sanitizer delays
// a signal until the thread it lands on calls into it, which a thread stuck
// in a blocking call may never do.
int signalProgram (int pid, int signal);

// Runs a program with arguments; true when it exits with status 0.
bool runProgram (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 60000);

// The lines of a text that start with a tag, such as a program's "[decks]" lines.
juce::StringArray linesStartingWith (const juce::String& text, const juce::String& tag);

// True when a program of this name is on PATH.
bool haveProgram (const juce::String& name);

// A port on 127.0.0.1 nothing listens on, for a server a test starts or an
// address that must refuse. Taken below the range the kernel hands out by
// itself (a bind to port 0, every outgoing connection), so no connection
// takes it before the server binds it, and held for as long as this program
// runs, so no other test program picks it too. 0 when there is none.
int unusedPort();
// Tests that move the display's real pointer take turns with the other test
// processes on the same display, or one would move it under another's clicks.
// Call before moving it, or before sending a window pointer events of its
// own; the turn lasts until the process ends. Taking the turn parks the
// pointer at the display's far corner.
void holdThePointer();

// Without a window manager the framework asks for window properties that
// don't exist; the program's own handler ignores those X errors, but in a
// test process Xlib's default one would end it. True once ignored.
bool ignoreXErrors();
} // namespace testsupport
