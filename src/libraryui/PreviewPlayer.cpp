#include "libraryui/PreviewPlayer.h"

#include "engine/DeckEngine.h"

PreviewPlayer::PreviewPlayer (DeckEngine& e) : engine (e)
{
    readAhead.startThread (juce::Thread::Priority::normal);
    engine.addSource (&transport);
}

PreviewPlayer::~PreviewPlayer()
{
    // Out of the audio thread's reach first, then taken apart.
    engine.removeSource (&transport);
    transport.setSource (nullptr);
    readAhead.stopThread (1000);
}

void PreviewPlayer::stop()
{
    transport.stop();
    transport.setSource (nullptr);
    reader.reset();
    currentId.clear();
    if (onChange)
        onChange();
}
