#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TunelarkZimo;
class PluginHost;

namespace ZimoUI
{
// The chip on a deck panel through which an effect goes onto the deck: its
// menu loads a built-in effect or a scanned plug-in, opens the editor,
// bypasses and removes; the cross at its right end removes at once. It keeps
// nothing of its own: everything it shows comes from the plug-in host.
class PluginSlot : public juce::Component, public juce::SettableTooltipClient, public juce::ChangeListener
{
public:
    PluginSlot (TunelarkZimo& hub, int deck);
    ~PluginSlot() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Sets the tooltip from the deck's state.
    void refresh();

    // The menu as it would open now; each item carries its own action.
    juce::PopupMenu makeMenu();
    // Where the cross sits; empty without a plug-in or below 60 pixels wide.
    juce::Rectangle<int> removeBounds() const;
    // What the label reads.
    juce::String labelText() const;

    const int deck;
    bool overRemove = false;

private:
    PluginHost& host() const;
    juce::String pluginName() const;
    void showMenu();

    TunelarkZimo& hub;
};
} // namespace ZimoUI
