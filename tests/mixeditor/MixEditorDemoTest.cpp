// The mix editor's scripted demonstration over a fixture library: which
// tracks it builds its mix from and when, and the edits each variable makes.

#include "mixeditor/MixEditorHarness.h"
#include "support/CapturedStdout.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace mixtest;

namespace
{

// Sets TUNELARK_DEMO_ variables for one case and clears every one of them after.
class DemoEnv
{
public:
    // setenv copies name and value, so the strings passed in need to live only until the
    // constructor returns.
    DemoEnv (std::initializer_list<std::pair<const char*, const char*>> vars)
    {
        // Clears first, so variables from the caller's shell or from an earlier DemoEnv in the
        // same scope do not mix with these. A second DemoEnv must therefore name again whatever it
        // still needs.
        clear();
        for (const auto& [name, value] : vars)
            setenv (name, value, 1);
    }
    ~DemoEnv() { clear(); }

private:
    static void clear()
    {
        // Only the names listed here are cleared. A new demonstration variable has to be added, or
        // it leaks from one test into the next.
        for (const auto* name : { "TUNELARK_DEMO_MIX", "TUNELARK_DEMO_ZOOM", "TUNELARK_DEMO_PRESET", "TUNELARK_DEMO_FOLLOW",
                                  "TUNELARK_DEMO_CUSTOM", "TUNELARK_DEMO_REPEAT", "TUNELARK_DEMO_DROP", "TUNELARK_DEMO_BOUNCE",
                                  "TUNELARK_DEMO_BOUNCE_CDJ", "TUNELARK_DEMO_EXPAND", "TUNELARK_DEMO_SELECT", "TUNELARK_DEMO_AUTOMATION",
                                  "TUNELARK_DEMO_DOTS", "TUNELARK_DEMO_GRID", "TUNELARK_DEMO_DRAG", "TUNELARK_DEMO_PLAY", "TUNELARK_DEMO_LOG",
                                  "TUNELARK_DEMO_AUTOMIX_AFTER", "TUNELARK_DEMO_EXPORT", "TUNELARK_DEMO_EXPORT_ENTRY",
                                  "TUNELARK_DEMO_EXPORT_STEMS", "TUNELARK_DEMO_SHOW_EXPORT" })
            unsetenv (name);
    }
};

class MixDemoTest : public MixEditorTest
{
protected:
    // An empty library in the same data folder, for the next case of a table.
    void fresh()
    {
        // The screen goes first, so that no live screen is left standing on a replaced state or an
        // emptied library.
        screen.reset();
        state = std::make_unique<AppState>();
        library().mixes.clear();
        library().tracks.clear();
        state->openMixId = {};
    }

    // Analysed tracks t0, t1, ... of known tempo.
    void addTracks (int count)
    {
        // Track i gets 120 + i BPM, so t0 is 120 and t1 is 121, and a test can tell the tracks
        // apart by tempo.
        for (int i = 0; i < count; ++i)
            addTrack ("t" + juce::String (i), 120, 120.0 + i);
    }

    // A fresh screen that runs its hooks once, as one timer tick would.
    MixEditorScreen& tick()
    {
        // The screen is made by the first tick only. Later ticks reuse it, so demoState carries
        // over as it would between timer ticks; reset the screen to start again.
        if (screen == nullptr)
            makeScreen();
        MixEditorScreen::runDemoHooks (*screen);
        return *screen;
    }

    // Finds the mix by the name the demonstration gives it, or returns null while none is built.
    // The pointer goes into the library's mixes and is lost when that list grows or is cleared.
    const tunelark::Mix* demoMix()
    {
        for (const auto& m : library().mixes)
            if (m.name == "Netlabel Night")
                return &m;
        return nullptr;
    }
};
} // namespace

TEST_F (MixDemoTest, TheMixIsBuiltFromAnalysedTracksWithATempoOnceThereAreTwo)
{
    // N = 1 asks for up to six tracks, so 10 give 6 and 4 give 4, while N = 3 takes three. State 0
    // still waits for a second track, 2 means built with its one-time actions done, and 100 means
    // switched off, which an empty, zero or negative N leads to.
    const struct
    {
        const char* n;
        int tracks;
        int entries; // -1: never built
        int state;
    } cases[]{ { "1", 10, 6, 2 }, { "1", 4, 4, 2 }, { "1", 1, -1, 0 }, { "3", 10, 3, 2 }, { "", 10, -1, 100 }, { "0", 10, -1, 100 },
               { "-2", 10, -1, 100 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String ("N ") + k.n + ", " + juce::String (k.tracks) + " tracks");
        fresh();
        addTracks (k.tracks);
        DemoEnv env{ { "TUNELARK_DEMO_MIX", k.n } };
        tick();
        // The second tick shows that a finished state does not build the mix again.
        tick();
        EXPECT_EQ (screen->demoState, k.state);
        const auto* mix = demoMix();
        ASSERT_EQ (mix != nullptr, k.entries >= 0);
        if (mix != nullptr)
        {
            EXPECT_EQ ((int) mix->entries.size(), k.entries);
            EXPECT_EQ (state->openMixId, mix->id);
            EXPECT_EQ (library().mixes.size(), 1u); // built once, however many ticks
        }
        // The next case needs a screen of its own, and this one goes while its variables are still
        // set.
        screen.reset();
    }
}

TEST_F (MixDemoTest, ATrackWithoutTempoOrStillAnalysingIsWaitedForOrLeftOut)
{
    addTracks (2);
    addTrack ("noTempo", 120, std::nullopt);
    // Marked as analysed, so the missing tempo is the one thing that keeps this track out.
    library().tracks.back().analysis = tunelark::AnalysisState::done;
    // The opposite case: the tempo is known, but an analysis still pending keeps the track out.
    addTrack ("pending", 120, 128.0).analysis = tunelark::AnalysisState::pending;
    EXPECT_EQ (MixEditorScreen::demoTrackIds (library(), 1), juce::StringArray ({ "t0", "t1" }));

    DemoEnv env{ { "TUNELARK_DEMO_MIX", "1" } };
    // Two usable tracks are there already, yet a running analysis holds the build back, since it
    // may still deliver more tracks. Once the count falls to 0 the next tick builds.
    library().analysesRunning = 1;
    tick();
    EXPECT_EQ (screen->demoState, 0);
    EXPECT_EQ (demoMix(), nullptr);
    library().analysesRunning = 0;
    tick();
    ASSERT_NE (demoMix(), nullptr);
    EXPECT_EQ (demoMix()->entries.size(), 2u);
}

TEST_F (MixDemoTest, SelectPicksAClipOrATransition)
{
    // The word before the colon chooses the kind and the number after it the entry. "1:1" does not
    // say track and so picks a transition, a missing number counts as 0, and an index past the end
    // selects nothing.
    const struct
    {
        const char* value;
        int clip, transition; // entry indexes, -1 none
    } cases[]{ { "track:1", 1, -1 }, { "transition:1", -1, 1 }, { "1:1", -1, 1 }, { "track", 0, -1 }, { "track:7", -1, -1 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        fresh();
        addTracks (3);
        DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_SELECT", k.value } };
        tick();
        const auto* mix = demoMix();
        ASSERT_NE (mix, nullptr);
        // Index -1 becomes an empty id, which is what the controller holds when nothing is
        // selected, so one comparison serves both outcomes.
        const auto idAt = [&] (int i) { return i < 0 ? juce::String() : mix->entries[(size_t) i].id; };
        EXPECT_EQ (screen->controller.selectedEntry, idAt (k.clip));
        EXPECT_EQ (screen->controller.selectedTransition, idAt (k.transition));
        screen.reset();
    }
}

TEST_F (MixDemoTest, EditsReachTheStoredMix)
{
    addTracks (3);
    // Valid and invalid values are mixed on purpose: with three entries, index 9 in the expand
    // list, item 9 for the repeat and entry 7 for the drop do not exist and must be skipped
    // without stopping the other edits.
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" },    { "TUNELARK_DEMO_EXPAND", "0,2,9" }, { "TUNELARK_DEMO_PRESET", "cut" },
                 { "TUNELARK_DEMO_FOLLOW", "1" }, { "TUNELARK_DEMO_CUSTOM", "1" },     { "TUNELARK_DEMO_REPEAT", "9:0:4" },
                 { "TUNELARK_DEMO_DROP", "7" } };
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        tick();
        // The text is read inside the block, while the capture object still exists.
        printed = out.text();
    }
    const auto* mix = demoMix();
    ASSERT_NE (mix, nullptr);
    ASSERT_EQ (mix->entries.size(), 3u);

    EXPECT_EQ (screen->controller.expandedEntries, (std::set<juce::String>{ mix->entries[0].id, mix->entries[2].id }));
    EXPECT_TRUE (mix->followTempo);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (mix->entries[i].transition.preset, tunelark::TransitionSpec::cut);
        // The preset brings its own default length along, so the 16 bars of a new transition do
        // not stay.
        EXPECT_EQ (mix->entries[i].transition.bars, tunelark::TransitionSpec::defaultBars (tunelark::TransitionSpec::cut));
        EXPECT_EQ (mix->entries[i].transition.tempoMode, tunelark::TransitionSpec::ramp);
    }
    // The custom curves go onto the first transition without undoing the preset set above.
    EXPECT_TRUE (mix->entries[0].transition.isCustom);
    const auto& vocals = mix->entries[0].transition.outgoing.at (tunelark::StemKind::vocals).points;
    EXPECT_NE (std::find (vocals.begin(), vocals.end(), tunelark::GainCurve::Point{ 0.5, 0.9 }), vocals.end());
    // The maps are compared whole, so a gain written for some other stem would fail here too.
    EXPECT_EQ (mix->entries[1].stemGains, (std::map<tunelark::StemKind, double>{ { tunelark::StemKind::vocals, 0.0 }, { tunelark::StemKind::bass, 0.5 } }));
    // Invalid indexes for the repeat and the drop: nothing repeated, nothing printed.
    EXPECT_EQ (mix->entries.size(), 3u);
    EXPECT_FALSE (printed.contains ("[drop]"));

    // The edits were saved: a new state reads them back.
    ASSERT_TRUE (library().flushSaves());
    tunelark::Library again;
    again.load();
    ASSERT_EQ (again.mixes.size(), 1u);
    EXPECT_TRUE (again.mixes[0].followTempo);
    EXPECT_EQ (again.mixes[0].entries[2].transition.preset, tunelark::TransitionSpec::cut);
}

TEST_F (MixDemoTest, ThePresetKeepsEachEntrysTempoMode)
{
    addTracks (3);
    // With another mix at the front, falling back to the first mix would open the wrong one and
    // the test would notice.
    addMix ("Other", { "t0" }); // the demonstration mix is opened, not this one
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" } };
    tick();
    // The helper returns a const pointer, but the mix itself is a non-const element of the
    // library, so writing through the cast is allowed.
    auto* mix = const_cast<tunelark::Mix*> (demoMix());
    ASSERT_NE (mix, nullptr);
    // Entries 0 and 1 leave the ramp mode, so a preset that reset the mode would show; entry 2
    // keeps ramp for comparison.
    mix->entries[0].transition.tempoMode = tunelark::TransitionSpec::hold;
    mix->entries[1].transition.tempoMode = tunelark::TransitionSpec::instant;

    // A second screen runs the one-time actions again on this mix.
    DemoEnv preset{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_PRESET", "echoOut" } };
    // State 1 lies between built and finished: the next tick runs the one-time actions again but
    // adds no mix, which keeps the mix pointer valid.
    screen->demoState = 1;
    tick();
    EXPECT_EQ (mix->entries[0].transition.tempoMode, tunelark::TransitionSpec::hold);
    EXPECT_EQ (mix->entries[1].transition.tempoMode, tunelark::TransitionSpec::instant);
    EXPECT_EQ (mix->entries[2].transition.tempoMode, tunelark::TransitionSpec::ramp);
    // Unlike the tempo mode, the length does follow the preset: echoOut sets each transition to 4
    // bars.
    for (const auto& e : mix->entries)
        EXPECT_EQ (e.transition.bars, 4);

    // Preset names are case sensitive. "Cut" matches none, so the transitions keep echoOut from
    // the step before.
    DemoEnv unknown{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_PRESET", "Cut" } };
    screen->demoState = 1;
    tick();
    EXPECT_EQ (mix->entries[0].transition.preset, tunelark::TransitionSpec::echoOut);
}

TEST_F (MixDemoTest, TheZoomIsHeldWithinItsLimits)
{
    // Text that is no number reads as 0 and ends at the lower limit, 0.4. "nan" needs its own case
    // because NaN compares false with both limits, so a plain clamp would pass it on as the zoom.
    const struct
    {
        const char* value;
        double pixels;
    } cases[]{ { "20", 20 }, { "0", 0.4 }, { "abc", 0.4 }, { "-5", 0.4 }, { "500", 60 }, { "0.4", 0.4 }, { "nan", 0.4 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        fresh();
        addTracks (2);
        DemoEnv env{ { "TUNELARK_DEMO_MIX", "2" }, { "TUNELARK_DEMO_ZOOM", k.value } };
        tick();
        EXPECT_DOUBLE_EQ (screen->controller.pixelsPerBar, k.pixels);
        screen.reset();
    }
}

TEST_F (MixDemoTest, PlayStartsAtTheAskedTime)
{
    addTracks (4);
    addMix ("Four", { "t0", "t1", "t2", "t3" });
    const auto timeline = controller().buildTimeline();
    // Four entries give three transitions, so t0 and t1 exist and t9 does not. The assertion also
    // guards the indexing in the table below.
    ASSERT_EQ (timeline.transitions.size(), 3u);
    // "tN" starts 4 bars before transition N, "dots" starts at bar 16 of the second clip, and a
    // plain number is taken as seconds. A transition that does not exist or a word that is not
    // known starts at 0.
    const struct
    {
        const char* value;
        double seconds;
    } cases[]{ { "t9", 0 },
               { "t1", timeline.timeAtBar (timeline.transitions[1].startBar - 4) },
               { "t0", timeline.timeAtBar (timeline.transitions[0].startBar - 4) },
               { "dots", timeline.timeAtBar (timeline.clips[1].firstBeatBar + 16) },
               { "12.5", 12.5 },
               { "soon", 0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        EXPECT_NEAR (MixEditorScreen::demoPlayStart (timeline, k.value), k.seconds, 1e-9);
    }
    // Without this check the t1 case would prove little, because 0 is also the answer for a value
    // that is not understood.
    EXPECT_GT (timeline.timeAtBar (timeline.transitions[1].startBar - 4), 0);

    // With a single clip there is no second one for "dots" to refer to, so the answer is 0 and not
    // a read past the end.
    tunelark::MixTimeline one;
    one.clips.resize (1);
    EXPECT_EQ (MixEditorScreen::demoPlayStart (one, "dots"), 0);
}

TEST_F (MixDemoTest, TheExportFormatComesFromTheExtension)
{
    // The formats are 0 for wav, 1 for aiff, 2 for flac and 3 for the AAC family. Case does not
    // matter, and an unknown or missing extension falls back to wav.
    const struct
    {
        const char* name;
        int format;
    } cases[]{ { "set.wav", 0 }, { "set.AIF", 1 }, { "set.aiff", 1 }, { "set.flac", 2 }, { "set.m4a", 3 },
               { "set.AAC", 3 }, { "set.mp4", 3 }, { "set.ogg", 0 },  { "set", 0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        EXPECT_EQ (MixEditorScreen::demoExportFormat (juce::File ("/tmp").getChildFile (k.name)), k.format);
    }
}

TEST_F (MixDemoTest, NothingHappensWithoutTheMixVariable)
{
    addTracks (4);
    // Zoom, export and selection are all set, but without the mix variable none of them may act.
    DemoEnv env{ { "TUNELARK_DEMO_ZOOM", "30" }, { "TUNELARK_DEMO_EXPORT", "/tmp/never.wav" }, { "TUNELARK_DEMO_SELECT", "track:1" } };
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        // Several ticks, because a hook that only waited would show itself on a later one.
        for (int i = 0; i < 3; ++i)
            tick();
        printed = out.text();
    }
    EXPECT_EQ (screen->demoState, 100);
    EXPECT_TRUE (library().mixes.empty());
    // 14 is the zoom a new controller starts with, so the asked 30 was not applied.
    EXPECT_DOUBLE_EQ (screen->controller.pixelsPerBar, 14.0);
    EXPECT_TRUE (printed.isEmpty());
}

TEST (MixLanesTest, CopyNonEmptyLanesLeavesOutCurvesWithoutPoints)
{
    tunelark::MixEntry entry;
    // The entry already has a lane that the source lacks. It must be gone afterwards: the copy
    // replaces the lanes and does not merge them.
    entry.stemAutomation[tunelark::StemKind::vocals].addPoint (1, 0.5);
    std::map<tunelark::StemKind, tunelark::GainCurve> source;
    // Indexing the map is enough to create the key with an empty curve, which is the case to be
    // left out.
    source[tunelark::StemKind::drums];
    source[tunelark::StemKind::other].points = { { 2, 0.25 }, { 6, 1.0 } };
    copyNonEmptyLanes (entry, source);
    ASSERT_EQ (entry.stemAutomation.size(), 1u);
    const auto& other = entry.stemAutomation.at (tunelark::StemKind::other).points;
    ASSERT_EQ (other.size(), 2u);
    EXPECT_DOUBLE_EQ (other[0].x, 2);
    EXPECT_DOUBLE_EQ (other[1].gain, 1.0);

    // An empty source removes the last lane as well, so the call can also be used to clear an
    // entry.
    copyNonEmptyLanes (entry, {});
    EXPECT_TRUE (entry.stemAutomation.empty());
}

TEST_F (MixDemoTest, TheSummaryListsTheMixItsClipsAndTransitionsInOrder)
{
    addTrack ("a", 120, 120.0, "8A", "Opening");
    addTrack ("b", 120, 122.0, "9A", "Middle");
    addTrack ("c", 120, 124.0, "", "Closing");
    addMix ("Three", { "a", "b", "c" });
    makeScreen();
    const auto timeline = screen->controller.buildTimeline();
    // The track is removed after the timeline was built, so its clip is still there while the
    // lookup by id finds nothing. The summary must print a question mark and not read a missing
    // track.
    library().tracks.erase (library().tracks.begin() + 2); // the last entry's track is gone
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        screen->printMixSummary (timeline);
        printed = out.text();
    }
    const auto lines = juce::StringArray::fromLines (printed.trimEnd());
    // One line for the mix, three for the clips and two for the transitions between them.
    ASSERT_EQ (lines.size(), 6) << printed;
    EXPECT_TRUE (lines[0].startsWith ("[mix] \"Three\" master ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (", 3 tracks, ")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("[mix]   #0 Opening ")) << lines[1];
    EXPECT_TRUE (lines[1].contains ("BPM key 8A  lane 0")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("[mix]   #1 Middle ")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("[mix]   #2 ?   ")) << lines[3];
    // An empty key is padded with blanks, so the lane column stays where it is on the other lines.
    EXPECT_TRUE (lines[3].contains ("key     lane 0")) << lines[3];
    EXPECT_TRUE (lines[4].startsWith ("[mix]   transition 0 Bass swap 16 bars at bar ")) << lines[4];
    EXPECT_TRUE (lines[5].startsWith ("[mix]   transition 1 ")) << lines[5];
}

TEST_F (MixDemoTest, TheTraceWaitsForItsWindowAndReportsIdleVoices)
{
    addTracks (2);
    addMix ("Two", { "t0", "t1" });
    makeScreen();
    // Each call captures afresh, so the text returned holds the output of that one call.
    const auto traceOnce = [&]
    {
        const testsupport::CapturedStdout out (temp.file ("trace.txt"));
        screen->traceDemoPlayback();
        return out.text();
    };
    EXPECT_TRUE (traceOnce().isEmpty()); // no window
    // The window's end is in seconds, while the counter gives milliseconds, hence the division; 60
    // s is far longer than the test needs.
    screen->traceUntil = juce::Time::getMillisecondCounterHiRes() / 1000.0 + 60;
    EXPECT_TRUE (traceOnce().isEmpty()); // not playing
    // Only the flag is set, with no audio started, so the clip is reported from the timeline while
    // both renderer voices are idle.
    screen->controller.playing = true;
    const auto line = traceOnce();
    EXPECT_TRUE (line.startsWith ("[mix] heard ")) << line;
    // The rate is the master tempo over the track's own: 124 / 120 = 1.0333.
    EXPECT_TRUE (line.contains ("| #0 rate 1.0333 src   0.00s gain 1.000 |")) << line; // 120 BPM at 124
    EXPECT_TRUE (line.endsWith (" renderer: [idle] [idle] limiter 0.00 dB\n")) << line;
    EXPECT_TRUE (traceOnce().isEmpty()); // at most one line every half second
    // No playback stands behind the flag, so it is put back before the screen is torn down.
    screen->controller.playing = false;
}

TEST (MixDemoLimiter, GainsAreShownInDecibelsDownToMinus60)
{
    // Half gain is 20 * log10 (0.5) = -6.02 dB. Zero and negative gains have no logarithm, and
    // 1e-6 would be -120 dB, so all three end at the floor of -60.
    const struct
    {
        float gain;
        double db;
    } cases[]{ { 1.0f, 0.0 }, { 0.5f, -6.0206 }, { 0.0f, -60 }, { -1.0f, -60 }, { 1e-6f, -60 } };
    for (const auto& k : cases)
        EXPECT_NEAR (MixEditorScreen::limiterDb (k.gain), k.db, 1e-3) << k.gain;
}

TEST_F (MixDemoTest, TheAutomationSelfTestDrawsFourLanesOnTheRealCanvas)
{
    // The automation lanes lie below the stem lanes, so six stems move them down by two.
    for (const auto stems : { 4, 6 })
    {
        SCOPED_TRACE (stems);
        fresh();
        addTracks (3);
        // The stem count has to be set before the tick, because the self-test works out from it
        // where on the canvas to click.
        for (auto& t : library().tracks)
            t.stemCount = stems;
        DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_AUTOMATION", "1" } };
        juce::String printed;
        {
            const testsupport::CapturedStdout out (temp.file ("log.txt"));
            tick();
            printed = out.text();
        }
        const auto line = juce::StringArray::fromLines (printed)[0];
        // The line must name the real stem count and four saved lanes. With a wrong vertical
        // offset the clicks would miss and fewer lanes would be saved.
        EXPECT_TRUE (line.startsWith ("[automation] lanes 5 (stems " + juce::String (stems) + "), saved 4: +4.0 ")) << printed;
        // Each lane holds its last point at +32: filter and pan at their middle
        // level (0 on their -1..1 scale), echo silent.
        EXPECT_TRUE (line.contains ("+32.0 filter 0.00 pan 0.00 echo 0.00 vol ")) << line;
        ASSERT_NE (demoMix(), nullptr);
        EXPECT_EQ (demoMix()->entries[1].automation.size(), 4u);
        // No click may land in a stem lane. Ignoring the two extra stems would put the clicks two
        // lanes too high, and they would show up here.
        EXPECT_TRUE (demoMix()->entries[1].stemAutomation.empty());
        screen.reset();
    }
}

TEST_F (MixDemoTest, TheDotsSelfTestDrawsAndDeletesStemDots)
{
    addTracks (3);
    // Zoomed in, so dots snap to whole beats.
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_DOTS", "1" }, { "TUNELARK_DEMO_ZOOM", "40" } };
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        tick();
        printed = out.text();
    }
    const auto lines = juce::StringArray::fromLines (printed.trimEnd());
    // The two lines of the self-test come before the summary's six: one for the mix, three clips
    // and two transitions.
    ASSERT_EQ (lines.size(), 8) << printed; // DOTS, [dots], then the summary
    EXPECT_TRUE (lines[0].contains ("bar+24 drums 0.00 ")) << lines[0];
    EXPECT_TRUE (lines[0].contains ("bar+26 drums 0.00 ")) << lines[0];
    // The points are compared to two decimals, which holds because the zoom of 40 makes the clicks
    // snap to beats. The vocals dot is drawn and then removed again, so both halves of that
    // gesture are checked.
    EXPECT_EQ (lines[1], "[dots] other drawn by clicks: (16.00, 0.20) (28.00, 1.00) ; vocals dot drawn 1, after alt-click deleted");
}

TEST_F (MixDemoTest, OnSixStemsTheDotsSelfTestClicksTheGuitarLane)
{
    // Lane 3 of a six-stem track is the guitar: no other-stem dots are drawn.
    addTracks (3);
    for (auto& t : library().tracks)
        t.stemCount = 6;
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_DOTS", "1" }, { "TUNELARK_DEMO_ZOOM", "40" } };
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        tick();
        printed = out.text();
    }
    const auto lines = juce::StringArray::fromLines (printed.trimEnd());
    ASSERT_GE (lines.size(), 2) << printed;
    // The list for the other stem is empty, while the vocals part reads as it does with four
    // stems: only the lane at index 3 has changed its meaning.
    EXPECT_EQ (lines[1], "[dots] other drawn by clicks: ; vocals dot drawn 1, after alt-click deleted");
    ASSERT_NE (demoMix(), nullptr);
    // The same clicks did draw something: their dots are stored under the guitar.
    EXPECT_EQ (demoMix()->entries[1].stemAutomation.count (tunelark::StemKind::guitar), 1u);
}

TEST_F (MixDemoTest, TheGridSelfTestDragsABarFlag)
{
    addTracks (2);
    addTrack ("free", 120, std::nullopt);
    addMix ("Grid", { "t0", "t1", "free" });
    makeScreen();
    screen->controller.pixelsPerBar = 60;
    // The value reads item:bar:seconds, with an optional mode as the fourth part. Each call
    // returns what that one drag printed, without the line end.
    const auto report = [&] (const char* value)
    {
        const testsupport::CapturedStdout out (temp.file ("grid.txt"));
        screen->demoGridTest (value);
        return out.text().trimEnd();
    };
    EXPECT_EQ (report ("9:0:0.5"), "[grid] no item 9");
    EXPECT_EQ (report ("-1:0:0.5"), "[grid] no item -1");
    // Item 2 exists but has no tempo, so there is no grid to drag; this is a different answer from
    // a missing item.
    EXPECT_EQ (report ("2:0:0.5"), "[grid] no beat grid");
    EXPECT_EQ (report ("1:0"), ""); // fewer than three parts: skipped

    // Placed freely (Ctrl) the first beat moves by the dragged time, to the
    // pixel (at 60 px per bar and 120 BPM a pixel is 1/30 s).
    auto& track = *library().findTrack ("t1");
    // A round starting value makes the printed text predictable: 0.1 + 0.43 = 0.53. It is set
    // again before the second drag, because the first one moves it.
    track.firstBeat = 0.1;
    EXPECT_EQ (report ("1:0:0.43:free"), "[grid] first beat 0.100 -> 0.530 s");
    EXPECT_NEAR (track.firstBeat, 0.53, 1.0 / 30);

    // Without Ctrl it snaps to the kick nearest the dropped line (the fixture's
    // beats lie every half second), so it lands elsewhere than the free drag.
    track.firstBeat = 0.1;
    const auto snapped = report ("1:0:0.43:snap");
    EXPECT_TRUE (snapped.startsWith ("[grid] first beat 0.100 -> ")) << snapped;
    // Only the difference from the free drag is checked, since the exact landing place depends on
    // where the kick is found.
    EXPECT_NE (snapped, "[grid] first beat 0.100 -> 0.530 s");
}

TEST_F (MixDemoTest, TheDragSelfTestMovesEditsAndSeeks)
{
    addTracks (2);
    addMix ("Two", { "t0", "t1" });
    makeScreen();
    {
        const testsupport::CapturedStdout out (temp.file ("drag.txt"));
        screen->demoDragTest();
        EXPECT_EQ (out.text(), "[gesture] need 3 tracks\n");
    }
    // Refusing for lack of tracks must happen before the first gesture, so the entry has not
    // moved.
    EXPECT_EQ (library().mixes[0].entries[1].offsetBars, 0);

    // Clears the two tracks and their mix too, so the next tick builds a demonstration mix from
    // three tracks alone.
    fresh();
    addTracks (3);
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "3" }, { "TUNELARK_DEMO_DRAG", "1" } };
    juce::String printed;
    {
        const testsupport::CapturedStdout out (temp.file ("log.txt"));
        tick();
        printed = out.text();
    }
    const auto lines = juce::StringArray::fromLines (printed.trimEnd());
    // The summary of three clips takes six lines, so the report of the gestures is the seventh, at
    // index 6.
    ASSERT_EQ (lines.size(), 7) << printed; // the summary, then the report
    const auto& line = lines[6];
    EXPECT_TRUE (line.startsWith ("[gesture] drag item 1: offsetBars 0 -> 4; resize transition 0: 16 -> 12 bars; "
                                  "click transition 1: selected entry 1; ruler click at bar "))
        << line;
    const auto* mix = demoMix();
    ASSERT_NE (mix, nullptr);
    // The drags ended with a release, so their results are in the stored mix and no longer just a
    // preview.
    EXPECT_EQ (mix->entries[1].offsetBars, 4);
    EXPECT_EQ (mix->entries[0].transition.bars, 12);

    // Both seeks land where the timeline puts those bars.
    for (const auto* what : { "ruler click at bar ", "drag the red line to bar " })
    {
        const auto part = line.fromFirstOccurrenceOf (what, false, false);
        // Position and expectation are compared as printed text, so both have gone through the
        // same rounding.
        const auto position = part.fromFirstOccurrenceOf ("position ", false, false).upToFirstOccurrenceOf (" s", false, false);
        const auto expected = part.fromFirstOccurrenceOf ("(expected ", false, false).upToFirstOccurrenceOf (")", false, false);
        EXPECT_EQ (position, expected) << line;
        // If the wording changed, both searches would give empty strings and the comparison above
        // would still pass; an empty string reads as 0 and fails here.
        EXPECT_GT (position.getDoubleValue(), 0) << line;
    }
    EXPECT_TRUE (line.contains ("drag the red line to bar ")) << line;
}

TEST_F (MixDemoTest, AnExportIntoAnUnwritableFolderSaysItFailed)
{
    for (const auto* id : { "t0", "t1" })
    {
        addTrack (id, 4, 120.0); // as long as the file written for it: the export reads it to its end
        writeAudio (id);
    }
    // A plain file where the folder should be: no one can write below it.
    const auto blocker = temp.file ("plain");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto output = blocker.getChildFile ("set.wav").getFullPathName();
    // The variable copies the text, and output is a named string, so the pointer is valid during
    // the call.
    DemoEnv env{ { "TUNELARK_DEMO_MIX", "2" }, { "TUNELARK_DEMO_EXPORT", output.toRawUTF8() } };
    // The capture lives to the end of the test, because the export goes on after the tick and
    // prints later.
    const testsupport::CapturedStdout out (temp.file ("log.txt"));
    tick();
    // Keeps the message loop running while it waits, for up to a minute; blocking here instead
    // could hold back the export's own messages.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return out.text().contains ("[export] "); }, 60000)) << out.text();
    // The next checks include one for a line that must not appear, so a late one gets time to
    // arrive before the text is read.
    juce::Thread::sleep (200); // the rest of the export's lines, if any
    EXPECT_TRUE (out.text().contains ("[export] FAILED: Couldn't create set.wav\n")) << out.text();
    EXPECT_FALSE (out.text().contains ("[export] file="));
    EXPECT_FALSE (blocker.getChildFile ("set.wav").exists());
}
