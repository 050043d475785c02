/*
 * Builds and runs the two-deck screen: waveforms on top, a pad row, two decks with the mixer
 * between them, and a library panel below or at one side. Sizes come from resized(), which works
 * from the panel placement, the saved panel height and the collapsed state of the pads; the
 * callbacks set up in the constructor change one of these and run it again. A 16 ms timer polls
 * the engine and refreshes the children while the screen shows. For the broadcast, snapshotDecks()
 * keeps a picture of the screen and repaints just the parts noted as changed. After a recording, a
 * notice can turn the tracklist into a mix. Delayed work goes through a SafePointer, because the
 * screen may be deleted before it runs.
 */
#include "decks/LiveDecksScreen.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "broadcast/Controller.h"
#include "controllers/MidiSettings.h"
#include "decks/AudioSettings.h"
#include "decks/MicSettings.h"
#include "demo/FrameClock.h"
#include "demo/UiScript.h"
#include "engine/DeckEngine.h"
#include "library/Library.h"
#include "library/Track.h"
#include "performance/TunelarkZimo.h"
#include "platform/Launcher.h"
#include "settings/SettingsWindow.h"
#include "ui/DelayedCalls.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <cmath>
#include <cstdio>

//==============================================================================
PanelGrip::PanelGrip()
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false); // the screen's shortcuts keep the keyboard
    setTitle ("Library panel height");
    setTooltip ("Drag to resize the panel; double-click for the automatic height");
}

PanelGrip::~PanelGrip() = default;

void PanelGrip::mouseDown (const juce::MouseEvent&)
{
    // The height at the press is the base for the whole drag. mouseDrag() adds the total distance
    // to it rather than small steps, so a height held at a limit picks up again as soon as the
    // mouse comes back.
    startHeight = currentHeight ? currentHeight() : 0;
    dragging = true;
    repaint();
}

void PanelGrip::mouseDrag (const juce::MouseEvent& e)
{
    // Up means a smaller y, so subtracting makes the panel taller: pressed at height 300 and moved
    // 40 up, this asks for 340. Both positions are relative to the grip as it is now, so their
    // difference stays right while the grip moves with the panel.
    if (onHeightChange)
        onHeightChange (startHeight - juce::roundToInt (e.position.y - e.mouseDownPosition.y));
}

void PanelGrip::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
    // The height is stored at the release, so a drag writes the setting once and not at each move.
    if (onCommit)
        onCommit();
}

void PanelGrip::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onReset)
        onReset();
}

bool PanelGrip::keyPressed (const juce::KeyPress& key)
{
    const int step = key.getModifiers().isShiftDown() ? 40 : 10;
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::returnKey)
    {
        if (onReset)
            onReset();
        return true;
    }
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (onHeightChange && currentHeight)
        {
            // Steps from the height on show, because the stored one may be 0 for automatic. From
            // 300, up asks for 310, or 340 with Shift. A key has no release step here, so it
            // commits at once.
            onHeightChange (currentHeight() + (code == juce::KeyPress::upKey ? step : -step));
            if (onCommit)
                onCommit();
        }
        return true;
    }
    // Other keys are passed on to the parent components, so the screen's shortcuts still work
    // while the grip has the focus.
    return false;
}

void PanelGrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool focused = hasKeyboardFocus (false);
    const bool lit = dragging || isMouseOver() || focused;
    juce::Colour handle = Theme::outline.brighter (0.15f);
    if (lit)
    {
        g.setColour (Theme::outline.withAlpha ((juce::uint8) 0x99));
        // Rounded down to a whole pixel so the thin line stays sharp: at a height of 10, 4.5
        // becomes 4.
        g.fillRect (juce::Rectangle<float> (12.0f, std::floor ((h - 1.0f) / 2.0f), w - 24.0f, 1.0f));
        handle = Theme::textDim;
    }
    g.setColour (handle);
    g.fillRoundedRectangle ((w - 44.0f) / 2.0f, (h - 4.0f) / 2.0f, 44.0f, 4.0f, 2.0f);
    if (focused)
    {
        g.setColour (juce::Colour (0xcce53935));
        g.drawRoundedRectangle ((w - 52.0f) / 2.0f, (h - 9.0f) / 2.0f, 52.0f, 9.0f, 4.5f, 1.2f);
    }
}

//==============================================================================
void PadsToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset puts the one-pixel outline on whole pixels. While pressed, the box
    // shrinks by one more pixel on each side.
    const auto box = down ? juce::Rectangle<float> (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f))
                          : juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));
    const float radius = collapsed ? 12.0f : 14.0f;
    g.setColour (highlighted ? Theme::controlHover : Theme::panel);
    g.fillRoundedRectangle (box, radius);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (highlighted ? 0x24 : 0x14)));
    g.drawRoundedRectangle (box, radius, 1.0f);

    juce::Point<float> centre = box.getCentre();
    if (collapsed)
    {
        Theme::drawCaption (g, "Sound pads", { box.getX() + 16.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 32.0f), box.getHeight() },
                            juce::Justification::centredLeft, Theme::text, 10.0f);
        // The hint starts 126 in, clear of the caption, and stops 16 short of the right edge,
        // hence 142. A narrower toggle leaves the hint out.
        const juce::Rectangle<float> hint (box.getX() + 126.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 142.0f), box.getHeight());
        if (hint.getWidth() > 0)
        {
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.0f, 0));
            g.drawText ("Minimised - click to show", hint, juce::Justification::centredLeft, true);
        }
        centre = { box.getRight() - 22.0f, box.getCentreY() };
    }

    // Up while minimised (it opens upwards), down otherwise.
    const float dy = collapsed ? 3.0f : -3.0f;
    // The ends lie at +dy and the tip at -dy. With dy = 3 the tip is above the ends, so the
    // chevron points up; with -3 it points down.
    juce::Path chevron;
    chevron.startNewSubPath (centre.x - 6.0f, centre.y + dy);
    chevron.lineTo (centre.x, centre.y - dy);
    chevron.lineTo (centre.x + 6.0f, centre.y + dy);
    g.setColour (Theme::text);
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
void PadStripPlaceholder::paint (juce::Graphics& g)
{
    const float h = (float) getHeight();
    // The height inside a margin of 8 above and below, shared by two lines of text. At a strip
    // height of 62 this is 46: the caption gets 23 from y = 8, the hint 21 from y = 33. With
    // nothing left, the bare panel is drawn.
    const float c = juce::jmax (0.0f, h - 16.0f);
    Theme::setPanelRadius (*this, 14.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 14.0f);
    if (c <= 0)
        return;
    Theme::drawCaption (g, "Sound pads", { 12.0f, 8.0f, 128.0f, c / 2.0f }, juce::Justification::bottomLeft, Theme::textSoft, 9.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (9.0f, 0));
    g.drawFittedText (juce::String ("Hold to play ") + juce::String::charToString (0x00b7) + " right-click to change",
                      juce::Rectangle<float> (12.0f, 10.0f + c / 2.0f, 128.0f, juce::jmax (0.0f, c / 2.0f - 2.0f)).toNearestInt(),
                      juce::Justification::topLeft, 2, 1.0f);
}

//==============================================================================
namespace
{
const char* const padsShownTip = "Minimise the sound pads (they still play from the keyboard and a controller)";
const char* const padsHiddenTip = "Show the sound pads";
} // namespace

LiveDecksScreen::LiveDecksScreen (AppState& state)
    : appState (state), decks (state), sidePanel (decks, true), waveforms (decks), mixer (decks),
      panelToggle ({}, 2, juce::Colour (0xffebebeb))
{
    setComponentID ("LiveDecksScreen");

    AudioSettings::registerSection();
    AudioSettings::registerMicSection();
    MidiSettings::registerSections();

    decks.onRecordingSaved = [this] { showRecordingSaved(); };

    addAndMakeVisible (sidePanel);
    // Starts hidden: resized() shows it when a side panel has too little room to stay open beside
    // the decks.
    addChildComponent (panelToggle);
    panelToggle.setTooltip ("Show or hide the Mix and Library panel");
    panelToggle.onClick = [this]
    {
        narrowPanelOpen = !narrowPanelOpen;
        resized();
    };
    sidePanel.onPlacementChanged = [this]
    {
        // A new placement starts with the narrow panel closed, so it doesn't come up lying over
        // the decks on the other side.
        narrowPanelOpen = false;
        resized();
        repaint();
    };

    auto& settings = appState.settings();
    // 0 stands for the automatic height; a negative stored value is read as 0 too.
    panelHeight = juce::jmax (0, settings.getIntValue ("decks.panelHeight", 0));

    addChildComponent (grip);
    grip.currentHeight = [this] { return sidePanel.getHeight(); };
    grip.onHeightChange = [this] (int request)
    {
        // The upper limit keeps 320 plus the pad row for what is above the panel: in a window 900
        // high with the pads shown, 900 - 320 - 72 = 508. resized() applies its limits again,
        // because the window can shrink after this.
        panelHeight = request < 160 ? 160 : juce::jmin (request, getHeight() - 320 - padReserve());
        resized();
    };
    grip.onCommit = [this] { appState.settings().setValue ("decks.panelHeight", panelHeight); };
    grip.onReset = [this]
    {
        // The reset stores the 0 itself and doesn't rely on onCommit.
        panelHeight = 0;
        appState.settings().setValue ("decks.panelHeight", 0);
        resized();
    };

    addAndMakeVisible (waveforms);
    outputNotice.setJustificationType (juce::Justification::centred);
    outputNotice.setFont (Theme::font (14.0f, 5));
    outputNotice.setColour (juce::Label::backgroundColourId, juce::Colour (0xe6b71c1c));
    outputNotice.setColour (juce::Label::textColourId, juce::Colours::white);
    outputNotice.setMinimumHorizontalScale (0.8f);
    outputNotice.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The audio card comes first on the General page.
    outputNotice.onClick = [this] { SettingsWindow::show (*this, appState, "General"); };
    // Added after the waveforms so that it lies over them, and hidden until timerCallback() finds
    // a problem with the output.
    addChildComponent (outputNotice);

    padsToggle.collapsed = settings.getBoolValue ("decks.padsCollapsed", false);
    padsToggle.onClick = [this]
    {
        padsToggle.collapsed = !padsToggle.collapsed;
        padsToggle.setTooltip (padsToggle.collapsed ? padsHiddenTip : padsShownTip);
        appState.settings().setValue ("decks.padsCollapsed", padsToggle.collapsed);
        if (padStrip != nullptr)
            padStrip->setVisible (!padsToggle.collapsed);
        resized();
        repaint();
    };
    padsToggle.setTitle ("Sound pads");
    padsToggle.setTooltip (padsToggle.collapsed ? padsHiddenTip : padsShownTip);
    addAndMakeVisible (padsToggle);

    auto placeholder = std::make_unique<PadStripPlaceholder>();
    placeholder->setTooltip ("Sound pads: hold to play a sound");
    setPadStrip (std::move (placeholder));

    addAndMakeVisible (decksRow);
    for (int d = 0; d < 2; ++d)
    {
        deckPanels[d] = std::make_unique<DeckPanel> (decks, d);
        decksRow.addAndMakeVisible (*deckPanels[d]);
    }
    decksRow.addAndMakeVisible (mixer);
    // First positions at the design size, with gaps of 12 around the mixer: 0 to 650, 662 to 922,
    // 934 to 1584. resized() places the three again for the real width.
    deckPanels[0]->setBounds (0, 0, 650, deckpanel::designHeight);
    mixer.setBounds (662, 0, 260, deckpanel::designHeight);
    deckPanels[1]->setBounds (934, 0, 650, deckpanel::designHeight);
    decksRow.setSize (designRowWidth, deckpanel::designHeight);

    // The row itself lets clicks through while its children take theirs, so a click between the
    // panels reaches the screen's mouseDown() and brings the keyboard back.
    decksRow.setInterceptsMouseClicks (false, true);
    setWantsKeyboardFocus (true);
    // Timer callbacks come on the message thread, so the first tick can't arrive before this
    // constructor is done.
    startTimer (16);

    addOns = std::make_unique<TunelarkZimo> (appState, decks, *this);

    // This hook is global and holds a bare this, so the destructor has to clear it. Without an
    // open device the rate falls back to 44100.
    tunelark::frameClock = [this]
    {
        auto* device = appState.engine.deviceManager.getCurrentAudioDevice();
        return std::make_pair (appState.engine.sampleCounter.load(), device != nullptr ? device->getCurrentSampleRate() : 44100.0);
    };

    if (const auto script = tunelark::getEnv ("TUNELARK_DEMO_UI"); script.isNotEmpty())
        later (6000,
               [this, script]
               {
                   juce::StringArray words;
                   // Two spaces in a row make an empty step: a short pause.
                   words.addTokens (script, " ", {});
                   tunelark::runUiScript (juce::Component::SafePointer<juce::Component> (getTopLevelComponent()), words, 0);
               });

    // Also holds a bare this; the destructor takes it out again.
    decks.broadcastController().deckImage = [this] (int width) { return snapshotDecks (width); };

    if (const auto a = tunelark::getEnv ("TUNELARK_LOAD_A"); a.isNotEmpty())
        decks.loadFile (a, 0);
    if (const auto b = tunelark::getEnv ("TUNELARK_LOAD_B"); b.isNotEmpty())
        decks.loadFile (b, 1);
    if (tunelark::getEnv ("TUNELARK_DEMO_SCRUB") == "1")
        startScrubTest();
    if (tunelark::getEnv ("TUNELARK_SMOKE") == "1")
        startSmokeTest();
}

LiveDecksScreen::~LiveDecksScreen()
{
    // No tick may run while the parts it uses are being taken down.
    stopTimer();
    if (decks.broadcast != nullptr)
        decks.broadcast->deckImage = nullptr;
    // Frame capture must not call into a screen that is gone.
    tunelark::frameClock = nullptr;
    // A talk key still held would get no release here any more, so the talk is ended now.
    if (talkKeyDown)
        endTalk();
    // The add-ons were given references to the decks and to this screen, so they go while both are
    // still whole.
    addOns.reset();
    decks.onRecordingSaved = nullptr;
}

//==============================================================================
void LiveDecksScreen::later (int milliseconds, std::function<void()> fn)
{
    // Runs fn after the delay if the screen still exists, and drops it otherwise. That is why the
    // functions passed in can capture a bare this.
    tunelark::callAfterDelay (milliseconds,
                              [safe = juce::Component::SafePointer<LiveDecksScreen> (this), fn = std::move (fn)]
                              {
                                  if (safe != nullptr)
                                      fn();
                              });
}

void LiveDecksScreen::startScrubTest()
{
    // The 120 steps are queued at once, 20 ms apart from 3 s on: 50 jog forward (1 s), 25 jog back
    // (0.5 s) and 45 leave the deck alone. Each fifth step prints a line, 24 in total, with the
    // time counted from the first step.
    for (int i = 0; i < 120; ++i)
        later (3000 + 20 * i,
               [this, i]
               {
                   if (i < 50)
                       decks.jog (0, 6);
                   else if (i < 75)
                       decks.jog (0, -6);
                   if (i % 5 == 0)
                   {
                       std::printf ("[scrub] t=%.2fs %s pos=%.3f level=%.3f\n", i * 0.02,
                                    i < 50   ? "fwd"
                                    : i < 75 ? "back"
                                             : "stop",
                                    decks.decks[0].position, (double) appState.engine.decks[0]->meterLevel.load());
                       // Flushed so that the line comes out at once even when the output goes to a
                       // pipe or a file.
                       std::fflush (stdout);
                   }
               });
}

void LiveDecksScreen::startSmokeTest()
{
    // The steps are nested, so each wait counts from the step before it: both decks start at 2.5
    // s, deck 1 is matched 0.3 s later, and the result is printed 2 s after that. A deck without a
    // known tempo prints 0.00.
    later (2500,
           [this]
           {
               decks.togglePlay (0);
               decks.togglePlay (1);
               later (300,
                      [this]
                      {
                          decks.matchTempo (1);
                          later (2000,
                                 [this]
                                 {
                                     const auto& a = decks.decks[0];
                                     const auto& b = decks.decks[1];
                                     std::printf ("SMOKE a=%.2fs playing=%d b=%.2fs rate=%.4f synced=%d bpmA=%.2f bpmB=%.2f\n", a.position,
                                                  a.playing ? 1 : 0, b.position, appState.engine.decks[1]->uiTempoRatio,
                                                  b.tempoMatched ? 1 : 0, decks.currentBpm (0).value_or (0.0),
                                                  decks.currentBpm (1).value_or (0.0));
                                     std::fflush (stdout);
                                 });
                      });
           });
}

//==============================================================================
void LiveDecksScreen::setPadStrip (std::unique_ptr<juce::Component> strip)
{
    // Takes over the new strip, and null leaves the screen without a pad row. The old strip is
    // taken off the screen while it is still alive; the assignment below destroys it.
    if (padStrip != nullptr)
        removeChildComponent (padStrip.get());
    padStrip = std::move (strip);
    if (padStrip != nullptr)
    {
        // Added hidden, then shown if the pads aren't collapsed, so a minimised strip doesn't
        // appear for a moment.
        addChildComponent (*padStrip);
        padStrip->setVisible (!padsToggle.collapsed);
    }
    resized();
}

int LiveDecksScreen::padReserve() const
{
    if (padStrip == nullptr)
        return 0;
    // The height of the pad row plus a gap of 10: 28 + 10 or 62 + 10. Keep these in step with
    // padRow in resized().
    return padsToggle.collapsed ? 38 : 72;
}

void LiveDecksScreen::resized()
{
    // Works in two stages. The library panel is placed first and leaves the rest in area; area is
    // then shared out from the top down to the waveforms, the pad row and the decks.
    const int w = getWidth(), h = getHeight();
    const int place = DeckSidePanel::readPlacement (appState);
    // Placement 2 is below the decks, 0 on the left, and other values count as the right. A panel
    // at the side of a window less than 1626 wide becomes one that opens over the decks.
    narrowLayout = place != 2 && w < 1626;
    panelToggle.setVisible (narrowLayout);
    grip.setVisible (place == 2);

    juce::Rectangle<int> area;
    // The gaps between the waveforms, the pad row, the decks and the list.
    int gapY = 10;
    if (place == 2)
    {
        sidePanel.setVisible (true);
        int H;
        if (panelHeight <= 0)
        {
            // About a quarter of the window, held between 180 and 340: a height of 1000 gives 270,
            // 600 gives 180 and 1300 gives 340.
            H = juce::jmax (180, juce::jmin (340, (int) (0.27 * h)));
            // A window too narrow for the decks' design width draws them small
            // already: while it is also short, the decks get the height their
            // width allows them, down to a list that shows two whole rows,
            // before the list takes its share; the gaps narrow to make room.
            if (w < designRowWidth)
            {
                // Decks this narrow take their compact form, lower than the design
                // and under waveforms that give up height first.
                const bool compact = w < compactBelowScale * designRowWidth;
                // What the parts above the list need at this width. The leading 56 and 80 are the
                // lowest waveform heights handed to fitAbove() further down; change them together.
                const int decksNeed = compact ? 56 + 10 + padReserve() + 10 +
                                                    (int) std::ceil (juce::jmin (compactMaxScale, (double) w / compactRowWidth) *
                                                                     deckpanel::compactHeight)
                                              : 80 + 10 + padReserve() + 10 +
                                                    (int) std::ceil ((double) deckpanel::designHeight * w / designRowWidth);
                const int least = DeckSidePanel::leastHeightBelowDecks;
                if (h - 10 - decksNeed < least)
                    gapY = 6;
                // Can lower the list's share but not raise it. With a share of 270, a window 1000
                // high and a need of 800, the list gets 190, or the least height if that is more.
                H = juce::jmin (H, juce::jmax (least, h - gapY - decksNeed));
            }
        }
        else
        {
            // The limit applies to this layout and leaves panelHeight alone, so a taller window
            // gives the chosen height back. A saved 400 in a window 700 high with the pads shown
            // becomes 308.
            const int limit = juce::jmax (160, h - 320 - padReserve());
            H = panelHeight < 160 ? 160 : juce::jmin (limit, panelHeight);
        }
        // In a window lower than the panel's minimum the panel takes the full height, which keeps
        // the sizes below from going negative.
        H = juce::jmin (H, h);
        sidePanel.setBounds (0, h - H, w, H);
        const int gap = juce::jmin (gapY, h - H);
        area = { 0, 0, w, h - H - gap };
        const int gw = juce::jmin (w, 160);
        // The grip is always 10 high and centred on the gap. It fills a gap of 10 exactly; with a
        // gap of 6 it reaches 2 over on each side.
        grip.setBounds ((w - gw) / 2, (h - H - gap) - (10 - gap) / 2, gw, 10);
    }
    else if (!narrowLayout)
    {
        sidePanel.setVisible (true);
        const int pw = juce::jmin (270, w);
        const int gap = juce::jmin (10, w - pw);
        if (place == 0)
        {
            sidePanel.setBounds (0, 0, pw, h);
            area = { pw + gap, 0, w - pw - gap, h };
        }
        else
        {
            sidePanel.setBounds (w - pw, 0, pw, h);
            area = { 0, 0, w - pw - gap, h };
        }
    }
    else
    {
        sidePanel.setVisible (narrowPanelOpen);
        // The width that the open panel, the gap and the toggle may use. In a window narrower than
        // this, the window's width is the limit.
        const int zone = juce::jmin (w, narrowPanelOpen ? 316 : 40);
        const int th = juce::jmin (110, h);
        if (place == 0)
        {
            if (narrowPanelOpen)
            {
                const int pw = juce::jmin (270, zone);
                sidePanel.setBounds (0, 0, pw, h);
                panelToggle.setBounds (pw + juce::jmin (6, zone - pw), 0, 34, th);
            }
            else
                panelToggle.setBounds (0, 0, 34, th);
            // The same strip of 46 is set aside whether the panel is open or closed, so opening it
            // doesn't rescale the decks.
            area = { 46, 0, juce::jmax (0, w - 46), h };
        }
        else
        {
            if (narrowPanelOpen)
            {
                const int pw = juce::jmin (270, zone);
                sidePanel.setBounds (w - pw, 0, pw, h);
                const int gap = juce::jmin (6, zone - pw);
                const int bw = juce::jmin (34, zone - pw - gap);
                panelToggle.setBounds (w - pw - gap - bw, 0, bw, th);
            }
            else
            {
                const int bw = juce::jmin (34, zone);
                panelToggle.setBounds (w - bw, 0, bw, th);
            }
            area = { 0, 0, juce::jmax (0, w - 46), h };
        }
        // The open panel lies over the decks.
        sidePanel.toFront (false);
        panelToggle.toFront (false);
    }

    // Inside the decks area.
    const int X = area.getX(), Y = area.getY(), W = area.getWidth(), A = area.getHeight();
    const int padRow = padStrip == nullptr ? 0 : padsToggle.collapsed ? 28 : 62;
    // What the waveforms and the pad row leave for the decks when the strip is
    // given its height for decks this high.
    int wh = 0, rest = 0;
    const auto fitAbove = [&] (int expected, int lowest)
    {
        // The waveforms get what is left beside decks of the expected height, the pad row and two
        // gaps of 10, up to 132 and down to lowest. With A = 700, a pad row of 62 and decks of
        // 520, that is 98, and rest comes to 520. With decks of 400 it would be 218, so 132 is
        // used and rest is 486.
        wh = juce::jmax (lowest, juce::jmin (132, A - expected - padRow - 20));
        wh = juce::jmin (wh, A);
        int below = Y + wh;
        // Gaps and rows are cut to the space still left, so in a very low window rest ends at 0
        // and not below.
        below += juce::jmin (gapY, Y + A - below);
        if (padStrip != nullptr)
        {
            below += juce::jmin (padRow, Y + A - below);
            below += juce::jmin (gapY, Y + A - below);
        }
        rest = Y + A - below;
    };
    // A tiny or empty area would make the row's width overflow when divided by the scale.
    const auto clampScale = [] (double scale) { return juce::jlimit (0.1, 1.3, scale); };
    // The first fit assumes the deck height that the width alone would allow. The scale then also
    // has to respect rest, because the waveforms don't shrink below their lowest height.
    fitAbove ((int) std::ceil (juce::jmin (1.3, W / (double) designRowWidth) * deckpanel::designHeight), 80);
    double s = clampScale (juce::jmin (1.3, W / (double) designRowWidth, rest / (double) deckpanel::designHeight));
    // Drawn smaller than this, the design's smallest captions can't be read:
    // the decks take their compact form, scaled to what is left (up to 1.15).
    compactDecks = s < compactBelowScale;
    int rowH = deckpanel::designHeight, minRowW = designRowWidth;
    if (compactDecks)
    {
        rowH = deckpanel::compactHeight;
        minRowW = compactRowWidth;
        // The compact row has other proportions, so the split with the waveforms and the scale are
        // worked out anew. compactDecks keeps the first answer; testing it again with the new
        // scale could contradict it.
        fitAbove ((int) std::ceil (juce::jmin (compactMaxScale, W / (double) minRowW) * rowH), 56);
        s = clampScale (juce::jmin (compactMaxScale, W / (double) minRowW, rest / (double) rowH));
    }

    waveforms.setBounds (X, Y, W, wh);
    outputNotice.setBounds (juce::Rectangle<int> (X, Y, W, wh).withSizeKeepingCentre (juce::jmin (W - 16, 760), juce::jmin (wh, 30)));
    int y = Y + wh;
    y += juce::jmin (gapY, Y + A - y);

    padsToggle.setVisible (padStrip != nullptr);
    if (padStrip != nullptr)
    {
        const int rh = juce::jmin (padRow, Y + A - y);
        if (padsToggle.collapsed)
        {
            padsToggle.setBounds (X, y, W, rh);
            padStrip->setVisible (false);
        }
        else
        {
            const int tw = juce::jmin (44, W);
            padsToggle.setBounds (X + W - tw, y, tw, rh);
            // The strip isn't made visible here: setPadStrip() and the toggle's onClick do that.
            padStrip->setBounds (X, y, W - tw - juce::jmin (8, W - tw), rh);
        }
        y += rh;
        y += juce::jmin (gapY, Y + A - y);
    }

    const int R = Y + A - y;
    // The width of the row before scaling. When the height limits the scale, the row becomes wider
    // than its minimum so that it still fills the window: W = 1600 at scale 0.8 gives 2000.
    // Rounding down keeps the scaled row within W.
    const int rowW = juce::jmax (minRowW, (int) std::floor (W / s));
    // The constructor calls setPadStrip(), and so this method, before it has made the deck panels.
    if (deckPanels[0] != nullptr && deckPanels[1] != nullptr)
    {
        // 284 is the mixer's 260 and a gap of 12 on either side. A row of 2000 leaves 858 for each
        // deck.
        const int dw = (rowW - 284) / 2;
        deckPanels[0]->setBounds (0, 0, dw, rowH);
        mixer.setBounds (dw + 12, 0, 260, rowH);
        deckPanels[1]->setBounds (rowW - dw, 0, dw, rowH);
    }
    decksRow.setBounds (0, 0, rowW, rowH);
    // The children are laid out unscaled, and the transform scales the row as a whole and centres
    // it in the space left under the pads.
    decksRow.setTransform (
        juce::AffineTransform::scale ((float) s).translated ((float) (X + (W - rowW * s) / 2.0), (float) (y + (R - rowH * s) / 2.0)));
}

//==============================================================================
void LiveDecksScreen::timerCallback()
{
    ++tick;
    runDemoHooks();

    // Toggle keys that are up now answer their next press again.
    heldToggleKeys.removeIf ([this] (int code) { return !keyIsDown || !keyIsDown (code); });
    // Talk held with T ends when the window loses the keyboard or another
    // screen comes up, so the music isn't left ducked while the release goes
    // elsewhere.
    if (talkKeyDown && !(windowHasFocus ? windowHasFocus() : (isShowing() && getPeer() != nullptr && getPeer()->isFocused())))
        endTalk();

    // The key and talk checks above must also run while another screen is up; the drawing below
    // can wait until this one shows again.
    if (!isShowing())
        return;
    // The label's own text serves as the memory of the last problem, so the notice is touched when
    // the text changes and not at each tick.
    if (const auto problem = decks.engine.outputProblem(); problem != outputNotice.getText())
    {
        outputNotice.setText (problem, juce::dontSendNotification);
        outputNotice.setTooltip (problem + "\nClick to open Settings > Audio.");
        outputNotice.setVisible (problem.isNotEmpty());
    }
    // The keyboard belongs to the decks while it rests above them: on the
    // start-up screen, and when the window hands it to its content on
    // activation. A control or a sheet that has it keeps it.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused == nullptr || focused->isParentOf (this))
        grabKeyboardFocus();
    waveforms.refresh();
    deckPanels[0]->refresh (tick);
    deckPanels[1]->refresh (tick);
    mixer.refresh (tick);
    sidePanel.followAutoMix();
    // Every tenth tick, about every 160 ms, for what doesn't need to follow the music closely.
    if (tick % 10 == 0)
        sidePanel.slowRefresh();
}

void LiveDecksScreen::visibilityChanged()
{
    sidePanel.bringListUpToDate();
    if (!isShowing())
        return;
    // Posted so that the focus is taken after the current change of visibility has run its course.
    // By then the screen may be gone or hidden again, hence both checks.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LiveDecksScreen> (this)]
        {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
}

void LiveDecksScreen::mouseDown (const juce::MouseEvent&)
{
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
// Paints the screen as usual and notes where it was asked to repaint.
struct LiveDecksScreen::RepaintTracker : juce::CachedComponentImage
{
    explicit RepaintTracker (juce::Component& c) : owner (c) {}

    // Nothing is cached: the screen is painted straight through. The class is there for the
    // invalidate calls that JUCE makes on a cached image.
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        all = true;
        dirty.clear();
        // True lets JUCE carry the repaint on to the window. With false the screen itself would
        // stop updating.
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        if (!all)
        {
            dirty.add (area);
            // Many small areas are merged into the one box around them. That may repaint more than
            // needed, but keeps the list short.
            if (dirty.getNumRectangles() > 32)
                dirty = dirty.getBounds();
        }
        return true;
    }

    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> dirty;
    // Starts set, so the first snapshot paints its whole area.
    bool all = true;
};

// Returns the waveforms, the decks and the pad strip, if visible, as one picture scaled towards
// width, or an empty image when none of it has a size. It paints components, so it belongs on the
// message thread.
juce::Image LiveDecksScreen::snapshotDecks (int width)
{
    auto area = decksRow.getBoundsInParent();
    if (!decksRow.getTransform().isIdentity())
        area = decksRow.getLocalBounds().transformedBy (decksRow.getTransform());
    const auto waves = waveforms.getBounds();
    if (area.isEmpty())
        area = waves;
    else if (!waves.isEmpty())
        area = area.getUnion (waves);
    if (padStrip != nullptr && padStrip->isVisible() && !padStrip->getBounds().isEmpty())
        area = area.getUnion (padStrip->getBounds());
    area = area.getIntersection (getLocalBounds());
    if (area.isEmpty())
        return {};

    if (repaints == nullptr)
    {
        // The component owns the tracker from here on, and repaints just points to it. Giving this
        // screen another cached image, as setBufferedToImage() does, would delete the tracker and
        // leave that pointer dangling.
        repaints = new RepaintTracker (*this);
        setCachedComponentImage (repaints);
    }
    if (keptPicture.getBounds() != getLocalBounds())
    {
        keptPicture = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
        repaints->invalidateAll();
    }

    // Limited to the area in the picture; changes elsewhere stay noted for later.
    juce::RectangleList<int> redraw (area);
    if (!repaints->all)
        redraw.clipTo (repaints->dirty);
    if (redraw.isEmpty() && lastSnapshot.isValid() && area == lastSnapshotArea && width == lastSnapshotWidth)
        return lastSnapshot;

    // Only what changed is painted again; the rest of the picture is kept.
    if (!redraw.isEmpty())
    {
        // Cleared first, because see-through parts would otherwise be painted on top of their old
        // pixels.
        for (const auto& r : redraw)
            keptPicture.clear (r);
        juce::Graphics g (keptPicture);
        g.reduceClipRegion (redraw);
        paintEntireComponent (g, true);
    }
    if (repaints->all)
    {
        repaints->all = false;
        // Nothing outside area has been painted into the kept picture yet. Marking the whole
        // screen and then taking area away below means the rest is painted if the area grows
        // later.
        repaints->dirty = getLocalBounds();
    }
    repaints->dirty.subtract (area);

    // A new image each time: the stream may still be reading the last one.
    const float scale = juce::jlimit (0.25f, 2.0f, (float) width / (float) area.getWidth());
    const int w = juce::roundToInt (scale * (float) area.getWidth()), h = juce::roundToInt (scale * (float) area.getHeight());
    // This shares its pixels with the kept picture, which later calls paint over, so the unscaled
    // case needs a real copy.
    const auto crop = keptPicture.getClippedImage (area);
    juce::Image picture;
    if (w == area.getWidth() && h == area.getHeight())
        picture = crop.createCopy();
    else
    {
        picture = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (picture);
        g.drawImageTransformed (crop,
                                juce::AffineTransform::scale ((float) w / (float) area.getWidth(), (float) h / (float) area.getHeight()));
    }
    // The returned image shares its pixels with this one and may be handed out again, so the
    // receiver must not draw into it.
    lastSnapshot = picture;
    lastSnapshotArea = area;
    lastSnapshotWidth = width;
    return picture;
}

//==============================================================================
void LiveDecksScreen::showRecordingSaved()
{
    const auto n = (int) decks.recordingTracklist.size();
    // A copy, because the decks stay in use while the notice shows and a new set changes
    // decks.recordingFile.
    const auto file = decks.recordingFile;
    auto message = file.getFileName() + " is in " + LiveDecks::shownFolder (file.getParentDirectory());
    if (n == 1)
        message << ", with a tracklist of the 1 track you played.";
    else if (n > 1)
        message << ", with a tracklist of the " << n << " tracks you played.";
    else
        message << ".";

    auto options =
        juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon).withTitle ("Recording saved").withMessage (message);
    // What each button means, in the order of the buttons: 1, 2, 0 with a tracklist and 2, 0
    // without one. Keep both lists in step.
    std::vector<int> results;
    if (n > 0)
    {
        options = options.withButton ("Open as a mix");
        results.push_back (1);
    }
    options = options.withButton ("Show file").withButton ("Close");
    results.push_back (2);
    results.push_back (0);
    // JUCE hands back 1, 2, ... for the first buttons and 0 for the last.
    // It only informs: the decks stay in reach while it shows.
    tunelark::showNoticeBox (options,
                             [safe = juce::Component::SafePointer<LiveDecksScreen> (this), file, results] (int button)
                             {
                                 // With three buttons, 0 becomes index 2 (close) and 1 becomes
                                 // index 0 (open as a mix). Without a tracklist, 1 is still index
                                 // 0 but means show the file.
                                 const int index = button == 0 ? (int) results.size() - 1 : button - 1;
                                 if (safe != nullptr && index >= 0 && index < (int) results.size())
                                     safe->openRecordingAsMix (results[(size_t) index], file);
                             });
}

void LiveDecksScreen::openRecordingAsMix (int result, const juce::File& file)
{
    if (result == 2)
    {
        // Through the launcher, never JUCE's reveal, which runs a shell over
        // the path: a folder name could become a command.
        if (const auto shown = tunelark::Launcher::showFile (file); !shown.ok)
            showError (shown.message);
        return;
    }
    if (result != 1 || decks.recordingTracklist.empty())
        return;
    auto& library = appState.library;
    const auto id = library.createMix (decks.recordingFile.getFileNameWithoutExtension(), {}).id;
    // Looked up by its id, so the entries go into the mix the library holds.
    auto* mix = library.findMix (id);
    if (mix == nullptr)
        return;
    for (const auto& entry : decks.recordingTracklist)
        library.appendEntry (*mix, entry.trackId);
    if (!mix->entries.empty())
        if (auto* first = library.findTrack (mix->entries.front().track); first != nullptr && first->bpm.has_value())
            mix->masterBPM = std::round (*first->bpm * 2.0) / 2.0;
    // Written on the library's saving thread: the screen answers at once.
    library.saveAndNotify();
    // Opened last, when the entries and the tempo are in place.
    appState.openMix (id);
}
