#pragma once

// The add-ons hub as the live decks screen builds it, over the program's real
// state with its engine on a fake device that the test drives, the decks'
// fake clock, and a clock of its own for the demonstration. The real-time
// guard watches every callback.

#include "decks/DecksHarness.h"

#include "decks/LiveDecksScreen.h"
#include "performance/TunelarkZimo.h"

#include <functional>

namespace hubtest
{
class HubTest : public deckstest::DecksTest
{
protected:
    void SetUp() override
    {
        // As in the program, the window system handles X errors itself (a
        // menu is a window of its own): it does so only for an application.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        DecksTest::SetUp();
        decks.reset(); // the screen builds its own controller
    }

    void TearDown() override
    {
        screen.reset();
        DecksTest::TearDown();
    }

    void build()
    {
        screen = std::make_unique<LiveDecksScreen> (*state);
        screen->stopTimer();
        live().stopTimer();
        live().clock.milliseconds = [this] { return ms; };
        live().clock.hiResMilliseconds = [this] { return hiRes; };
        hub().stopTimer();
        hub().showMessage = [this] (const juce::String& m) { messages.add (m); };
        hub().seconds = [this] { return demoSeconds; };
    }

    TunelarkZimo& hub() { return *screen->addOns; }
    zimo::Looper& looper() { return hub().looper; }
    LiveDecks& live() { return screen->decks; }

    // A library track of this many seconds whose frames come from `value`,
    // at a tempo (a grid from 0 s) or without one.
    void addSignalTrack (const juce::String& id, double seconds, std::optional<double> bpm, const std::function<float (int, int)>& value)
    {
        auto& t = addTrack (id, seconds, bpm);
        deckstest::writeTrack (
            juce::File (t.path), seconds, [=] (int i) { return value (i, 0); }, [=] (int i) { return value (i, 1); });
    }

    // Loads a track on a deck, plain (varispeed, full volume) so it renders its own samples.
    void loadPlain (const juce::String& id, int d)
    {
        live().load (id, d);
        ASSERT_TRUE (waitDecoded (d));
        run();
        live().timerCallback();
        auto& s = live().decks[(size_t) d];
        s.keyLock = false;
        s.volume = 1.0;
        live().pushChannel (d);
    }

    // Seeks a loaded deck, then plays it from there; the callback that starts
    // it publishes exactly that position.
    void playFrom (int d, double seconds)
    {
        deck (d).seek (seconds);
        run();
        deck (d).play();
        run();
    }

    // A callback and a hub tick, until the condition holds.
    bool runUntil (const std::function<bool()>& condition, int callbacks = 4000)
    {
        for (int i = 0; i < callbacks; ++i)
        {
            if (condition())
                return true;
            run();
            hub().timerCallback();
        }
        return condition();
    }

    std::unique_ptr<LiveDecksScreen> screen;
    juce::StringArray messages;
    double demoSeconds = 1000;
};
} // namespace hubtest
