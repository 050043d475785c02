#include "mixeditor/MixEditorScreen.h"

MixEditorScreen::MixEditorScreen (AppState& s) : state (s)
{
    setComponentID ("MixEditorScreen");
}

MixEditorScreen::~MixEditorScreen() = default;
