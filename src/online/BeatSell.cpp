/*
 * Puts a beat up for sale as one blocking run of store requests: it checks the offer and the
 * account, creates a listing, uploads the files, waits for the store to process the audio and
 * submits the listing. Each step starts only after the one before it succeeded, and an early
 * return hands back the one Result as filled so far. A watcher thread shares a canceller with the
 * requests, so a cancel aborts the one in flight; the sale's own thread then notices it and
 * returns without a message. When an upload step fails, the listing is deleted again.
 */
#include "online/BeatSell.h"

#include "online/StoreAccount.h"

#include <cmath>

namespace beatsell
{
namespace
{
    namespace om = tunelark::OnlineMusic;

    // One file to send. kind names it to the store in both the upload-url and the uploaded
    // request, and text is the progress line while it goes out.
    struct Upload
    {
        juce::String kind;
        juce::File file;
        juce::String contentType;
        juce::String text;
    };

    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    // o must already hold an object, as object() makes, because getDynamicObject returns null for
    // any other value. Setting a name twice replaces its value.
    void set (juce::var& o, const char* name, const juce::var& value)
    {
        o.getDynamicObject()->setProperty (name, value);
    }

    // Asks shouldCancel while the sale's thread is blocked in a request, and
    // cancels that request the moment it answers true.
    class CancelWatch : private juce::Thread
    {
    public:
        CancelWatch (std::function<bool()> ask, tunelark::RequestCanceller& c)
            : juce::Thread ("Tunelark beat sale watch"), shouldCancel (std::move (ask)), canceller (c)
        {
            // Started last, once both members are set, because run uses them at once.
            startThread();
        }
        ~CancelWatch() override
        {
            // Joins the thread before the members go away. notify ends the wait in run early, so
            // this lasts no longer than a shouldCancel call in progress; with no time limit here,
            // that call has to return promptly.
            signalThreadShouldExit();
            notify();
            waitForThreadToExit (-1);
        }

    private:
        void run() override
        {
            while (!threadShouldExit())
            {
                if (shouldCancel())
                {
                    // Once is enough: the canceller stays cancelled and refuses later requests, so
                    // the thread can end.
                    canceller.cancelAll();
                    return;
                }
                // A cancel reaches a blocked request within about 50 ms.
                wait (50);
            }
        }

        // A copy, called on this thread while sell calls its own on the sale's thread.
        std::function<bool()> shouldCancel;
        tunelark::RequestCanceller& canceller;
    };

    // The transfer to the storage service: its fields first, the file last,
    // none of the program's headers. Returns the status, 0 without a connection.
    int sendUpload (const juce::String& address, const juce::var& fields, const Upload& item, tunelark::RequestCanceller& canceller)
    {
        // Keeps the address exactly as the store sent it; parsing would take its query apart and
        // encode it again.
        auto url = juce::URL::createWithoutParsing (address);
        if (auto* object = fields.getDynamicObject())
            for (const auto& field : object->getProperties())
                url = url.withParameter (field.name.toString(), om::text (field.value));
        url = url.withFileToUpload ("file", item.file, item.contentType);

        // true puts the parameters in the request body, which together with the attached file
        // makes this a multipart POST.
        juce::WebInputStream stream (url, true);
        stream.withConnectionTimeout (30000).withNumRedirectsToFollow (5);
        // Refused because of a cancel. The 0 looks like a missing connection, but sell tests for a
        // cancel before it reads the status.
        if (!canceller.add (stream))
            return 0;
        const bool connected = stream.connect (nullptr);
        int status = connected ? std::max (0, stream.getStatusCode()) : 0;
        if (status >= 200 && status <= 299)
        {
            // Reads the answer to its end and drops it, since only the status counts.
            char block[4096];
            while (!stream.isExhausted() && stream.read (block, sizeof (block)) > 0)
            {
            }
        }
        // The canceller keeps a bare pointer, so the stream must be taken out before it is
        // destroyed.
        canceller.remove (stream);
        return status;
    }
} // namespace

juce::String check (const Listing& listing)
{
    if (listing.title.trim().isEmpty() || listing.title.length() > 120)
        return "Give the beat a title (up to 120 characters).";
    if (listing.genre.isEmpty())
        return "Pick a genre.";
    // 0 passes as free. Otherwise both ends count as allowed: 98 is refused, 99 and 5000 pass.
    if (listing.priceCents != 0 && (listing.priceCents < 99 || listing.priceCents > 5000))
        return "The lease price is free or $0.99 to $50.";
    if (listing.exclusivePriceCents != 0 && (listing.exclusivePriceCents < 5000 || listing.exclusivePriceCents > 200000))
        return "The exclusive price is $50 to $2,000.";
    // The two ranges meet only at 5000 cents, so this catches a lease and an exclusive price of
    // 5000 each; 5000 with 5001 passes.
    if (listing.exclusivePriceCents != 0 && listing.exclusivePriceCents <= listing.priceCents)
        return "Make the exclusive price higher than the lease.";
    return {};
}

Result sell (const juce::String& token, const Listing& listing, const Files& files,
             std::function<void (const juce::String&, double)> progress, std::function<bool()> shouldCancel, const Timing& timing)
{
    // Empty callbacks become ones that do nothing, so the code below and the watcher can call them
    // without a test.
    if (!progress)
        progress = [] (const juce::String&, double) {};
    if (!shouldCancel)
        shouldCancel = [] { return false; };
    const auto nowMs = timing.nowMs ? timing.nowMs : [] { return juce::Time::getMillisecondCounter(); };
    // The default pause sleeps in slices of 20 ms so that a cancel ends it soon. It refers to
    // shouldCancel, which lives as long as it does.
    const auto sleep = timing.sleep ? timing.sleep
                                    : std::function<void (int)> (
                                          [&shouldCancel] (int ms)
                                          {
                                              const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
                                              while (!shouldCancel() && juce::Time::getMillisecondCounter() < end)
                                                  juce::Thread::sleep (20);
                                          });

    Result result;
    // A good offer leaves message empty, and the cancel returns below rely on that.
    result.message = check (listing);
    if (result.message.isNotEmpty())
        return result;

    // Declared before watch and so destroyed after it: the watcher thread is joined while the
    // canceller still exists.
    tunelark::RequestCanceller canceller;
    const CancelWatch watch (shouldCancel, canceller);
    const auto call = [&] (const juce::String& method, const juce::String& path, const juce::var& body)
    { return tunelark::storeRequest (method, tunelark::storeApiUrl (path), body, token, &canceller); };
    // A request that a cancel aborted ends the sale as a cancel, not as a failure.
    const auto cancelled = [&] { return canceller.isCancelled() || shouldCancel(); };

    progress ("Checking your Brindlemix account", 0.02);
    const auto me = call ("GET", "/me", {});
    if (cancelled())
        return result;
    if (!me.ok())
    {
        result.message = me.message;
        return result;
    }
    const auto artist = me.json["artist"];
    if (!artist.isObject())
    {
        result.needs = "artist";
        result.message = "Selling needs an artist profile. Create yours on the website (it takes a minute), then sell the beat again.";
        return result;
    }
    // With both prices at 0 the payout status isn't asked for here, but the submit request below
    // can still be refused over it.
    if ((listing.priceCents > 0 || listing.exclusivePriceCents > 0) && om::text (artist["payouts"]["status"]) != "ready")
    {
        result.needs = "payouts";
        result.message = "Paid beats need payouts set up first. Set them up on the website, or sell this beat for free.";
        return result;
    }
    if (cancelled())
        return result;
    // The cover needs the artist's name from the account answer, and drawing it before the listing
    // exists means a failure leaves nothing to delete.
    if (files.drawCover && !files.drawCover (om::text (artist["name"])))
    {
        result.message = "Couldn't draw the cover.";
        return result;
    }

    progress ("Creating the listing", 0.06);
    auto body = object();
    set (body, "kind", "beat");
    set (body, "title", listing.title.trim());
    set (body, "genre", listing.genre);
    // A tempo outside 40 to 250, such as the default 0, is left out rather than refused. Others
    // keep two decimals: 127.996 becomes 12799.6, rounds to 12800 and goes out as 128.
    if (listing.bpm >= 40 && listing.bpm <= 250)
        set (body, "bpm", std::round (listing.bpm * 100) / 100);
    if (listing.key.isNotEmpty())
        set (body, "key", listing.key);
    set (body, "licence", "beat_lease");
    set (body, "price_cents", listing.priceCents);
    set (body, "exclusive_price_cents", listing.exclusivePriceCents);
    set (body, "sampled_sounds", listing.sampledSounds);
    if (listing.description.isNotEmpty())
        set (body, "description", listing.description);
    const auto created = call ("POST", "/artist/tracks", body);
    if (cancelled())
        return result;
    if (!created.ok())
    {
        result.message = created.message;
        return result;
    }
    // Stored before the uploads begin, so that any later return, failed or cancelled, still
    // carries them.
    result.trackId = om::text (created.json["id"]);
    result.pageUrl = om::text (created.json["page_url"]);
    // The id from the answer is one path segment, never more.
    const auto trackPath = "/artist/tracks/" + tunelark::storePathSegment (result.trackId);

    // The cover and the beat are always in the list; the stems and the project join it only when
    // their file exists.
    std::vector<Upload> uploads{ { "artwork", files.cover, "image/png", "Uploading the cover" },
                                 { "audio", files.beat, "audio/wav", "Uploading the beat" } };
    if (files.stems.existsAsFile())
        uploads.push_back ({ "stems", files.stems, "application/zip", "Uploading the stems" });
    if (files.project.existsAsFile())
        uploads.push_back ({ "project", files.project, "application/zip", "Uploading the Pads project" });

    // Returns a copy of result, so a failing step can delete the listing, set the message and
    // leave in one statement. The answer to the DELETE is ignored, because the user should read
    // what went wrong first.
    const auto removeListing = [&] (const juce::String& text)
    {
        // Its own canceller: a cleanup must not be cut short by the cancel that caused it.
        tunelark::storeRequest ("DELETE", tunelark::storeApiUrl (trackPath), {}, token);
        result.message = text;
        return result;
    };

    const auto n = (int) uploads.size();
    // Each file takes three steps: ask for an upload address, send the file there, and confirm its
    // arrival to the store.
    for (int i = 0; i < n; ++i)
    {
        const auto& item = uploads[(size_t) i];
        if (cancelled())
            return result;
        // The uploads share the bar from 0.1 to 0.7: three files start at 0.1, 0.3 and 0.5. 0.6 *
        // i is a double, so dividing by n doesn't truncate.
        progress (item.text, 0.1 + 0.6 * i / n);

        auto askBody = object();
        set (askBody, "kind", item.kind);
        set (askBody, "filename", item.file.getFileName());
        set (askBody, "content_type", item.contentType);
        set (askBody, "size", (juce::int64) std::max<juce::int64> (0, item.file.getSize()));
        const auto target = call ("POST", trackPath + "/upload-url", askBody);
        if (cancelled())
            return result;
        if (!target.ok())
            return removeListing (target.message);

        const auto address = om::text (target.json["url"]);
        // The address comes out of an answer, so only an http or https one is opened.
        if (!om::isWebAddress (address))
            return removeListing ("The store sent an upload address that isn't a web link.");
        const auto status = sendUpload (address, target.json["fields"], item, canceller);
        if (cancelled())
            return result;
        if (status < 200 || status > 299)
            return removeListing ("The upload of " + item.file.getFileName() + " didn't go through" +
                                  (status != 0 ? " (" + juce::String (status) + ")." : juce::String (". Check your connection.")));

        auto confirmBody = object();
        set (confirmBody, "kind", item.kind);
        // The key from the upload-url answer goes back as it came.
        set (confirmBody, "key", om::text (target.json["key"]));
        const auto confirmed = call ("POST", trackPath + "/uploaded", confirmBody);
        if (cancelled())
            return result;
        if (!confirmed.ok())
            return removeListing (confirmed.message);
    }

    progress ("The store is checking the audio", 0.75);
    const auto deadline = nowMs() + processingLimitMs;
    for (;;)
    {
        if (cancelled())
            return result;
        const auto state = call ("GET", trackPath, {});
        if (cancelled())
            return result;
        // A failed poll ends the sale but keeps the listing, since its files have all been
        // confirmed by now.
        if (!state.ok())
        {
            result.message = state.message;
            return result;
        }
        // Any other state ends the wait, a missing one included, as text reads it as empty. The
        // error field then decides between failing and submitting.
        if (om::text (state.json["state"]) != "processing")
        {
            const auto error = om::text (state.json["processing_error"]);
            if (error.isNotEmpty())
            {
                result.message = error;
                return result;
            }
            break;
        }
        // Tested only after an answer, so a result that comes in late still counts. The signed
        // difference copes with the counter wrapping round: with a deadline of 100, a time of
        // 4294967290 gives -106, not yet due, and 101 gives 1, overdue.
        if ((juce::int32) (nowMs() - deadline) > 0)
        {
            result.message =
                "The store is taking a while with the audio. Your beat is saved as a draft: submit it from My beats on the website.";
            return result;
        }
        sleep (processingPollMs);
    }

    progress ("Sending it for review", 0.95);
    const auto submitted = call ("POST", trackPath + "/submit", object());
    // A cancel counts here only when the request failed: a submission the store has accepted is
    // reported as a success.
    if (cancelled() && !submitted.ok())
        return result;
    if (!submitted.ok())
    {
        // Sets the same needs value as the earlier payout test, so the caller can treat both
        // alike.
        if (submitted.errorCode == "payouts_not_ready")
            result.needs = "payouts";
        result.message = submitted.message;
        return result;
    }
    result.ok = true;
    result.message = "Sent for review. We usually review within a day and email you when it's live.";
    return result;
}
} // namespace beatsell
