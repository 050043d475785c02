/*
 * Joins the editor's parts around one controller and keeps them in step with it. Changes reported
 * by the controller or the library lead to rebuild(), which decides what is visible, drops a stale
 * selection and refreshes the parts, while a 33 ms timer follows playback and moves the clock and
 * the playhead. resized() places the parts and works out the divider rectangle that the mouse
 * handlers and paint() rely on. While the screen is hidden, library changes only set a flag that
 * visibilityChanged() picks up.
 */
#include "mixeditor/MixEditorScreen.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "mixeditor/ExportDialog.h"
#include "ui/Theme.h"

#include <cstdio>
#include <utility>

MixEditorScreen::MixEditorScreen (AppState& s)
    : app (s), controller (s), tracklist (controller), toolbar (controller), timeline (controller), browser (controller),
      transitionInspector (controller), stemInspector (controller), newMixButton ("New mix", Theme::Icon::plus, juce::Colour (0xfffaa63d))
{
    setComponentID ("MixEditorScreen");

    // Added hidden: the rebuild() that ends the constructor decides which of them show.
    addChildComponent (tracklist);
    addChildComponent (toolbar);
    addChildComponent (timeline);
    addChildComponent (browser);
    // The false keeps ownership here: the inspector is a member, so the viewport must not delete
    // it.
    transitionScroller.setViewedComponent (&transitionInspector, false);
    transitionScroller.setScrollBarsShown (true, false);
    transitionScroller.setScrollBarThickness (8);
    addChildComponent (transitionScroller);
    addChildComponent (stemInspector);
    addChildComponent (newMixButton);

    newMixButton.onClick = [this] { controller.newMix(); };
    controller.onMixChanged = [this] { rebuild(); };
    controller.onChange = [this] { rebuild(); };
    app.library.addChangeListener (this);
    app.exportMix = [this] { ExportDialog::show (controller, *this, {}); };
    app.stopMixPlayback = [this] { controller.stopPlayback(); };

    // Presses anywhere in the editor come here too, so a click gives the keyboard back to the screen.
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    startTimer (33);
    rebuild();
}

MixEditorScreen::~MixEditorScreen()
{
    // An export sheet works with the controller that goes with the screen;
    // at a quit the close it would post is never run.
    ExportDialog::closeAllFor (controller);
    demoExport.reset();
    // Both functions captured this screen and the app state outlives it, so they must not stay
    // callable.
    app.exportMix = nullptr;
    app.stopMixPlayback = nullptr;
    app.library.removeChangeListener (this);
    removeMouseListener (this);
    stopTimer();
    // The controller is declared before the panels and so destroyed after them; a change reported
    // in between would run rebuild() on parts already gone.
    controller.onMixChanged = nullptr;
    controller.onChange = nullptr;
}

bool MixEditorScreen::hasMix() const
{
    return !app.library.mixes.empty();
}

void MixEditorScreen::rebuild()
{
    const auto has = hasMix();
    // The parts are laid out again only when the mix or the browser appears or goes; other
    // refreshes keep the bounds they have.
    if (has != laidOutWithMix || controller.browserVisible != laidOutWithBrowser)
    {
        laidOutWithMix = has;
        laidOutWithBrowser = controller.browserVisible;
        resized();
    }

    tracklist.setVisible (has);
    toolbar.setVisible (has);
    timeline.setVisible (has);
    browser.setVisible (has && controller.browserVisible);
    newMixButton.setVisible (!has);

    const auto* mix = controller.currentMix();
    // An entry that was removed, or that belongs to another mix, can't stay selected. The field is
    // written directly, without onChange, which would call rebuild() again from inside itself.
    if (mix == nullptr || controller.entryIndex (mix->id, controller.selectedEntry) < 0)
        controller.selectedEntry = {};
    const auto entrySelected = controller.selectedEntry.isNotEmpty();
    stemInspector.setVisible (has && entrySelected);
    transitionInspector.setVisible (has && !entrySelected);
    transitionScroller.setVisible (transitionInspector.isVisible());

    if (!has)
    {
        repaint();
        return;
    }

    toolbar.refresh();
    const auto entries = (int) mix->entries.size();
    // Each entry takes 72 pixels, less 12 after the last: three entries give 204. Keeping the old
    // x and y leaves the scroll position alone.
    tracklist.rows.setBounds (tracklist.rows.getX(), tracklist.rows.getY(), tracklist.viewport.getMaximumVisibleWidth(),
                              entries > 0 ? 72 * entries - 12 : 0);
    tracklist.rows.repaint();
    timeline.fitToMix();
    // Every library change comes here, the hidden screen's too; a hidden
    // browser lists again when it is shown (visibilityChanged rebuilds).
    if (isShowing())
        browser.refilter();
    if (entrySelected)
        stemInspector.refresh();
    else
    {
        transitionInspector.refresh();
        layoutTransitionInspector(); // the rows follow the number of stems
    }
}

// Sizes the inspector inside its viewport, from both resized() and rebuild(). It is at least as
// tall as the viewport and gives up the bar's width only when it has to scroll: in 250 x 600, a
// wanted height of 700 gives 242 x 700, and one of 500 gives 250 x 600.
void MixEditorScreen::layoutTransitionInspector()
{
    const auto area = transitionScroller.getLocalBounds();
    const auto wanted = transitionInspector.preferredHeight();
    const bool scrolls = wanted > area.getHeight();
    transitionInspector.setBounds (transitionInspector.getX(), transitionInspector.getY(),
                                   juce::jmax (0, area.getWidth() - (scrolls ? transitionScroller.getScrollBarThickness() : 0)),
                                   juce::jmax (area.getHeight(), wanted));
}

// Automatic is a third of the space, held between 120 and 190: 450 gives 150. A stored height is
// at least 120 and leaves 160 for the divider and timeline where there is room: 400 stored with
// 500 available gives 340. The 280 keeps that upper limit from falling below 120.
int MixEditorScreen::browserHeightFor (int available, int stored)
{
    int height;
    if (stored <= 0)
        height = juce::jmax (juce::jmin (available / 3, 190), 120);
    else if (stored < 120)
        height = 120;
    else
        height = juce::jmin (stored, juce::jmax (available, 280) - 160);
    // In a very low window even the 120 minimum gives way: 90 available gives 90.
    return juce::jmin (height, available);
}

void MixEditorScreen::resized()
{
    const auto W = getWidth(), H = getHeight();

    const auto buttonWidth = newMixButton.getIdealWidth() + 10;
    newMixButton.setBounds (W / 2 - buttonWidth / 2, H / 2 + 58, buttonWidth, 34);

    // Tracklist, a gap, the middle column, a gap, the inspectors; every size
    // takes only what is left, so none goes negative.
    auto rest = W;
    // A narrow window gives the toolbar's mix name the tracklist's spare room.
    const auto left = juce::jmin (rest, W < 1100 ? 190 : 230);
    // For a width of 1000: 190 for the tracklist, 10 gap, 250 for the inspectors, 10 gap, which
    // leaves a middle of 540 starting at x 200.
    rest -= left;
    tracklist.setBounds (0, 0, left, H);
    const auto gapLeft = juce::jmin (rest, 10);
    rest -= gapLeft;
    const auto right = juce::jmin (rest, 250);
    rest -= right;
    transitionScroller.setBounds (W - right, 0, right, H);
    layoutTransitionInspector();
    stemInspector.setBounds (W - right, 0, right, H);
    const auto gapRight = juce::jmin (rest, 10);
    const auto middle = rest - gapRight;
    const auto x = left + gapLeft;

    const auto toolbarHeight = juce::jmin (H, 58);
    toolbar.setBounds (x, 0, middle, toolbarHeight);
    const auto gap = juce::jmin (H - toolbarHeight, 10);
    const auto available = H - toolbarHeight - gap;

    // Emptied first, so that without a browser or a mix there is nothing to grab, double-click or
    // paint.
    divider = {};
    auto timelineHeight = available;
    if (controller.browserVisible)
    {
        const auto height = browserHeightFor (available, app.settings().getIntValue (browserHeightKey, 0));
        browser.setBounds (x, H - height, middle, height);
        const auto dividerHeight = juce::jmin (available - height, 10);
        if (hasMix())
            divider = { x, H - height - dividerHeight, middle, dividerHeight };
        timelineHeight = available - height - dividerHeight;
    }
    timeline.setBounds (x, toolbarHeight + gap, middle, timelineHeight);
}

//==============================================================================
void MixEditorScreen::mouseMove (const juce::MouseEvent& e)
{
    // Events of nested children arrive here as well, with positions relative to the child, so they
    // can't be compared with the divider.
    if (e.eventComponent != this)
        return;
    setMouseCursor (divider.contains (e.position.roundToInt()) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void MixEditorScreen::mouseDown (const juce::MouseEvent& e)
{
    // A text field keeps the focus it needs for typing.
    if (dynamic_cast<juce::TextEditor*> (e.eventComponent) != nullptr)
        return;
    if (isShowing())
        grabKeyboardFocus();
}

void MixEditorScreen::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != this)
        return;
    if (dividerDragStart < 0)
    {
        // The press position counts, not the current one, so a drag begun elsewhere doesn't pick
        // up the divider in passing.
        if (!divider.contains (e.mouseDownPosition.roundToInt()))
            return;
        // Height and press position stay fixed for the whole drag, so rounding doesn't add up.
        // From 190, 40 pixels up store 230, and 100 down store 120.
        dividerDragStart = browser.getHeight();
    }
    // Up makes the browser taller; the layout applies the upper limit without rewriting the setting.
    app.settings().setValue (browserHeightKey,
                             juce::jmax (120, dividerDragStart - juce::roundToInt (e.position.y - e.mouseDownPosition.y)));
    resized();
}

void MixEditorScreen::mouseUp (const juce::MouseEvent&)
{
    // Negative means no drag is under way; the next one reads the browser's height afresh.
    dividerDragStart = -1;
}

void MixEditorScreen::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.eventComponent != this || !divider.contains (e.position.roundToInt()))
        return;
    // Zero brings back the automatic height of browserHeightFor().
    app.settings().setValue (browserHeightKey, 0);
    resized();
}

void MixEditorScreen::visibilityChanged()
{
    if (!isVisible())
        return;
    if (!isShowing())
    {
        // Shown in a window that isn't on the screen yet: up to date all the same.
        if (std::exchange (rebuildWhenShown, false))
            rebuild();
        return;
    }
    // The full rebuild below covers whatever was put off.
    rebuildWhenShown = false;
    rebuild();
    // The focus is taken from a later message, by which time the screen may be deleted or hidden
    // again; the weak pointer and the second isShowing() cover both.
    juce::Component::SafePointer<MixEditorScreen> weak (this);
    juce::MessageManager::callAsync (
        [weak]
        {
            if (auto* screen = weak.getComponent(); screen != nullptr && screen->isShowing())
                screen->grabKeyboardFocus();
        });
}

bool MixEditorScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::spaceKey && !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown())
    {
        controller.togglePlay();
        return true;
    }
    // A key not used here is passed on to the parent component.
    return false;
}

void MixEditorScreen::paint (juce::Graphics& g)
{
    if (hasMix())
    {
        Theme::setPanelRadius (*this, 0.0f);
        if (!divider.isEmpty())
        {
            g.setColour (Theme::outline);
            g.fillRoundedRectangle (juce::Rectangle<float> (36, 3).withCentre (divider.toFloat().getCentre()), 1.5f);
        }
        return;
    }

    // The empty state.
    Theme::setPanelRadius (*this, 22.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 22.0f);
    // A block of 420 x 200 in the centre. Its text ends 104 below the top, and resized() puts the
    // button at H / 2 + 58, which is 158 below it.
    const auto left = (float) (getWidth() - 420) / 2, top = (float) (getHeight() - 200) / 2;
    Theme::drawIcon (g, Theme::Icon::playlist, { left + 188, top - 27, 44, 44 }, Theme::deckB, 2.0f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 2));
    g.drawText ("Build your first mix", juce::Rectangle<float> (left, top + 30, 420, 30), juce::Justification::centred, true);
    g.setColour (Theme::textSoft);
    g.setFont (Theme::font (14.0f, 0));
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 (
                          "Create a mix, then add tracks from your library \xe2\x80\x94 they're ordered by key and tempo automatically.")),
                      juce::Rectangle<float> (left, top + 60, 420, 44).toNearestInt(), juce::Justification::centred, 2, 0.0f);
}

// The stem check comes before the visibility test, so a mix that plays on behind another screen
// picks up new stems too.
void MixEditorScreen::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A split that finished for a track of the playing mix: play on with its stems.
    if (const auto* mix = controller.currentMix(); mix != nullptr && controller.playing && controller.playingMixId == mix->id)
        for (const auto& entry : mix->entries)
            if (const auto* track = app.library.findTrack (entry.track);
                track != nullptr && track->stemStatus == tunelark::StemStatus::ready)
                if (const auto found = controller.stemsAtPlay.find (track->id);
                    found == controller.stemsAtPlay.end() || found->second != track->stemCount)
                {
                    // One changed track is enough, since the restart reloads the whole mix. play()
                    // then records the new stem counts, so the same split doesn't ask again.
                    controller.refreshPlaybackSoon();
                    break;
                }
    // While another screen shows, this one catches up when it is shown: a
    // large import's analysis changes the library several times a second,
    // and each rebuild lays out the whole open mix again for nobody.
    if (!isVisible())
    {
        rebuildWhenShown = true;
        return;
    }
    rebuild();
}

void MixEditorScreen::timerCallback()
{
    // Runs for a hidden screen too: the loop's jump back and the end of the mix are noticed only
    // here.
    controller.followPlayback();
    if (isShowing())
    {
        toolbar.updateClock();
        timeline.updatePlayhead();
        browser.checkPreview();
    }
    runDemoHooks (*this);
}
