// Sign-in, the claims that the browser settles, free tracks and checkout.
#include "online/StoreAccount.h"

#include "app/Analytics.h"
#include "app/SettingsStore.h"
#include "platform/Launcher.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
// The flush pushes each line out at once. Without it, output sent to a pipe or a file would wait
// in the buffer and be lost if the process crashed.
void diagnostic (const juce::String& text)
{
    std::printf ("[store] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

juce::var claimBody (const juce::String& claim)
{
    // The var takes a counted reference to the object, so it is freed with the last copy of the
    // var and must not be deleted by hand.
    auto* o = new juce::DynamicObject();
    juce::var v (o);
    o->setProperty ("claim", claim);
    return v;
}

// Bytes from the system's random source; the claim ids they make win tokens.
bool systemRandom (unsigned char* bytes, size_t size)
{
    // getrandom may deliver fewer bytes than asked for, so the loop asks for the rest: if 10 of 16
    // arrive, the next call fills the last 6 from bytes + 10.
    size_t got = 0;
    while (got < size)
    {
        const auto n = ::getrandom (bytes + got, size - got, 0);
        // A signal that interrupts the call is no failure, so the same request is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    if (got == size)
        return true;
    // This is reached only when getrandom stopped short. The device then fills the whole buffer
    // from the start, so bytes already received are overwritten.
    const int fd = ::open ("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    got = 0;
    while (got < size)
    {
        const auto n = ::read (fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t) n;
    }
    ::close (fd);
    // A short read counts as failure, so a caller must not use the buffer unless this returns
    // true.
    return got == size;
}
} // namespace

//==============================================================================
// Asks the store about pending claims every pollIntervalMs while any is left.
class StoreAccount::Poller : public juce::Thread
{
public:
    explicit Poller (StoreAccount& a) : juce::Thread ("Tunelark Store claims"), account (a) {}
    // The thread must have been joined before this object goes, because run() uses members of the
    // account throughout.
    ~Poller() override { jassert (!isThreadRunning()); }

    // Each round checks for an end, waits one interval and then polls, so the first request goes
    // out one interval after the start. Claims are counted afresh each time round, which lets the
    // thread end by itself once the last one is settled, cancelled or expired.
    void run() override
    {
        for (;;)
        {
            {
                // Ending is decided under the lock that new claims are added
                // under, so a claim added now is either seen here or finds the
                // poller stopped and starts a new one.
                const juce::ScopedLock held (account.lock);
                // A browser sign-in counts as one claim beside the purchases: two purchases and an
                // open sign-in make 3, and the thread ends only at 0.
                const auto pending = account.purchaseClaims.size() + (account.browserClaimId.isNotEmpty() ? 1u : 0u);
                if (threadShouldExit() || pending == 0)
                {
                    account.pollerRunning = false;
                    return;
                }
            }
            // wait() returns true when notify() cut it short, as the account's destructor does.
            // Going back to the top reaches the exit check without sending another request.
            if (wait (account.pollIntervalMs))
                continue;
            if (threadShouldExit())
                continue;
            account.pollNow();
        }
    }

private:
    StoreAccount& account;
};

// openBrowser, tellUser and nowMs are function members, so other behaviour can be put in their
// place. The first two are tested for null before they are called here, but nowMs is not and must
// always hold a function.
StoreAccount::StoreAccount (juce::PropertiesFile& s, const juce::String& serviceId) : settings (s), credentials (serviceId)
{
    openBrowser = [] (const juce::URL& url) { return tunelark::Launcher::openLink (url.toString (true)); };
    tellUser = [] (const juce::String& message) { showError (message); };
    nowMs = [] { return juce::Time::currentTimeMillis(); };
    juce::StringArray slugs;
    genreSlugs (slugs);
    for (const auto& slug : slugs)
        genreNames[slug] = tunelark::OnlineMusic::genreName (slug);

    // Older versions kept the token in the settings; take it over if one is still there.
    tunelark::moveStoreTokenToKeyring (settings, credentials);
    // A keyring may ask for its password first: the window keeps running meanwhile.
    credentials.readLater (tunelark::storeTokenName,
                           [this] (juce::String stored)
                           {
                               {
                                   const juce::ScopedLock held (lock);
                                   // The keyring may answer after the user has already signed in.
                                   // tokenDecided then keeps the older stored token from replacing
                                   // the new one.
                                   if (tokenDecided || stored.isEmpty())
                                       return;
                                   signInToken = stored;
                               }
                               // The message goes out after the lock is released, so a listener
                               // that asks for the token does not run inside this locked block.
                               sendChangeMessage();
                           });
}

StoreAccount::~StoreAccount()
{
    // Callbacks that pollNow() has queued on the message thread hold their own reference to this
    // flag and test it before they touch the account, so it must turn false before anything else
    // is torn down.
    alive->store (false);
    // Requests in flight end now, so no thread below is waited for long.
    requests->cancelAll();
    if (poller != nullptr)
    {
        // The exit flag is set before notify(), so the woken thread finds it set at its next check
        // instead of starting another wait.
        poller->signalThreadShouldExit();
        poller->notify();
        poller->waitForThreadToExit (-1);
    }
    // Running jobs are told to stop and get up to five seconds to finish.
    pool.removeAllJobs (true, 5000);
}

void StoreAccount::startPolling()
{
    // On the poller's own thread the code below would wait for that same thread to end and then
    // destroy it, so the call returns at once.
    if (poller != nullptr && juce::Thread::getCurrentThreadId() == poller->getThreadId())
        return;
    {
        const juce::ScopedLock held (lock);
        if (pollerRunning)
            return;
        // The flag is raised under the same lock that run() lowers it under. Of two calls close
        // together only the first goes on to create a thread.
        pollerRunning = true;
    }
    // The old thread has decided to end and only returns; it is freed once it has.
    if (poller != nullptr)
        poller->waitForThreadToExit (-1);
    poller = std::make_unique<Poller> (*this);
    poller->startThread();
}

void StoreAccount::pollNow()
{
    // Claims and token are copied under the lock and the requests are made without it. Holding the
    // lock across a network call would block browserClaim(), pendingPurchases() and every new
    // claim until the store answered.
    juce::String claim, copiedToken;
    std::vector<PurchaseClaim> claims;
    {
        const juce::ScopedLock held (lock);
        // Claims started before the cutoff are dropped without asking the store. The comparison is
        // strict, so a claim exactly claimLifetimeMs old gets one more request.
        const auto cutoff = nowMs() - claimLifetimeMs;
        if (browserClaimId.isNotEmpty() && browserClaimStartMs < cutoff)
            browserClaimId = {};
        purchaseClaims.erase (std::remove_if (purchaseClaims.begin(), purchaseClaims.end(),
                                              [cutoff] (const PurchaseClaim& c) { return c.startedMs < cutoff; }),
                              purchaseClaims.end());
        claim = browserClaimId;
        copiedToken = signInToken;
        claims = purchaseClaims;
    }
    const auto flag = alive;

    if (claim.isNotEmpty())
    {
        const auto reply =
            tunelark::storeRequest ("POST", tunelark::storeApiUrl ("/auth/app-claim"), claimBody (claim), {}, requests.get());
        // Results are handed to the message thread. A 200 without a token, or a status not handled
        // here such as 500, leaves the claim in place for the next round.
        if (reply.status == 200 && tunelark::OnlineMusic::text (reply.json["token"]).isNotEmpty())
            juce::MessageManager::callAsync (
                [this, flag, claim, json = reply.json]
                {
                    if (flag->load())
                        signInGranted (claim, json);
                });
        else if (reply.status == 410 || reply.status == 404)
            juce::MessageManager::callAsync (
                [this, flag, claim, message = reply.message]
                {
                    if (flag->load())
                        signInClaimGone (claim, message);
                });
    }

    // Purchases are asked about with the token copied above. If this round's browser claim has
    // just been granted, its token is set later on the message thread, so purchases wait for the
    // next round when there was none before.
    if (copiedToken.isEmpty())
        return;
    for (const auto& pending : claims)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        const auto reply =
            tunelark::storeRequest ("GET", tunelark::storeApiUrl ("/purchases/claim/" + pending.claimId), {}, copiedToken, requests.get());
        const auto state = tunelark::OnlineMusic::text (reply.json["state"]);
        // A failed request or an answer without a state says nothing about the payment, so the
        // claim stays. Any state other than "pending" ends it, whether paid or not.
        if (!reply.ok() || state.isEmpty() || state == "pending")
            continue;
        {
            const juce::ScopedLock held (lock);
            // The list may have changed during the request, so the claim is looked up again by its
            // id. Removing it before the callback is queued keeps the next round from reporting it
            // again.
            purchaseClaims.erase (std::remove_if (purchaseClaims.begin(), purchaseClaims.end(),
                                                  [&] (const PurchaseClaim& c) { return c.claimId == pending.claimId; }),
                                  purchaseClaims.end());
        }
        juce::MessageManager::callAsync (
            [this, flag, pending, state]
            {
                if (flag->load())
                    purchaseSettled (pending, state);
            });
    }
}

void StoreAccount::signInGranted (const juce::String& claimId, const juce::var& answer)
{
    // The user may have cancelled or begun another sign-in while this answer was queued, and only
    // the current claim may sign in. The test for empty matters because after a cancel
    // browserClaim() is empty too and would equal an empty claimId.
    if (browserClaim() != claimId || claimId.isEmpty())
        return;
    completeSignIn (answer, "browser");
}

void StoreAccount::signInClaimGone (const juce::String& claimId, const juce::String& message)
{
    if (browserClaim() != claimId || claimId.isEmpty())
        return;
    // The order counts: cancelBrowserSignIn() clears statusText, so the store's message has to be
    // set after it.
    cancelBrowserSignIn();
    statusText = message;
    sendChangeMessage();
}

void StoreAccount::purchaseSettled (const PurchaseClaim& claim, const juce::String& state)
{
    diagnostic ("checkout " + state);
    if (state == "paid")
    {
        if (Analytics::isEnabled())
        {
            juce::NamedValueSet params;
            params.set ("price_band", tunelark::priceBand (claim.track.priceCents));
            Analytics::send ("store_purchase", params);
        }
        // The claim's track was copied at checkout, before it was owned, so the copy is marked
        // here before it goes into the library.
        auto track = claim.track;
        track.owned = true;
        // A library refresh may have brought the track in already. The id set prevents a second
        // entry, while onPurchased is still called.
        if (ownedIds.count (track.storeId) == 0)
        {
            library.insert (library.begin(), track);
            ownedIds.insert (track.storeId);
        }
        if (onPurchased)
            onPurchased (track);
    }
    sendChangeMessage();
}

juce::String StoreAccount::browserClaim() const
{
    const juce::ScopedLock held (lock);
    return browserClaimId;
}

std::vector<StoreAccount::PurchaseClaim> StoreAccount::pendingPurchases() const
{
    const juce::ScopedLock held (lock);
    return purchaseClaims;
}

//==============================================================================
void StoreAccount::requestCode (const juce::String& email, std::function<void (bool)> done)
{
    if (!email.contains ("@") || !email.fromFirstOccurrenceOf ("@", false, false).contains ("."))
    {
        statusText = "Enter your email address.";
        sendChangeMessage();
        if (done)
            done (false);
        return;
    }
    busy = true;
    statusText = {};
    sendChangeMessage();

    auto* o = new juce::DynamicObject();
    // The var and the raw pointer share one object, so properties set through o afterwards show up
    // in body.
    const juce::var body (o);
    o->setProperty ("email", email);
    const auto url = tunelark::storeApiUrl ("/auth/code");
    // The job captures its own reference to requests, so the object behind r.get() lives as long
    // as the job does.
    run ([url, body, r = requests] { return tunelark::storeRequest ("POST", url, body, {}, r.get()); },
         [this, email, done] (Reply reply)
         {
             busy = false;
             statusText = reply.ok() ? "We sent a 6-digit code to " + email : reply.message;
             sendChangeMessage();
             if (done)
                 done (reply.ok());
         });
}

void StoreAccount::verifyCode (const juce::String& email, const juce::String& code, std::function<void (bool)> done)
{
    // The code is checked and sent as text, because as a number "012345" would lose its leading
    // zero.
    if (code.length() != 6 || !code.containsOnly ("0123456789"))
    {
        statusText = "Enter the 6-digit code from the email.";
        sendChangeMessage();
        if (done)
            done (false);
        return;
    }
    busy = true;
    sendChangeMessage();

    auto* o = new juce::DynamicObject();
    const juce::var body (o);
    o->setProperty ("email", email);
    o->setProperty ("code", code);
    const auto url = tunelark::storeApiUrl ("/auth/verify");
    run ([url, body, r = requests] { return tunelark::storeRequest ("POST", url, body, {}, r.get()); },
         [this, done] (Reply reply)
         {
             busy = false;
             if (!reply.ok())
             {
                 statusText = reply.message;
                 sendChangeMessage();
             }
             else
                 completeSignIn (reply.json, "email");
             if (done)
                 done (reply.ok());
         });
}

// Both ways of signing in end here, verifyCode() with "email" and signInGranted() with "browser".
// An answer without a token changes nothing but the busy flag.
void StoreAccount::completeSignIn (const juce::var& answer, const juce::String& method)
{
    const auto newToken = tunelark::OnlineMusic::text (answer["token"]);
    if (newToken.isEmpty())
    {
        busy = false;
        return;
    }
    {
        const juce::ScopedLock held (lock);
        // These three change together under the lock. tokenDecided shuts out a late keyring
        // answer, and clearing the browser claim stops the poller from asking about a sign-in that
        // is no longer needed, even when the email code was the one that worked.
        signInToken = newToken;
        tokenDecided = true;
        browserClaimId = {};
    }
    // A keyring that refuses leaves the token in memory for this run only,
    // and the user hears why the next start asks again.
    credentials.writeLater (tunelark::storeTokenName, newToken,
                            [this] (bool kept)
                            {
                                if (!kept && tellUser != nullptr)
                                    tellUser (CredentialStore::signInNotKeptMessage);
                            });
    settings.setValue ("storeEmail", tunelark::OnlineMusic::text (answer["user"]["email"]));
    if (settings.needsToBeSaved())
        settings.saveIfNeeded();
    statusText = {};
    busy = false;
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("method", method);
        Analytics::send ("store_sign_in", params);
    }
    diagnostic ("signed in (" + method + ")");
    sendChangeMessage();
    refreshLibrary ({});
}

juce::String StoreAccount::makeClaimId()
{
    unsigned char bytes[16];
    if (!systemRandom (bytes, sizeof (bytes)))
    {
        // Never a guessable id: without the system's source there is no claim.
        jassertfalse;
        return {};
    }
    // Sixteen bytes give 32 hex digits. Group size 0 leaves out the spaces, so bytes 0a and ff
    // become "0aff".
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
}

juce::String StoreAccount::signInWithBrowser()
{
    const auto claim = makeClaimId();
    const auto page = juce::URL (Theme::siteUrl + "/store/connect").withParameter ("claim", claim);
    {
        const juce::ScopedLock held (lock);
        // A new sign-in replaces the previous claim, and an answer to the old one is then ignored
        // by signInGranted().
        browserClaimId = claim;
        browserClaimStartMs = nowMs();
    }
    const bool opened = openBrowser != nullptr && openBrowser (page);
    statusText = opened ? juce::String() : "Brindlemix couldn't open your web browser. Go to " + page.toString (true) + " to sign in.";
    sendChangeMessage();
    // Polling starts even if the browser did not open, because the user can still go to the
    // address in the message by hand.
    startPolling();
    return claim;
}

void StoreAccount::cancelBrowserSignIn()
{
    {
        const juce::ScopedLock held (lock);
        browserClaimId = {};
    }
    statusText = {};
    sendChangeMessage();
}

//==============================================================================
void StoreAccount::getFree (const tunelark::OnlineTrack& track, std::function<void (juce::String)> done)
{
    const auto copied = token();
    if (copied.isEmpty())
    {
        if (done)
            done ("Sign in to get tracks.");
        return;
    }
    const auto url = tunelark::storeApiUrl ("/tracks/" + tunelark::storePathSegment (track.storeId) + "/add");
    run ([url, copied, r = requests] { return tunelark::storeRequest ("POST", url, {}, copied, r.get()); },
         [this, track, done] (Reply reply)
         {
             // This test comes before the general one so that a rejected token ends with
             // statusText and not with the reply's own message.
             if (handleUnauthorized (reply.status))
             {
                 if (done)
                     done (statusText);
                 return;
             }
             if (!reply.ok())
             {
                 if (done)
                     done (reply.message);
                 return;
             }
             // A repeated request for the same track leaves the library as it is and still ends as
             // a success, which done sees as an empty text.
             if (ownedIds.count (track.storeId) == 0)
             {
                 auto owned = track;
                 owned.owned = true;
                 library.insert (library.begin(), owned);
                 ownedIds.insert (track.storeId);
             }
             sendChangeMessage();
             if (done)
                 done ({});
         });
}

void StoreAccount::checkout (const tunelark::OnlineTrack& track, std::function<void (juce::String)> done)
{
    const auto copied = token();
    if (copied.isEmpty())
    {
        if (done)
            done ("Sign in to buy tracks.");
        return;
    }
    const auto claim = makeClaimId();
    const auto url = tunelark::storeApiUrl ("/tracks/" + tunelark::storePathSegment (track.storeId) + "/checkout");
    const auto body = claimBody (claim);
    run ([url, body, copied, r = requests] { return tunelark::storeRequest ("POST", url, body, copied, r.get()); },
         [this, track, claim, done] (Reply reply)
         {
             const auto finish = [&done] (const juce::String& text)
             {
                 if (done)
                     done (text);
             };
             if (handleUnauthorized (reply.status))
                 return finish (statusText);
             // This is tested before reply.ok(), so a failed reply with this code still counts as
             // success: the user has the track, and the refresh fetches its library entry.
             if (reply.errorCode == "already_owned")
             {
                 ownedIds.insert (track.storeId);
                 refreshLibrary ({});
                 return finish ({});
             }
             const auto address = tunelark::OnlineMusic::text (reply.json["url"]);
             if (!reply.ok())
                 return finish (reply.message);
             // Only a web page is opened, whatever else the answer holds.
             if (!address.startsWith ("http") || !tunelark::OnlineMusic::isWebAddress (address))
                 return finish ("The store didn't send a checkout page.");
             {
                 const juce::ScopedLock held (lock);
                 // A new checkout replaces the earlier claim for the same track, so there is at
                 // most one per track and reopenCheckout() finds a single address.
                 purchaseClaims.erase (std::remove_if (purchaseClaims.begin(), purchaseClaims.end(),
                                                       [&] (const PurchaseClaim& c) { return c.track.storeId == track.storeId; }),
                                       purchaseClaims.end());
                 // The claim is stored before the browser is tried, so if opening fails its
                 // address is still there for reopenCheckout().
                 purchaseClaims.push_back ({ claim, address, track, nowMs() });
             }
             if (Analytics::isEnabled())
             {
                 juce::NamedValueSet params;
                 params.set ("price_band", tunelark::priceBand (track.priceCents));
                 Analytics::send ("store_checkout_start", params);
             }
             // createWithoutParsing keeps the store's address as it was sent; parsing it could
             // split and re-encode the query.
             const bool opened = openBrowser != nullptr && openBrowser (juce::URL::createWithoutParsing (address));
             if (!opened)
                 return finish ("Brindlemix couldn't open your web browser.");
             sendChangeMessage();
             startPolling();
             finish ({});
         });
}

void StoreAccount::reopenCheckout (const juce::String& storeId)
{
    // The address is copied out so that the browser is started without the lock. A settled or
    // expired claim is no longer in the list, the address stays empty and nothing opens.
    juce::String address;
    {
        const juce::ScopedLock held (lock);
        for (const auto& claim : purchaseClaims)
            if (claim.track.storeId == storeId)
                address = claim.checkoutUrl;
    }
    if (address.isEmpty() || openBrowser == nullptr)
        return;
    // The page may be paid this time, so the claim must be polled again.
    if (openBrowser (juce::URL::createWithoutParsing (address)))
        startPolling();
}
