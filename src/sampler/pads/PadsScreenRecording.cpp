#include "sampler/PadsScreen.h"

void PadsScreen::wireRecordingActions() {}

juce::PopupMenu PadsScreen::makeRecordMenu() const
{
    return {};
}

void PadsScreen::showRecordMenu() {}

void PadsScreen::recordMenuChosen (int) {}

void PadsScreen::recordInput() {}

void PadsScreen::addBank() {}

void PadsScreen::toggleNotesView() {}
