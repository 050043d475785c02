#pragma once

#include "sampler/GrooveEngine.h"
#include "sampler/Kit.h"
#include "sampler/PadEngine.h"
#include "sampler/StoredChains.h"

#include <juce_core/juce_core.h>

#include <vector>

class AppState;

// The sampler's controller. For now it holds the state, the kit and the
// engines' flags that the live decks read; the pads and groove screens reach
// it through AppState::samplerStudio.
class SamplerStudio
{
public:
    explicit SamplerStudio (AppState& state);
    ~SamplerStudio();

    // The one studio while it exists, else null; message thread only.
    static SamplerStudio* instance;

    // True while one of the pad engine's voices plays this pad of the current bank.
    bool isPadSounding (int pad) const;

    // A pad of the current bank (0..15) pressed and released.
    void padDown (int pad);
    void padUp (int pad);

    // The stored bus chains of chains.json, in list order; they need no studio.
    static std::vector<tunelark::sampler::StoredChain> loadChains();
    static tunelark::sampler::DocumentSave saveChains (const std::vector<tunelark::sampler::StoredChain>& chains);

    // Recalls one of the 8 scene slots.
    void recallScene (int slot);

    void setFill (bool on);
    void startPattern();
    void stopPattern();
    void startGroove();
    void stopGroove();

    AppState& state;
    tunelark::sampler::Kit kit;
    tunelark::sampler::PadEngine padEngine;
    tunelark::sampler::GrooveEngine grooveEngine; // clocked by the deck engine's chunk position
    int currentBank = 0;
    int selectedPad = 0;        // 0..15 of the current bank
    std::vector<int> heldNotes; // notes held on an arpeggiator pad, at most 16, in order of first press
    int heldCount = 0;          // keys held on an arpeggiator pad, never below 0
    int currentScene = -1;      // the scene slot last recalled

private:
    JUCE_DECLARE_NON_COPYABLE (SamplerStudio)
};
