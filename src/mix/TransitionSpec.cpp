#include "mix/TransitionSpec.h"

namespace tunelark
{
namespace
{
    const char* const presetNames[] = { "blend", "bassSwap", "vocalOut", "drumSwap", "echoOut", "cut" };

    using Points = std::vector<GainCurve::Point>;

    // The curves of vocals, drums, bass and other; guitar and piano follow
    // "other" in the timeline, so no preset names them.
    struct PresetCurves
    {
        Points out[4];
        Points in[4];
    };

    // Made on first use, so a transition built during static start-up still finds them.
    const std::vector<PresetCurves>& presetTable()
    {
        // The recurring shapes. Every incoming curve starts at 0 and every outgoing one ends at 0.
        const Points fadeOut{ { 0, 1 }, { 1, 0 } };
        const Points fadeIn{ { 0, 0 }, { 1, 1 } };
        const Points swapOut{ { 0, 1 }, { 0.5, 1 }, { 0.5, 0 }, { 1, 0 } }; // a hard switch at the middle
        const Points swapIn{ { 0, 0 }, { 0.5, 0 }, { 0.5, 1 }, { 1, 1 } };
        const Points earlyOut{ { 0, 1 }, { 0.25, 0 }, { 1, 0 } }; // gone after the first quarter
        const Points holdOut{ { 0, 1 }, { 0.5, 1 }, { 1, 0 } };   // full for half, then a fade
        const Points lateIn{ { 0, 0 }, { 0.75, 0 }, { 0.75, 1 }, { 1, 1 } };
        const Points earlyIn{ { 0, 0 }, { 0.25, 0 }, { 0.25, 1 }, { 1, 1 } };

        static const std::vector<PresetCurves> table{
            { { fadeOut, fadeOut, swapOut, fadeOut }, { fadeIn, fadeIn, swapIn, fadeIn } },         // blend
            { { fadeOut, holdOut, swapOut, fadeOut }, { swapIn, fadeIn, swapIn, fadeIn } },         // bassSwap
            { { earlyOut, fadeOut, swapOut, fadeOut }, { lateIn, fadeIn, swapIn, fadeIn } },        // vocalOut
            { { fadeOut, swapOut, swapOut, fadeOut }, { fadeIn, swapIn, swapIn, fadeIn } },         // drumSwap
            { { earlyOut, earlyOut, earlyOut, earlyOut }, { earlyIn, earlyIn, earlyIn, earlyIn } }, // echoOut
            { { swapOut, swapOut, swapOut, swapOut }, { swapIn, swapIn, swapIn, swapIn } },         // cut
        };
        return table;
    }
} // namespace

TransitionSpec::TransitionSpec (int presetToUse, std::optional<int> barCount, int mode)
    : preset (presetToUse), bars (barCount.has_value() ? *barCount : defaultBars (presetToUse)), tempoMode (mode)
{
    applyTransitionPreset (preset, outgoing, incoming);
}

int TransitionSpec::defaultBars (int preset)
{
    switch (preset)
    {
        case vocalOut:
        case drumSwap: return 8;
        case echoOut: return 4;
        case cut: return 1;
        default: return 16;
    }
}

std::optional<int> parseTransitionPreset (const juce::String& name)
{
    for (int i = 0; i < 6; ++i)
        if (name == presetNames[i])
            return i;
    return std::nullopt;
}

juce::String transitionPresetName (int preset)
{
    return (preset >= 0 && preset < 6) ? presetNames[preset] : "";
}

void applyTransitionPreset (int preset, StemCurves& outgoing, StemCurves& incoming)
{
    outgoing.clear();
    incoming.clear();
    if (preset < 0 || preset >= 6)
        return;

    const StemKind kinds[]{ StemKind::vocals, StemKind::drums, StemKind::bass, StemKind::other };
    const auto& curves = presetTable()[(size_t) preset];
    for (int i = 0; i < 4; ++i)
    {
        outgoing[kinds[i]] = GainCurve (curves.out[i]);
        incoming[kinds[i]] = GainCurve (curves.in[i]);
    }
}
} // namespace tunelark
