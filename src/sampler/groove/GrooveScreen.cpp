/*
 * Builds the groove screen out of four panels, wires their controls to the shared SamplerStudio
 * and lays everything out by hand. Clicks and keys call the studio or the phrase helpers; the
 * studio's change messages come back through changeListenerCallback into refresh. The choice of
 * clip lives in the studio as a lane and a bar number, and the layout reads it to decide whether
 * the clip editor takes space. resized sizes the panels first, then one method per panel places
 * its controls in that panel's own coordinates. Several of those methods also set visibility, so a
 * change of source, tracks or selection needs a new layout to show.
 */
#include "sampler/groove/GrooveScreen.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "sampler/groove/GrooveClipEditor.h"
#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GrooveMasterStrip.h"
#include "sampler/groove/GroovePhraseList.h"
#include "sampler/groove/GrooveXYPad.h"
#include "sampler/pages/ScreenVisibility.h"
#include "sampler/pages/TrackPicker.h"
#include "sampler/studio/GroovePhrases.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour neutral{ 0xffebebeb };

void styleLabel (juce::Label& label, float height, int weight, juce::Colour colour)
{
    label.setFont (Theme::font (height, weight));
    label.setColour (juce::Label::textColourId, colour);
}

// One row of a panel being laid out from both ends; nothing is ever cut below 0.
struct Row
{
    // The free space still left in the row, as x positions; both takes move one end inwards and
    // left never passes right. From 14 to 214, takeLeft (80) returns 14 and leaves 94 to 214;
    // takeRight (150) then gets only the 120 that remain and returns 94.
    int left, right;
    int takeLeft (int n)
    {
        const int w = std::max (0, std::min (n, right - left));
        const int x = left;
        left += w;
        return x;
    }
    // Returns the left edge of the slot it took, so the result can serve directly as a component's
    // x. The slot may be narrower than n, which is why callers ask widthOf first.
    int takeRight (int n)
    {
        const int w = std::max (0, std::min (n, right - left));
        right -= w;
        return right;
    }
    // What a take of n would get right now. It has to be asked before the take, since afterwards
    // it measures the space that is left over.
    int widthOf (int n) const { return std::max (0, std::min (n, right - left)); }
};

// Widths for a row of items that each want `wanted` and can do with `least`:
// all they want when there is room, else each gives up the same share of what
// it could spare, never going below its least.
std::vector<int> squeeze (const std::vector<std::pair<int, int>>& items, int room)
{
    // For example, items { 100, 60 } and { 50, 50 } in a room of 130 want 150 and can do with 110.
    // The share is 20 / 40 = 0.5, so the first gets 60 + 20 = 80 and the second stays at 50.
    int wanted = 0, least = 0;
    for (const auto& [w, l] : items)
    {
        wanted += w;
        least += l;
    }
    std::vector<int> widths;
    // Equal sums would divide by zero, so they take a share of 1. A room below the sum of the
    // leasts gives 0, and the widths then add up to more than the room; Row cuts the excess when
    // they are placed.
    const double share = wanted > least ? juce::jlimit (0.0, 1.0, (double) (room - least) / (double) (wanted - least)) : 1.0;
    for (const auto& [w, l] : items)
        widths.push_back (wanted <= room ? w : l + (int) std::floor ((w - l) * share));
    // Rounding down keeps the squeezed widths from adding up to more than the room, at the cost of
    // a few unused pixels.
    return widths;
}

// One control of a row that wraps: its width, the gap after it, and where it
// sits in its row.
struct FlowItem
{
    juce::Component* component;
    int width, gapAfter, y, height;
};

// Lays items out left to right from x over `width`, in rows `rowHeight` high
// from y, starting a new row where the next item would not fit; returns the
// number of rows and where the last one ends. With place false it only counts.
std::pair<int, int> flowRows (const std::vector<FlowItem>& items, int x, int y, int width, int rowHeight, bool place)
{
    // `at` is the offset from x where the next item would start, trailing gap included, and it is
    // returned as the end of the last row. It is relative to x, so callers add x themselves.
    int rows = 1, at = 0;
    for (const auto& item : items)
    {
        // An item wider than the whole row is cut to the row's width. Together with the test for
        // at > 0 this means the first item of a row is placed there whatever its width, so no
        // empty row is ever started.
        const int w = std::min (item.width, width);
        if (at > 0 && at + w > width)
        {
            ++rows;
            at = 0;
        }
        if (place)
            item.component->setBounds (x + at, y + (rows - 1) * rowHeight + item.y, w, item.height);
        at += w + item.gapAfter;
    }
    return { rows, at };
}

// Places a component at the row's left, as wide as the row allows up to `width`.
void placeLeft (Row& row, juce::Component& c, int width, int y, int h)
{
    // Measured in a statement of its own because takeLeft changes the row, and C++ does not fix
    // the order in which the arguments of one call are evaluated.
    const int w = row.widthOf (width);
    c.setBounds (row.takeLeft (width), y, w, std::max (0, h));
}

void placeRight (Row& row, juce::Component& c, int width, int y, int h)
{
    const int w = row.widthOf (width);
    c.setBounds (row.takeRight (width), y, w, std::max (0, h));
}
} // namespace

//==============================================================================
GrooveScreen::Panel::Panel() : help ("getting-started")
{
    // Added hidden: the screen's constructor shows the button once it has given it the path of
    // this panel's own help section.
    addChildComponent (help);
}

void GrooveScreen::Panel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    // The title's band is 14 high, less in a panel under 34 high, and has 16 free on both sides.
    const juce::Rectangle<float> band (16.0f, 10.0f, (float) std::max (w - 32, 0), (float) std::min (std::max (h - 20, 0), 14));
    // A repaint below the title lays out no text.
    if (title.isEmpty() || !g.clipRegionIntersects (band.getSmallestIntegerContainer().expanded (4)))
        return;
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (10.0f, 4));
    Theme::drawTrackedText (g, title.toUpperCase(), band, juce::Justification::centredLeft, 1.2f);
}

void GrooveScreen::Panel::resized()
{
    // The default place is the top right corner. This runs from setBounds when the size changes,
    // so layoutGroovePanel, which centres its button vertically instead, has to come after the
    // panel has been sized.
    help.setBounds (getWidth() - 40, 4, 28, 26);
}

//==============================================================================
GrooveScreen::GrooveScreen (AppState& s)
    : state (s), studio (&s.samplerStudio()), playButton ("Play", Theme::Icon::play, Theme::red), tempoBox ("BPM", 40, 250, 0.1, 1),
      followToggle ("Follow decks", Theme::deckB), barsChoice ({ "4", "8", "16", "32", "64" }, Theme::textDim),
      recordButton ("Record", Theme::Icon::dot, neutral), exportButton ("Export to library", Theme::Icon::import, neutral),
      undoButton ("Undo", std::nullopt, neutral), redoButton ("Redo", std::nullopt, neutral),
      sourceChoice ({ "Phrases", "From library" }, Theme::textDim),
      phraseLengthChoice ({ "1 bar", "2 bars", "4 bars", "8 bars" }, Theme::red),
      recordMasterButton ("Record master", Theme::Icon::dot, neutral), recordPadsButton ("Record pads", Theme::Icon::padsTab, neutral),
      fromBarBox ("From bar", 1, 999, 1, 0), addPhraseButton ("Add phrase", Theme::Icon::plus, Theme::red),
      addTrackButton ("Add track", Theme::Icon::plus, neutral),
      addRecordingTrackButton ("Add recording track", Theme::Icon::vocals, neutral), takeButton ("Record take", Theme::Icon::dot, neutral),
      takeStartChoice ({ "NEXT BAR", "NOW" }, Theme::textDim), loopToggle ("LOOP", Theme::red), overdubToggle ("OVERDUB", Theme::warning),
      loopBarsChoice ({ "1", "2", "4", "8" }, Theme::textDim), relinker (*studio)
{
    setComponentID ("GrooveScreen");
    barsCaption.setText ("BARS", juce::dontSendNotification);
    // The index of "4 bars". This choice is passed on as an index from 0 to 3, not as a number of
    // bars, so its labels can't be reordered without changing what the phrase helpers receive.
    phraseLengthChoice.setSelected (2);
    fromBarBox.setValue (1);

    groovePanel.title = "Groove";
    phrasesPanel.title = "Phrases";
    tracksPanel.title = "Tracks";
    xyPanel.title = "XY effect";
    const std::pair<Panel*, const char*> anchors[] = { { &groovePanel, "groove#record-and-export" },
                                                       { &phrasesPanel, "groove#make-phrases" },
                                                       { &tracksPanel, "groove#arrange-the-groove" },
                                                       { &xyPanel, "groove#xy-effect" } };
    for (const auto& [panel, anchor] : anchors)
    {
        addAndMakeVisible (*panel);
        panel->help.helpPath = anchor;
        panel->help.setVisible (true);
    }

    // These have to exist before the lists below dereference them, and before the first resized,
    // which uses them without a null check.
    phraseList = std::make_unique<PhraseList> (*studio);
    trackPicker = std::make_unique<samplerui::TrackPicker> (state);
    lanes = std::make_unique<Lanes> (*studio, *this);
    xyPad = std::make_unique<XYPad> (*studio);
    masterStrip = std::make_unique<MasterStrip> (*studio);
    clipEditor = std::make_unique<ClipEditor> (*studio);
    // The callbacks hold a safe pointer, which turns null when the screen is deleted, so one that
    // arrives late does nothing instead of reaching a dead screen.
    juce::Component::SafePointer<GrooveScreen> self (this);
    clipEditor->onClose = [self]
    {
        if (self != nullptr)
            self->refresh();
    };
    phraseList->onRelink = [self] (juce::String id)
    {
        if (self != nullptr)
            self->relink (id);
    };

    // The controls are children of their panels, not of the screen, so their bounds are measured
    // from the panel's top left corner.
    for (auto* c : std::initializer_list<juce::Component*>{ &playButton, &tempoBox, &followToggle, &barsChoice, &barsCaption,
                                                            &recordingStatus, &recordButton, &exportButton, &undoButton, &redoButton })
        groovePanel.addAndMakeVisible (c);
    for (auto* c :
         std::initializer_list<juce::Component*>{ &sourceChoice, phraseList.get(), &phraseLengthChoice, &recordMasterButton,
                                                  &recordPadsButton, trackPicker.get(), &fromBarBox, &addPhraseButton, &tipLabel })
        phrasesPanel.addAndMakeVisible (c);
    for (auto* c : std::initializer_list<juce::Component*>{ lanes.get(), &addTrackButton, &addRecordingTrackButton })
        tracksPanel.addAndMakeVisible (c);
    // Starts hidden; layoutTracksPanel shows it only while the selection in the studio lies on an
    // existing clip.
    tracksPanel.addChildComponent (*clipEditor);
    for (auto* c : std::initializer_list<juce::Component*>{ &takeButton, &takeStartChoice, &loopToggle, &loopBarsChoice, &overdubToggle,
                                                            &takeStatus, &missingNotice })
        tracksPanel.addAndMakeVisible (c);
    xyPanel.addAndMakeVisible (*xyPad);
    xyPanel.addAndMakeVisible (*masterStrip);

    playButton.setTooltip ("Play the groove (Space). Following the decks, it starts on their next bar.");
    followToggle.setTooltip ("Take the tempo from the playing deck and start on its next bar");
    recordButton.setTooltip ("Record what the groove plays (with the XY effect); it goes into your library when you stop");
    exportButton.setTooltip ("Render the groove once to a WAV in your library, ready for the decks or a mix");
    undoButton.setTooltip ("Undo the last change to the groove (Ctrl+Z), up to 12");
    redoButton.setTooltip ("Redo (Shift+Ctrl+Z)");
    // Side by side in a narrow panel, each keeps the word that tells it apart.
    recordMasterButton.shortLabel = "Master";
    recordPadsButton.shortLabel = "Pads";
    recordMasterButton.setTooltip ("Record the decks as a phrase, from the playing deck's next bar");
    recordPadsButton.setTooltip ("Record the Pads screen's pattern as a phrase, from its next bar");
    addPhraseButton.setTooltip ("Make a phrase of the picked track (or stem), from that bar");
    addRecordingTrackButton.setTooltip ("Add a recording track (up to four): record the mics or the inputs onto it");
    takeButton.setTooltip ("Record onto the armed lane (R) at the playhead: on the next bar, or now. Starts the groove when it's stopped.");
    for (auto* b : takeStartChoice.buttons)
        b->setTooltip ("Start the take on the next bar, or at once");
    loopToggle.setTooltip ("Loop recording: record the bars from the next bar over and over, each pass a take (or a layer with Overdub)");
    for (auto* b : loopBarsChoice.buttons)
        b->setTooltip ("Bars a loop pass records");
    overdubToggle.setTooltip ("Overdub: add layers to the recording already on the lane (right-click its clip to undo the last layer)");

    playButton.onClick = [this] { playPressed(); };
    tempoBox.onChange = [this] (double v) { tempoChanged (v); };
    // The new value is the opposite of the stored setting, not of what the toggle shows. With
    // nothing stored following counts as on, so a first click turns it off.
    followToggle.onClick = [this] { studio->setGrooveFollow (!state.settings().getBoolValue ("groove.follow", true)); };
    barsChoice.onChange = [this] (int i)
    {
        // Indexed by the button's position, in the order of the labels given to barsChoice: the
        // third button, "16", arrives as 2 and gives 16. A new length needs its label, its entry
        // here and the bound below changed together.
        static constexpr int lengths[] = { 4, 8, 16, 32, 64 };
        if (i >= 0 && i < 5)
            studio->setGrooveBars (lengths[i]);
    };
    recordButton.onClick = [this] { studio->toggleRecording (true); };
    exportButton.onClick = [this] { grooveexport::tellExported (grooveexport::exportGroove (*studio)); };
    undoButton.onClick = [this] { studio->undoGroove(); };
    redoButton.onClick = [this] { studio->redoGroove(); };
    // A layout is enough to switch pages, because layoutPhrasesPanel shows and hides the controls
    // of the two sources.
    sourceChoice.onChange = [this] (int) { resized(); };
    recordMasterButton.onClick = [this] { groovephrases::recordMaster (*studio, phraseLengthChoice.selected); };
    recordPadsButton.onClick = [this] { groovephrases::recordPads (*studio, phraseLengthChoice.selected); };
    addPhraseButton.onClick = [this]
    {
        if (trackPicker->selectedId.isEmpty())
            tell ("Pick a track in the list first.");
        else
            makePhraseFromTrack (trackPicker->selectedId, trackPicker->pickedStem());
        sourceChoice.setSelected (0);
        resized();
    };
    addTrackButton.onClick = [this] { addLane(); };
    addRecordingTrackButton.onClick = [this] { addRecordingLane(); };
    takeButton.onClick = [this] { takePressed(); };
    takeStartChoice.onChange = [this] (int) { storeRecordOptions(); };
    loopBarsChoice.onChange = [this] (int) { storeRecordOptions(); };
    // The handler flips `on` and repaints before storing, so that storeRecordOptions runs with the
    // toggle already in its new state.
    loopToggle.onClick = [this]
    {
        loopToggle.on = !loopToggle.on;
        loopToggle.repaint();
        storeRecordOptions();
    };
    overdubToggle.onClick = [this]
    {
        overdubToggle.on = !overdubToggle.on;
        overdubToggle.repaint();
        storeRecordOptions();
    };

    styleLabel (barsCaption, 9.0f, 4, Theme::textFaint);
    styleLabel (recordingStatus, 12.0f, 2, Theme::red);
    styleLabel (tipLabel, 11.0f, 0, Theme::textFaint);
    tipLabel.setJustificationType (juce::Justification::topLeft);
    styleLabel (takeStatus, 12.0f, 2, Theme::red);
    styleLabel (missingNotice, 11.5f, 2, Theme::red);
    // Captions keep the case they are written in. layoutGroovePanel copies this flag when it
    // measures captions, so it belongs before the first layout.
    for (auto* b : { &playButton, &recordButton, &exportButton, &undoButton, &redoButton, &takeButton })
        b->caps = false;

    // From here on each change message of the studio ends in refresh. Registering sends none by
    // itself, so the first refresh is called directly below.
    studio->addChangeListener (this);
    setWantsKeyboardFocus (true);
    refresh();

    if (const auto script = tunelark::getEnv ("TUNELARK_DEMO_GROOVE"); script.isNotEmpty())
    {
        // Split at spaces with no quote characters, so quoting can't keep two words of the script
        // together.
        const auto words = juce::StringArray::fromTokens (script, " ", {});
        runDemoAfter (3000, words, 0);
    }
}

GrooveScreen::~GrooveScreen()
{
    // The broadcaster keeps a plain pointer to its listener, and the studio is only referred to
    // here, not owned; left registered, the next change would call a deleted screen.
    studio->removeChangeListener (this);
    stopTimer();
    relinker.chooser.reset();
}

//==============================================================================
void GrooveScreen::relink (const juce::String& phraseId)
{
    relinker.relink (phraseId);
}

void GrooveScreen::makePhraseFromTrack (const juce::String& trackId, std::optional<tunelark::StemKind> stem)
{
    // The length goes along as the index of the choice, while the bar is the number in the box
    // with any fraction cut off.
    groovephrases::makePhraseFromTrack (*studio, trackId, stem, phraseLengthChoice.selected, (int) fromBarBox.value);
}

void GrooveScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void GrooveScreen::visibilityChanged()
{
    samplerui::screenVisibilityChanged (*this, *this);
}

bool GrooveScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Space and Escape count only without Shift, Ctrl or Alt, so combinations with those keys stay
    // free for others. Returning true uses up the key; false lets it travel on to the parent
    // component.
    const bool plain = !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey && plain)
    {
        playPressed();
        return true;
    }
    if ((code == 'Z' || code == 'z') && mods.isCtrlDown())
    {
        if (mods.isShiftDown())
            studio->redoGroove();
        else
            studio->undoGroove();
        return true;
    }
    // Escape is taken only while a clip is selected. A lane of -1 is what selectedClipExists reads
    // as no selection.
    if (code == juce::KeyPress::escapeKey && plain && studio->selectedClipTrack >= 0)
    {
        studio->selectedClipTrack = -1;
        refresh();
        return true;
    }
    return false;
}

//==============================================================================
// Layout

void GrooveScreen::resized()
{
    auto r = juce::Rectangle<int> (12, 12, std::max (0, getWidth() - 24), std::max (0, getHeight() - 24));
    groovePanel.setBounds (r.removeFromTop (74));
    r.removeFromTop (12);
    const int inner = std::max (0, getWidth() - 24);
    // The side columns grow with the window from a fixed minimum: 960 / 4 is 240 and 880 / 4 is
    // 220, so neither jumps at its threshold. At an inner width of 1300 the phrases get 310,
    // leaving 978; the XY panel takes 244 and the tracks the remaining 722.
    phrasesPanel.setBounds (r.removeFromLeft (inner >= 960 ? std::min (inner / 4, 310) : 240));
    r.removeFromLeft (12);
    const int rest = r.getWidth();
    xyPanel.setBounds (r.removeFromRight (rest >= 880 ? std::min (rest / 4, 300) : 220));
    r.removeFromRight (12);
    tracksPanel.setBounds (r);

    // The panels need their new bounds before this point, since each method reads its panel's
    // size.
    layoutGroovePanel();
    layoutPhrasesPanel();
    layoutTracksPanel();
    layoutXyPanel();
}

void GrooveScreen::layoutGroovePanel()
{
    const int pw = groovePanel.getWidth(), ph = groovePanel.getHeight();
    Row row{ 16, 16 + std::max (pw - 32, 0) };
    // Centres a row 42 high: a panel of 74 gives 12 + (50 - 42) / 2 = 16. Lower controls add an
    // offset to this to sit on the same centre line.
    const int y0 = 12 + (std::max (ph - 24, 0) - 42) / 2;
    groovePanel.help.setBounds (pw - 44, (ph - 26) / 2, 28, 26);

    // A narrow window squeezes the row rather than losing its last buttons:
    // gaps and widths shrink to what keeps each caption whole, and past that
    // the export button keeps only its icon (its tooltip names it).
    const auto fitting = [] (const ChromeButton& b, const juce::String& caption)
    {
        // A throwaway button with the same look measures a caption the real one may not be showing
        // now. Taking the larger of "Play" and "Stop", for instance, keeps the row from shifting
        // when the caption changes.
        ChromeButton probe (caption, b.icon, b.accent);
        probe.caps = b.caps;
        probe.textHeight = b.textHeight;
        return probe.getLeastWidth();
    };
    const int recordLeast = std::max (fitting (recordButton, "Record"), fitting (recordButton, "Stop recording"));
    const int undoLeast = std::max (fitting (undoButton, "Undo"), fitting (redoButton, "Redo"));
    // Each pair is the wanted and the least width, and the position matters: w[0] to w[8] are used
    // from the left end, w[9] to w[17] from the right end inwards. Inserting an entry means
    // renumbering the uses below and items[10], the export button.
    std::vector<std::pair<int, int>> items{
        { 80, 72 },
        { 100, std::max (fitting (playButton, "Play"), fitting (playButton, "Stop")) },
        { 10, 6 },
        { 84, 84 },
        { 10, 6 },
        { 110, 100 },
        { 16, 8 },
        { 38, 34 },
        { 200, 150 },
        { 36, 36 },
        { 170, fitting (exportButton, exportButton.label) },
        { 8, 6 },
        { 140, recordLeast },
        { 12, 8 },
        { 70, undoLeast },
        { 6, 4 },
        { 70, undoLeast },
        { 12, 8 },
    };
    int least = 0;
    for (const auto& item : items)
        least += item.second;
    if (least > row.right - row.left)
        items[10] = { 52, 52 };
    const auto w = squeeze (items, row.right - row.left);

    row.takeLeft (w[0]);
    placeLeft (row, playButton, w[1], y0 + 4, 34);
    row.takeLeft (w[2]);
    placeLeft (row, tempoBox, w[3], y0, 42);
    row.takeLeft (w[4]);
    placeLeft (row, followToggle, w[5], y0 + 6, 30);
    row.takeLeft (w[6]);
    placeLeft (row, barsCaption, w[7], y0, 42);
    placeLeft (row, barsChoice, w[8], y0 + 7, 28);
    // Keeps the right end free for the help button: 28 for the button and 8 of gap.
    row.takeRight (w[9]);
    placeRight (row, exportButton, w[10], y0 + 4, 34);
    row.takeRight (w[11]);
    placeRight (row, recordButton, w[12], y0 + 4, 34);
    row.takeRight (w[13]);
    placeRight (row, redoButton, w[14], y0 + 4, 34);
    row.takeRight (w[15]);
    placeRight (row, undoButton, w[16], y0 + 4, 34);
    row.takeRight (w[17]);
    // The status gets whatever lies between the two groups. The wanted widths add up to 1172, so
    // in a narrower row almost nothing is left for it.
    recordingStatus.setBounds (row.left, y0, std::max (0, row.right - row.left), 42);
}

void GrooveScreen::layoutPhrasesPanel()
{
    const int pw = phrasesPanel.getWidth(), ph = phrasesPanel.getHeight();
    const int c = std::max (pw - 28, 0);
    auto area = juce::Rectangle<int> (14, 12, c, std::max (ph - 24, 0));
    area.removeFromTop (22);
    sourceChoice.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    const bool library = sourceChoice.selected == 1;
    // The height of the controls under the list: 26 for the length choice and 8 of gap, then 48
    // for the library's bar box and button, or 32 + 6 + 44 for the record buttons and the tip.
    auto block = area.removeFromBottom (library ? 82 : 116);
    auto list = area;
    list.removeFromBottom (8);

    phraseList->setVisible (!library);
    recordMasterButton.setVisible (!library);
    recordPadsButton.setVisible (!library);
    tipLabel.setVisible (!library);
    trackPicker->setVisible (library);
    fromBarBox.setVisible (library);
    addPhraseButton.setVisible (library);
    (library ? (juce::Component&) *trackPicker : (juce::Component&) *phraseList).setBounds (list);

    phraseLengthChoice.setBounds (block.removeFromTop (26));
    block.removeFromTop (8);
    if (library)
    {
        auto box = block.removeFromLeft (80).withHeight (std::min (42, block.getHeight()));
        fromBarBox.setBounds (box);
        block.removeFromLeft (8);
        addPhraseButton.setBounds (block.getX(), box.getY() + 4, block.getWidth(), std::max (0, box.getHeight() - 8));
    }
    else
    {
        auto buttons = block.removeFromTop (32);
        recordMasterButton.setBounds (buttons.removeFromLeft (c / 2 - 3));
        buttons.removeFromLeft (6);
        recordPadsButton.setBounds (buttons);
        block.removeFromTop (6);
        tipLabel.setBounds (block);
    }
}

void GrooveScreen::layoutTracksPanel()
{
    const int pw = tracksPanel.getWidth(), ph = tracksPanel.getHeight();
    const int j = std::max (pw - 28, 0);
    const int l = std::max (ph - 24, 0);
    const int m = std::min (l, 22);

    Row strip{ 14, 14 + j };
    // Leaves the corner to the help button that Panel::resized puts there.
    strip.takeRight (34);
    const int buttonY = 12 - (24 - m) / 2;
    // The button keeps its full width w even when its slot was cut short; it is then centred on
    // the slot and reaches past both its ends.
    const auto centreOn = [buttonY] (juce::Component& b, int slotX, int slotW, int w)
    { b.setBounds (slotX + slotW / 2 - w / 2, buttonY, w, 24); };
    const int recW = strip.widthOf (178);
    centreOn (addRecordingTrackButton, strip.takeRight (178), recW, 178);
    strip.takeRight (8);
    const int addW = strip.widthOf (110);
    const int addX = strip.takeRight (110);
    centreOn (addTrackButton, addX, addW, 110);
    strip.takeLeft (80);
    // Too little room beside the buttons: the notice takes a line of its own under them.
    const bool noticeLine = addX - 8 - strip.left < 220;
    missingNotice.setBounds (strip.left, 12, std::max (0, addX - 8 - strip.left), m);

    // Counted afresh at each layout. A button disappears at 8 ordinary or 4 recording tracks, but
    // its slot stays reserved, so the other one doesn't move.
    int ordinary = 0, recording = 0;
    for (const auto& t : studio->groove.tracks)
        (t.recording ? recording : ordinary)++;
    addTrackButton.setVisible (ordinary < 8);
    addRecordingTrackButton.setVisible (recording < 4);

    auto area = juce::Rectangle<int> (14, 12 + m, j, std::max (0, l - m));
    if (noticeLine)
    {
        // Starts the notice 2 below the buttons: normally they end at 35 and the area begins at
        // 34, so 3 are removed.
        area.removeFromTop (std::max (0, buttonY + 24 + 2 - area.getY()));
        missingNotice.setBounds (area.removeFromTop (std::min (20, area.getHeight())));
    }

    // The take controls, in as many rows as the width needs, and the status
    // line beside them where it has room for its sentences, else under them.
    const std::vector<FlowItem> takeRow{ { &takeButton, 140, 10, 2, 30 },
                                         { &takeStartChoice, 150, 14, 4, 26 },
                                         { &loopToggle, 58, 4, 4, 26 },
                                         { &loopBarsChoice, 124, 14, 4, 26 },
                                         { &overdubToggle, 84, 12, 4, 26 } };
    // A first pass only counts, because the rows are placed from the bottom and their height must
    // be known first. At a width of 400 the first three controls fill 372, the loop lengths start
    // a second row, and the result is 2 rows ending at 234. The placing pass must use the same
    // items and width to agree with it.
    const auto [rows, lastRowEnd] = flowRows (takeRow, area.getX(), 0, area.getWidth(), 34, false);
    // Beside them only with room for the longest of its usual lines, the arming hint.
    const auto hintWidth = (int) std::ceil (takeStatus.getFont().getStringWidthFloat (armHint)) + takeStatus.getBorderSize().getLeftAndRight();
    const bool statusBeside = area.getWidth() - lastRowEnd >= hintWidth;
    const int statusHeight = statusBeside ? 0 : 22;
    auto rowArea = area.removeFromBottom (rows * 34 + statusHeight);
    flowRows (takeRow, rowArea.getX(), rowArea.getY(), rowArea.getWidth(), 34, true);
    if (statusBeside)
        takeStatus.setBounds (rowArea.getX() + lastRowEnd, rowArea.getBottom() - 34, std::max (0, rowArea.getWidth() - lastRowEnd), 34);
    else
        takeStatus.setBounds (rowArea.removeFromBottom (statusHeight));
    area.removeFromBottom (8);

    // The editor takes its 50 and the gap from the lanes' height, so they shrink when a clip is
    // selected and get the space back afterwards.
    const bool editor = selectedClipExists();
    clipEditor->setVisible (editor);
    if (editor)
    {
        clipEditor->setBounds (area.removeFromBottom (50));
        area.removeFromBottom (8);
    }
    area.removeFromTop (6);
    lanes->setBounds (area);
}

void GrooveScreen::layoutXyPanel()
{
    const int pw = xyPanel.getWidth(), ph = xyPanel.getHeight();
    const int z = std::max (pw - 28, 0);
    auto area = juce::Rectangle<int> (14, 12, z, std::max (ph - 24, 0));
    area.removeFromTop (22);
    masterStrip->setBounds (area.removeFromBottom (60));
    area.removeFromBottom (14);
    // Never taller than it is wide: in a high panel the pad is square and the spare height stays
    // empty above the master strip. The 34 is the top margin of 12 plus the 22 of the title.
    xyPad->setBounds (14, 34, z, std::min (area.getHeight(), z));
}

bool GrooveScreen::selectedClipExists() const
{
    const auto& tracks = studio->groove.tracks;
    const int lane = studio->selectedClipTrack;
    // The selection is only a pair of numbers and can outlast the track it named, so the lane is
    // checked before it is used as an index.
    if (lane < 0 || lane >= (int) tracks.size())
        return false;
    const int bar = studio->selectedClipBar;
    for (const auto& clip : tracks[(size_t) lane].clips)
        if (clip.bar <= bar && bar < clip.bar + clip.bars)
            return true;
    return false;
}
