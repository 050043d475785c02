/*
 * Turns mouse events on a row of eight pads into cue edits and previews. A position is first
 * mapped to a pad index; a plain click then jumps or sets, and a right-click builds a menu whose
 * actions call the same methods. Edits to cue times and names pass through commitEdit(), which
 * looks the track up by id, changes it, saves the library and repaints the pads and the editor. No
 * track pointer is kept between events, since a prompt or menu can stay open while the library
 * changes.
 */
#include "libraryui/HotCuePads.h"

#include "app/AppState.h"
#include "libraryui/BeatGridEditor.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::Track;

namespace
{
constexpr double gap = 8.0;
const juce::Colour cueColour{ 0xfffaa63d };
const juce::Colour emptyColour{ 0xff25272b };
const juce::Colour dimText{ 0xff8a8e96 };
const juce::Colour setText{ 0xcc000000 };

// 255 - (255 - channel) / 1.15 per colour channel, alpha kept.
juce::Colour brightened (juce::Colour c)
{
    // Moves a channel about 13% of its way towards 255, dropping the fraction: 37 becomes 65, and
    // 255 stays 255.
    const auto up = [] (juce::uint8 v) { return (juce::uint8) (255.0 - (255.0 - v) / 1.15); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}
} // namespace

juce::String formatCueTime (double x)
{
    // Whole tenths, halves away from zero; a time that isn't finite shows as 0.
    const auto tenths = std::isfinite (x) ? std::round (std::min (std::max (x, 0.0), 1.0e12) * 10.0) : 0.0;
    // Rounding comes before the split so that it carries over: 59.96 becomes 600 tenths and shows
    // as 1:00.0, not 0:60.0. The cap of 1.0e12 seconds keeps this conversion within 64 bits.
    const auto n = (juce::int64) tenths;
    const auto minutes = n / 600;
    const auto seconds = n / 10 - minutes * 60;
    return juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2) + "." + juce::String (n % 10);
}

HotCuePads::HotCuePads (AppState& s, const juce::String& id, BeatGridEditor* e) : state (s), trackId (id), editor (e) {}

HotCuePads::~HotCuePads()
{
    // An open prompt goes while the other members still exist. Its callback holds a SafePointer,
    // so an answer that arrives later finds no pads and does nothing.
    prompt.reset();
}

double HotCuePads::padWidth() const
{
    // The 56 is the seven gaps of 8 between eight pads: a row 456 wide gives pads of 50 that start
    // every 58 pixels.
    return (getWidth() - 56.0) / 8.0;
}

int HotCuePads::padAt (double w, double h, juce::Point<float> p)
{
    const auto pw = (w - 56.0) / 8.0;
    // A row too narrow for eight pads has none to hit.
    if (!(pw > 0) || !(p.y >= 0 && p.y < h))
        return -1;
    // Each pad includes its left edge but not its right one. In a row 456 wide, x = 49 hits pad 0,
    // x = 50 to 57 is a gap, and x = 58 hits pad 1.
    for (int k = 0; k < 8; ++k)
    {
        const auto x = k * (pw + gap);
        if (p.x >= x && p.x < x + pw)
            return k;
    }
    return -1;
}

void HotCuePads::repaintBoth()
{
    repaint();
    editor->repaint();
}

// Runs the edit at once, then saves. If the track has left the library, nothing is changed or
// saved, and only the repaint happens.
void HotCuePads::commitEdit (const std::function<void (Track&)>& edit)
{
    if (auto* track = state.library.findTrack (trackId))
    {
        edit (*track);
        state.library.saveAndNotify();
    }
    repaintBoth();
}

double HotCuePads::cueTarget() const
{
    double t = editor->viewCentre;
    // A preview of this very track takes precedence over the zoomed view's centre; if its
    // transport reports no sample rate, the position counts as 0.
    if (state.preview.currentTrackId() == trackId)
        t = state.preview.getTransport().getSampleRate() > 0 ? state.preview.positionSeconds() : 0.0;

    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return std::max (t, 0.0);
    if (const auto grid = track->beatGrid())
    {
        t = tunelark::snapToBeat (*grid, t);
        // A beat before the track's start can't be played: the first whole beat at or after 0 s.
        if (t < 0)
            t = grid->timeAt (std::ceil (grid->beatAt (0.0)));
    }
    // Also catches a negative time on a track that has no beat grid.
    return std::max (t, 0.0);
}

void HotCuePads::set (int pad)
{
    if (pad < 0 || pad >= tunelark::hotCueSlots)
        return;
    const auto target = cueTarget();
    // Only the time is written, so a cue that is moved keeps its name.
    commitEdit ([pad, target] (Track& t) { t.hotCues[(size_t) pad] = target; });
}

void HotCuePads::clear (int pad)
{
    if (pad < 0 || pad >= tunelark::hotCueSlots)
        return;
    commitEdit (
        [pad] (Track& t)
        {
            t.hotCues[(size_t) pad].reset();
            // Without this, the next cue set on the pad would show the old name.
            t.hotCueNames[(size_t) pad] = {};
        });
}

void HotCuePads::jump (int pad)
{
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr || pad < 0 || pad >= tunelark::hotCueSlots || !track->hotCues[(size_t) pad])
        return;
    const auto c = *track->hotCues[(size_t) pad];
    editor->viewCentre = c;
    editor->repaint();

    // The preview takes its start as a fraction of the length, so a length is needed: a cue at 30
    // s in a 240 s track starts at 0.125. When the duration is unknown it is derived from the
    // waveform, where 24000 points at 100 per second also give 240 s. With neither, the view is
    // still centred but nothing plays.
    auto L = track->duration;
    if (!(L > 0))
    {
        const auto& w = state.library.waveform (trackId);
        L = w.empty() || !(w.pointsPerSecond > 0) ? 0.0 : (double) w.size() / w.pointsPerSecond;
    }
    if (L > 0)
        state.preview.play (trackId, juce::File (track->path), c / L);
}

void HotCuePads::rename (int pad)
{
    const auto* track = state.library.findTrack (trackId);
    if (pad < 0 || pad >= tunelark::hotCueSlots)
        return;
    const auto current = track != nullptr ? track->hotCueNames[(size_t) pad] : juce::String();

    // Assigning here destroys a prompt that is still open, so there is at most one.
    prompt = std::make_unique<juce::AlertWindow> ("Name hot cue " + juce::String (pad + 1), juce::String(),
                                                  juce::MessageBoxIconType::NoIcon, this);
    prompt->addTextEditor ("name", current, "Name");
    prompt->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<HotCuePads> safe (this);
    // The callback keeps this number and compares it with promptNumber, because the answer of a
    // replaced prompt can arrive when the new one is already open.
    const auto shown = ++promptNumber;
    prompt->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, pad, shown] (int result)
                                 {
                                     auto* self = safe.getComponent();
                                     // A prompt replaced by a newer one answers for nothing.
                                     if (self == nullptr || self->prompt == nullptr || self->promptNumber != shown)
                                         return;
                                     // The text has to be read before the reset below destroys the
                                     // window that holds it.
                                     const auto text = self->prompt->getTextEditorContents ("name").trim();
                                     self->prompt.reset();
                                     // Cancelling ends with the prompt closed and nothing saved.
                                     // An empty name is accepted, and paint() then shows "Cue" and
                                     // the pad's number.
                                     if (result == 1)
                                         self->commitEdit ([pad, text] (Track& t) { t.hotCueNames[(size_t) pad] = text; });
                                 }),
                             false);
}

std::vector<HotCuePads::MenuItem> HotCuePads::menuFor (int pad)
{
    const auto* track = state.library.findTrack (trackId);
    const bool isSet = track != nullptr && pad >= 0 && pad < tunelark::hotCueSlots && track->hotCues[(size_t) pad].has_value();
    juce::Component::SafePointer<HotCuePads> safe (this);
    // Binds a method to this pad for later. The menu is shown asynchronously, so the action checks
    // that the pads still exist when it is chosen.
    const auto act = [safe, pad] (void (HotCuePads::*what) (int))
    {
        return [safe, pad, what]
        {
            if (auto* self = safe.getComponent())
                (self->*what) (pad);
        };
    };
    std::vector<MenuItem> menu;
    menu.push_back ({ "Jump to cue " + juce::String (pad + 1), isSet, false, act (&HotCuePads::jump) });
    menu.push_back ({ (isSet ? "Move to " : "Set at ") + formatCueTime (cueTarget()), true, false, act (&HotCuePads::set) });
    menu.push_back ({ juce::String (juce::CharPointer_UTF8 ("Rename\xe2\x80\xa6")), isSet, false, act (&HotCuePads::rename) });
    // A separator has neither text nor action; mouseUp() tests the flag before it uses the other
    // fields.
    menu.push_back ({ {}, true, true, {} });
    menu.push_back ({ "Clear", isSet, false, act (&HotCuePads::clear) });
    return menu;
}

void HotCuePads::mouseMove (const juce::MouseEvent& e)
{
    const auto pad = padAt (getWidth(), getHeight(), e.position);
    // The hover repaint is needed only when the pad changes, but the tooltip is set on each move
    // because a click may have filled the pad under a resting pointer.
    if (pad != hovered)
    {
        hovered = pad;
        repaint();
    }
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr || pad < 0)
        setTooltip ({});
    else if (track->hotCues[(size_t) pad])
        setTooltip ("Click to jump there and preview; right-click to rename, move or clear");
    else
        setTooltip ("Click to set a cue at the preview position (or the middle of the zoomed waveform), snapped to the beat");
}

void HotCuePads::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void HotCuePads::mouseUp (const juce::MouseEvent& e)
{
    const auto pad = padAt (getWidth(), getHeight(), e.position);
    const auto* track = state.library.findTrack (trackId);
    // A press that turned into a drag is no click, so it neither sets a cue nor starts a preview.
    if (pad < 0 || track == nullptr || e.mouseWasDraggedSinceMouseDown())
        return;

    if (!e.mods.isRightButtonDown())
    {
        if (track->hotCues[(size_t) pad])
            jump (pad);
        else
            set (pad);
        return;
    }

    juce::PopupMenu menu;
    for (const auto& item : menuFor (pad))
    {
        if (item.separator)
            menu.addSeparator();
        else
            menu.addItem (item.text, item.enabled, false, item.action);
    }
    // The menu is attached to the pad itself rather than to the pointer: pad 2 of a row 456 wide
    // gives x = 116 and width 50, converted to screen coordinates.
    const auto pw = padWidth();
    const juce::Rectangle<int> area (juce::roundToInt (pad * (pw + gap)), 0, juce::roundToInt (pw), getHeight());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (localAreaToGlobal (area)));
}

void HotCuePads::paint (juce::Graphics& g)
{
    const auto* track = state.library.findTrack (trackId);
    const auto pw = padWidth();
    if (track == nullptr || !(pw > 0))
        return;
    const auto h = (float) getHeight();
    // Text keeps 5 pixels clear above and below. In a row 50 high H is 40, so a set pad's time
    // fills 5 to 25 and its name 25 to 45, aligned towards each other.
    const auto H = std::max (h - 10.0f, 0.0f);
    const auto textWidth = (float) std::max (pw - 16.0, 0.0);

    for (int k = 0; k < 8; ++k)
    {
        // This has to be the same spacing as in padAt(), or clicks would land beside the pads as
        // drawn.
        const auto x = (float) (k * (pw + gap));
        const bool hover = k == hovered;
        const juce::Rectangle<float> body (x, 0.0f, (float) pw, h);
        if (const auto& cue = track->hotCues[(size_t) k])
        {
            g.setColour (cueColour.withAlpha (hover ? 1.0f : 0.9f));
            g.fillRoundedRectangle (body, 6.0f);
            g.setColour (setText);
            g.setFont (Theme::font (12.0f, 2));
            g.drawText (juce::String (k + 1) + "  " + formatCueTime (*cue), juce::Rectangle<float> (x + 8.0f, 5.0f, textWidth, H / 2.0f),
                        juce::Justification::bottomLeft, true);
            g.setFont (Theme::font (11.0f, 0));
            const auto& name = track->hotCueNames[(size_t) k];
            tunelark::drawText (g, name.isNotEmpty() ? name : "Cue " + juce::String (k + 1),
                                juce::Rectangle<float> (x + 8.0f, H / 2.0f + 5.0f, textWidth, H - H / 2.0f), juce::Justification::topLeft,
                                true);
        }
        else
        {
            g.setColour (hover ? brightened (emptyColour) : emptyColour);
            g.fillRoundedRectangle (body, 6.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            // Set in by half a pixel so that the 1-pixel outline stays inside the pad.
            g.drawRoundedRectangle (juce::Rectangle<float> (x + 0.5f, 0.5f, (float) std::max (pw - 1.0, 0.0), std::max (h - 1.0f, 0.0f)),
                                    6.0f, 1.0f);
            const juce::Rectangle<float> text (x + 8.0f, 5.0f, textWidth, H);
            g.setColour (dimText);
            g.setFont (Theme::font (12.0f, 2));
            g.drawText (juce::String (k + 1), text, juce::Justification::topLeft, false);
            if (hover)
            {
                g.setFont (Theme::font (11.0f, 0));
                g.drawText ("Set", text, juce::Justification::bottomLeft, false);
            }
            // The plus is centred in a box of at most 24 at the pad's right end, then moved 4
            // left: on a pad 50 wide it covers 28 to 40.
            const auto B = (float) std::min (pw, 24.0);
            Theme::drawIcon (g, Theme::Icon::plus,
                             juce::Rectangle<float> (x + (float) pw - B + (B - 12.0f) / 2.0f - 4.0f, (h - 12.0f) / 2.0f, 12.0f, 12.0f),
                             dimText.withAlpha (hover ? 1.0f : 0.6f), 1.6f);
        }
    }
}
