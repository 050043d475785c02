// Catalogue sounds onto pads against a local BBC catalogue (its search and
// its media): the pad menu, a sound landing on its pad named after its
// title, requests in order, and sounds that can't be used or downloaded
// coming back to the caller as sentences.

#include "performance/HubHarness.h"

#include "online/LocalHttpServer.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using hubtest::HubTest;
using testsupport::LocalHttpServer;

namespace
{
// Renders a 220 Hz sine to a temporary WAV and returns the whole file's bytes, header included,
// ready to serve as a media body. The length is truncated to whole samples: 12 seconds give
// 529200.
juce::MemoryBlock wavOf (double seconds)
{
    testsupport::TempFolder temp;
    const auto f = temp.file ("x.wav");
    testsupport::writeWav (f, testsupport::makeSines (44100, (int) (seconds * 44100), { 220.0 }), 44100);
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}
} // namespace

class SendToPadTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        build();
        // Pads at the WAVs' own rate make a loaded sound's sample count equal the file's, which
        // the length check on pad 2 relies on.
        hub().pads.sampleRate = 44100;
    }

    // The catalogue's result with this id, as the BBC search gives it.
    tunelark::OnlineTrack track (const juce::String& id)
    {
        if (catalogue.empty())
            catalogue = tunelark::OnlineMusic::search (tunelark::OnlineMusic::bbc, "pad sounds", 1, {});
        // Results carry the source as a prefix, so "HORN12" is matched as "bbc:HORN12".
        for (const auto& t : catalogue)
            if (t.id == "bbc:" + id)
                return t;
        ADD_FAILURE() << "no result " << id;
        return {};
    }

    // Declared before the server because its handler reads them through `this`: members are built
    // in this order and destroyed in reverse, so the bytes outlast the server.
    const juce::MemoryBlock twelve = wavOf (12), two = wavOf (2), long45 = wavOf (45);
    // The BBC search and its media: four sounds, one of which is gone.
    LocalHttpServer server{ [this] (const juce::String& path)
                            {
                                LocalHttpServer::Answer a;
                                // Appends exactly the UTF-8 bytes, without a terminating null that
                                // would end up in the body.
                                const auto text = [&a] (const juce::String& body)
                                { a.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8()); };
                                // Durations are in milliseconds and agree with the WAVs above,
                                // such as 12000 for the 12-second horn. GONE3 is listed here but
                                // has no media branch below, so its download gets the 404.
                                if (path == "/api/sfx/search")
                                    text (R"({"total": 4, "results": [
                                        {"id": "HORN12", "description": "Stadium Horn", "duration": 12000},
                                        {"id": "SHORT2", "description": "Long title Long title Long title Long title Long title Long title", "duration": 2000},
                                        {"id": "LONG45", "description": "Thunder", "duration": 45000},
                                        {"id": "GONE3", "description": "Gone", "duration": 3000}]})");
                                else if (path == "/media/wav/HORN12.wav")
                                    a.body = twelve, a.delayMs = 200;
                                else if (path == "/media/wav/SHORT2.wav")
                                    a.body = two;
                                else if (path == "/media/wav/LONG45.wav")
                                    a.body = long45;
                                else
                                    a.status = 404;
                                return a;
                            } };
    // The address comes from the running server, so this has to follow it. As fixture members,
    // these variables are set before SetUp builds the hub.
    testsupport::ScopedEnv bbc{ "TUNELARK_BBC_SERVER", server.url ("") };
    testsupport::ScopedEnv media{ "TUNELARK_BBC_MEDIA_SERVER", server.url ("/media") };
    std::vector<tunelark::OnlineTrack> catalogue;
    testsupport::TempFolder music;
    // The pads' files are expected in "Sound pads" beside this folder, not inside it, so both stay
    // within the temporary one.
    testsupport::ScopedEnv downloads{ "TUNELARK_DOWNLOADS", music.file ("Downloads").getFullPathName() };
};

TEST_F (SendToPadTest, LandsNamedInOrderAndRefusesWhatItCantUse)
{
    // Pad number and message in order of arrival; an empty message means success. The callbacks
    // hold references to these locals, so each request is waited for before the test moves on.
    std::vector<std::pair<int, juce::String>> results;
    int starts = 0;
    hub().sendToPad (
        track ("HORN12"), 2, [&] { ++starts; },
        [&] (juce::String m) {
            results.push_back ({ 2, m });
        });
    hub().sendToPad (
        track ("SHORT2"), 4, [&] { ++starts; },
        [&] (juce::String m) {
            results.push_back ({ 4, m });
        });
    // Both start callbacks have run before any messages are pumped here, even though the second
    // sound still has to wait its turn.
    EXPECT_EQ (starts, 2);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return results.size() == 2; }, 20000));
    // The horn's answer is held back 200 ms, so downloads running side by side would let SHORT2
    // overtake it.
    EXPECT_EQ (results[0], (std::pair<int, juce::String>{ 2, "" })) << "the slower first request still finishes first";
    EXPECT_EQ (results[1], (std::pair<int, juce::String>{ 4, "" }));

    const auto& pad = hub().bank.pads[2];
    EXPECT_EQ (pad.name, "Stadium Horn");
    EXPECT_TRUE (juce::File (pad.file).isAChildOf (music.file ("Sound pads")));
    EXPECT_EQ (hub().pads.samples[2]->audio.getNumSamples(), 12 * 44100);
    EXPECT_TRUE (state->settings().getValue ("soundPads").contains ("Stadium Horn"));
    // Names are cut to 40 characters: three times "Long title " is 33, and "Long ti" adds the last
    // 7.
    EXPECT_EQ (hub().bank.pads[4].name, juce::String ("Long title Long title Long title Long ti"));

    // 45 s: downloaded, then refused; the pad keeps its sound and no box is left to show.
    results.clear();
    // The start callback may be empty.
    hub().sendToPad (track ("LONG45"), 0, {}, [&] (juce::String m) { results.push_back ({ 0, m }); });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return results.size() == 1; }, 20000));
    EXPECT_TRUE (results[0].second.startsWith ("Couldn't use ")) << results[0].second;
    EXPECT_TRUE (results[0].second.endsWith ("Pad sounds can be up to 30 seconds long."));
    // The bank's setFile leaves its reason in lastError when it refuses a file. Here the caller
    // has already been given the sentence, so it must not remain there as well.
    EXPECT_TRUE (hub().bank.lastError.isEmpty());
    EXPECT_EQ (hub().bank.pads[0].builtIn, 0);

    // A broken download.
    results.clear();
    hub().sendToPad (track ("GONE3"), 1, {}, [&] (juce::String m) { results.push_back ({ 1, m }); });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return results.size() == 1; }, 20000));
    // Only the opening is checked, with the track's title in it; the reason after the colon is
    // left open.
    EXPECT_TRUE (results[0].second.startsWith ("Couldn't download Gone: ")) << results[0].second;
    EXPECT_EQ (hub().bank.pads[1].builtIn, 1);
}

TEST_F (SendToPadTest, AHubDestroyedMidDownloadCancelsIt)
{
    bool called = false;
    hub().sendToPad (track ("HORN12"), 2, {}, [&] (juce::String) { called = true; });
    // Destroys the hub while the server is still holding back the horn's answer. hub() must not be
    // used after this.
    screen->addOns.reset();
    // Longer than the 200 ms delay, so a callback that survived the hub would have time to show
    // up.
    testsupport::pumpFor (500);
    EXPECT_FALSE (called);
}

TEST_F (SendToPadTest, ThePadMenuOffersTheSixPadsAndSendsToTheOneChosen)
{
    // Renamed before the menu is built, so its text has to come from the current name and not from
    // the built-in sound. Index 1 is shown as "Pad 2".
    hub().bank.rename (1, "Crowd Horn");
    int starts = 0;
    std::vector<juce::String> results;
    const auto menu = hub().padMenu (
        track ("HORN12"), [&] { ++starts; }, [&] (juce::String m) { results.push_back (m); });
    juce::StringArray texts;
    // Copies of the items' actions, so the test can choose an item without showing the menu, and
    // can still do so after the hub is gone.
    std::vector<std::function<void()>> actions;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        actions.push_back (it.getItem().action);
    }
    EXPECT_EQ (texts, (juce::StringArray{ "Pad 1: replace Air horn", "Pad 2: replace Crowd Horn", "Pad 3: replace Laser",
                                          "Pad 4: replace Riser", "Pad 5: replace Noise sweep", "Pad 6: replace Boom" }));
    ASSERT_EQ (actions.size(), 6u);

    // Index 2 is the item "Pad 3: replace Laser".
    actions[2]();
    EXPECT_EQ (starts, 1) << "told before the download starts";
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return results.size() == 1; }, 20000));
    EXPECT_EQ (results[0], "");
    EXPECT_EQ (hub().bank.pads[2].name, "Stadium Horn");
    EXPECT_EQ (hub().bank.pads[1].name, "Crowd Horn");

    // Shown at the pointer; dismissing it sends nothing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        // Needs a display, so this part is skipped on a machine without one.
        hub().showPadMenu (track ("HORN12"), [&] { ++starts; }, {});
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was showing";
        testsupport::pumpFor (300);
        EXPECT_EQ (starts, 1);
    }

    // A menu outliving its hub does nothing when chosen.
    screen->addOns.reset();
    // The action still exists but its hub doesn't, so it has to notice that before touching
    // anything. Neither callback may run.
    actions[0]();
    testsupport::pumpFor (300);
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (results.size(), 1u);
}

TEST_F (SendToPadTest, AFileOutsideTheSoundPadsFolderNeverGoesOnAPad)
{
    std::vector<juce::String> results;
    hub().sendToPad (track ("HORN12"), 2, {}, [&] (juce::String m) { results.push_back (m); });
    // The downloads folder moves while the sound downloads into the old one.
    const testsupport::ScopedEnv moved ("TUNELARK_DOWNLOADS", music.file ("Elsewhere/Downloads").getFullPathName());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return results.size() == 1; }, 20000));
    EXPECT_EQ (results[0], "Couldn't download Stadium Horn: the file didn't arrive in the sound pads' folder.");
    // The refusal leaves the pad, its file and the saved settings as they were.
    EXPECT_EQ (hub().bank.pads[2].name, "Laser");
    EXPECT_TRUE (hub().bank.pads[2].file.isEmpty());
    EXPECT_FALSE (state->settings().getValue ("soundPads").contains ("Stadium Horn"));
    EXPECT_EQ (music.file ("Sound pads").getNumberOfChildFiles (juce::File::findFiles), 1) << "the download itself stays";
}
