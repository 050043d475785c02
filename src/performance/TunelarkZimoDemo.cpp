// The scripted demonstration of the add-ons: switched on by TUNELARK_DEMO_*
// variables, it plays deck A, records a loop in time with it and prints a
// status line twice a second.

#include "performance/TunelarkZimo.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/LiveDecks.h"
#include "performance/BuiltinEffects.h"
#include "ui/DelayedCalls.h"

#include <limits>

// Starts with a space so that the status line can append both decks directly. An empty slot on
// deck 0 gives " A '-'"; a bypassed insert with its window open ends in " bypassed editor".
juce::String TunelarkZimo::pluginStatus (int deck) const
{
    const auto& insert = host.inserts[(size_t) deck];
    const auto name = insert != nullptr ? insert->getName() : juce::String();
    return juce::String (deck == 0 ? " A '" : " B '") + (name.isEmpty() ? juce::String ("-") : name) + "'" +
           (host.bypassed[(size_t) deck] ? " bypassed" : "") + (host.editorWindows[(size_t) deck] != nullptr ? " editor" : "");
}

// Searches the built-in effects first and the scanned plug-ins after them, so a built-in wins when
// both match. Only the first match is loaded, onto deck 0; with no match, all candidates are
// printed so that the wanted name can be corrected.
void TunelarkZimo::runDemoPluginStep (const juce::String& wanted)
{
    host.onScanFinished = nullptr;
    auto list = builtin::describeEffects();
    for (const auto& d : host.effectPlugins())
        list.push_back (d);

    juce::StringArray formats;
    for (auto* f : host.formatManager.getFormats())
        formats.add (f->getName());
    print ("plug-in scan (" + formats.joinIntoString (", ") + ") done in " + juce::String (host.lastScanSeconds, 1) +
           " s: " + juce::String ((int) list.size()) + " effects");

    for (const auto& d : list)
    {
        if (!d.name.containsIgnoreCase (wanted))
            continue;
        // The count and the description are copied into the callback, because list and d are gone
        // by the time it runs if the load finishes after this function has returned.
        const int count = (int) list.size();
        host.load (d, 0,
                   [this, d, count]
                   {
                       // The editor opens unless the variable is exactly "0", so leaving it unset
                       // opens it. This comes before the window is read below, which is why the
                       // printed line can give its size.
                       if (tunelark::getEnv ("TUNELARK_DEMO_PLUGIN_EDITOR") != "0")
                           host.openEditor (0);
                       const auto& insert = host.inserts[0];
                       const auto& window = host.editorWindows[0];
                       print ("plug-in loaded " + (insert != nullptr ? insert->getName() : juce::String()) + " (" + d.pluginFormatName +
                              ") on deck A, available " + juce::String (count) + ", editor " +
                              (window != nullptr ? juce::String (window->getWidth()) + "x" + juce::String (window->getHeight())
                                                 : juce::String ("none")));
                       if (tunelark::getEnv ("TUNELARK_DEMO_PLUGIN_BYPASS") == "1")
                           tunelark::callAfterDelay (2000,
                                                     [this, guard = std::weak_ptr<bool> (alive)]
                                                     {
                                                         // Two seconds is long enough for the hub to be
                                                         // destroyed meanwhile, so the token is checked
                                                         // before host is touched.
                                                         const auto live = guard.lock();
                                                         if (live == nullptr || !*live)
                                                             return;
                                                         host.toggleBypass (0);
                                                         print (juce::String ("plug-in bypassed ") + (host.bypassed[0] ? "1" : "0"));
                                                     });
                   });
        return;
    }
    juce::StringArray available;
    for (const auto& d : list)
        available.add (d.name + " (" + d.pluginFormatName + ")");
    print ("plug-in \"" + wanted + "\" not found; available: " + available.joinIntoString (", "));
}

// A small state machine advanced by the hub's tick. Step 0 reads the switches and starts the
// one-time actions, step 1 holds a pad and records a loop if asked, and step 2 prints the trace.
// Nothing here blocks: a step that has to wait returns and is tried again on the next tick.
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
        const auto pluginSwitch = tunelark::getEnv ("TUNELARK_DEMO_PLUGIN");
        if (looperSwitch.isEmpty() && pluginSwitch.isEmpty() && padFile.isEmpty() && sendSwitch.isEmpty() && holdSwitch.isEmpty())
        {
            // With none of the five switches set, the demonstration turns itself off for good, and
            // later ticks leave at the first test.
            demoStep = -1;
            return;
        }
        demoStart = now;
        // The trace lasts at least 10 seconds from the start; a recording can push this end
        // further out.
        demoTraceEnd = now + 10;
        if (padFile.isNotEmpty())
        {
            // Index 5 is the sixth pad, printed as pad 6. The sample is read only after setFile
            // has returned, so the frame count is that of the sound now on the pad.
            const bool ok = bank.setFile (juce::File (padFile), 5);
            const auto& sample = pads.samples[5];
            print ("pad 6 file " + padFile + ": "
                   + (ok ? "ok, " + juce::String (sample != nullptr ? sample->audio.getNumSamples() : 0) + " frames at "
                               + juce::String (pads.sampleRate, 0) + " Hz"
                         : bank.lastError));
        }
        if (sendSwitch.contains (":"))
        {
            // The value is a zero-based pad, a colon and the search text: "2:rain" searches for
            // "rain" and fills index 2, the third pad. "9:rain" is limited to index 5, and further
            // colons stay in the text, so "2:a:b" searches for "a:b".
            const int pad = juce::jlimit (0, 5, sendSwitch.upToFirstOccurrenceOf (":", false, false).getIntValue());
            const auto query = sendSwitch.fromFirstOccurrenceOf (":", false, false);
            // The search runs on the pool so that the message thread doesn't wait for the network.
            // The job works on its own copies of pad and query, and touches the hub only after
            // hopping back to the message thread and checking the token.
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
                        // A failed search isn't dropped here: it travels on as an empty result
                        // list plus its text, so that sendFirstShortSound can print the reason.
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
        if (pluginSwitch.isNotEmpty())
        {
            host.onScanFinished = [this, pluginSwitch] { runDemoPluginStep (pluginSwitch); };
            // A scan that ended before this tick would never call it.
            if (host.scanComplete)
                runDemoPluginStep (pluginSwitch);
            else
                host.startScan();
        }
        demoStep = 1;
        return;
    }

    Deck& deckA = *app.engine.decks[0];
    if (demoStep == 1)
    {
        if (holdSwitch.isNotEmpty() && demoPadHold == 0)
        {
            // Returning here also holds back the looper part below, so with both switches set the
            // pad goes down first, 1.5 seconds after the start, and the loop follows.
            if (now - demoStart < 1.5)
                return;
            const int pad = holdSwitch.getIntValue();
            bank.press (pad);
            print ("pads " + padsStatus());
            const auto releaseSwitch = tunelark::getEnv ("TUNELARK_DEMO_PAD_RELEASE");
            if (releaseSwitch.isNotEmpty())
                tunelark::callAfterDelay ((int) (releaseSwitch.getDoubleValue() * 1000.0),
                                          [this, pad, guard = std::weak_ptr<bool> (alive)]
                                          {
                                              if (const auto live = guard.lock(); live == nullptr || !*live)
                                                  return;
                                              bank.release (pad);
                                              print ("pad " + juce::String (pad + 1) + " released");
                                          });
            // Marks the press as done, so later ticks of step 1 go straight on to the looper.
            demoPadHold = -1;
        }

        // The integer the value starts with; text gives 0.
        const auto asked = looperSwitch.getLargeIntValue();
        // Read as 64 bits and limited before the cast, so a huge value can't wrap into a negative
        // one: "4 bars" gives 4, "-3" gives 0 and "5000000000" gives 2147483647.
        const int bars = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), asked);
        if (bars < 1)
        {
            // With no loop to record, the script goes straight to the trace and leaves deck A as
            // it is.
            demoStep = 2;
            demoNext = now;
            return;
        }
        // The media is tested again on each tick, and neither playback nor recording begins until
        // it is ready.
        const auto media = deckA.media;
        if (media == nullptr || !media->ready.load() || media->failed.load())
            return;
        // demoNext is still 0 on the first pass, which marks the deck as not yet started by the
        // script. Playback begins then, and the recording follows 1.5 seconds later, since
        // recordLoop takes its beat from a playing deck.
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
            // Leaves 8 seconds to watch the take without shortening the trace: recording 5 seconds
            // in moves the end from 10 to 13, while recording after 1.6 seconds leaves it at 10.
            demoTraceEnd = std::max (demoTraceEnd, now + 8);
            demoStep = 2;
            demoNext = now;
        }
        return;
    }

    if (now < demoTraceEnd && now >= demoNext)
    {
        // Counted from this tick and not from the missed deadline, so a late tick delays the
        // following lines instead of causing a burst to catch up.
        demoNext = now + 0.5;
        print ("t " + juce::String (now - demoStart, 1) + " | looper " + zimo::Looper::stateName (looper.state) + " " +
               juce::String (looper.progress(), 2) + " len " + juce::String (looper.loopSeconds, 3) + " bars " + juce::String (looperBars) +
               " level " + juce::String (looper.level.load(), 2) + " | pads " + padsStatus() + " | plug-ins" + pluginStatus (0) + pluginStatus (1) + " | deck A lvl " +
               juce::String (deckA.meterLevel.load(), 2) + " playing " + (deckA.shownPlaying() ? "1" : "0"));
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
    // exchange reads the peak and zeroes it in one step, so a value stored by the audio thread
    // can't be lost between the two. Each call uses up the peak, so an extra caller would take it
    // away from the next trace line.
    return "held " + heldFlags.joinIntoString (",") + " peak " + juce::String (pads.peak.exchange (0.0f), 3) + " names "
           + names.joinIntoString ("/");
}

void TunelarkZimo::sendFirstShortSound (const std::vector<tunelark::OnlineTrack>& results, const juce::String& error,
                                        const juce::String& query, int pad)
{
    // Tracks without a known duration are passed over, and exactly 30 seconds still counts. The
    // first match ends the search, so the order of the results decides which sound is sent.
    for (const auto& t : results)
        if (t.source == tunelark::OnlineMusic::bbc && t.duration && *t.duration <= 30.0)
        {
            print ("send \"" + t.title + "\" (" + juce::String (*t.duration, 1) + " s) to pad " + juce::String (pad + 1));
            sendToPad (t, pad, {}, {});
            return;
        }
    // Reached both when nothing fits and when the search failed; only the second case has an error
    // text to append.
    print ("no BBC sound of 30 s or less for \"" + query + "\"" + (error.isNotEmpty() ? ": " + error : juce::String()));
}
