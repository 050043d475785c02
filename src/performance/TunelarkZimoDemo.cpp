// The scripted demonstration of the add-ons: switched on by TUNELARK_DEMO_*
// variables, it plays deck A, records a loop in time with it and prints a
// status line twice a second.

#include "performance/TunelarkZimo.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/LiveDecks.h"

#include <limits>

void TunelarkZimo::runDemoHooks()
{
    if (demoStep < 0)
        return;
    const double now = seconds ? seconds() : 0.0;
    const auto looperSwitch = tunelark::getEnv ("TUNELARK_DEMO_LOOPER");

    if (demoStep == 0)
    {
        if (looperSwitch.isEmpty())
        {
            demoStep = -1;
            return;
        }
        demoStart = now;
        demoTraceEnd = now + 10;
        demoStep = 1;
        return;
    }

    Deck& deckA = *app.engine.decks[0];
    if (demoStep == 1)
    {
        // The integer the value starts with; text gives 0.
        const auto asked = looperSwitch.getLargeIntValue();
        const int bars = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), asked);
        if (bars < 1)
        {
            demoStep = 2;
            demoNext = now;
            return;
        }
        const auto media = deckA.media;
        if (media == nullptr || !media->ready.load() || media->failed.load())
            return;
        if (demoNext == 0)
        {
            if (!deckA.shownPlaying())
                decks.togglePlay (0);
            demoNext = now + 1.5;
        }
        else if (now >= demoNext)
        {
            looperBars = bars;
            recordLoop();
            print ("looper record " + juce::String (bars) + " bar(s): " + zimo::Looper::stateName (looper.state));
            demoTraceEnd = std::max (demoTraceEnd, now + 8);
            demoStep = 2;
            demoNext = now;
        }
        return;
    }

    if (now < demoTraceEnd && now >= demoNext)
    {
        demoNext = now + 0.5;
        print ("t " + juce::String (now - demoStart, 1) + " | looper " + zimo::Looper::stateName (looper.state) + " " +
               juce::String (looper.progress(), 2) + " len " + juce::String (looper.loopSeconds, 3) + " bars " + juce::String (looperBars) +
               " level " + juce::String (looper.level.load(), 2) + " | deck A lvl " + juce::String (deckA.meterLevel.load(), 2) +
               " playing " + (deckA.shownPlaying() ? "1" : "0"));
    }
}
