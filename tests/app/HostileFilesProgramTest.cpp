// The program itself over a data folder of hostile tracks: a track whose
// analysis ended the program is not analysed again at the next starts, and
// tracks that are named pipes or AIFFs whose headers lie never hold up a
// quit, however it is asked for (a shutdown's SIGTERM, a logout's SIGHUP, the
// window's close button).

#include "library/Library.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <dlfcn.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{
// The limit passes through realTime() before it is compared. The test waits far longer than this
// for the exit, so a late quit fails with its measured time and a hang fails separately.
constexpr double quitBoundMs = 5000;

// One launch of the program with the two files its shell wrapper writes. output() rereads the log
// on each call, so a wait can poll it while the program is still running.
struct ProgramRun
{
    ScopedProcess app;
    juce::File log, pidFile;

    juce::String output() const { return log.loadFileAsString(); }
    // Gives 0 while the file is missing or empty. To kill(), 0 means the caller's own process
    // group, so the crash test asserts a positive pid before it sends anything.
    int pid() const { return pidFile.loadFileAsString().trim().getIntValue(); }
};

// Starts the program on the display over the data folder, its output in `name`.txt.
bool start (ProgramRun& run, const ScopedDisplay& display, const juce::File& data, const TempFolder& work, const juce::String& name)
{
    run.log = work.file (name + ".txt");
    run.pidFile = work.file (name + ".pid");
    // The arguments after the script become $0 (the binary), $1 (the log) and $2 (the pid file),
    // so paths with spaces need no quoting inside the script text. The shell writes its own pid
    // and then execs, which keeps that pid, so the file names the program itself. The bus address
    // is a path in the work folder where nothing listens, which keeps the program off the
    // desktop's session bus.
    return run.app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.getFullPathName(), "TUNELARK_WINDOW=1440x900", "TUNELARK_SCREEN=library",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(), "sh", "-c",
                           "echo $$ > \"$2\"; exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, run.log.getFullPathName(),
                           run.pidFile.getFullPathName() }),
        0);
}

// xdotool prints one decimal window id per line and the first is kept. The result is empty while
// no visible window has exactly this title, which callers use as "not there yet".
juce::String mainWindow (const ScopedDisplay& display)
{
    juce::String found;
    runProgram (display.command ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }), &found, 5000);
    return found.trim().upToFirstOccurrenceOf ("\n", false, false);
}

// The wait also stops when the process ends, so a crash at start doesn't use up the whole timeout.
// The second isRunning() then tells that case from a window that really appeared.
bool waitForWindow (ProgramRun& run, const ScopedDisplay& display)
{
    return pumpUntil ([&] { return !run.app.process.isRunning() || mainWindow (display).isNotEmpty(); }, realTime (60000)) &&
           run.app.process.isRunning();
}

// What a window manager's close button sends: WM_DELETE_WINDOW. JUCE looks
// the atoms up only if they exist when it starts, and a bare Xvfb has none,
// so this connection makes them (and keeps them) before the program starts.
class CloseButton
{
public:
    // Xlib is loaded at run time. If the library, a symbol or the display can't be had, connection
    // stays null and press() returns false, so the failure shows up in the test that asks for a
    // close.
    explicit CloseButton (const ScopedDisplay& display) : x11 (::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        if (x11 == nullptr)
            return;
        const auto open = (Display * (*) (const char*)) ::dlsym (x11, "XOpenDisplay");
        intern = (Atom (*) (Display*, const char*, Bool)) ::dlsym (x11, "XInternAtom");
        send = (Status (*) (Display*, Window, Bool, long, XEvent*)) ::dlsym (x11, "XSendEvent");
        sync = (int (*) (Display*, Bool)) ::dlsym (x11, "XSync");
        closeDisplay = (int (*) (Display*)) ::dlsym (x11, "XCloseDisplay");
        // All five functions are checked before connecting, so a non-null connection implies that
        // the function pointers are usable. press() and the destructor rely on this and test the
        // connection alone.
        if (open == nullptr || intern == nullptr || send == nullptr || sync == nullptr || closeDisplay == nullptr)
            return;
        connection = open (display.displayName().toRawUTF8());
        if (connection == nullptr)
            return;
        // False for "only if exists" makes the server create the atom when it is missing.
        protocols = intern (connection, "WM_PROTOCOLS", False);
        deleteWindow = intern (connection, "WM_DELETE_WINDOW", False);
        sync (connection, False);
    }

    // The connection goes first: closeDisplay points into the library, so it can't be called after
    // dlclose.
    ~CloseButton()
    {
        if (connection != nullptr)
            closeDisplay (connection);
        if (x11 != nullptr)
            ::dlclose (x11);
    }

    // True means that Xlib sent the event, not that the program acted on it; the caller still has
    // to wait for the process to end.
    bool press (const juce::String& window) const
    {
        if (connection == nullptr || window.isEmpty())
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) window.getLargeIntValue();
        event.xclient.message_type = protocols;
        // Format 32 makes the payload an array of longs, hence data.l: the protocol atom first,
        // then the timestamp.
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, which here is the program.
        const auto sent = send (connection, event.xclient.window, False, NoEventMask, &event) != 0;
        // Without this the request could stay in Xlib's output buffer, and the time to quit would
        // be measured against a request not yet sent.
        sync (connection, False);
        return sent;
    }

private:
    void* x11;
    // Stays open for the object's lifetime. An X server whose last client leaves resets by default
    // and forgets its atoms, so closing early could undo the constructor's work.
    Display* connection = nullptr;
    Atom (*intern) (Display*, const char*, Bool) = nullptr;
    Status (*send) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom protocols = 0, deleteWindow = 0;
};

bool haveWhatItNeeds()
{
    return haveProgram ("Xvfb") && haveProgram ("xdotool");
}

// Returns the track as one line of JSON with a space after each colon, the form the tests search
// for. A missing or unreadable library, or an unknown id, gives an empty string, so a search in it
// fails instead of passing by accident.
juce::String trackOf (const juce::File& libraryJson, const juce::String& id)
{
    const auto parsed = juce::JSON::parse (libraryJson.loadFileAsString());
    if (const auto* tracks = parsed["tracks"].getArray())
        for (const auto& t : *tracks)
            if (t["id"].toString() == id)
                return juce::JSON::toString (t, true);
    return {};
}
} // namespace

// The analysis of a long track is cut off by a crash (a reader's SIGSEGV):
// the next start marks it failed with the reason and analyses nothing, and
// so does the one after; neither crashes.
TEST (Program, ATrackWhoseAnalysisCrashedTheProgramIsFailedNotAnalysedAgain)
{
    if (!haveWhatItNeeds())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;
    const auto audio = work.file ("Long Tone.wav");
    // 44100 * 240 frames are four minutes of sound, long enough for the analysis to be caught
    // while it runs.
    ASSERT_TRUE (writeWav (audio, makeSines (44100.0, 44100 * 240, { 220.0, 330.0 }), 44100.0));
    {
        tunelark::Library library;
        tunelark::Track t;
        t.id = "long";
        t.title = "Long Tone";
        t.path = audio.getFullPathName();
        t.stemStatus = tunelark::StemStatus::failed;
        library.tracks.push_back (t);
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    const auto libraryJson = data.folder().getChildFile ("library.json");
    // Looks for a journal in the data folder that names the track. The match is case-sensitive:
    // the id "long" counts, the title "Long Tone" does not.
    const auto beingAnalysed = [&]
    {
        for (const auto& journal : data.folder().findChildFiles (juce::File::findFiles, false, "Analysing *.txt"))
            if (journal.loadFileAsString().contains ("long"))
                return true;
        return false;
    };

    {
        ProgramRun first;
        ASSERT_TRUE (start (first, display, data.folder(), work, "first"));
        ASSERT_TRUE (pumpUntil ([&] { return beingAnalysed() || !first.app.process.isRunning(); }, realTime (60000))) << first.output();
        ASSERT_TRUE (first.app.process.isRunning()) << "it ended before the analysis\n" << first.output();
        ASSERT_GT (first.pid(), 0);
        // Sent while the journal still names the track, so the process dies with that analysis
        // unfinished, as it would if the reader itself had crashed.
        ASSERT_EQ (signalProgram (first.pid(), SIGSEGV), 0);
        ASSERT_TRUE (pumpUntil ([&] { return !first.app.process.isRunning(); }, realTime (30000)));
    }

    // The second start meets what the crash left behind. The third shows that the failed state was
    // saved and holds without it.
    for (const auto* name : { "second", "third" })
    {
        SCOPED_TRACE (name);
        ProgramRun next;
        ASSERT_TRUE (start (next, display, data.folder(), work, name));
        ASSERT_TRUE (waitForWindow (next, display)) << next.output();
        // That nothing starts can't be waited for, so the program gets a fixed while after its
        // window appears in which it could have begun an analysis.
        pumpFor (realTime (1500));
        EXPECT_FALSE (beingAnalysed()) << "analysed again on its own";
        ASSERT_EQ (signalProgram (next.pid(), SIGTERM), 0);
        ASSERT_TRUE (pumpUntil ([&] { return !next.app.process.isRunning(); }, realTime (30000))) << next.output();
        EXPECT_EQ (next.app.process.getExitCode(), 0u) << next.output();
        // Read after the process has ended, so this is the state the quit left on disk.
        const auto track = trackOf (libraryJson, "long");
        EXPECT_TRUE (track.contains ("\"analysis\": \"failed\"")) << track;
        EXPECT_TRUE (track.contains ("\"analysisProblem\": \"The program ended while this file was being analysed")) << track;
        // The log message is required of the start that finds the interrupted analysis; the third
        // start is judged by the library and its exit code.
        if (juce::String (name) == "second")
        {
            EXPECT_TRUE (next.output().contains ("\"Long Tone\" (" + audio.getFullPathName() + ") was being analysed when the program ended"))
                << next.output();
        }
    }
}

namespace
{
// ask returns whether the request could be made, not whether the program quit. bySignal is what
// the log must show in both directions: a window close must not be reported as a signal.
struct QuitWay
{
    const char* name;
    std::function<bool (const ScopedDisplay& display, const CloseButton& close, ProgramRun& run)> ask;
    bool bySignal;
};

// The names become parts of test names, where GoogleTest accepts no spaces or punctuation.
const QuitWay quitWays[]{
    { "Sigterm", [] (const ScopedDisplay&, const CloseButton&, ProgramRun& run) { return signalProgram (run.pid(), SIGTERM) == 0; }, true },
    { "Sighup", [] (const ScopedDisplay&, const CloseButton&, ProgramRun& run) { return signalProgram (run.pid(), SIGHUP) == 0; }, true },
    { "WindowClose", [] (const ScopedDisplay& display, const CloseButton& close, ProgramRun&) { return close.press (mainWindow (display)); },
      false },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in QuitWay's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo (const QuitWay& w, std::ostream* out)
{
    *out << w.name;
}

class HostileTracksQuit : public ::testing::TestWithParam<QuitWay>
{
};
} // namespace

TEST_P (HostileTracksQuit, WithinFiveSeconds)
{
    if (!haveWhatItNeeds())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;
    {
        tunelark::Library library;
        const auto add = [&] (const juce::String& id, const juce::File& file)
        {
            tunelark::Track t;
            t.id = id;
            t.title = file.getFileNameWithoutExtension();
            t.path = file.getFullPathName();
            t.stemStatus = tunelark::StemStatus::failed;
            library.tracks.push_back (t);
        };
        const auto pipe = work.file ("Pipe.wav");
        // Nothing here opens the pipe for writing, so a plain blocking open for reading would wait
        // without end.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        add ("pipe", pipe);
        // The first two headers claim 433,000,000 frames. With 64 bytes of 16-bit stereo sound, at
        // 4 bytes a frame, the second really holds 16, which is why it alone is expected to end as
        // done.
        const struct
        {
            const char* name;
            juce::MemoryBlock bytes;
        } aiffs[]{ { "Lying.aiff", aiffBytes (2, 433000000, 16, -1) }, { "Lying With Sound.aiff", aiffBytes (2, 433000000, 16, 64) },
                   { "No Bits.aiff", aiffBytes (2, 1000, 0, -1) } };
        for (const auto& a : aiffs)
        {
            ASSERT_TRUE (work.file (a.name).replaceWithData (a.bytes.getData(), a.bytes.getSize()));
            // Spaces and dots are dropped, so "Lying With Sound.aiff" gets the id
            // "lyingwithsoundaiff" that the checks at the end look up.
            add (juce::String (a.name).removeCharacters (" .").toLowerCase(), work.file (a.name));
        }
        ASSERT_TRUE (library.save()) << library.saveError();
    }

    const CloseButton closeButton (display);
    ProgramRun run;
    ASSERT_TRUE (start (run, display, data.folder(), work, "run"));
    ASSERT_TRUE (waitForWindow (run, display)) << run.output();
    pumpFor (realTime (1500)); // the analyses are under way or done
    ASSERT_TRUE (run.app.process.isRunning()) << run.output();

    // Taken before the request, so for the window close the measured time includes the xdotool
    // search for the window.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (GetParam().ask (display, closeButton, run)) << run.output();
    const bool ended = pumpUntil ([&] { return !run.app.process.isRunning(); }, realTime (30000));
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    const auto output = run.output();
    ASSERT_TRUE (ended) << "still running " << realTime (30) << " s after the request\n" << output;
    EXPECT_LT (took, realTime (quitBoundMs)) << output;
    EXPECT_EQ (run.app.process.getExitCode(), 0u) << output;
    EXPECT_EQ (output.contains ("[app] asked to quit by a signal"), GetParam().bySignal) << output;

    // Every hostile track was read as what it holds: nothing, or 16 frames.
    const auto libraryJson = data.folder().getChildFile ("library.json");
    for (const auto& [id, state] : { std::pair{ "pipe", "failed" }, { "lyingaiff", "failed" }, { "lyingwithsoundaiff", "done" },
                                     { "nobitsaiff", "failed" } })
        EXPECT_TRUE (trackOf (libraryJson, id).contains ("\"analysis\": \"" + juce::String (state) + "\""))
            << id << "\n" << trackOf (libraryJson, id);
}

INSTANTIATE_TEST_SUITE_P (Program, HostileTracksQuit, ::testing::ValuesIn (quitWays),
                          [] (const ::testing::TestParamInfo<QuitWay>& info) { return std::string (info.param.name); });

// A file-size limit (ulimit -f) below the library's size: every save's write
// fails part-way. The program must neither die of SIGXFSZ (status 153) nor
// lose the track added meanwhile without a word: it goes on, and a quit that
// can't save says so. library.json stays whole, as it was.
TEST (Program, UnderAFileSizeLimitAnAddedTrackIsKeptOrSaidToBeLost)
{
    if (!haveWhatItNeeds())
        GTEST_SKIP() << "needs Xvfb and xdotool (tools/setup installs both)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;
    {
        tunelark::Library library;
        for (int i = 0; i < 300; ++i)
        {
            tunelark::Track t;
            t.id = "old" + juce::String (i);
            t.title = "Old Track " + juce::String (i);
            t.artist = "Someone";
            t.path = "/music/old " + juce::String (i) + ".mp3";
            // Marked done so that the program has no reason to analyse these; their paths are made
            // up and serve to fill the library.
            t.analysis = tunelark::AnalysisState::done;
            t.stemStatus = tunelark::StemStatus::failed;
            library.tracks.push_back (t);
        }
        ASSERT_TRUE (library.save()) << library.saveError();
    }
    const auto libraryJson = data.folder().getChildFile ("library.json");
    const auto before = libraryJson.loadFileAsString();
    // The limit is derived from this size and also applies to the program's log, so the library
    // must be big enough to leave the log room for the messages checked below.
    ASSERT_GT (libraryJson.getSize(), 100000);
    const auto added = work.file ("Added Tone.wav");
    ASSERT_TRUE (writeWav (added, makeSines (44100.0, 44100 * 4, { 440.0 }), 44100.0));

    // The shell's limit is in blocks of 512 bytes: the file as it is already
    // lies beyond it, so any new copy of it can't be written whole.
    ProgramRun run;
    run.log = work.file ("limited.txt");
    run.pidFile = work.file ("limited.pid");
    // Launched here and not through start(), as it needs the import variable and the limit. ulimit
    // comes before exec because the program inherits it from the shell. The division rounds down:
    // a library of 150000 bytes would give 292 blocks, or 149504 bytes.
    ASSERT_TRUE (run.app.process.start (
        display.command ({ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1440x900", "TUNELARK_SCREEN=library",
                           "TUNELARK_IMPORT=" + added.getFullPathName(),
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(), "sh", "-c",
                           "echo $$ > \"$2\"; ulimit -f \"$3\"; exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, run.log.getFullPathName(),
                           run.pidFile.getFullPathName(), juce::String (libraryJson.getSize() / 512) }),
        0));
    ASSERT_TRUE (waitForWindow (run, display)) << run.output();
    // The failure message proves that a save was tried and hit the limit before the quit is asked
    // for.
    ASSERT_TRUE (
        pumpUntil ([&] { return run.output().contains ("[library] save failed") || !run.app.process.isRunning(); }, realTime (60000)))
        << run.output();
    ASSERT_TRUE (run.app.process.isRunning()) << "ended by the limit\n" << run.output();

    ASSERT_EQ (signalProgram (run.pid(), SIGTERM), 0);
    ASSERT_TRUE (pumpUntil ([&] { return !run.app.process.isRunning(); }, realTime (30000))) << run.output();
    const auto output = run.output();
    EXPECT_FALSE (run.app.process.wasKilledBySignal()) << output;
    EXPECT_EQ (run.app.process.getExitCode(), 0u) << output;

    const auto kept = libraryJson.loadFileAsString().contains (added.getFullPathName());
    // The general rule is that the track is either in the file or reported as lost. The next check
    // settles which of the two applies here, so the message is in effect required.
    EXPECT_TRUE (kept || output.contains ("[app] quitting without saving the library: Couldn't save the library to " +
                                          libraryJson.getFullPathName()))
        << output;
    EXPECT_FALSE (kept) << "nothing can be written under the limit";
    // Compared with the text from before the start, so a truncated or partly rewritten library
    // fails even if it still parses.
    EXPECT_EQ (libraryJson.loadFileAsString(), before) << "whole, as it was";
}
