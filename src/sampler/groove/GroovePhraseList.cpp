// Stand-in: the phrase rows, their menu and dragging are still to come.
#include "sampler/groove/GroovePhraseList.h"

#include "sampler/SamplerStudio.h"

GrooveScreen::PhraseList::PhraseList (SamplerStudio& s) : studio (s)
{
    list.setModel (this);
    addAndMakeVisible (list);
}

GrooveScreen::PhraseList::~PhraseList()
{
    list.setModel (nullptr);
}

int GrooveScreen::PhraseList::getNumRows()
{
    return (int) studio.groove.phrases.size();
}
