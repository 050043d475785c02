/*
 * Draws the pad engine's ring of recent levels as bars mirrored about the middle line, oldest at
 * the left. A stored setting picks which of two rings is read, and a click flips it.
 * repaintChanged hashes what the picture depends on and asks for a repaint only when the hash
 * moves, so it has to read the same ring in the same order as paint.
 */
#include "app/AppState.h"
#include "sampler/pads/PatternViews.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <array>
#include <cmath>
#include <cstring>

namespace
{
const char* const sourceKey = "pads.waveSource";
// Both loops read this many entries, so each of the engine's level rings must hold at least 400.
constexpr int ringSize = 400;
} // namespace

PadsScreen::WaveStrip::WaveStrip (SamplerStudio& s, AppState& a) : studio (s), appState (a)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void PadsScreen::WaveStrip::repaintChanged()
{
    // The levels from the oldest on, as the picture shows them, and the caption.
    const bool pad = showsSelectedPad();
    const auto& ring = studio.padEngine.meterHistory[pad ? 1 : 0];
    // The index is taken as the oldest entry and clamped so that reads stay inside the ring. From
    // 398 the order is 398, 399, 0, 1 and so on.
    const int oldest = std::clamp ((int) studio.padEngine.meterIndex.load(), 0, ringSize - 1);
    std::uint64_t h = 1469598103934665603ull;
    // Xor followed by a multiply makes the result depend on order, so the same levels shifted
    // along by one give another key, while a ring of equal values gives the same key wherever it
    // starts.
    const auto mix = [&h] (std::uint32_t v)
    {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix (pad ? 1u : 0u);
    mix ((std::uint32_t) studio.selectedPad);
    for (int k = 0; k < ringSize; ++k)
    {
        const float v = ring[(size_t) ((oldest + k) % ringSize)].load();
        std::uint32_t bits;
        // Copies the float's bits without breaking aliasing rules, so even the smallest change of
        // level counts.
        std::memcpy (&bits, &v, sizeof bits);
        mix (bits);
    }
    // shownKnown makes the first call repaint whatever the hash is, as no key has been stored yet.
    if (shownKnown && h == shownKey)
        return;
    shownKnown = true;
    shownKey = h;
    repaint();
}

bool PadsScreen::WaveStrip::showsSelectedPad() const
{
    return appState.settings().getBoolValue (sourceKey, false);
}

juce::String PadsScreen::WaveStrip::sourceCaption() const
{
    return showsSelectedPad() ? "PAD " + juce::String (studio.selectedPad + 1) : juce::String ("ALL PADS");
}

void PadsScreen::WaveStrip::mouseDown (const juce::MouseEvent&)
{
    appState.settings().setValue (sourceKey, !showsSelectedPad());
    repaint();
}

void PadsScreen::WaveStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xcc101113));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    // The audio thread keeps writing while this copies: neighbouring values
    // may come from two blocks, which a picture of levels can bear.
    const bool pad = showsSelectedPad();
    const auto& ring = studio.padEngine.meterHistory[pad ? 1 : 0];
    const int oldest = std::clamp ((int) studio.padEngine.meterIndex.load(), 0, ringSize - 1);
    std::array<float, ringSize> levels{};
    for (int k = 0; k < ringSize; ++k)
        levels[(size_t) k] = ring[(size_t) ((oldest + k) % ringSize)].load();

    // At 800 pixels the bars are 2 apart and 1.7 wide. At 300 they are 0.75 apart but still 1
    // wide, so they overlap; filling them as one path keeps the translucent colour even.
    const float pitch = w / (float) ringSize, barWidth = std::max (pitch - 0.3f, 1.0f), centre = h / 2.0f;
    juce::Path bars;
    for (int k = 0; k < ringSize; ++k)
    {
        const float half = std::max (std::sqrt (std::max (levels[(size_t) k], 0.0f)) * (centre - 2.0f), 0.5f);
        bars.addRectangle ((float) k * pitch, centre - half, barWidth, 2.0f * half);
    }
    // The bars stop short of the two captions, which would otherwise be lost in them.
    const auto box = juce::Rectangle<float> (6.0f, 2.0f, std::max (w - 12.0f, 0.0f), std::max (h - 4.0f, 0.0f));
    const auto font = Theme::font (8.0f, 4);
    const auto caption = sourceCaption();
    const float lineHeight = std::min (font.getHeight(), box.getHeight());
    const auto left = box.withWidth (font.getStringWidthFloat (caption)).withHeight (lineHeight).expanded (3.0f, 1.0f);
    const auto right = box.withLeft (box.getRight() - font.getStringWidthFloat ("2 S")).withHeight (lineHeight).expanded (3.0f, 1.0f);
    {
        // The exclusions must end with this block, or the captions drawn below would be clipped
        // away as well.
        juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (left.getSmallestIntegerContainer());
        g.excludeClipRegion (right.getSmallestIntegerContainer());
        g.setColour (juce::Colour (pad ? 0xd940d77a : 0xd9ff713b));
        g.fillPath (bars);
    }

    g.setColour (juce::Colour (0xff8a8e96));
    g.setFont (font);
    g.drawText (caption, box, juce::Justification::topLeft, false);
    g.drawText ("2 S", box, juce::Justification::topRight, false);
}
