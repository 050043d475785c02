// The sound pads' strip: layout, painting, holding pads with the mouse, the
// per-pad menu, renaming and files dropped onto a pad.

#include "performance/SoundPadStrip.h"

#include "performance/TunelarkZimo.h"
#include "ui/ErrorBox.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace ZimoUI
{
namespace
{
// Draws the strip and turns mouse and file-drag events into calls on the hub's bank, finding the
// pad through the rectangles that resized computes. A left press records heldPad and presses that
// pad, and the mouse-up releases the recorded one; a right press opens the menu instead. Painting
// reads names from the bank and held state and samples from the player, while hoverPad and dropPad
// are the strip's own and use -1 for none.
const juce::Colour textColour{ 0xfff2f3f5 };

// Indexed by built-in kind, so the table has to follow the order of SoundPadBank::builtInName.
// Pads playing a file share one colour.
juce::Colour padColour (const SoundPadBank::Pad& pad)
{
    static const juce::uint32 kinds[]{ 0xffe8893a, 0xffd9534f, 0xff3fc7d6, 0xffa47be0, 0xff5b8def, 0xffe0577f };
    if (pad.builtIn && *pad.builtIn >= 0 && *pad.builtIn < 6)
        return juce::Colour (kinds[*pad.builtIn]);
    return juce::Colour (0xff4fb8c9);
}
} // namespace

SoundPadStrip::SoundPadStrip (TunelarkZimo& h) : hub (h), levelKnob ({}, { 0.0, 1.0 })
{
    // Clamped here because the bank keeps the stored level as it was read.
    levelKnob.value = juce::jlimit (0.0, 1.0, hub.bank.level);
    levelKnob.setTooltip ("Sound pad level");
    levelKnob.onChange = [this] (double v) { hub.bank.setLevel (v); };
    addAndMakeVisible (levelKnob);
}

SoundPadStrip::~SoundPadStrip()
{
    hub.bank.removeChangeListener (this);
}

// Looks for the words anywhere in the name, ignoring case, and the first group that matches wins:
// "Uplifting siren" gives 36, not 38. "Noise sweep" matches none and gets 27.
int SoundPadStrip::iconFor (const juce::String& name)
{
    const auto n = name.toLowerCase();
    const auto any = [&n] (std::initializer_list<const char*> words)
    {
        for (auto* w : words)
            if (n.contains (w))
                return true;
        return false;
    };
    if (any ({ "horn", "shout", "mc" }))
        return 35;
    if (any ({ "siren", "alarm" }))
        return 36;
    if (any ({ "laser", "zap", "fx" }))
        return 37;
    if (any ({ "rise", "up" }))
        return 38;
    if (any ({ "boom", "bomb", "kick", "impact" }))
        return 39;
    return 27;
}

juce::String SoundPadStrip::infoLine (int pad) const
{
    const auto& sample = hub.pads.samples[(size_t) pad];
    const auto number = juce::String (pad + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    if (sample == nullptr)
        return number + "empty";
    // Rounded to whole seconds but never below one, so a 0.28 second sound reads "0:01". Dividing
    // by the player's rate is right because samples are stored at that rate.
    const int seconds = std::max (1, (int) std::lround (sample->audio.getNumSamples() / hub.pads.sampleRate));
    return number + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

// Title on the left, knob on the right, and the pads share what remains. At 800 by 64 the title
// ends at 140 and the knob starts at 758, so the pads run from 150 to 748: 598 less five gaps of
// 10, divided by six, is about 91.3 each. Each min and max keeps a part from going negative when
// space runs out.
void SoundPadStrip::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float W = std::max (w - 24.0f, 0.0f), H = std::max (h - 16.0f, 0.0f);
    titleArea = { 12.0f, 8.0f, std::min (W, 128.0f), H };
    float left = titleArea.getRight();
    float right = 12.0f + W;
    const float gap1 = std::min (10.0f, std::max (0.0f, right - left));
    left += gap1;
    const float knobWidth = std::min (30.0f, std::max (0.0f, right - left));
    levelKnob.setBounds (juce::Rectangle<float> (right - knobWidth, 8.0f, knobWidth, H).toNearestInt());
    right -= knobWidth;
    right -= std::min (10.0f, std::max (0.0f, right - left));
    const float R = std::max (0.0f, right - left);
    const float pw = (R - 50.0f) / 6.0f;
    const float ph = std::min (H, 48.0f);
    const float top = 8.0f + H / 2.0f - ph / 2.0f;
    // In a very narrow strip pw goes below zero; the width is then held at zero, and such a pad
    // contains no point, so it can't be hit.
    for (int i = 0; i < 6; ++i)
        padBounds[(size_t) i] = { left + (float) i * (pw + 10.0f), top, std::max (pw, 0.0f), ph };
}

int SoundPadStrip::padAt (juce::Point<float> p) const
{
    for (int i = 0; i < 6; ++i)
        if (padBounds[(size_t) i].contains (p))
            return i;
    return -1;
}

void SoundPadStrip::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 14.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 14.0f);
    Theme::drawCaption (g, "Sound pads", titleArea.withHeight (titleArea.getHeight() / 2.0f), juce::Justification::bottomLeft, textColour,
                        11.0f);
    g.setFont (Theme::font (9.0f, 0));
    g.setColour (juce::Colour (0xff8a8e96));
    const auto hintTop = titleArea.getY() + titleArea.getHeight() / 2.0f + 3.0f;
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("Hold to play \xc2\xb7 right-click to change")),
                      juce::Rectangle<float> (titleArea.getX(), hintTop, titleArea.getWidth(), std::max (0.0f, titleArea.getBottom() - hintTop))
                          .toNearestInt(),
                      juce::Justification::topLeft, 2);

    for (int i = 0; i < 6; ++i)
    {
        const auto& assignment = hub.bank.pads[(size_t) i];
        const auto r = padBounds[(size_t) i];
        const auto c = padColour (assignment);
        const bool held = hub.pads.held[(size_t) i];
        const bool hasSound = hub.pads.samples[(size_t) i] != nullptr;
        juce::Path shape;
        shape.addRoundedRectangle (r, 9.0f);
        if (held)
        {
            // The glow is drawn before the fill so that the pad covers its middle.
            juce::DropShadow (c.withAlpha ((juce::uint8) 0x99), 16, {}).drawForPath (g, shape);
            g.setGradientFill (juce::ColourGradient::vertical (c.brighter (0.2f), r.getY(), c, r.getBottom()));
        }
        else
        {
            const bool hover = hoverPad == i;
            const auto topColour = c.withMultipliedSaturation (0.9f).withMultipliedBrightness (hover ? 0.62f : 0.5f);
            const auto bottomColour = c.withMultipliedBrightness (hover ? 0.36f : 0.28f);
            g.setGradientFill (juce::ColourGradient::vertical (topColour, r.getY(), bottomColour, r.getBottom()));
        }
        g.fillPath (shape);
        // The drop outline replaces the normal one, so the target stands out whether or not the
        // pad is held.
        if (dropPad == i)
        {
            g.setColour (juce::Colour (0xff8cc9f2));
            g.strokePath (shape, juce::PathStrokeType (2.0f));
        }
        else
        {
            g.setColour (held ? c : c.withAlpha (0.75f));
            g.strokePath (shape, juce::PathStrokeType (1.2f));
        }

        float textLeft = 8.0f;
        const float ph = r.getHeight();
        // Pads get an icon only above 110 pixels, which takes a strip wider than 912. With a 26
        // pixel icon the text starts at 42, four pixels after the icon ends.
        if (r.getWidth() > 110.0f)
        {
            const float s = std::min (ph - 10.0f, 26.0f);
            Theme::drawIcon (g, iconFor (assignment.name), { r.getX() + 12.0f, r.getCentreY() - s / 2.0f, s, s },
                             held ? juce::Colours::black.withAlpha ((juce::uint8) 0xbf) : c.brighter (0.35f), 1.7f);
            textLeft = s + 16.0f;
        }
        const auto textArea = r.withTrimmedLeft (textLeft).withTrimmedRight (8.0f);
        // Name and info lines are 16 and 14 high, so starting 15 above the centre centres the
        // pair.
        const float top = textArea.getCentreY() - 15.0f;
        auto nameColour = held ? juce::Colours::black : textColour;
        // A pad with nothing loaded shows its name faded.
        if (!hasSound)
            nameColour = nameColour.withMultipliedAlpha (0.45f);
        g.setColour (nameColour);
        g.setFont (Theme::font (13.0f, 2));
        tunelark::drawText (g, assignment.name, juce::Rectangle<float> (textArea.getX(), top, textArea.getWidth(), 16.0f),
                            juce::Justification::centred, true);
        g.setColour (held ? juce::Colours::black.withAlpha ((juce::uint8) 0xa6) : textColour.withAlpha ((juce::uint8) 0xbf));
        g.setFont (Theme::font (11.5f, 1));
        g.drawText (infoLine (i), juce::Rectangle<float> (textArea.getX(), top + 16.0f, textArea.getWidth(), 14.0f),
                    juce::Justification::centred, true);
    }
}

void SoundPadStrip::mouseMove (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position);
    if (pad != hoverPad)
    {
        hoverPad = pad;
        repaint();
    }
    // Set on every move, not just on a change of pad, so the tooltip follows a rename while the
    // pointer stays on the same pad.
    setTooltip (pad >= 0 ? hub.bank.pads[(size_t) pad].name + ": hold to play" : juce::String());
}

void SoundPadStrip::mouseExit (const juce::MouseEvent&)
{
    hoverPad = -1;
    repaint();
}

void SoundPadStrip::mouseDown (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position);
    if (pad < 0)
        return;
    if (e.mods.isPopupMenu())
    {
        // heldPad stays -1 here, so the mouse-up that follows a right-click releases nothing.
        showMenu (pad);
        return;
    }
    heldPad = pad;
    hub.bank.press (pad);
    repaint();
}

// Releases the pad that was pressed, not the one under the pointer, so dragging off a pad can't
// leave it sounding.
void SoundPadStrip::mouseUp (const juce::MouseEvent&)
{
    if (heldPad >= 0)
        hub.bank.release (heldPad);
    heldPad = -1;
    repaint();
}

// The items only call the bank or open the rename box; the menu is asynchronous, so this returns
// before anything is chosen. It opens beside the pad's own rectangle.
void SoundPadStrip::showMenu (int pad)
{
    juce::PopupMenu builtIns;
    for (int kind = 0; kind < 6; ++kind)
        builtIns.addItem (SoundPadBank::builtInName (kind), [this, pad, kind] { hub.bank.setBuiltIn (pad, kind); });
    juce::PopupMenu menu;
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Choose sound file\xe2\x80\xa6")), [this, pad] { hub.bank.chooseFile (pad); });
    menu.addSubMenu ("Built-in sound", builtIns);
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")), [this, pad] { rename (pad); });
    menu.addSeparator();
    menu.addItem ("Reset all pads", [this] { hub.bank.reset(); });
    const auto target = localAreaToGlobal (padBounds[(size_t) pad]).toNearestInt();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (target));
}

void SoundPadStrip::rename (int pad)
{
    // The 40 in the text repeats SoundPadBank::longestName, and the two have to change together.
    // The bank trims and cuts the name itself and ignores a blank one.
    auto* window = new juce::AlertWindow ("Rename pad " + juce::String (pad + 1), "Shown on the pad (up to 40 characters).",
                                          juce::MessageBoxIconType::NoIcon, tunelark::boxHost());
    window->addTextEditor ("name", hub.bank.pads[(size_t) pad].name);
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The box can stay open after the strip is gone, and this pointer then becomes null.
    juce::Component::SafePointer<SoundPadStrip> self (this);
    // The last argument has the window deleted once it is dismissed, after the callback has run,
    // so the callback can still read the text.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [self, window, pad] (int result)
                                       {
                                           if (result == 1 && self != nullptr)
                                               self->hub.bank.rename (pad, window->getTextEditorContents ("name"));
                                       }),
                             true);
}

// Repaints only when the target pad changes, since moves arrive continuously during a drag.
void SoundPadStrip::fileDragMove (const juce::StringArray&, int x, int y)
{
    const int pad = padAt ({ (float) x, (float) y });
    if (pad != dropPad)
    {
        dropPad = pad;
        repaint();
    }
}

void SoundPadStrip::fileDragExit (const juce::StringArray&)
{
    dropPad = -1;
    repaint();
}

// Uses the first file only and ignores drops between pads. The highlight is cleared whether or not
// a pad was hit.
void SoundPadStrip::filesDropped (const juce::StringArray& files, int x, int y)
{
    const int pad = padAt ({ (float) x, (float) y });
    dropPad = -1;
    repaint();
    if (pad >= 0 && !files.isEmpty())
        hub.bank.setFile (juce::File (files[0]), pad);
}
} // namespace ZimoUI
