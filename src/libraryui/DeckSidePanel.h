#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppState;
class LiveDecks;

// The library, mixes and next-track lists beside the decks. For now it holds
// its place on the screen, says where it sits and shows a caption.
class DeckSidePanel : public juce::Component
{
public:
    explicit DeckSidePanel (LiveDecks& decks);
    ~DeckSidePanel() override;

    // decks.panelPlace: "left" 0, "right" 1, anything else 2 (below the decks).
    static int readPlacement (AppState& state);

    // Writes decks.panelPlace and tells the owner.
    void setPlacement (int place);

    // The screen's per-tick and every-10th-tick work.
    void followAutoMix();
    void slowRefresh();

    std::function<void()> onPlacementChanged;

    void paint (juce::Graphics&) override;

private:
    LiveDecks& decks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckSidePanel)
};
