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
    EXPECT_EQ (decks->broadcast, nullptr);
    auto& controller = decks->broadcastController();
    EXPECT_EQ (&decks->broadcastController(), &controller);
    EXPECT_EQ (decks->broadcast.get(), &controller);
    EXPECT_EQ (broadcast::Controller::instance, &controller);
    EXPECT_EQ (controller.owner, decks.get());

    const auto& s = controller.settings;
    EXPECT_EQ (s.destination.destination, 0);
    EXPECT_TRUE (s.destination.server.isEmpty());
    EXPECT_EQ (s.destination.port, 8000);
    EXPECT_EQ (s.destination.mount, "/stream");
    EXPECT_EQ (s.destination.user, "source");
    EXPECT_FALSE (s.destination.tls);
    EXPECT_EQ (s.scene, 4);
    EXPECT_FALSE (s.quality480p);
    EXPECT_TRUE (controller.streamKey.isEmpty() && controller.icecastPassword.isEmpty());
    EXPECT_EQ (controller.session, nullptr);
    EXPECT_FALSE (controller.isTimerRunning());

    ASSERT_NE (controller.camera, nullptr);
    EXPECT_EQ (controller.camera->getThreadName(), "Tunelark camera");
    EXPECT_FALSE (controller.camera->isThreadRunning());
    EXPECT_EQ (controller.camera->requestedWidth, 1280);
    EXPECT_EQ (controller.camera->requestedHeight, 720);
    ASSERT_NE (controller.credentials, nullptr);
    EXPECT_EQ (controller.credentials->serviceId, CredentialStore::programServiceId);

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
    for (const auto c : { Case{ "icecast", 5, "deck", 5, "480p", true }, Case{ "youtube", 1, "camera_wave", 1, "480P", false },
                          Case{ "myspace", 0, "fancy", 4, "720p", false } })
    {
        auto& settings = state->settings();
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

        decks->broadcast.reset();
        const auto& s = decks->broadcastController().settings;
        EXPECT_EQ (s.destination.destination, c.index) << c.dest;
        EXPECT_EQ (s.destination.server, c.index == 5 ? "ice-server" : c.index == 1 ? "rtmp://yt" : "rtmp://tw");
        EXPECT_EQ (s.destination.host, "radio.example");
        EXPECT_EQ (s.destination.port, 8443);
        EXPECT_EQ (s.destination.mount, "/live");
        EXPECT_EQ (s.destination.user, "source");
        EXPECT_TRUE (s.destination.tls);
        EXPECT_EQ (s.scene, c.sceneIndex) << c.scene;
        EXPECT_EQ (s.quality480p, c.is480) << c.quality;
        EXPECT_EQ (s.djName, "DJ Lark");

        // Later calls don't read the settings again.
        settings.setValue ("broadcast.djName", "Other");
        EXPECT_EQ (decks->broadcastController().settings.djName, "DJ Lark");
    }
}
