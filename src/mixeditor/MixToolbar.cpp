/*
 * Builds the mix editor's toolbar and turns its buttons, typed fields and mouse gestures into
 * calls on the controller, which holds the current mix, playhead, zoom and selection. Tempo edits
 * pass through storeBpm and zoom clicks through zoomBy, so limits and notification sit in one
 * place each. In the other direction refresh and updateClock copy controller state into the
 * widgets and the cached clock text, which paint then draws. The layout pass must run whenever the
 * name, clock unit or undo button changes, because it also sets the clock and tempo areas that
 * painting and mouse handling rely on.
 */
#include "mixeditor/MixToolbar.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "libraryui/WaveformPainters.h"
#include "mixeditor/AutoOrderPreview.h"
#include "mixeditor/MixEditorController.h"
#include "ui/DelayedCalls.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// Settings key for the clock unit; a missing value reads as false, which means time. The layout
// reads it too, since the bars clock gets a wider slot.
constexpr const char* clockBarsKey = "mix.clockBars";
// commitBpmField ignores typed values outside this range, while storeBpm clamps to it, so drags
// and nudges stop at the ends.
constexpr double lowestBpm = 60.0, highestBpm = 200.0;
// Zooming out multiplies by 1 / zoomStep, so one click each way returns to the same scale unless a
// limit was hit.
constexpr double zoomStep = 1.4;
// A vertical move this far turns a press on the tempo into a drag.
constexpr int dragThreshold = 4;

const juce::String autoOrderTip = "Auto order: put the tracks in the best order for key and tempo (shows the new order first)";

// Halves go away from zero, as std::round does.
double roundTo (double value, double step)
{
    // For example 124.37 with step 0.5 gives 248.74, rounds to 249 and comes back as 124.5.
    return std::round (value / step) * step;
}

void styleField (MixToolbar::FieldEditor& field)
{
    field.setFont (Theme::font (18.0f, 3));
    field.setIndents (6, 4);
    field.setSelectAllWhenFocused (true);
    field.setColour (juce::TextEditor::backgroundColourId, Theme::control);
    field.setColour (juce::TextEditor::outlineColourId, Theme::outline);
    field.setColour (juce::TextEditor::focusedOutlineColourId, Theme::textDim);
    field.setColour (juce::TextEditor::textColourId, Theme::text);
}

void iconButton (IconButton& b, int kind, juce::Colour colour, const juce::String& tip)
{
    b.iconKind = kind;
    b.colour = colour;
    b.setTooltip (tip);
}

void print (const juce::String& line)
{
    std::printf ("[toolbar] %s\n", line.toRawUTF8());
    // Flushed per line so the output shows up at once even when stdout is a pipe and therefore
    // buffered.
    std::fflush (stdout);
}
} // namespace

MixToolbar::MixToolbar (MixEditorController& c)
    : controller (c), playButton ("Play", Theme::Icon::play, Theme::info),
      autoOrderButton ("Auto order", Theme::Icon::magicWand, juce::Colour (0xfff5811f)),
      undoButton ("Undo", std::nullopt, juce::Colour (0xffebebeb))
{
    playButton.primaryColour = Theme::red;
    playButton.primary = true;
    playButton.hasMenu = true;
    playButton.textHeight = 14.0f;
    playButton.setTooltip ("Play / pause the mix (Space). Shift-click plays from the selected track or transition; the arrow has more "
                           "ways to start");
    // The button has one click callback for two zones; playClicked tells the arrow from the main
    // part by the mouse position.
    playButton.onClick = [this] { playClicked(); };

    iconButton (prevButton, Theme::Icon::backToStart, Theme::textSoft, "Previous transition (back to the start from the first)");
    prevButton.onClick = [this] { controller.jumpTransition (-1); };
    iconButton (nextButton, Theme::Icon::skipToEnd, Theme::textSoft, "Next transition");
    nextButton.onClick = [this] { controller.jumpTransition (1); };

    styleField (timeField);
    timeField.setTooltip ("Type a time (2:11) or a bar (57, or 57.2 for its second beat), then Return");
    timeField.onReturnKey = [this] { commitTimeField(); };
    // Shared by focus loss and Escape: both drop what was typed, so only Return moves the
    // playhead. The tempo field differs, as it also commits on focus loss.
    const auto hideTime = [this]
    {
        timeField.setVisible (false);
        repaint();
    };
    timeField.onFocusLost = hideTime;
    timeField.onEscapeKey = hideTime;

    styleField (bpmField);
    // Six characters are enough for "200.0"; with no minus sign or letters allowed, what remains
    // to check on commit is the range.
    bpmField.setInputRestrictions (6, "0123456789.");
    bpmField.setTooltip ("Type a tempo (60-200), then Return; Up / Down nudge 0.5 (Shift 0.1)");
    bpmField.onReturnKey = [this] { commitBpmField(); };
    bpmField.onFocusLost = [this]
    {
        // Hiding a focused field makes it lose focus. Return and Escape both hide it first, so
        // this test keeps Return from committing twice and Escape from committing at all.
        if (bpmField.isVisible())
            commitBpmField();
    };
    bpmField.onEscapeKey = [this]
    {
        bpmField.setVisible (false);
        repaint();
    };
    bpmField.onNudge = [this] (int direction, bool fine)
    {
        if (auto* mix = controller.currentMix())
        {
            // Rounding to 0.1 in both modes keeps a typed fraction: 124.3 nudged up becomes 124.8,
            // not 125.0.
            storeBpm (roundTo (mix->masterBPM + direction * (fine ? 0.1 : 0.5), 0.1));
            // The tempo is read back from the mix because storeBpm may have clamped it; a nudge up
            // at 200.0 shows 200.0 again.
            bpmField.setText (juce::String (controller.currentMix()->masterBPM, 1), juce::dontSendNotification);
            bpmField.selectAll();
        }
    };

    unitSwitch.setTooltip ("Show the position as time or as bars and beats");
    unitSwitch.onClick = [this]
    {
        auto& settings = controller.app.settings();
        settings.setValue (clockBarsKey, !settings.getBoolValue (clockBarsKey, false));
        // Emptying the cached text makes the updateClock call inside refresh see a change and
        // repaint the clock.
        clockText = {};
        refresh();
        // The clock slot is 118 wide for bars and 104 for time, so everything after it moves.
        resized();
    };

    nameField.setFont (Theme::font (17.0f, 2));
    nameField.setTextToShowWhenEmpty ("Mix name", Theme::textFaint);
    nameField.setIndents (0, 6);
    nameField.setSelectAllWhenFocused (true);
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    nameField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, Theme::outline);
    nameField.setColour (juce::TextEditor::textColourId, Theme::text);
    nameField.setTooltip (renameTip);
    nameField.onTextChange = [this] { updateNameTip(); };
    nameField.onReturnKey = [this]
    {
        // Dropping focus afterwards fires onFocusLost and so commitName again; that second call
        // finds the name unchanged and does nothing.
        commitName();
        juce::Component::unfocusAllComponents();
    };
    nameField.onFocusLost = [this] { commitName(); };
    nameField.onEscapeKey = [this]
    {
        // The stored name must go back before focus is dropped, because losing focus commits
        // whatever text the field holds.
        if (const auto* mix = controller.currentMix())
            nameField.setText (mix->name, juce::dontSendNotification);
        juce::Component::unfocusAllComponents();
    };

    iconButton (mixMenuButton, Theme::Icon::chevronsUpDown, Theme::textFaint, "Switch to another mix or start a new one");
    mixMenuButton.onClick = [this] { showMixMenu(); };

    bpmStepper.setTooltip ("Master BPM up / down 0.5");
    bpmStepper.onStep = [this] (int step)
    {
        if (const auto* mix = controller.currentMix())
            storeBpm (roundTo (mix->masterBPM + step * 0.5, 0.5));
    };

    iconButton (zoomOutButton, Theme::Icon::minus, Theme::textSoft, "Zoom out (Ctrl+scroll on the timeline)");
    zoomOutButton.onClick = [this] { zoomBy (1.0 / zoomStep); };
    iconButton (zoomInButton, Theme::Icon::plus, Theme::textSoft, "Zoom in (Ctrl+scroll on the timeline)");
    zoomInButton.onClick = [this] { zoomBy (zoomStep); };
    iconButton (fitButton, Theme::Icon::fitWidth, Theme::textSoft, "Fit the whole mix");
    fitButton.onClick = [this] { controller.zoomToFit(); };

    browserToggle.setTooltip ("Show or hide the track browser (drag its top edge to resize it)");
    browserToggle.onClick = [this]
    {
        // The flag lives in the controller; refresh copies it back into the toggle's browserShown,
        // so the button keeps no truth of its own.
        controller.browserVisible = !controller.browserVisible;
        if (controller.onMixChanged)
            controller.onMixChanged();
    };

    autoOrderButton.textHeight = 14.0f;
    autoOrderButton.caps = false;
    autoOrderButton.setTooltip (autoOrderTip);
    autoOrderButton.onClick = [this] { showAutoOrder(); };

    undoButton.textHeight = 13.0f;
    undoButton.caps = false;
    undoButton.setTooltip ("Put the tracks back in the order they had before Auto order");
    undoButton.onClick = [this] { controller.undoOrder(); };

    // Everything is added hidden first. The second list shows the permanent controls, which leaves
    // the two typing fields and the undo button hidden until openField or refresh brings them up.
    for (auto* child : std::initializer_list<juce::Component*>{ &playButton, &prevButton, &nextButton, &timeField, &bpmField, &unitSwitch,
                                                                &nameField, &mixMenuButton, &bpmStepper, &zoomOutButton, &zoomInButton,
                                                                &fitButton, &browserToggle, &autoOrderButton, &undoButton })
        addChildComponent (child);
    for (auto* child : std::initializer_list<juce::Component*>{ &playButton, &prevButton, &nextButton, &unitSwitch, &nameField,
                                                                &mixMenuButton, &bpmStepper, &zoomOutButton, &zoomInButton, &fitButton,
                                                                &browserToggle, &autoOrderButton })
        child->setVisible (true);

    // With this environment variable set, one named action runs 2.5 seconds after construction.
    // The weak pointer covers a toolbar deleted in the meantime, and isShowing skips one that is
    // not on screen.
    if (const auto demo = tunelark::getEnv ("TUNELARK_DEMO_TOOLBAR"); demo.isNotEmpty())
    {
        juce::Component::SafePointer<MixToolbar> weak (this);
        tunelark::callAfterDelay (2500,
                                  [weak, demo]
                                  {
                                      if (auto* toolbar = weak.getComponent(); toolbar != nullptr && toolbar->isShowing())
                                          toolbar->runDemoAction (demo);
                                  });
    }

    refresh();
}

MixToolbar::~MixToolbar() = default;

//==============================================================================
void MixToolbar::refresh()
{
    // Brings the widgets in line with the controller after a change to the mix, zoom, browser or
    // settings. With no current mix, the entry count is 0 and the track-dependent buttons are
    // disabled.
    const auto* mix = controller.currentMix();
    // A field with keyboard focus is left alone, so a refresh during a rename doesn't wipe the
    // half-typed name.
    if (mix != nullptr && !nameField.hasKeyboardFocus (true) && nameField.getText() != mix->name)
    {
        nameField.setText (mix->name, juce::dontSendNotification);
        // With the caret at the front, a name longer than the field shows its beginning rather
        // than its end.
        nameField.setCaretPosition (0);
        // A longer name may fit where the shorter one left room.
        resized();
    }

    const auto entries = mix != nullptr ? mix->entries.size() : 0;
    // One track is enough to play or go back to the start, but a next transition and a new order
    // need two.
    playButton.setEnabled (entries >= 1);
    prevButton.setEnabled (entries >= 1);
    nextButton.setEnabled (entries >= 2);
    autoOrderButton.setEnabled (entries >= 2);

    unitSwitch.showsBars = controller.app.settings().getBoolValue (clockBarsKey, false);
    unitSwitch.repaint();
    browserToggle.browserShown = controller.browserVisible;
    browserToggle.repaint();
    // These thresholds are literals, apart from the minZoom and maxZoom that zoomBy clamps to, so
    // the two places have to change together. Comparing a hair inside each end allows for
    // floating-point error at the limit.
    zoomOutButton.setEnabled (controller.pixelsPerBar > 0.400001);
    zoomInButton.setEnabled (controller.pixelsPerBar < 59.999999);

    // The layout reserves room for the undo button only while it is visible, so it runs again on a
    // change of visibility and not on each refresh.
    if (controller.canUndoOrder() != undoButton.isVisible())
    {
        undoButton.setVisible (!undoButton.isVisible());
        resized();
    }
    updateClock();
    repaint();
}

void MixToolbar::updateClock()
{
    // playButtonShowsPause remembers the state last put on the button, so repeated calls while
    // nothing changes cost no repaint here.
    if (controller.playing != playButtonShowsPause)
    {
        playButtonShowsPause = controller.playing;
        playButton.iconKind = playButtonShowsPause ? Theme::Icon::pause : Theme::Icon::play;
        playButton.active = playButtonShowsPause;
        const juce::String state = playButtonShowsPause ? "Pause" : "Play";
        playButton.label = compactPlay ? juce::String() : state;
        // The title carries the state even when the compact button has no label, so accessibility
        // tools can still name it.
        playButton.setTitle (state);
        playButton.repaint();
    }

    const auto timeline = controller.buildTimeline();
    // Position and length share one string; paint and openField split it again at " / ", so the
    // separator must stay the same in all three places.
    const auto text = clockPartText (controller, timeline, true) + " / " + clockPartText (controller, timeline, false);
    if (text != clockText)
    {
        clockText = text;
        repaint (clockArea.getIntersection (getLocalBounds()));
    }
}

// Convenience form for callers without a timeline. updateClock builds one itself and passes it to
// both halves.
juce::String MixToolbar::clockPartText (MixEditorController& controller, bool position)
{
    return clockPartText (controller, controller.buildTimeline(), position);
}

juce::String MixToolbar::clockPartText (MixEditorController& controller, const tunelark::MixTimeline& timeline, bool position)
{
    const auto lastBar = lastSoundingBar (timeline);
    if (controller.app.settings().getBoolValue (clockBarsKey, false))
    {
        // Counted from originBar and rounded up, so a mix that ends partway through a bar counts
        // that bar in full.
        if (!position)
            return juce::String ((int) std::ceil (lastBar - timeline.originBar)) + " bars";
        // A playhead before originBar counts as its start, so the clock never shows a bar below 1.
        const auto b = juce::jmax (timeline.barAtTime (controller.playheadSeconds()) - timeline.originBar, 0.0);
        const auto bar = std::floor (b);
        // Bars and beats are shown from 1, with four beats to a bar: 56.25 bars past the origin is
        // bar 56 plus a quarter, shown as "57.2". parseTypedPosition reverses exactly this.
        const auto beat = juce::jlimit (1, 4, (int) std::floor ((b - bar) * 4) + 1);
        return juce::String ((juce::int64) bar + 1) + "." + juce::String (beat);
    }
    return formatTime (position ? controller.playheadSeconds() : timeline.timeAtBar (lastBar));
}

// Returns seconds, or nothing when the text is not a position. A colon makes it a time, otherwise
// it is a bar with an optional beat. The result isn't limited to the mix length; commitTimeField
// does that.
std::optional<double> MixToolbar::parseTypedPosition (const juce::String& typed, const tunelark::MixTimeline& timeline)
{
    auto text = typed.trim().removeCharacters (" ");
    if (text.startsWithIgnoreCase ("bar"))
        text = text.substring (3);
    // Spaces and a leading "bar" are gone by now, so "bar 9" arrives as "9" while "x" is refused.
    if (text.isEmpty() || !text.containsOnly ("0123456789:."))
        return std::nullopt;

    if (text.containsChar (':'))
    {
        double sum = 0;
        // Each colon moves the sum up by a factor of 60: "2:11" gives 2 * 60 + 11 = 131 seconds,
        // and "1:02:03" gives 3723.
        for (const auto& piece : juce::StringArray::fromTokens (text, ":", ""))
            sum = sum * 60 + piece.getDoubleValue();
        return sum;
    }

    const auto point = text.indexOfChar ('.');
    const auto bar = (point < 0 ? text : text.substring (0, point)).getLargeIntValue();
    // The typed beat counts from 1 and is stored from 0, held within the bar: "57.3" gives 2,
    // "57.9" gives 3, and "57.0" or "57." gives 0.
    const auto beat = point < 0 ? 0 : juce::jlimit (0, 3, text.substring (point + 1).getIntValue() - 1);
    // An empty bar before the point (".5") is no bar.
    if (bar < 1 || point == 0)
        return std::nullopt;
    // Bar 1 is originBar itself, so "57.2" means originBar + 56 + 0.25.
    return timeline.timeAtBar (timeline.originBar + (double) bar - 1 + 0.25 * beat);
}

//==============================================================================
void MixToolbar::playClicked()
{
    const auto w = playButton.getWidth();
    // The arrow zone is the right 30 percent, at most 36 pixels. At the full width of 118 it is 35
    // pixels wide, at the compact 64 it is 19.
    const auto zone = (int) juce::jmin (w * 0.3, 36.0);
    if (playButton.getMouseXYRelative().x > w - zone)
    {
        showPlayMenu();
        return;
    }

    const auto* mix = controller.currentMix();
    // Shift only matters when this mix isn't already playing; if it is, a Shift-click toggles like
    // a plain click. Playback of a different mix doesn't count as this one.
    if (!juce::ModifierKeys::currentModifiers.isShiftDown() || mix == nullptr || (controller.playing && controller.playingMixId == mix->id))
    {
        controller.togglePlay();
        return;
    }

    const auto timeline = controller.buildTimeline();
    if (controller.selectedEntry.isNotEmpty())
    {
        for (const auto& clip : timeline.clips)
            if (juce::String (clip.entryId) == controller.selectedEntry)
            {
                // A clip joined to the one before starts 0.125 bar early, which is half a beat,
                // but never ahead of its own startBar. playMenu uses the same formula, so change
                // both together.
                controller.play (timeline.timeAtBar (juce::jmax (clip.fromBar - (clip.joinedPrev ? 0.125 : 0.0), clip.startBar)));
                return;
            }
        // The selected track has no clip in the timeline, so the click falls back to a plain
        // toggle.
        controller.togglePlay();
        return;
    }

    // A transition is known by the id of its outgoing entry, so with nothing selected the first
    // entry's id stands for the first transition.
    auto target = controller.selectedTransition;
    if (target.isEmpty() && mix->entries.size() >= 2)
        target = mix->entries.front().id;
    for (const auto& t : timeline.transitions)
        if (target.isNotEmpty() && juce::String (t.outgoingId) == target)
        {
            // One bar of lead-in before the transition; the lower limit of 0 covers a transition
            // that starts within the first bar.
            controller.play (juce::jmax (timeline.timeAtBar (t.startBar - 1), 0.0));
            return;
        }
    controller.togglePlay();
}

juce::PopupMenu MixToolbar::playMenu()
{
    // Follows the same selection rules as a Shift-click, but works out the times while the menu is
    // built. The actions carry those numbers, so later changes to the selection don't affect an
    // open menu.
    const auto timeline = controller.buildTimeline();
    const auto* mix = controller.currentMix();

    std::optional<double> trackStart;
    for (const auto& clip : timeline.clips)
        if (controller.selectedEntry.isNotEmpty() && juce::String (clip.entryId) == controller.selectedEntry)
            trackStart = timeline.timeAtBar (juce::jmax (clip.fromBar - (clip.joinedPrev ? 0.125 : 0.0), clip.startBar));

    juce::String target;
    // A selected track takes precedence: target then stays empty, no transition matches, and the
    // transition entry is disabled.
    if (controller.selectedEntry.isEmpty())
    {
        target = controller.selectedTransition;
        if (target.isEmpty() && mix != nullptr && mix->entries.size() >= 2)
            target = mix->entries.front().id;
    }
    // These three are set together or not at all: a bar before the transition, its start and its
    // end. An empty value is what disables the entries below.
    std::optional<double> before, start, end;
    for (const auto& t : timeline.transitions)
        if (target.isNotEmpty() && juce::String (t.outgoingId) == target)
        {
            before = juce::jmax (timeline.timeAtBar (t.startBar - 1), 0.0);
            start = timeline.timeAtBar (t.startBar);
            end = timeline.timeAtBar (t.startBar + t.bars);
            break;
        }

    juce::Component::SafePointer<MixToolbar> weak (this);
    // The menu is shown asynchronously, so its actions may run after the toolbar is gone; this
    // wrapper turns them into no-ops in that case.
    const auto act = [weak] (std::function<void (MixToolbar&)> f)
    {
        return [weak, f]
        {
            if (auto* toolbar = weak.getComponent())
                f (*toolbar);
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Play from the start", act ([] (MixToolbar& t) { t.controller.play (0.0); }));
    juce::PopupMenu::Item fromTrack (trackStart ? "Play from the selected track" : "Play from the selected track (click a track first)");
    // The 0.0 fallback only gives the capture a value; without a track start the entry is disabled
    // and can't be chosen.
    fromTrack.setEnabled (trackStart.has_value())
        .setAction (act ([s = trackStart.value_or (0.0)] (MixToolbar& t) { t.controller.play (s); }));
    menu.addItem (fromTrack);
    juce::PopupMenu::Item transition (before ? "Play the transition (from a bar before)" : "Play the transition (click one first)");
    transition.setEnabled (before.has_value()).setAction (act ([s = before.value_or (0.0)] (MixToolbar& t) { t.controller.play (s); }));
    menu.addItem (transition);

    const auto looping = controller.looping;
    juce::PopupMenu::Item loop (looping ? "Stop looping" : "Loop the transition");
    // Stays enabled while a loop runs even with no transition selected, otherwise the loop
    // couldn't be stopped from here.
    loop.setEnabled (start.has_value() || looping).setTicked (looping);
    loop.setAction (act (
        [looping, s = start.value_or (0.0), e = end.value_or (0.0)] (MixToolbar& t)
        {
            auto& c = t.controller;
            if (looping)
            {
                // Stopping relies on seek to end the loop; seeking to the current playhead keeps
                // the position where it is.
                c.seek (c.playheadSeconds());
                return;
            }
            c.playLoop (s, e);
        }));
    menu.addItem (loop);
    return menu;
}

void MixToolbar::showPlayMenu()
{
    playMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&playButton));
}

juce::PopupMenu MixToolbar::mixMenu()
{
    juce::Component::SafePointer<MixToolbar> weak (this);
    const auto* current = controller.currentMix();
    juce::PopupMenu menu;
    for (const auto& mix : controller.library.mixes)
    {
        juce::PopupMenu::Item item (mix.name + "  (" + juce::String ((int) mix.entries.size()) + " tracks)");
        item.setTicked (current != nullptr && current->id == mix.id);
        item.setAction (
            [weak, id = mix.id]
            {
                auto* toolbar = weak.getComponent();
                if (toolbar == nullptr)
                    return;
                auto& c = toolbar->controller;
                // The selection and the expanded entries hold ids of the mix being left, so they
                // are cleared before onMixChanged lets listeners read the new state.
                c.app.openMixId = id;
                c.selectedTransition = {};
                c.selectedEntry = {};
                c.expandedEntries.clear();
                if (c.onMixChanged)
                    c.onMixChanged();
            });
        menu.addItem (item);
    }
    menu.addSeparator();
    juce::PopupMenu::Item rename ("Rename this mix");
    rename.setEnabled (!controller.library.mixes.empty())
        .setAction (
            [weak]
            {
                if (auto* toolbar = weak.getComponent())
                {
                    // Renaming has no dialog: it only focuses the name field, and Return or focus
                    // loss there does the commit.
                    toolbar->nameField.grabKeyboardFocus();
                    toolbar->nameField.selectAll();
                }
            });
    menu.addItem (rename);
    menu.addItem ("New mix",
                  [weak]
                  {
                      if (auto* toolbar = weak.getComponent())
                          toolbar->controller.newMix();
                  });
    return menu;
}

void MixToolbar::showMixMenu()
{
    mixMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixMenuButton));
}

void MixToolbar::showAutoOrder()
{
    AutoOrderPreview::open (controller, autoOrderButton.getScreenBounds());
}

//==============================================================================
void MixToolbar::openField (juce::TextEditor& field, juce::Rectangle<int> area)
{
    // Lays a typing field over the painted text it replaces. Without a current mix there is
    // nothing to edit and the field stays hidden.
    const auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    // Centred vertically at a height of 32; resized repeats these bounds for a field that is open
    // while the layout changes.
    field.setBounds (area.getX(), area.getCentreY() - 16, area.getWidth(), 32);
    if (&field == &bpmField)
        field.setText (juce::String (mix->masterBPM, 1), juce::dontSendNotification);
    else
        field.setText (clockText.upToFirstOccurrenceOf (" / ", false, false), juce::dontSendNotification);
    // Has to come before the focus call, since a hidden component can't take keyboard focus.
    field.setVisible (true);
    field.grabKeyboardFocus();
    field.selectAll();
}

void MixToolbar::commitTimeField()
{
    // Text that can't be parsed leaves the playhead alone but still closes the field. A position
    // past the end is pulled back to the end of the last sounding bar.
    const auto timeline = controller.buildTimeline();
    if (const auto t = parseTypedPosition (timeField.getText(), timeline))
        controller.seek (juce::jmin (*t, timeline.timeAtBar (lastSoundingBar (timeline))));
    timeField.setVisible (false);
    repaint();
    // Hands the keyboard back to the parent so that key presses no longer go to the hidden field.
    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
}

void MixToolbar::commitBpmField()
{
    // An empty field reads as 0, which falls outside the range and so leaves the tempo unchanged.
    const auto value = bpmField.getText().getDoubleValue();
    // Hidden before storing so that the focus loss this causes finds an invisible field and
    // doesn't commit again.
    bpmField.setVisible (false);
    repaint();
    // Out-of-range input is dropped, not clamped: 250 changes nothing, while 124.37 is stored as
    // 124.4.
    if (value >= lowestBpm && value <= highestBpm && controller.currentMix() != nullptr)
        storeBpm (roundTo (value, 0.1));
    if (auto* parent = getParentComponent())
        parent->grabKeyboardFocus();
}

void MixToolbar::commitName()
{
    // Runs on both Return and focus loss, so it must be harmless when repeated. A blank or
    // unchanged name is not stored; the next refresh without focus puts the stored one back in the
    // field.
    auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    const auto name = nameField.getText().trim();
    if (name.isNotEmpty() && name != mix->name)
    {
        mix->name = name;
        controller.commit();
    }
}

// The common end of typed, nudged, stepped, dragged and double-clicked tempo changes. Callers
// round to their own step first; this clamps, commits and repaints.
void MixToolbar::storeBpm (double bpm)
{
    auto* mix = controller.currentMix();
    // The finite test is needed because NaN fails both comparisons in jlimit and would pass
    // through the clamp into the mix.
    if (mix == nullptr || !std::isfinite (bpm))
        return;
    mix->masterBPM = juce::jlimit (lowestBpm, highestBpm, bpm);
    controller.commit();
    repaint (bpmArea);
}

void MixToolbar::zoomBy (double factor)
{
    // Scales by a factor, so each click feels alike at any zoom: 10 pixels per bar becomes 14,
    // then 19.6, until a limit stops it.
    controller.pixelsPerBar = juce::jlimit (MixEditorController::minZoom, MixEditorController::maxZoom, controller.pixelsPerBar * factor);
    if (controller.onChange)
        controller.onChange();
}

//==============================================================================
void MixToolbar::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setMouseCursor (bpmArea.contains (p)     ? juce::MouseCursor::UpDownResizeCursor
                    : clockArea.contains (p) ? juce::MouseCursor::IBeamCursor
                                             : juce::MouseCursor::NormalCursor);
}

void MixToolbar::mouseDown (const juce::MouseEvent& e)
{
    // Only records the press. Whether it becomes a drag, a click or a double click is settled by
    // the handlers below, and bpmPressed is true only when there is a mix.
    const auto* mix = controller.currentMix();
    bpmPressed = mix != nullptr && bpmArea.contains (e.getMouseDownPosition());
    bpmDragging = false;
    if (bpmPressed)
        bpmDragStartBpm = mix->masterBPM;
}

void MixToolbar::mouseDrag (const juce::MouseEvent& e)
{
    if (!bpmPressed)
        return;
    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    // The threshold counts only until the drag has begun; after that small offsets are applied
    // too, so moving back to the start restores the tempo, rounded to the step.
    if (!bpmDragging && std::abs (dy) < dragThreshold)
        return;
    bpmDragging = true;
    const auto step = e.mods.isShiftDown() ? 0.1 : 0.5;
    // Screen y grows downward, hence the minus: up raises the tempo, one step per 6 pixels. From
    // 124.0, 12 pixels up gives 125.0, or 124.2 with Shift.
    storeBpm (roundTo (bpmDragStartBpm + (-dy / 6.0) * step, step));
}

void MixToolbar::mouseUp (const juce::MouseEvent& e)
{
    const auto wasPressed = bpmPressed;
    bpmPressed = false;
    // The second test also catches sideways movement and moves too short for a tempo drag, so
    // neither opens a field.
    if (bpmDragging || e.mouseWasDraggedSinceMouseDown())
    {
        bpmDragging = false;
        return;
    }
    // The second release of a double click has a count of 2 and stops here; mouseDoubleClick deals
    // with it.
    if (e.getNumberOfClicks() != 1)
        return;

    if (wasPressed)
    {
        // Opening waits to see whether a double click follows. Each click takes a new number and a
        // double click raises it again, so a timer holding an older number does nothing.
        const auto serial = ++clickSerial;
        juce::Component::SafePointer<MixToolbar> weak (this);
        tunelark::callAfterDelay (singleClickDelayMs,
                                  [weak, serial]
                                  {
                                      if (auto* toolbar = weak.getComponent(); toolbar != nullptr && toolbar->clickSerial == serial)
                                          toolbar->openField (toolbar->bpmField, toolbar->bpmArea);
                                  });
        return;
    }
    // The clock has no double-click action, so its field can open without the delay.
    if (clockArea.contains (e.getMouseDownPosition()) && !controller.library.mixes.empty())
        openField (timeField, clockArea);
}

void MixToolbar::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!bpmArea.contains (e.getMouseDownPosition()))
        return;
    // Raised before the checks below, so the pending single click is cancelled even when the first
    // track has no known tempo.
    ++clickSerial;
    const auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.empty())
        return;
    // Sets the mix to the tempo of its first track, rounded to 0.5: a track at 123.8 gives 124.0.
    if (const auto* track = controller.library.findTrack (mix->entries.front().track); track != nullptr && track->bpm.has_value())
        storeBpm (roundTo (*track->bpm, 0.5));
}

//==============================================================================
void MixToolbar::paint (juce::Graphics& g)
{
    // Draws from the cached clock text and the areas set by resized, so painting needs no
    // timeline. Text under an open typing field is left out.
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);

    if (!timeField.isVisible())
    {
        const auto position = clockText.upToFirstOccurrenceOf (" / ", false, false);
        const auto rest = clockText.fromFirstOccurrenceOf (" / ", true, false);
        const auto big = Theme::font (20.0f, 3);
        // The position takes the width its text needs, up to the whole slot, and the dimmer length
        // gets what is left.
        const auto positionWidth = juce::jmin (clockArea.getWidth(), big.getStringWidth (position) + 2);
        g.setColour (Theme::text);
        g.setFont (big);
        g.drawText (position, clockArea.withWidth (positionWidth), juce::Justification::centredLeft, true);
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (14.0f, 1));
        g.drawText (rest, clockArea.withTrimmedLeft (positionWidth), juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (0x1fffffff));
    for (const auto& d : dividers)
        g.fillRect (d);

    if (const auto* mix = controller.currentMix(); mix != nullptr && !bpmField.isVisible())
    {
        // A copy, because cutting off the caption changes the rectangle; bpmArea keeps its full
        // width, so the caption can be pressed and dragged too.
        auto area = bpmArea;
        if (showBpmCaption)
            Theme::drawCaption (g, "BPM", area.removeFromLeft (juce::jmin (area.getWidth(), 34)).toFloat(),
                                juce::Justification::centredLeft, Theme::textSoft, 10.0f);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (20.0f, 3));
        g.drawText (juce::String (mix->masterBPM, 1), area, juce::Justification::centredLeft, true);
    }
}

void MixToolbar::resized()
{
    // Decides from the spare width which controls to drop, then places the left part, the right
    // part and finally the middle. W excludes 12 pixels at each side.
    const auto W = juce::jmax (getWidth() - 24, 0), H = juce::jmax (getHeight() - 12, 0);
    // The width not yet handed out. Both sides take from it and get no more than is left, so what
    // remains at the end belongs to the name and tempo.
    auto R = W;
    const auto take = [&R] (int n)
    {
        const auto got = juce::jmin (R, n);
        R -= got;
        return got;
    };
    const auto yFor = [H] (int c) { return 6 + (H - c) / 2; };
    // A control that got less than its nominal width keeps that width, centred on what it got.
    const auto place = [&] (juce::Component& c, int x, int got, int nominal, int h)
    { c.setBounds (x + (got - nominal) / 2, yFor (h), nominal, h); };
    const auto dividerAt = [H] (int x) { return juce::Rectangle<int> (x, H / 2 - 5, 1, 22); };

    // The full label must be back before getIdealWidth is called, or an earlier narrow layout
    // would be measured without its text and affect the choice below.
    autoOrderButton.label = "Auto order";
    autoOrderButton.setTitle ("Auto order");
    autoOrderButton.setTooltip (autoOrderTip);
    autoOrderButton.repaint();

    const auto bars = controller.app.settings().getBoolValue (clockBarsKey, false);
    const auto clockW = bars ? 118 : 104;
    const auto autoW = autoOrderButton.getIdealWidth();
    const auto undoW = undoButton.getIdealWidth();
    const auto undoPart = undoButton.isVisible() ? undoW + 14 : 0;
    // From here s tracks the shortage. While it is negative, controls go in a fixed order: zoom
    // buttons, unit switch, BPM caption, auto order text, jump buttons, play text, and each
    // removal adds its width back. With spare at -100, s runs -138, -100, -66, 4: the first four
    // go and the jump buttons stay.
    const auto spare = W - clockW - autoW - undoPart - 552;

    const auto zoomShown = spare >= 122;
    auto s = zoomShown ? spare - 122 : spare - 38;
    const auto unitShown = s >= 0;
    if (!unitShown)
        s += 38;
    showBpmCaption = s >= 0;
    if (!showBpmCaption)
        s += 34;
    if (s < 0)
    {
        autoOrderButton.label = {};
        autoOrderButton.setTitle ({});
        s += 70;
    }
    const auto jumpsShown = s >= 0;
    if (!jumpsShown)
        s += 66;
    compactPlay = s < 0;
    auto stepperShown = s >= -54;

    // updateClock sets the label only when playback starts or stops, so a switch to or from the
    // compact form has to be applied here.
    playButton.label = compactPlay ? juce::String() : juce::String (playButtonShowsPause ? "Pause" : "Play");
    playButton.repaint();
    for (auto* c : { &zoomOutButton, &zoomInButton, &fitButton })
        c->setVisible (zoomShown);
    unitSwitch.setVisible (unitShown);
    prevButton.setVisible (jumpsShown);
    nextButton.setVisible (jumpsShown);
    bpmStepper.setVisible (stepperShown);

    // The left part, rightward from x = 12.
    auto x = 12;
    const auto gap = [&] (int n) { x += take (n); };
    const auto put = [&] (juce::Component& c, int nominal, int h)
    {
        const auto got = take (nominal);
        place (c, x, got, nominal, h);
        x += got;
    };
    put (playButton, compactPlay ? 64 : 118, 40);
    gap (10);
    if (jumpsShown)
    {
        put (prevButton, 26, 26);
        gap (2);
        put (nextButton, 26, 26);
        gap (12);
    }
    // Besides the text position, this is the area the mouse handlers test for a click on the
    // clock.
    clockArea = { x, 6, take (clockW), H };
    x += clockArea.getWidth();
    if (unitShown)
        put (unitSwitch, 38, 20);
    gap (8);
    dividers[0] = dividerAt (x);
    gap (1);
    gap (14);

    // The right part, leftward from the right end.
    auto rx = 12 + W;
    const auto rgap = [&] (int n) { rx -= take (n); };
    const auto rput = [&] (juce::Component& c, int nominal, int h)
    {
        const auto got = take (nominal);
        rx -= got;
        place (c, rx, got, nominal, h);
    };
    // The ideal width is asked for again, since the label may have been removed after the first
    // measurement.
    rput (autoOrderButton, autoOrderButton.getIdealWidth() + 6, 38);
    if (undoButton.isVisible())
    {
        rgap (6);
        rput (undoButton, undoW + 8, 34);
    }
    rgap (12);
    rput (browserToggle, 22, 22);
    rgap (10);
    rgap (1);
    dividers[1] = dividerAt (rx);
    rgap (12);
    if (zoomShown)
    {
        rput (fitButton, 24, 24);
        rput (zoomInButton, 24, 24);
        rput (zoomOutButton, 24, 24);
        rgap (12);
    }

    // The middle: the name, its menu and the tempo.
    const auto bpmW = showBpmCaption ? 92 : 58;
    // The name comes before the tempo's nudge buttons (the tempo itself is
    // still typed in its box): a name cut to a few letters can't be read.
    if (stepperShown && R - bpmW - 20 < nameTextWidth() + 42)
    {
        stepperShown = false;
        bpmStepper.setVisible (false);
    }
    const auto b = juce::jmin (R, bpmW + (stepperShown ? 20 : 0));
    // The name takes what its text needs (beyond the usual 262) while the middle has it.
    const auto wanted = juce::jmax (262, nameTextWidth() + 42);
    const auto nameSpace = juce::jmin (R - b, wanted);
    // Even with no room left the name field keeps 72 - 42 = 30 pixels, so its width can't become
    // zero or negative.
    const auto nameW = juce::jmax (nameSpace, 72) - 42;
    nameField.setBounds (x, yFor (26), nameW, 26);
    // Needs the new bounds, because the tooltip depends on whether the text still fits.
    updateNameTip();
    mixMenuButton.setBounds (x + nameW, yFor (18), 18, 18);
    dividers[2] = dividerAt (x + nameW + 18 + 10);
    bpmArea = { dividers[2].getX() + 14, 6, juce::jmin (b, bpmW), H };
    bpmStepper.setBounds (bpmArea.getRight(), yFor (28), 20, 28);

    // An open field follows the area it covers, otherwise a resize while typing would leave it
    // over other controls.
    if (timeField.isVisible())
        timeField.setBounds (clockArea.getX(), clockArea.getCentreY() - 16, clockArea.getWidth(), 32);
    if (bpmField.isVisible())
        bpmField.setBounds (bpmArea.getX(), bpmArea.getCentreY() - 16, bpmArea.getWidth(), 32);
}

// Width the field needs to show its whole text, including indent, border and a small reserve.
// Layout and tooltip share it, so both agree on when a name is cut.
int MixToolbar::nameTextWidth() const
{
    const auto indent = nameField.getLeftIndent() + nameField.getBorder().getLeftAndRight() + 4;
    return (int) std::ceil (nameField.getFont().getStringWidthFloat (nameField.getText())) + indent;
}

void MixToolbar::updateNameTip()
{
    // A name cut by the field tells its whole self in the tooltip.
    const auto name = nameField.getText();
    const auto cut = name.isNotEmpty() && nameTextWidth() > nameField.getWidth();
    nameField.setTooltip (cut ? name + " " + juce::String::charToString (0x00b7) + " " + renameTip : juce::String (renameTip));
}

//==============================================================================
void MixToolbar::runDemoAction (const juce::String& value)
{
    // The actions use the same methods as the clicks do. "check" goes further: it edits the
    // current mix and moves the playhead while it runs.
    if (value == "autoorder")
        showAutoOrder();
    else if (value == "playmenu")
        showPlayMenu();
    else if (value == "clock")
        openField (timeField, clockArea);
    else if (value == "bpm")
        openField (bpmField, bpmArea);
    else if (value == "check")
        runSelfTest();
    std::printf ("[toolbar] opened %s\n", value.toRawUTF8());
    std::fflush (stdout);
}

void MixToolbar::runSelfTest()
{
    // Drives the toolbar's own handlers against the current mix and prints what came out; nothing
    // is asserted, so the results have to be read from the output.
    auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.empty())
    {
        print ("no mix with tracks to check");
        print ("check done");
        return;
    }
    const auto two = [] (double v) { return juce::String (v, 2); };

    const auto timeline = controller.buildTimeline();
    const auto times = controller.transitionTimes();
    // A first time of -1.00 means that the mix has no transitions.
    print ("transitions at " + juce::String ((int) times.size()) + " points, first " + two (times.empty() ? -1.0 : times.front().first) +
           " s");

    controller.jumpTransition (1);
    print ("next -> " + two (controller.playheadSeconds()) + " s, selected " + controller.selectedTransition);
    controller.jumpTransition (1);
    print ("next -> " + two (controller.playheadSeconds()) + " s");
    controller.jumpTransition (-1);
    print ("prev -> " + two (controller.playheadSeconds()) + " s");

    // Covers each input form: a time (90 seconds), a bar, a bar with its third beat, a bar with
    // the word in front, and text that must be ignored.
    for (const auto* text : { "1:30", "57", "57.3", "bar 9", "x" })
    {
        const auto t = parseTypedPosition (text, timeline);
        print ("'" + juce::String (text) + "' -> " + (t ? two (*t) + " s" : juce::String ("ignored")));
    }

    timeField.setText ("2:00", juce::dontSendNotification);
    timeField.setVisible (true);
    // Takes the same path as Return, including the limit: in a mix shorter than two minutes the
    // playhead ends at the last sounding bar.
    commitTimeField();
    print ("typed 2:00 -> " + two (controller.playheadSeconds()) + " s, shows " + clockPartText (controller, true));

    auto& settings = controller.app.settings();
    settings.setValue (clockBarsKey, true);
    // clockPartText reads the setting directly, so updating the clock is enough to get the bars
    // text without a full refresh.
    updateClock();
    print ("bars clock: " + clockText);
    settings.setValue (clockBarsKey, false);

    const auto rememberedBpm = controller.currentMix()->masterBPM;
    bpmField.setText ("124.3", juce::dontSendNotification);
    bpmField.setVisible (true);
    commitBpmField();
    print ("typed BPM 124.3 -> " + juce::String (controller.currentMix()->masterBPM, 1));
    // Calls the field's handler as an Up key would; from 124.3 the expected line is 124.8.
    bpmField.onNudge (1, false);
    print ("nudge up -> " + juce::String (controller.currentMix()->masterBPM, 1));
    controller.currentMix()->masterBPM = juce::jlimit (lowestBpm, highestBpm, roundTo (rememberedBpm, 0.5));
    controller.commit();

    controller.zoomToFit();
    print ("fit -> " + two (controller.pixelsPerBar) + " px/bar for " + juce::String (lastSoundingBar (timeline), 1) + " bars in " +
           juce::String (controller.viewWidth) + " px");
    zoomBy (zoomStep);
    print ("zoom in -> " + two (controller.pixelsPerBar));

    // The pointer is fetched again after the controller calls above instead of relying on the
    // earlier one still being valid.
    mix = controller.currentMix();
    // Reversing gives a known order to come back to. Its first id is kept, and after apply and
    // undo the same id must be in front again.
    std::reverse (mix->entries.begin(), mix->entries.end());
    const auto reversedFirst = mix->entries.front().id;
    auto proposal = controller.autoOrderProposal();
    controller.applyOrder (std::move (proposal.entries), proposal.masterBpm);
    print (juce::String ("applied order, undo offered: ") + (controller.canUndoOrder() ? "yes" : "no"));
    controller.undoOrder();
    mix = controller.currentMix();
    print (juce::String ("undone, back to reversed: ") + (mix->entries.front().id == reversedFirst ? "yes" : "no"));

    // A second reversal restores the order the mix had before the check, and the commit stores it.
    std::reverse (mix->entries.begin(), mix->entries.end());
    controller.commit();
    print ("check done");
}
