#pragma once

class AppState;
class LiveDecks;
class LiveDecksScreen;

// The add-ons hub: sound pads, looper and plug-in slots for the live decks.
// For now it has no strips of its own, so the screen's placeholders stay; on
// the way out it empties the strip places as the full hub will.
class TunelarkZimo
{
public:
    TunelarkZimo (AppState& state, LiveDecks& decks, LiveDecksScreen& screen);
    ~TunelarkZimo();

private:
    LiveDecksScreen& screen;

    TunelarkZimo (const TunelarkZimo&) = delete;
    TunelarkZimo& operator= (const TunelarkZimo&) = delete;
};
