/*
 * Joins the sidebar, the library panel and the find-music view to the shared AppState. Library
 * changes arrive through changeListenerCallback, which refreshes the panel; preview changes arrive
 * through a hook chained onto state.preview.onChange, which also runs a timer while the preview
 * plays. The constructor installs these hooks and the destructor takes them back, so the AppState
 * must outlive the screen. Work put off until later holds the screen by a weak pointer, since the
 * screen may be gone by then. Environment variables can start a demonstration, which waits until
 * the library is neither importing nor analysing.
 */
#include "libraryui/LibraryScreen.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "libraryui/TrackInfoSheet.h"
#include "settings/SheetOverlay.h"
#include "ui/DelayedCalls.h"

#include <cstdio>
#include <cstdlib>

LibraryScreen::LibraryScreen (AppState& s) : state (s), sidebar (s), panel (s), findMusic (s)
{
    setComponentID ("LibraryScreen");
    setUpTrackTable (panel.table);
    panel.refresh();

    addAndMakeVisible (sidebar);
    addAndMakeVisible (panel);
    addChildComponent (findMusic);

    sidebar.onShowFindMusic = [this] (bool show) { showFindMusic (show); };
    sidebar.onNewMix = [this] { panel.createMix ({}); };
    sidebar.onNewMixFromTracks = [this] (const juce::StringArray& ids) { panel.createMix (ids); };
    state.library.addChangeListener (this);
    state.showTrackInfo = [this] (const juce::String& id) { showInfo (id); };

    // The hook found here is kept, and followPreview calls it first, so an earlier listener still
    // hears of preview changes. The destructor puts it back, so a hook set on top of this one must
    // be gone by then.
    previousPreviewHook = state.preview.onChange;
    state.preview.onChange = [this] { followPreview(); };

    // The choice lives in the AppState, so a screen made anew opens on the view last chosen. The
    // variable can only turn the find-music view on, never off.
    if (!state.findMusicSelected)
        state.findMusicSelected = tunelark::getEnv ("TUNELARK_DEMO_FIND").isNotEmpty();
    panel.setVisible (!state.findMusicSelected);
    findMusic.setVisible (state.findMusicSelected);
    sidebar.repaint();
    state.sendChangeMessage();

    for (const auto* name : { "TUNELARK_DEMO_SELECT", "TUNELARK_DEMO_PREVIEW", "TUNELARK_DEMO_INFO", "TUNELARK_DEMO_ADD_TO_MIX",
                              "TUNELARK_DEMO_SWITCH", "TUNELARK_DEMO_CDJ", "TUNELARK_DEMO_DENON", "TUNELARK_DEMO_SP" })
        if (tunelark::getEnv (name).isNotEmpty())
            demoPending = true;
    // A library at rest may send no change to set the hooks off, so a first try is posted here. If
    // imports or analyses are still running then, demoPending stays set and a later library change
    // tries again.
    if (demoPending)
    {
        juce::WeakReference<LibraryScreen> weak (this);
        juce::MessageManager::callAsync ([weak] {
            if (auto* screen = weak.get())
                screen->changeListenerCallback (nullptr);
        });
    }
}

LibraryScreen::~LibraryScreen()
{
    stopTimer();
    // infoSheet points to the sheet that infoOverlay owns, so it is cleared before the overlay
    // goes.
    infoSheet = nullptr;
    infoOverlay.reset();
    state.library.removeChangeListener (this);
    state.showTrackInfo = nullptr;
    state.preview.onChange = previousPreviewHook;
}

void LibraryScreen::setUpTrackTable (TrackTable& t)
{
    auto& header = t.table.getHeader();
    header.removeAllColumns();
    struct Column
    {
        const char* title;
        int id, width, minimum, maximum;
        bool sortable;
    };
    // The smallest widths add up to less than the table gets in the smallest
    // window, so no column is pushed past the table's right edge.
    static const Column columns[] = { { "Title", 1, 300, 150, 900, true },   { "Overview", 2, 180, 64, 600, false },
                                      { "BPM", 3, 80, 44, 140, true },       { "Key", 4, 80, 40, 140, true },
                                      { "Time", 5, 80, 46, 140, true },      { "Stems", 6, 140, 60, 260, false },
                                      { "Energy", 7, 90, 56, 160, true },    { "Label", 8, 140, 50, 400, true },
                                      { "Genre", 9, 110, 50, 300, true },    { "Year", 10, 60, 40, 120, true },
                                      { "Added", 11, 100, 80, 200, true } };
    for (const auto& c : columns)
    {
        int flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
        if (c.sortable)
            flags |= juce::TableHeaderComponent::sortable;
        header.addColumn (c.title, c.id, c.width, c.minimum, c.maximum, flags);
    }
    // The starting widths add up to 1360 and the smallest to 680. Stretching fits the columns to
    // the table's real width within their limits, so the starting widths serve mainly as
    // proportions.
    header.setStretchToFitActive (true);
    header.setPopupMenuActive (true);
    // The header tells its listeners of a new sort order asynchronously, so the table's own two
    // fields are set by hand to match before the refresh() at the end.
    header.setSortColumnId (TrackTable::addedColumn, false);
    t.sortColumn = TrackTable::addedColumn;
    t.sortForwards = false;
    t.table.setHeaderHeight (TrackTable::headerHeight);
    t.table.setRowHeight (TrackTable::rowHeight);
    t.table.getViewport()->setSingleStepSizes (20, TrackTable::rowHeight);
    t.table.getViewport()->setScrollBarsShown (true, false);
    t.table.setMultipleSelectionEnabled (true);
    t.table.setOutlineThickness (0);
    t.table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    t.refresh();
}

// Both views share the same bounds, so exactly one may be visible. The flag must be set as well,
// since the sidebar reads it to mark the selected row.
void LibraryScreen::showFindMusic (bool show)
{
    state.findMusicSelected = show;
    panel.setVisible (!show);
    findMusic.setVisible (show);
    repaint();
    state.sendChangeMessage();
}

void LibraryScreen::followPreview()
{
    if (previousPreviewHook)
        previousPreviewHook();
    panel.updatePreviewBar();
    if (infoSheet != nullptr)
        infoSheet->repaint();
    // At 33 ms the timer ticks about 30 times a second, and it runs only while the preview plays.
    if (state.preview.isPlaying())
        startTimer (33);
    else
        stopTimer();
}

// While the preview plays, a tick updates only the preview bar and its row. If playing has ended
// without a call to the hook, the next tick draws the stopped state once, info sheet included, and
// ends the timer.
void LibraryScreen::timerCallback()
{
    if (state.preview.isPlaying())
    {
        panel.updatePreviewBar();
        return;
    }
    panel.updatePreviewBar();
    if (infoSheet != nullptr)
        infoSheet->repaint();
    stopTimer();
}

void LibraryScreen::showInfo (const juce::String& trackId)
{
    // The id is checked before the open sheet is closed, so an unknown id leaves that sheet as it
    // is.
    if (state.library.findTrack (trackId) == nullptr)
        return;
    infoSheet = nullptr;
    infoOverlay.reset();

    auto sheet = std::make_unique<TrackInfoSheet> (state, trackId);
    infoSheet = sheet.get();
    juce::WeakReference<LibraryScreen> weak (this);
    // The sheet asks from inside its own event handling, so it goes later.
    sheet->onClose = [weak] {
        juce::MessageManager::callAsync ([weak] {
            if (auto* screen = weak.get())
            {
                screen->infoSheet = nullptr;
                screen->infoOverlay.reset();
            }
        });
    };
    infoOverlay = std::make_unique<SheetOverlay> (*this, std::move (sheet), SheetOverlay::Fit::scroll);
    // Edits are committed before closing, so Escape keeps them. The overlay is a member of the
    // screen and can't outlive it, so this is captured without a weak reference.
    infoOverlay->onEscapeKey = [this] {
        if (infoSheet != nullptr)
        {
            infoSheet->commitEdits();
            if (infoSheet->onClose)
                infoSheet->onClose();
        }
    };
}

void LibraryScreen::resized()
{
    // The sidebar takes its width first, then the gap, and the view gets the rest, so no width
    // turns negative. At 1000 the three are 240, 10 and 750; at 245 they are 240, 5 and 0; at 100
    // the sidebar takes it all.
    const int W = getWidth(), H = getHeight();
    const int S = juce::jmin (W, 240);
    const int G = juce::jmin (W - S, 10);
    sidebar.setBounds (0, 0, S, H);
    panel.setBounds (S + G, 0, W - S - G, H);
    findMusic.setBounds (S + G, 0, W - S - G, H);
}

void LibraryScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    panel.refresh();
    sidebar.resized(); // its "New mix" button follows the crates above the mixes
    repaint();
    if (demoPending && state.library.analysesRunning == 0 && !state.library.importing())
        runDemoHooks();
}

juce::StringArray LibraryScreen::readyTrackIds (const tunelark::Library& library)
{
    juce::StringArray ids;
    for (const auto& t : library.tracks)
        if (t.stemStatus == tunelark::StemStatus::ready)
            ids.add (t.id);
    return ids;
}

juce::String LibraryScreen::firstTitleMatch (const tunelark::Library& library, const juce::String& text)
{
    for (const auto& t : library.tracks)
        if (t.title.containsIgnoreCase (text))
            return t.id;
    return {};
}

CdjExport::Options LibraryScreen::demoCdjOptions()
{
    CdjExport::Options options;
    // A relative path is taken from the working directory; getChildFile uses an absolute one as it
    // stands.
    options.dest = juce::File::getCurrentWorkingDirectory().getChildFile (tunelark::getEnv ("TUNELARK_DEMO_CDJ"));
    options.format = 0;
    options.full = true;
    options.xml = true;
    return options;
}

DenonExport::Options LibraryScreen::demoDenonOptions()
{
    DenonExport::Options options;
    options.dest = juce::File::getCurrentWorkingDirectory().getChildFile (tunelark::getEnv ("TUNELARK_DEMO_DENON"));
    options.folder = "Tunelark";
    options.stems = tunelark::getEnv ("TUNELARK_DEMO_DENON_STEMS") == "1";
    options.numbered = true;
    return options;
}

SpExport::Options LibraryScreen::demoSpOptions()
{
    SpExport::Options options;
    options.dest = juce::File::getCurrentWorkingDirectory().getChildFile (tunelark::getEnv ("TUNELARK_DEMO_SP"));
    auto model = tunelark::getEnv ("TUNELARK_DEMO_SP_MODEL");
    if (model.isEmpty())
        model = "mk2";
    // An unset variable and an unknown name both end as model 0, and the names are matched with
    // their case. Text that is no number reads as 0, so the start bar is raised to at least 1: "0"
    // gives 1, "2.5" stays 2.5.
    options.model = model == "sx" ? 1 : model == "808" ? 2 : 0;
    options.full = true;
    const auto bars = tunelark::getEnv ("TUNELARK_DEMO_SP_BARS");
    options.bars = (bars.isEmpty() ? juce::String ("0") : bars).getDoubleValue();
    const auto from = tunelark::getEnv ("TUNELARK_DEMO_SP_FROM");
    options.fromBar = juce::jmax (1.0, (from.isEmpty() ? juce::String ("1") : from).getDoubleValue());
    return options;
}

void LibraryScreen::runDemoHooks()
{
    // Cleared first, so the hooks never run twice.
    demoPending = false;
    auto& library = state.library;

    if (const auto n = std::atoi (tunelark::getEnv ("TUNELARK_DEMO_SELECT").toRawUTF8()); n > 0)
    {
        // Asking for 5 rows of a table with 3 selects rows 0 to 2. An empty table is skipped, as
        // its last row would be -1.
        const auto shown = juce::jmin (n, panel.table.getNumRows());
        if (shown > 0)
            panel.table.table.selectRangeOfRows (0, shown - 1);
    }

    if (tunelark::getEnv ("TUNELARK_DEMO_CDJ").isNotEmpty())
    {
        const auto ids = readyTrackIds (library);
        if (tunelark::getEnv ("TUNELARK_DEMO_CDJ_WINDOW") == "1")
            CdjExport::show (state, ids, this);
        else
            CdjExport::exportTo (state, ids, demoCdjOptions(), this);
    }

    if (tunelark::getEnv ("TUNELARK_DEMO_DENON").isNotEmpty())
    {
        // Unlike the other two exports, this one takes every track, whether its stems are ready or
        // not.
        juce::StringArray ids;
        for (const auto& t : library.tracks)
            ids.add (t.id);
        if (tunelark::getEnv ("TUNELARK_DEMO_DENON_WINDOW") == "1")
            DenonExport::show (state, ids, this);
        else
            DenonExport::exportTo (state, ids, demoDenonOptions(), this);
    }

    if (tunelark::getEnv ("TUNELARK_DEMO_SP").isNotEmpty())
    {
        const auto ids = readyTrackIds (library);
        if (tunelark::getEnv ("TUNELARK_DEMO_SP_WINDOW") == "1")
            SpExport::show (state, ids, this);
        else
            SpExport::exportTo (state, ids, demoSpOptions(), this);
    }

    if (const auto text = tunelark::getEnv ("TUNELARK_DEMO_PREVIEW"); text.isNotEmpty())
        if (const auto* track = library.findTrack (firstTitleMatch (library, text)))
            state.preview.play (track->id, juce::File (track->path), 0.3);

    if (const auto text = tunelark::getEnv ("TUNELARK_DEMO_INFO"); text.isNotEmpty())
        if (const auto id = firstTitleMatch (library, text); id.isNotEmpty())
            showInfo (id);

    if (const auto text = tunelark::getEnv ("TUNELARK_DEMO_ADD_TO_MIX"); text.isNotEmpty())
        if (const auto id = firstTitleMatch (library, text); id.isNotEmpty() && !library.mixes.empty())
        {
            // The mix id is copied before the library is changed. The track and the mix are looked
            // up after the add, so the printed entry count and stem status are those it leaves
            // behind.
            const auto mixId = library.mixes.front().id;
            library.addToMix (mixId, juce::StringArray (id));
            const auto* track = library.findTrack (id);
            const auto& mix = library.mixes.front();
            const auto status = track != nullptr ? track->stemStatus : tunelark::StemStatus::notSplit;
            std::printf ("[library] added \"%s\" to %s (%d tracks); stems %s\n", track != nullptr ? track->title.toRawUTF8() : "",
                         mix.name.toRawUTF8(), (int) mix.entries.size(),
                         status == tunelark::StemStatus::splitting ? "splitting"
                         : status == tunelark::StemStatus::ready   ? "ready"
                                                                   : "not split");
            std::fflush (stdout);
        }

    if (const auto target = tunelark::getEnv ("TUNELARK_DEMO_SWITCH"); target.isNotEmpty())
    {
        juce::Component::SafePointer<LibraryScreen> weak (this);
        tunelark::callAfterDelay (
            3000,
            [weak, target]
            {
                auto* screen = weak.getComponent();
                if (screen == nullptr)
                    return;
                std::printf ("[library] before switch: preview playing %d\n", screen->state.preview.isPlaying() ? 1 : 0);
                // The AppState is reached through its own reference before the switch, because
                // screen may dangle once setScreen returns. Any target other than "decks" selects
                // screen 1.
                auto& app = screen->state; // the switch may delete the screen
                app.setScreen (target == "decks" ? 2 : 1);
                std::printf ("[library] after switch to %s: preview playing %d\n", target.toRawUTF8(), app.preview.isPlaying() ? 1 : 0);
                std::fflush (stdout);
            });
    }
}
