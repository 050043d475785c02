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

    const auto padFile = tunelark::getEnv ("TUNELARK_DEMO_PAD_FILE");
    const auto sendSwitch = tunelark::getEnv ("TUNELARK_DEMO_SEND_TO_PAD");
    const auto holdSwitch = tunelark::getEnv ("TUNELARK_DEMO_PAD_HOLD");

    if (demoStep == 0)
    {
        if (looperSwitch.isEmpty() && padFile.isEmpty() && sendSwitch.isEmpty() && holdSwitch.isEmpty())
        {
            demoStep = -1;
            return;
        }
        demoStart = now;
        demoTraceEnd = now + 10;
        if (padFile.isNotEmpty())
        {
            const bool ok = bank.setFile (juce::File (padFile), 5);
            const auto& sample = pads.samples[5];
            print ("pad 6 file " + padFile + ": "
                   + (ok ? "ok, " + juce::String (sample != nullptr ? sample->audio.getNumSamples() : 0) + " frames at "
                               + juce::String (pads.sampleRate, 0) + " Hz"
                         : bank.lastError));
        }
        if (sendSwitch.contains (":"))
        {
            const int pad = juce::jlimit (0, 5, sendSwitch.upToFirstOccurrenceOf (":", false, false).getIntValue());
            const auto query = sendSwitch.fromFirstOccurrenceOf (":", false, false);
            downloadPool.addJob (
                [this, pad, query, guard = std::weak_ptr<bool> (alive)]
                {
                    std::vector<tunelark::OnlineTrack> results;
                    juce::String error;
                    try
                    {
                        results = tunelark::OnlineMusic::search (tunelark::OnlineMusic::bbc, query, 1, {});
                    }
                    catch (const tunelark::OnlineMusicError& e)
                    {
                        error = juce::String::fromUTF8 (e.what());
                        results.clear();
                    }
                    juce::MessageManager::callAsync (
                        [this, pad, query, error, results = std::move (results), guard]
                        {
                            if (const auto live = guard.lock(); live != nullptr && *live)
                                sendFirstShortSound (results, error, query, pad);
                        });
                });
        }
        demoStep = 1;
        return;
    }

    Deck& deckA = *app.engine.decks[0];
    if (demoStep == 1)
    {
        if (holdSwitch.isNotEmpty() && demoPadHold == 0)
        {
            if (now - demoStart < 1.5)
                return;
            const int pad = holdSwitch.getIntValue();
            bank.press (pad);
            print ("pads " + padsStatus());
            const auto releaseSwitch = tunelark::getEnv ("TUNELARK_DEMO_PAD_RELEASE");
            if (releaseSwitch.isNotEmpty())
                juce::Timer::callAfterDelay ((int) (releaseSwitch.getDoubleValue() * 1000.0),
                                             [this, pad, guard = std::weak_ptr<bool> (alive)]
                                             {
                                                 if (const auto live = guard.lock(); live == nullptr || !*live)
                                                     return;
                                                 bank.release (pad);
                                                 print ("pad " + juce::String (pad + 1) + " released");
                                             });
            demoPadHold = -1;
        }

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
               " level " + juce::String (looper.level.load(), 2) + " | pads " + padsStatus() + " | deck A lvl " + juce::String (deckA.meterLevel.load(), 2) +
               " playing " + (deckA.shownPlaying() ? "1" : "0"));
    }
}

juce::String TunelarkZimo::padsStatus()
{
    juce::StringArray heldFlags, names;
    for (int pad = 0; pad < zimo::SoundPads::padCount; ++pad)
    {
        heldFlags.add (pads.held[(size_t) pad] ? "1" : "0");
        names.add (bank.pads[(size_t) pad].name);
    }
    return "held " + heldFlags.joinIntoString (",") + " peak " + juce::String (pads.peak.exchange (0.0f), 3) + " names "
           + names.joinIntoString ("/");
}

void TunelarkZimo::sendFirstShortSound (const std::vector<tunelark::OnlineTrack>& results, const juce::String& error,
                                        const juce::String& query, int pad)
{
    for (const auto& t : results)
        if (t.source == tunelark::OnlineMusic::bbc && t.duration && *t.duration <= 30.0)
        {
            print ("send \"" + t.title + "\" (" + juce::String (*t.duration, 1) + " s) to pad " + juce::String (pad + 1));
            sendToPad (t, pad, {}, {});
            return;
        }
    print ("no BBC sound of 30 s or less for \"" + query + "\"" + (error.isNotEmpty() ? ": " + error : juce::String()));
}
