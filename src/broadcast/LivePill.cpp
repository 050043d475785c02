/*
 * Polls the broadcast session four times a second and draws a pill from the snapshot it took. A
 * tick copies the session's status, updates the tooltip, and shows or hides the pill; paint() and
 * textFor() then work from that copy and don't touch the session. In the states, 1 is connecting,
 * 2 live and 3 reconnecting.
 */
#include "broadcast/LivePill.h"

#include "broadcast/Controller.h"
#include "ui/Theme.h"

namespace broadcast
{
namespace
{
    const juce::Colour red{ 0xffff291f }, amber{ 0xfffaa63d }, green{ 0xff4cf259 };

    // Called after setVisible, so the parent's layout can already read the new visibility.
    void relayoutParent (juce::Component& c)
    {
        if (auto* parent = c.getParentComponent())
            parent->resized();
    }
} // namespace

LivePill::LivePill()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Live broadcast: click for the Broadcast tab");
    setVisible (false);
    startTimer (250);
}

LivePill::~LivePill()
{
    stopTimer();
}

void LivePill::timerCallback()
{
    auto* controller = Controller::instance;
    if (controller != nullptr && isLive (controller->session.get()))
    {
        status = controller->session->status();
        const auto why = status.state == 3 ? lossSentence (status.lost) : juce::String();
        setTooltip (why.isNotEmpty() ? "Reconnecting: " + why + ". Click for the Broadcast tab."
                                     : juce::String ("Live broadcast: click for the Broadcast tab"));
        if (!isVisible())
        {
            setVisible (true);
            relayoutParent (*this);
        }
        // Repainted at each live tick even if the state is unchanged, because the clock and the
        // blinking text move on.
        repaint();
    }
    else if (isVisible())
    {
        setVisible (false);
        relayoutParent (*this);
    }
}

void LivePill::mouseUp (const juce::MouseEvent&)
{
    if (auto* controller = Controller::instance; controller != nullptr && controller->onOpenPanel)
        controller->onOpenPanel();
}

juce::String LivePill::textFor (const BroadcastSession::Status& s)
{
    if (s.state == 1)
        return juce::String::fromUTF8 ("Connecting\xe2\x80\xa6");
    if (s.state == 3)
        return s.lost != 0 ? "Reconnecting: " + lossWord (s.lost) : juce::String::fromUTF8 ("Reconnecting\xe2\x80\xa6");
    return "LIVE " + formatClock (s.elapsed);
}

void LivePill::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool live = status.state == 2;

    const auto body = juce::Rectangle<float> (1.0f, 4.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 8.0f));
    g.setColour (red.withMultipliedAlpha (live ? 1.0f : 0.7f));
    g.fillRoundedRectangle (body, body.getHeight() / 2.0f);

    // The width left after 11 pixels of padding on both sides goes to the dot, then the gap, then
    // the text. At w = 100, e is 78: dot 10, gap 6, text 62 from x = 27 to 89. In a very narrow
    // pill all of them shrink to 0 and none turns negative.
    const auto e = juce::jmax (w - 22.0f, 0.0f);
    const auto f = juce::jmin (e, 10.0f);

    auto dot = live ? (status.health == 0 ? green : status.health == 1 ? amber : red) : amber;
    // Without the touch of white, the red dot of a live broadcast would be the very colour of the
    // pill behind it.
    dot = dot.interpolatedWith (juce::Colours::white, 0.2f);
    g.setColour (dot);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ 11.0f + f / 2.0f, 4.0f + (h - 8.0f) / 2.0f }));

    const auto text = textFor (status);
    // Half a second bright, half a second dim: 1250 ms gives 2 and full white, 1750 ms gives 3 and
    // the dim colour.
    const bool blinkOff = !live && (juce::Time::getMillisecondCounter() / 500) % 2 == 1;
    g.setColour (blinkOff ? juce::Colour (0x99ffffff) : juce::Colours::white);
    g.setFont (Theme::font (13.0f, 2));
    const auto gap = juce::jmin (e - f, 6.0f);
    g.drawText (text, juce::Rectangle<float> (11.0f + f + gap, 4.0f, juce::jmax (0.0f, e - f - gap), juce::jmax (0.0f, h - 8.0f)),
                juce::Justification::centredLeft, true);
}
} // namespace broadcast
