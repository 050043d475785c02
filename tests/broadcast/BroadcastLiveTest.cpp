// Going live from the decks end to end, against servers of the test's own on
// 127.0.0.1: Icecast hears the sine and shows the titles of the decks as the
// crossfader moves, a network that drops what is sent ends LIVE, nginx gets
// the decks snapshot as the picture, a refused key is no broadcast, and a
// title request never follows a redirect.

#include "broadcast/BroadcastHarness.h"

#include "broadcast/LivePill.h"
#include "online/LocalHttpServer.h"
#include "support/CapturedStdout.h"
#include "support/OwnNetwork.h"

using namespace broadcasttest;

namespace
{
#define NEED(server)                                                                                                                       \
    if (!(server).isUp())                                                                                                                  \
    GTEST_SKIP() << #server " can't run here (tools/setup installs it)"

class LiveBroadcast : public ControllerTest
{
protected:
    // Plays the decks in real time for this long, ticking the live decks and
    // the broadcast controller every 100 ms, or until the condition holds.
    bool feed (double seconds, const std::function<bool()>& until = {})
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        double audio = 0, nextTick = 0;
        while (true)
        {
            const double elapsed = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
            if (elapsed > seconds)
                return !until;
            while (audio < elapsed + 0.02)
            {
                run();
                audio += 512 / 44100.0;
            }
            if (elapsed >= nextTick)
            {
                tick (100);
                if (decks->broadcast != nullptr)
                    controller().timerCallback();
                nextTick += 0.1;
            }
            if (until && until())
                return true;
            juce::Thread::sleep (4);
        }
    }

    juce::var icecastStatus (int port)
    {
        return juce::JSON::parse (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/status-json.xsl").readEntireTextStream());
    }

    juce::String icecastTitle (int port)
    {
        auto source = icecastStatus (port)["icestats"]["source"];
        if (auto* list = source.getArray())
            source = list->isEmpty() ? juce::var() : list->getFirst();
        // The status page writes what Latin-1 lacks as character references.
        auto text = source["title"].toString();
        for (int at = text.indexOf ("&#"); at >= 0; at = text.indexOf (at + 1, "&#"))
            if (const auto end = text.indexOfChar (at, ';'); end > at + 2 && text.substring (at + 2, end).containsOnly ("0123456789"))
                text = text.replaceSection (at, end - at + 1,
                                            juce::String::charToString ((juce::juce_wchar) text.substring (at + 2, end).getIntValue()));
        return text;
    }

    void icecastDestination (int port, const juce::String& password)
    {
        auto s = controller().settings();
        s.dest = 5;
        controller().saveSettings (s);
        s = controller().settings();
        s.host = "127.0.0.1";
        s.port = port;
        s.mount = "/radio";
        s.password = password;
        controller().saveSettings (s);
    }

    // Zero crossings per second of mono float samples, from the second on.
    static double frequencyOf (const juce::MemoryBlock& pcm, int rate)
    {
        const auto* s = static_cast<const float*> (pcm.getData());
        const int count = (int) (pcm.getSize() / sizeof (float));
        if (count < rate * 2)
            return 0;
        int crossings = 0;
        for (int i = rate; i < rate * 2; ++i)
            if (s[i - 1] < 0 && s[i] >= 0)
                ++crossings;
        return crossings;
    }
};
} // namespace

TEST_F (LiveBroadcast, IcecastHearsTheSineAndFollowsTheHeardDeck)
{
    const juce::String password = "ice-7f3a";
    ingest::Icecast icecast (password);
    NEED (icecast);
    sineTrack ("a", 1000, "Artist a", "Title a");
    sineTrack ("b", 440, "Artist b", "Title b");
    playOnDeck ("a", 0);
    icecastDestination (icecast.port, password);

    controller().toggle();
    ASSERT_NE (controller().session, nullptr);
    EXPECT_EQ (controller().overlay, nullptr); // no picture for Icecast
    ASSERT_TRUE (feed (15, [&] { return controller().session->status().state == 2; })) << controller().session->status().message;

    // A listener records two seconds while the decks play on.
    testsupport::TempFolder out;
    const auto pcmFile = out.file ("heard.f32");
    testsupport::HelperProcess listener;
    ASSERT_TRUE (listener.start (juce::StringArray{ "ffmpeg", "-v", "error", "-i", icecast.listenUrl ("/radio"), "-t", "2.5", "-ac", "1",
                                                    "-ar", "48000", "-f", "f32le", "-y", pcmFile.getFullPathName() },
                                 0));
    feed (20, [&] { return !listener.isRunning(); });
    juce::MemoryBlock pcm;
    pcmFile.loadFileAsData (pcm);
    EXPECT_NEAR (frequencyOf (pcm, 48000), 1000.0, 5.0);

    const auto probe = ingest::probe (icecast.listenUrl ("/radio"), { "-show_streams" });
    EXPECT_EQ (probe["streams"][0]["codec_name"].toString(), "mp3");

    EXPECT_TRUE (feed (5, [&] { return icecastTitle (icecast.port) == "Artist a - Title a"; })) << icecastTitle (icecast.port);

    // Deck B comes in and the crossfader moves over: B's title follows.
    playOnDeck ("b", 1);
    decks->crossfader = 1.0;
    decks->applyCrossfader();
    EXPECT_EQ (decks->audibleDeck(), 1);
    EXPECT_TRUE (feed (5, [&] { return icecastTitle (icecast.port) == "Artist b - Title b"; })) << icecastTitle (icecast.port);

    controller().toggle();
    answer (1);
    ASSERT_EQ (summaries.size(), 1u);
    EXPECT_EQ (summaries[0].endReason, 1);
    EXPECT_GT (summaries[0].liveSeconds, 3.0);
    const auto files = tracklists();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (summaries[0].tracklistFile, files[0]);
    const auto lines = juce::StringArray::fromLines (files[0].loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("00:00 Artist a ")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("Artist b " + juce::String::fromUTF8 ("\xe2\x80\x93") + " Title b")) << lines[1];
    feed (0.3);
    EXPECT_EQ (summaries.size(), 1u);
}

// A network that drops everything sent (the loopback switched off under a
// live connection: sending still succeeds, nothing is acknowledged): the
// broadcast leaves LIVE and says the network is dropping what it sends.
TEST_F (LiveBroadcast, ANetworkDroppingWhatIsSentEndsLiveAndSaysSo)
{
    if (testsupport::ranInANetworkOfItsOwn())
        return;
    juce::String output;
    ASSERT_TRUE (testsupport::runProgram ({ "ip", "link", "set", "lo", "up" }, &output)) << output;
    const juce::String password = "ice-7f3a";
    ingest::Icecast icecast (password);
    NEED (icecast);
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    icecastDestination (icecast.port, password);

    controller().toggle();
    ASSERT_NE (controller().session, nullptr);
    ASSERT_TRUE (feed (15, [&] { return controller().session->status().state == 2; })) << controller().session->status().message;
    // Live for a while, so what is sent has been acknowledged.
    ASSERT_FALSE (feed (2, [&] { return controller().session->status().state != 2; })) << controller().session->status().message;

    ASSERT_TRUE (testsupport::runProgram ({ "ip", "link", "set", "lo", "down" }, &output)) << output;
    const auto cut = juce::Time::getMillisecondCounterHiRes();
    broadcast::BroadcastSession::Status first;
    ASSERT_TRUE (feed (60,
                       [&]
                       {
                           first = controller().session->status();
                           return first.state != 2;
                       }))
        << "still live a minute after the network stopped acknowledging";
    std::cout << "left LIVE " << (juce::Time::getMillisecondCounterHiRes() - cut) / 1000.0 << " s after the network went\n";
    EXPECT_EQ (first.state, 3) << first.message;
    EXPECT_EQ (broadcast::LivePill::textFor (first), "Reconnecting: dropped") << first.message;

    ASSERT_TRUE (testsupport::runProgram ({ "ip", "link", "set", "lo", "up" }, &output)) << output;
    controller().toggle();
    answer (1);
}

TEST_F (LiveBroadcast, TheDeckSceneSendsTheDecksSnapshotAsThePicture)
{
    ingest::Nginx nginx;
    NEED (nginx);
    const juce::Colour amber (230, 160, 30);
    controller().deckImage = [amber] (int width)
    {
        juce::Image image (juce::Image::ARGB, width, width * 9 / 16, true);
        image.clear (image.getBounds(), amber);
        return image;
    };
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    destination (4, nginx.app(), "deck", 5);
    {
        auto s = controller().settings();
        s.quality = 1;
        controller().saveSettings (s);
    }
    controller().toggle();
    ASSERT_NE (controller().overlay, nullptr);
    EXPECT_EQ (controller().overlay->width, 854);
    ASSERT_TRUE (feed (15, [&] { return controller().session->status().state == 2; })) << controller().session->status().message;
    feed (3);
    controller().confirmStop();
    answer (1);
    ASSERT_EQ (summaries.size(), 1u);

    // The server finishes its recording after the stream ends, later on a
    // busy machine: its last frame is read once it has.
    const auto file = nginx.finishedRecording ("deck");
    testsupport::TempFolder out;
    const auto frame = out.file ("frame.rgb");
    const auto lastFrame = [&]
    {
        return file.existsAsFile() &&
               testsupport::runProgram ({ "ffmpeg", "-v", "error", "-sseof", "-1", "-i", file.getFullPathName(), "-frames:v", "1", "-f",
                                          "rawvideo", "-pix_fmt", "rgb24", "-y", frame.getFullPathName() }) &&
               frame.getSize() > 0;
    };
    bool read = lastFrame();
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testsupport::realTime (30000);
         !read && juce::Time::getMillisecondCounter() < end;)
    {
        juce::Thread::sleep (200);
        read = lastFrame();
    }
    ASSERT_TRUE (read) << file.getFullPathName() << " has no last frame to read";
    juce::MemoryBlock rgb;
    frame.loadFileAsData (rgb);
    ASSERT_EQ ((int) rgb.getSize(), 854 * 480 * 3);
    const auto* p = static_cast<const uint8_t*> (rgb.getData()) + (240 * 854 + 427) * 3;
    EXPECT_NEAR (p[0], amber.getRed(), 12);
    EXPECT_NEAR (p[1], amber.getGreen(), 12);
    EXPECT_NEAR (p[2], amber.getBlue(), 12);
}

TEST_F (LiveBroadcast, ARefusedKeyWithMusicPlayingIsNoBroadcast)
{
    testsupport::LocalHttpServer gate (ingest::refuseAll);
    ASSERT_TRUE (gate.isListening());
    ingest::Nginx nginx (gate.url ("/publish"));
    NEED (nginx);
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    destination (4, nginx.app(), "refused-key", 5);
    controller().toggle();
    ASSERT_TRUE (feed (20, [&] { return !controller().isTimerRunning(); }));
    EXPECT_EQ (controller().session->status().state, 5);
    EXPECT_EQ (controller().played.size(), 1u);
    ASSERT_EQ (boxTitles(), juce::StringArray ({ "Couldn't go live" }));
    EXPECT_TRUE (summaries.empty());
    EXPECT_TRUE (tracklists().isEmpty());
}

// The title request carries the source password: a redirect must not take
// it anywhere else.
TEST_F (LiveBroadcast, ATitleRequestNeverFollowsARedirect)
{
    testsupport::LocalHttpServer elsewhere ([] (const juce::String&) { return testsupport::LocalHttpServer::Answer(); });
    const auto target = elsewhere.url ("/admin/metadata");
    testsupport::LocalHttpServer first (
        [target] (const juce::String&)
        {
            testsupport::LocalHttpServer::Answer answer;
            answer.status = 302;
            answer.headers = "Location: " + target + "\r\n";
            return answer;
        });
    ASSERT_TRUE (first.isListening() && elsewhere.isListening());

    sineTrack ("a", 1000, "Artist a", "Title & a");
    playOnDeck ("a", 0);
    icecastDestination (juce::URL (first.url ("/")).getPort(), "ice-secret");
    controller().toggle();

    const auto titleRequests = [] (const testsupport::LocalHttpServer& s)
    {
        std::vector<testsupport::LocalHttpServer::Request> found;
        for (const auto& r : s.received())
            if (r.pathOnly() == "/admin/metadata")
                found.push_back (r);
        return found;
    };
    // Asked for at the start, and again once the connection is up, which on
    // a busy machine can take tries 2, 4 and 8 s apart.
    feed (40, [&] { return titleRequests (first).size() >= 2; });
    feed (1);
    const auto got = titleRequests (first);
    ASSERT_EQ (got.size(), 2u);
    for (const auto& request : got)
    {
        EXPECT_EQ (request.method, "GET");
        EXPECT_EQ (request.query ("mount"), "/radio");
        EXPECT_EQ (request.query ("mode"), "updinfo");
        EXPECT_EQ (request.query ("charset"), "UTF-8");
        EXPECT_EQ (request.query ("song"), "Artist a - Title & a");
        EXPECT_TRUE (request.path.contains ("song=Artist%20a%20-%20Title%20%26%20a")) << request.path;
        EXPECT_EQ (request.headers["Authorization"], "Basic " + juce::Base64::toBase64 ("source:ice-secret"));
        EXPECT_EQ (request.headers["User-Agent"], "Tunelark");
    }
    EXPECT_EQ (elsewhere.requests(), 0); // nothing of the broadcast went there
}

// Over https the title request checks the server's certificate: a server
// whose certificate nobody vouches for never sees the password.
TEST_F (LiveBroadcast, AnHttpsTitleRequestChecksTheCertificate)
{
    testsupport::LocalHttpServer plain ([] (const juce::String&) { return testsupport::LocalHttpServer::Answer(); });
    ASSERT_TRUE (plain.isListening());
    ingest::TlsFront tls (juce::URL (plain.url ("/")).getPort());
    NEED (tls);
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    icecastDestination (tls.port, "ice-secret");
    {
        auto s = controller().settings();
        s.host = "localhost";
        s.tls = true;
        controller().saveSettings (s);
    }
    controller().toggle();
    ASSERT_EQ (controller().played.size(), 1u); // the title was asked for at the start
    feed (3);
    EXPECT_EQ (plain.requests(), 0);

    // The front itself passes requests on when the certificate is trusted.
    ASSERT_TRUE (testsupport::runProgram ({ "curl", "-s", "-o", "/dev/null", "--cacert", tls.certificate().getFullPathName(),
                                            "https://localhost:" + juce::String (tls.port) + "/admin/metadata" }));
    EXPECT_EQ (plain.requests(), 1);
}

// A title request still waiting for its server when the controller goes is
// cancelled and waited for, briefly, so none is left inside the network
// library while the program shuts it down.
TEST_F (LiveBroadcast, TitleRequestsInFlightAreCancelledWhenTheControllerGoes)
{
    testsupport::LocalHttpServer slow (
        [] (const juce::String& path)
        {
            testsupport::LocalHttpServer::Answer answer;
            if (path.startsWith ("/admin/metadata"))
                answer.delayMs = 20000;
            else
                answer.status = 403; // the stream itself is refused at once
            return answer;
        });
    ASSERT_TRUE (slow.isListening());
    sineTrack ("a", 1000, "Artist a", "Title a");
    playOnDeck ("a", 0);
    icecastDestination (juce::URL (slow.url ("/")).getPort(), "ice-secret");
    controller().toggle();
    const auto asked = [&]
    {
        for (const auto& r : slow.received())
            if (r.pathOnly() == "/admin/metadata")
                return true;
        return false;
    };
    ASSERT_TRUE (feed (10, asked));

    // Cancelled, not waited for in full: the controller says when its wait
    // runs out. Not left to run out its 20 s either, however busy the machine.
    juce::String said;
    double took = 0.0;
    {
        const testsupport::TempFolder temp;
        testsupport::CapturedStdout out (temp.file ("out.txt"));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        decks->broadcast.reset();
        took = juce::Time::getMillisecondCounterHiRes() - t0;
        said = out.text();
    }
    EXPECT_FALSE (said.contains ("title request")) << said;
    EXPECT_LT (took, testsupport::realTime (10000.0));
}

// Titles reach Icecast as sent, accents included, and come back after the
// server restarts; the time it was gone isn't counted as live.
TEST_F (LiveBroadcast, IcecastTitlesKeepTheirAccentsAlsoAfterTheServerRestarts)
{
    const juce::String password = "ice-accents";
    ingest::Icecast icecast (password);
    NEED (icecast);
    const auto artist = juce::String::fromUTF8 ("DJ \xc3\x9cmlaut");
    const auto title = juce::String::fromUTF8 ("Caf\xc3\xa9 \xc3\xa0 l'\xc3\xa9t\xc3\xa9 \xe2\x80\x93 Se\xc3\xb1or");
    const auto expected = artist + " - " + title;
    sineTrack ("a", 1000, artist, title);
    playOnDeck ("a", 0);
    icecastDestination (icecast.port, password);

    controller().toggle();
    ASSERT_NE (controller().session, nullptr);
    EXPECT_TRUE (feed (20, [&] { return icecastTitle (icecast.port) == expected; })) << icecastTitle (icecast.port);

    icecast.kill();
    ASSERT_TRUE (feed (15, [&] { return controller().session->status().state == 3; }));
    feed (1);
    ASSERT_TRUE (icecast.start());
    ASSERT_TRUE (feed (40, [&] { return controller().session->status().state == 2; })) << controller().session->status().message;
    EXPECT_EQ (controller().session->status().reconnects, 1);
    EXPECT_TRUE (feed (10, [&] { return icecastTitle (icecast.port) == expected; })) << icecastTitle (icecast.port);

    controller().toggle();
    answer (1);
    ASSERT_EQ (summaries.size(), 1u);
    const auto end = controller().session->status();
    EXPECT_GT (end.outage, 1.0);
    EXPECT_NEAR (summaries[0].liveSeconds, end.elapsed - end.outage, 0.01);
}
