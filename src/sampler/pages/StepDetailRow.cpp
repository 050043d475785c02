/*
 * Maps one stored number per step to a bar height, and a pointer position back to a stored number.
 * For painting, valueAt scales the stored detail to 0..1 and cellText words it; for editing,
 * stepAt and valueFromY give a step and a 0..1 value, which set converts back to stored units. The
 * scalings in valueAt and set are inverses of each other and have to change together. Edits go
 * through the studio's edit calls, except automation, which set writes into the bank itself. Bank,
 * pad and lane are looked up in the studio on each call; the only thing carried from one mouse
 * event to the next is dragStep, which mouseDown must set before mouseDrag edits anything.
 */
#include "sampler/pages/StepDetailRow.h"

#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::sampler::Bank;
using tunelark::sampler::StepLock;

namespace samplerui
{
namespace
{
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, which keeps signed values
    // symmetric.
    int nearest (double x)
    {
        return (int) std::lround (x);
    }

    // Filter and pan values this close to the middle are the middle.
    int centreSnapped (int v)
    {
        return std::abs (v) <= 3 ? 0 : v;
    }

    juce::String signedText (int v)
    {
        return v > 0 ? "+" + juce::String (v) : juce::String (v);
    }

    // These details have their neutral value at 0.5, so paint grows their bars up or down from the
    // middle instead of up from the bottom.
    bool centred (int detail)
    {
        return detail == StepDetailRow::nudge || detail == StepDetailRow::pitch || detail == StepDetailRow::filter ||
               detail == StepDetailRow::pan;
    }

    // The current bank while the studio points at a bank and a pad of it; with
    // neither the row shows and edits nothing.
    const Bank* bankOf (const SamplerStudio& studio)
    {
        if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size() || studio.selectedPad < 0 ||
            studio.selectedPad > 15)
            return nullptr;
        return &studio.kit.banks[(size_t) studio.currentBank];
    }

    // Held to 0..15 so the result can index the pad arrays even where the caller has not asked
    // bankOf first.
    int padOf (const SamplerStudio& studio)
    {
        return juce::jlimit (0, 15, studio.selectedPad);
    }
} // namespace

// The studio is kept by reference and has to outlive the row.
StepDetailRow::StepDetailRow (SamplerStudio& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

int StepDetailRow::steps() const
{
    const auto* bank = bankOf (studio);
    // The length is held to maxSteps, so a step below steps() is a valid index into the per-step
    // arrays whatever length the bank carries.
    return bank == nullptr ? 0 : juce::jlimit (0, Bank::maxSteps, bank->length);
}

bool StepDetailRow::stepIsOn (int step) const
{
    const auto* bank = bankOf (studio);
    // The order of the tests matters: the arrays are indexed only once the bank and the step range
    // are known to be good. A velocity of 0 is what marks a step as off.
    return bank != nullptr && step >= 0 && step < steps() && bank->steps[(size_t) padOf (studio)][(size_t) step] != 0;
}

int StepDetailRow::shownLane() const
{
    const auto* bank = bankOf (studio);
    const int lane = studio.autoLane;
    // The lane number belongs to the studio, not to the bank, so it may exceed the lanes of the
    // bank now current; that counts as no lane.
    return bank != nullptr && lane >= 0 && lane < (int) bank->automation.size() ? lane : -1;
}

// Accepts steps up to maxSteps, not just up to the bank's length. Each case maps the lowest stored
// value to 0 and the highest to 1, for example pitch -12 to 0, 0 to 0.5 and +12 to 1.
double StepDetailRow::valueAt (int step) const
{
    const auto* bank = bankOf (studio);
    if (bank == nullptr || step < 0 || step >= Bank::maxSteps)
        return 0.0;
    const int p = padOf (studio);
    const auto& lock = bank->locks[(size_t) p][(size_t) step];
    double v = 0.0;
    switch (detail)
    {
        case velocity: v = bank->steps[(size_t) p][(size_t) step] / 127.0; break;
        // The square root gives short lengths more of the height. A length of 1 gives 0, 24 (one
        // step) about 0.25, and 384 (sixteen steps) gives 1. The jmax keeps the root's argument
        // from going negative.
        case length: v = std::sqrt (juce::jmax (0, lock.len - 1) / 383.0); break;
        case nudge: v = (lock.nudge + 11) / 22.0; break;
        case pitch: v = (lock.pitch + 12) / 24.0; break;
        case filter: v = (lock.filter + 100) / 200.0; break;
        case pan: v = (lock.pan + 100) / 200.0; break;
        case fx: v = lock.fx / 100.0; break;
        case chance: v = lock.chance / 100.0; break;
        case ratchet: v = (lock.ratchet - 1) / 3.0; break;
        case fill: v = lock.when / 2.0; break;
        case knobs:
        {
            const auto byte = bank->knobLocks[(size_t) p][(size_t) step][(size_t) juce::jlimit (0, 7, knob)];
            // A locked byte of 254 is full scale. Without a lock the bar shows the value from the
            // pad's instrument, and without an instrument it stays at 0.
            if (byte != Bank::knobUnlocked)
                v = byte / 254.0;
            else if (const auto& instrument = bank->pads[(size_t) p].instrument)
                v = instrument->params[(size_t) juce::jlimit (0, 7, knob)];
            break;
        }
        case automation:
        {
            const int lane = shownLane();
            if (lane >= 0)
                v = bank->automation[(size_t) lane].values[(size_t) step];
            break;
        }
        default: return 0.0;
    }
    // Values read from a kit file may lie outside their ranges: shown held.
    return std::isfinite (v) ? juce::jlimit (0.0, 1.0, v) : 0.0;
}

juce::String StepDetailRow::cellText (int step) const
{
    const auto* bank = bankOf (studio);
    if (bank == nullptr || step < 0 || step >= Bank::maxSteps)
        return {};
    const int p = padOf (studio);
    const auto& lock = bank->locks[(size_t) p][(size_t) step];
    switch (detail)
    {
        case velocity: return juce::String ((int) bank->steps[(size_t) p][(size_t) step]);
        // Lengths count 24ths of a step: 48 reads "2" and 36 reads "1.5".
        case length: return lock.len % 24 == 0 ? juce::String (lock.len / 24) : juce::String (lock.len / 24.0, 1);
        case nudge: return signedText (lock.nudge);
        case pitch: return signedText (lock.pitch);
        case filter: return lock.filter > 0 ? "HP" : (lock.filter < 0 ? "LP" : "-");
        case pan: return lock.pan > 0 ? juce::String (lock.pan) + "R" : (lock.pan < 0 ? juce::String (-lock.pan) + "L" : "C");
        case fx: return juce::String (lock.fx);
        case chance: return juce::String (lock.chance) + "%";
        case ratchet: return "x" + juce::String (lock.ratchet);
        case fill: return lock.when == 1 ? "FILL" : (lock.when == 2 ? "NOT" : "-");
        case knobs:
            // An unlocked knob reads "-" although its bar still shows the instrument's own value,
            // so the two cases can be told apart.
            if (bank->knobLocks[(size_t) p][(size_t) step][(size_t) juce::jlimit (0, 7, knob)] == Bank::knobUnlocked)
                return "-";
            return juce::String (nearest (valueAt (step) * 100.0));
        case automation: return juce::String (nearest (valueAt (step) * 100.0));
        default: return {};
    }
}

double StepDetailRow::cellWidth (int W, int n)
{
    if (n <= 0)
        return 0.0;
    // Takes the gaps out of the width before dividing: 3 px after each cell and 3 px more between
    // groups of four. With W = 854 and n = 16 the gaps are 36 + 18 = 54, leaving 50 px a cell. A
    // narrow row can give a negative result, which paint holds to 0.
    return (W - 3.0 * (n - n / 4) - 6.0 * (n / 4 - 1)) / n;
}

double StepDetailRow::cellX (int i, double width)
{
    // The integer division adds the extra 3 px once per completed group of four: with 50 px cells,
    // cell 3 starts at 159 and cell 4 at 215.
    return (i / 4) * 3.0 + i * (width + 3.0);
}

std::optional<int> StepDetailRow::stepAt (float x) const
{
    const int n = steps();
    const double c = cellWidth (getWidth(), n);
    for (int i = 0; i < n; ++i)
    {
        const double left = cellX (i, c);
        // Each cell also catches 2 px on either side. Inside a group the 3 px gap is fully covered
        // and the left cell wins the shared pixel; between groups the middle 2 px of the 6 px gap
        // hit nothing.
        if (left - 2.0 <= x && x < left + c + 2.0)
            return i;
    }
    return std::nullopt;
}

std::optional<double> StepDetailRow::valueFromY (float y) const
{
    const int H = getHeight();
    // A row 4 px high or less has no band to map a pointer onto.
    if (H <= 4 || !std::isfinite (y))
        return std::nullopt;
    // Turns y upside down within a 2 px margin. On a row 44 px high, y = 2 gives 1, y = 22 gives
    // 0.5 and y = 42 gives 0; positions beyond the band are held to the ends.
    return juce::jlimit (0.0, 1.0, (2.0 + (H - 4) - y) / (H - 4));
}

// Expects v in 0..1, as valueFromY gives it, and scales it to the detail's own range: a nudge at
// 0.75 is 16.5, rounded to 17, less 11, so 6. Fill has no case here because mouseDown cycles it by
// clicks.
void StepDetailRow::set (int step, double v)
{
    const int p = padOf (studio);
    switch (detail)
    {
        // The floor of 1 matters because 0 means off: dragging to the bottom makes the step quiet
        // but does not remove it.
        case velocity: studio.editStepDetail (p, step, (unsigned int) juce::jmax (1, nearest (v * 127.0))); break;
        case length:
        {
            // Undoes the square root of valueAt. A v of 0.5 gives 96 + 1 = 97, which lies one 24th
            // from four whole steps and so becomes 96. Lengths of 24 or less are not snapped,
            // which leaves them finely adjustable.
            int len = nearest (v * v * 383.0) + 1;
            if (len >= 25)
            {
                // Within two 24ths of a whole number of steps, it is that many steps.
                const int whole = nearest (len / 24.0) * 24;
                if (std::abs (whole - len) < 3)
                    len = whole;
            }
            studio.editTiming (p, step, [len] (StepLock& l) { l.len = len; });
            break;
        }
        case nudge: studio.editTiming (p, step, [n = nearest (v * 22.0) - 11] (StepLock& l) { l.nudge = n; }); break;
        case pitch: studio.editStepLock (p, step, [n = nearest (v * 24.0) - 12] (StepLock& l) { l.pitch = n; }); break;
        case filter: studio.editStepLock (p, step, [n = centreSnapped (nearest (v * 200.0) - 100)] (StepLock& l) { l.filter = n; }); break;
        case pan: studio.editStepLock (p, step, [n = centreSnapped (nearest (v * 200.0) - 100)] (StepLock& l) { l.pan = n; }); break;
        case fx: studio.editStepLock (p, step, [n = nearest (v * 100.0)] (StepLock& l) { l.fx = n; }); break;
        case chance: studio.editStepLock (p, step, [n = nearest (v * 100.0)] (StepLock& l) { l.chance = n; }); break;
        case ratchet: studio.editStepLock (p, step, [n = nearest (v * 3.0) + 1] (StepLock& l) { l.ratchet = n; }); break;
        case knobs: studio.setKnobLock (p, step, juce::jlimit (0, 7, knob), v); break;
        case automation:
        {
            const int lane = shownLane();
            // This case indexes the lane's values directly, so the step is checked here.
            if (lane < 0 || step < 0 || step >= steps())
                return;
            // Comes before the write so that the undo state holds the old value. The bank is
            // fetched and the lane tested again after the call, so no reference is held across it.
            studio.pushUndo ("lane:" + juce::String (lane));
            auto& bank = studio.kit.banks[(size_t) studio.currentBank];
            if (lane >= (int) bank.automation.size())
                return;
            auto& l = bank.automation[(size_t) lane];
            l.values[(size_t) step] = (float) v;
            // The engine gets the lane's values after the change, so playback and the kit agree.
            studio.padEngine.setPadParams (studio.currentBank, lane, { l.target, l.index }, l.values.data());
            studio.dirty = true;
            studio.sendChangeMessage();
            break;
        }
        default: break;
    }
}

void StepDetailRow::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so a press that is refused below leaves no step for the following drag to
    // edit.
    dragStep = -1;
    const auto step = stepAt (e.position.x);
    if (!step)
        return;
    // Automation values stand apart from the pad's steps, so they can be edited where the step is
    // off; the other details need a step that is on.
    if (detail == automation)
    {
        if (shownLane() < 0)
            return;
    }
    else if (!stepIsOn (*step))
        return;

    if (detail == fill)
    {
        // Cycles 0, 1, 2 and back to 0. A stored value outside the range is held first: 7 counts
        // as 2 and goes to 0. Returning with dragStep at -1 keeps a drag from changing it further.
        studio.editStepLock (padOf (studio), *step, [] (StepLock& l) { l.when = (juce::jlimit (0, 2, l.when) + 1) % 3; });
        return;
    }
    dragStep = *step;
    // Applies the value under the pointer at once, so a plain click sets it without any movement.
    mouseDrag (e);
}

void StepDetailRow::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStep < 0)
        return;
    // The drag moves on to whichever editable step is under the pointer. Over a gap, an off step
    // or outside the row, it keeps editing the last one by height.
    if (const auto step = stepAt (e.position.x); step && (detail == automation || stepIsOn (*step)))
        dragStep = *step;
    if (const auto v = valueFromY (e.position.y))
        set (dragStep, *v);
}

// JUCE calls this after the second press and release, so the neutral value replaces what those
// presses set. A knob's reset removes its lock. Fill and automation have no reset.
void StepDetailRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto step = stepAt (e.position.x);
    if (!step)
        return;
    const int p = padOf (studio), s = *step;
    switch (detail)
    {
        case velocity: studio.editStepDetail (p, s, 110); break;
        case length: studio.editTiming (p, s, [] (StepLock& l) { l.len = 24; }); break;
        case nudge: studio.editTiming (p, s, [] (StepLock& l) { l.nudge = 0; }); break;
        case pitch: studio.editStepLock (p, s, [] (StepLock& l) { l.pitch = 0; }); break;
        case filter: studio.editStepLock (p, s, [] (StepLock& l) { l.filter = 0; }); break;
        case pan: studio.editStepLock (p, s, [] (StepLock& l) { l.pan = 0; }); break;
        case fx: studio.editStepLock (p, s, [] (StepLock& l) { l.fx = 100; }); break;
        case chance: studio.editStepLock (p, s, [] (StepLock& l) { l.chance = 100; }); break;
        case ratchet: studio.editStepLock (p, s, [] (StepLock& l) { l.ratchet = 1; }); break;
        case knobs: studio.setKnobLock (p, s, juce::jlimit (0, 7, knob), std::nullopt); break;
        default: break;
    }
}

void StepDetailRow::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (detail == automation && shownLane() < 0)
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (11.0f, 2));
        g.drawText ("No automation in this bank yet: press Rec auto, play the pattern and turn a knob", getLocalBounds(),
                    juce::Justification::centred, true);
        return;
    }
    const auto* bank = bankOf (studio);
    const int n = steps();
    if (bank == nullptr || n == 0)
        return;

    const int p = padOf (studio);
    const float c = (float) cellWidth (W, n);
    const float l = (float) (H - 4);
    for (int i = 0; i < n; ++i)
    {
        const float x = (float) cellX (i, c);
        const bool on = bank->steps[(size_t) p][(size_t) i] != 0;
        const bool off = detail != automation && !on;
        g.setColour (Theme::bg.withAlpha ((juce::uint8) (off ? 0x66 : 0xE6)));
        g.fillRoundedRectangle (x, 0.0f, juce::jmax (c, 0.0f), (float) H, 3.0f);
        if (off)
            continue;

        const float v = (float) valueAt (i);
        const float bx = x + 1.5f, bw = juce::jmax (c - 3.0f, 0.0f);
        juce::Rectangle<float> bar;
        if (centred (detail))
        {
            // With l = 40 the middle is at 22; v = 0.75 puts top at 12, so the bar spans 12 to 22.
            // At the neutral value the height would be 0, and the 1.5 px minimum keeps a line
            // visible.
            const float mid = 2.0f + l / 2.0f, top = 2.0f + l - v * l;
            bar = { bx, juce::jmin (mid, top), bw, juce::jmax (std::abs (top - mid), 1.5f) };
        }
        else if (detail == fill)
            bar = { bx, 2.0f, bw, juce::jmax (l, 0.0f) };
        else
        {
            const float height = juce::jmax (v * l, 1.5f);
            bar = { bx, 2.0f + l - height, bw, height };
        }

        const auto& lock = bank->locks[(size_t) p][(size_t) i];
        // Asked of the step's whole lock, not just of the shown detail. Velocity and automation
        // ignore it, and knobs tests its own lock byte instead.
        const bool locked = !lock.isDefault();
        juce::Colour colour;
        switch (detail)
        {
            case velocity: colour = Theme::warning.withAlpha ((juce::uint8) 0xD9); break;
            case automation: colour = Theme::deckA.withAlpha ((juce::uint8) 0xD9); break;
            case knobs:
            {
                const bool hasLock = bank->knobLocks[(size_t) p][(size_t) i][(size_t) juce::jlimit (0, 7, knob)] != Bank::knobUnlocked;
                colour = Theme::warning.withAlpha ((juce::uint8) (hasLock ? 0xD9 : 0x73));
                break;
            }
            case fill:
                colour =
                    (lock.when == 1 || lock.when == 2 ? Theme::deckB : Theme::control).withAlpha ((juce::uint8) (locked ? 0xD9 : 0x73));
                break;
            default: colour = Theme::warning.withAlpha ((juce::uint8) (locked ? 0xD9 : 0x73)); break;
        }
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 2.0f);

        // Text is drawn only where cells are wide enough to hold it.
        if (n <= 32 && c > 16.0f)
        {
            g.setColour (Theme::text);
            g.setFont (Theme::monoFont (8.5f, 3));
            g.drawText (cellText (i), juce::Rectangle<float> (x, 0.0f, c, 12.0f), juce::Justification::centred, false);
        }
    }
}
} // namespace samplerui
