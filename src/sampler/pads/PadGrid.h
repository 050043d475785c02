#pragma once

#include "sampler/pads/PadsScreen.h"

#include <array>
#include <functional>

namespace tunelark::sampler
{
struct Bank;
}

// The current bank's 16 pads, 4 x 4: played and selected with the mouse, and
// a target for dropped audio files and library tracks. It edits nothing
// itself: every change goes through the studio.
class PadsScreen::PadGrid : public juce::Component, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget
{
public:
    PadGrid (SamplerStudio& studio, PadsScreen& screen);

    int pressedPad = -1; // pressed by a plain click and not yet released
    SamplerStudio& studio;
    PadsScreen& screen;
    int dropTargetPad = -1; // under a file or track being dragged; -1 none

    // Pad i's place: four columns and rows with 10-pixel gaps and no margin.
    juce::Rectangle<float> padBounds (int pad) const;
    // The pad under a point, or -1 for a gap or outside.
    int padAt (juce::Point<float> position) const;

    // The large value a pad shows instead of its name while 16 levels
    // ("+0".."+15") or 16 velocities ("8".."127") is on; empty otherwise.
    juce::String modeValue (int pad) const;
    // A pad's settings in short ("KICK ARP LOOP C2 FX+ SEQ"), from its bank.
    static juce::String tagLine (const tunelark::sampler::Bank& bank, int pad);
    static bool hasSound (const tunelark::sampler::Bank& bank, int pad);

    // The pad menu as it would open now, and what choosing item `id` does.
    static juce::PopupMenu makePadMenu (PadsScreen& screen, int pad);
    static void padMenuChosen (PadsScreen& screen, int pad, int id);
    // Shows a menu at a target and hands the chosen id (0 dismissed) to the
    // answer, later; tests put their own in.
    static std::function<void (juce::PopupMenu&, juce::Component* target, std::function<void (int)> answer)> showMenu;

    // Everything a pad's drawing depends on; a pad is drawn again only when it changes.
    struct Look
    {
        bool sound = false, lit = false, muted = false, selected = false, solo = false, muteMode = false, dropTarget = false, modes = false;
        juce::String text, tag; // the name or the mode's value, and the tag line
        bool operator== (const Look& o) const
        {
            return sound == o.sound && lit == o.lit && muted == o.muted && selected == o.selected && solo == o.solo &&
                   muteMode == o.muteMode && dropTarget == o.dropTarget && modes == o.modes && text == o.text && tag == o.tag;
        }
        bool operator!= (const Look& o) const { return !(*this == o); }
    };
    Look lookOf (int pad) const;
    // The pixels pad i's drawing reaches.
    juce::Rectangle<int> padArea (int pad) const;
    // Asks to repaint the pads that look different from when this last ran
    // (the screen's timer calls it every tick); nothing when none does.
    void repaintChanged();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void setDropTarget (int pad);
    bool isLit (int pad) const;

    std::array<Look, 16> shown;
    bool shownKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGrid)
};
