#include "app/SmartCrate.h"
#include "app/AppState.h"
#include "app/SmartCrateCounter.h"

#include "support/StemFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using tunelark::StemStatus;

namespace
{
tunelark::Track makeTrack()
{
    tunelark::Track t;
    t.id = "T";
    t.title = "Sunrise";
    t.artist = "Ana";
    t.album = "Dawn EP";
    t.label = "Blue Note";
    t.comment = "peak time";
    t.genre = "Deep House";
    t.bpm = 124;
    t.key = "8A";
    t.addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
    return t;
}
} // namespace

TEST (SmartCrate, MatchesEveryRuleThatIsSet)
{
    struct Case
    {
        const char* what;
        std::function<void (SmartCrate&)> crate;
        std::function<void (tunelark::Track&)> track;
        bool matches;
    };
    const auto none = [] (tunelark::Track&) {};
    const Case cases[]{
        { "no rules", [] (SmartCrate&) {}, none, true },
        { "no rules, an empty track", [] (SmartCrate&) {}, [] (tunelark::Track& t) { t = {}; }, true },
        { "tempo within",
          [] (SmartCrate& c)
          {
              c.bpmMin = 120;
              c.bpmMax = 126;
          },
          none, true },
        { "tempo at the edge", [] (SmartCrate& c) { c.bpmMin = 124.05; }, none, true },
        { "tempo just past it",
          [] (SmartCrate& c)
          {
              c.bpmMin = 100;
              c.bpmMax = 123.9;
          },
          none, false },
        { "an open lower bound takes half of any tempo", [] (SmartCrate& c) { c.bpmMax = 100; }, none, true },
        { "half the tempo",
          [] (SmartCrate& c)
          {
              c.bpmMin = 60;
              c.bpmMax = 64;
          },
          none, true },
        { "double the tempo",
          [] (SmartCrate& c)
          {
              c.bpmMin = 240;
              c.bpmMax = 250;
          },
          none, true },
        { "open upper bound",
          [] (SmartCrate& c)
          {
              c.bpmMin = 200;
              c.bpmMax = -1;
          },
          none, true },
        { "no tempo", [] (SmartCrate& c) { c.bpmMax = 300; }, [] (tunelark::Track& t) { t.bpm.reset(); }, false },
        { "same key", [] (SmartCrate& c) { c.key = "8a"; }, none, true },
        { "one step round", [] (SmartCrate& c) { c.key = "9A"; }, none, true },
        { "across 12 to 1", [] (SmartCrate& c) { c.key = "1A"; }, [] (tunelark::Track& t) { t.key = "12A"; }, true },
        { "two steps", [] (SmartCrate& c) { c.key = "10A"; }, none, false },
        { "the relative major", [] (SmartCrate& c) { c.key = "8B"; }, none, true },
        { "a major one step off", [] (SmartCrate& c) { c.key = "9B"; }, none, false },
        { "a key that is no code", [] (SmartCrate& c) { c.key = "8AB"; }, none, false },
        { "a key of three digits", [] (SmartCrate& c) { c.key = "108A"; }, none, false },
        { "a key past 12", [] (SmartCrate& c) { c.key = "13A"; }, [] (tunelark::Track& t) { t.key = "13A"; }, false },
        { "a track key with a leading zero", [] (SmartCrate& c) { c.key = "8A"; }, [] (tunelark::Track& t) { t.key = "08A"; }, false },
        { "a track key in lower case", [] (SmartCrate& c) { c.key = "8A"; }, [] (tunelark::Track& t) { t.key = "8a"; }, false },
        { "a track without key", [] (SmartCrate& c) { c.key = "8A"; }, [] (tunelark::Track& t) { t.key = ""; }, false },
        { "a track key that is no code", [] (SmartCrate& c) { c.key = "8A"; }, [] (tunelark::Track& t) { t.key = "Am"; }, false },
        { "genre contained", [] (SmartCrate& c) { c.genre = "house"; }, none, true },
        { "genre not there", [] (SmartCrate& c) { c.genre = "techno"; }, none, false },
        { "words in the label", [] (SmartCrate& c) { c.text = "blue"; }, none, true },
        { "words in the comment", [] (SmartCrate& c) { c.text = "PEAK"; }, none, true },
        { "words in the genre only", [] (SmartCrate& c) { c.text = "deep"; }, none, false },
        { "words longer than the texts", [] (SmartCrate& c) { c.text = "peak time and more"; }, none, false },
        { "words beyond ASCII", [] (SmartCrate& c) { c.text = juce::String::fromUTF8 ("CAF\xc3\xa9"); },
          [] (tunelark::Track& t) { t.title = juce::String::fromUTF8 ("Le caf\xc3\xa9 bleu"); }, true },
        { "a genre that only differs after ASCII", [] (SmartCrate& c) { c.genre = juce::String::fromUTF8 ("ca\xc3\xa9"); },
          [] (tunelark::Track& t) { t.genre = "cae"; }, false },
        { "added within", [] (SmartCrate& c) { c.addedDays = 7; }, none, true },
        { "added before", [] (SmartCrate& c) { c.addedDays = 2; }, none, false },
        { "split wanted", [] (SmartCrate& c) { c.stems = 1; }, [] (tunelark::Track& t) { t.stemStatus = StemStatus::ready; }, true },
        { "split wanted, splitting", [] (SmartCrate& c) { c.stems = 1; }, [] (tunelark::Track& t) { t.stemStatus = StemStatus::splitting; },
          false },
        { "not split wanted", [] (SmartCrate& c) { c.stems = 2; }, [] (tunelark::Track& t) { t.stemStatus = StemStatus::failed; }, true },
        { "not split wanted, ready", [] (SmartCrate& c) { c.stems = 2; }, [] (tunelark::Track& t) { t.stemStatus = StemStatus::ready; },
          false },
        { "no stem choice", [] (SmartCrate& c) { c.stems = -1; }, none, true },
        { "vocals", [] (SmartCrate& c) { c.vocals = 1; }, [] (tunelark::Track& t) { t.vocalPresence = 0.25; }, true },
        { "vocals too few", [] (SmartCrate& c) { c.vocals = 1; }, [] (tunelark::Track& t) { t.vocalPresence = 0.2; }, false },
        { "instrumental", [] (SmartCrate& c) { c.vocals = 2; }, [] (tunelark::Track& t) { t.vocalPresence = 0.05; }, true },
        { "instrumental at 0.1", [] (SmartCrate& c) { c.vocals = 2; }, [] (tunelark::Track& t) { t.vocalPresence = 0.1; }, false },
        { "vocals unmeasured", [] (SmartCrate& c) { c.vocals = 1; }, none, false },
        { "instrumental unmeasured", [] (SmartCrate& c) { c.vocals = 2; }, none, false },
        { "every rule at once",
          [] (SmartCrate& c)
          {
              c.bpmMin = 122;
              c.bpmMax = 126;
              c.key = "7A";
              c.genre = "House";
              c.text = "sun";
              c.addedDays = 30;
              c.stems = 2;
          },
          none, true },
    };
    for (const auto& c : cases)
    {
        SmartCrate crate;
        c.crate (crate);
        auto track = makeTrack();
        c.track (track);
        EXPECT_EQ (crate.matches (track), c.matches) << c.what;
    }
}

namespace
{
// Sixty tracks of every kind and six crates of one rule each, with the
// counts that matching every track gives.
struct CountFixture
{
    std::vector<tunelark::Track> tracks;
    std::vector<SmartCrate> crates = std::vector<SmartCrate> (6);

    CountFixture()
    {
        const char* const genres[]{ "House", "Deep House", "Techno", "Disco" };
        for (int i = 0; i < 60; ++i)
        {
            auto t = makeTrack();
            t.id = "T" + juce::String (i);
            t.title = "Track " + juce::String (i);
            t.genre = genres[i % 4];
            t.bpm = 110 + i % 30;
            t.key = juce::String (1 + i % 12) + (i % 2 ? "A" : "B");
            t.stemStatus = i % 3 == 0 ? StemStatus::ready : StemStatus::notSplit;
            if (i % 5 == 0)
                t.vocalPresence = (i % 10) / 10.0;
            // Half a day off the whole days, so no track sits on an "added within"
            // edge that the clock crosses between two counts.
            t.addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (i + 0.5);
            tracks.push_back (t);
        }
        crates[0].genre = "house";
        crates[1].bpmMin = 120;
        crates[1].bpmMax = 128;
        crates[2].key = "8A";
        crates[3].text = "track 1";
        crates[4].addedDays = 20;
        crates[4].stems = 2;
        crates[5].vocals = 2;
    }

    std::vector<int> naive() const
    {
        std::vector<int> counts;
        for (const auto& crate : crates)
            counts.push_back ((int) std::count_if (tracks.begin(), tracks.end(), [&] (const auto& t) { return crate.matches (t); }));
        return counts;
    }
};
} // namespace

// The sidebar's counts are kept from one paint to the next; after any change
// of the tracks or the crates they must be what matching every track gives.
TEST (SmartCrate, CountsFollowEveryChangeOfTracksAndCrates)
{
    CountFixture f;
    auto& tracks = f.tracks;
    auto& crates = f.crates;
    const auto naive = [&f] { return f.naive(); };

    SmartCrateCounter counter;
    const std::pair<const char*, std::function<void()>> steps[]{
        { "first count", [] {} },
        { "a genre edited", [&] { tracks[4].genre = "Techno"; } },
        { "a title grown in place", [&] { tracks[20].title += "1"; } },
        { "a tempo and a key",
          [&]
          {
              tracks[7].bpm = 124.0;
              tracks[7].key = "9A";
          } },
        { "split, measured",
          [&]
          {
              tracks[8].stemStatus = StemStatus::ready;
              tracks[9].vocalPresence = 0.05;
          } },
        { "added long ago", [&] { tracks[2].addedAt = juce::Time::getCurrentTime() - juce::RelativeTime::days (90); } },
        { "a track removed", [&] { tracks.erase (tracks.begin() + 10); } },
        { "a track added at the front", [&] { tracks.insert (tracks.begin(), makeTrack()); } },
        { "a track given twice",
          [&]
          {
              tracks.push_back (tracks[5]);
              tracks.back().genre = "Disco";
          } },
        { "an id changed", [&] { tracks[12].id = "renamed"; } },
        { "a crate edited", [&] { crates[0].genre = "techno"; } },
        { "a crate added",
          [&]
          {
              crates.push_back (crates[1]);
              crates.back().bpmMax = 0;
          } },
        { "a crate removed", [&] { crates.erase (crates.begin()); } },
        { "every track replaced",
          [&]
          {
              for (auto& t : tracks)
                  t.genre = "House";
          } },
        { "no tracks", [&] { tracks.clear(); } },
    };
    for (const auto& [step, change] : steps)
    {
        change();
        EXPECT_EQ (counter.count (crates, tracks), naive()) << step;
        EXPECT_EQ (counter.count (crates, tracks), naive()) << step << ", counted again";
    }
}

// The first count may find its verdicts made on another thread from copies
// of the tracks: whatever changed after they were copied, and whatever
// changes next, the counts are still what matching every track gives.
TEST (SmartCrate, PreparedCountsFollowWhatChangedSinceThePreparing)
{
    const std::pair<const char*, std::function<void (CountFixture&)>> changes[]{
        { "nothing", [] (CountFixture&) {} },
        { "a genre edited", [] (CountFixture& f) { f.tracks[4].genre = "Techno"; } },
        { "a title grown in place", [] (CountFixture& f) { f.tracks[31].title += "1"; } },
        { "split and measured",
          [] (CountFixture& f)
          {
              f.tracks[8].stemStatus = StemStatus::ready;
              f.tracks[9].vocalPresence = 0.05;
          } },
        { "a track removed and one added",
          [] (CountFixture& f)
          {
              f.tracks.erase (f.tracks.begin() + 10);
              f.tracks.insert (f.tracks.begin(), makeTrack());
          } },
        { "an id given another track's text", [] (CountFixture& f) { f.tracks[12].id = f.tracks[13].id; } },
        { "a crate edited, one added",
          [] (CountFixture& f)
          {
              f.crates[0].genre = "techno";
              f.crates.push_back (f.crates[1]);
              f.crates.back().bpmMax = 0;
          } },
        { "a crate removed", [] (CountFixture& f) { f.crates.erase (f.crates.begin()); } },
        { "no tracks", [] (CountFixture& f) { f.tracks.clear(); } },
    };
    for (const auto& [what, change] : changes)
    {
        CountFixture f;
        SmartCrateCounter counter;
        counter.prepare (f.crates, f.tracks);
        change (f);
        EXPECT_EQ (counter.count (f.crates, f.tracks), f.naive()) << what;
        for (auto& t : f.tracks)
            if (t.genre == "House")
            {
                t.genre = "Disco";
                break;
            }
        EXPECT_EQ (counter.count (f.crates, f.tracks), f.naive()) << what << ", then a genre edited";
        counter.prepare (f.crates, f.tracks); // too late now: changes nothing
        EXPECT_EQ (counter.count (f.crates, f.tracks), f.naive()) << what << ", prepared again";
    }

    // A counter that goes before counting leaves nothing running.
    CountFixture f;
    SmartCrateCounter unused;
    unused.prepare (f.crates, f.tracks);
}

TEST (SmartCrate, StoredFormKeepsEveryFieldInItsOrder)
{
    EXPECT_EQ (SmartCrate::listToSetting ({}), "[]");

    SmartCrate a;
    a.id = "1B671A64-40D5-491E-99B0-DA01FF1F3341";
    a.name = "Warm \"up\"";
    a.bpmMin = 120.125;
    a.bpmMax = 0;
    a.key = "8A";
    a.genre = "House";
    a.text = "sun";
    a.addedDays = 7;
    a.stems = 1;
    a.vocals = 2;
    SmartCrate b;
    b.name = "Late";
    b.stems = -1;

    const auto stored = SmartCrate::listToSetting ({ a, b });
    EXPECT_FALSE (stored.containsChar ('\n'));
    auto at = -1;
    for (const auto* key : { "\"id\"", "\"name\"", "\"bpmMin\"", "\"bpmMax\"", "\"key\"", "\"genre\"", "\"text\"", "\"addedDays\"",
                             "\"stems\"", "\"vocals\"" })
    {
        const auto next = stored.indexOf (key);
        EXPECT_GT (next, at) << key;
        at = next;
    }

    const auto back = SmartCrate::listFromSetting (stored);
    ASSERT_EQ (back.size(), 2u);
    const auto& r = back[0];
    EXPECT_EQ (r.id + r.name + r.key + r.genre + r.text, a.id + a.name + a.key + a.genre + a.text);
    EXPECT_EQ (r.bpmMin, 120.125);
    EXPECT_EQ (r.bpmMax, 0);
    EXPECT_EQ (r.addedDays, 7);
    EXPECT_EQ (r.stems, 1);
    EXPECT_EQ (r.vocals, 2);
    EXPECT_EQ (back[1].stems, -1);
    EXPECT_EQ (back[1].name, "Late");
}

namespace
{
juce::AlertWindow* openDialog (const char* title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title && alert->isCurrentlyModal())
                return alert;
    return nullptr;
}

// Opens the dialog, lets the test fill it in, closes it with the result and
// waits until the dialog is gone.
void runDialog (AppState& state, const juce::String& id, const char* title, int result,
                const std::function<void (juce::AlertWindow&)>& fill = {})
{
    state.editSmartCrate (id);
    juce::AlertWindow* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = openDialog (title)) != nullptr; }, 5000)) << title;
    if (fill)
        fill (*dialog);
    dialog->exitModalState (result);
    ASSERT_TRUE (pumpUntil ([&] { return state.smartCrateDialog == nullptr; }, 5000));
}
} // namespace

TEST (SmartCrate, TheDialogReadsBackWhatWasTyped)
{
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ScopedDataFolder data;
    AppState state;
    for (const auto* id : { "A", "B" })
    {
        tunelark::Track track;
        track.id = id;
        track.path = juce::String ("/music/") + id + ".wav";
        state.library.tracks.push_back (track);
    }
    state.library.tracks[1].stemStatus = StemStatus::ready;
    ASSERT_TRUE (testsupport::writeStemFlacs ("B", 4, 44100, [] (tunelark::StemKind, int n) { return testsupport::toneAt (0.3f, n); }));

    // Saved at once: a crate named Warm-up without rules, selected.
    state.findMusicSelected = true;
    runDialog (state, {}, "New smart crate", 1);
    ASSERT_EQ (state.smartCrates.size(), 1u);
    const auto crate = state.smartCrates[0];
    EXPECT_EQ (crate.name, "Warm-up");
    const auto groups = juce::StringArray::fromTokens (crate.id, "-", "");
    ASSERT_EQ (groups.size(), 5) << crate.id;
    EXPECT_EQ (groups[0].length() + groups[1].length() + groups[2].length() + groups[3].length() + groups[4].length(), 32);
    EXPECT_EQ (groups[2][0], '4') << "a version-4 id";
    EXPECT_EQ (crate.id, crate.id.toUpperCase());
    EXPECT_EQ (crate.bpmMin + crate.bpmMax + crate.addedDays + crate.stems + crate.vocals, 0);
    EXPECT_TRUE (crate.key.isEmpty() && crate.genre.isEmpty() && crate.text.isEmpty());
    EXPECT_EQ (state.librarySelection, crate.id);
    EXPECT_FALSE (state.findMusicSelected);
    EXPECT_EQ (SmartCrate::listFromSetting (state.settings().getValue ("library.smartCrates")).size(), 1u);
    pumpFor (300);
    EXPECT_FALSE (state.library.tracks[1].vocalPresence.has_value()) << "no vocals rule, nothing to measure";

    // Edited: every field read back by its rule, the crate kept in place.
    runDialog (state, crate.id, "Edit smart crate", 1,
               [] (juce::AlertWindow& dialog)
               {
                   EXPECT_EQ (dialog.getTextEditorContents ("name"), "Warm-up");
                   EXPECT_EQ (dialog.getTextEditorContents ("bpmMin"), "");
                   EXPECT_EQ (dialog.getComboBoxComponent ("stems")->getText(), "Stems: any");
                   dialog.getTextEditor ("name")->setText ("   ");
                   dialog.getTextEditor ("bpmMin")->setText (" 120.5 BPM");
                   dialog.getTextEditor ("bpmMax")->setText ("fast");
                   dialog.getTextEditor ("key")->setText (" 8a ");
                   dialog.getTextEditor ("genre")->setText ("  House ");
                   dialog.getTextEditor ("text")->setText (" sun ");
                   dialog.getTextEditor ("days")->setText ("7 days");
                   dialog.getComboBoxComponent ("stems")->setSelectedItemIndex (2);
                   dialog.getComboBoxComponent ("vocals")->setSelectedItemIndex (1);
               });
    ASSERT_EQ (state.smartCrates.size(), 1u);
    auto edited = state.smartCrates[0];
    EXPECT_EQ (edited.id, crate.id);
    EXPECT_EQ (edited.name, "Smart crate");
    EXPECT_EQ (edited.bpmMin, 120.5);
    EXPECT_EQ (edited.bpmMax, 0);
    EXPECT_EQ (edited.key, "8A");
    EXPECT_EQ (edited.genre, "House");
    EXPECT_EQ (edited.text, "sun");
    EXPECT_EQ (edited.addedDays, 7);
    EXPECT_EQ (edited.stems, 2);
    EXPECT_EQ (edited.vocals, 1);
    EXPECT_TRUE (pumpUntil ([&] { return state.library.tracks[1].vocalPresence.has_value(); }, 5000));
    EXPECT_EQ (state.library.tracks[1].vocalPresence.value_or (-1), 1.0) << "singing all through";
    EXPECT_FALSE (state.library.tracks[0].vocalPresence.has_value()) << "only split tracks can be measured";

    // Shown again as stored; Escape changes nothing.
    runDialog (state, crate.id, "Edit smart crate", 0,
               [] (juce::AlertWindow& dialog)
               {
                   EXPECT_EQ (dialog.getTextEditorContents ("bpmMin"), "120.5");
                   EXPECT_EQ (dialog.getTextEditorContents ("bpmMax"), "");
                   EXPECT_EQ (dialog.getTextEditorContents ("days"), "7");
                   EXPECT_EQ (dialog.getComboBoxComponent ("vocals")->getText(), "With vocals");
                   dialog.getTextEditor ("name")->setText ("Changed");
               });
    EXPECT_EQ (state.smartCrates[0].name, "Smart crate");

    // A stored choice out of range shows none chosen and is saved as none.
    state.smartCrates[0].stems = 5;
    state.smartCrates[0].addedDays = -3;
    runDialog (state, crate.id, "Edit smart crate", 1,
               [] (juce::AlertWindow& dialog)
               {
                   EXPECT_EQ (dialog.getComboBoxComponent ("stems")->getSelectedItemIndex(), -1);
                   EXPECT_EQ (dialog.getTextEditorContents ("days"), "");
                   dialog.getTextEditor ("days")->setText ("abc");
               });
    EXPECT_EQ (state.smartCrates[0].stems, -1);
    EXPECT_EQ (state.smartCrates[0].addedDays, 0);
}
