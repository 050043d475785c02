#include "mixeditor/MixToolbar.h"

#include "mixeditor/MixEditorController.h"
#include "ui/Theme.h"

MixToolbar::MixToolbar (MixEditorController& c) : controller (c)
{
    refresh();
}

void MixToolbar::refresh()
{
    juce::ignoreUnused (controller);
}

void MixToolbar::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 16.0f);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 16.0f);
}
