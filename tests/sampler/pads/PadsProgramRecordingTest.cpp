// Recording on the pads screen of the program itself, on a private display
// with a JACK dummy device: keys played by xdotool while "Rec steps" is on
// and the pattern runs land on its steps, and "Record" puts a WAV of what
// the pads play into the library. What the program did is read back from the
// step row as the display shows it, from the kit and library files it writes,
// and from the recording with soxi. Where a check depends on when the program
// acted, it is bounded by what the test saw: when it sent a key or a click,
// and when the display or the files showed what came of it.

#include "PadsKitMaker.h"
#include "PadsProgramRig.h"

#include "sampler/documents/KitDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace testsupport;
using tunelark::sampler::Kit;

namespace
{
bool haveTools()
{
    for (const auto* program : { "Xvfb", "jackd", "sox", "soxi", "xdotool" })
        if (!haveProgram (program))
            return false;
    return true;
}

Kit readKitFile (const juce::File& data)
{
    return tunelark::sampler::readKit (juce::JSON::parse (data.getChildFile ("Sampler").getChildFile ("kit.json")));
}

int onSteps (const Kit& kit, int bank, int pad)
{
    const auto& row = kit.banks[(size_t) bank].steps[(size_t) pad];
    return (int) std::count_if (row.begin(), row.end(), [] (std::uint8_t v) { return v != 0; });
}

// Every row but bank A's pad `except` is as it was.
juce::String otherRowsChanged (const Kit& before, const Kit& after, int except)
{
    if (before.banks.size() != after.banks.size())
        return "the number of banks changed";
    juce::String changed;
    for (size_t b = 0; b < before.banks.size(); ++b)
        for (size_t p = 0; p < 16; ++p)
            if ((b != 0 || (int) p != except) &&
                (before.banks[b].steps[p] != after.banks[b].steps[p] || before.banks[b].locks[p] != after.banks[b].locks[p]))
                changed << "bank " << (int) b << " pad " << (int) p + 1 << "; ";
    return changed;
}

juce::String soxi (const juce::String& option, const juce::File& file)
{
    juce::String out;
    return runProgram ({ "soxi", option, file.getFullPathName() }, &out, 20000) ? out.trim() : juce::String();
}

juce::Array<juce::File> recordings (const juce::File& data, const juce::String& pattern)
{
    return data.getChildFile ("Sampler").getChildFile ("Recordings").findChildFiles (juce::File::findFiles, false, pattern);
}

bool libraryHas (const juce::File& data, const juce::File& file)
{
    const auto document = juce::JSON::parse (data.getChildFile ("library.json"));
    if (const auto* tracks = document["tracks"].getArray())
        for (const auto& t : *tracks)
            if (juce::File (t["path"].toString()) == file)
                return true;
    return false;
}

// Waits in short sleeps (the test's own message loop has nothing to do) and
// tells when the condition first held, in ms of the high-resolution clock.
double whenTrue (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return juce::Time::getMillisecondCounterHiRes();
        juce::Thread::sleep (5);
    }
    return -1;
}

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The kit plays at 124 BPM: a step (a sixteenth) lasts 0.121 s.
constexpr double stepMs = 60000.0 / 124.0 / 4.0;
// The dummy device's buffer: 512 frames at 44.1 kHz.
constexpr double bufferMs = 512 * 1000.0 / 44100.0;

juce::String listed (const std::vector<int>& steps)
{
    juce::StringArray text;
    for (const int s : steps)
        text.add (juce::String (s));
    return "[" + text.joinIntoString (",") + "]";
}

// The running step as a look at the step row showed it, and when. The row
// is painted from the pattern's place in the audio the program has made,
// which on a busy machine falls behind the clock: the device skips the
// program's turn when it finds it late.
struct Ring
{
    int step = -1;
    double ms = 0;
};

// How many steps the pattern ran from ring `a` to ring `b`, seen later:
// their distance around the 16-step loop and the whole loops the time
// between the two looks holds.
int stepsRan (const Ring& a, const Ring& b)
{
    const int within = (b.step - a.step + 16) % 16;
    const double byClock = (b.ms - a.ms) / stepMs;
    return within + 16 * std::max (0, juce::roundToInt ((byClock - within) / 16.0));
}

// The share of a picture's pixels in the red a recording button is filled with.
double redShare (const juce::Image& image)
{
    int red = 0, all = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x, ++all)
        {
            const auto p = image.getPixelAt (x, y);
            red += p.getRed() > 150 && p.getRed() > 2 * p.getGreen() && p.getRed() > 2 * p.getBlue() ? 1 : 0;
        }
    return all > 0 ? (double) red / all : 0.0;
}

// How many cycles the JACK server found the program late for, in what it said.
int lateCycles (const juce::String& said)
{
    int late = 0;
    for (const auto& line : juce::StringArray::fromLines (said))
        late += line.contains ("Process error") ? 1 : 0;
    return late;
}

// One strike of a pad key while the pattern runs: the ring seen just before
// it was sent, and the ring seen once its hit showed on the row.
struct Strike
{
    Ring before, with;
    double sentMs = 0, seenMs = 0;
    int step = -1;
};
} // namespace

TEST (PadsScreenProgramRecording, KeysLandOnTheRunningPatternsStepsAndRecordAddsAWavToTheLibrary)
{
    if (!haveTools())
        GTEST_SKIP() << "needs Xvfb, jackd, sox and xdotool (tools/setup installs them)";
    const ScopedDataFolder data;
    TempFolder music;
    const auto made = padstest::makePadsKit (music.folder());
    ASSERT_TRUE (made.problem.isEmpty()) << made.problem;
    const auto before = readKitFile (data.folder());
    ASSERT_EQ (before.banks.size(), 2u);
    // Pad 8 (key r) holds a track's slice and has no steps yet.
    ASSERT_EQ (before.banks[0].pads[7].name, "Night Drive");
    ASSERT_EQ (onSteps (before, 0, 7), 0);

    padstest::ProgramRig rig (data.folder(), 1440, 900);
    ASSERT_TRUE (rig.problem.isEmpty()) << rig.problem;
    const auto* recSteps = rig.find ("", "While the pattern plays, pads you play");
    const auto* record = rig.find ("ChromeButton", "Record", true);
    const auto* stepRow = rig.find ("StepRow");
    const auto* strip = rig.find ("WaveStrip");
    ASSERT_TRUE (recSteps != nullptr && record != nullptr && stepRow != nullptr && strip != nullptr) << rig.log();
    ASSERT_TRUE (rig.focus()) << rig.log();
    const auto stepsArea = stepRow->area, stripArea = strip->area;
    const auto steps = [&] { return padstest::readSteps (rig.look (stepsArea), 16); };

    // The row shows the selected Kick's steps, none ringed while the pattern
    // stands; r struck then selects pad 8 and writes nothing.
    const auto kick = steps();
    ASSERT_TRUE (kick.read) << "the display could not be read";
    ASSERT_EQ (listed (kick.on), "[0,4,8,12]") << "the Kick's steps, as the row shows them";
    ASSERT_EQ (listed (kick.ringed), "[]");
    ASSERT_TRUE (rig.xdotool ({ "keydown", "r", "sleep", "0.08", "keyup", "r" })) << rig.failed;
    ASSERT_GT (whenTrue (
                   [&]
                   {
                       const auto shown = steps();
                       return shown.read && shown.on.empty();
                   },
                   realTime (30000)),
               0)
        << "pad 8, without steps, is selected";

    // "Rec steps" on, then Space starts the pattern (124 BPM); the ring
    // coming into the row shows it runs, however long a busy machine takes.
    ASSERT_TRUE (rig.click (*recSteps)) << rig.failed;
    ASSERT_TRUE (rig.xdotool ({ "keydown", "space", "sleep", "0.3", "keyup", "space" })) << rig.failed;
    ASSERT_GT (whenTrue ([&] { return steps().playing >= 0; }, realTime (30000)), 0) << "the pattern never started\n"
                                                                                     << rig.log().getLastCharacters (3000);

    // The running step as the row shows it now (a look can fall between
    // the paint of the cell the ring leaves and of the one it comes to, and
    // on a busy machine those paints can lie far apart).
    const auto ringNow = [&]
    {
        Ring ring;
        for (const auto until = now() + realTime (2000.0); ring.step < 0 && now() < until;)
        {
            ring.step = steps().playing;
            ring.ms = now();
        }
        return ring;
    };

    // The wave strip is drawn anew at every tick of the screen while the kit
    // plays: `n` pictures of it, each unlike the last, are n ticks.
    const auto ticks = [&] (int n)
    {
        auto last = rig.look (stripArea);
        int changes = 0;
        return pumpUntil (
            [&]
            {
                const auto now = rig.look (stripArea);
                if (padstest::changedShare (last, now, { 0, 0, stripArea.getWidth(), stripArea.getHeight() }) > 0)
                {
                    ++changes;
                    last = now;
                }
                return changes >= n;
            },
            realTime (10000));
    };

    // r is struck four times, and the default grid (1/16) puts each hit on
    // the nearest whole step. Each strike is sent once the last hit is on the
    // row and the ring has run two steps past the one seen with it, so that
    // no two strikes, however late the program takes them, land on one step;
    // the hits lie close together, leaving most of the loop ahead of each one
    // free for a strike the program takes very late. The first waits for the
    // pattern to be under way.
    std::vector<Strike> strikes;
    std::vector<int> hits;
    for (int i = 0; i < 4; ++i)
    {
        // The screen lets a key go at a tick once it has been up a moment, and
        // takes a press of a key it still holds for the key's repeat: the next
        // strike waits four ticks after the last key came up.
        ASSERT_TRUE (ticks (4)) << "the wave strip stood still";
        const auto from = strikes.empty() ? ringNow() : strikes.back().with;
        ASSERT_TRUE (pumpUntil ([&] { return stepsRan (from, ringNow()) >= 2; }, realTime (10000))) << "the ring stopped";
        Strike strike;
        padstest::ShownSteps shown;
        const auto landed = [&]
        {
            shown = steps();
            return shown.on.size() == hits.size() + 1 && std::includes (shown.on.begin(), shown.on.end(), hits.begin(), hits.end());
        };
        strike.before = ringNow();
        ASSERT_GE (strike.before.step, 0) << "the ring left the row";
        strike.sentMs = now();
        ASSERT_TRUE (rig.xdotool ({ "keydown", "r", "sleep", "0.08", "keyup", "r" },
                                  [&]
                                  {
                                      if (strike.seenMs == 0 && landed())
                                          strike.seenMs = now();
                                  }))
            << rig.failed;
        if (strike.seenMs == 0)
            strike.seenMs = std::max (0.0, whenTrue (landed, realTime (10000)));
        ASSERT_GT (strike.seenMs, 0) << "strike " << i + 1 << " added no step: the row shows " << listed (shown.on) << " after "
                                     << listed (hits) << "\n"
                                     << rig.log().getLastCharacters (3000);
        // A later look: the one that showed the hit may have caught the
        // paint before its ring was drawn.
        strike.with = ringNow();
        ASSERT_GE (strike.with.step, 0) << "the ring left the row";
        for (const int s : shown.on)
            if (std::find (hits.begin(), hits.end(), s) == hits.end())
                strike.step = s;
        hits = shown.on;
        strikes.push_back (strike);
    }
    ASSERT_TRUE (rig.click (*recSteps)) << rig.failed;

    // Each hit is where the pattern was while the program took the key: on
    // or after the ring seen before it was sent, and at most one step (the
    // rounding to the nearest) past the ring seen with it.
    for (size_t i = 0; i < strikes.size(); ++i)
    {
        const auto& st = strikes[i];
        const int ahead = (st.step - st.before.step + 16) % 16, ran = stepsRan (st.before, st.with);
        RecordProperty ("strike" + std::to_string (i + 1),
                        (juce::String (st.step) + " from " + juce::String (st.before.step) + " +" + juce::String (ran + 1) + ", seen " +
                         juce::String (juce::roundToInt (st.seenMs - st.sentMs)) + " ms after sent")
                            .toStdString());
        EXPECT_LE (ahead, ran + 1) << "strike " << i + 1 << " landed on step " << st.step << ", while the pattern ran from step "
                                   << st.before.step << " to " << st.with.step << " (" << ran << " steps; its hit showed "
                                   << juce::roundToInt (st.seenMs - st.sentMs) << " ms after it was sent)";
    }

    // The studio saves the kit a second after the last change: the row's
    // hits, each a full one, one step long and on the grid.
    Kit after;
    whenTrue (
        [&]
        {
            after = readKitFile (data.folder());
            return after.banks.size() == 2 && onSteps (after, 0, 7) >= (int) hits.size();
        },
        realTime (60000));
    ASSERT_EQ (after.banks.size(), 2u);
    const auto& row = after.banks[0].steps[7];
    const auto& locks = after.banks[0].locks[7];
    std::vector<int> saved;
    for (int s = 0; s < 64; ++s)
        if (row[(size_t) s] != 0)
        {
            saved.push_back (s);
            EXPECT_EQ (row[(size_t) s], 127) << "step " << s << ": a full hit's velocity";
            EXPECT_EQ (locks[(size_t) s].len, 24) << "step " << s << ": one step long";
            EXPECT_EQ (locks[(size_t) s].nudge, 0) << "step " << s << ": on the grid";
            EXPECT_EQ (locks[(size_t) s].pitch, 0) << "step " << s;
        }
    EXPECT_EQ (listed (saved), listed (hits)) << "one step per strike, within the bank's 16, as the row showed them";
    EXPECT_EQ (otherRowsChanged (before, after, 7), "") << "nothing else was written";

    // "Record" while the pattern plays, for about two and a half seconds. The
    // button is lit red while it records, and the program names the file
    // "... .partial.wav" from the start to the stop.
    const auto recordArea = record->area;
    const auto recordLit = [&] { return redShare (rig.look (recordArea)) > 0.4; };
    ASSERT_FALSE (recordLit()) << "Record is lit before it is clicked";
    const auto saidBefore = rig.jackSaid().length();
    // The ring in a look after the lit button's paint was painted no sooner
    // than the recording began.
    bool lit = false;
    Ring afterStart;
    double started = 0;
    const auto watchStart = [&]
    {
        if (started == 0 && recordings (data.folder(), "*.partial.wav").size() == 1)
            started = now();
        if (!lit)
            lit = recordLit();
        else if (afterStart.step < 0)
            afterStart = Ring{ steps().playing, now() };
    };
    const auto startClicked = now();
    ASSERT_TRUE (rig.click (*record, watchStart)) << rig.failed;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            watchStart();
            return afterStart.step >= 0;
        },
        realTime (10000)))
        << "Record never lit\n"
        << rig.log();
    if (started == 0)
        started = std::max (0.0, whenTrue ([&] { return recordings (data.folder(), "*.partial.wav").size() == 1; }, realTime (10000)));
    ASSERT_GT (started, 0) << "recording began\n" << rig.log();
    while (now() < started + 2500)
        juce::Thread::sleep (5);
    // The last ring seen before the second click's release (its sleeps put
    // that a moment after it is sent), and when the final file showed.
    const auto finished = [&]
    { return recordings (data.folder(), "*.partial.wav").isEmpty() && recordings (data.folder(), "Pads recording *.wav").size() == 1; };
    const auto release = padstest::ProgramRig::clickReleaseSeconds * 1000;
    Ring beforeStop = ringNow();
    double stopped = 0;
    const auto stopClicked = now();
    ASSERT_TRUE (rig.click (*record,
                            [&]
                            {
                                const Ring ring{ steps().playing, now() };
                                if (ring.step >= 0 && ring.ms < stopClicked + release)
                                    beforeStop = ring;
                                else if (stopped == 0 && finished())
                                    stopped = now();
                            }))
        << rig.failed;
    ASSERT_GE (beforeStop.step, 0) << "the ring left the row";
    if (stopped == 0)
        stopped = std::max (0.0, whenTrue (finished, realTime (10000)));
    ASSERT_GT (stopped, 0) << "recording ended\n" << rig.log();
    const auto file = recordings (data.folder(), "*.wav")[0];
    EXPECT_GT (whenTrue ([&] { return libraryHas (data.folder(), file); }, realTime (20000)), 0)
        << file.getFullPathName() << " is in library.json";

    EXPECT_EQ (soxi ("-c", file), "2");
    EXPECT_EQ (soxi ("-r", file), "44100") << "the device's rate";
    // It holds the audio the program made from its start to its stop: at
    // least the steps the pattern ran from the ring seen after the start to
    // the ring seen before the stop, less the one the first ring was already
    // into; and no more than the clock allows from the first click's release
    // to the final file's showing, give or take a buffer at either end.
    const auto seconds = soxi ("-D", file).getDoubleValue();
    const double shortest = ((stepsRan (afterStart, beforeStop) - 1) * stepMs - bufferMs) / 1000,
                 longest = (stopped - startClicked - release + 2 * bufferMs) / 1000;
    const auto said = rig.jackSaid().substring (saidBefore);
    const int late = lateCycles (said);
    // For the report: the clock from the second release to the partial
    // file's showing, less the cycles the server skipped.
    const double byClock = (stopClicked + release - started - (late + 2) * bufferMs) / 1000;
    RecordProperty ("recordingSeconds",
                    (juce::String (seconds, 3) + " in " + juce::String (shortest, 3) + ".." + juce::String (longest, 3) +
                     ", by the clock less late cycles " + juce::String (byClock, 3) + ", files seen " +
                     juce::String ((stopped - started) / 1000, 3) + " apart, the program late for " + juce::String (late) + " cycles" +
                     (said.contains ("JackTimedDriver") ? ", the server's clock restarted" : ""))
                        .toStdString());
    EXPECT_TRUE (seconds >= shortest && seconds <= longest)
        << seconds << " s, where it ran " << shortest << " to " << longest << " s (the device found the program late " << late
        << " times meanwhile): as long as the recording ran";
    juce::String stat;
    runProgram ({ "sox", file.getFullPathName(), "-n", "stat" }, &stat, 20000);
    EXPECT_GT (stat.fromFirstOccurrenceOf ("Maximum amplitude:", false, false).trim().getDoubleValue(), 0.01)
        << "the playing pattern is in it\n"
        << stat;
    EXPECT_TRUE (rig.isRunning()) << rig.log();
}
