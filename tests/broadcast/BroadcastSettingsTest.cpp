// Where a broadcast may go: the sentences that keep it from going live, the
// address it goes to, and the rates a connection is opened with.

#include "broadcast/BroadcastSettings.h"
#include "broadcast/BroadcastSession.h"
#include "broadcast/OverlayRenderer.h"

#include <gtest/gtest.h>

using broadcast::Destination;

namespace
{
Destination rtmp (int dest, const juce::String& server, const juce::String& key)
{
    Destination d;
    d.dest = dest;
    d.server = server;
    d.key = key;
    return d;
}

Destination icecast (const juce::String& host, int port, const juce::String& mount, const juce::String& password,
                     const juce::String& user = "source")
{
    Destination d;
    d.dest = 5;
    d.host = host;
    d.port = port;
    d.mount = mount;
    d.password = password;
    d.user = user;
    return d;
}
} // namespace

TEST (BroadcastDestination, TheFirstProblemIsTheOneReported)
{
    struct Case
    {
        Destination d;
        const char* error;
    };
    const Case cases[]{
        // Icecast, in checking order.
        { icecast ("  ", 8000, "/live", "pw"), "Enter the Icecast server's host name." },
        { icecast ("http://radio", 0, "", ""), "Enter just the host name (no http:// or port)." },
        { icecast ("radio:8000", 8000, "/live", "pw"), "Enter just the host name (no http:// or port)." },
        { icecast ("dj@radio", 8000, "/live", "pw"), "Enter just the host name (no http:// or port)." },
        { icecast ("my radio", 8000, "/live", "pw"), "Enter just the host name (no http:// or port)." },
        { icecast ("radio", 0, "", ""), "Enter a port between 1 and 65535." },
        { icecast ("radio", 65536, "/live", "pw"), "Enter a port between 1 and 65535." },
        { icecast ("radio", 65535, " / ", ""), "Enter the mount point, like /live." },
        { icecast ("radio", 1, "  ", ""), "Enter the mount point, like /live." },
        { icecast ("radio", 8000, "live", ""), "Enter the source password." },
        { icecast ("radio", 8000, "live", " "), "" },
        // RTMP services.
        { rtmp (0, "ignored", ""), "Paste your stream key." },
        { rtmp (1, "", " \n"), "Paste your stream key." },
        { rtmp (0, "", "live_123\r\n"), "" },
        { rtmp (1, "", "abc def"), "The stream key has spaces in it; paste it again." },
        { rtmp (0, "", "abc\tdef"), "The stream key has spaces in it; paste it again." },
        { rtmp (2, " ", "key"), "Paste the server URL for Kick." },
        { rtmp (3, "", ""), "Paste the server URL for Mixcloud Live." },
        { rtmp (4, "", ""), "Paste the server URL for Custom RTMP." },
        { rtmp (2, "http://ingest/app", "key"), "The server URL starts with rtmp:// or rtmps://." },
        { rtmp (2, "RTMPS://ingest:443/app/", "key"), "" },
        { rtmp (3, "rtmp://mixcloud/broadcast", ""), "Paste your stream key." },
        { rtmp (4, "rtmp://host/app", ""), "" },
        { rtmp (4, "rtmp://host/app", "a b"), "The stream key has spaces in it; paste it again." },
        { rtmp (4, " rtmp://host/my app/key ", ""), "The server URL has a space in it; paste it again." },
        { rtmp (2, "rtmps://ingest\t/app", "key"), "The server URL has a space in it; paste it again." },
        { rtmp (4, "rtmp:///live", ""), "The server URL needs the server's name after rtmp://." },
        { rtmp (3, "RTMPS://", "key"), "The server URL needs the server's name after rtmps://." },
        // Numbers outside the table are checked as Twitch.
        { rtmp (9, "", ""), "Paste your stream key." },
        { rtmp (-1, "", "key"), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (broadcast::destinationError (c.d), c.error) << c.d.dest << " " << c.d.host << " " << c.d.server << " " << c.d.key;
}

TEST (BroadcastDestination, OutputAddress)
{
    struct Case
    {
        Destination d;
        const char* url;
    };
    const Case cases[]{
        { rtmp (0, "rtmp://ignored", " live_123\n"), "rtmps://live.twitch.tv/app/live_123" },
        { rtmp (1, "", "abcd-efgh"), "rtmps://a.rtmps.youtube.com/live2/abcd-efgh" },
        { rtmp (2, " rtmps://ingest.example:443/app/ ", "sk_1"), "rtmps://ingest.example:443/app/sk_1" },
        { rtmp (4, "rtmp://host/app//", ""), "rtmp://host/app" },
        { rtmp (4, "rtmp://host/app//", "key"), "rtmp://host/app/key" },
        { rtmp (0, "", ""), "" }, // not valid: no address
        { icecast ("radio.example", 8000, " live ", "p@ss:w rd"), "icecast://source:p%40ss%3Aw%20rd@radio.example:8000/live" },
        { icecast ("radio", 443, " /stream ", "pw", " "), "icecast://source:pw@radio:443/stream" },
        { icecast ("radio", 8000, "/a", juce::String::fromUTF8 ("k\xc3\xa9y_-.~()!"), "dj me"),
          "icecast://dj%20me:k%C3%A9y_-.~()%21@radio:8000/a" },
        { icecast ("radio", 8000, "/", "pw"), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (broadcast::outputUrl (c.d), c.url) << c.url;
}

TEST (BroadcastOutput, RatesFollowQualityStepAndDestination)
{
    // Video rates at 720p and 480p over the four bit-rate steps; a fifth
    // step stays at the lowest rate.
    const int expected[2][5]{ { 2500, 1875, 1375, 1000, 1000 }, { 1200, 900, 660, 480, 480 } };
    for (int quality = 0; quality < 2; ++quality)
    {
        broadcast::OverlayRenderer overlay (quality == 1 ? 854 : 1280, quality == 1 ? 480 : 720);
        broadcast::BroadcastSession session (&overlay);
        session.config.destination = rtmp (4, "rtmp://host/app", "k");
        session.config.quality = quality;
        session.config.inputSampleRate = 44100;
        for (int step = 0; step < 5; ++step)
        {
            session.bitrateStep = step;
            const auto spec = session.outputSpec();
            EXPECT_EQ (spec.videoKbps, expected[quality][step]) << quality << " " << step;
            EXPECT_TRUE (spec.video);
            EXPECT_EQ (spec.width, overlay.width);
            EXPECT_EQ (spec.height, overlay.height);
            EXPECT_EQ (spec.fps, 30);
            EXPECT_EQ (spec.format, "flv");
            EXPECT_EQ (spec.audioKbps, 160);
            EXPECT_EQ (spec.url, "rtmp://host/app/k");
            EXPECT_EQ (spec.inputSampleRate, 44100);
        }
    }

    // No renderer, no video, even to an RTMP server.
    broadcast::BroadcastSession audioOnly;
    audioOnly.config.destination = rtmp (4, "rtmp://host/app", "");
    EXPECT_FALSE (audioOnly.outputSpec().video);

    // Icecast is MP3 at 192 kbit/s with this build's LAME, and never video.
    broadcast::OverlayRenderer overlay (1280, 720);
    broadcast::BroadcastSession radio (&overlay);
    radio.config.destination = icecast ("radio", 8000, "/live", "pw");
    radio.config.destination.name = "Lark FM";
    radio.config.destination.genre = "House";
    radio.config.destination.tls = true;
    const auto spec = radio.outputSpec();
    EXPECT_TRUE (spec.icecast);
    EXPECT_FALSE (spec.video);
    EXPECT_EQ (spec.format, "mp3");
    EXPECT_EQ (spec.audioKbps, 192);
    EXPECT_EQ (spec.iceName, "Lark FM");
    EXPECT_EQ (spec.iceGenre, "House");
    EXPECT_TRUE (spec.tls);

    // A session never started reports state 0.
    EXPECT_EQ (radio.status().state, 0);
    // Linux shows a thread's name only up to 15 characters.
    EXPECT_EQ (radio.getThreadName(), "Tunelark stream");
    EXPECT_LE (overlay.getThreadName().length(), 15);
}

// The key part of a typed server address is what follows its application.
TEST (BroadcastDestination, TheKeyInAServerAddressIsWhatFollowsTheApplication)
{
    struct Case
    {
        const char* server;
        const char* keyPart;
        const char* without;
    };
    const Case cases[]{
        { "rtmp://host/live/sk_live_123", "sk_live_123", "rtmp://host/live" },
        { " rtmps://host:443/app/sk_1/ ", "sk_1", "rtmps://host:443/app" },
        { "rtmp://host/app/instance/key", "instance/key", "rtmp://host/app" },
        { "rtmp://host/app", "", "rtmp://host/app" },
        { "rtmps://kick.example:443/app/", "", "rtmps://kick.example:443/app/" },
        { "rtmp://host", "", "rtmp://host" },
        { "", "", "" },
        { "host/app/key", "", "host/app/key" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.server);
        EXPECT_EQ (broadcast::serverKeyPart (c.server), c.keyPart);
        EXPECT_EQ (broadcast::serverWithoutKey (c.server), c.without);
    }
}

TEST (OverlayText, TheLowerThirdCreditsTheDjOnce)
{
    EXPECT_EQ (broadcast::djCredit ("Tester"), "DJ Tester");
    EXPECT_EQ (broadcast::djCredit ("DJ Tester"), "DJ Tester");
    EXPECT_EQ (broadcast::djCredit ("dj tester"), "dj tester");
    EXPECT_EQ (broadcast::djCredit ("DJ"), "DJ");
    EXPECT_EQ (broadcast::djCredit ("Djembe"), "DJ Djembe");
}
