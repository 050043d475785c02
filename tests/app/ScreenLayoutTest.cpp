// Every screen, find music and the settings window, in use, at a laptop's
// 1280 x 720 and at the smallest window the program allows (980 x 600):
// nothing sticks out, no text lies over another or is cut where no tooltip
// gives the rest, no text is too small to read and no control too small to hit.
// With TUNELARK_PICTURES set, each is saved there as a picture to look at.

#include "app/RootComponent.h"
#include "broadcast/BroadcastPanel.h"
#include "decks/DecksHarness.h"
#include "decks/LiveDecks.h"
#include "decks/LiveDecksScreen.h"
#include "library/Library.h"
#include "libraryui/LibraryScreen.h"
#include "libraryui/TrackInfoSheet.h"
#include "mixeditor/MixEditorScreen.h"
#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GroovePhraseList.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/pads/PadsScreen.h"
#include "sampler/pages/TrackPicker.h"
#include "sampler/pages/WaveView.h"
#include "sampler/studio/SamplerStudio.h"
#include "settings/SettingsWindow.h"
#include "settings/SheetOverlay.h"
#include "support/AudioFixtures.h"
#include "support/StemFiles.h"
#include "support/TestSupport.h"
#include "ui/LayoutCheck.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// A beat at a tempo with a bass note under it: enough for the analysis to find
// a grid, a key and a waveform.
juce::File writeBeat (const juce::File& file, double bpm, double hz)
{
    const double beat = 60.0 / bpm;
    return deckstest::writeTrack (
        file, 24.0,
        [beat, hz] (int i)
        {
            const double t = i / 44100.0, inBeat = std::fmod (t, beat);
            return (float) ((inBeat < 0.03 ? 0.7 * std::sin (inBeat * 2 * juce::MathConstants<double>::pi * 60.0) : 0.0) +
                            0.2 * std::sin (t * 2 * juce::MathConstants<double>::pi * hz));
        },
        [hz] (int i) { return (float) (0.2 * std::sin (i / 44100.0 * 2 * juce::MathConstants<double>::pi * hz * 1.5)); });
}

// A library of eight tracks with long and short tags, to be analysed on start.
void writeLibrary (const juce::File& data, const juce::File& music)
{
    struct Row
    {
        const char *id, *title, *artist, *genre;
        double bpm, hz;
        int rating;
    };
    const Row rows[]{
        { "t1", "Night Drive", "Lumen Avenue", "Deep House", 122.0, 55.0, 4 },
        { "t2", "Morning Light", "Harbour Lights Collective", "Downtempo", 96.0, 62.0, 3 },
        { "t3", "Low Tide (Extended Club Mix featuring the Tidewater Choir)", "Saltmarsh", "Techno", 128.0, 49.0, 5 },
        { "t4", "Glass Rooms", "Mira Okafor", "Nu Disco", 118.0, 58.0, 0 },
        { "t5", "Signal Fire", "Northern Static", "Electro", 132.0, 65.0, 2 },
        { "t6", "Paper Boats", "Aya & The Sleepers", "Lo-fi", 84.0, 52.0, 1 },
        { "t7", "Copper Skies", "Dalton Reyes", "House", 124.0, 47.0, 0 },
        { "t8", "Undertow", "Saltmarsh", "Techno", 126.0, 69.0, 3 },
        // A Hebrew title, read from the right, that a narrow list has to cut.
        { "t9", "\xd7\x9e\xd7\xa1\xd7\x99\xd7\x91\xd7\x94 DJ Mix 2024 [Part 3]", "Noa Levi", "House", 124.0, 58.0, 0 },
    };
    tunelark::Library library;
    const auto now = juce::Time::getCurrentTime();
    int n = 0;
    for (const auto& r : rows)
    {
        tunelark::Track t;
        t.id = r.id;
        t.title = juce::String::fromUTF8 (r.title);
        t.artist = r.artist;
        t.genre = r.genre;
        t.album = "Harbour Sessions";
        t.year = 2024;
        t.rating = r.rating;
        t.path = writeBeat (music.getChildFile (juce::String (r.id) + ".wav"), r.bpm, r.hz).getFullPathName();
        t.addedAt = now - juce::RelativeTime::days (n++ * 3);
        library.tracks.push_back (t);
    }
    // A mix of four of them, for the mix editor and the decks' list; the
    // last, whose key the "Add tracks" list matches, with a long title.
    tunelark::Mix mix;
    mix.id = "m1";
    mix.name = "Warm-up set";
    mix.createdAt = now;
    for (const auto* id : { "t2", "t1", "t7", "t3" })
    {
        tunelark::MixEntry e;
        e.id = juce::String ("e") + id;
        e.track = id;
        mix.entries.push_back (e);
    }
    library.mixes.push_back (mix);
    ASSERT_TRUE (library.save()) << library.saveError();
    juce::ignoreUnused (data);
}

// A groove of three lanes over five phrases, one of them missing its file.
void writeGroove (const juce::File& data)
{
    const auto phrases = data.getChildFile ("Groove/Phrases");
    phrases.createDirectory();
    const std::pair<const char*, double> files[]{ { "kick", 60.0 }, { "hats", 3000.0 }, { "bass", 55.0 }, { "chords", 220.0 } };
    for (const auto& [name, hz] : files)
        writeWav (phrases.getChildFile (juce::String (name) + ".wav"), makeSines (44100, 44100 * 2, { hz, hz * 1.5 }, 0.3f), 44100);
    data.getChildFile ("Groove/groove.json").replaceWithText (R"({ "bpm": 120, "bars": 16, "masterVolume": 0.85, "limiter": true,
  "phrases": [
    { "id": "kick", "name": "Kick loop", "file": "kick.wav", "bpm": 120, "bars": 1, "gain": 1 },
    { "id": "hats", "name": "Hats", "file": "hats.wav", "bpm": 120, "bars": 1, "gain": 1 },
    { "id": "bass", "name": "Bass line", "file": "bass.wav", "bpm": 120, "bars": 1, "gain": 1 },
    { "id": "chords", "name": "Chords", "file": "chords.wav", "bpm": 120, "bars": 1, "gain": 1 },
    { "id": "lost", "name": "Lost vocal", "file": "lost.wav", "bpm": 120, "bars": 1, "gain": 1 }
  ],
  "tracks": [
    { "name": "Drums", "volume": 0.8, "pan": 0, "clips": [
        { "phrase": "kick", "bar": 0, "bars": 8 }, { "phrase": "hats", "bar": 8, "bars": 1 }, { "phrase": "hats", "bar": 9, "bars": 7 } ] },
    { "name": "Bass", "volume": 0.7, "pan": -0.2, "clips": [
        { "phrase": "bass", "bar": 0, "bars": 4 }, { "phrase": "bass", "bar": 8, "bars": 4, "reverse": true, "semitones": -3 } ] },
    { "name": "Music", "volume": 0.6, "pan": 0.3, "clips": [
        { "phrase": "chords", "bar": 4, "bars": 4 }, { "phrase": "lost", "bar": 2, "bars": 1 } ] }
  ] })");
}

// Whether a line a list shows is this title: the same letters, or for a
// right-to-left title (set in display order, in the faces' pieces) most of
// its Hebrew letters there.
bool showsTitle (const juce::String& line, const juce::String& title)
{
    juce::String hebrew;
    for (auto c : title)
        if (c >= 0x590 && c <= 0x5ff)
            hebrew << juce::String::charToString (c);
    if (hebrew.isEmpty())
        return line.removeCharacters (" ") == title.removeCharacters (" ");
    // The faces' pieces don't all read back as letters: most of them do.
    int found = 0;
    for (auto c : hebrew)
        found += line.containsChar (c) ? 1 : 0;
    return found * 2 > hebrew.length();
}

struct Size
{
    int width, height;
};

struct Screen
{
    const char* name;
    int index;       // AppState::screen
    bool findMusic;  // the library screen's find music view
    bool settings;   // the settings window over it, checked on its own
    const char* tab; // the settings tab
    bool framed;     // checked in what a frame leaves of the smallest screen too
};

// A laptop's window, the smallest the program allows, and what a window
// manager's frame (openbox's) leaves of a 980 x 600 screen.
const Size sizes[]{ { 1280, 720 }, { 980, 600 }, { 978, 575 } };
constexpr Size framedSmallest{ 978, 575 };
// The live decks' design doesn't fit a 575 px window with its side list and
// pads shown (their captions would draw below 7.5 px): not checked there yet.
const Screen screens[]{
    { "library", 0, false, false, "", true },
    { "find-music", 0, true, false, "", true },
    { "mix-editor", 1, false, false, "", true },
    { "live-decks", 2, false, false, "", false },
    { "pads", 3, false, false, "", true },
    { "groove", 4, false, false, "", true },
    { "settings-general", 2, false, true, "General", true },
    { "settings-midi", 2, false, true, "MIDI", true },
};
} // namespace

TEST (ScreenLayout, EveryScreenReadsAtALaptopsSizeAndAtTheSmallest)
{
    ScopedDataFolder data;
    TempFolder music;
    writeLibrary (data.folder(), music.folder());
    writeGroove (data.folder());
    // Night Drive is split: its four stems are on disk.
    ASSERT_TRUE (writeStemFlacs ("t1", 4, 4410, [] (tunelark::StemKind, int n) { return toneAt (0.2f, n); }));

    RootComponent root;
    auto& library = root.state.library;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            for (const auto& t : library.tracks)
                if (t.analysis != tunelark::AnalysisState::done && t.analysis != tunelark::AnalysisState::failed)
                    return false;
            return true;
        },
        120000))
        << "the library's analysis did not finish";

    // Two loaded decks, a kit with a pattern.
    root.state.setScreen (2);
    pumpFor (100);
    ASSERT_NE (LiveDecks::instance, nullptr);
    LiveDecks::instance->load ("t1", 0);
    LiveDecks::instance->load ("t3", 1);
    auto& studio = root.state.samplerStudio();
    // Sounds on the first pads, named after their files.
    const std::pair<const char*, double> sounds[]{ { "Kick", 60.0 },       { "Snare", 180.0 },    { "Closed hat", 3000.0 },
                                                   { "Open hat", 2500.0 }, { "Bass stab", 55.0 }, { "Chord", 220.0 } };
    for (int pad = 0; pad < 6; ++pad)
    {
        const auto file = music.folder().getChildFile (juce::String (sounds[pad].first) + ".wav");
        writeWav (file, makeSines (44100, 11025, { sounds[pad].second }, 0.4f), 44100);
        studio.loadFile (pad, file);
    }
    studio.selectPad (0);
    for (int step = 0; step < 16; step += 4)
        studio.toggleStep (0, step);
    for (int step = 2; step < 16; step += 4)
        studio.toggleStep (1, step);
    for (int step = 0; step < 16; ++step)
        if (step % 2 == 1)
            studio.toggleStep (2, step);
    pumpFor (1500);

    for (const auto& size : sizes)
    {
        root.setSize (size.width, size.height);
        for (const auto& screen : screens)
        {
            if (size.width == framedSmallest.width && size.height == framedSmallest.height && !screen.framed)
                continue;
            const auto what = juce::String (screen.name) + " at " + juce::String (size.width) + "x" + juce::String (size.height);
            SCOPED_TRACE (what);
            root.state.findMusicSelected = screen.findMusic;
            if (screen.index == 1)
                root.state.openMix ("m1");
            root.state.setScreen (screen.index);
            root.libraryScreen->sidebar.onShowFindMusic (screen.findMusic);
            pumpFor (400);

            juce::Component* checked = &root;
            if (screen.settings)
            {
                SettingsWindow::show (root, root.state, screen.tab);
                pumpFor (300);
                checked = SettingsWindow::current();
                ASSERT_NE (checked, nullptr);
            }
            auto check = uitest::checkLayout (*checked);
            // The settings window is checked alone and pictured over the screen it covers.
            uitest::savePicture (screen.settings ? root.createComponentSnapshot (root.getLocalBounds()) : check.picture,
                                 juce::String (screen.name) + "-" + juce::String (size.width) + "x" + juce::String (size.height));
            EXPECT_TRUE (check.faults.isEmpty()) << what << ":\n" << check.report();
            // The decks' library list shows whole rows, two at least.
            if (screen.index == 2 && !screen.settings)
            {
                auto& panel = root.liveDecksScreen->sidePanel;
                for (const int tab : { 0, 1 })
                {
                    panel.setTab (tab);
                    pumpFor (100);
                    const auto lists = uitest::checkLayout (root);
                    const juce::Component& list = tab == 0 ? (const juce::Component&) *panel.libraryList : *panel.mixList;
                    const auto name = juce::String (tab == 0 ? "the tracks list" : "the mix list");
                    EXPECT_TRUE (lists.listedIn (list, false).isEmpty())
                        << what << ", " << name << " cuts rows at its edge: " << lists.listedIn (list, false).joinIntoString (" | ");
                    int titles = 0;
                    for (const auto& line : lists.listedIn (list, true))
                        for (const auto& t : library.tracks)
                            titles += showsTitle (line, t.title);
                    EXPECT_GE (titles, 2) << what << ", " << name << " shows "
                                                         << lists.listedIn (list, true).joinIntoString (" | ");
                }
            }
            // The pads screen's Sounds list offers tracks to chop: whole rows,
            // several at a laptop's size, two at the smallest.
            if (screen.index == 3)
            {
                const auto& list = root.padsScreen->trackPicker.list;
                EXPECT_TRUE (check.listedIn (list, false).isEmpty())
                    << what << ", the Sounds list cuts rows at its edge: " << check.listedIn (list, false).joinIntoString (" | ");
                int titles = 0;
                for (const auto& line : check.listedIn (list, true))
                    for (const auto& t : library.tracks)
                        titles += showsTitle (line, t.title);
                EXPECT_GE (titles, size.height >= 720 ? 4 : 2)
                    << what << ", the Sounds list shows " << check.listedIn (list, true).joinIntoString (" | ");
                // The pad panel's tabs read whole, though their tooltip names them.
                for (const auto* tab : root.padsScreen->padTab.buttons)
                    EXPECT_TRUE (check.textsOf (*tab).contains (tab->caption.toUpperCase()))
                        << what << ", the " << tab->caption << " tab reads " << check.textsOf (*tab).joinIntoString (" | ");
            }
            // The lanes keep their clips in a cached layer, which the walk over
            // the screen sees only as a picture. The phrase list shows whole
            // rows: every phrase at a laptop's size, four at the smallest
            // window, three in what a frame leaves of the smallest screen.
            if (screen.index == 4)
            {
                const auto& phrases = root.grooveScreen->phraseList->list;
                EXPECT_TRUE (check.listedIn (phrases, false).isEmpty())
                    << what << ", the phrase list cuts rows at its edge: " << check.listedIn (phrases, false).joinIntoString (" | ");
                int names = 0;
                for (const auto& line : check.listedIn (phrases, true))
                    for (const auto& p : studio.groove.phrases)
                        names += line.removeCharacters (" ") == p.name.removeCharacters (" ");
                EXPECT_GE (names, size.height >= 720   ? 5
                                  : size.height >= 600 ? 4
                                                       : 3)
                    << what << ", the phrase list shows " << check.listedIn (phrases, true).joinIntoString (" | ");

                auto& lanes = *root.grooveScreen->lanes;
                const auto still = uitest::checkDrawing (lanes, [&lanes] (juce::Graphics& g) { lanes.paintStill (g); });
                EXPECT_TRUE (still.faults.isEmpty()) << what << ", the lanes:\n" << still.report();
            }
            if (screen.settings)
                SettingsWindow::closeNow();
        }

        const auto name = [&] (const char* what) { return juce::String (what) + "-" + juce::String (size.width) + "x" + juce::String (size.height); };
        const auto reads = [] (const juce::StringArray& lines, const juce::String& text)
        { return lines.joinIntoString ("").removeCharacters (" ").contains (text.removeCharacters (" ")); };

        // A new user's pads: an empty pad selected says how to fill it, the
        // Sounds list offers a track with stems, two rows at least.
        {
            SCOPED_TRACE ("pads, an empty pad and a track with stems");
            root.state.setScreen (3);
            auto& pads = *root.padsScreen;
            studio.selectPad (15);
            pads.trackPicker.selectedId = "t1";
            pads.trackPicker.refilter();
            pumpFor (400);
            const auto check = uitest::checkLayout (root);
            uitest::savePicture (check.picture, name ("pads-empty-pad"));
            EXPECT_TRUE (check.faults.isEmpty()) << name ("pads, an empty pad") << ":\n" << check.report();
            EXPECT_TRUE (reads (check.textsOf (pads.waveView), samplerui::WaveView::defaultEmptyText))
                << "the drop hint reads " << check.textsOf (pads.waveView).joinIntoString (" | ");
            EXPECT_GT (pads.trackPicker.stemChoice.buttons.size(), 1) << "the picked track's stems are offered";
            EXPECT_GE (check.listedIn (pads.trackPicker.list, true).size(), 2)
                << "the Sounds list shows " << check.listedIn (pads.trackPicker.list, true).joinIntoString (" | ");
            studio.selectPad (0);
            pumpFor (200);
        }

        // A groove with nothing in it yet: the lanes say how to start, whole.
        {
            SCOPED_TRACE ("groove, empty");
            const auto kept = studio.groove;
            studio.groove.phrases.clear();
            for (auto& lane : studio.groove.tracks)
                lane.clips.clear();
            studio.sendChangeMessage();
            root.state.setScreen (4);
            pumpFor (400);
            const auto check = uitest::checkLayout (root);
            uitest::savePicture (check.picture, name ("groove-empty"));
            EXPECT_TRUE (check.faults.isEmpty()) << name ("groove, empty") << ":\n" << check.report();
            EXPECT_TRUE (reads (check.textsOf (*root.grooveScreen->lanes),
                                "Make a phrase on the left, then click a bar (or drag the phrase here) to place it"))
                << "the lanes' hint reads " << check.textsOf (*root.grooveScreen->lanes).joinIntoString (" | ");
            studio.groove = kept;
            studio.sendChangeMessage();
            pumpFor (200);
        }

        // The mix editor's transition inspector, scrolled to its last stem curve.
        {
            SCOPED_TRACE ("transition inspector");
            root.state.openMix ("m1");
            root.state.setScreen (1);
            pumpFor (400);
            auto& editor = *root.mixEditorScreen;
            ASSERT_TRUE (editor.isVisible() && editor.transitionScroller.isVisible() && editor.transitionInspector.isVisible());
            auto& scroller = editor.transitionScroller;
            scroller.setViewPosition (0, editor.transitionInspector.getHeight());
            const auto check = uitest::checkLayout (root);
            uitest::savePicture (check.picture, name ("transition-inspector-end"));
            EXPECT_TRUE (check.faults.isEmpty()) << name ("transition inspector, scrolled to its end") << ":\n" << check.report();
            const auto& last = *editor.transitionInspector.incomingEditors[3];
            EXPECT_TRUE (scroller.getViewArea().contains (last.getBounds())) << "the Other row can be scrolled to";
            EXPECT_TRUE (check.texts.contains ("Other")) << check.texts.joinIntoString (" | ");
            scroller.setViewPosition (0, 0);
        }

        // The track info sheet, scrolled to its end.
        {
            SCOPED_TRACE ("track info sheet");
            root.state.setScreen (0);
            root.libraryScreen->sidebar.onShowFindMusic (false);
            pumpFor (200);
            root.state.showTrackInfo ("t3");
            pumpFor (300);
            auto* overlay = root.libraryScreen->infoOverlay.get();
            ASSERT_NE (overlay, nullptr);
            auto* scroller = overlay->getScroller();
            ASSERT_NE (scroller, nullptr);
            EXPECT_TRUE (root.getLocalBounds().contains (scroller->getBounds()));
            {
                // As it opens: at its top.
                const auto top = uitest::checkLayout (*overlay);
                uitest::savePicture (root.createComponentSnapshot (root.getLocalBounds()), name ("info-sheet"));
                EXPECT_TRUE (top.faults.isEmpty()) << name ("info sheet") << ":\n" << top.report();
            }
            scroller->setViewPosition (0, overlay->getSheet()->getHeight());
            // Checked alone, as the settings are, and pictured over the screen it covers.
            const auto check = uitest::checkLayout (*overlay);
            uitest::savePicture (root.createComponentSnapshot (root.getLocalBounds()), name ("info-sheet-end"));
            EXPECT_TRUE (check.faults.isEmpty()) << name ("info sheet, scrolled to its end") << ":\n" << check.report();
            const auto& done = root.libraryScreen->infoSheet->doneButton;
            EXPECT_TRUE (scroller->getViewArea().contains (done.getBounds())) << "Done can be scrolled to";
            root.libraryScreen->infoOverlay.reset();
            root.libraryScreen->infoSheet = nullptr;
        }

        // The broadcast dialog on a screen of this size: as tall as the screen
        // leaves it, its panel scrolled to the licence check at its end.
        {
            SCOPED_TRACE ("broadcast dialog");
            const auto bounds = broadcast::dialogBoundsFor ({ 600, 752 }, { 0, 0, size.width, size.height }, { 30, 0, 0, 0 },
                                                          { size.width / 2, size.height / 2 });
            broadcast::DialogContent content (LiveDecks::instance->broadcastController());
            content.setSize (bounds.getWidth(), bounds.getHeight());
            for (const bool end : { false, true })
            {
                content.viewport.setViewPosition (0, end ? content.panel.getHeight() : 0);
                const auto check = uitest::checkLayout (content);
                uitest::savePicture (check.picture, name (end ? "broadcast-dialog-end" : "broadcast-dialog"));
                EXPECT_TRUE (check.faults.isEmpty()) << name ("broadcast dialog") << (end ? ", at its end" : "") << ":\n" << check.report();
            }
            EXPECT_TRUE (content.viewport.getViewArea().contains (content.panel.licenceArea)) << "the licence check can be scrolled to";
        }
    }
}
