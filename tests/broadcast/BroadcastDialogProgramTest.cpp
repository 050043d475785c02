// The broadcast dialog, the live pill and the summary on the running program,
// on a private display with a JACK dummy device, a library of analysed
// tracks and loaded decks: one dialog however often it is opened, the camera
// preview ends with the dialog, a missing camera says so, and a broadcast to
// a local Icecast server goes live, shows in the top bar and ends with its
// summary. Pictures of each step go to TUNELARK_SNAPSHOTS when set.

#include "broadcast/IngestServers.h"
#include "decks/DecksHarness.h"

#include "app/Env.h"
#include "app/RootComponent.h"
#include "broadcast/BroadcastPanel.h"
#include "broadcast/Controller.h"
#include "platform/PrivateKeyring.h"
#include "support/JackServer.h"

using namespace testsupport;

namespace
{
// Returns null while no visible box has this title, so it can be polled with pumpUntil. The
// pointer is good only as long as the box is open.
juce::AlertWindow* findBox (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title && alert->isVisible())
                return alert;
    return nullptr;
}

// The box's buttons, in the order they were added.
std::vector<juce::TextButton*> buttonsOf (juce::AlertWindow& box)
{
    std::vector<juce::TextButton*> buttons;
    for (auto* child : box.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            buttons.push_back (b);
    return buttons;
}

// Counts the dialogs by title among JUCE's top-level windows, independently of what openDialog()
// reports, so a second one opened by mistake would show.
int dialogsOpen()
{
    int n = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (w->getName() == "Broadcast live")
                ++n;
    return n;
}

// A track that sounds like one: a kick on every beat, a bass note and a hat.
juce::File writeGroove (const juce::File& file, double bpm, double bassHz, double seconds)
{
    // Seconds per beat: 124 BPM gives 60 / 124, about 0.484 s.
    const double beat = 60.0 / bpm;
    const auto sample = [=] (int i)
    {
        const double t = i / 44100.0;
        const double inBeat = std::fmod (t, beat);
        // The pitch starts at 50 + 90 = 140 Hz and drops quickly towards 50 Hz, while the level
        // dies away within the beat.
        const double kick =
            std::exp (-inBeat * 18.0) * std::sin (juce::MathConstants<double>::twoPi * (50.0 + 90.0 * std::exp (-inBeat * 30.0)) * inBeat);
        // Shifted by half a beat, so the hat falls between the kicks.
        const double offBeat = std::fmod (t + beat / 2.0, beat);
        // Seeding the noise with the sample number makes it repeatable: the same index gives the
        // same value on every call and in every run.
        const double hat = std::exp (-offBeat * 60.0) * (juce::Random ((juce::int64) i).nextFloat() * 2.0 - 1.0);
        const double bass = 0.35 * std::sin (juce::MathConstants<double>::twoPi * bassHz * t) * (0.6 + 0.4 * std::sin (t * 0.7));
        // The parts add up to at most 0.55 + 0.12 + 0.35 = 1.02, and the factor 0.7 brings that to
        // about 0.71, so the track can't clip.
        return (float) (0.55 * kick + 0.12 * hat + bass) * 0.7f;
    };
    return deckstest::writeTrack (file, seconds, sample, sample);
}

juce::Image cover (juce::Colour from, juce::Colour to)
{
    juce::Image image (juce::Image::RGB, 300, 300, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (from, 0, 0, to, 300, 300, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.drawEllipse (60, 60, 180, 180, 12);
    return image;
}

// Takes pictures of the real screen rather than rendering components, so they show windows as they
// overlap and where they sit.
class Pictures
{
public:
    explicit Pictures (const TempFolder& temp)
    {
        const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
        // Without the variable the pictures still get taken, into the temporary folder, so the
        // checks on take() run either way.
        dir = folder.isNotEmpty() ? juce::File (folder) : temp.file ("pictures");
        dir.createDirectory();
    }

    // The screen's area of a component, as the display shows it.
    bool take (const juce::String& name, juce::Rectangle<int> area)
    {
        // Gives pending layout and painting time to reach the screen before the picture is taken.
        pumpFor (400);
        const auto file = dir.getChildFile (name);
        // A picture left from an earlier run would otherwise pass the existence check below.
        file.deleteFile();
        // X geometry, width x height + x + y: the top bar's strip is 1440x64+0+0.
        const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) +
                              "+" + juce::String (area.getY());
        return runProgram ({ "import", "-window", "root", "-crop", geometry, "+repage", file.getFullPathName() }) && file.existsAsFile();
    }

private:
    juce::File dir;
};
} // namespace

// One long test, because each stage needs what the one before it left: a saved library, playing
// decks, an open dialog, a live session. ASSERT stops it where going on would use something that
// isn't there; EXPECT lets the later stages run.
TEST (BroadcastOnScreen, DialogPillAndSummaryOnTheRunningProgram)
{
    // Tools the machine lacks skip the test instead of failing it.
    if (!haveProgram ("jackd") || !haveProgram ("import"))
        GTEST_SKIP() << "needs jackd and imagemagick (tools/setup installs them)";
    juce::String noDisplay;
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // JUCE takes the process for a standalone app once this hook is set. The hook returns null, so
    // it supplies no application object of its own.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::String whyNot;
    // Must come before the first CredentialStore below, so that the test's secrets go to the
    // private keyring and not to the user's.
    if (!startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    ingest::Icecast icecast ("radio-source-pass");
    if (!icecast.isUp())
        GTEST_SKIP() << "icecast2 can't run here (tools/setup installs it)";
    // Declared before the root component and so destroyed after it: the server outlives the audio
    // device that plays through it. The data folder below outlives the root in the same way.
    const ScopedJackServer jack;
    ASSERT_TRUE (jack.isUp()) << jack.whyNot();

    const ScopedDataFolder data;
    TempFolder music;
    Pictures pictures (music);
    const ScopedEnv screenEnv ("TUNELARK_SCREEN", "decks");
    const ScopedEnv windowEnv ("TUNELARK_WINDOW", "1440x900");
    {
        CredentialStore keyring{ CredentialStore::programServiceId };
        for (auto* name : { "broadcast.key.twitch", "broadcast.key.kick", "broadcast.key.custom", "broadcast.key.mixcloud",
                            "broadcast.icecast.password" })
            keyring.write (name, "");
    }

    // The library: three analysed tracks, one cleared for streaming.
    juce::XmlElement device ("DEVICESETUP");
    // Saved before the root component is made, so that its engine finds the JACK device chosen.
    // The output channels are a string of bits: "11" switches on the first two channels, not
    // eleven.
    device.setAttribute ("deviceType", "JACK");
    device.setAttribute ("audioOutputDeviceName", "system");
    device.setAttribute ("audioDeviceRate", 44100);
    device.setAttribute ("audioDeviceBufferSize", 512);
    device.setAttribute ("audioDeviceOutChans", "11");
    ASSERT_TRUE (device.writeTo (data.folder().getChildFile ("audio-device.xml")));
    const struct
    {
        const char *artist, *title, *licence;
        double bpm, bassHz;
        juce::uint32 from, to;
    } specs[]{
        { "Lumen Drift", "Night Drive", "", 124, 55.0, 0xffff7a45, 0xff6a1b9a },
        { "Kestrel", "Morning Light", "CC BY 4.0", 126, 65.4, 0xff36d1dc, 0xff5b86e5 },
        { "Aster Vale", "Low Tide", "All rights reserved", 123, 73.4, 0xfff7971e, 0xffffd200 },
    };
    juce::StringArray ids;
    {
        // This state lives only in this block. It has to save the library and be gone before the
        // root component brings up a state of its own on the same data folder.
        AppState state;
        juce::Array<juce::File> files;
        for (const auto& s : specs)
            files.add (writeGroove (music.file (juce::String (s.title) + ".wav"), s.bpm, s.bassHz, 40.0));
        state.library.importFiles (files);
        // Waits for the analyses as well as the imports, since the tracks are edited and saved
        // next.
        ASSERT_TRUE (pumpUntil ([&] { return state.library.tracks.size() == 3 && state.library.analysesRunning == 0; }, 120000));
        // Tracks are matched by file path, not by their place in the library, so ids follows the
        // order of specs whatever order the import ends in.
        for (size_t i = 0; i < 3; ++i)
            for (auto& t : state.library.tracks)
                if (juce::File (t.path) == files[(int) i])
                {
                    t.artist = specs[i].artist;
                    t.title = specs[i].title;
                    t.license = specs[i].licence;
                    ids.add (t.id);
                    const auto art = data.folder().getChildFile ("Artwork").getChildFile (t.id + ".png");
                    art.getParentDirectory().createDirectory();
                    // The stream is closed at the end of this block, which puts the whole image on
                    // disk before the library is used again.
                    juce::FileOutputStream out (art);
                    juce::PNGImageFormat().writeImageToStream (cover (juce::Colour (specs[i].from), juce::Colour (specs[i].to)), out);
                }
        ASSERT_EQ (ids.size(), 3);
        ASSERT_TRUE (state.library.save());
    }

    RootComponent root;
    root.setSize (1440, 900);
    // No window style flags, so JUCE asks for no title bar; together with the position (0, 0) this
    // makes screen coordinates equal the component's own, which the fixed picture areas below rely
    // on.
    root.addToDesktop (0);
    root.setTopLeftPosition (0, 0);
    root.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return root.getPeer() != nullptr && root.isShowing(); }, 5000));
    auto* live = LiveDecks::instance;
    ASSERT_NE (live, nullptr);
    live->load (ids[0], 0);
    live->load (ids[2], 1);
    auto& engine = root.state.engine;
    // Loading goes on in the background: media can be null at first and not ready afterwards, so
    // both are checked on both decks before anything plays.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto& a = engine.decks[0]->media;
            const auto& b = engine.decks[1]->media;
            return a != nullptr && a->ready && b != nullptr && b->ready;
        },
        20000));
    live->togglePlay (0);
    // A position that moves past 0.5 shows that the audio device really is calling the engine.
    ASSERT_TRUE (pumpUntil ([&] { return engine.decks[0]->publishedPosition.load() > 0.5; }, 10000));

    auto& controller = live->broadcastController();
    auto s = controller.settings();
    // The destination is saved on its own and the settings are read back before the key is set, so
    // the edits start from what the controller holds for that destination.
    s.dest = 0;
    controller.saveSettings (s);
    s = controller.settings();
    s.key = "live_123456789_abcdefghijklmnop";
    s.scene = 4;
    s.djName = "Lark";
    controller.saveSettings (s);

    // The top bar's button and the controller's hook open one dialog between them.
    root.topBar.broadcastButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return broadcast::openDialog() != nullptr; }, 3000));
    ASSERT_TRUE (controller.onOpenPanel != nullptr);
    // Two more requests for a dialog that is already open; the count below must stay at one.
    controller.onOpenPanel();
    broadcast::showDialog (controller, root);
    pumpFor (300);
    EXPECT_EQ (dialogsOpen(), 1);
    auto* dialog = broadcast::openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<broadcast::DialogContent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& panel = content->panel;
    EXPECT_EQ (content->getWidth(), 600);
    // Measured as it opened: Twitch with the card, before the licence list was read.
    EXPECT_EQ (content->getHeight(), 724 + 28);
    EXPECT_EQ (panel.cameraBox.getTextWhenNothingSelected(), "No camera found");
    // Decks A and B hold the first and third tracks, which aren't cleared. The CC BY track is on
    // neither deck and wouldn't be listed anyway.
    EXPECT_EQ (panel.uncleared.size(), 2) << panel.uncleared.joinIntoString ("; ");

    // Asks for the bounds at each call, because the dialog is resized between pictures.
    const auto windowArea = [&] { return dialog->getScreenBounds(); };
    ASSERT_TRUE (pumpUntil ([&] { return panel.previewImage.isValid(); }, 5000));
    EXPECT_TRUE (pictures.take ("dialog-twitch-card.png", windowArea()));
    // Widening the dialog moves the Go live button into a second column, so its x tells the
    // layouts apart: at least 400 here, 0 again once the width is back to 600.
    dialog->setSize (1000, dialog->getHeight());
    pumpFor (300);
    EXPECT_GE (panel.goLiveButton.getX(), 400) << "two columns";
    EXPECT_TRUE (pictures.take ("dialog-twitch-two-columns.png", windowArea()));

    // Icecast, typed in as a user would.
    panel.destinationBox.setSelectedId (6, juce::sendNotificationSync);
    // The text editor posts its change message instead of calling back at once, so the message
    // loop has to run before the panel hears of the new text.
    const auto type = [&] (juce::TextEditor& field, const juce::String& text)
    {
        field.setText (text, true);
        pumpFor (50);
    };
    type (panel.hostField, "127.0.0.1");
    type (panel.portField, juce::String (icecast.port));
    type (panel.mountField, "/radio");
    type (panel.passwordField, "radio-source-pass");
    type (panel.stationField, "Lark FM");
    type (panel.genreField, "House");
    // The genre is typed last, so the settings are looked at only once it has arrived.
    ASSERT_TRUE (pumpUntil ([&] { return controller.current.genre == "House"; }, 2000));
    EXPECT_TRUE (broadcast::destinationError (controller.current).isEmpty()) << broadcast::destinationError (controller.current);
    // The Icecast layout has no picture preview, unlike the Twitch one above.
    EXPECT_TRUE (panel.previewArea.isEmpty());
    EXPECT_TRUE (pictures.take ("dialog-icecast-two-columns.png", windowArea()));
    dialog->setSize (600, dialog->getHeight());
    pumpFor (300);
    EXPECT_EQ (panel.goLiveButton.getX(), 0) << "one column";
    EXPECT_TRUE (pictures.take ("dialog-icecast.png", windowArea()));

    // Live to the local Icecast server: a green status with its rate, and the pill.
    panel.goLiveButton.triggerClick();
    // State 2 alone isn't enough: the rate must be above zero too, so that data is known to flow.
    // On a timeout the session's own message is printed.
    ASSERT_TRUE (pumpUntil (
        [&] { return controller.session != nullptr && controller.session->status().state == 2 && controller.session->status().kbps > 0; },
        20000))
        << (controller.session != nullptr ? controller.session->status().message : juce::String ("no session"));
    // Lets the broadcast run a few seconds, so that the elapsed time and the rate in the pictures
    // are real values.
    ASSERT_TRUE (pumpUntil ([&] { return controller.session->status().elapsed > 4.0; }, 10000));
    pumpFor (400);
    EXPECT_EQ (panel.goLiveButton.label, "End broadcast");
    EXPECT_FALSE (panel.hostField.isEnabled());
    EXPECT_TRUE (root.topBar.livePill.isVisible());
    EXPECT_TRUE (root.topBar.livePill.getWidth() > 0);
    EXPECT_TRUE (broadcast::statusDetail (controller.session->status()).endsWith (" kbps sent"));
    {
        // Draws only the status area and samples a point inside its dot. The limits ask for
        // clearly green rather than one exact shade.
        const auto status = panel.createComponentSnapshot (panel.statusArea);
        const auto dot = status.getPixelAt (6, 10);
        EXPECT_GT (dot.getGreen(), 200) << dot.toDisplayString (true);
        EXPECT_LT (dot.getRed(), 120) << dot.toDisplayString (true);
    }
    EXPECT_TRUE (pictures.take ("dialog-icecast-live.png", windowArea()));
    EXPECT_TRUE (pictures.take ("top-bar-live-pill.png", { 0, 0, 1440, 64 }));
    EXPECT_TRUE (pictures.take ("program-live.png", { 0, 0, 1440, 900 }));

    // Deck B comes in, then "End broadcast" asks and the summary follows.
    live->togglePlay (1);
    // The field alone changes nothing in the mix until applyCrossfader() runs. Fully over to deck
    // B, its track is heard and joins the tracklist, which the clipboard check below depends on.
    live->crossfader = 1.0;
    live->applyCrossfader();
    pumpFor (1500);
    panel.goLiveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return findBox ("End the broadcast?") != nullptr; }, 3000));
    // Answers the box as its "End broadcast" button would; 1 is that button's result.
    findBox ("End the broadcast?")->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Broadcast ended") != nullptr; }, 5000));
    auto* summary = findBox ("Broadcast ended");
    // The text stops after "0:0" because the exact length varies from run to run.
    EXPECT_TRUE (summary->getDescription().contains ("You were live for 0:0")) << summary->getDescription();
    EXPECT_TRUE (summary->getDescription().contains ("Tracklist saved as Tunelark broadcast ")) << summary->getDescription();
    EXPECT_TRUE (summary->getDescription().contains (LiveDecks::recordingsFolder().getFullPathName())) << summary->getDescription();
    // The pointers belong to the open box; clicking one of the buttons closes it, so neither they
    // nor summary may be used afterwards.
    const auto buttons = buttonsOf (*summary);
    ASSERT_EQ (buttons.size(), 2u);
    EXPECT_EQ (buttons[0]->getButtonText(), "Copy tracklist");
    EXPECT_EQ (buttons[1]->getButtonText(), "Done");
    EXPECT_TRUE (pumpUntil ([&] { return !root.topBar.livePill.isVisible(); }, 2000)) << "the pill goes with the broadcast";
    EXPECT_TRUE (pictures.take ("summary.png", { 0, 0, 1440, 900 }));
    buttons[0]->triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return findBox ("Broadcast ended") == nullptr; }, 3000));
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    // Both artists must be there: deck A was heard from the start, deck B after the crossfade.
    EXPECT_TRUE (copied.contains ("Lumen Drift")) << copied;
    EXPECT_TRUE (copied.contains ("Aster Vale")) << copied;
    pumpFor (300);
    EXPECT_TRUE (panel.copyTracklistButton.isVisible());
    EXPECT_EQ (panel.goLiveButton.label, "Go live");
    dialog->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([] { return broadcast::openDialog() == nullptr; }, 3000));

    // A test camera: the preview captures while the dialog is open, and closing it ends the capture.
    s = controller.settings();
    s.dest = 0;
    controller.saveSettings (s);
    s = controller.settings();
    // Scene 0 shows the camera, and the lavfi device is a generated test picture, so no hardware
    // is needed.
    s.scene = 0;
    s.camera = "lavfi:testsrc2=size=1280x720:rate=30";
    controller.saveSettings (s);
    auto& camera = *controller.cameraSource;
    broadcast::showDialog (controller, root);
    // A running thread may not have delivered yet, so a valid frame is required as well.
    ASSERT_TRUE (pumpUntil ([&] { return camera.isThreadRunning() && camera.read().frame.isValid(); }, 10000));
    pumpFor (600);
    // Fetched again, because the earlier pointer went with the dialog closed above.
    dialog = broadcast::openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (pictures.take ("dialog-twitch-camera.png", dialog->getScreenBounds()));
    dialog->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([] { return broadcast::openDialog() == nullptr; }, 3000));
    // Nothing is live now, so the preview was the camera's only user, and closing the dialog must
    // stop the capture thread.
    EXPECT_FALSE (camera.isThreadRunning());
    EXPECT_FALSE (controller.previewWanted);

    // A stored camera that isn't there: the preview says what the stream shows instead.
    s = controller.settings();
    s.camera = "/dev/video97";
    s.cameraName = "Studio cam";
    controller.saveSettings (s);
    broadcast::showDialog (controller, root);
    // The device is opened on the capture thread, so the failure turns up some time after the
    // dialog does and has to be polled for.
    ASSERT_TRUE (pumpUntil ([&] { return camera.failed.load(); }, 10000));
    EXPECT_EQ (camera.read().error, "Couldn't open the camera.");
    pumpFor (600);
    dialog = broadcast::openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (controller.current.camera, "/dev/video97") << "nothing found, nothing stored";
    EXPECT_TRUE (pictures.take ("dialog-missing-camera.png", dialog->getScreenBounds()));
    dialog->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([] { return broadcast::openDialog() == nullptr; }, 3000));

    // Both decks are still playing, so each toggle stops one. The short wait lets that settle
    // before the window leaves the desktop and the locals are destroyed in reverse order.
    live->togglePlay (0);
    live->togglePlay (1);
    pumpFor (200);
    root.removeFromDesktop();
}
