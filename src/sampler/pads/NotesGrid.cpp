/*
 * Draws the selected pad's pattern as a small piano roll, thirteen semitone rows by one column per
 * step, and edits it with the mouse. Notes are read from the studio's current bank, and changes go
 * back through the studio's edit calls. One geometry function places each note for both drawing
 * and hit testing, so what is seen is what can be grabbed. A press picks a drag mode, dragging
 * applies it, and the release removes a tapped note and clears the drag state. A polling call
 * compares a fingerprint of the content and repaints only what differs.
 */
#include "sampler/pads/PatternViews.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::sampler::StepLock;

namespace
{
// Checks the selected pad as well as the bank, so a caller holding a non-null result may index the
// bank's rows with selectedPad.
const tunelark::sampler::Bank* shownBank (const SamplerStudio& studio)
{
    const int bank = studio.currentBank, pad = studio.selectedPad;
    if (bank < 0 || bank >= (int) studio.kit.banks.size() || pad < 0 || pad >= tunelark::sampler::Bank::numPads)
        return nullptr;
    return &studio.kit.banks[(size_t) bank];
}
} // namespace

PadsScreen::NotesGrid::NotesGrid (SamplerStudio& s)
    : studio (s), higherButton ("+", juce::Colour (0xffa0a3aa)), lowerButton ("-", juce::Colour (0xffa0a3aa))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    higherButton.setTooltip ("Higher notes");
    lowerButton.setTooltip ("Lower notes");
    higherButton.onClick = [this]
    {
        // The two buttons switch between two pages: base 0 shows offsets 0 to 12, base -12 shows
        // -12 to 0. From -12 this gives 0, and from 0 it stays at 0.
        baseNote = std::min (baseNote, -12) + 12;
        repaint();
    };
    lowerButton.onClick = [this]
    {
        baseNote = std::max (baseNote, 0) - 12;
        repaint();
    };
    addAndMakeVisible (higherButton);
    addAndMakeVisible (lowerButton);
}

juce::Rectangle<int> PadsScreen::NotesGrid::columnArea (int step) const
{
    // Columns have fractional widths, so the area is rounded outwards; otherwise a strip of the
    // old playing highlight could stay behind at an edge.
    const float s = stepWidth();
    return juce::Rectangle<float> ((float) gridLeft + (float) step * s, 0.0f, s, (float) getHeight())
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

// A fingerprint of everything the grid draws but the playing step.
std::uint64_t PadsScreen::NotesGrid::notesKey() const
{
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h] (std::uint64_t v)
    {
        h ^= v;
        h *= 1099511628211ull;
    };
    const int n = patternviews::stepCount (studio);
    mix ((std::uint64_t) (std::uint32_t) n);
    mix ((std::uint64_t) (std::uint32_t) baseNote);
    mix (patternviews::selectedPadHasSound (studio) ? 1u : 0u);
    mix ((std::uint64_t) (std::uint32_t) studio.selectedPad);
    if (const auto* bank = shownBank (studio))
        for (int j = 0; j < n; ++j)
        {
            const int v = bank->steps[(size_t) studio.selectedPad][(size_t) j];
            mix ((std::uint64_t) v);
            // An empty step draws nothing, so a change to its lock alone causes no repaint.
            if (v != 0)
            {
                const auto& lock = bank->locks[(size_t) studio.selectedPad][(size_t) j];
                // Packs the three values into separate bit ranges: pitch from bit 0, length from
                // bit 8, nudge from bit 24. Adding 64 keeps negative values from setting the high
                // bits, so a pitch of -12 is stored as 52.
                mix ((std::uint64_t) (std::uint32_t) (lock.pitch + 64) | ((std::uint64_t) (std::uint32_t) lock.len << 8) |
                     ((std::uint64_t) (std::uint32_t) (lock.nudge + 64) << 24));
            }
        }
    return h;
}

void PadsScreen::NotesGrid::repaintChanged()
{
    const auto key = notesKey();
    const int playing = patternviews::playingStep (studio);
    // A content change repaints everything, playing column included. When only the playing step
    // moved, just the column it left and the one it entered are redrawn; a negative step means
    // there is no column to draw.
    if (!shownKnown || key != shownKey)
    {
        shownKnown = true;
        shownKey = key;
        shownPlaying = playing;
        repaint();
        return;
    }
    if (playing == shownPlaying)
        return;
    if (shownPlaying >= 0)
        repaint (columnArea (shownPlaying));
    if (playing >= 0)
        repaint (columnArea (playing));
    shownPlaying = playing;
}

float PadsScreen::NotesGrid::stepWidth() const
{
    const int n = patternviews::stepCount (studio);
    // Gives 0 for an empty pattern, so code that divides by the width has to rule that out first.
    return n > 0 ? gridWidth() / (float) n : 0.0f;
}

std::optional<juce::Rectangle<float>> PadsScreen::NotesGrid::noteRect (int step, const StepLock& lock) const
{
    // Rows count down from the top: with base 0, pitch 7 lands on row 5. A pitch on the other page
    // gives a row outside 0 to 12 and has no rectangle.
    const int k = baseNote + 12 - lock.pitch;
    if (k < 0 || k > 12)
        return std::nullopt;
    const float s = stepWidth(), r = rowHeight(), g = gridWidth();
    // Nudge and length are in 24ths of a step. With steps 48 pixels wide, a nudge of 6 moves the
    // note 12 pixels right, and a length of 24 makes it 46 pixels wide, leaving a pixel free on
    // each side.
    const float x = (float) gridLeft + ((float) step + (float) lock.nudge / 24.0f) * s + 1.0f;
    const float y = (float) k * r + 1.0f;
    const float left = std::max ((float) gridLeft, x), top = std::max (0.0f, y);
    // The minimum of 3 leaves even the shortest note one pixel wide. Notes running past the last
    // step are cut at the grid's edge.
    const float right = std::min ((float) gridLeft + g, x + std::max ((float) lock.len / 24.0f * s, 3.0f) - 2.0f);
    const float bottom = std::min ((float) getHeight(), y + r - 3.0f);
    if (right < left || bottom < top)
        return std::nullopt;
    return juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom);
}

int PadsScreen::NotesGrid::noteAt (juce::Point<float> position) const
{
    const auto* bank = shownBank (studio);
    if (bank == nullptr)
        return -1;
    const int pad = studio.selectedPad;
    // Walks backwards because painting goes forwards: where notes overlap, the later step is on
    // top and must win the hit.
    for (int j = patternviews::stepCount (studio) - 1; j >= 0; --j)
    {
        if (bank->steps[(size_t) pad][(size_t) j] == 0)
            continue;
        const auto rect = noteRect (j, bank->locks[(size_t) pad][(size_t) j]);
        // Widened by a pixel on each side, which closes the gap between neighbouring full-length
        // notes.
        if (rect.has_value() && rect->withX (rect->getX() - 1.0f).withWidth (rect->getWidth() + 2.0f).contains (position))
            return j;
    }
    return -1;
}

bool PadsScreen::NotesGrid::onLengthEnd (int step, float x) const
{
    // The bank is not tested here: callers pass only a step that noteAt has just found, which
    // already proves there is one.
    const auto* bank = shownBank (studio);
    const auto rect = noteRect (step, bank->locks[(size_t) studio.selectedPad][(size_t) step]);
    return rect.has_value() && x > rect->getRight() - 6.0f;
}

void PadsScreen::NotesGrid::mouseMove (const juce::MouseEvent& e)
{
    const int j = noteAt (e.position);
    const bool resize = j >= 0 && (e.mods.isAltDown() || onLengthEnd (j, e.position.x));
    setMouseCursor (resize ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::PointingHandCursor);
}

void PadsScreen::NotesGrid::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x, y = e.position.y;
    const int n = patternviews::stepCount (studio);
    const auto* bank = shownBank (studio);
    if (n <= 0 || bank == nullptr || x < (float) gridLeft || x >= (float) gridLeft + gridWidth() || y < 0.0f || y >= (float) getHeight())
        return;
    // Modes: 1 writes or moves a pitch, 2 changes the length, 3 shifts the timing. Alt on a note
    // gives 3 wherever it is held, while the last six pixels without Alt give 2.
    dragMode = 0;
    const int pad = studio.selectedPad;

    const int hit = noteAt (e.position);
    if (hit >= 0)
    {
        const bool alt = e.mods.isAltDown();
        if (onLengthEnd (hit, x))
            dragMode = alt ? 3 : 2;
        else if (alt)
            dragMode = 3;
        if (dragMode != 0)
        {
            dragStep = hit;
            // The lock is copied at the press, so timing and length drags are measured from the
            // note's original position and not from values the drag has already changed.
            pressedLock = bank->locks[(size_t) pad][(size_t) hit];
            return;
        }
    }

    // The step comes from the pointer, not from the note that was hit. A plain press on the tail
    // of a long note therefore works on the step underneath it.
    const int t = std::clamp ((int) std::floor ((x - (float) gridLeft) / stepWidth()), 0, n - 1);
    const int row = std::clamp ((int) std::floor (y / rowHeight()), 0, 12);
    const int p = std::clamp (baseNote + 12 - row, -12, 12);
    dragStep = t;
    dragMode = 1;
    // Pressing a note on its own step and pitch changes nothing yet: it is removed on release,
    // unless a drag comes first.
    if (bank->steps[(size_t) pad][(size_t) t] != 0 && bank->locks[(size_t) pad][(size_t) t].pitch == p)
    {
        tapRemoves = true;
        return;
    }
    tapRemoves = false;
    studio.editNote (pad, t, p);
    // A short preview of the note just written.
    const int slot = studio.currentBank * tunelark::sampler::Bank::numPads + pad;
    studio.padEngine.trigger (slot, 0.8f, (double) p);
    studio.padEngine.release (slot);
    repaint();
}

void PadsScreen::NotesGrid::mouseDrag (const juce::MouseEvent& e)
{
    const auto* bank = shownBank (studio);
    // Movement under three pixels counts as part of a tap, so a slightly unsteady click still
    // removes a note.
    if (dragStep < 0 || bank == nullptr || e.getDistanceFromDragStart() < 3)
        return;
    const int pad = studio.selectedPad;
    const float s = stepWidth();
    if (s <= 0.0f)
        return;
    const float x = e.position.x;
    if (dragMode == 3)
    {
        // The limit of 11 keeps a note less than half a step, 12 units, from its own column. With
        // 48-pixel steps, 10 pixels to the right add 5 to the nudge held at the press.
        const int nudge = std::clamp ((int) std::lround ((x - e.mouseDownPosition.x) / s * 24.0f) + pressedLock.nudge, -11, 11);
        studio.editTiming (pad, dragStep, [nudge] (StepLock& l) { l.nudge = nudge; });
    }
    else if (dragMode == 2)
    {
        const float start = ((float) dragStep + (float) pressedLock.nudge / 24.0f) * s + (float) gridLeft;
        // Lengths snap to quarter steps, or to single 24ths with Shift. With 48-pixel steps, a
        // pointer 70 pixels past the start is 35 units along, which snaps to 36. At least one unit
        // remains, and 384 caps the note at 16 steps.
        const int q = e.mods.isShiftDown() ? 1 : 6;
        const int k = std::max ((int) std::lround ((x - start) / s * 24.0f / (float) q), 1);
        const int length = std::min (q * k, 384);
        studio.editTiming (pad, dragStep, [length] (StepLock& l) { l.len = length; });
    }
    else
    {
        tapRemoves = false;
        const int row = std::clamp ((int) std::floor (e.position.y / rowHeight()), 0, 12);
        const int pitch = std::clamp (baseNote + 12 - row, -12, 12);
        // Mouse moves within the same row must not send the same edit again.
        if (pitch == bank->locks[(size_t) pad][(size_t) dragStep].pitch)
            return;
        studio.editNote (pad, dragStep, pitch);
    }
    repaint();
}

void PadsScreen::NotesGrid::mouseUp (const juce::MouseEvent&)
{
    // An empty pitch asks the studio to remove the note. The state is cleared after every release,
    // so a later drag that began outside the grid finds no step to edit.
    if (tapRemoves && dragStep >= 0 && dragMode == 1)
        studio.editNote (studio.selectedPad, dragStep, std::nullopt);
    dragStep = -1;
    tapRemoves = false;
    dragMode = 0;
    repaint();
}

void PadsScreen::NotesGrid::resized()
{
    const int w = getWidth(), h = std::max (getHeight(), 0);
    const int a = std::max (w < 26 ? w - 4 : 22, 0);
    const int half = h / 2;
    higherButton.setBounds (2, 1, a, std::max (half - 2, 0));
    lowerButton.setBounds (2, half + 1, a, std::max (h - half - 2, 0));
}

void PadsScreen::NotesGrid::paint (juce::Graphics& g)
{
    const float h = (float) getHeight(), gw = gridWidth(), r = rowHeight(), left = (float) gridLeft;
    g.setFont (Theme::monoFont (8.5f, 4));
    for (int k = 0; k <= 12; ++k)
    {
        const int offset = baseNote + 12 - k;
        // Since the base is 0 or -12, only the top and bottom rows are octaves, and only they get
        // a label.
        const bool octave = offset % 12 == 0;
        g.setColour (octave ? juce::Colour (0xff303238) : (k & 1) != 0 ? juce::Colour (0xff25272b) : juce::Colour (0xff222427));
        g.fillRect (left, (float) k * r, gw, r - 1.0f);
        if (octave)
        {
            g.setColour (juce::Colour (0xff8a8e96));
            g.drawText (offset > 0 ? "+" + juce::String (offset) : juce::String (offset), juce::Rectangle<float> (32.0f, (float) k * r, 26.0f, r),
                        juce::Justification::centredLeft, false);
        }
    }

    const int n = patternviews::stepCount (studio);
    const auto* bank = shownBank (studio);
    const float s = stepWidth();
    if (n > 0 && bank != nullptr)
    {
        g.setColour (juce::Colour (0xff383a40));
        for (int j = 0; j < n; j += 4)
            g.fillRect (left + (float) j * s, 0.0f, 1.0f, h);

        const int playing = patternviews::playingStep (studio);
        if (playing >= 0 && playing < n)
        {
            g.setColour (juce::Colour (0x14ffffff));
            g.fillRect (left + (float) playing * s, 0.0f, s, h);
        }

        const int pad = studio.selectedPad;
        for (int j = 0; j < n; ++j)
        {
            const int v = bank->steps[(size_t) pad][(size_t) j];
            const auto& lock = bank->locks[(size_t) pad][(size_t) j];
            const auto rect = noteRect (j, lock);
            if (v == 0 || !rect.has_value() || rect->getWidth() <= 0.0f || rect->getHeight() <= 0.0f)
                continue;
            // Velocity sets the opacity but never hides a note: 127 gives 255, and 1 still gives
            // 116.
            const auto alpha = (juce::uint8) std::lround (255.0 * (0.45 + 0.55 * v / 127.0));
            g.setColour (juce::Colour (0xff40d77a).withAlpha (alpha));
            g.fillRoundedRectangle (*rect, 2.5f);
            if (lock.nudge != 0)
            {
                // Where the step sits unshifted.
                g.setColour (juce::Colour (0x99f2f3f5));
                g.fillRect (left + (float) j * s, rect->getY(), 1.5f, rect->getHeight());
            }
            // A dark mark near the right end shows where the length can be grabbed.
            g.setColour (juce::Colour (0x59000000));
            g.fillRect (rect->getRight() - 3.0f, rect->getY() + 2.0f, 1.5f, rect->getHeight() - 4.0f);
        }
    }

    if (!patternviews::selectedPadHasSound (studio))
    {
        g.setColour (juce::Colour (0xff8a8e96));
        g.setFont (Theme::font (11.5f, 2));
        g.drawText ("Load a sound on the selected pad to write notes for it", juce::Rectangle<float> (left, 0.0f, gw, h),
                    juce::Justification::centred, false);
    }
}
