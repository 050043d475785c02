// The crossfader and what rides on it: fader FX (one stem swapped between the
// decks around the centre) and tempo blend (both tempos glide from deck A's to
// deck B's).

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "library/Track.h"
#include "mix/TempoMatch.h"

#include <cmath>

namespace
{
struct FaderFx
{
    tunelark::StemKind stem;
    double centreA, centreB;
    const char* name;
};

// Modes 1..3; the vocal windows lie apart so two vocals never overlap.
const FaderFx faderFxModes[] = {
    { tunelark::StemKind::bass, 0.0, 0.0, "bass" },
    { tunelark::StemKind::vocals, -0.15, 0.15, "vocal" },
    { tunelark::StemKind::drums, 0.0, 0.0, "drums" },
};

// Equal power with a flat top: each deck is full from its own end to the centre.
std::pair<float, float> crossfadeGains (double t)
{
    const double root2 = std::sqrt (2.0);
    return { (float) std::min (1.0, root2 * std::cos (t)), (float) std::min (1.0, root2 * std::sin (t)) };
}
} // namespace

void LiveDecks::applyCrossfader()
{
    const double x = juce::jlimit (-1.0, 1.0, crossfader);
    const auto [a, b] = crossfadeGains ((x + 1) / 2 * juce::MathConstants<double>::halfPi);
    engine.decks[0]->crossfadeGain = a;
    engine.decks[1]->crossfadeGain = b;
    applyFaderFX();
    applyTempoBlend();
}

void LiveDecks::applyFaderFX()
{
    // Auto-mix drives the stem gains itself.
    if (autoMix.has_value())
        return;

    for (int i = 0; i < 2; ++i)
    {
        Deck& d = *engine.decks[(size_t) i];
        std::map<tunelark::StemKind, double> gains;
        if (faderFxMode >= 1 && faderFxMode <= 3 && d.hasStems)
        {
            const auto& mode = faderFxModes[faderFxMode - 1];
            const double c = i == 0 ? mode.centreA : mode.centreB;
            const double e = juce::jlimit (0.0, 1.0, (crossfader - c) / 0.15 + 0.5);
            for (const auto kind : d.stemKinds)
                gains[kind] = kind == mode.stem ? (i == 0 ? 1 - e : e) : 1.0;
        }
        d.setStemGains (gains);
    }
}

void LiveDecks::applyTempoBlend()
{
    if (!tempoBlend || autoMix.has_value())
        return;
    if (decks[1].trackId.isEmpty())
        return;
    const auto* trackA = appState.library.findTrack (decks[0].trackId);
    const auto* trackB = appState.library.findTrack (decks[1].trackId);
    if (trackA == nullptr || trackB == nullptr || !trackA->bpm.has_value() || !trackB->bpm.has_value())
        return;
    if (!engine.decks[0]->shownPlaying() || !engine.decks[1]->shownPlaying())
        return;

    const double a = engine.decks[0]->tempoAtPosition().value_or (*trackA->bpm);
    const double b = engine.decks[1]->tempoAtPosition().value_or (*trackB->bpm);
    if (!(a > 0) || !(b > 0))
        return;

    // Deck B's tempo within half and double of deck A's, so the blend never
    // sweeps across a factor of two.
    double folded = b;
    while (folded < a / 1.5)
        folded *= 2;
    while (folded > 1.5 * a)
        folded /= 2;

    const double f = crossfader < -1 ? 0.0 : (std::min (1.0, crossfader) + 1) * 0.5;
    const double target = a + (folded - a) * f;

    const auto follow = [&] (int deck, double source)
    {
        auto& s = decks[(size_t) deck];
        const auto m = tunelark::tempoMatch (source, target, 1000);
        const double h = std::abs ((m.rate - 1) * 100) - 1e-9;
        if (s.pitchRange < h && h <= 50)
            s.pitchRange = h <= 8 ? 8.0 : h <= 16 ? 16.0 : 50.0;
        setRate (deck, m.rate);
        jogRestore[(size_t) deck].pending = false; // a running nudge must not put the old rate back
        s.pitch = (m.rate - 1) * 100;
    };
    follow (0, a);
    follow (1, b);

    blendSyncDueMs = clock.milliseconds() + 200;
    if (blendSyncDueMs == 0)
        blendSyncDueMs = 1; // 0 means none pending
}

void LiveDecks::cycleFaderFX()
{
    faderFxMode = (faderFxMode + 1) % 4;
    saveSettings();
    applyFaderFX();
    if (faderFxMode != 0)
    {
        juce::NamedValueSet params;
        params.set ("fx", faderFxModes[faderFxMode - 1].name);
        sendEvent ("fader_fx", params);
    }
}

void LiveDecks::setTempoBlend (bool on)
{
    tempoBlend = on;
    saveSettings();
    if (on)
    {
        sendEvent ("tempo_blend");
        applyTempoBlend();
    }
}

int LiveDecks::audibleDeck() const
{
    const double t = crossfader > 1 ? juce::MathConstants<double>::halfPi
                                    : (juce::jlimit (-1.0, 1.0, crossfader) + 1) / 2 * juce::MathConstants<double>::halfPi;
    const auto [gA, gB] = crossfadeGains (t);

    const auto counts = [this] (int deck)
    { return engine.decks[(size_t) deck]->shownPlaying() && decks[(size_t) deck].trackId.isNotEmpty(); };

    std::optional<double> levelA;
    if (counts (0))
        levelA = decks[0].volume * gA;
    const double h = levelA.has_value() ? std::max (*levelA, 0.05) : 0.05;

    // Ties go to deck A: B must be strictly louder than A and than the floor.
    if (counts (1) && decks[1].volume * gB > h)
        return 1;
    if (levelA.has_value() && *levelA > 0.05)
        return 0;
    return -1;
}
