#include "sampler/PadsScreen.h"

#include "sampler/SamplerStudio.h"

PadsScreen::BankKey::BankKey (const juce::String& letter, juce::Colour colour) : samplerui::Toggle (letter, colour) {}

void PadsScreen::BankKey::paintOverChildren (juce::Graphics&) {}

void PadsScreen::refresh() {}

void PadsScreen::bankKeyClicked (int, juce::ModifierKeys) {}
