#include "mixeditor/TransitionInspector.h"

#include "mixeditor/MixEditorController.h"
#include "ui/Theme.h"

TransitionInspector::TransitionInspector (MixEditorController& c) : controller (c)
{
    refresh();
}

void TransitionInspector::refresh()
{
    juce::ignoreUnused (controller);
}

void TransitionInspector::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
    Theme::drawCaption (g, "Transition", { 14.0f, 14.0f, (float) getWidth(), (float) juce::jmin (getHeight(), 14) },
                        juce::Justification::centredLeft, Theme::text, 11.0f);
}
