#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DeckEngine;

// The microphone section of the settings window: the input device, each
// microphone's channels, routing and processing, live meters, the MIC 2
// button, talkover and the looper's timing for microphone loops.
namespace AudioSettings
{
// Registers the section on the "General" tab as "Microphone", right after
// the audio output section. Registering again replaces the record.
void registerMicSection();
} // namespace AudioSettings

// A microphone's live level as the engine publishes it, with its state:
// "LIVE" while the microphone is on, else "SIGNAL" while its input carries
// sound, else "OFF". Repaints itself 20 times a second.
class InputMeter : public juce::Component, private juce::Timer
{
public:
    InputMeter (DeckEngine& engine, int mic);
    ~InputMeter() override;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { repaint(); }

    DeckEngine& engine;
    int mic;
};
