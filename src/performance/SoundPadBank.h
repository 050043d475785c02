#pragma once

#include "performance/SoundPads.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

// What the user has put on the six sound pads, kept in `soundPads` with the
// level in `soundPadLevel`. Loads each pad into the player, presses and
// releases pads, and leaves failures in lastError for the hub to show.
// Message thread only.
class SoundPadBank : public juce::ChangeBroadcaster
{
public:
    struct Pad
    {
        std::optional<int> builtIn; // a zimo::BuiltInSound kind
        juce::String file;          // full path; empty for a built-in
        juce::String name;
    };

    static constexpr int longestName = 40;

    SoundPadBank (zimo::SoundPads& sounds, juce::PropertiesFile& settings);
    ~SoundPadBank() override;

    void apply (int pad);
    void save();
    bool setFile (const juce::File& file, int pad);
    void rename (int pad, const juce::String& text);
    void setBuiltIn (int pad, int kind);
    void reset();
    void chooseFile (int pad);
    void press (int pad);
    void release (int pad);
    void releaseAll();
    void setLevel (double value);

    static juce::String builtInName (int kind);
    static juce::String builtInId (int kind);
    static Pad defaultPad (int pad);
    // The stored text of six pads, as `save` writes it.
    static juce::String toJson (const std::array<Pad, 6>& pads);

    juce::String lastError;
    zimo::SoundPads& sounds;
    juce::PropertiesFile& settings;
    std::array<Pad, 6> pads;
    double level = 0.8;
    std::unique_ptr<juce::FileChooser> chooser;

private:
    // The stored pads whose files couldn't be read at start-up: they play
    // their built-in sound meanwhile, but a save writes the stored entry
    // until the user changes that pad, so the choice isn't lost.
    std::array<std::optional<Pad>, 6> keptEntries;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (SoundPadBank)
};
