// The broadcast controller is made on first use with the stored settings,
// and making it opens no camera and no connection.

#include "decks/DecksHarness.h"

#include "broadcast/Controller.h"

using namespace deckstest;

class BroadcastCreation : public DecksTest
{
};

TEST_F (BroadcastCreation, DefaultsWithoutSettingsAndOneControllerForEveryCall)
{
    // Nothing exists until the first call asks for it; the calls after that return the same
    // object.
    EXPECT_EQ (decks->broadcast, nullptr);
    auto& controller = decks->broadcastController();
    EXPECT_EQ (&decks->broadcastController(), &controller);
    EXPECT_EQ (decks->broadcast.get(), &controller);
    EXPECT_EQ (broadcast::Controller::instance, &controller);
    EXPECT_EQ (controller.decks, decks.get());

    const auto& s = controller.current;
    EXPECT_EQ (s.dest, 0);
    EXPECT_TRUE (s.server.isEmpty());
    EXPECT_EQ (s.port, 8000);
    EXPECT_EQ (s.mount, "/stream");
    EXPECT_EQ (s.user, "source");
    EXPECT_FALSE (s.tls);
    EXPECT_EQ (s.scene, 4);
    EXPECT_EQ (s.quality, 0);
    // Creation leaves the stream key and the password unread, which is why both are still empty
    // here.
    EXPECT_FALSE (controller.secretsLoaded);
    EXPECT_TRUE (s.key.isEmpty() && s.password.isEmpty());
    EXPECT_EQ (controller.settingsRevision, 0);
    EXPECT_EQ (controller.session, nullptr);
    EXPECT_FALSE (controller.isTimerRunning());

    // The camera source exists from the start with its size set, but its capture thread isn't
    // running.
    ASSERT_NE (controller.cameraSource, nullptr);
    EXPECT_EQ (controller.cameraSource->getThreadName(), "Tunelark camera");
    EXPECT_FALSE (controller.cameraSource->isThreadRunning());
    EXPECT_EQ (controller.cameraSource->width, 1280);
    EXPECT_EQ (controller.cameraSource->height, 720);
    ASSERT_NE (controller.credentials, nullptr);
    EXPECT_EQ (controller.credentials->serviceId, CredentialStore::programServiceId);

    // The decks own the controller, so this destroys it too and the static pointer has to be
    // cleared with it. The references taken above dangle from here on.
    decks.reset();
    EXPECT_EQ (broadcast::Controller::instance, nullptr);
}

TEST_F (BroadcastCreation, ReadsTheStoredSettingsOnce)
{
    struct Case
    {
        const char* dest;
        int index;
        const char* scene;
        int sceneIndex;
        const char* quality;
        bool is480;
    };
    // Names must match exactly, case included; an unknown destination becomes 0 and an unknown
    // scene 4. "Camera" shows it: it gives 4, where "camera" gives 0. Only "480p" selects the
    // lower quality, not "480P" or "480".
    for (const auto c : { Case{ "icecast", 5, "deck", 5, "480p", true }, Case{ "youtube", 1, "camera_wave", 1, "480P", false },
                          Case{ "myspace", 0, "fancy", 4, "720p", false },
                          Case{ "Twitch", 0, "Camera", 4, "480", false }, Case{ "kick", 2, "camera", 0, "", false } })
    {
        auto& settings = state->settings();
        // Each round writes the same keys again, so nothing carries over from the round before.
        // Kick gets no server entry, and its server is therefore expected to be empty.
        settings.setValue ("broadcast.dest", c.dest);
        settings.setValue ("broadcast.server.icecast", "ice-server");
        settings.setValue ("broadcast.server.youtube", "rtmp://yt");
        settings.setValue ("broadcast.server.twitch", "rtmp://tw");
        settings.setValue ("broadcast.icecast.host", "radio.example");
        settings.setValue ("broadcast.icecast.port", 8443);
        settings.setValue ("broadcast.icecast.mount", "/live");
        settings.setValue ("broadcast.icecast.tls", true);
        settings.setValue ("broadcast.scene", c.scene);
        settings.setValue ("broadcast.quality", c.quality);
        settings.setValue ("broadcast.djName", "DJ Lark");

        // Dropping the controller makes the next call build a new one from the settings just
        // written; otherwise the second round would still see the first round's values.
        decks->broadcast.reset();
        const auto& s = decks->broadcastController().current;
        EXPECT_EQ (s.dest, c.index) << c.dest;
        EXPECT_EQ (s.server, c.index == 5 ? "ice-server" : c.index == 1 ? "rtmp://yt" : c.index == 2 ? "" : "rtmp://tw");
        EXPECT_EQ (s.host, "radio.example");
        EXPECT_EQ (s.port, 8443);
        EXPECT_EQ (s.mount, "/live");
        // No user is stored in any round, so the default stays while the host, port and mount
        // beside it are replaced.
        EXPECT_EQ (s.user, "source");
        EXPECT_TRUE (s.tls);
        EXPECT_EQ (s.scene, c.sceneIndex) << c.scene;
        EXPECT_EQ (s.quality, c.is480 ? 1 : 0) << c.quality;
        EXPECT_EQ (s.djName, "DJ Lark");

        // Later calls don't read the settings again.
        settings.setValue ("broadcast.djName", "Other");
        EXPECT_EQ (decks->broadcastController().current.djName, "DJ Lark");
    }
}
