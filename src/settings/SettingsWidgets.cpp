/*
 * Draws and sets up the small controls of the settings: a switch, a text field, a link and the
 * gear button. The switch and the gear centre a fixed-size shape in whatever bounds they get, so a
 * larger control gains clickable room and not a larger picture. The field and the link build on
 * their base classes, replacing only the look and, for the link, the way it opens.
 */
#include "settings/SettingsWidgets.h"

#include "platform/Launcher.h"
#include "ui/DrawingHelpers.h"
#include "ui/Theme.h"

namespace
{
bool enabledWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isEnabled())
            return false;
    return true;
}
} // namespace

void SettingsSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const bool enabled = enabledWithParents (*this);
    const bool on = getToggleState();

    if (!enabled)
        g.beginTransparencyLayer (0.45f);

    const auto track = juce::Rectangle<float> (38.0f, 22.0f).withCentre (getLocalBounds().toFloat().getCentre());
    auto trackColour = on ? Theme::accent : tunelark::drawing::whiteAlpha (0x26);
    // Dimmed here and again by the layer: an alpha of 200 becomes 90 now and about 40 on screen.
    if (!enabled)
        trackColour = trackColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (trackColour.getAlpha() * 0.45f)));
    g.setColour (trackColour);
    g.fillRoundedRectangle (track, 11.0f);

    // The knob's centre stays 11 from the track's end, the radius of its round cap, so the 18-wide
    // knob keeps a gap of 2 all round. In a 38-wide switch it sits at 11 when off and 27 when on.
    const auto knobX = on ? track.getRight() - 11.0f : track.getX() + 11.0f;
    g.setColour (enabled ? juce::Colours::white : tunelark::drawing::whiteAlpha (0x99));
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ knobX, track.getCentreY() }));

    if (!enabled)
        g.endTransparencyLayer();
}

SettingsTextField::SettingsTextField (const juce::String& placeholder)
{
    setFont (Theme::font (14.0f, 0));
    // setFont reaches only text inserted later; this covers text that is already there.
    applyFontToAllText (Theme::font (14.0f, 0));
    setIndents (8, 0);
    setJustification (juce::Justification::centredLeft);
    setTextToShowWhenEmpty (placeholder, Theme::textMuted);
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    // The field paints its own body and focus ring.
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

void SettingsTextField::paint (juce::Graphics& g)
{
    // The true also counts a focused child. The body goes down before the base class paints, or it
    // would cover what that draws.
    g.setColour (tunelark::drawing::whiteAlpha (hasKeyboardFocus (true) ? 0x1a : 0x12));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    TextField::paint (g);
}

void SettingsTextField::paintOverChildren (juce::Graphics& g)
{
    TextField::paintOverChildren (g);
    if (!hasKeyboardFocus (true))
        return;
    g.setColour (Theme::accent);
    // Inset by 1 because a stroke 2 thick reaches 1 to each side of its path; at the bare bounds
    // its outer half would be clipped.
    g.drawRoundedRectangle (tunelark::drawing::rect (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f), 5.0f, 2.0f);
}

SettingsLink::SettingsLink (const juce::String& text, const juce::URL& url) : juce::HyperlinkButton (text, url)
{
    setFont (Theme::font (12.5f, 0), false, juce::Justification::centredLeft);
    setColour (juce::HyperlinkButton::textColourId, Theme::accent.brighter (0.35f));
}

void SettingsLink::clicked()
{
    // Stands in for the base class's own launch in the default browser; the true keeps the URL's
    // query parameters.
    tunelark::Launcher::openLink (getURL().toString (true));
}

void SettingsGearButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto disc = juce::Rectangle<float> (22.0f, 22.0f).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (tunelark::drawing::whiteAlpha (highlighted ? 0x29 : 0x14));
    g.fillEllipse (disc);
    Theme::drawIcon (g, Theme::Icon::gear, juce::Rectangle<float> (13.0f, 13.0f).withCentre (disc.getCentre()), Theme::textSoft, 1.5f);
}
