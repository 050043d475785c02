// Stand-in: the clip editor's fields are still to come.
#include "sampler/groove/GrooveClipEditor.h"

GrooveScreen::ClipEditor::ClipEditor (SamplerStudio& s) : studio (s) {}
void GrooveScreen::ClipEditor::load() {}
void GrooveScreen::ClipEditor::apply() {}
