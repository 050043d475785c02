#include "mixeditor/TrackStemInspector.h"

#include "mixeditor/MixEditorController.h"
#include "ui/Theme.h"

TrackStemInspector::TrackStemInspector (MixEditorController& c) : controller (c) {}

void TrackStemInspector::refresh()
{
    juce::ignoreUnused (controller);
}

void TrackStemInspector::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
}
