#include "controllers/MidiController.h"

MidiController::MidiController (juce::PropertiesFile& s) : settings (s)
{
    lights = settings.getBoolValue ("midi.lights", true);
}

MidiController::~MidiController() = default;
