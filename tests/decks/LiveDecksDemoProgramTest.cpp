// The program itself running its live decks script on a JACK dummy device:
// click tracks made by sox are imported and analysed by the program, the
// script waits for that, then plays, taps, syncs, starts deck B on deck A's
// bar and traces both decks until it quits by itself.

#include "broadcast/IngestServers.h"
#include "platform/PrivateKeyring.h"
#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace testsupport;

namespace
{
struct Run
{
    juce::String output;
    int exitCode = -1;
    bool ended = false;
    juce::StringArray broadcastTracklists; // what the broadcast tracklist files hold, at the end
    juce::String problem;                  // why the program never ran, if it didn't
};

// A click every beat (a short 1 kHz burst) at this tempo, for this long.
bool writeClickTrack (const juce::File& file, double bpm, double seconds)
{
    const double period = 60.0 / bpm;
    const int clicks = (int) std::floor (seconds / period);
    return runProgram ({ "sox",
                         "-n",
                         "-r",
                         "44100",
                         "-c",
                         "2",
                         "-b",
                         "16",
                         file.getFullPathName(),
                         "synth",
                         "0.02",
                         "sine",
                         "1000",
                         "vol",
                         "0.8",
                         "pad",
                         "0",
                         juce::String (period - 0.02, 6),
                         "repeat",
                         juce::String (clicks - 1) });
}

struct Click
{
    const char* title;
    double bpm;
};

// The program with these demonstration variables over a fresh data folder
// holding click tracks to import, until it ends (or the time is up). It runs
// in the work folder, where a film goes when the variables ask for one.
// `during` runs once, this long after the start, with the display the program
// is on and a check of whether the program still runs. A sanitizer build stretches both times by how much slower it runs.
Run runDemo (const juce::StringArray& variables, const std::vector<Click>& clicks, const TempFolder& work, double seconds = 24.0,
             int timeoutMs = 120000, const std::function<void (const ScopedDisplay&, const std::function<bool()>&)>& during = {},
             int duringAfterMs = 0)
{
    Run run;
    ScopedDisplay display;
    const ScopedJackServer jack;
    if (!display.isRunning() || !jack.isUp())
    {
        run.problem = display.isRunning() ? jack.whyNot() : "Xvfb did not start";
        return run;
    }
    const ScopedDataFolder data;
    TempFolder music;
    for (const auto& c : clicks)
        if (!writeClickTrack (music.file (juce::String (c.title) + ".wav"), c.bpm, seconds))
        {
            run.problem = "sox could not write the click tracks";
            return run;
        }
    if (!writeJackDeviceState (data.folder()))
    {
        run.problem = "the audio device state could not be written";
        return run;
    }

    const auto log = work.file ("out.txt");
    juce::StringArray command{ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=decks", "TUNELARK_WINDOW=1440x900",
                               "TUNELARK_IMPORT=" + music.folder().getFullPathName() };
    command.addArray (variables);
    command.addArray (
        { "sh", "-c", "cd \"$2\" && exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(), work.folder().getFullPathName() });
    ScopedProcess app;
    if (!app.process.start (display.command (command), 0))
    {
        run.problem = "the program did not start";
        return run;
    }
    if (during)
    {
        pumpUntil ([&] { return !app.process.isRunning(); }, realTime (duringAfterMs));
        during (display, [&] { return app.process.isRunning(); });
    }
    run.ended = pumpUntil ([&] { return !app.process.isRunning(); }, realTime (timeoutMs));
    if (run.ended)
        run.exitCode = (int) app.process.getExitCode();
    run.output = log.loadFileAsString();
    for (const auto& f :
         data.folder().getChildFile ("Tunelark Recordings").findChildFiles (juce::File::findFiles, false, "Tunelark broadcast *.txt"))
        run.broadcastTracklists.add (f.loadFileAsString());
    return run;
}

double numberAfter (const juce::String& line, const juce::String& label)
{
    return line.fromFirstOccurrenceOf (label, false, false).getDoubleValue();
}

// The script's quit, this many seconds after the screen shows. The script
// itself starts only once the program has analysed the click tracks, which
// takes a sanitizer build several times as long: its quit comes later.
juce::String quitAfter (int seconds)
{
    return "TUNELARK_DEMO_QUIT=" + juce::String (realTime (seconds));
}

bool canRun()
{
    return haveProgram ("Xvfb") && haveProgram ("jackd") && haveProgram ("sox");
}
} // namespace

TEST (Program, LiveDecksScriptTapsSyncsStartsOnTheBarAndQuits)
{
    if (!canRun())
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    const TempFolder work;
    const auto run = runDemo ({ "TUNELARK_DEMO_DECKS=1", "TUNELARK_DEMO_TAP=1", "TUNELARK_DEMO_PLAY=A", "TUNELARK_DEMO_SYNC=1",
                                "TUNELARK_DEMO_NEXTBEAT=bar", "TUNELARK_DEMO_LOG=5", quitAfter (9) },
                              { { "Night Clicks", 120.0 }, { "Day Clicks", 126.0 } }, work);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    // A sanitizer build blurs the window's panel shadows on the message
    // thread for many seconds around the set-up: the tap may report before
    // deck A plays, and the trace window passes with no line.
    const bool onTime = sanitizerSlowdown() == 1.0;

    const auto tap = linesStartingWith (run.output, "[tap]");
    ASSERT_EQ (tap.size(), 1) << run.output;
    EXPECT_GT (numberAfter (tap[0], "[tap] "), 44100.0) << tap[0]; // about four seconds of the master
    EXPECT_GE (numberAfter (tap[0], "engine time "), 0.0) << tap[0];
    if (onTime)
    {
        EXPECT_GT (numberAfter (tap[0], "peak "), 0.05) << tap[0];
    }

    const auto sync = linesStartingWith (run.output, "[decks] sync");
    ASSERT_EQ (sync.size(), 1) << run.output;
    EXPECT_TRUE (sync[0].endsWith ("synced 1")) << sync[0];
    // 120 against 126 BPM, whichever deck holds which.
    const double pitch = std::abs (numberAfter (sync[0], "pitch "));
    EXPECT_TRUE (std::abs (pitch - 5.0) < 0.3 || std::abs (pitch - 100.0 * (1.0 - 120.0 / 126.0)) < 0.3) << sync[0];

    const auto next = linesStartingWith (run.output, "[nextbeat]");
    ASSERT_EQ (next.size(), 3) << run.output;
    EXPECT_TRUE (next[0].endsWith ("B armed 1 playing 0")) << next[0];
    EXPECT_TRUE (next[2].startsWith ("[nextbeat] a bar after arming: B playing 1 armed 0 | bar phase A ")) << next[2];
    const auto phases = next[2].fromFirstOccurrenceOf ("bar phase A ", false, false);
    const double a = phases.getDoubleValue(), b = numberAfter (phases, " B ");
    const double apart = std::abs (a - b);
    EXPECT_LT (std::min (apart, 1.0 - apart), 0.02) << next[2]; // within 40 ms of a 2 s bar

    if (!onTime)
        return;
    const auto trace = linesStartingWith (run.output, "[decks] t ");
    ASSERT_GE (trace.size(), 6) << run.output;
    EXPECT_TRUE (trace[0].contains ("A pos ") && trace[0].contains (" play 1 ")) << trace[0];
    const auto& last = trace[trace.size() - 1];
    ASSERT_TRUE (last.contains (" phase ")) << last;
    EXPECT_LT (std::abs (numberAfter (last, " phase ")), 15.0) << last;
    EXPECT_LT (numberAfter (last, "[decks] t "), 5.0) << last;
}

TEST (Program, LiveDecksScriptLoopsSetsAHotCueAndTypesKeys)
{
    if (!canRun())
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    const TempFolder work;
    const auto run = runDemo ({ "TUNELARK_DEMO_DECKS=1", "TUNELARK_DEMO_PLAY=A", "TUNELARK_DEMO_LOOP=4", "TUNELARK_DEMO_HOTCUE=1",
                                "TUNELARK_DEMO_KEYS=j^a", "TUNELARK_DEMO_LOG=0", quitAfter (7) },
                              { { "Night Clicks", 120.0 }, { "Day Clicks", 126.0 } }, work);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto loop = linesStartingWith (run.output, "[decks] loop");
    ASSERT_EQ (loop.size(), 1) << run.output;
    EXPECT_TRUE (loop[0].startsWith ("[decks] loop 4 beats from ")) << loop[0];
    const double loopFrom = numberAfter (loop[0], " from ");
    EXPECT_GT (loopFrom, 0.0) << loop[0]; // deck A had been playing for 0.7 s

    const auto cue = linesStartingWith (run.output, "[decks] hot cue 1 set at ");
    ASSERT_EQ (cue.size(), 1) << run.output;
    const double cueAt = numberAfter (cue[0], " set at ");
    EXPECT_GT (cueAt, 0.0) << cue[0];
    const auto jump = linesStartingWith (run.output, "[decks] jump to hot cue 1 from ");
    ASSERT_EQ (jump.size(), 1) << run.output;
    // Right after the press the deck shows the cue's place, moved on by less
    // than a beat (0.5 s): a quantized jump keeps the beat phase.
    const double landed = numberAfter (jump[0], " from ") - cueAt;
    EXPECT_TRUE (landed >= -0.01 && landed < 0.5) << cue[0] << " / " << jump[0];

    // J started deck B; the shifted A did nothing the line shows.
    const auto keys = linesStartingWith (run.output, "[keys]");
    ASSERT_EQ (keys.size(), 1) << run.output;
    EXPECT_TRUE (
        keys[0].startsWith ("[keys] 'j^a': A playing 1 muted 0000 cue 0 | B playing 1 synced 0 pitch +0.00% cue 0 | xfade 0.0 | overlay 0"))
        << keys[0];
    EXPECT_TRUE (linesStartingWith (run.output, "[decks] t ").isEmpty()) << "a trace window of 0 s";
}

TEST (Program, LiveDecksScriptAutoMixesThreeClickTracksSkippingToEachTransitionOnce)
{
    for (const auto* tool : { "Xvfb", "jackd", "sox", "jpeginfo" })
        if (!haveProgram (tool))
            GTEST_SKIP() << "needs " << tool << " (tools/setup installs it)";
    const TempFolder work;
    const auto run = runDemo ({ "TUNELARK_DEMO_AUTOMIX=3", "TUNELARK_DEMO_SKIP=8", "TUNELARK_DEMO_BARS=4", "TUNELARK_DEMO_LOG=40",
                                quitAfter (34), "TUNELARK_DEMO_UI=wait:22", "TUNELARK_DEMO_UI_FRAMES=frames" },
                              { { "Alpha Clicks", 120.0 }, { "Beta Clicks", 122.0 }, { "Gamma Clicks", 124.0 } }, work, 40.0);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto started = linesStartingWith (run.output, "[decks] auto-mix ");
    ASSERT_EQ (started.size(), 1) << run.output;
    EXPECT_TRUE (started[0].startsWith ("[decks] auto-mix \"Netlabel Night\" 3 tracks at ")) << started[0];

    // At most one skip per entry, in entry order, and the mix got past its first transition.
    const auto skips = linesStartingWith (run.output, "[decks] skip ");
    ASSERT_GE (skips.size(), 1) << run.output;
    for (int i = 0; i < skips.size(); ++i)
        EXPECT_EQ (skips[i], "[decks] skip to 8.0 s before transition " + juce::String (i)) << run.output;
    const auto trace = linesStartingWith (run.output, "[decks] t ");
    ASSERT_FALSE (trace.isEmpty()) << run.output;
    bool transitioned = false, second = false;
    for (const auto& line : trace)
    {
        transitioned = transitioned || line.contains ("automix index 0 deck 0 next 1");
        second = second || line.contains ("automix index 1 ");
    }
    EXPECT_TRUE (transitioned) << run.output;
    EXPECT_TRUE (second) << run.output;
    EXPECT_TRUE (trace[0].contains (" | order: ")) << trace[0];

    // The film: every frame whole and 1920 wide, as many as frames.txt says.
    const auto frames = work.file ("frames");
    juce::StringArray text;
    text.addLines (frames.getChildFile ("frames.txt").loadFileAsString());
    int count = 0;
    for (const auto& line : text)
        if (line.startsWith ("frames "))
            count = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    ASSERT_GT (count, 300) << text.joinIntoString ("\n");
    juce::String checked;
    ASSERT_TRUE (runProgram ({ "sh", "-c", "cd \"$0\" && jpeginfo -c *.jpg", frames.getFullPathName() }, &checked, 120000));
    const auto checks = juce::StringArray::fromLines (checked.trim());
    EXPECT_EQ (checks.size(), count);
    for (const auto& line : checks)
        ASSERT_TRUE (line.contains (" 1920 x ") && line.trim().endsWith (" OK")) << line;

    // Pictures of the transition for a person to look at, when asked for.
    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {}); folder.isNotEmpty())
        for (int k = 1; k <= 6; ++k)
        {
            const auto frame = frames.getChildFile (juce::String (count * k / 7).paddedLeft ('0', 6) + ".jpg");
            frame.copyFileTo (juce::File (folder).getChildFile ("automix-" + juce::String (k) + ".jpg"));
        }
}

TEST (Program, LiveDecksScriptGoesLiveToAServerAndStopsByItself)
{
    if (!canRun() || !haveProgram ("ffprobe"))
        GTEST_SKIP() << "needs Xvfb, jackd, sox and ffprobe (tools/setup installs them)";
    juce::String whyNot;
    if (!startPrivateKeyring (whyNot)) // the program inherits its bus: its secrets stay the test's
        GTEST_SKIP() << whyNot.toStdString();
    ingest::Nginx nginx;
    if (!nginx.start())
        GTEST_SKIP() << "nginx with its RTMP module can't run here (tools/setup installs it)";

    const TempFolder work;
    const auto run = runDemo ({ "TUNELARK_DEMO_BROADCAST=" + nginx.app() + "/demo", "TUNELARK_DEMO_BROADCAST_SCENE=deck",
                                "TUNELARK_DEMO_BROADCAST_STOP=" + juce::String (realTime (6)), "TUNELARK_DEMO_LOG=0", quitAfter (10) },
                              {}, work);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    // Once a second while on, then the line of the end, then nothing.
    const auto status = linesStartingWith (run.output, "[broadcast] state ");
    ASSERT_GE (status.size(), 3) << run.output;
    bool live = false;
    for (int i = 0; i + 1 < status.size(); ++i)
    {
        const int state = (int) numberAfter (status[i], "state ");
        EXPECT_TRUE (state >= 1 && state <= 3) << status[i];
        live = live || state == 2;
    }
    EXPECT_TRUE (live) << run.output;
    const auto& last = status[status.size() - 1];
    EXPECT_EQ ((int) numberAfter (last, "state "), 4) << last;
    EXPECT_GT (numberAfter (last, "  "), 4.0) << last; // seconds on air
    EXPECT_TRUE (linesStartingWith (run.output, "[broadcast] state 2").size() >= 2) << run.output;

    const auto file = nginx.finishedRecording ("demo");
    ASSERT_TRUE (file.existsAsFile()) << run.output;
    const auto probe = ingest::probe (file.getFullPathName(), { "-show_streams" });
    juce::StringArray codecs;
    if (auto* streams = probe["streams"].getArray())
        for (const auto& stream : *streams)
            codecs.add (stream["codec_type"].toString() + " " + stream["codec_name"].toString());
    codecs.sort (false);
    EXPECT_EQ (codecs, juce::StringArray ({ "audio aac", "video h264" })) << file.getFullPathName();
}

// Quitting while live (here the script's quit, the path a SIGTERM or
// SIGINT takes) ends the broadcast as Stop does: the tracklist is saved.
TEST (Program, QuittingWhileLiveEndsTheBroadcastAndKeepsItsTracklist)
{
    if (!canRun())
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    juce::String whyNot;
    if (!startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    ingest::Nginx nginx;
    if (!nginx.isUp())
        GTEST_SKIP() << "nginx with its RTMP module can't run here (tools/setup installs it)";

    const TempFolder work;
    const auto run = runDemo ({ "TUNELARK_DEMO_DECKS=1", "TUNELARK_DEMO_PLAY=A", "TUNELARK_DEMO_BROADCAST=" + nginx.app() + "/quit",
                                "TUNELARK_DEMO_LOG=0", quitAfter (10) },
                              { { "Night Clicks", 120.0 }, { "Day Clicks", 126.0 } }, work);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    const auto status = linesStartingWith (run.output, "[broadcast] state 2");
    EXPECT_FALSE (status.isEmpty()) << "it was live\n" << run.output;
    ASSERT_EQ (run.broadcastTracklists.size(), 1) << run.output;
    EXPECT_TRUE (run.broadcastTracklists[0].contains (" Clicks")) << run.broadcastTracklists[0];
    // The stream was ended with its trailer, not cut.
    EXPECT_TRUE (nginx.finishedRecording ("quit").existsAsFile());
}

TEST (Program, LiveDecksScriptPlaysControllerMessagesThroughABuiltInMapping)
{
    if (!canRun())
        GTEST_SKIP() << "needs Xvfb, jackd and sox (tools/setup installs them)";
    const TempFolder work;
    const auto run =
        runDemo ({ "TUNELARK_DEMO_DECKS=1", "TUNELARK_DEMO_MIDI_PRESET=Hercules DJControl Inpulse 200",
                   "TUNELARK_DEMO_MIDI_EVENTS=note:1:5:127,wait:200,cc:1:0:100,cc:0:99:1", "TUNELARK_DEMO_LOG=0", quitAfter (6) },
                 { { "Night Clicks", 120.0 }, { "Day Clicks", 126.0 } }, work);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto preset = linesStartingWith (run.output, "[midi] preset ");
    ASSERT_EQ (preset.size(), 1) << run.output;
    EXPECT_TRUE (preset[0].startsWith ("[midi] preset Hercules DJControl Inpulse 200: ")) << preset[0];
    EXPECT_GT (numberAfter (preset[0], "200: "), 10.0) << preset[0];

    const auto dot = juce::String::fromUTF8 ("\xc2\xb7");
    juce::StringArray messages;
    for (const auto& l : linesStartingWith (run.output, "[midi] "))
        if (l.contains (" -> "))
            messages.add (l);
    juce::StringArray expected;
    expected.add ("[midi] Note 5 " + dot + " ch 2 on -> Sync");
    expected.add ("[midi] CC 0 " + dot + " ch 2 = 100 -> Channel fader");
    expected.add ("[midi] CC 99 " + dot + " ch 1 = 1 -> unmapped");
    EXPECT_EQ (messages, expected) << run.output;
    // The preset comes with the set-up, the messages 800 ms into the run.
    EXPECT_LT (run.output.indexOf ("[midi] preset "), run.output.indexOf ("[midi] Note 5 "));
}

TEST (Program, LiveDecksScriptOpensTheBroadcastDialogForTheLiveTab)
{
    if (!canRun() || !haveProgram ("xdotool"))
        GTEST_SKIP() << "needs Xvfb, jackd, sox and xdotool (tools/setup installs them)";
    juce::String whyNot;
    if (!startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    const TempFolder work;
    juce::String found;
    const auto run = runDemo (
        { "TUNELARK_DEMO_TAB=live", "TUNELARK_DEMO_BROADCAST_SCENE=deck", "TUNELARK_DEMO_LOG=0", quitAfter (8) },
        { { "Night Clicks", 120.0 } }, work, 24.0, 120000,
        [&found] (const ScopedDisplay& display, const std::function<bool()>& running)
        {
            // A loaded machine opens it later: looked for until the program quits.
            while (found.trim().getLargeIntValue() <= 0 && running())
            {
                runProgram (display.command ({ "xdotool", "search", "--name", "^Broadcast live$" }), &found);
                if (found.trim().getLargeIntValue() <= 0)
                    pumpFor (200);
            }
            // A picture for a person to look at, when asked for.
            if (const auto folder = juce::SystemStats::getEnvironmentVariable ("TUNELARK_SNAPSHOTS", {}); folder.isNotEmpty())
                runProgram (display.command (
                    { "import", "-window", "root", juce::File (folder).getChildFile ("live-tab-dialog.png").getFullPathName() }));
        },
        6000);
    ASSERT_TRUE (run.ended) << run.problem << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_GT (found.trim().getLargeIntValue(), 0) << "no window named Broadcast live\n" << run.output;
}
