/*
 * Draws press marks and a caption above one top-level component and lives as long as that
 * component does. attachTo finds or makes the overlay; addClick stores a timestamped mark and
 * starts a 16 ms timer, whose callback drops old marks and asks for a repaint. paintAt works out
 * each mark's look from its age alone, so no animation state is stepped and a late frame still
 * shows the right stage.
 */
#include "demo/UiOverlay.h"

#include "ui/Theme.h"

namespace tunelark
{
UiOverlay::UiOverlay()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

UiOverlay::~UiOverlay()
{
    stopTimer();
    if (covered != nullptr)
        covered->removeComponentListener (this);
}

void UiOverlay::componentBeingDeleted (juce::Component& top)
{
    // covered is cleared before the delete so that the destructor doesn't deregister a second
    // time. No member may be touched after the delete.
    top.removeComponentListener (this);
    covered = nullptr;
    delete this;
}

UiOverlay& UiOverlay::attachTo (juce::Component& top)
{
    for (auto* child : top.getChildren())
        if (auto* overlay = dynamic_cast<UiOverlay*> (child))
        {
            // The size is brought up to date on each attach; the listener reacts only to deletion.
            overlay->setBounds (0, 0, top.getWidth(), top.getHeight());
            overlay->toFront (false);
            return *overlay;
        }
    // Deleted with the component it covers.
    auto* overlay = new UiOverlay();
    overlay->setVisible (true);
    top.addChildComponent (overlay);
    overlay->covered = &top;
    top.addComponentListener (overlay);
    overlay->setBounds (0, 0, top.getWidth(), top.getHeight());
    return *overlay;
}

void UiOverlay::addClickAt (juce::Point<float> position, double timeMs)
{
    marks.push_back ({ position, timeMs });
    startTimer (16);
}

void UiOverlay::addClick (juce::Point<float> position)
{
    addClickAt (position, juce::Time::getMillisecondCounterHiRes());
}

void UiOverlay::setCaption (const juce::String& text)
{
    caption = text;
    repaint();
}

void UiOverlay::paint (juce::Graphics& g)
{
    paintAt (g, juce::Time::getMillisecondCounterHiRes());
}

void UiOverlay::paintAt (juce::Graphics& g, double now)
{
    for (const auto& mark : marks)
    {
        // e runs from 0 to 1 over 550 ms. At 275 ms it is 0.5: the ring has radius 21 and alpha
        // 0.425, while the dot keeps radius 10 and only fades.
        const float e = (float) juce::jlimit (0.0, 1.0, (now - mark.time) / 550.0);
        const float fade = 1.0f - e;
        const float r = 10.0f + 22.0f * e;
        g.setColour (juce::Colours::white.withAlpha (0.85f * fade));
        g.drawEllipse (mark.position.x - r, mark.position.y - r, 2 * r, 2 * r, 3.0f);
        g.setColour (juce::Colour (0xffe53935).withAlpha (0.35f * fade));
        g.fillEllipse (mark.position.x - 10, mark.position.y - 10, 20, 20);
    }

    if (caption.isEmpty())
        return;
    const auto font = Theme::font (20.0f, 2);
    g.setFont (font);
    const float W = (float) getWidth(), H = (float) getHeight();
    const float t = font.getStringWidthFloat (caption);
    // With W = 1280 and a 300 px text the pill is 348 px wide and starts at x = 466; long captions
    // stop 40 px from either side.
    const float w = juce::jmin (t + 48.0f, W - 80.0f);
    if (w <= 0.0f)
        return; // a window this narrow leaves the pill no room
    const float x0 = W * 0.5f - 0.5f * w;
    const float yc = H - 60.0f;
    g.setColour (juce::Colour (0xd1000000));
    g.fillRoundedRectangle (x0, yc - 26, w, 52, 14.0f);
    const float a = juce::jmin (w, 5.0f);
    g.setColour (juce::Colour (0xffe53935));
    g.fillRoundedRectangle (x0 + 10, yc - 14, juce::jmax (a, 0.0f), 28, 2.5f);
    g.setColour (juce::Colours::white);
    g.drawFittedText (caption, juce::roundToInt (x0 + a + 22), juce::roundToInt (yc - 22), juce::roundToInt (juce::jmax (w - a - 44, 0.0f)),
                      44, juce::Justification::centred, 2);
}

void UiOverlay::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // 600 ms lies past the 550 ms fade, so a mark is already fully transparent when it is dropped.
    marks.erase (std::remove_if (marks.begin(), marks.end(), [now] (const Mark& m) { return now - m.time > 600.0; }), marks.end());
    if (marks.empty())
        stopTimer();
    repaint();
}
} // namespace tunelark
