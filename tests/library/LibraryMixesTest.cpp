/*
 * Checks how a library turns lists of track ids into mixes, and mixes into timelines. Ids go into
 * createMix or addToMix, which build the entries, report them to a hook and get the mix saved;
 * buildTimeline then resolves the entries' ids back to tracks and yields clips with transitions
 * between them. The table-driven tests make a new fixture for a row, so hook records and mixes
 * don't carry over to the next. Stored mixes are also read back through a second library that
 * loads the saved file. The last test keeps one library instead and changes its track list step by
 * step.
 */
#include "library/Library.h"
#include "mix/AutoOrder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace testsupport;
using namespace tunelark;

namespace
{
Track track (const juce::String& id, std::optional<double> bpm = std::nullopt, const juce::String& key = {}, double energy = 0.5)
{
    Track t;
    t.id = id;
    t.path = "/music/" + id + ".mp3";
    t.bpm = bpm;
    t.key = key;
    t.energy = energy;
    t.duration = 64 * 240 / bpm.value_or (120); // 64 bars
    return t;
}

// Keeps the entries' order and repeats and doesn't look the ids up, so one comparison covers
// order, count and ids that no track has.
juce::StringArray trackIdsOf (const Mix& mix)
{
    juce::StringArray ids;
    for (const auto& e : mix.entries)
        ids.add (e.track);
    return ids;
}

// Accepts the shape of an upper-case version 4 UUID: groups of 8-4-4-4-12 with dashes give 36
// characters, and index 14, right after the second dash, holds the version digit. The dashes and
// hex digits themselves aren't checked.
bool isRecordId (const juce::String& id)
{
    return id.length() == 36 && id == id.toUpperCase() && id[14] == '4';
}

// A library of tracks at known tempi and keys, with hooks and saves watched.
struct MixFixture
{
    // Declared before the library so that it is set up first and torn down last: a library may
    // still write a pending save while it is destroyed.
    ScopedDataFolder data;
    Library library;
    juce::StringArray addedToMix;

    MixFixture()
    {
        // FAST and LOWER lie either side of 127.25, where rounding to half a BPM tips over. Tests
        // reach SLOW by its position as tracks[1], so new tracks belong at the end.
        library.tracks = {
            track ("FAST", 127.3, "8B"), track ("SLOW", 100, "8B", 0.4), track ("MID", 118.2, "9B"),
            track ("NOTEMPO"),           track ("LOWER", 127.2, "8A"),
        };
        // The hook captures this fixture's address, so a fixture has to stay where it was
        // constructed and can't be copied or moved into place.
        library.onTrackAddedToMix = [this] (const juce::String& id) { addedToMix.add (id); };
    }

    // Changes are saved in the background, so the flush has to come before the second library
    // reads the file. EXPECT is used since a fatal ASSERT can't stand in a function that returns a
    // value.
    std::unique_ptr<Library> saved()
    {
        EXPECT_TRUE (library.flushSaves());
        auto fresh = std::make_unique<Library>();
        fresh->load();
        return fresh;
    }
};
} // namespace

// The master tempo is that of the first entry after ordering, rounded to the nearest half BPM:
// 127.3 * 2 = 254.6 rounds to 255 and gives 127.5, while 118.2 * 2 = 236.4 rounds to 236 and gives
// 118. With no tempo to take it is 124.
TEST (LibraryMixes, CreateMixOrdersTheTracksAndTakesTheFirstTempo)
{
    struct Row
    {
        const char* what;
        juce::StringArray ids;
        juce::StringArray order;
        double masterBPM;
    };
    // In the row "several" the tempo is 100, not 127.5, although FAST is asked for first: SLOW
    // leads once the tracks are ordered.
    const Row table[]{
        { "no tracks", {}, {}, 124 },
        { "one unknown id is kept", { "GONE" }, { "GONE" }, 124 },
        { "one track at 127.3 BPM", { "FAST" }, { "FAST" }, 127.5 },
        { "one track at 127.2 BPM", { "LOWER" }, { "LOWER" }, 127.0 },
        { "a first track without tempo", { "NOTEMPO" }, { "NOTEMPO" }, 124 },
        // Two or more go in auto order (slowest first, then the best fit) and unknown ids drop out.
        { "several", { "FAST", "GONE", "SLOW", "MID" }, { "SLOW", "MID", "FAST" }, 100 },
        { "the same track twice", { "MID", "MID" }, { "MID", "MID" }, 118 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        MixFixture f;
        // Read before the call, so it is a lower bound for createdAt.
        const auto before = juce::Time::currentTimeMillis();
        const auto mix = f.library.createMix ("My mix", row.ids);

        // Fatal, because the next line indexes the list and must not run on an empty one.
        ASSERT_EQ (f.library.mixes.size(), 1u);
        const auto& stored = f.library.mixes[0];
        EXPECT_EQ (mix.id, stored.id);
        EXPECT_TRUE (isRecordId (mix.id)) << mix.id;
        EXPECT_EQ (stored.name, "My mix");
        EXPECT_EQ (stored.masterBPM, row.masterBPM);
        EXPECT_FALSE (stored.followTempo);
        EXPECT_GE (stored.createdAt.toMilliseconds(), before);
        EXPECT_EQ (trackIdsOf (stored), row.order);
        EXPECT_EQ (trackIdsOf (mix), row.order);
        EXPECT_EQ (f.addedToMix, row.order) << "the hook hears of every entry";

        const auto saved = f.saved();
        ASSERT_EQ (saved->mixes.size(), 1u);
        EXPECT_EQ (trackIdsOf (saved->mixes[0]), row.order);
        EXPECT_EQ (saved->mixes[0].masterBPM, row.masterBPM);
    }
}

// FAST is asked for twice, so four distinct ids show that an id belongs to the entry and not to
// its track. The last entry gets a transition as well, though nothing follows it yet.
TEST (LibraryMixes, NewEntriesBassSwapOver16BarsWithATempoRamp)
{
    MixFixture f;
    const auto mix = f.library.createMix ("m", { "FAST", "SLOW", "MID", "FAST" });
    ASSERT_EQ (mix.entries.size(), 4u);
    std::set<juce::String> ids;
    for (const auto& e : mix.entries)
    {
        ids.insert (e.id);
        EXPECT_TRUE (isRecordId (e.id));
        EXPECT_EQ (e.transition.preset, TransitionSpec::bassSwap);
        EXPECT_EQ (e.transition.bars, 16);
        EXPECT_EQ (e.transition.tempoMode, TransitionSpec::ramp);
        EXPECT_FALSE (e.transition.isCustom);
        EXPECT_EQ (e.transition.outgoing, TransitionSpec (TransitionSpec::bassSwap).outgoing);
        EXPECT_EQ (e.offsetBars, 0);
        EXPECT_TRUE (e.stemGains.empty() && e.stemAutomation.empty() && e.automation.empty());
        EXPECT_FALSE (e.cueIn.has_value() || e.cueOut.has_value());
        EXPECT_FALSE (e.joined);
    }
    EXPECT_EQ (ids.size(), 4u) << "every entry has its own id";
    EXPECT_EQ (f.addedToMix.size(), 4);

    // appendEntry itself neither checks the track nor saves.
    auto loose = mix;
    // The entry goes into the copy, so the hook's count rises from 4 to 5 while the library's own
    // mix still has 4 entries.
    f.library.appendEntry (loose, "NOT A TRACK");
    EXPECT_EQ (loose.entries.back().track, "NOT A TRACK");
    EXPECT_EQ (f.addedToMix.size(), 5);
    EXPECT_EQ (f.library.mixes[0].entries.size(), 4u);
}

// Unlike createMix, adding keeps the order given: FAST stays ahead of the slower SLOW. Just the
// first track added to an empty mix can set the tempo, so NOTEMPO followed by FAST leaves 131 as
// it was.
TEST (LibraryMixes, AddToMixAppendsKnownTracks)
{
    struct Row
    {
        const char* what;
        juce::StringArray startWith; // the mix's entries first
        double startBPM;
        juce::StringArray add;
        juce::StringArray entries;
        double masterBPM;
    };
    const Row table[]{
        { "an empty mix takes its first track's tempo", {}, 124, { "GONE", "FAST", "SLOW" }, { "FAST", "SLOW" }, 127.5 },
        { "without a tempo it keeps its own", {}, 131, { "NOTEMPO", "FAST" }, { "NOTEMPO", "FAST" }, 131 },
        { "a mix with entries keeps its tempo", { "SLOW" }, 124, { "FAST" }, { "SLOW", "FAST" }, 124 },
        { "a track may come twice", { "MID" }, 124, { "MID", "MID" }, { "MID", "MID", "MID" }, 124 },
        { "nothing known to add", {}, 124, { "GONE" }, {}, 124 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        MixFixture f;
        Mix mix;
        mix.id = "MIX";
        mix.masterBPM = row.startBPM;
        for (const auto& id : row.startWith)
            f.library.appendEntry (mix, id);
        f.library.mixes.push_back (mix);
        // Filling the mix through appendEntry has already called the hook; without clearing, those
        // calls would be counted as addToMix's.
        f.addedToMix.clear();

        f.library.addToMix ("MIX", row.add);
        const auto& stored = f.library.mixes[0];
        EXPECT_EQ (trackIdsOf (stored), row.entries);
        EXPECT_EQ (stored.masterBPM, row.masterBPM);
        // Entries there beforehand aren't reported again: for MID plus two more MIDs the hook
        // hears 3 - 1 = 2 ids.
        EXPECT_EQ (f.addedToMix.size(), row.entries.size() - row.startWith.size());
        // The mix was pushed straight into the list, which asks for no save, so finding it in the
        // file shows that addToMix asked for one, even in the row where it had nothing to add.
        EXPECT_EQ (trackIdsOf (f.saved()->mixes[0]), row.entries);
    }

    // An unknown mix: nothing at all happens.
    MixFixture f;
    f.library.addToMix ("NO SUCH MIX", { "FAST" });
    EXPECT_TRUE (f.addedToMix.isEmpty());
    // A flush with nothing pending succeeds and writes no file. It comes before the check for the
    // file so that a save wrongly queued would show.
    EXPECT_TRUE (f.library.flushSaves());
    EXPECT_FALSE (libraryFile().exists());
}

TEST (LibraryMixes, OrderTracksForMixCanKeepOneFirst)
{
    MixFixture f;
    const juce::StringArray ids{ "FAST", "GONE", "SLOW", "MID", "NOTEMPO" };
    // From SLOW an unknown tempo and key (6) beats FAST (10.7) and MID (9.7);
    // after it FAST and MID both cost 6 and FAST came first.
    EXPECT_EQ (f.library.orderTracksForMix (ids), juce::StringArray ({ "SLOW", "NOTEMPO", "FAST", "MID" }));
    // With FAST held in front, the rest is still ordered by fit from there: MID next, then
    // NOTEMPO, and SLOW last.
    EXPECT_EQ (f.library.orderTracksForMix (ids, juce::String ("FAST")), juce::StringArray ({ "FAST", "MID", "NOTEMPO", "SLOW" }));
    // An id without a track can't be put first, so the order is the same as with none asked for.
    EXPECT_EQ (f.library.orderTracksForMix (ids, juce::String ("GONE")), juce::StringArray ({ "SLOW", "NOTEMPO", "FAST", "MID" }));
    EXPECT_TRUE (f.library.orderTracksForMix ({}).isEmpty());
}

// A transition belongs to the entry that plays out. With the middle entry gone, E0 hands over to
// E2 with E0's preset 0; with the first gone, E1 leads and its preset 1 is used. The last clip's
// own transition goes unused, so n clips have n - 1 transitions.
TEST (LibraryMixes, BuildTimelineMakesOneClipPerEntryWithATrack)
{
    struct Row
    {
        const char* what;
        juce::StringArray tracks; // per entry
        std::vector<std::string> clips;
        std::vector<int> presets; // of the transitions between the clips
    };
    // Entry i has transition preset i (blend, bassSwap, vocalOut, ...).
    const Row table[]{
        { "all there", { "SLOW", "MID", "FAST" }, { "E0", "E1", "E2" }, { 0, 1 } },
        { "the middle one gone", { "SLOW", "GONE", "FAST" }, { "E0", "E2" }, { 0 } },
        { "the last one gone", { "SLOW", "MID", "GONE" }, { "E0", "E1" }, { 0 } },
        { "the first one gone", { "GONE", "MID", "FAST" }, { "E1", "E2" }, { 1 } },
        { "none there", { "GONE", "GONE" }, {}, {} },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        MixFixture f;
        Mix mix;
        // Differs from the 124 that createMix falls back to, so the timeline's tempo is seen to
        // come from this mix.
        mix.masterBPM = 122;
        mix.followTempo = true;
        for (int i = 0; i < row.tracks.size(); ++i)
        {
            MixEntry e;
            e.id = "E" + juce::String (i);
            e.track = row.tracks[i];
            e.transition = TransitionSpec (i);
            e.joined = true; // only ever honoured after the first entry
            e.offsetBars = 0;
            mix.entries.push_back (e);
        }

        MixTimeline timeline;
        f.library.buildTimeline (timeline, mix);
        EXPECT_EQ (timeline.masterBpm, 122);
        EXPECT_TRUE (timeline.followTempo);
        ASSERT_EQ (timeline.clips.size(), row.clips.size());
        for (size_t i = 0; i < row.clips.size(); ++i)
            EXPECT_EQ (timeline.clips[i].entryId, row.clips[i]);
        // In the row "the first one gone" this clip comes from E1, the second entry: what counts
        // is the first clip that is left, not the first entry.
        if (!timeline.clips.empty())
        {
            EXPECT_FALSE (timeline.clips[0].joinedPrev) << "the first clip is never joined";
        }
        ASSERT_EQ (timeline.transitions.size(), row.presets.size());
        for (size_t i = 0; i < row.presets.size(); ++i)
            // Joins replace the transitions between joined clips; with the joins
            // undone the entry's own transition shows.
            EXPECT_EQ (timeline.transitions[i].bars, 0);

        for (auto& e : mix.entries)
            e.joined = false;
        // Builds into the timeline already filled above, so clips and transitions must be
        // replaced, not added to; the size check that follows would catch leftovers.
        f.library.buildTimeline (timeline, mix);
        ASSERT_EQ (timeline.transitions.size(), row.presets.size());
        for (size_t i = 0; i < row.presets.size(); ++i)
            EXPECT_EQ (timeline.transitions[i].spec.preset, row.presets[i]) << "transition " << i;
    }
}

TEST (LibraryMixes, BuildTimelineCarriesTheTrackAndTheEntry)
{
    MixFixture f;
    // At 100 BPM a beat lasts 0.6 seconds, so the first beat lies a quarter bar in. Of the track's
    // 64 bars 63.75 remain after it, hence the 63 whole bars in the hand-over below: 63 - 16 + 3 =
    // bar 50.
    f.library.tracks[1].firstBeat = 0.6; // SLOW, 100 BPM
    const auto created = f.library.createMix ("m", { "SLOW", "FAST" });
    // A reference to the stored mix, so the edits below reach it; created is the copy returned
    // earlier and serves for the entry ids, which don't change. Ordering puts SLOW first, so
    // entries[1] is FAST.
    auto& mix = f.library.mixes[0];
    mix.entries[1].cueIn = 2;
    mix.entries[1].cueOut = 30;
    mix.entries[1].offsetBars = 3;
    mix.entries[1].stemGains[StemKind::vocals] = 0.25;
    mix.entries[1].automation[panLane] = GainCurve ({ { 0, 1 } });

    MixTimeline timeline;
    f.library.buildTimeline (timeline, mix);
    ASSERT_EQ (timeline.clips.size(), 2u);
    const auto& slow = timeline.clips[0];
    const auto& fast = timeline.clips[1];
    EXPECT_EQ (slow.bpm, 100);
    EXPECT_DOUBLE_EQ (slow.firstBeat, 0.6);
    EXPECT_DOUBLE_EQ (slow.lengthBars, f.library.tracks[1].duration * 100 / 240);
    EXPECT_EQ (slow.entryId, created.entries[0].id.toStdString());
    // The clip keeps the track's exact tempo; rounding to half a BPM is for the mix's master
    // tempo.
    EXPECT_EQ (fast.bpm, 127.3);
    // Cue points are counted in bars from the track's first beat, not from the start of its audio,
    // so the first beat's bar is taken off before comparing.
    EXPECT_DOUBLE_EQ (fast.fromBar - fast.firstBeatBar, 2);
    EXPECT_DOUBLE_EQ (fast.toBar - fast.firstBeatBar, 30);
    // 63 whole bars play from the first beat; the offset moves the hand-over 3 bars on.
    EXPECT_DOUBLE_EQ (timeline.transitions[0].startBar, 63 - 16 + 3);
    EXPECT_EQ (timeline.stemGainAt (1, StemKind::vocals, fast.firstBeatBar + 20), 0.25);
    EXPECT_EQ (timeline.laneValueAt (1, panLane, fast.firstBeatBar + 20), 1);
}

// Mixes look their tracks up many at once through the library's index by id:
// whatever happens to the list, each entry must get the track a search from
// the front would find, the first of equal ids.
TEST (LibraryMixes, TimelinesAndOrdersTakeTheFirstTrackOfEachIdThroughEveryChangeOfTheList)
{
    MixFixture f;
    auto& tracks = f.library.tracks;
    tracks = { track ("A", 100, "8B", 0.2), track ("B", 110, "3A", 0.9), track ("A", 120, "9B", 0.5), track ("C", 130, "1A", 0.1),
               track ("D", 140, "8A", 0.7) };

    const juce::StringArray ids{ "A", "B", "C", "D", "GONE", "A" };
    // The plain search that the index is measured against. Its pointer goes into the vector and is
    // good until the list next changes, so it is looked up afresh at each use.
    const auto firstWithId = [&tracks] (const juce::String& id) -> const Track*
    {
        for (const auto& t : tracks)
            if (t.id == id)
                return &t;
        return nullptr;
    };
    const auto expectFirstTracks = [&] (const char* step)
    {
        SCOPED_TRACE (step);
        Mix mix;
        mix.masterBPM = 124;
        // Tempi differ within each list used here, which tells tracks of one id apart: A must give
        // 100 and not 120. The tempo is read without a check, so tracks added to this test need
        // one.
        std::vector<std::pair<std::string, double>> expected; // entry id, the track's tempo
        for (int i = 0; i < ids.size(); ++i)
        {
            MixEntry e;
            e.id = "E" + juce::String (i);
            e.track = ids[i];
            mix.entries.push_back (e);
            if (const auto* t = firstWithId (ids[i]))
                expected.emplace_back (e.id.toStdString(), *t->bpm);
        }
        MixTimeline timeline;
        f.library.buildTimeline (timeline, mix);
        std::vector<std::pair<std::string, double>> clips;
        for (const auto& clip : timeline.clips)
            clips.emplace_back (clip.entryId, clip.bpm);
        EXPECT_EQ (clips, expected);

        // The expected order comes from autoOrder itself, fed with the searched tracks, so a
        // difference points to the lookup and not to the ordering.
        std::vector<AutoOrderItem> items;
        for (const auto& id : ids)
            if (const auto* t = firstWithId (id))
                items.push_back ({ id.toStdString(), t->bpm, t->camelotKey(), t->energy });
        juce::StringArray order;
        for (const auto& item : autoOrder (items))
            order.add (item.id);
        EXPECT_EQ (f.library.orderTracksForMix (ids), order);
    };

    // The steps build on one another, so their order matters. After the first rename D means the
    // track at 100 and A the one at 120; by the time of the replacement one track has been
    // removed, so four take the place of four and the length gives no hint of the change.
    const std::pair<const char*, std::function<void()>> steps[]{
        { "made, with two tracks of one id", [] {} },
        { "renamed in place to a later id", [&] { tracks[0].id = "D"; } },
        { "renamed back", [&] { tracks[0].id = "A"; } },
        { "given another track's id text", [&] { tracks[1].id = tracks[3].id; } },
        { "renamed so that an id is gone", [&] { tracks[3].id = "GONE-ish"; } },
        { "removed", [&] { tracks.erase (tracks.begin()); } },
        { "replaced by a list of the same length",
          [&] {
              tracks = { track ("D", 101, "2A"), track ("C", 102, "4B"), track ("B", 103, "6A"), track ("D", 104) };
          } },
        { "emptied", [&] { tracks.clear(); } },
    };
    for (const auto& [step, change] : steps)
    {
        change();
        // The index still describes the list as it was at the step before, so this call has to
        // notice the change by itself.
        expectFirstTracks (step);
        expectFirstTracks (step); // once more from the index as it stands
    }
}
