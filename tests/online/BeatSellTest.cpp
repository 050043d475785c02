/*
 * Puts a beat on sale at a fake store on this machine and checks the result, the progress steps,
 * the requests sent and what becomes of the draft. The fixture sets up replies for a sale that
 * succeeds, and a second server takes the uploads; a test replaces single replies with store.on
 * before it calls sell(). A sale checks the account, creates a draft, uploads each file, waits for
 * the store to process the audio and submits. Requests and steps add up over the sales in one
 * test, so later counts include earlier sales. The limits on title, genre and price are tested
 * without a server.
 */
#include "online/BeatSell.h"
#include "online/FakeStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

using namespace storetest;

namespace
{
// A listing that passes the check. The spaces before the title and the third decimal of the BPM
// are there to be tidied: the request must carry "Night Bus" and 132.46.
beatsell::Listing goodListing()
{
    beatsell::Listing listing;
    listing.title = "  Night Bus";
    listing.genre = "garage";
    listing.bpm = 132.456;
    listing.priceCents = 1999;
    return listing;
}

// A store that takes the sale, and an upload endpoint beside it.
class SaleTest : public ::testing::Test
{
protected:
    testsupport::TempFolder folder;
    FakeStore store;
    // Atomic because sell() blocks the test's thread, so the upload server answers from another
    // one. It is declared before uploads, whose handler reads it, and so outlives that server.
    std::atomic<int> uploadStatus{ 204 };
    // Reads the status at each request, so a test can change it between sales.
    LocalHttpServer uploads{ LocalHttpServer::Handler ([this] (const LocalHttpServer::Request&)
                                                       { return json (uploadStatus.load(), ""); }) };
    // Stems and project stay unset here, and a sale then uploads just the cover and the beat.
    beatsell::Files files;
    std::vector<std::pair<juce::String, double>> steps;

    void SetUp() override
    {
        files.beat = folder.file ("Night Bus.wav");
        files.cover = folder.file ("cover.png");
        // Nine bytes, the size the upload request must state. The content needn't be real audio,
        // as the fake store decides what the processing finds.
        files.beat.replaceWithText ("RIFF beat");
        files.cover.replaceWithText ("PNG cover");
        store.on ("GET /me", json (200, R"({"artist": {"name": "Lark", "payouts": {"status": "ready"}}})"));
        store.on ("POST /artist/tracks", json (201, R"({"id": "trk-1", "page_url": "https://store.example/b/trk-1"})"));
        // The address of the second server is spliced into the reply, so the files go there and
        // not to the store. Each file gets the same key, up/1.
        store.on (
            "POST /artist/tracks/trk-1/upload-url",
            json (200, R"({"url": ")" + uploads.url ("/bucket") + R"(", "fields": {"policy": "p-1", "key": "up/1"}, "key": "up/1"})"));
        store.on ("POST /artist/tracks/trk-1/uploaded", json (200, "{}"));
        store.on ("GET /artist/tracks/trk-1", json (200, R"({"state": "ready"})"));
        store.on ("POST /artist/tracks/trk-1/submit", json (200, "{}"));
        store.on ("DELETE /artist/tracks/trk-1", json (204, ""));
    }

    // Runs one sale with the fixture's files and adds its progress to steps. With no arguments it
    // is a sale that nobody cancels, on the default timing.
    beatsell::Result sell (const beatsell::Listing& listing = goodListing(), std::function<bool()> cancel = {},
                           const beatsell::Timing& timing = {})
    {
        return beatsell::sell (
            "tok-s", listing, files, [this] (const juce::String& text, double fraction) { steps.emplace_back (text, fraction); },
            std::move (cancel), timing);
    }
};
} // namespace

TEST (BeatSellCheck, OffersWithinTheLimitsPass)
{
    const auto title = [] (const juce::String& t)
    {
        auto l = goodListing();
        l.title = t;
        return l;
    };
    // Both prices are in cents. An exclusive price of 0 means none is offered.
    const auto prices = [] (int lease, int exclusive)
    {
        auto l = goodListing();
        l.priceCents = lease;
        l.exclusivePriceCents = exclusive;
        return l;
    };
    const juce::String titleText = "Give the beat a title (up to 120 characters).";
    const juce::String lease = "The lease price is free or $0.99 to $50.";
    const juce::String exclusive = "The exclusive price is $50 to $2,000.";
    const juce::String higher = "Make the exclusive price higher than the lease.";
    auto noGenre = goodListing();
    noGenre.genre = {};
    // An empty text means the offer passes. Each limit is tried on both sides: a lease of 0 or 99
    // to 5000 cents passes, while -1, 98 and 5001 fail; an exclusive price runs from 5000 to
    // 200000. The 120 accented letters take 240 bytes, which shows that the title is counted in
    // characters. At 5000 and 5000 both prices are in range, but the exclusive one isn't higher.
    const std::pair<beatsell::Listing, juce::String> cases[]{
        { title (juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120)), "" },
        { title (juce::String::repeatedString ("a", 121)), titleText },
        { title ("   "), titleText },
        { title ("  " + juce::String::repeatedString ("a", 119)), titleText }, // spaces count
        { noGenre, "Pick a genre." },
        { prices (0, 0), "" },
        { prices (98, 0), lease },
        { prices (99, 0), "" },
        { prices (5000, 0), "" },
        { prices (5001, 0), lease },
        { prices (-1, 0), lease },
        { prices (1000, 4999), exclusive },
        { prices (1000, 5000), "" },
        { prices (5000, 5000), higher },
        { prices (0, 200000), "" },
        { prices (0, 200001), exclusive },
    };
    for (const auto& [listing, expected] : cases)
        EXPECT_EQ (beatsell::check (listing), expected)
            << listing.title.length() << " " << listing.priceCents << "/" << listing.exclusivePriceCents;
}

TEST_F (SaleTest, FourFilesGoUpInOrderAndTheBeatIsSentForReview)
{
    files.stems = folder.file ("stems.zip");
    files.project = folder.file ("kit.zip");
    files.stems.replaceWithText ("PK stems");
    files.project.replaceWithText ("PK kit");
    juce::String coverFor;
    // Gets the artist's name from the GET /me reply, so it can't be called before the account
    // check.
    files.drawCover = [&] (const juce::String& artist)
    {
        coverFor = artist;
        return true;
    };

    const auto result = sell();
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.message, "Sent for review. We usually review within a day and email you when it's live.");
    EXPECT_EQ (result.trackId, "trk-1");
    EXPECT_EQ (result.pageUrl, "https://store.example/b/trk-1");
    EXPECT_EQ (coverFor, "Lark");

    // The uploads share the stretch from 0.1 to 0.7 equally: four files take 0.15 each and start
    // at 0.1, 0.25, 0.4 and 0.55.
    const std::vector<std::pair<juce::String, double>> expected{ { "Checking your Brindlemix account", 0.02 },
                                                                 { "Creating the listing", 0.06 },
                                                                 { "Uploading the cover", 0.1 },
                                                                 { "Uploading the beat", 0.25 },
                                                                 { "Uploading the stems", 0.4 },
                                                                 { "Uploading the Pads project", 0.55 },
                                                                 { "The store is checking the audio", 0.75 },
                                                                 { "Sending it for review", 0.95 } };
    // An assert, because the loop indexes both lists by the length of one.
    ASSERT_EQ (steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_EQ (steps[i].first, expected[i].first);
        // The fractions are computed, so they are compared with a tolerance.
        EXPECT_NEAR (steps[i].second, expected[i].second, 1e-9) << steps[i].first;
    }

    // The exclusive price was never set and is sent as 0.
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /artist/tracks")[0]),
               R"({"kind": "beat", "title": "Night Bus", "genre": "garage", "bpm": 132.46, "licence": "beat_lease", "price_cents": 1999, )"
               R"("exclusive_price_cents": 0, "sampled_sounds": false})");
    const auto asked = store.received ("POST /artist/tracks/trk-1/upload-url");
    ASSERT_EQ (asked.size(), 4u);
    // The order is cover, beat, stems, project, so index 1 is the beat, and index 2 below is the
    // stems.
    EXPECT_EQ (FakeStore::bodyOf (asked[1]), R"({"kind": "audio", "filename": "Night Bus.wav", "content_type": "audio/wav", "size": 9})");
    EXPECT_EQ (asked[3].headers["Authorization"], "Bearer tok-s");
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /artist/tracks/trk-1/uploaded")[2]), R"({"kind": "stems", "key": "up/1"})");

    const auto sent = uploads.received();
    ASSERT_EQ (sent.size(), 4u);
    for (const auto& upload : sent)
    {
        // The sign-in token belongs to the store and must not reach the upload address, which is
        // another server.
        EXPECT_FALSE (upload.headers.containsKey ("Authorization"));
        EXPECT_TRUE (upload.headers["Content-Type"].startsWith ("multipart/form-data"));
        const auto body = FakeStore::bodyOf (upload);
        const auto policy = body.indexOf ("name=\"policy\"");
        const auto key = body.indexOf ("name=\"key\"");
        const auto file = body.indexOf ("name=\"file\"");
        // The fields the store handed out go into the form in their order, with the file as the
        // last part.
        EXPECT_TRUE (policy >= 0 && key > policy && file > key) << body;
    }
    EXPECT_TRUE (FakeStore::bodyOf (sent[1]).contains ("filename=\"Night Bus.wav\"\r\nContent-Type: audio/wav"));
    EXPECT_TRUE (FakeStore::bodyOf (sent[1]).contains ("RIFF beat"));
    EXPECT_TRUE (store.received ("DELETE /artist/tracks/trk-1").empty());
}

TEST_F (SaleTest, AFailedUploadRemovesTheDraft)
{
    // The cover goes first, so it is the upload that is refused, and the beat is never tried.
    uploadStatus = 403;
    auto result = sell();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "The upload of cover.png didn't go through (403).");
    // The draft was created before the upload, so a failed sale has to delete it again.
    EXPECT_EQ (store.received ("DELETE /artist/tracks/trk-1").size(), 1u);
    EXPECT_EQ (steps.back().first, "Uploading the cover");
    EXPECT_NEAR (steps.back().second, 0.1, 1e-9); // two files: 0.1 and then 0.4

    // Nothing listens on this port, so the upload fails without a status and the message has no
    // number in it.
    const auto port = testsupport::unusedPort();
    ASSERT_NE (port, 0);
    store.on ("POST /artist/tracks/trk-1/upload-url",
              json (200, R"({"url": "http://127.0.0.1:)" + juce::String (port) + R"(/bucket", "fields": {}, "key": "k"})"));
    result = sell();
    EXPECT_EQ (result.message, "The upload of cover.png didn't go through. Check your connection.");
    // The second deletion in this test: the count includes the first sale's.
    EXPECT_EQ (store.received ("DELETE /artist/tracks/trk-1").size(), 2u);

    // An address that isn't a web link is never opened.
    store.on ("POST /artist/tracks/trk-1/upload-url", json (200, R"({"url": "file:///etc/passwd", "key": "k"})"));
    // The draft exists by the time the address is looked at, so this refusal deletes it too.
    result = sell();
    EXPECT_EQ (result.message, "The store sent an upload address that isn't a web link.");
    EXPECT_EQ (store.received ("DELETE /artist/tracks/trk-1").size(), 3u);
}

TEST_F (SaleTest, WhatTheAccountNeedsFirst)
{
    store.on ("GET /me", json (200, R"({"artist": null})"));
    auto result = sell();
    // Names what the account is missing, apart from the message, so a caller can act on it without
    // reading the text.
    EXPECT_EQ (result.needs, "artist");
    EXPECT_EQ (result.message,
               "Selling needs an artist profile. Create yours on the website (it takes a minute), then sell the beat again.");

    // The listing costs 1999 cents, so pending payouts stop it.
    store.on ("GET /me", json (200, R"({"artist": {"name": "Lark", "payouts": {"status": "pending"}}})"));
    result = sell();
    EXPECT_EQ (result.needs, "payouts");
    EXPECT_EQ (result.message, "Paid beats need payouts set up first. Set them up on the website, or sell this beat for free.");
    // Both refusals come before the draft is created, so there is nothing to delete.
    EXPECT_TRUE (store.received ("POST /artist/tracks").empty());

    // A free beat needs no payouts; the submit can still ask for them.
    auto free = goodListing();
    free.priceCents = 0;
    // A BPM of 250.01 doesn't stop the sale; it is left out of the request.
    free.bpm = 250.01;
    // The store's error code becomes needs, and its own sentence becomes the message.
    store.on ("POST /artist/tracks/trk-1/submit",
              json (409, R"({"error_code": "payouts_not_ready", "error": {"message": "Finish setting up payouts."}})"));
    result = sell (free);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.needs, "payouts");
    EXPECT_EQ (result.message, "Finish setting up payouts.");
    // Index 0 is this sale's request, as the two before it never got that far.
    EXPECT_FALSE (FakeStore::bodyOf (store.received ("POST /artist/tracks")[0]).contains ("bpm"));
    // Unlike a failed upload, a refused submit keeps the draft: its files are already with the
    // store.
    EXPECT_TRUE (store.received ("DELETE /artist/tracks/trk-1").empty());

    // A 401 gets the app's own sentence, as the reply brings none.
    store.on ("GET /me", json (401, R"({"error_code": "unauthorized"})"));
    EXPECT_EQ (sell().message, "Your Brindlemix Store sign-in has expired. Sign in again.");
}

TEST_F (SaleTest, TheProcessingWaitEndsAfterFiveMinutes)
{
    store.on ("GET /artist/tracks/trk-1", json (200, R"({"state": "processing"})"));
    // 67296 ms short of the 32-bit limit, so the third pass wraps it. The wait has to take the
    // unsigned difference from its start; comparing with an end time would go wrong here.
    juce::uint32 now = 4294900000u; // wraps during the wait
    beatsell::Timing timing;
    timing.nowMs = [&] { return now; };
    // A set, so that a single value in it proves every pause was 2000 ms.
    std::set<int> pauses;
    // Doesn't sleep but moves the clock, so five minutes pass at once.
    timing.sleep = [&] (int ms)
    {
        pauses.insert (ms);
        now += 30000; // each pass, the clock jumps on further than the pause
    };
    auto result = sell (goodListing(), {}, timing);
    EXPECT_EQ (pauses, std::set<int>{ 2000 });
    EXPECT_EQ (result.message,
               "The store is taking a while with the audio. Your beat is saved as a draft: submit it from My beats on the website.");
    // Asked at 0, 30 s, ... 300 s (not yet past) and 330 s.
    EXPECT_EQ (store.received ("GET /artist/tracks/trk-1").size(), 12u);
    // Out of time, the sale neither submits the draft nor deletes it, since the message tells the
    // user to submit it later.
    EXPECT_TRUE (store.received ("POST /artist/tracks/trk-1/submit").empty());
    EXPECT_TRUE (store.received ("DELETE /artist/tracks/trk-1").empty());

    store.on ("GET /artist/tracks/trk-1", json (200, R"({"state": "failed", "processing_error": "The audio is silent."})"));
    // The first reply is already final, so this sale needs no clock of its own.
    EXPECT_EQ (sell().message, "The audio is silent.");
}

TEST_F (SaleTest, ACancelAbortsTheRequestInFlight)
{
    // The reply is held back for 60000 ms, far longer than the test allows the sale to take.
    store.on ("POST /artist/tracks/trk-1/upload-url", json (200, "{}", 60000));
    std::atomic<bool> cancel{ false };
    std::thread canceller (
        [&]
        {
            // Waits until the store has the request, so the cancel comes while the sale is waiting
            // for the reply and not between two steps.
            while (store.received ("POST /artist/tracks/trk-1/upload-url").empty())
                juce::Thread::sleep (10);
            cancel = true;
        });
    const auto start = juce::Time::getMillisecondCounter();
    const auto result = sell (goodListing(), [&] { return cancel.load(); });
    // Joined before the checks, as the thread uses this test's locals.
    canceller.join();
    // Well under the minute the reply would take, so the request was cut off and not waited out.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 10000u);
    EXPECT_FALSE (result.ok);
    // A cancel is the user's own choice, so there is no error to show.
    EXPECT_EQ (result.message, "");
    EXPECT_EQ (result.trackId, "trk-1"); // the draft stays
    EXPECT_TRUE (store.received ("DELETE /artist/tracks/trk-1").empty());
}
