/*
 * Shows and edits the selected pad's steps as a row of cells, and works out which step is playing.
 * The queries check the studio's current bank, and the selected pad where it matters, and answer
 * -1, 0, false or null when there is nothing valid to read. A press toggles a cell through the
 * studio, and a drag carries the resulting state to other cells. repaintChanged compares each
 * cell's state with what it last saw and invalidates only the differences, while paint reads the
 * live state afresh.
 */
#include "sampler/pads/PatternViews.h"

#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <cmath>

namespace patternviews
{
int playingStep (const SamplerStudio& studio)
{
    const auto& engine = studio.padEngine;
    const int bank = studio.currentBank;
    if (!engine.playing.load() || bank < 0 || bank >= tunelark::sampler::PadEngine::numBanks)
        return -1;
    // Each bank owns one bit of the mask. The range check above must come first, since shifting by
    // a negative bank is undefined.
    if ((engine.activeBanks.load() & (1u << bank)) == 0)
        return -1;
    const auto counter = engine.currentStep.load();
    const auto count = (std::int64_t) engine.bankLength[(size_t) bank].load();
    if (counter < 0 || count <= 0)
        return -1;
    // Outside song mode the engine counts from step 0; in it, from the entry's start.
    const auto since = counter - engine.songEntryStart.load();
    // With the counter at 37, an entry start of 32 and 16 steps, this gives step 5. A counter
    // still behind the entry's start would give a negative remainder, so it counts as not playing.
    return since < 0 ? -1 : (int) (since % count);
}

int stepCount (const SamplerStudio& studio)
{
    const int bank = studio.currentBank;
    if (bank < 0 || bank >= (int) studio.kit.banks.size())
        return 0;
    // The clamp lets callers use every index below the result on rows of maxSteps entries.
    return std::clamp (studio.kit.banks[(size_t) bank].length, 0, (int) tunelark::sampler::Bank::maxSteps);
}

bool selectedPadHasSound (const SamplerStudio& studio)
{
    const int bank = studio.currentBank, pad = studio.selectedPad;
    if (bank < 0 || bank >= (int) studio.kit.banks.size() || pad < 0 || pad >= tunelark::sampler::Bank::numPads)
        return false;
    const auto& p = studio.kit.banks[(size_t) bank].pads[(size_t) pad];
    return p.sample.isNotEmpty() || p.instrument.has_value();
}
} // namespace patternviews

namespace
{
const tunelark::sampler::Bank* currentBank (const SamplerStudio& studio)
{
    const int bank = studio.currentBank;
    return bank >= 0 && bank < (int) studio.kit.banks.size() ? &studio.kit.banks[(size_t) bank] : nullptr;
}

bool stepOn (const SamplerStudio& studio, int step)
{
    const auto* bank = currentBank (studio);
    const int pad = studio.selectedPad;
    if (bank == nullptr || pad < 0 || pad >= tunelark::sampler::Bank::numPads || step < 0 || step >= tunelark::sampler::Bank::maxSteps)
        return false;
    return bank->steps[(size_t) pad][(size_t) step] != 0;
}
} // namespace

//==============================================================================
PadsScreen::StepRow::StepRow (SamplerStudio& s) : studio (s)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<int> PadsScreen::StepRow::cellArea (int step) const
{
    const int n = patternviews::stepCount (studio);
    const float b = cellWidth ((float) getWidth(), n);
    if (n <= 0 || b <= 0.0f || step < 0 || step >= n)
        return {};
    const float x = cellX (step, b);
    // Rounded out to whole pixels and widened by one on each side, so that the soft edges of a
    // cell at a fractional x are repainted too.
    return juce::Rectangle<float> (x, 0.0f, b, (float) getHeight())
        .getSmallestIntegerContainer()
        .expanded (1, 0)
        .getIntersection (getLocalBounds());
}

void PadsScreen::StepRow::repaintChanged()
{
    const int n = patternviews::stepCount (studio);
    const int playing = patternviews::playingStep (studio);
    std::vector<std::uint8_t> cells ((size_t) std::max (n, 0));
    // When play moves from step 3, which is on, to step 4, which is off, cell 3 goes from 3 to 1
    // and cell 4 from 0 to 2, so just those two are repainted.
    for (int i = 0; i < n; ++i)
        cells[(size_t) i] = (std::uint8_t) ((stepOn (studio, i) ? 1 : 0) | (i == playing ? 2 : 0));
    if (n != shownCount)
    {
        // Another step count moves every cell.
        shownCount = n;
        shownCells = std::move (cells);
        repaint();
        return;
    }
    // shownCount and shownCells are set together, so equal counts mean both vectors have n
    // entries. After a resize the count is -1, which n never equals, and this loop is not reached.
    for (int i = 0; i < n; ++i)
        if (cells[(size_t) i] != shownCells[(size_t) i])
        {
            shownCells[(size_t) i] = cells[(size_t) i];
            repaint (cellArea (i));
        }
}

void PadsScreen::StepRow::resized()
{
    shownCount = -1; // every cell moved
}

float PadsScreen::StepRow::cellWidth (float width, int n)
{
    if (n <= 0)
        return 0.0f;
    // For 16 steps in 438 pixels: 12 gaps of 3 and 3 gaps of 6 leave 384, so each cell is 24 wide.
    // cellX then puts cell 4 at 111, 6 after cell 3 ends at 105.
    return (width - 3.0f * (float) (n - n / 4) - 6.0f * (float) (n / 4 - 1)) / (float) n;
}

int PadsScreen::StepRow::stepAt (float x) const
{
    const int n = patternviews::stepCount (studio);
    const float b = cellWidth ((float) getWidth(), n);
    if (n <= 0 || b <= 0.0f)
        return -1;
    for (int i = 0; i < n; ++i)
    {
        const float left = cellX (i, b);
        if (x >= left && x < left + b)
            return i;
    }
    return -1;
}

void PadsScreen::StepRow::mouseDown (const juce::MouseEvent& e)
{
    // Cleared before any early return, so a press that hits nothing usable also disables the drag
    // that follows it.
    lastStep = -1;
    if (patternviews::stepCount (studio) <= 0 || e.position.y < 0.0f || e.position.y >= (float) getHeight())
        return;
    const int i = stepAt (e.position.x);
    if (i < 0 || !patternviews::selectedPadHasSound (studio))
        return;
    studio.toggleStep (studio.selectedPad, i);
    // Read back from the kit after the toggle, so the drag spreads what the step really became.
    paintValue = stepOn (studio, i);
    lastStep = i;
    repaint();
}

void PadsScreen::StepRow::mouseDrag (const juce::MouseEvent& e)
{
    if (lastStep < 0)
        return;
    const int i = stepAt (e.position.x);
    if (i < 0 || i == lastStep)
        return;
    // toggleStep only flips, so a cell already in the wanted state must be left alone or the drag
    // would reverse it.
    if (stepOn (studio, i) != paintValue)
    {
        studio.toggleStep (studio.selectedPad, i);
        repaint();
    }
    lastStep = i;
}

void PadsScreen::StepRow::paint (juce::Graphics& g)
{
    const int n = patternviews::stepCount (studio);
    const float h = (float) getHeight();
    const float b = cellWidth ((float) getWidth(), n);
    if (n <= 0 || b <= 0.0f)
        return;
    const int playing = patternviews::playingStep (studio);
    g.setFont (Theme::monoFont (9.0f, 4));
    for (int i = 0; i < n; ++i)
    {
        const float x = cellX (i, b);
        // The same widening as in cellArea, so a cell invalidated there is not skipped here.
        if (!g.clipRegionIntersects (juce::Rectangle<float> (x, 0.0f, b, h).getSmallestIntegerContainer().expanded (1, 0)))
            continue;
        const bool on = stepOn (studio, i);
        g.setColour (on ? juce::Colour (0xffe53935) : (i & 4) == 0 ? juce::Colour (0xff303238) : juce::Colour (0xff25272b));
        g.fillRoundedRectangle ({ x, 0.0f, b, h }, 4.0f);
        if (i == playing)
        {
            g.setColour (juce::Colour (0xd9ffffff));
            // The 2 pixel stroke is centred on a rectangle inset by 1, so its outer edge stays
            // inside the cell.
            g.drawRoundedRectangle ({ x + 1.0f, 1.0f, std::max (b - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f) }, 4.0f, 2.0f);
        }
        if (n <= 32)
        {
            g.setColour (on ? juce::Colour (0xffffffff) : juce::Colour (0xff8a8e96));
            g.drawText (juce::String (i + 1), juce::Rectangle<float> (x, 0.0f, b, h), juce::Justification::centred, false);
        }
    }
}
