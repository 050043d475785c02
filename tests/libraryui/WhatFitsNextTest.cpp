// What fits next: the reference deck, the tempo and key windows, the order
// and cap of the suggestions, the vocals choice, the summary line, and no
// work while nothing changed.

#include "libraryui/SidePanelHarness.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/DeckEngine.h"

using namespace sidepanel;

// Library, decks, settings and engine come from SidePanelTest. A test fills the library first, may
// load decks by writing track ids, then builds the panel. Later edits to a track or deck reach the
// list only through suggest() or the timer's slowRefresh().
class WhatFitsNext : public SidePanelTest
{
protected:
    DeckSidePanel& nextTab (int width = 900)
    {
        // Written before build(), so that the panel already opens on the suggestions tab.
        settings().setValue ("decks.panelTab", "next");
        return build (width);
    }

    // Playing is read from the engine's published flag, whereas track, volume and pitch live in
    // the decks model. A test that needs a playing deck therefore has to set both places.
    void setPlaying (int deck, bool playing) { engine().decks[(size_t) deck]->publishedPlaying = playing; }

    // Recomputes from scratch, as a library change does.
    juce::String suggest()
    {
        // Unlike slowRefresh(), this recomputes even when deck, tempo, choice and track count are
        // unchanged, so edits made directly to a library track show up.
        panel->refreshList();
        return listed();
    }
};

TEST_F (WhatFitsNext, ReferenceDeckFollowsWhatTheAudienceHears)
{
    // Only "a" and "b" exist in the library, so the ids "gone" and "" below both stand for a deck
    // without a usable track.
    records ({ { "a", "A", "", "", 128.0, "8A" }, { "b", "B", "", "", 128.0, "8A" } });
    auto& p = nextTab();
    struct Case
    {
        const char* what;
        const char* onA;
        const char* onB;
        // -1 is full A, 0 the centre and 1 full B. The 5.0 row shows that a value beyond the range
        // counts as the side it lies past.
        double crossfader;
        bool playA, playB;
        double volumeA, volumeB;
        // 0 for deck A, 1 for deck B, -1 when neither deck holds a library track.
        int reference;
    };
    // What is audible comes before what is playing: in the first row B plays, but the crossfader
    // shuts it out, so paused A wins. A deck without a library track drops out before that, which
    // is why A wins over a playing B holding "gone", and B wins with the crossfader full at an
    // empty A.
    const Case cases[]{
        { "crossfader full at A, B playing", "a", "b", -1.0, false, true, 0.85, 0.85, 0 },
        { "centre, A paused, B playing", "a", "b", 0.0, false, true, 0.85, 0.85, 1 },
        { "both paused, equal volumes: a tie goes to A", "a", "b", 0.0, false, false, 0.85, 0.85, 0 },
        { "B louder while both pause", "a", "b", 0.0, false, false, 0.5, 0.85, 1 },
        { "B's track is not in the library", "a", "gone", 0.0, false, true, 0.85, 0.85, 0 },
        { "only B holds a track", "", "b", -1.0, false, false, 0.85, 0.85, 1 },
        { "crossfader past B", "a", "b", 5.0, true, true, 0.85, 0.85, 1 },
        { "no deck holds a library track", "", "gone", 0.0, false, true, 0.85, 0.85, -1 },
    };
    for (const auto& c : cases)
    {
        // Every input is set again for each row, so no row depends on the one before.
        decks->decks[0].trackId = c.onA;
        decks->decks[1].trackId = c.onB;
        decks->crossfader = c.crossfader;
        decks->decks[0].volume = c.volumeA;
        decks->decks[1].volume = c.volumeB;
        setPlaying (0, c.playA);
        setPlaying (1, c.playB);
        EXPECT_EQ (p.referenceDeck(), c.reference) << c.what;
    }
    // The last row leaves deck B published as playing, so the flag is cleared before the fixture
    // goes away.
    setPlaying (1, false);
}

TEST_F (WhatFitsNext, TempoWithinSixPercentAtSameHalfOrDoubleTime)
{
    // 6% of 128 is 7.68, so 135.68 and 120.32 lie exactly on the edges and must stay in, while 136
    // is 6.25% away and falls out. Half and double time count as exact matches. While the
    // reference has a tempo, tracks at 0 or without one are dropped.
    records ({
        { "ref", "Ref", "", "", 128.0 },
        { "t064", "", "", "", 64.0 },
        { "t256", "", "", "", 256.0 },
        { "t128", "", "", "", 128.0 },
        { "t135", "", "", "", 135.68 },
        { "t120", "", "", "", 120.32 },
        { "t136", "", "", "", 136.0 },
        { "t0", "", "", "", 0.0 },
        { "none", "" },
    });
    decks->decks[0].trackId = "ref";
    auto& p = nextTab();
    const auto ids = p.libraryList->ids;
    // The reference track itself is never among the suggestions.
    ASSERT_EQ (ids.size(), 5) << ids.joinIntoString (" ");
    EXPECT_EQ (juce::StringArray (ids.begin(), 3).joinIntoString (" "), "t064 t128 t256") << "equal scores by id";
    EXPECT_TRUE (ids.contains ("t135") && ids.contains ("t120"));
    EXPECT_TRUE (p.libraryList->showsSuggestions);
    // The decks' browse list has to hold the same ids in the same order as the panel.
    EXPECT_EQ (decks->browseList, ids);

    // A reference without tempo or key keeps every candidate, those with a tempo first.
    state->library.findTrack ("ref")->bpm.reset();
    // By id alone "none" would come before "t0"; it is last because having a tempo outranks the
    // id.
    EXPECT_EQ (suggest(), "t0 t064 t120 t128 t135 t136 t256 none");
}

TEST_F (WhatFitsNext, KeysAround8A)
{
    // All tempi are equal, so the key alone decides. From 8A the same key, one number up or down
    // and the same number with the other letter fit. 9B changes both number and letter, 10A is two
    // steps away, and a missing key cannot match.
    records ({
        { "ref", "Ref", "", "", 124.0, "8A" },
        { "k9b", "", "", "", 124.0, "9B" },
        { "k8b", "", "", "", 124.0, "8B" },
        { "k10a", "", "", "", 124.0, "10A" },
        { "k7a", "", "", "", 124.0, "7A" },
        { "k8a", "", "", "", 124.0, "8A" },
        { "k9a", "", "", "", 124.0, "9A" },
        { "nokey", "", "", "", 124.0, "" },
    });
    decks->decks[1].trackId = "ref";
    nextTab();
    // The identical key ranks first; the other three score the same and follow by id.
    EXPECT_EQ (listed(), "k8a k7a k8b k9a");

    // Without a reference key a candidate without one stays.
    state->library.findTrack ("ref")->key = {};
    // Ids compare as text, so "k10a" comes before "k7a".
    EXPECT_EQ (suggest(), "k10a k7a k8a k8b k9a k9b nokey");
}

TEST_F (WhatFitsNext, CloserEnergyRanksHigherAndAtMostSixtyAreShown)
{
    // The last value is the energy, the only thing in which the candidates differ.
    record ({ "ref", "Ref", "", "", 124.0, "8A", 240, 0, 0.5 });
    for (int i = 0; i < 100; ++i)
        record ({ juce::String (i).paddedLeft ('0', 3), "", "", "", 124.0, "8A", 240, 0, i == 3 ? 0.9 : 0.5 });
    decks->decks[0].trackId = "ref";
    auto& p = nextTab();
    ASSERT_EQ (p.libraryList->ids.size(), 60);
    EXPECT_EQ (p.libraryList->ids[0], "000");
    // With 003 gone, position 3 holds 004 and so on, so the last position, 59, holds 060.
    EXPECT_EQ (p.libraryList->ids[59], "060") << "003 has the farthest energy and drops below the cap";
    EXPECT_FALSE (p.libraryList->ids.contains ("003"));
    EXPECT_EQ (p.libraryList->getHeight(), 60 * 36);
}

TEST_F (WhatFitsNext, SummaryLineAndWhyNothingFits)
{
    // "c" matches the intro in tempo and key, while "far" matches neither of them, even at half or
    // double time.
    records ({ { "intro", "Intro", "", "", 122.0, "5A" }, { "c", "Cand", "", "", 122.0, "5A" }, { "far", "Far", "", "", 90.0, "1B" } });
    auto& p = nextTab();
    EXPECT_EQ (p.nextMessage, "Load a track on a deck to see what fits next");
    EXPECT_EQ (listed(), "");

    decks->decks[1].trackId = "intro";
    suggest();
    // The bytes are the UTF-8 middle dot, which needs fromUTF8 because a plain juce::String
    // literal must be ASCII.
    EXPECT_EQ (p.nextMessage, juce::String::fromUTF8 ("Fits deck B: Intro \xc2\xb7 122.0 BPM 5A"));
    state->library.findTrack ("intro")->bpm.reset();
    suggest();
    // An unknown tempo leaves its part out of the line instead of showing a zero.
    EXPECT_EQ (p.nextMessage, juce::String::fromUTF8 ("Fits deck B: Intro \xc2\xb7 5A"));

    decks->decks[1].trackId = "far";
    suggest();
    EXPECT_EQ (listed(), "");
    EXPECT_EQ (p.nextMessage, "Nothing in the library is within 6% and a compatible key");
}

// The vocals choice keeps tracks by their measured vocal presence.
TEST_F (WhatFitsNext, VocalsChoiceUsesMeasuredPresence)
{
    // Equal tempo and key let every track through, so only the vocals choice can remove one.
    records ({
        { "ref", "Ref", "", "", 124.0, "8A" },
        { "inst", "", "", "", 124.0, "8A" },
        { "vox", "", "", "", 124.0, "8A" },
        { "some", "", "", "", 124.0, "8A" },
        { "split", "", "", "", 124.0, "8A" },
    });
    state->library.findTrack ("inst")->vocalPresence = 0.05;
    state->library.findTrack ("vox")->vocalPresence = 0.3;
    state->library.findTrack ("some")->vocalPresence = 0.2;
    // Its stems are ready but no presence was measured, so both vocals choices leave it out.
    state->library.findTrack ("split")->stemStatus = tunelark::StemStatus::ready;
    decks->decks[0].trackId = "ref";
    auto& p = nextTab();
    EXPECT_EQ (listed(), "inst some split vox");

    // Picking stores the choice and recomputes at once, without suggest(). At 0.2, "some" is too
    // vocal for one choice and not vocal enough for the other.
    p.pickSource ("vocals:1");
    EXPECT_EQ (settings().getIntValue ("decks.nextVocals"), 1);
    EXPECT_EQ (p.sourceList->selectedId, "vocals:1");
    EXPECT_EQ (listed(), "vox");
    p.pickSource ("vocals:2");
    EXPECT_EQ (listed(), "inst");

    state->library.findTrack ("vox")->vocalPresence.reset();
    state->library.findTrack ("inst")->vocalPresence.reset();
    // The second choice is still active, and "some" still has its 0.2, which does not qualify.
    EXPECT_EQ (suggest(), "");
    EXPECT_EQ (p.nextMessage, "Nothing fits yet (vocals are measured once a track's stems are split)");
}

// The timer's calls recompute only when the reference deck, its track, its
// current tempo, the vocals choice or the number of tracks changed.
TEST_F (WhatFitsNext, UnchangedInputsDoNoWork)
{
    records ({ { "a", "A", "", "", 124.0, "8A" }, { "b", "B", "", "", 124.0, "8A" }, { "c", "C", "", "", 124.0, "8A" } });
    decks->decks[0].trackId = "a";
    decks->decks[1].trackId = "b";
    auto& p = nextTab();
    // "b" fits as well as "c" but sits on the other deck; a track loaded on either deck is not
    // suggested.
    ASSERT_EQ (listed(), "c");

    // Edited behind the panel's back: the timer sees no change of input.
    state->library.findTrack ("c")->bpm = 90.0;
    p.slowRefresh();
    EXPECT_EQ (listed(), "c");
    decks->crossfader = -0.5; // deck A stays the reference
    p.slowRefresh();
    EXPECT_EQ (listed(), "c");

    // A pitch move changes the reference deck's current tempo.
    decks->decks[0].pitch = 1.0;
    // The recompute now reads the 90 BPM set earlier and drops "c".
    p.slowRefresh();
    EXPECT_EQ (listed(), "");

    // So does a crossfade that hands the reference to deck B.
    state->library.findTrack ("c")->bpm = 124.0;
    decks->decks[0].pitch = 0.0;
    p.slowRefresh();
    EXPECT_EQ (listed(), "c");
    // Both decks' tracks have the same tempo and key, so only the change of reference can make the
    // timer notice this edit.
    state->library.findTrack ("c")->bpm = 90.0;
    decks->crossfader = 1.0;
    p.slowRefresh();
    EXPECT_EQ (listed(), "");
}
