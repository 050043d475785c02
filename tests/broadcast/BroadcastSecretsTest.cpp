// The broadcast settings are stored at once on every edit: the secrets in the
// keyring (only when they changed), everything else in settings.xml.

#include "decks/DecksHarness.h"

#include "broadcast/Controller.h"
#include "broadcast/IngestServers.h"
#include "platform/PrivateKeyring.h"

using namespace deckstest;

namespace
{
class BroadcastSecrets : public DecksTest
{
protected:
    void SetUp() override
    {
        juce::String whyNot;
        if (!testsupport::startPrivateKeyring (whyNot))
            GTEST_SKIP() << whyNot.toStdString();
        DecksTest::SetUp();
        // Earlier runs in this keyring leave nothing behind for this test.
        for (auto* name : { "broadcast.key.twitch", "broadcast.key.kick", "broadcast.key.custom", "broadcast.icecast.password",
                            "broadcast.serverKey.custom", "broadcast.serverKey.kick" })
            keyring.write (name, "");
    }

    juce::String settingsFileText()
    {
        state->settings().saveIfNeeded();
        return state->settings().getFile().loadFileAsString();
    }

    // What the keyring holds once the controller's writes have landed.
    juce::String kept (const char* name)
    {
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return decks->broadcastController().credentials->isIdle(); }, 10000));
        return keyring.read (name);
    }

    CredentialStore keyring{ CredentialStore::programServiceId };
};
} // namespace

TEST_F (BroadcastSecrets, SecretsGoToTheKeyringOnlyWhenChangedAndNeverToTheSettingsFile)
{
    keyring.write ("broadcast.key.twitch", "live_stored");
    keyring.write ("broadcast.icecast.password", "ice-stored");
    auto& controller = decks->broadcastController();
    EXPECT_FALSE (controller.secretsLoaded);
    auto s = controller.settings();
    EXPECT_TRUE (controller.secretsLoaded);
    EXPECT_EQ (s.key, "live_stored");
    EXPECT_EQ (s.password, "ice-stored");

    // An edit with the same secrets writes none of them: what the keyring
    // holds behind the controller's back stays.
    keyring.write ("broadcast.key.twitch", "changed elsewhere");
    s.djName = "DJ Lark";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.key.twitch"), "changed elsewhere");
    EXPECT_EQ (controller.settingsRevision, 1);
    EXPECT_EQ (state->settings().getValue ("broadcast.djName"), "DJ Lark");

    // A new key is written once.
    s.key = "live_new_key";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.key.twitch"), "live_new_key");
    keyring.write ("broadcast.key.twitch", "behind the back");
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.key.twitch"), "behind the back");

    // While the destination is an RTMP one, the password is never written.
    s.password = "not-written";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.icecast.password"), "ice-stored");

    // Icecast: the password goes, the stream key never does.
    s.dest = 5;
    controller.saveSettings (s);
    s = controller.settings();
    s.host = "radio.example";
    s.port = 8443;
    s.mount = "/live";
    s.password = "ice-new";
    s.key = "never-written";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.icecast.password"), "ice-new");
    EXPECT_EQ (kept ("broadcast.key.icecast"), "");

    const auto text = settingsFileText();
    EXPECT_TRUE (text.contains ("radio.example")) << text;
    for (auto* secret : { "live_stored", "live_new_key", "behind the back", "ice-stored", "ice-new", "not-written", "never-written" })
        EXPECT_FALSE (text.contains (secret)) << secret;
    EXPECT_EQ (state->settings().getValue ("broadcast.dest"), "icecast");
    EXPECT_EQ (state->settings().getIntValue ("broadcast.icecast.port"), 8443);

    // An empty password deletes it.
    s.password = "";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.icecast.password"), "");
}

TEST_F (BroadcastSecrets, EachDestinationBringsBackItsOwnServerAndKey)
{
    auto& controller = decks->broadcastController();
    auto s = controller.settings();
    s.dest = 2;
    controller.saveSettings (s);
    s = controller.settings();
    s.server = "rtmps://kick.example:443/app/";
    s.key = "sk_kick";
    controller.saveSettings (s);

    s.dest = 4;
    controller.saveSettings (s);
    s = controller.settings();
    EXPECT_EQ (s.server, "") << "custom has no server yet";
    EXPECT_EQ (s.key, "");
    s.server = "rtmp://own.example/live";
    s.key = "own-key";
    controller.saveSettings (s);

    // Switching back ignores the server and key the edited copy carried.
    s.dest = 2;
    controller.saveSettings (s);
    s = controller.settings();
    EXPECT_EQ (s.server, "rtmps://kick.example:443/app/");
    EXPECT_EQ (s.key, "sk_kick");
    EXPECT_EQ (state->settings().getValue ("broadcast.server.kick"), "rtmps://kick.example:443/app/");
    EXPECT_EQ (state->settings().getValue ("broadcast.server.custom"), "rtmp://own.example/live");
    EXPECT_EQ (kept ("broadcast.key.custom"), "own-key");

    // A service with a built-in server stores none.
    s.dest = 0;
    s.server = "rtmp://typed-for-twitch";
    controller.saveSettings (s);
    EXPECT_FALSE (state->settings().containsKey ("broadcast.server.twitch"));

    // An empty key deletes the destination's credential.
    s = controller.settings();
    s.dest = 2;
    controller.saveSettings (s);
    s = controller.settings();
    s.key = "";
    controller.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.key.kick"), "");

    // The next controller starts where this one left off, without secrets.
    s.scene = 9; // stored as "card"
    s.quality = 1;
    controller.saveSettings (s);
    decks->broadcast.reset();
    auto& again = decks->broadcastController();
    EXPECT_EQ (again.current.dest, 2);
    EXPECT_EQ (again.current.server, "rtmps://kick.example:443/app/");
    EXPECT_EQ (again.current.scene, 4);
    EXPECT_EQ (again.current.quality, 1);
    EXPECT_EQ (state->settings().getValue ("broadcast.scene"), "card");
    EXPECT_EQ (state->settings().getValue ("broadcast.quality"), "480p");
}

TEST_F (BroadcastSecrets, TheCameraPreviewFollowsSceneEditsOnlyWhenWanted)
{
    auto& controller = decks->broadcastController();
    auto s = controller.settings();
    s.camera = "lavfi:testsrc=size=320x240:rate=30";
    controller.saveSettings (s);
    s.scene = 0;
    controller.saveSettings (s);
    EXPECT_FALSE (controller.cameraSource->isThreadRunning()) << "no preview wanted: only stored";

    s.scene = 4;
    controller.saveSettings (s);
    controller.startPreview();
    EXPECT_FALSE (controller.cameraSource->isThreadRunning()) << "the card shows no camera";
    s.scene = 0;
    controller.saveSettings (s);
    EXPECT_TRUE (controller.cameraSource->isThreadRunning());
    EXPECT_EQ (controller.cameraSource->device, "lavfi:testsrc=size=320x240:rate=30");
    s.scene = 5;
    controller.saveSettings (s);
    EXPECT_FALSE (controller.cameraSource->isThreadRunning());
}

// A stream key pasted as part of a Custom RTMP address is a stream key: it
// goes to the keyring, never to the settings file, and comes back whole.
TEST_F (BroadcastSecrets, AKeyInsideACustomAddressIsKeptLikeTheKeyField)
{
    const juce::String secret = "sk_inside_9f2c";
    auto& controller = decks->broadcastController();
    auto s = controller.settings();
    s.dest = 4;
    controller.saveSettings (s);
    s = controller.settings();
    // Typed one character at a time, as the panel stores every edit.
    const juce::String typed = "rtmp://ingest.example:1935/live/" + secret;
    for (int i = 1; i <= typed.length(); ++i)
    {
        s.server = typed.substring (0, i);
        controller.saveSettings (s);
    }
    EXPECT_EQ (controller.current.server, typed);
    EXPECT_EQ (broadcast::outputUrl (controller.current), typed);
    EXPECT_EQ (state->settings().getValue ("broadcast.server.custom"), "rtmp://ingest.example:1935/live");
    EXPECT_EQ (kept ("broadcast.serverKey.custom"), secret);
    EXPECT_FALSE (settingsFileText().contains ("sk_inside")) << settingsFileText();

    // The next run puts the address together again.
    decks->broadcast.reset();
    auto& again = decks->broadcastController();
    EXPECT_EQ (again.settings().server, typed);

    // An address without a key part leaves no key behind.
    s = again.settings();
    s.server = "rtmp://ingest.example:1935/live";
    again.saveSettings (s);
    EXPECT_EQ (kept ("broadcast.serverKey.custom"), "");

    // An address an older version wrote in clear moves its key to the keyring.
    state->settings().setValue ("broadcast.server.custom", "rtmp://old.example/app/sk_old_77");
    decks->broadcast.reset();
    auto& third = decks->broadcastController();
    EXPECT_EQ (third.settings().server, "rtmp://old.example/app/sk_old_77");
    EXPECT_EQ (kept ("broadcast.serverKey.custom"), "sk_old_77");
    EXPECT_FALSE (settingsFileText().contains ("sk_old_77")) << settingsFileText();
    EXPECT_FALSE (settingsFileText().contains (secret));
}

// Without a keyring that answers, a stream key typed in is kept for this run:
// the panel says it won't be kept, and the keyring isn't asked, or
// complained about, at every keystroke.
TEST (BroadcastKeyring, WithoutAKeyringTheKeyLastsTheRunAndThePanelSaysSo)
{
    // The keyring library keeps the process's first session bus for good: the
    // stand-in has to be the first, and the keyring of the tests after this
    // one can't be.
    if (testsupport::ranInAProcessOfItsOwn())
        return;
    testsupport::SilentSecretService silent (1000);
    ASSERT_TRUE (silent.isRunning()) << silent.error;
    ingest::CapturedOutput output;
    broadcast::Controller controller;
    auto s = controller.settings();
    EXPECT_TRUE (controller.keyringMissing);
    EXPECT_EQ (controller.secretsNotice(), broadcast::keyNotKeptNotice);
    const juce::String key = "live_7c1e9a";
    for (int i = 1; i <= key.length(); ++i)
    {
        s.key = key.substring (0, i);
        controller.saveSettings (s);
    }
    EXPECT_EQ (controller.settings().key, key);
    EXPECT_EQ (broadcast::destinationError (controller.current), "");
    EXPECT_TRUE (controller.credentials->isIdle()) << "nothing was sent to the keyring";

    s.dest = 5;
    controller.saveSettings (s);
    EXPECT_EQ (controller.secretsNotice(), broadcast::passwordNotKeptNotice);

    const auto lines = juce::StringArray::fromLines (output.text());
    int complaints = 0;
    for (const auto& line : lines)
        if (line.contains ("[keyring]"))
            ++complaints;
    EXPECT_LE (complaints, 1) << output.text();
}
