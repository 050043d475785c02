// The live decks screen's scripted run over the offline engine: which
// variables switch it on, what its set-up loads, makes and starts, the master
// tap, the controls its performance stage presses and the lines it prints.
// Delayed steps run from a queue of the test's own, in the order they fall due.

#include "decks/PanelsHarness.h"

#include "decks/LiveDecksDemo.h"
#include "decks/LiveDecksScreen.h"
#include "library/Library.h"
#include "support/CapturedStdout.h"
#include "support/StemFiles.h"
#include "broadcast/Controller.h"
#include "platform/PrivateKeyring.h"

#include <algorithm>

using namespace deckstest;
namespace demo = tunelark::decksdemo;

class DemoHooks : public PanelsTest
{
protected:
    struct Pending
    {
        double due;
        int order;
        std::function<void()> fn;
    };

    void SetUp() override
    {
        PanelsTest::SetUp();
        decks.reset(); // the screen makes its own
        demo::tapFirstSample = -1;
        demo::tapSampleCount = 0;
        demo::tapPeak = 0.0f;
        demo::lastSkippedTransition = -1;
    }

    void TearDown() override
    {
        screen.reset();
        env.clear();
        PanelsTest::TearDown();
    }

    void setEnv (const char* name, const juce::String& value) { env.push_back (std::make_unique<testsupport::ScopedEnv> (name, value)); }

    void build()
    {
        screen = std::make_unique<LiveDecksScreen> (*state);
        screen->stopTimer();
        live().stopTimer();
        live().clock.milliseconds = [this] { return ms; };
        live().clock.hiResMilliseconds = [this] { return hiRes; };
        live().clock.schedule = [this] (int delay, std::function<void()> fn)
        {
            delays.push_back (delay);
            pending.push_back ({ hiRes + std::max (1, delay), order++, std::move (fn) });
        };
    }

    LiveDecks& live() { return screen->decks; }

    // Both decks play by varispeed at full volume.
    void plainScreenPlayback()
    {
        for (int d = 0; d < 2; ++d)
        {
            live().decks[(size_t) d].keyLock = false;
            live().decks[(size_t) d].volume = 1.0;
            live().pushChannel (d);
        }
    }

    // One tick of the hooks after the clocks moved on this far.
    void hook (double advanceMs = 16)
    {
        ms += (juce::uint32) std::lround (advanceMs);
        hiRes += advanceMs;
        screen->runDemoHooks();
    }

    // Runs the delayed steps that fall due within this many milliseconds, in order.
    void fire (double forMs)
    {
        const double end = hiRes + forMs;
        for (;;)
        {
            auto next = std::min_element (pending.begin(), pending.end(), [] (const Pending& a, const Pending& b)
                                          { return a.due < b.due || (a.due == b.due && a.order < b.order); });
            if (next == pending.end() || next->due > end)
                break;
            const auto fn = std::move (next->fn);
            const double due = next->due;
            pending.erase (next);
            ms += (juce::uint32) std::lround (due - hiRes);
            hiRes = due;
            fn();
        }
        ms += (juce::uint32) std::lround (end - hiRes);
        hiRes = end;
    }

    // The set-up stage, then the performance stage's start.
    void toPerformance()
    {
        hook();
        ASSERT_EQ (screen->demoStage, 2);
        hook (1001);
        ASSERT_EQ (screen->demoStage, 3);
    }

    bool scheduled (int delay) const { return std::find (delays.begin(), delays.end(), delay) != delays.end(); }

    void addFive()
    {
        const double tempi[]{ 126, 120, 124, 122, 128 };
        const char* const ids[]{ "a", "b", "c", "d", "e" };
        for (int i = 0; i < 5; ++i)
            addAnalysedTrack (ids[i], 40.0, tempi[i], "8A");
        track ("c").title = "Night Drive";
    }

    static juce::StringArray lines (const juce::String& text, const juce::String& tag)
    {
        return testsupport::linesStartingWith (text, tag);
    }

    std::unique_ptr<LiveDecksScreen> screen;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    std::vector<Pending> pending;
    std::vector<int> delays;
    int order = 0;
};

//==============================================================================
TEST (DemoValues, TabAndSceneNamesSelectTheirIndexes)
{
    const std::pair<const char*, int> tabs[]{ { "library", 0 }, { "artists", 2 }, { "genres", 3 }, { "favorites", 4 }, { "next", 5 },
                                              { "mix", 1 },     { "Library", 1 }, { "anything", 1 } };
    for (const auto& [name, index] : tabs)
        EXPECT_EQ (demo::tabIndex (name), index) << name;

    const std::pair<const char*, int> scenes[]{ { "camera", 0 }, { "camera_wave", 1 }, { "camera_deck", 2 }, { "deck_camera", 3 },
                                                { "deck", 5 },   { "card", 4 },        { "Deck", 4 },        { "", 4 } };
    for (const auto& [name, index] : scenes)
        EXPECT_EQ (demo::sceneIndex (name), index) << name;
}

TEST (DemoValues, NumbersReadAsTheScriptsWriteThem)
{
    EXPECT_EQ (demo::readInt ("3"), 3);
    EXPECT_EQ (demo::readInt ("12bars"), 12);
    EXPECT_EQ (demo::readInt ("bars"), 0);
    EXPECT_EQ (demo::delayMs ("2.5"), 2500);
    EXPECT_EQ (demo::delayMs ("0.0019"), 1); // truncated
    EXPECT_EQ (demo::delayMs ("soon"), 0);
}

TEST (DemoValues, KeyTextTypesOneKeyPerCharacterWithShiftForTheNextOnly)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* text;
        std::vector<juce::KeyPress> keys;
    };
    const Case cases[]{
        { "^a", { juce::KeyPress ('A', shift, 'a') } },
        { "a^b c", { juce::KeyPress ('A', {}, 'a'), juce::KeyPress ('B', shift, 'b'), juce::KeyPress (' ', {}, ' '), juce::KeyPress ('C', {}, 'c') } },
        { "<>", { juce::KeyPress (juce::KeyPress::leftKey, {}, '<'), juce::KeyPress (juce::KeyPress::rightKey, {}, '>') } },
        { "^<", { juce::KeyPress (juce::KeyPress::leftKey, shift, '<') } },
        { "z^", { juce::KeyPress ('Z', {}, 'z') } }, // a trailing shift types nothing
        { "^^1", { juce::KeyPress ('1', shift, '1') } },
    };
    for (const auto& c : cases)
    {
        const auto keys = demo::keyPresses (c.text);
        ASSERT_EQ (keys.size(), c.keys.size()) << c.text;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            EXPECT_EQ (keys[i].getKeyCode(), c.keys[i].getKeyCode()) << c.text << " key " << i;
            EXPECT_EQ (keys[i].getModifiers().getRawFlags(), c.keys[i].getModifiers().getRawFlags()) << c.text << " key " << i;
            EXPECT_EQ (keys[i].getTextCharacter(), c.keys[i].getTextCharacter()) << c.text << " key " << i;
        }
    }
}

TEST (DemoValues, MuteByNameFindsTheStemsSlot)
{
    using K = tunelark::StemKind;
    const std::vector<K> four{ K::vocals, K::drums, K::bass, K::other };
    const std::vector<K> six{ K::vocals, K::drums, K::bass, K::other, K::guitar, K::piano };
    const std::vector<K> reordered{ K::drums, K::vocals };
    EXPECT_EQ (demo::muteSlot (four, K::bass), 2);
    EXPECT_EQ (demo::muteSlot (four, K::piano), -1);
    EXPECT_EQ (demo::muteSlot (six, K::piano), 5);
    EXPECT_EQ (demo::muteSlot (reordered, K::vocals), 1);
    EXPECT_EQ (demo::muteSlot ({}, K::other), 3); // no stems: the kind asks for a split
    EXPECT_EQ (demo::muteSlot ({}, K::guitar), -1);
}

TEST (DemoValues, BarPhaseComesFromTheBeatGrid)
{
    tunelark::BeatGrid plain{ 120.0, 0.0, {} };
    tunelark::BeatGrid late{ 120.0, 0.5, {} };
    // Beats 0.5 s apart up to beat 4 at 1 s, then 0.25 s apart (a tempo change the plain formula can't see).
    tunelark::BeatGrid anchored{ 120.0, 0.0, { { 2.0, 1.0 }, { 10.0, 3.0 } } };
    const auto at = [] (double x) { return std::optional<Deck::Transport> (Deck::Transport{ x, 0, 1.0 }); };
    struct Case
    {
        std::optional<tunelark::BeatGrid> grid;
        std::optional<Deck::Transport> transport;
        double phase;
    };
    const Case cases[]{
        { plain, at (0.0), 0.0 },   { plain, at (1.0), 0.5 },   { plain, at (2.5), 0.25 },        { late, at (0.0), 0.75 },
        { anchored, at (2.0), 0.5 }, // beat 6 on the anchored stretch
        { plain, std::nullopt, -1.0 }, { std::nullopt, at (1.0), -1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (demo::barPhase (c.grid, c.transport), c.phase, 1e-9)
            << (c.transport ? c.transport->position : -1.0);
}

TEST (DemoValues, PhaseOffsetIsAsLeadInItsBeatAtOneCommonTime)
{
    const tunelark::BeatGrid grid{ 120.0, 0.0, {} }; // 0.5 s beats
    const tunelark::BeatGrid quick{ 120.0, 0.0, { { 0.0, 0.0 }, { 8.0, 2.0 } } }; // 0.25 s beats
    using T = Deck::Transport;
    struct Case
    {
        const char* what;
        tunelark::BeatGrid gridA;
        T a, b;
        std::optional<double> ms;
    };
    const Case cases[]{
        { "together", grid, { 1.0, 0, 1.0 }, { 3.0, 0, 1.0 }, 0.0 },
        { "A ahead", grid, { 0.1, 0, 1.0 }, { 0.0, 0, 1.0 }, 100.0 },
        { "A behind", grid, { 0.0, 0, 1.0 }, { 0.1, 0, 1.0 }, -100.0 },
        { "half a beat stays positive", grid, { 0.25, 0, 1.0 }, { 0.0, 0, 1.0 }, 250.0 },
        { "more than half folds back", grid, { 0.4, 0, 1.0 }, { 0.0, 0, 1.0 }, -100.0 },
        { "published apart", grid, { 0.0, 0, 1.0 }, { 0.1, 4410, 1.0 }, 0.0 },
        { "A at double speed", grid, { 0.1, 0, 2.0 }, { 0.0, 0, 1.0 }, 50.0 },
        { "A's beat length from its anchors", quick, { 0.125, 0, 1.0 }, { 0.0, 0, 1.0 }, 125.0 },
    };
    for (const auto& c : cases)
    {
        const auto ms = demo::phaseOffsetMs (c.gridA, c.a, grid, c.b, 44100.0);
        ASSERT_TRUE (ms.has_value()) << c.what;
        EXPECT_NEAR (*ms, *c.ms, 1e-6) << c.what;
    }
    EXPECT_FALSE (demo::phaseOffsetMs (grid, T{}, std::nullopt, T{}, 44100.0).has_value());
    EXPECT_FALSE (demo::phaseOffsetMs (grid, T{}, grid, std::nullopt, 44100.0).has_value());
}

TEST (DemoValues, DeckSegmentsNameStemsMutesAndLevels)
{
    using K = tunelark::StemKind;
    demo::DeckTrace plain;
    plain.position = 61.25;
    plain.playing = true;
    plain.bpm = 124.0;
    plain.level = 0.71;
    plain.stems = { K::vocals, K::drums, K::bass, K::other };

    auto levelled = plain;
    levelled.levels = std::array<double, 6>{ 1.0, 0.5, 0.25, 0.0, 0.9, 0.9 };
    levelled.muted[0] = levelled.muted[2] = true;
    levelled.keyLock = true;

    auto six = levelled;
    six.stems = { K::vocals, K::drums, K::bass, K::other, K::guitar, K::piano };
    six.muted = {};
    six.muted[5] = true;

    demo::DeckTrace empty;
    empty.rate = 1.0125;
    empty.pitch = 1.25;
    empty.wraps = 3;
    empty.levels = std::array<double, 6>{ 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 };

    const std::pair<demo::DeckTrace, const char*> cases[]{
        { plain, " A pos 61.250 play 1 rate 1.0000 pitch 0.00% bpm 124.00 lvl 0.71 wraps 0 stems 4 (vocals,drums,bass,other) lv - key 0 |" },
        { levelled, " A pos 61.250 play 1 rate 1.0000 pitch 0.00% bpm 124.00 lvl 0.71 wraps 0 stems 4 (vocals,drums,bass,other) muted vocals "
                    "bass lv 1.00,0.50,0.25,0.00 key 1 |" },
        { six, " A pos 61.250 play 1 rate 1.0000 pitch 0.00% bpm 124.00 lvl 0.71 wraps 0 stems 6 (vocals,drums,bass,other,guitar,piano) "
               "muted piano lv 1.00,0.50,0.25,0.00,0.90,0.90 key 1 |" },
        { empty, " A pos 0.000 play 0 rate 1.0125 pitch 1.25% bpm 0.00 lvl 0.00 wraps 3 stems 0 lv 0.50,0.50,0.50,0.50 key 0 |" },
    };
    for (const auto& [deck, text] : cases)
        EXPECT_EQ (demo::deckSegment ('A', deck), juce::String (text));
}

TEST (DemoValues, TheTapCountsEveryBlockAndKeepsTheLoudestSample)
{
    demo::tapFirstSample = -1;
    demo::tapSampleCount = 0;
    demo::tapPeak = 0.0f;
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (1, 17, -0.6f);
    juce::AudioBuffer<float> quiet (2, 128);
    quiet.clear(); // marked silent
    juce::AudioBuffer<float> none (0, 64);
    {
        const rtguard::AudioThreadScope audioThread;
        demo::tapBlock (quiet, 1000);
        demo::tapBlock (block, 1128);
        demo::tapBlock (none, 1384);
    }
    EXPECT_EQ (demo::tapFirstSample.load(), 1000);
    EXPECT_EQ (demo::tapSampleCount.load(), 128 + 256 + 64);
    EXPECT_FLOAT_EQ (demo::tapPeak.load(), 0.6f);
    const auto c = rtguard::counts();
    EXPECT_EQ (c.allocations + c.frees + c.locks, 0) << rtguard::lastCaller();
}

//==============================================================================
TEST_F (DemoHooks, WithoutATriggerTheHooksSwitchOffAndPrintNothing)
{
    addFive();
    for (const char* performanceOnly : { "", "TUNELARK_DEMO_PLAY", "TUNELARK_DEMO_MIDI_EXPORT", "TUNELARK_DEMO_SKIP" })
    {
        env.clear();
        if (*performanceOnly != 0)
            setEnv (performanceOnly, "A");
        build();
        const testsupport::CapturedStdout out (temp.file ("out.txt"));
        hook();
        EXPECT_EQ (screen->demoStage, -1) << performanceOnly;
        hook (2000);
        EXPECT_EQ (screen->demoStage, -1) << performanceOnly;
        EXPECT_TRUE (out.text().isEmpty()) << out.text();
        EXPECT_TRUE (pending.empty());
        EXPECT_FALSE (deck (0).shownPlaying());
        screen.reset();
    }
}

TEST_F (DemoHooks, SetUpWaitsForTheLibrarysAnalysesButTheQuitCountsFromTheFirstTick)
{
    addFive();
    setEnv ("TUNELARK_DEMO_DECKS", "1");
    setEnv ("TUNELARK_DEMO_QUIT", "2.5");
    build();
    state->library.analysesRunning = 1;
    hook();
    EXPECT_EQ (screen->demoStage, 1);
    EXPECT_EQ (delays, std::vector<int> ({ 2500 })) << "the quit is asked for at once";
    hook (5000);
    EXPECT_EQ (screen->demoStage, 1);
    EXPECT_TRUE (live().decks[0].trackId.isEmpty());

    state->library.analysesRunning = 0;
    hook();
    EXPECT_EQ (screen->demoStage, 2);
    EXPECT_EQ (live().decks[0].trackId, "a");
    EXPECT_EQ (live().decks[1].trackId, "b");
}

TEST_F (DemoHooks, ExplicitLoadsReplaceWhatTheDecksSwitchLoaded)
{
    addFive();
    addTrack ("x", 10.0, std::nullopt).title = "Night without a tempo"; // not analysed for the demo: no tempo
    setEnv ("TUNELARK_DEMO_DECKS", "1");
    setEnv ("TUNELARK_DEMO_LOAD_A", "NIGHT");
    setEnv ("TUNELARK_DEMO_LOAD_B", "no such title");
    build();
    hook();
    EXPECT_EQ (live().decks[0].trackId, "c");
    EXPECT_EQ (live().decks[1].trackId, "b");
}

TEST_F (DemoHooks, AutoMixMakesAMixOfTheFirstTracksOrUsesAStoredOneWhole)
{
    struct Case
    {
        const char* what;
        int tracks;
        int storedEntries;
        const char* automix;
        int entries; // of the mix started; 0 none
    };
    const Case cases[]{
        { "three of five", 5, 0, "3", 3 },
        { "more than there are", 5, 0, "9", 5 },
        { "one track is no mix", 1, 0, "3", 0 },
        { "a stored mix is used whole", 5, 4, "1", 4 },
        { "zero", 5, 0, "0", 0 },
        { "not a number", 5, 0, "all", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        state->library.tracks.clear();
        state->library.mixes.clear();
        for (int i = 0; i < c.tracks; ++i)
            addAnalysedTrack (juce::String::charToString ((juce::juce_wchar) ('a' + i)), 40.0, 120.0 + i, "8A");
        if (c.storedEntries > 0)
            state->library.createMix ("Stored", { "e", "d", "c", "b" });
        env.clear();
        setEnv ("TUNELARK_DEMO_AUTOMIX", c.automix);
        build();
        const testsupport::CapturedStdout out (temp.file ("out.txt"));
        hook();
        const auto printed = lines (out.text(), "[decks] auto-mix");
        if (c.entries == 0)
        {
            EXPECT_FALSE (live().autoMix.has_value());
            EXPECT_TRUE (printed.isEmpty()) << out.text();
            EXPECT_EQ ((int) state->library.mixes.size(), c.storedEntries > 0 ? 1 : 0);
        }
        else
        {
            ASSERT_TRUE (live().autoMix.has_value());
            EXPECT_EQ (live().autoMix->trackIds.size(), c.entries);
            const auto* mix = state->library.findMix (live().autoMix->mixId);
            ASSERT_NE (mix, nullptr);
            EXPECT_EQ (state->openMixId, mix->id);
            EXPECT_EQ (mix->name, c.storedEntries > 0 ? "Stored" : "Netlabel Night");
            EXPECT_EQ ((int) state->library.mixes.size(), 1);
            ASSERT_EQ (printed.size(), 1) << out.text();
            EXPECT_EQ (printed[0], juce::String::formatted ("[decks] auto-mix \"%s\" %d tracks at %.1f BPM", mix->name.toRawUTF8(),
                                                            c.entries, mix->masterBPM));
            // The mix as it was started is the one on disk.
            ASSERT_TRUE (state->library.flushSaves());
            tunelark::Library reread;
            reread.load();
            ASSERT_EQ (reread.mixes.size(), 1u);
            EXPECT_EQ ((int) reread.mixes[0].entries.size(), c.entries);
        }
        screen.reset();
    }
}

TEST_F (DemoHooks, PresetBarsAndFollowRewriteEveryEntryOfTheMix)
{
    struct Case
    {
        const char* preset;
        const char* bars;
        const char* follow;
        int wantPreset, wantBars;
        bool following;
    };
    const Case cases[]{
        { "", "", "", tunelark::TransitionSpec::bassSwap, 16, false },
        { "cut", "", "1", tunelark::TransitionSpec::cut, 1, true },
        { "echoOut", "6", "yes", tunelark::TransitionSpec::echoOut, 6, false },
        { "Cut", "0", "", tunelark::TransitionSpec::bassSwap, 16, false }, // names match exactly; 0 bars changes nothing
        { "", "many", "", tunelark::TransitionSpec::bassSwap, 16, false },
    };
    for (int i = 0; i < 3; ++i)
        addAnalysedTrack (juce::String (i), 40.0, 120.0, "8A");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + "/" + c.bars + "/" + c.follow);
        state->library.mixes.clear();
        env.clear();
        setEnv ("TUNELARK_DEMO_AUTOMIX", "3");
        setEnv ("TUNELARK_DEMO_PRESET", c.preset);
        setEnv ("TUNELARK_DEMO_BARS", c.bars);
        setEnv ("TUNELARK_DEMO_FOLLOW", c.follow);
        build();
        hook();
        ASSERT_EQ (state->library.mixes.size(), 1u);
        const auto& mix = state->library.mixes[0];
        EXPECT_EQ (mix.followTempo, c.following);
        for (const auto& e : mix.entries)
        {
            EXPECT_EQ (e.transition.preset, c.wantPreset);
            EXPECT_EQ (e.transition.bars, c.wantBars);
            EXPECT_EQ (e.transition.tempoMode, tunelark::TransitionSpec::ramp);
        }
        ASSERT_TRUE (live().autoMix.has_value());
        EXPECT_EQ (live().autoMix->transitions.front().bars, c.wantBars) << "auto-mix plays the rewritten mix";
        screen.reset();
    }
}

TEST_F (DemoHooks, TheFirstEntrysVocalsGoSilentAfterTheEditDelayAndAManualLoadQueuesTheNextTrack)
{
    addFive();
    setEnv ("TUNELARK_DEMO_AUTOMIX", "3");
    setEnv ("TUNELARK_DEMO_EDIT_DOTS", "2.5");
    setEnv ("TUNELARK_DEMO_MANUAL_LOAD", "1");
    build();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    ASSERT_TRUE (live().autoMix.has_value());
    const auto mixId = live().autoMix->mixId;
    const auto* mix = state->library.findMix (mixId);
    ASSERT_NE (mix, nullptr);
    EXPECT_TRUE (mix->entries.front().stemAutomation.empty());
    juce::StringArray inMix;
    for (const auto& e : mix->entries)
        inMix.add (e.track);
    juce::String outside;
    for (const auto& t : state->library.tracks)
        if (!inMix.contains (t.id))
        {
            outside = t.id;
            break;
        }
    const auto manual = lines (out.text(), "[decks] manual load");
    ASSERT_EQ (manual.size(), 1) << out.text();
    EXPECT_EQ (manual[0], "[decks] manual load \"" + track (outside).title + "\" onto B");

    fire (2400);
    EXPECT_TRUE (lines (out.text(), "[decks] edited").isEmpty());
    fire (200);
    mix = state->library.findMix (mixId);
    const auto& automation = mix->entries.front().stemAutomation;
    ASSERT_EQ (automation.size(), 1u);
    const auto& vocals = automation.at (tunelark::StemKind::vocals);
    ASSERT_EQ (vocals.points.size(), 1u);
    EXPECT_EQ (vocals.points[0].x, 0.0);
    EXPECT_EQ (vocals.points[0].gain, 0.0);
    EXPECT_EQ (lines (out.text(), "[decks] edited"), juce::StringArray ("[decks] edited the first track's vocal dots to 0"));
}

TEST_F (DemoHooks, TheTabVariableSelectsASidePanelTab)
{
    addFive();
    // The panel stores the tab it shows by name.
    const std::pair<const char*, const char*> cases[]{ { "genres", "genres" }, { "next", "next" }, { "whatever", "mix" }, { "library", "library" } };
    for (const auto& [name, stored] : cases)
    {
        env.clear();
        setEnv ("TUNELARK_DEMO_TAB", name);
        build();
        state->settings().setValue ("decks.panelTab", "artists");
        hook();
        EXPECT_EQ (state->settings().getValue ("decks.panelTab"), stored) << name;
        screen.reset();
    }
}

TEST_F (DemoHooks, TheMasterTapCountsWhatTheEngineRendersAndReportsFourSecondsLater)
{
    addFive();
    setEnv ("TUNELARK_DEMO_TAP", "1");
    setEnv ("TUNELARK_DEMO_DECKS", "1");
    build();
    plainScreenPlayback();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    ASSERT_TRUE (waitDecoded (0));
    live().togglePlay (0);
    const auto first = engine().sampleCounter.load();
    for (int i = 0; i < 10; ++i)
        run();
    fire (3990);
    EXPECT_TRUE (lines (out.text(), "[tap]").isEmpty());
    fire (20);
    const auto report = lines (out.text(), "[tap]");
    ASSERT_EQ (report.size(), 1) << out.text();
    const auto prefix = juce::String::formatted ("[tap] %d samples from engine time %lld, peak ", 10 * 512, (long long) first);
    EXPECT_TRUE (report[0].startsWith (prefix)) << report[0] << " / " << prefix;
    const double peak = report[0].fromFirstOccurrenceOf ("peak ", false, false).getDoubleValue();
    EXPECT_GT (peak, 0.1) << report[0];
    EXPECT_TRUE (report[0].endsWith (juce::String::formatted ("engine time now %lld", (long long) engine().sampleCounter.load())));

    // Removed by the report: later blocks aren't counted.
    run();
    EXPECT_EQ (demo::tapSampleCount.load(), 10 * 512);
}

TEST_F (DemoHooks, ATapOnAStoppedDeviceReportsNothingHeard)
{
    addFive();
    setEnv ("TUNELARK_DEMO_TAP", "1");
    build();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    fire (4000);
    const auto report = lines (out.text(), "[tap]");
    ASSERT_EQ (report.size(), 1) << out.text();
    EXPECT_TRUE (report[0].startsWith ("[tap] 0 samples from engine time -1, peak 0.000, engine time now ")) << report[0];
}

TEST_F (DemoHooks, TraceLinesComeEveryHalfSecondFromTheRunningStageUntilTheWindowEnds)
{
    addFive();
    struct Case
    {
        const char* log;
        double first, end; // seconds after the set-up; first < 0: none
    };
    const Case cases[]{ { "5", 1.0, 5.0 }, { "", 1.0, 12.0 }, { "soon", -1, -1 } };
    for (const auto& c : cases)
    {
        env.clear();
        setEnv ("TUNELARK_DEMO_LOG", c.log);
        setEnv ("TUNELARK_DEMO_DECKS", "1");
        build();
        const testsupport::CapturedStdout out (temp.file ("out.txt"));
        hook();
        for (int i = 0; i < 900; ++i)
            hook (16);
        const auto trace = lines (out.text(), "[decks] t ");
        if (c.first < 0)
        {
            EXPECT_TRUE (trace.isEmpty()) << c.log;
            screen.reset();
            continue;
        }
        ASSERT_GE (trace.size(), 2) << c.log;
        const auto at = [] (const juce::String& line) { return line.fromFirstOccurrenceOf ("t ", false, false).getDoubleValue(); };
        EXPECT_NEAR (at (trace[0]), c.first, 0.05) << trace[0];
        const double last = at (trace[trace.size() - 1]);
        EXPECT_TRUE (last < c.end && last > c.end - 0.6) << trace[trace.size() - 1];
        for (int i = 1; i < trace.size(); ++i)
        {
            const double gap = at (trace[i]) - at (trace[i - 1]);
            EXPECT_TRUE (gap >= 0.45 && gap <= 0.65) << trace[i - 1] << " / " << trace[i];
        }
        EXPECT_TRUE (trace[0].contains (" | A pos 0.000 play 0 rate 1.0000 pitch 0.00% bpm 126.00 ")) << trace[0];
        EXPECT_TRUE (trace[0].contains (" | B pos 0.000 play 0 rate 1.0000 pitch 0.00% bpm 120.00 ")) << trace[0];
        EXPECT_FALSE (trace[0].contains ("phase")) << "both decks stopped";
        EXPECT_FALSE (trace[0].contains ("automix"));
        screen.reset();
    }
}

//==============================================================================
TEST_F (DemoHooks, PlayTogglesTheDecksItsCapitalLettersName)
{
    addFive();
    const std::tuple<const char*, bool, bool> cases[]{ { "AB", true, true }, { "ab", false, false }, { "B", false, true }, { "xAx", true, false } };
    for (const auto& [play, a, b] : cases)
    {
        env.clear();
        setEnv ("TUNELARK_DEMO_DECKS", "1");
        setEnv ("TUNELARK_DEMO_PLAY", play);
        build();
        toPerformance();
        EXPECT_EQ (deck (0).shownPlaying(), a) << play;
        EXPECT_EQ (deck (1).shownPlaying(), b) << play;
        screen.reset();
    }
}

TEST_F (DemoHooks, StartActionsSetTheMixerAsTheirVariablesSay)
{
    addFive();
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, const char*>> vars;
        std::function<void (LiveDecks&)> check;
    };
    const Case cases[]{
        { "EQ of four items",
          { { "TUNELARK_DEMO_EQ", "0.5,-0.25,1,-0.75" } },
          [] (LiveDecks& d)
          {
              EXPECT_EQ (d.decks[0].eqLow, 0.5);
              EXPECT_EQ (d.decks[0].eqMid, -0.25);
              EXPECT_EQ (d.decks[0].eqHigh, 1.0);
              EXPECT_EQ (d.decks[0].filter, -0.75);
          } },
        { "EQ of three items changes nothing",
          { { "TUNELARK_DEMO_EQ", "0,0,0" } },
          [] (LiveDecks& d)
          {
              EXPECT_EQ (d.decks[0].eqLow, 0.3);
              EXPECT_EQ (d.decks[0].filter, 0.2);
          } },
        { "echo with amount and beats",
          { { "TUNELARK_DEMO_FX", "echo" }, { "TUNELARK_DEMO_FX_AMOUNT", "0.5" }, { "TUNELARK_DEMO_FX_BEATS", "0.75" } },
          [] (LiveDecks& d)
          {
              const auto& a = d.decks[0];
              EXPECT_TRUE (a.echoOn);
              EXPECT_FALSE (a.reverbOn);
              EXPECT_FALSE (a.crushOn);
              EXPECT_EQ (a.echoAmount, 0.5);
              EXPECT_EQ (a.reverbAmount, 0.5);
              EXPECT_EQ (a.crushAmount, 0.5);
              EXPECT_EQ (a.echoBeats, 0.75);
              EXPECT_FALSE (d.decks[1].echoOn);
          } },
        { "an effect named twice ends where it began",
          { { "TUNELARK_DEMO_FX", "reverb,crush,reverb,flanger" }, { "TUNELARK_DEMO_FX_AMOUNT", "0.2" } },
          [] (LiveDecks& d)
          {
              EXPECT_FALSE (d.decks[0].reverbOn);
              EXPECT_TRUE (d.decks[0].crushOn);
              EXPECT_EQ (d.decks[0].crushAmount, 0.2);
          } },
        { "amounts without effects do nothing",
          { { "TUNELARK_DEMO_FX_AMOUNT", "0.9" } },
          [] (LiveDecks& d) { EXPECT_EQ (d.decks[0].echoAmount, 0.4); } },
        { "pitch of deck B", { { "TUNELARK_DEMO_PITCH", "2.5" } }, [] (LiveDecks& d) { EXPECT_NEAR (d.decks[1].pitch, 2.5, 1e-9); } },
        { "key lock off on both",
          { { "TUNELARK_DEMO_KEYLOCK", "0" } },
          [] (LiveDecks& d)
          {
              EXPECT_FALSE (d.decks[0].keyLock);
              EXPECT_FALSE (d.decks[1].keyLock);
              EXPECT_FALSE (d.engine.decks[1]->keyLock.load());
          } },
        { "crossfader applied clamped", { { "TUNELARK_DEMO_XFADE", "3" } }, [] (LiveDecks& d) { EXPECT_EQ (d.crossfader, 3.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        env.clear();
        setEnv ("TUNELARK_DEMO_DECKS", "1");
        for (const auto& [name, value] : c.vars)
            setEnv (name, value);
        build();
        live().decks[0].eqLow = 0.3;
        live().decks[0].filter = 0.2;
        live().decks[0].echoAmount = 0.4;
        toPerformance();
        c.check (live());
        screen.reset();
    }
}

TEST_F (DemoHooks, MuteByNameTogglesDeckAsStems)
{
    addFive();
    track ("a").stemStatus = tunelark::StemStatus::ready;
    ASSERT_TRUE (testsupport::writeStemFlacs ("a", 4, 44100, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.2f, n); }));
    const std::pair<const char*, std::array<bool, 4>> cases[]{ { "vocals", { true, false, false, false } },
                                                               { "vocals,vocals", { false, false, false, false } },
                                                               { "bass,piano,Drums,other", { false, false, true, true } } };
    for (const auto& [names, muted] : cases)
    {
        env.clear();
        setEnv ("TUNELARK_DEMO_DECKS", "1");
        setEnv ("TUNELARK_DEMO_MUTE", names);
        build();
        hook();
        ASSERT_EQ (deck (0).stemKinds.size(), 4u);
        hook (1001);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ (live().decks[0].stemMuted[(size_t) slot], muted[(size_t) slot]) << names << " slot " << slot;
        screen.reset();
    }
}

TEST_F (DemoHooks, TimedProbesRunInTheirOrderAndPrintWhatFollowed)
{
    addFive();
    setEnv ("TUNELARK_DEMO_DECKS", "1");
    setEnv ("TUNELARK_DEMO_PLAY", "A");
    setEnv ("TUNELARK_DEMO_SYNC", "1");
    setEnv ("TUNELARK_DEMO_HOTCUE", "1");
    setEnv ("TUNELARK_DEMO_LOOP", "4");
    setEnv ("TUNELARK_DEMO_NEXTBEAT", "bar");
    setEnv ("TUNELARK_DEMO_KEYS", "^a");
    build();
    plainScreenPlayback();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    toPerformance();
    ASSERT_TRUE (waitDecoded (0));
    ASSERT_TRUE (waitDecoded (1));
    // Deck A doesn't move without a device: the probe for the bar after the
    // arming gives up after its 400 looks, 20 s on this clock.
    fire (25000);

    juce::StringArray all;
    all.addLines (out.text());
    juce::StringArray probes;
    for (const auto& l : all)
        if (!l.startsWith ("[decks] t ") && l.isNotEmpty())
            probes.add (l.upToFirstOccurrenceOf (":", false, false)
                            .upToFirstOccurrenceOf (" from", false, false)
                            .upToFirstOccurrenceOf (" set", false, false)
                            .upToFirstOccurrenceOf (" 0", false, false));
    const juce::StringArray order{ "[decks] sync B -> A", "[decks] hot cue 1", "[decks] loop 4 beats", "[keys] '^a'", "[nextbeat] armed at A",
                                   "[nextbeat] t 2.3 s", "[decks] jump to hot cue 1", "[nextbeat] a bar after arming" };
    EXPECT_EQ (probes, order) << out.text();

    const auto syncLine = lines (out.text(), "[decks] sync");
    ASSERT_EQ (syncLine.size(), 1);
    EXPECT_EQ (syncLine[0], juce::String::formatted ("[decks] sync B -> A: pitch %+.2f%% synced 1", (126.0 / 120.0 - 1.0) * 100.0));
    const auto cue = lines (out.text(), "[decks] hot cue");
    ASSERT_EQ (cue.size(), 1);
    EXPECT_NEAR (cue[0].fromFirstOccurrenceOf ("set at ", false, false).getDoubleValue(), *live().decks[0].hotCues[0], 0.0005) << cue[0];
    const auto loopLine = lines (out.text(), "[decks] loop");
    ASSERT_EQ (loopLine.size(), 1);
    EXPECT_NEAR (loopLine[0].fromFirstOccurrenceOf ("from ", false, false).getDoubleValue(), live().decks[0].loopStart, 0.0005);
    const auto armed = lines (out.text(), "[nextbeat] armed");
    ASSERT_EQ (armed.size(), 1);
    EXPECT_TRUE (armed[0].endsWith (": B armed 1 playing 0")) << armed[0];
    for (const auto& probe : lines (out.text(), "[nextbeat] t"))
        EXPECT_TRUE (probe.contains (": B playing 0 armed 1 | bar phase A ")) << probe;
    for (const auto& probe : lines (out.text(), "[nextbeat] a bar"))
        EXPECT_TRUE (probe.contains (": B playing 0 armed 1 | bar phase A ")) << probe;
    const auto keys = lines (out.text(), "[keys]");
    ASSERT_EQ (keys.size(), 1);
    EXPECT_TRUE (keys[0].startsWith ("[keys] '^a': A playing 1 muted 0000 cue ")) << keys[0];
    EXPECT_TRUE (keys[0].contains (juce::String::formatted ("| B playing 0 synced 1 pitch %+.2f%% cue ", (126.0 / 120.0 - 1.0) * 100.0))) << keys[0];
    EXPECT_TRUE (keys[0].endsWith ("| xfade 0.0 | overlay 0")) << keys[0];
}

TEST_F (DemoHooks, NextBeatArmsOnlyForOneOrBar)
{
    addFive();
    for (const char* value : { "yes", "1", "bar", "Bar" })
    {
        env.clear();
        setEnv ("TUNELARK_DEMO_DECKS", "1");
        setEnv ("TUNELARK_DEMO_NEXTBEAT", value);
        build();
        delays.clear();
        toPerformance();
        const bool arms = juce::String (value) == "1" || juce::String (value) == "bar";
        EXPECT_EQ (scheduled (1500), arms) << value;
        EXPECT_EQ (scheduled (2300), arms) << value;
        screen.reset();
    }
}

TEST_F (DemoHooks, AHotCueOnAnEmptyDeckSaysSo)
{
    addFive();
    setEnv ("TUNELARK_DEMO_LOG", "0");
    setEnv ("TUNELARK_DEMO_HOTCUE", "1");
    build();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    toPerformance();
    fire (3000);
    EXPECT_EQ (lines (out.text(), "[decks]"),
               juce::StringArray ({ "[decks] hot cue 1 set at -1.000 s", "[decks] jump to hot cue 1 from 0.000 s" }));
}

TEST_F (DemoHooks, TheSkipActsOncePerEntryAfterTheSettlingTime)
{
    addFive();
    setEnv ("TUNELARK_DEMO_AUTOMIX", "3");
    setEnv ("TUNELARK_DEMO_SKIP", "8");
    setEnv ("TUNELARK_DEMO_LOG", "0");
    build();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    ASSERT_TRUE (live().autoMix.has_value());
    ASSERT_TRUE (waitDecoded (live().autoMix->currentDeck));
    run();
    for (int i = 0; i < 90; ++i) // 1.44 s: settling
        hook (16);
    EXPECT_TRUE (lines (out.text(), "[decks] skip").isEmpty());
    for (int i = 0; i < 30; ++i)
        hook (16);
    EXPECT_EQ (lines (out.text(), "[decks] skip"), juce::StringArray ("[decks] skip to 8.0 s before transition 0"));

    // The next entry already started: no skip for it.
    auto& mix = *live().autoMix;
    mix.currentEntry = 1;
    mix.transitionStarted = true;
    hook();
    EXPECT_EQ (lines (out.text(), "[decks] skip").size(), 1);
    mix.transitionStarted = false;
    hook();
    hook();
    EXPECT_EQ (lines (out.text(), "[decks] skip"),
               juce::StringArray ({ "[decks] skip to 8.0 s before transition 0", "[decks] skip to 8.0 s before transition 1" }));
}

TEST_F (DemoHooks, TraceLinesShowThePhaseWhileBothPlayAndTheAutoMixWhileItRuns)
{
    addFive();
    setEnv ("TUNELARK_DEMO_AUTOMIX", "2");
    setEnv ("TUNELARK_DEMO_LOG", "3");
    build();
    plainScreenPlayback();
    // What the test says goes to the real output, once the capture is over.
    juce::String printed;
    bool mixing = false, decoded = false;
    {
        const testsupport::CapturedStdout out (temp.file ("out.txt"));
        hook();
        mixing = live().autoMix.has_value();
        decoded = mixing && waitDecoded (0) && waitDecoded (1); // both play: a deck still decoding ignores its play key
        if (decoded)
        {
            for (int d = 0; d < 2; ++d)
                if (!deck (d).shownPlaying())
                    live().togglePlay (d);
            run();
            run();
            hook (1001);
        }
        printed = out.text();
    }
    ASSERT_TRUE (mixing) << printed;
    ASSERT_TRUE (decoded) << printed;
    const auto trace = lines (printed, "[decks] t ");
    ASSERT_EQ (trace.size(), 1) << printed;
    EXPECT_TRUE (trace[0].contains (" ms | automix index 0 deck 0 next 0 pending ")) << trace[0];
    EXPECT_TRUE (trace[0].contains (" | " + live().traceDecks (0) + " | " + live().traceDecks (1) + " | order: ")) << trace[0];
    EXPECT_TRUE (trace[0].endsWith (track (live().autoMix->trackIds[0]).title + " > " + track (live().autoMix->trackIds[1]).title))
        << trace[0];
}

TEST_F (DemoHooks, ABroadcastTheDestinationCheckRefusesPrintsOneLineAndStops)
{
    juce::String whyNot;
    if (!testsupport::startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    setEnv ("TUNELARK_DEMO_BROADCAST", "http://127.0.0.1/live");
    setEnv ("TUNELARK_DEMO_BROADCAST_SCENE", "deck");
    setEnv ("TUNELARK_DEMO_BROADCAST_STOP", "3");
    build();
    std::vector<broadcast::Box> boxes;
    live().broadcastController().showBox = [&boxes] (const broadcast::Box& box, std::function<void (int)>) { boxes.push_back (box); };
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    fire (10000);
    EXPECT_EQ (lines (out.text(), "[broadcast]"),
               juce::StringArray ("[broadcast] state 0  0.0 s  0 kbps  reconnects 0  video   audio in 0 level 0.00  dropped video 0 audio 0  "));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Can't go live yet");
    // The destination as the hooks stored it: custom, that server, no key, the scene named.
    const auto s = live().broadcastController().settings();
    EXPECT_EQ (s.dest, 4);
    EXPECT_EQ (s.server, "http://127.0.0.1/live");
    EXPECT_TRUE (s.key.isEmpty());
    EXPECT_EQ (s.scene, 5);
    EXPECT_EQ (live().broadcastController().session, nullptr);
}

TEST_F (DemoHooks, AnIcecastAddressGoesLiveToThatMountAsTheIcecastDestination)
{
    juce::String whyNot;
    if (!testsupport::startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    // Nothing listens on port 9: the session starts and then fails, alone.
    setEnv ("TUNELARK_DEMO_BROADCAST", "icecast://dj:p%40ss@127.0.0.1:9/radio");
    build();
    std::vector<broadcast::Box> boxes;
    live().broadcastController().showBox = [&boxes] (const broadcast::Box& box, std::function<void (int)>) { boxes.push_back (box); };
    hook();
    const auto s = live().broadcastController().settings();
    EXPECT_EQ (s.dest, 5);
    EXPECT_EQ (s.host, "127.0.0.1");
    EXPECT_EQ (s.port, 9);
    EXPECT_EQ (s.mount, "/radio");
    EXPECT_EQ (s.user, "dj");
    EXPECT_EQ (s.password, "p@ss");
    EXPECT_TRUE (boxes.empty()) << boxes[0].title;
    EXPECT_NE (live().broadcastController().session, nullptr);
}

TEST_F (DemoHooks, ControllerSetUpFollowsTheAutoMixAndItsMessagesPlayAt800Ms)
{
    addFive();
    setEnv ("TUNELARK_DEMO_AUTOMIX", "2");
    setEnv ("TUNELARK_DEMO_MIDI_PRESET", "no such controller");
    setEnv ("TUNELARK_DEMO_MIDI_EVENTS", "cc:0:7:127");
    setEnv ("TUNELARK_DEMO_LOG", "0");
    build();
    const testsupport::CapturedStdout out (temp.file ("out.txt"));
    hook();
    juce::StringArray printed;
    printed.addLines (out.text().trim());
    ASSERT_EQ (printed.size(), 2) << out.text();
    EXPECT_TRUE (printed[0].startsWith ("[decks] auto-mix ")) << printed[0];
    EXPECT_TRUE (printed[1].startsWith ("[midi] preset no such controller: ")) << printed[1];

    hook (1001);
    fire (790);
    EXPECT_TRUE (lines (out.text(), "[midi] CC").isEmpty()) << out.text();
    fire (20);
    const auto played = lines (out.text(), "[midi] CC 7");
    ASSERT_EQ (played.size(), 1) << out.text();
    EXPECT_TRUE (played[0].endsWith ("-> unmapped")) << played[0];
}
