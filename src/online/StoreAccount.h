#pragma once

#include "engine/NamedThreadPool.h"
#include "online/OnlineMusic.h"
#include "platform/CredentialStore.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// The program's one client of the store web API: the sign-in state, the
// user's purchases, store searches and previews, checkouts and the claims
// that the browser settles, deck-play reports. Calls run on a pool of its
// own and answer on the message thread; everything but the members under
// `lock` is message-thread state.
class StoreAccount : public juce::ChangeBroadcaster
{
public:
    // The result of one store call.
    struct Reply
    {
        int status = 0;         // 0: no connection; 502: a 2xx answer that wasn't readable JSON
        juce::var json;         // void when the body was empty or unreadable
        juce::String errorCode; // on failure, the answer's "error_code"
        juce::String message;   // on failure, the sentence for the user

        bool ok() const { return status >= 200 && status <= 299; }
    };

    // A checkout opened in the browser and not yet settled.
    struct PurchaseClaim
    {
        juce::String claimId;
        juce::String checkoutUrl;
        tunelark::OnlineTrack track;
        juce::int64 startedMs = 0; // ms since 1970
    };

    // The token lives in the keyring under serviceId (tests use ids of their own).
    explicit StoreAccount (juce::PropertiesFile& settings, const juce::String& serviceId = CredentialStore::programServiceId);
    ~StoreAccount() override;

    juce::String statusText; // the sign-in panel's line
    bool busy = false;       // a code is being requested or checked
    std::function<void (const tunelark::OnlineTrack&)> onPurchased;
    std::function<bool (const juce::URL&)> openBrowser; // by default the launcher
    // Tells the user what has no line of its own on screen (a sign-in the
    // keyring couldn't keep); by default a box.
    std::function<void (const juce::String&)> tellUser;
    juce::PropertiesFile& settings;
    CredentialStore credentials;
    std::map<juce::String, juce::String> genreNames; // slug to display name
    bool genresLoaded = false;
    int genreVersion = 0; // changes each time the store's genre list arrives
    std::vector<tunelark::OnlineTrack> library; // purchases, newest first
    std::set<juce::String> ownedIds;
    bool libraryLoaded = false;

    // Milliseconds since 1970 for claim start times and expiry; tests replace it
    // before the first claim.
    std::function<juce::int64()> nowMs;
    // The claims poller's pause between passes.
    int pollIntervalMs = 4000;

    // The token kept from an earlier run is read off the message thread; until
    // it arrives the account counts as signed out, then it changes.
    bool isSignedIn() const;    // any thread
    juce::String token() const; // any thread

    void signOut();
    // A 401 while signed in signs out once and sets statusText; true then.
    bool handleUnauthorized (int status);

    // Sign-in.
    void requestCode (const juce::String& email, std::function<void (bool)> done);
    void verifyCode (const juce::String& email, const juce::String& code, std::function<void (bool)> done);
    void completeSignIn (const juce::var& answer, const juce::String& method);
    juce::String signInWithBrowser();
    void cancelBrowserSignIn();
    static juce::String makeClaimId(); // 128 random bits, 32 lower-case hex digits
    void startPolling();
    juce::String browserClaim() const; // the pending browser sign-in's claim, empty when none

    // Purchases, genres, search and previews.
    void refreshLibrary (std::function<void (juce::String)> done);
    void genreSlugs (juce::StringArray& slugs) const;
    void loadGenres();
    void search (const juce::String& query, const tunelark::OnlineMusic::TunelarkFilters& filters, int page,
                 std::function<void (std::vector<tunelark::OnlineTrack>, juce::String)> done);
    void previewURL (const juce::String& storeId, std::function<void (juce::String, juce::String)> done);

    // Free tracks and checkout.
    void getFree (const tunelark::OnlineTrack& track, std::function<void (juce::String)> done);
    void checkout (const tunelark::OnlineTrack& track, std::function<void (juce::String)> done);
    void reopenCheckout (const juce::String& storeId);
    std::vector<PurchaseClaim> pendingPurchases() const;

    // A store track played on a deck; the live decks have already kept it to
    // once a day. Sent signed in or not; the outcome is never reported.
    void reportDeckPlay (const juce::String& storeId, const juce::String& installId);

    // One pass of the claims poller (its thread, or a test).
    void pollNow();

    static constexpr juce::int64 claimLifetimeMs = 1800000;

private:
    class Poller;
    friend class Poller;

    void run (std::function<Reply()> work, std::function<void (Reply)> done);
    void signInGranted (const juce::String& claimId, const juce::var& answer);
    void signInClaimGone (const juce::String& claimId, const juce::String& message);
    void purchaseSettled (const PurchaseClaim& claim, const juce::String& state);

    mutable juce::CriticalSection lock; // guards the members below, which the poller reads
    juce::String signInToken;           // empty while signed out
    juce::String browserClaimId;
    juce::int64 browserClaimStartMs = 0;
    std::vector<PurchaseClaim> purchaseClaims;
    bool pollerRunning = false; // decided under lock, so a new claim is never left unpolled
    bool tokenDecided = false;  // signed in or out in this run: the kept token no longer counts

    std::shared_ptr<tunelark::RequestCanceller> requests = std::make_shared<tunelark::RequestCanceller>();
    tunelark::NamedThreadPool pool{ "Tunelark Store", 2 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<Poller> poller;

    JUCE_DECLARE_NON_COPYABLE (StoreAccount)
};

namespace tunelark
{
// The store web API address of a path ("/me/library"): the server, "/api/qvlx", the path.
juce::URL storeApiUrl (const juce::String& path);

// One store call; blocks, never throws, touches no account. The token goes
// only to an https or loopback server of the address's own origin, never
// across a redirect to another host or port. canceller (may be null) can
// abort it from another thread.
StoreAccount::Reply storeRequest (const juce::String& method, const juce::URL& url, const juce::var& body, const juce::String& token,
                                  RequestCanceller* canceller = nullptr);

// The user's sentence for a failed store call.
juce::String storeErrorMessage (const juce::String& errorCode, const juce::String& serverMessage, int status);

// An id as one path segment: letters, digits and "_-.~" stay, every other
// UTF-8 byte is %XX; a segment of dots only has them encoded too, so it can't
// climb out of its path.
juce::String storePathSegment (const juce::String& id);

// The usage-event price band of a price in cents.
juce::String priceBand (int cents);

// The id previews and deck-play reports carry: SHA-256 of the usage-report
// client id in lower-case hex; empty when there is no client id.
juce::String installId();

// The most of an answer that is read; a longer one counts as unreadable.
constexpr int maxStoreAnswerBytes = 8388608;
} // namespace tunelark
