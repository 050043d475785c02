// The broadcast controller over the live decks: when it may go live and what
// it asks first, how it ends, what a broadcast that never got through shows,
// the tracklist and the licence check, and the usage events of an end.

#include "broadcast/BroadcastHarness.h"

#include "online/LocalHttpServer.h"

#include <atomic>
#include <thread>

using namespace broadcasttest;
using broadcast::BroadcastSession;

namespace
{
// An RTMP address where nothing listens: the connection is refused at once.
juce::String refusedServer()
{
    return "rtmp://127.0.0.1:" + juce::String (ingest::freePort()) + "/app";
}
} // namespace

TEST_F (ControllerTest, IncompleteSettingsOpenThePanelAndGoLiveSaysWhy)
{
    destination (0, {}, {}); // Twitch without a key
    controller().toggle();
    EXPECT_EQ (panelsOpened, 1);
    EXPECT_TRUE (boxes.empty()); // the mixer's button only opens the panel
    EXPECT_EQ (controller().session, nullptr);

    controller().goLive();
    EXPECT_EQ (panelsOpened, 2);
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].first.title, "Can't go live yet");
    EXPECT_EQ (boxes[0].first.message, "Paste your stream key.");
    EXPECT_EQ (boxes[0].first.icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (controller().session, nullptr);
}

TEST_F (ControllerTest, NoticesShowUntilAcceptedOnce)
{
    // Kick carries the copyright notice; Cancel leaves it unseen.
    destination (2, refusedServer(), "kick-key");
    controller().goLive();
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "Before you go live" }));
    EXPECT_TRUE (boxes[0].first.message.startsWith ("Kick can mute a stream or strike a channel"));
    EXPECT_EQ (boxes[0].first.buttons, juce::StringArray ({ "Go live", "Cancel" }));
    answer (0);
    EXPECT_EQ (controller().session, nullptr);
    EXPECT_FALSE (state->settings().getBoolValue ("broadcast.noticeSeen.copyright", false));

    controller().goLive();
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "Before you go live" }));
    answer (1);
    EXPECT_TRUE (state->settings().getBoolValue ("broadcast.noticeSeen.copyright", false));
    ASSERT_NE (controller().session, nullptr);
    ASSERT_TRUE (waitForEnd());
    boxes.clear(); // "Couldn't go live"

    // Seen once, for all three: Kick goes straight on.
    controller().goLive();
    EXPECT_TRUE (boxes.empty());
    ASSERT_TRUE (waitForEnd());
    boxes.clear();

    // Mixcloud has its own notice; Custom RTMP has none.
    destination (3, refusedServer(), "mixcloud-key");
    controller().goLive();
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "Before you go live" }));
    EXPECT_TRUE (boxes[0].first.message.startsWith ("Mixcloud licenses the music in DJ mixes"));
    answer (1);
    EXPECT_TRUE (state->settings().getBoolValue ("broadcast.noticeSeen.mixcloud", false));
    ASSERT_TRUE (waitForEnd());
    boxes.clear();

    destination (4, refusedServer(), "custom-key");
    controller().goLive();
    EXPECT_TRUE (boxes.empty());
    EXPECT_NE (controller().session, nullptr);
    ASSERT_TRUE (waitForEnd());
}

// A connection that fails at once with music playing is no broadcast: the
// user hears why, and nothing claims a tracklist.
TEST_F (ControllerTest, AFailedFirstConnectionWithMusicPlayingSaysCouldntGoLive)
{
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    destination (4, refusedServer(), "key");
    controller().toggle();
    ASSERT_NE (controller().session, nullptr);
    EXPECT_TRUE (broadcast::isLive (controller().session.get()));
    ASSERT_EQ (controller().played.size(), 1u); // deck A was heard at the start
    EXPECT_NEAR (controller().played[0].secondsFromStart, 0.0, 0.5);

    ASSERT_TRUE (waitForEnd());
    const auto status = controller().session->status();
    EXPECT_EQ (status.state, 5);
    EXPECT_EQ (status.errorCode, "connect");
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "Couldn't go live" }));
    EXPECT_EQ (boxes[0].first.message, status.message);
    EXPECT_TRUE (summaries.empty());
    EXPECT_TRUE (tracklists().isEmpty());

    // The end is handled once, and the tap is gone.
    controller().timerCallback();
    EXPECT_EQ (boxes.size(), 1u);
    EXPECT_EQ (engine().liveTaps[1].load(), nullptr);
}

TEST_F (ControllerTest, EndingAsksFirstAndGivesOneSummaryAtOnce)
{
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    ingest::SilentListener silent; // keeps the session connecting
    destination (4, "rtmp://127.0.0.1:" + juce::String (silent.port()) + "/app", "key", 5);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        summaries.clear();
        controller().toggle();
        ASSERT_TRUE (broadcast::isLive (controller().session.get()));
        EXPECT_NE (engine().liveTaps[1].load(), nullptr);

        controller().toggle(); // live: it asks
        ASSERT_EQ (boxTitles(), juce::StringArray ({ "End the broadcast?" }));
        EXPECT_EQ (boxes[0].first.message, "Your stream ends for everyone watching.");
        EXPECT_EQ (boxes[0].first.buttons, juce::StringArray ({ "End broadcast", "Keep streaming" }));
        answer (0);
        EXPECT_TRUE (broadcast::isLive (controller().session.get()));

        controller().confirmStop();
        answer (1);
        // At once, not at the next tick; and only once.
        ASSERT_EQ (summaries.size(), 1u);
        controller().timerCallback();
        EXPECT_EQ (summaries.size(), 1u);
        EXPECT_FALSE (controller().isTimerRunning());
        EXPECT_EQ (engine().liveTaps[1].load(), nullptr);
        EXPECT_FALSE (controller().overlay->isThreadRunning());
        EXPECT_EQ (summaries[0].endReason, 1);
        EXPECT_EQ (summaries[0].tracklist, juce::String ("00:00 Artist a ") + juce::String::fromUTF8 ("\xe2\x80\x93") + " Title a\n");
        EXPECT_TRUE (summaries[0].tracklistFile.existsAsFile());
    }
    // Two broadcasts ending in the same second keep both tracklists.
    const auto files = tracklists();
    ASSERT_EQ (files.size(), 2);
    EXPECT_NE (files[0].getFileName(), files[1].getFileName());
    for (const auto& f : files)
    {
        EXPECT_EQ (f.loadFileAsString(), juce::String ("00:00 Artist a ") + juce::String::fromUTF8 ("\xe2\x80\x93") + " Title a\r\n");
        EXPECT_TRUE (f.getFileName().startsWith ("Tunelark broadcast 20"));
    }
}

TEST_F (ControllerTest, TracklistTimesAndMissingTracks)
{
    for (const auto* id : { "a", "b", "c" })
    {
        auto& t = addTrack (id, 1.0);
        t.artist = juce::String ("Artist ") + id;
        t.title = juce::String ("Title ") + id;
    }
    track ("c").artist = {};
    auto& c = controller();
    EXPECT_EQ (c.tracklistText(), "");
    c.played = { { "a", 65.9 }, { "gone", 100 }, { "b", 3599 }, { "c", 3600 } };
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    EXPECT_EQ (c.tracklistText(),
               "01:05 Artist a" + dash + "Title a\n" + "59:59 Artist b" + dash + "Title b\n" + "1:00:00 " + dash + "Title c\n");
}

TEST_F (ControllerTest, UnclearedTracksListEachTrackInReachOnce)
{
    struct Case
    {
        const char* id;
        const char* license;
        bool cleared;
    };
    const Case cases[]{
        { "a", "", false },
        { "b", "CC BY 4.0", true },
        { "c", "cc0", true },
        { "d", "Creative-Commons BY", false },
        { "e", " Tunelark DJ licence ", true },
        { "f", "tunelark_dj", true },
        { "g", "All rights reserved", false },
        { "h", "Public Domain", true },
        { "i", "dj licence", true },
    };
    tunelark::Mix mix;
    mix.id = "m1";
    for (const auto& c : cases)
    {
        auto& t = addTrack (c.id, 1.0);
        t.license = c.license;
        t.title = juce::String ("Title ") + c.id;
        t.artist = juce::String (c.id) == "a" ? juce::String() : juce::String ("Artist ") + c.id;
        tunelark::MixEntry e;
        e.track = c.id;
        mix.entries.push_back (e);
    }
    tunelark::MixEntry missing;
    missing.track = "not-in-library";
    mix.entries.push_back (missing);
    state->library.mixes.push_back (mix);
    state->openMixId = "m1";
    shown (0).trackId = "g";
    shown (1).trackId = "g"; // the same track on both decks and in the mix: once

    EXPECT_EQ (controller().unclearedTracks(),
               juce::StringArray ({ "Artist g - Title g (All rights reserved)", "Title a", "Artist d - Title d (Creative-Commons BY)" }));
}

TEST (BroadcastController, EndEventsAndTheirMinutes)
{
    struct Case
    {
        int state;
        double elapsed;
        const char* code;
        int endReason;
        juce::StringArray names;
        const char* minutes;
    };
    const Case cases[]{
        { 4, 29, "", 1, { "broadcast_end" }, "0" },
        { 4, 89, "", 1, { "broadcast_end" }, "1" },
        { 4, 90, "", 1, { "broadcast_end" }, "2" },
        { 5, 0, "connect", 3, { "broadcast_error" }, nullptr },
        { 5, 12, "header", 3, { "broadcast_error" }, nullptr },
        { 5, 3, "connect_timeout", 3, { "broadcast_error" }, nullptr },
        { 5, 1500, "reconnect_gave_up", 3, { "broadcast_error", "broadcast_end" }, "25" },
        { 5, 40, "", 3, { "broadcast_error", "broadcast_end" }, "1" },
    };
    for (const auto& c : cases)
    {
        BroadcastSession::Status s;
        s.state = c.state;
        s.elapsed = c.elapsed;
        s.errorCode = c.code;
        s.endReason = c.endReason;
        s.reconnects = 2;
        const auto events = broadcast::Controller::endEvents (s);
        juce::StringArray names;
        for (const auto& e : events)
            names.add (e.first);
        EXPECT_EQ (names, c.names) << c.elapsed << " " << c.code;
        for (const auto& e : events)
        {
            if (e.first == "broadcast_error")
                EXPECT_EQ (e.second["code"].toString(), juce::String (c.code).isEmpty() ? "unknown" : c.code);
            else
            {
                EXPECT_EQ (e.second["minutes"].toString(), c.minutes) << c.elapsed;
                EXPECT_EQ (e.second["reconnects"].toString(), "2");
                EXPECT_EQ (e.second["ended"].toString(), c.endReason == 3 ? "error" : "user");
            }
        }
    }
}

TEST (BroadcastController, TheTitleRequestCarriesTheSongAndTheLoginOnlyInItsHeader)
{
    broadcast::Destination d;
    d.dest = 5;
    d.host = " radio.example ";
    d.port = 8443;
    d.tls = true;
    d.mount = "live";
    d.user = "";
    d.password = "p@ss";
    const auto [url, headers] = broadcast::Controller::titleRequest (d, "A & B - Song");
    EXPECT_EQ (url.toString (true),
               "https://radio.example:8443/admin/metadata?mount=%2Flive&mode=updinfo&charset=UTF-8&song=A%20%26%20B%20-%20Song");
    EXPECT_EQ (headers, "Authorization: Basic " + juce::Base64::toBase64 ("source:p@ss") + "\r\nUser-Agent: Tunelark");
    EXPECT_FALSE (url.toString (true).contains ("p@ss"));
}

// The audio thread runs the stream tap while broadcasts end, start over and
// the controller goes: the tap must be gone before its session is (checked
// by the sanitizer builds, where a late call would read freed memory).
TEST_F (ControllerTest, TheTapIsRemovedBeforeItsSessionGoes)
{
    // The audio device's thread, joined however the test ends.
    struct AudioThread
    {
        explicit AudioThread (std::function<void()> callback)
            : thread (
                  [this, callback]
                  {
                      while (!stop)
                      {
                          callback();
                          std::this_thread::sleep_for (std::chrono::microseconds (500));
                      }
                  })
        {
        }
        ~AudioThread()
        {
            stop = true;
            thread.join();
        }
        std::atomic<bool> stop{ false };
        std::thread thread;
    };

    std::vector<std::unique_ptr<ingest::SilentListener>> servers; // each keeps one session connecting
    const auto goLive = [&]
    {
        servers.push_back (std::make_unique<ingest::SilentListener>());
        destination (4, "rtmp://127.0.0.1:" + juce::String (servers.back()->port()) + "/app", "key");
        controller().toggle(); // the next start replaces the ended session
    };
    {
        AudioThread audio ([this] { run(); });
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (round);
            goLive();
            ASSERT_TRUE (broadcast::isLive (controller().session.get()));
            juce::Thread::sleep (50);
            EXPECT_GT (controller().session->framesCaptured.load(), 0);
            controller().confirmStop();
            answer (1);
            EXPECT_EQ (summaries.size(), (size_t) round + 1);
        }
        goLive();
        ASSERT_TRUE (broadcast::isLive (controller().session.get()));
        juce::Thread::sleep (50);
        decks->broadcast.reset(); // destroyed while live
        juce::Thread::sleep (50);
    }
    EXPECT_EQ (engine().liveTaps[1].load(), nullptr);
}

// Quitting while live ends the broadcast as Stop does: the window's close
// asks first, a signal can't; either way the tracklist is kept.
TEST_F (ControllerTest, QuittingWhileLiveAsksOnCloseAndKeepsTheTracklist)
{
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    ingest::SilentListener silent; // keeps the session connecting, which counts as live
    destination (4, "rtmp://127.0.0.1:" + juce::String (silent.port()) + "/app", "key");

    // Nothing live: the window closes at once, asking nothing.
    int quits = 0;
    controller().confirmQuit ([&] { ++quits; });
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (boxes.empty());

    // The close button while live asks; keeping the stream keeps the window.
    controller().toggle();
    ASSERT_TRUE (broadcast::isLive (controller().session.get()));
    controller().confirmQuit ([&] { ++quits; });
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "End the broadcast?" }));
    EXPECT_EQ (boxes[0].first.buttons, juce::StringArray ({ "End broadcast", "Keep streaming" }));
    answer (0);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (broadcast::isLive (controller().session.get()));

    // Ending it ends the broadcast before the program quits.
    controller().confirmQuit (
        [&]
        {
            ++quits;
            EXPECT_FALSE (broadcast::isLive (controller().session.get())) << "ended before the quit";
        });
    answer (1);
    EXPECT_EQ (quits, 2);
    EXPECT_EQ (controller().session->status().state, 4);
    ASSERT_EQ (tracklists().size(), 1);
    EXPECT_TRUE (summaries.empty()) << "no summary box for a window that is going away";
    EXPECT_EQ (engine().liveTaps[1].load(), nullptr);

    // A signal's quit asks nobody and keeps the tracklist just the same.
    controller().toggle();
    ASSERT_TRUE (broadcast::isLive (controller().session.get()));
    controller().endForQuit();
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (controller().session->status().state, 4);
    EXPECT_EQ (controller().session->status().endReason, 1);
    EXPECT_EQ (tracklists().size(), 2);
    for (const auto& f : tracklists())
        EXPECT_TRUE (f.loadFileAsString().startsWith ("00:00 Artist a ")) << f.loadFileAsString();
}

// While live, what the dialog changes of the picture reaches the stream's
// renderer, as it reaches the preview.
TEST_F (ControllerTest, PictureEditsWhileLiveReachTheStream)
{
    ingest::SilentListener silent;
    destination (4, "rtmp://127.0.0.1:" + juce::String (silent.port()) + "/app", "key", 4);
    auto s = controller().settings();
    s.djName = "Lark";
    controller().saveSettings (s);
    controller().toggle();
    ASSERT_TRUE (broadcast::isLive (controller().session.get()));
    auto& overlay = *controller().overlay;

    s = controller().settings();
    s.djName = "Lark & Wren";
    s.scene = 5; // deck
    controller().saveSettings (s);
    {
        const std::lock_guard<std::mutex> held (overlay.lock);
        EXPECT_EQ (overlay.djName, "Lark & Wren");
        EXPECT_EQ (overlay.scene, 5);
        EXPECT_EQ (overlay.camera, nullptr);
    }

    // A camera scene brings the chosen camera into the stream.
    s.camera = "lavfi:testsrc=size=320x240:rate=30";
    s.scene = 0;
    controller().saveSettings (s);
    {
        const std::lock_guard<std::mutex> held (overlay.lock);
        EXPECT_EQ (overlay.scene, 0);
        EXPECT_EQ (overlay.camera, controller().cameraSource.get());
    }
    EXPECT_TRUE (controller().cameraSource->isThreadRunning());
    EXPECT_EQ (controller().cameraSource->device, "lavfi:testsrc=size=320x240:rate=30");

    // Back to the card: the camera goes.
    s.scene = 4;
    controller().saveSettings (s);
    EXPECT_FALSE (controller().cameraSource->isThreadRunning());
    controller().confirmStop();
    answer (1);
}
