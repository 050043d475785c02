#pragma once

// The broadcast controller on the live decks harness with the private
// keyring: boxes are answered by the test, the ends of broadcasts are
// waited for, and deck A can play a library track.

#include "decks/DecksHarness.h"

#include "broadcast/Controller.h"
#include "broadcast/IngestServers.h"
#include "platform/PrivateKeyring.h"

#include <cmath>

namespace broadcasttest
{
class ControllerTest : public deckstest::DecksTest
{
protected:
    void SetUp() override
    {
        juce::String whyNot;
        if (!testsupport::startPrivateKeyring (whyNot))
            GTEST_SKIP() << whyNot.toStdString();
        DecksTest::SetUp();
        for (auto* name : { "broadcast.key.twitch", "broadcast.key.kick", "broadcast.key.custom", "broadcast.key.mixcloud",
                            "broadcast.icecast.password" })
            keyring.write (name, "");
        auto& c = controller();
        c.showBox = [this] (const broadcast::Box& box, std::function<void (int)> answer) { boxes.push_back ({ box, std::move (answer) }); };
        c.onOpenPanel = [this] { ++panelsOpened; };
        c.onSummary = [this] (const broadcast::Summary& s) { summaries.push_back (s); };
    }

    void TearDown() override
    {
        if (decks != nullptr && decks->broadcast != nullptr)
            decks->broadcast.reset();
        DecksTest::TearDown();
    }

    broadcast::Controller& controller() { return decks->broadcastController(); }

    // What the keyring holds once the controller's writes have landed.
    juce::String kept (const char* name)
    {
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return controller().credentials->isIdle(); }, 10000));
        return keyring.read (name);
    }

    // Stores a destination: settings in the store, secrets in the keyring.
    void destination (int dest, const juce::String& server, const juce::String& key, int scene = 4)
    {
        auto s = controller().settings();
        s.dest = dest;
        controller().saveSettings (s);
        s = controller().settings();
        s.server = server;
        s.key = key;
        s.scene = scene;
        controller().saveSettings (s);
    }

    // Answers the oldest open box.
    void answer (int result)
    {
        ASSERT_FALSE (boxes.empty());
        auto box = std::move (boxes.front());
        boxes.erase (boxes.begin());
        box.second (result);
    }

    juce::StringArray boxTitles() const
    {
        juce::StringArray titles;
        for (const auto& b : boxes)
            titles.add (b.first.title);
        return titles;
    }

    // Ticks the controller (and feeds the decks) until the broadcast has ended.
    bool waitForEnd (int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            run();
            controller().timerCallback();
            if (controller().session != nullptr && !controller().isTimerRunning())
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    // A library track of a 1 kHz (or other) sine with an artist and a title.
    tunelark::Track& sineTrack (const juce::String& id, double hz, const juce::String& artist, const juce::String& title)
    {
        auto& t = addTrack (id, 30.0, 120.0);
        deckstest::writeTrack (
            juce::File (t.path), 30.0,
            [hz] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); },
            [hz] (int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); });
        t.artist = artist;
        t.title = title;
        return t;
    }

    void playOnDeck (const juce::String& id, int d)
    {
        loadAndWait (id, d);
        plainPlayback();
        playNow (d);
        ASSERT_EQ (decks->audibleDeck() >= 0, true);
    }

    // Tracklist files written so far.
    juce::Array<juce::File> tracklists() const
    {
        return LiveDecks::recordingsFolder().findChildFiles (juce::File::findFiles, false, "Tunelark broadcast *.txt");
    }

    CredentialStore keyring{ CredentialStore::programServiceId };
    std::vector<std::pair<broadcast::Box, std::function<void (int)>>> boxes;
    std::vector<broadcast::Summary> summaries;
    int panelsOpened = 0;
};
} // namespace broadcasttest
