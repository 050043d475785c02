// The sampler's track picker: search, the picked track's stems and the drag payload.

#include "sampler/pages/TrackPicker.h"
#include "app/AppState.h"
#include "library/DataFolder.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <memory>

using samplerui::TrackPicker;

namespace
{
// Gives each test a new AppState with an empty library. Tracks go straight into the library's
// vector and nobody is told, so a picker that already exists sees them only after refilter() or a
// change callback; one built afterwards reads them at once.
class TrackPickerTest : public ::testing::Test
{
protected:
    void SetUp() override { state = std::make_unique<AppState>(); }
    void TearDown() override { state.reset(); }

    void addTrack (const juce::String& id, const juce::String& title, const juce::String& artist)
    {
        tunelark::Track t;
        t.id = id;
        t.title = title;
        t.artist = artist;
        t.bpm = 120;
        state->library.tracks.push_back (t);
    }

    // Writes files that hold just the four-letter FLAC marker. That is enough for stems to be
    // offered, as the picker's list depends on the files being there and not on decodable audio.
    static void giveStems (const juce::String& id, std::initializer_list<tunelark::StemKind> kinds)
    {
        for (const auto kind : kinds)
        {
            const auto file = tunelark::stemFileFor (id, kind);
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("fLaC"));
        }
    }

    // Puts a star behind the lit button, so one comparison covers which buttons there are, their
    // order and the choice.
    static juce::StringArray captions (const TrackPicker& picker)
    {
        juce::StringArray out;
        for (const auto* b : picker.stemChoice.buttons)
            out.add (b->caption + (b->on ? "*" : ""));
        return out;
    }

    // Exists before SetUp() builds the state and outlives TearDown(), which destroys it, so the
    // AppState never runs without this folder.
    testsupport::ScopedDataFolder data;
    std::unique_ptr<AppState> state;
};

using StemKind = tunelark::StemKind;
constexpr auto vocals = StemKind::vocals, drums = StemKind::drums, bass = StemKind::bass, other = StemKind::other,
               guitar = StemKind::guitar, piano = StemKind::piano;
} // namespace

TEST_F (TrackPickerTest, SearchMatchesTitleAndArtistJoined)
{
    {
        // This picker lives only inside the braces, while the library is empty. An empty library
        // and a search without hits give different messages.
        TrackPicker picker (*state);
        EXPECT_EQ (picker.emptyMessage(), "Import music into your library first.");
    }
    addTrack ("t1", "Beat Tape", "DJ X");
    addTrack ("t2", "Night Drive", "The Beatmakers");
    addTrack ("t3", "Quiet", "Nobody");
    TrackPicker picker (*state);

    struct Case
    {
        const char* query;
        std::vector<juce::String> ids;
    };
    // Queries are trimmed and ignore case: "  BEAT " finds the title of t1 and the artist of t2.
    // Title and artist are searched as one text with a space between, so "tape dj" is found in
    // "Beat Tape DJ X".
    const Case cases[] = {
        { "", { "t1", "t2", "t3" } }, { "  BEAT ", { "t1", "t2" } },
        { "tape dj", { "t1" } }, // across title and artist
        { "drive the", { "t2" } },    { "zzz", {} },
    };
    for (const auto& c : cases)
    {
        // Passing false sets the text without a change message, so the test calls refilter()
        // itself.
        picker.search.editor.setText (c.query, false);
        picker.refilter();
        EXPECT_EQ (picker.ids, c.ids) << c.query;
        EXPECT_EQ (picker.getNumRows(), (int) c.ids.size());
        EXPECT_EQ (picker.emptyMessage(), c.ids.empty() ? "No tracks match." : "") << c.query;
    }

    // The pick outlives a search that hides it.
    picker.search.editor.setText ("", false);
    picker.refilter();
    // Calls the list's callback directly, which sets the pick but not the list's own highlight;
    // selectRow() below brings the two into line.
    picker.selectedRowsChanged (2);
    EXPECT_EQ (picker.selectedId, "t3");
    picker.list.selectRow (2);
    picker.search.editor.setText ("beat", false);
    picker.refilter();
    EXPECT_EQ (picker.selectedId, "t3");
    // The search leaves t1 and t2, and t3 is hidden. The pick is held by id, so the highlight must
    // go rather than stay on a row number that now belongs to another track.
    EXPECT_EQ (picker.list.getSelectedRow(), -1) << "no other row stands for the pick";
    picker.search.editor.setText ("quiet", false);
    picker.refilter();
    EXPECT_EQ (picker.selectedId, "t3");
    // The picked track is back, now in row 0 instead of 2, and the highlight finds it by id.
    EXPECT_EQ (picker.list.getSelectedRow(), 0);
    // A row beyond the list, like no row at all, clears the pick.
    picker.selectedRowsChanged (7);
    EXPECT_EQ (picker.selectedId, "");
}

TEST_F (TrackPickerTest, StemsOfThePickedTrackAndTheDragPayload)
{
    addTrack ("t1", "Beat Tape", "DJ X");
    addTrack ("t2", "Night Drive", "Somebody");
    giveStems ("t1", { vocals, drums, bass, other });
    // Vocals, drums, bass and other must all be there before any stem is offered; three of them
    // count as none.
    giveStems ("t2", { vocals, drums, bass }); // one base stem short: no stems
    TrackPicker picker (*state);
    int changes = 0;
    picker.onChange = [&] { ++changes; };

    EXPECT_EQ (captions (picker), juce::StringArray ("Full*"));
    EXPECT_EQ (picker.stemChoice.buttons[0]->colour, Theme::red) << "until the first rebuild";

    picker.selectedRowsChanged (0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (captions (picker), juce::StringArray ({ "Full*", "Vox", "Drums", "Bass", "Other" }));
    EXPECT_EQ (picker.stemChoice.buttons[1]->getTooltip(), "Use only the vocals stem");
    EXPECT_EQ (picker.stemChoice.buttons[0]->getTooltip(), "Use the whole track");
    EXPECT_EQ (picker.stemChoice.buttons[3]->colour, juce::Colour (0xFFFF6138));

    // Bass picked: the picked row drags as bass, another row as the whole track.
    picker.stemChoice.buttons[3]->onClick();
    EXPECT_EQ (changes, 2);
    // Button 0 stands for the whole track and gives no stem, so the stems begin at index 1 and
    // button 3 is bass.
    EXPECT_EQ (picker.pickedStem(), bass);
    juce::SparseSet<int> rows;
    // The range leaves out its end, so { 0, 1 } is row 0 alone.
    rows.addRange ({ 0, 1 });
    EXPECT_EQ (picker.getDragSourceDescription (rows).toString(), "track:t1:bass");
    juce::SparseSet<int> second;
    second.addRange ({ 1, 2 });
    // The stem choice belongs to the picked track t1. A drag from row 1 must not borrow it, since
    // t2 may not have that stem.
    EXPECT_EQ (picker.getDragSourceDescription (second).toString(), "track:t2:full");
    juce::SparseSet<int> beyond;
    beyond.addRange ({ 5, 6 });
    // An empty value tells the list box that there is nothing to drag, both for a row past the end
    // and for no rows.
    EXPECT_TRUE (picker.getDragSourceDescription (beyond).isVoid());
    EXPECT_TRUE (picker.getDragSourceDescription ({}).isVoid());

    // The same stems again keep the pick; new stems on disk bring it back to Full.
    picker.refilter();
    EXPECT_EQ (picker.pickedStem(), bass);
    giveStems ("t1", { guitar, piano });
    picker.refilter();
    // The extra stems are placed before Other, so button positions can shift when files appear.
    // Going back to Full keeps an old choice from pointing at a different stem.
    EXPECT_EQ (captions (picker), juce::StringArray ({ "Full*", "Vox", "Drums", "Bass", "Guitar", "Piano", "Other" }));
    EXPECT_EQ (picker.pickedStem(), std::nullopt);

    // A track without a full set offers none.
    picker.selectedRowsChanged (1);
    EXPECT_EQ (captions (picker), juce::StringArray ("Full*"));
    // With nothing but Full to choose, the rebuilt button is dimmed, unlike the red one before the
    // first rebuild.
    EXPECT_EQ (picker.stemChoice.buttons[0]->colour, Theme::textDim);
}

// A library change while the picker's screen is hidden is filtered in when
// the screen shows, and at once while it shows.
TEST_F (TrackPickerTest, ALibraryChangeWhileHiddenShowsWhenTheScreenDoes)
{
    addTrack ("t1", "Beat Tape", "DJ X");
    juce::Component screen; // a window of its own: the picker hears of its screen showing as it does on screen
    TrackPicker picker (*state);
    screen.addAndMakeVisible (picker);
    screen.setBounds (0, 0, 300, 400);
    picker.setBounds (screen.getLocalBounds());
    ASSERT_TRUE (testsupport::ignoreXErrors());
    // A component counts as showing only when it sits in a real window, so without this the picker
    // would take itself for hidden throughout.
    screen.addToDesktop (0);
    screen.setVisible (true);
    ASSERT_EQ (picker.ids, std::vector<juce::String> ({ "t1" }));

    // Only the parent is hidden; the picker's own visible flag stays on. It therefore has to go by
    // whether it is really showing.
    screen.setVisible (false);
    addTrack ("t2", "Night Drive", "The Beatmakers");
    // Called directly, since change messages normally arrive later through the message loop, which
    // this test doesn't run.
    picker.changeListenerCallback (&state->library);
    EXPECT_EQ (picker.ids, std::vector<juce::String> ({ "t1" })) << "not filtered while hidden";
    screen.setVisible (true);
    // No further callback was sent: showing the screen alone makes the picker catch up on the
    // change it put off.
    EXPECT_EQ (picker.ids, std::vector<juce::String> ({ "t1", "t2" }));

    addTrack ("t3", "Quiet", "Nobody");
    picker.changeListenerCallback (&state->library);
    EXPECT_EQ (picker.ids, std::vector<juce::String> ({ "t1", "t2", "t3" }));
}
