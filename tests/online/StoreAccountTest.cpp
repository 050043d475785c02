/*
 * Runs the store client against fake HTTP servers on this machine and checks what goes over the
 * wire, what the account then remembers and which sentences the user gets. Network answers arrive
 * through the message loop, so a test first sets the fake store's routes, then makes the call,
 * then pumps until the callback or an account field shows the outcome. Tests on the shared fixture
 * work with an account whose keyring can't be reached, while the keyring tests at the end build
 * their own account over a private or a silent Secret Service. Setting a route again replaces its
 * answer, and this is how a test moves the store from one state to the next. Requests are read
 * back from the fake store in the order received, so counts and indexes include those made by the
 * sign-in helper.
 */
#include "online/StoreAccount.h"
#include "app/Analytics.h"
#include "app/SettingsStore.h"
#include "online/FakeStore.h"
#include "platform/PrivateKeyring.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace storetest;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
// Compared with the account's text character for character, so a change of wording there has to be
// made here too.
const juce::String cannotReach{ "Brindlemix couldn't reach the Brindlemix Store. Check your internet connection and try again." };
const juce::String expired{ "Your Brindlemix Store sign-in has expired. Sign in again." };

// JUCE gives back a void var for text that isn't JSON instead of throwing, so a typo in a literal
// shows up later as a missing field.
juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

// An account over a fake store, its settings in a folder of its own and its
// keyring a bus that isn't there (so signing in keeps the token in memory),
// never the user's own.
class StoreTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared and destroyed in reverse. The folder comes
    // first because the bus address and the settings file are paths inside it, and it outlives the
    // account that uses them.
    testsupport::TempFolder folder;
    // Has to be in place before the account is made, or the account could find the session bus of
    // whoever runs the tests.
    testsupport::ScopedEnv bus{ "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.file ("no-bus").getFullPathName() };
    FakeStore store;
    // The account is handed this object by reference, so it must be declared above the account.
    std::unique_ptr<juce::PropertiesFile> settings = tunelark::makeSettingsStore (folder.file ("settings.xml"));
    // makeAccount runs here before the three members below are initialised. That works because it
    // only stores lambdas that capture this and touches none of those members itself.
    std::unique_ptr<StoreAccount> account = makeAccount();
    std::vector<juce::String> opened; // pages the browser was asked to open
    std::vector<juce::String> told;   // sentences the account had no line for
    // Read at the moment a page is opened, so a test can switch it halfway through to make the
    // browser fail and then recover.
    bool browserOpens = true;

    std::unique_ptr<StoreAccount> makeAccount()
    {
        // The fresh UUID gives the account a credential service id of its own, so two tests can't
        // see each other's token.
        auto a = std::make_unique<StoreAccount> (*settings, "test." + juce::Uuid().toDashedString());
        a->openBrowser = [this] (const juce::URL& url)
        {
            // The address is noted before the result is returned, so opened also lists attempts
            // that browserOpens reports as failed. Passing true keeps the query, which holds the
            // claim.
            opened.push_back (url.toString (true));
            return browserOpens;
        };
        a->tellUser = [this] (const juce::String& message) { told.push_back (message); };
        return a;
    }

    // Goes straight to the step that follows a successful sign-in, skipping the code and browser
    // exchanges. It returns after the purchases have loaded, so one GET /me/library is already on
    // the store's list when a test continues.
    void signIn (const juce::String& token = "tok-1")
    {
        // Set before completeSignIn, which leads to the library request that the wait below
        // depends on.
        store.on ("GET /me/library", json (200, R"({"items": []})"));
        account->completeSignIn (parse (R"({"token": ")" + token + R"(", "user": {"email": "dj@example.com"}})"), "email");
        ASSERT_TRUE (pumpUntil ([&] { return account->libraryLoaded; }, 5000));
    }

    // Returns the error text, empty on success. Because empty is a real answer, the wait starts
    // from the word "pending" instead.
    juce::String refresh()
    {
        juce::String result = "pending";
        account->refreshLibrary ([&] (juce::String error) { result = error; });
        EXPECT_TRUE (pumpUntil ([&] { return result != "pending"; }, 5000));
        return result;
    }

    // Asks for page 1 and waits. No tracks with no error is a valid answer, so a separate flag
    // records that the callback ran.
    std::pair<std::vector<tunelark::OnlineTrack>, juce::String> search (const juce::String& query,
                                                                        const tunelark::OnlineMusic::TunelarkFilters& filters = {})
    {
        bool answered = false;
        std::pair<std::vector<tunelark::OnlineTrack>, juce::String> result;
        account->search (query, filters, 1,
                         [&] (std::vector<tunelark::OnlineTrack> tracks, juce::String error)
                         {
                             result = { std::move (tracks), error };
                             answered = true;
                         });
        EXPECT_TRUE (pumpUntil ([&] { return answered; }, 5000));
        return result;
    }

    // Runs an account call that reports through one string, handing it the callback to use. The
    // callers wrap getFree and checkout this way. An answer given inside the call itself, such as
    // the refusal when signed out, works too, since result is set before the wait begins.
    juce::String act (std::function<void (std::function<void (juce::String)>)> call)
    {
        juce::String result = "pending";
        call ([&] (juce::String text) { result = text; });
        EXPECT_TRUE (pumpUntil ([&] { return result != "pending"; }, 5000));
        return result;
    }

    // The price defaults to 199 cents; the free-track test passes 0. The bare id goes in storeId,
    // which the store's paths use, and the prefixed one in id: "t1" becomes "tunelark:t1".
    static tunelark::OnlineTrack storeTrack (const juce::String& id, int cents = 199)
    {
        tunelark::OnlineTrack track;
        track.storeId = id;
        track.id = "tunelark:" + id;
        track.priceCents = cents;
        track.title = "Track " + id;
        return track;
    }
};
} // namespace

//==============================================================================
TEST_F (StoreTest, RequestsCarryTheirHeadersAndBodies)
{
    store.on ("POST /auth/code", json (200, "{}"));
    store.on ("GET /tracks", json (200, R"({"items": []})"));
    store.on ("DELETE /artist/tracks/x", json (204, ""));

    // storeRequest blocks until it has a reply, so no pumping is needed here and the four requests
    // are received in the order they are written.
    auto reply = tunelark::storeRequest ("POST", tunelark::storeApiUrl ("/auth/code"), {}, {});
    EXPECT_EQ (reply.status, 200);
    reply = tunelark::storeRequest ("GET", tunelark::storeApiUrl ("/tracks").withParameter ("q", "a b"), {}, "secret-1");
    EXPECT_EQ (reply.status, 200);
    reply = tunelark::storeRequest ("POST", tunelark::storeApiUrl ("/auth/code"), parse (R"({"email": "dj@example.com", "n": 2})"), {});
    reply = tunelark::storeRequest ("DELETE", tunelark::storeApiUrl ("/artist/tracks/x"), {}, "secret-1");
    // A 204 has no body: that still counts as success, and the JSON stays void.
    EXPECT_TRUE (reply.ok());
    EXPECT_TRUE (reply.json.isVoid());

    const auto got = store.received();
    ASSERT_EQ (got.size(), 4u);
    // A POST without a body of its own still sends an empty object, so its Content-Type header
    // describes something real.
    EXPECT_EQ (FakeStore::bodyOf (got[0]), "{}");
    EXPECT_EQ (got[0].headers["Content-Type"], "application/json");
    EXPECT_EQ (got[0].headers["Accept"], "application/json");
    EXPECT_EQ (got[0].headers["User-Agent"], "Tunelark (desktop DJ app)");
    EXPECT_FALSE (got[0].headers.containsKey ("Authorization"));

    EXPECT_EQ (got[1].method, "GET");
    // The fake store hands back the decoded value, so the space in "a b" has survived encoding and
    // decoding.
    EXPECT_EQ (got[1].query ("q"), "a b");
    // A GET sends no body, and so no Content-Type either.
    EXPECT_FALSE (got[1].headers.containsKey ("Content-Type"));
    EXPECT_EQ (got[1].body.getSize(), 0u);
    EXPECT_EQ (got[1].headers["Authorization"], "Bearer secret-1");

    // Compared as text, which fixes the order of the keys and the spacing as well as the values.
    EXPECT_EQ (FakeStore::bodyOf (got[2]), R"({"email": "dj@example.com", "n": 2})");
    EXPECT_EQ (got[3].method, "DELETE");
    EXPECT_EQ (FakeStore::bodyOf (got[3]), "{}");
}

// Walks the rules that turn an HTTP answer into a status, a code and a sentence. A sentence known
// for the error code comes first, then the server's own message, then a general one that names the
// status.
TEST_F (StoreTest, AnswersMapToTheStoresSentences)
{
    // Valid JSON, 200 arrays deep, so it is the nesting that gets it refused.
    const auto deep = juce::String::repeatedString ("[", 200) + juce::String::repeatedString ("]", 200);
    // Also valid JSON. The text inside the quotes is as long as the limit by itself and the
    // wrapping adds 9 characters, so the answer is 9 bytes over.
    const auto huge = "{\"a\": \"" + juce::String::repeatedString ("x", tunelark::maxStoreAnswerBytes) + "\"}";
    const auto unexpected502 = "The Brindlemix Store sent an unexpected answer (HTTP 502). Please try again later.";
    // wantStatus differs from status where a 200 carries a body that can't be used: it is reported
    // as 502, so a caller testing the status doesn't take it for success. An empty body with a 200
    // is accepted. The rate_limited row shows the known sentence winning over "Slow down.", and
    // the odd_thing row shows the server's message used for an unknown code.
    struct Case
    {
        int status;
        juce::String body;
        int wantStatus;
        juce::String wantCode, wantMessage;
    } cases[]{
        { 200, "", 200, "", "" },
        { 200, R"({"ok": true})", 200, "", "" },
        { 200, "not json", 502, "", unexpected502 },
        { 200, "null", 502, "", unexpected502 },
        { 200, deep, 502, "", unexpected502 },
        { 200, huge, 502, "", unexpected502 },
        { 404, "", 404, "", "The Brindlemix Store sent an unexpected answer (HTTP 404). Please try again later." },
        { 400, R"({"error_code": "rate_limited", "error": {"message": "Slow down."}})", 400, "rate_limited",
          "Too many tries. Wait a few minutes and try again." },
        { 422, R"({"error_code": "odd_thing", "error": {"message": "The server says no."}})", 422, "odd_thing", "The server says no." },
        { 409, R"({"error_code": "not_free"})", 409, "not_free", "This track isn't free." },
        { 410, R"({"error_code": "claim_expired"})", 410, "claim_expired", "The browser sign-in expired. Start again." },
        { 403, R"({"error_code": "payments_unavailable"})", 403, "payments_unavailable",
          "Payments are unavailable right now. Please try again later." },
    };
    for (const auto& c : cases)
    {
        // Replaces the answer of the previous round on the same route.
        store.on ("GET /probe", json (c.status, c.body));
        const auto reply = tunelark::storeRequest ("GET", tunelark::storeApiUrl ("/probe"), {}, {});
        // Cut to 60 characters, or a failure in the oversized case would print the whole body.
        const auto label = juce::String (c.status) + " " + c.body.substring (0, 60);
        EXPECT_EQ (reply.status, c.wantStatus) << label;
        EXPECT_EQ (reply.errorCode, c.wantCode) << label;
        EXPECT_EQ (reply.message, c.wantMessage) << label;
    }

    // Nobody listening.
    const auto port = testsupport::unusedPort();
    ASSERT_NE (port, 0);
    const auto reply = tunelark::storeRequest ("GET", juce::URL ("http://127.0.0.1:" + juce::String (port) + "/api/qvlx/me"), {}, {});
    // Status 0 means that no HTTP answer came at all, which keeps it apart from any status a
    // server can send.
    EXPECT_EQ (reply.status, 0);
    EXPECT_EQ (reply.message, cannotReach);
}

// The token may travel over https, or over plain http to this machine, and it follows a redirect
// only within the server it was meant for.
TEST_F (StoreTest, TheTokenGoesOnlyToASecureOrLoopbackServerOfItsOwnOrigin)
{
    // Toward a plain-http server elsewhere nothing is sent at all.
    const auto refused = tunelark::storeRequest ("GET", juce::URL ("http://store.brindlemix.invalid/api/qvlx/me"), {}, "secret-2");
    // A server that can't be reached also gives status 0, so the sentence is what shows that the
    // request was refused before being sent.
    EXPECT_EQ (refused.status, 0);
    EXPECT_TRUE (refused.message.contains ("secure connection")) << refused.message;

    // A redirect to another port loses the token; one on the same server keeps it.
    LocalHttpServer other ([] (const LocalHttpServer::Request&) { return json (200, R"({"ok": 1})"); });
    LocalHttpServer::Answer away = json (302, "");
    // The header text is sent as raw lines, so it brings its own line ending. The target differs
    // from the fake store in its port, which is enough to make it another origin.
    away.headers = "Location: " + other.url ("/elsewhere") + "\r\n";
    store.on ("GET /away", away);
    // A 307 tells the client to repeat the same method and body, so the claim must arrive at the
    // target by POST.
    LocalHttpServer::Answer here = json (307, "");
    // A real Location holds the full path with its /api/qvlx prefix, while the fake store's route
    // names leave that prefix out.
    here.headers = "Location: /api/qvlx/target\r\n";
    store.on ("POST /here", here);
    store.on ("POST /target", json (200, R"({"ok": 2})"));

    auto reply = tunelark::storeRequest ("GET", tunelark::storeApiUrl ("/away"), {}, "secret-2");
    // The value 1 can only come from the other server, so the redirect was followed and the token
    // was dropped on the way, not the request.
    EXPECT_EQ (reply.json["ok"], juce::var (1));
    ASSERT_EQ (other.received().size(), 1u);
    EXPECT_FALSE (other.received()[0].headers.containsKey ("Authorization"));

    reply = tunelark::storeRequest ("POST", tunelark::storeApiUrl ("/here"), parse (R"({"claim": "c"})"), "secret-2");
    EXPECT_EQ (reply.json["ok"], juce::var (2));
    const auto target = store.received ("POST /target");
    ASSERT_EQ (target.size(), 1u);
    EXPECT_EQ (target[0].headers["Authorization"], "Bearer secret-2");
    EXPECT_EQ (FakeStore::bodyOf (target[0]), R"({"claim": "c"})");
}

// A 401 for a token in use ends the session and gives the expiry sentence. A 401 that arrives once
// the session is over passes on the store's own message.
TEST_F (StoreTest, ARejectedTokenSignsOutOnce)
{
    signIn();
    ASSERT_TRUE (account->isSignedIn());

    // Two calls under way when the store rejects the token: the first answer
    // signs out, the second is an ordinary failure.
    store.on ("GET /tracks", json (401, R"({"error_code": "bad_token", "error": {"message": "Token revoked."}})"));
    juce::StringArray errors;
    // Both searches start before the message loop is pumped, so neither can be affected by the
    // sign-out that the other causes.
    for (int i = 0; i < 2; ++i)
        account->search ("x", {}, 1, [&] (std::vector<tunelark::OnlineTrack>, juce::String error) { errors.add (error); });
    ASSERT_TRUE (pumpUntil ([&] { return errors.size() == 2; }, 5000));
    // The two answers may come in either order. Sorting puts "Token revoked." before "Your
    // Brindlemix...", whichever arrived first.
    errors.sort (false);
    EXPECT_EQ (errors[0], "Token revoked.");
    EXPECT_EQ (errors[1], expired);
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_EQ (account->statusText, expired);
    // Signing out also drops the loaded state of the purchases and the saved email, so the next
    // sign-in starts from nothing.
    EXPECT_FALSE (account->libraryLoaded);
    EXPECT_FALSE (settings->containsKey ("storeEmail"));

    // Signed out, a 401 is only a failure and sends no token.
    EXPECT_EQ (search ("y").second, "Token revoked.");
    EXPECT_FALSE (store.received ("GET /tracks").back().headers.containsKey ("Authorization"));
}

// Destroys the account while two requests are under way. loadGenres takes no callback, so the flag
// watches the preview; the genres answer is there to arrive with no account left to receive it.
TEST_F (StoreTest, AnAnswerAfterTheAccountIsGoneCallsNothing)
{
    // The last argument delays the answer by 300 ms, which leaves time to destroy the account
    // first.
    store.on ("GET /genres", json (200, R"({"genres": [{"id": "house", "name": "House"}]})", 300));
    store.on ("GET /tracks/t1/preview", json (200, R"({"url": "https://cdn.example/t1.mp3"})", 300));
    bool called = false;
    account->previewURL ("t1", [&] (juce::String, juce::String) { called = true; });
    account->loadGenres();
    // Waits until both requests have reached the server. Resetting sooner could cancel them before
    // they were sent and prove nothing about late answers.
    ASSERT_TRUE (pumpUntil ([&] { return store.received().size() == 2; }, 5000));
    account.reset();
    // Twice the 300 ms delay, so a late answer has had time to come in.
    pumpFor (600);
    EXPECT_FALSE (called);
}

// The destructor has to abandon requests that are still waiting for their answers, both the
// library refresh and the claim poll.
TEST_F (StoreTest, QuittingDuringAStalledRequestReturnsPromptly)
{
    signIn();
    // Held for a minute, so a destructor that waited for the reply would miss the 5 second limit
    // by far.
    store.on ("GET /me/library", json (200, R"({"items": []})", 60000));
    store.on ("POST /auth/app-claim", json (200, "{}", 60000));
    // A short interval gets the claim poll onto the wire quickly; the test needs it stalled too.
    account->pollIntervalMs = 10;
    account->refreshLibrary ({});
    account->signInWithBrowser();
    // The library count is 2 because signIn made the first request and refreshLibrary the stalled
    // one.
    ASSERT_TRUE (pumpUntil (
        [&] { return store.received ("POST /auth/app-claim").size() == 1 && store.received ("GET /me/library").size() == 2; }, 5000));
    const auto start = juce::Time::getMillisecondCounter();
    account.reset();
    // The counter is an unsigned 32-bit number that wraps. The subtraction still gives the right
    // span across a wrap.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);
}

//==============================================================================
TEST_F (StoreTest, SigningInWithAnEmailedCode)
{
    store.on ("POST /auth/code", json (200, "{}"));
    // In order: no dot in the domain, a dot only before the @, no @ at all, and nothing typed.
    const juce::String refusedAddresses[]{ "dj@example", "dj.name@example", "dj.example.com", "" };
    for (const auto& address : refusedAddresses)
    {
        // Starts as true so that a callback that isn't called fails the check. There is no
        // pumping, so the refusal has to come inside the call.
        bool answer = true;
        account->requestCode (address, [&] (bool ok) { answer = ok; });
        EXPECT_FALSE (answer) << address;
        EXPECT_EQ (account->statusText, "Enter your email address.");
    }
    // One digit short, one too many, and the right length with a letter in it.
    for (const auto* code : { "12345", "1234567", "12a456" })
    {
        // No callback is passed here: the refusal still has to reach statusText.
        account->verifyCode ("dj@example.com", code, {});
        EXPECT_EQ (account->statusText, "Enter the 6-digit code from the email.");
    }
    // All the refusals above were decided locally, without a request.
    EXPECT_TRUE (store.received().empty());

    bool sent = false;
    account->requestCode ("dj@example.com", [&] (bool ok) { sent = ok; });
    // busy is raised by the call itself, before the loop runs, and is down again once the answer
    // has been handled.
    EXPECT_TRUE (account->busy);
    ASSERT_TRUE (pumpUntil ([&] { return sent; }, 5000));
    EXPECT_FALSE (account->busy);
    EXPECT_EQ (account->statusText, "We sent a 6-digit code to dj@example.com");
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /auth/code")[0]), R"({"email": "dj@example.com"})");

    store.on ("POST /auth/verify", json (400, R"({"error_code": "invalid_code"})"));
    // An optional keeps "no answer yet" apart from the answer false, which is the one expected
    // first.
    std::optional<bool> verified;
    account->verifyCode ("dj@example.com", "123456", [&] (bool ok) { verified = ok; });
    ASSERT_TRUE (pumpUntil ([&] { return verified.has_value(); }, 5000));
    EXPECT_FALSE (*verified);
    EXPECT_EQ (account->statusText, "That code isn't right. Check the email and try again.");

    store.on ("POST /auth/verify", json (200, R"({"token": "tok-email-7", "user": {"email": "dj@example.com"}})"));
    store.on ("GET /me/library", json (200, R"({"items": []})"));
    // Without this the false from the first try would still count as an answer in the wait below.
    verified.reset();
    account->verifyCode ("dj@example.com", "654321", [&] (bool ok) { verified = ok; });
    // The library has to be loaded as well, because the request for it is examined below.
    ASSERT_TRUE (pumpUntil ([&] { return verified.has_value() && account->libraryLoaded; }, 5000));
    EXPECT_TRUE (*verified);
    EXPECT_EQ (account->token(), "tok-email-7");
    EXPECT_EQ (account->statusText, "");
    // The last verify request is meant; the first one carried the refused code 123456.
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /auth/verify").back()), R"({"email": "dj@example.com", "code": "654321"})");
    EXPECT_EQ (store.received ("GET /me/library")[0].headers["Authorization"], "Bearer tok-email-7");
    // The email is kept in the settings and the token is not. The file itself is searched next, so
    // the token can't hide under another key.
    EXPECT_EQ (settings->getValue ("storeEmail"), "dj@example.com");
    EXPECT_FALSE (folder.file ("settings.xml").loadFileAsString().contains ("tok-email-7"));
    // Without a keyring the token lasts this run only, never falling back to a
    // file, and the user hears that the next start asks again.
    ASSERT_TRUE (pumpUntil ([&] { return !told.empty(); }, 5000));
    EXPECT_EQ (told, std::vector<juce::String>{ CredentialStore::signInNotKeptMessage });
    EXPECT_TRUE (account->isSignedIn());
    {
        // Same settings and same service id as the running account, so the saved email is there to
        // be found. It must not be enough to count as signed in without a token.
        StoreAccount restarted (*settings, account->credentials.serviceId);
        pumpFor (200);
        EXPECT_FALSE (restarted.isSignedIn());
    }

    account->signOut();
    EXPECT_FALSE (account->isSignedIn());
    EXPECT_FALSE (settings->containsKey ("storeEmail"));
}

// Follows one claim id from the browser address through the polls to each way it can end: granted,
// cancelled, expired, unknown to the store, or replaced by a newer claim.
TEST_F (StoreTest, SigningInInTheBrowser)
{
    account->pollIntervalMs = 20;
    store.on ("POST /auth/app-claim", json (202, R"({"state": "waiting"})"));

    // Granted.
    const auto claim = account->signInWithBrowser();
    // 32 hexadecimal digits make 128 bits. The same id goes in the address opened in the browser
    // and in the body of the polls, which is how the store joins the two.
    EXPECT_EQ (claim.length(), 32);
    EXPECT_TRUE (claim.containsOnly ("0123456789abcdef"));
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], Theme::siteUrl + "/store/connect?claim=" + claim);
    EXPECT_EQ (account->statusText, "");
    // Two polls at least, which shows that a 202 leaves the claim waiting instead of ending it.
    ASSERT_TRUE (pumpUntil ([&] { return store.received ("POST /auth/app-claim").size() >= 2; }, 5000));
    EXPECT_FALSE (account->isSignedIn());
    store.on ("POST /auth/app-claim", json (200, R"({"token": "tok-browser", "user": {"email": "b@example.com"}})"));
    store.on ("GET /me/library", json (200, R"({"items": []})"));
    ASSERT_TRUE (pumpUntil ([&] { return account->isSignedIn(); }, 5000));
    EXPECT_EQ (account->token(), "tok-browser");
    // The claim is cleared once it has been granted, so the poller has nothing left to ask about.
    EXPECT_EQ (account->browserClaim(), "");
    const auto asked = store.received ("POST /auth/app-claim");
    EXPECT_EQ (FakeStore::bodyOf (asked.back()), "{\"claim\": \"" + claim + "\"}");
    // The claim alone identifies this request, since no token exists yet.
    EXPECT_FALSE (asked.back().headers.containsKey ("Authorization"));
    // Back to signed out, so that the checks below can tell whether a later grant signs in.
    account->signOut();

    // Cancelled: a grant that comes later is dropped.
    store.on ("POST /auth/app-claim", json (200, R"({"token": "tok-late"})", 200));
    // Polls from the first part are already on the list, so the wait looks for a request beyond
    // this count.
    const auto claimsAsked = store.received ("POST /auth/app-claim").size();
    account->signInWithBrowser();
    // The cancel has to fall after the poll was sent and before its answer, which is delayed by
    // 200 ms. The 500 ms of pumping that follow let that grant come in.
    ASSERT_TRUE (pumpUntil ([&] { return store.received ("POST /auth/app-claim").size() > claimsAsked; }, 5000));
    account->cancelBrowserSignIn();
    pumpFor (500);
    EXPECT_FALSE (account->isSignedIn());

    // Gone: 410 and 404 end it with the store's sentence.
    for (const auto& [status, body, text] :
         { std::tuple<int, juce::String, juce::String>{ 410, R"({"error_code": "claim_expired"})",
                                                        "The browser sign-in expired. Start again." },
           std::tuple<int, juce::String, juce::String>{ 404, R"({"error": {"message": "No such claim."}})", "No such claim." } })
    {
        // Each round starts a fresh claim. The 410 is worded from its error code; the 404 has no
        // code, so the store's message is shown as it is.
        store.on ("POST /auth/app-claim", json (status, body));
        account->signInWithBrowser();
        // An empty claim is the sign that polling has ended. The status text is read after that.
        ASSERT_TRUE (pumpUntil ([&] { return account->browserClaim().isEmpty(); }, 5000)) << status;
        EXPECT_EQ (account->statusText, text);
        EXPECT_FALSE (account->isSignedIn());
    }

    // A browser that won't open leaves the address to type and the claim polled.
    browserOpens = false;
    store.on ("POST /auth/app-claim", json (202, "{}"));
    const auto typed = account->signInWithBrowser();
    EXPECT_EQ (account->statusText,
               "Brindlemix couldn't open your web browser. Go to " + Theme::siteUrl + "/store/connect?claim=" + typed + " to sign in.");
    // Counted after the failed opening, so one more request proves that polling goes on for
    // someone typing the address by hand.
    const auto before = store.received ("POST /auth/app-claim").size();
    ASSERT_TRUE (pumpUntil ([&] { return store.received ("POST /auth/app-claim").size() > before; }, 5000));

    // A new browser sign-in replaces the pending one.
    const auto replaced = account->signInWithBrowser();
    EXPECT_NE (replaced, typed);
    EXPECT_EQ (account->browserClaim(), replaced);
    const auto sentBefore = store.received ("POST /auth/app-claim").size();
    // Waits for two more requests, not one: the first may be a poll for the replaced claim that
    // was already on its way.
    ASSERT_TRUE (pumpUntil ([&] { return store.received ("POST /auth/app-claim").size() > sentBefore + 1; }, 5000));
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /auth/app-claim").back()), "{\"claim\": \"" + replaced + "\"}");
}

// Drives the clock and the polling passes by hand, so the half hour takes no real time and the
// exact limit can be tested. Browser sign-ins and pending purchases follow the same limit.
TEST_F (StoreTest, ClaimsExpireAfterThirtyMinutes)
{
    // Atomic, so it may be read from whichever thread calls nowMs.
    std::atomic<juce::int64> now{ 1700000000000 };
    // Set before any claim is made, so that the claims take their starting time from this clock
    // too.
    account->nowMs = [&] { return now.load(); };
    account->pollIntervalMs = 3600000; // this test makes the passes itself
    store.on ("POST /auth/app-claim", json (202, "{}"));
    store.on ("POST /tracks/t1/checkout", json (200, R"({"url": "https://store.example/pay/1"})"));
    store.on ("GET /purchases/claim", json (200, "{}"));
    signIn();

    account->signInWithBrowser();
    EXPECT_EQ (act ([&] (auto done) { account->checkout (storeTrack ("t1"), done); }), "");
    ASSERT_EQ (account->pendingPurchases().size(), 1u);

    // Exactly as old as the limit allows, and both claims are still alive: a claim ends when its
    // age is greater than the limit, not equal to it.
    now += StoreAccount::claimLifetimeMs;
    account->pollNow();
    EXPECT_NE (account->browserClaim(), "");
    EXPECT_EQ (account->pendingPurchases().size(), 1u);
    EXPECT_EQ (store.received ("POST /auth/app-claim").size(), 1u);

    // One millisecond over. Both claims are dropped, and the count of sign-in polls stays at 1
    // because a lapsed claim is no longer asked about.
    now += 1;
    account->pollNow();
    EXPECT_EQ (account->browserClaim(), "");
    EXPECT_TRUE (account->pendingPurchases().empty());
    EXPECT_EQ (store.received ("POST /auth/app-claim").size(), 1u);
}

//==============================================================================
TEST_F (StoreTest, PurchasesGenresAndSearch)
{
    // Signed out, the refresh is answered without a request.
    EXPECT_EQ (refresh(), "Sign in to see your purchases.");
    EXPECT_TRUE (store.received().empty());

    signIn();
    // Four entries of which two are usable: one track has no id and one entry has no track. They
    // are skipped without failing the rest.
    store.on ("GET /me/library", json (200, R"({"items": [
        {"track": {"id": "a1", "title": "First", "genre": "uk-garage", "artist": {"name": "DJ A"}}},
        {"track": {"title": "No id"}}, {"nothing": 1},
        {"track": {"id": "b2", "title": "Second", "genre": "deep-house"}}]})"));
    EXPECT_EQ (refresh(), "");
    ASSERT_EQ (account->library.size(), 2u);
    EXPECT_EQ (account->library[0].storeId, "a1");
    EXPECT_EQ (account->library[0].artist, "DJ A");
    // No genre names have been loaded yet, so the name is made from the slug: "deep-house" becomes
    // "Deep House".
    EXPECT_EQ (account->library[1].genre, "Deep House");
    EXPECT_TRUE (account->library[1].owned.value_or (false));
    // The set of ids is kept in step with the list; the search further down uses it to mark
    // results.
    EXPECT_EQ (account->ownedIds, (std::set<juce::String>{ "a1", "b2" }));

    // A failed refresh keeps what was there.
    store.on ("GET /me/library", json (500, R"({"error": {"message": "Down for maintenance."}})"));
    EXPECT_EQ (refresh(), "Down for maintenance.");
    EXPECT_EQ (account->library.size(), 2u);

    // Genres: the built-in 21, then what the store adds; an empty answer asks again.
    juce::StringArray slugs;
    // genreSlugs replaces what the array held. The second call below gives 22 entries, where
    // adding to the first 21 would give 43.
    account->genreSlugs (slugs);
    ASSERT_EQ (slugs.size(), 21);
    EXPECT_EQ (slugs[0], "house");
    EXPECT_EQ (slugs[20], "other");
    store.on ("GET /genres", json (200, R"({"genres": []})"));
    account->loadGenres();
    // An empty list doesn't count as loaded, which is what lets the next loadGenres ask the store
    // again.
    ASSERT_TRUE (pumpUntil ([&] { return !account->genresLoaded; }, 5000));
    // Three entries give two names: the one with an empty id is dropped, and the empty name of
    // uk-garage is filled in from its slug.
    store.on ("GET /genres", json (200, R"({"genres": [{"id": "house", "name": "House"}, {"id": "uk-garage", "name": ""}, {"id": ""}]})"));
    account->loadGenres();
    ASSERT_TRUE (pumpUntil ([&] { return account->genreNames.size() == 2; }, 5000));
    account->loadGenres(); // once per run
    EXPECT_EQ (account->genreNames["uk-garage"], "Uk Garage");
    account->genreSlugs (slugs);
    ASSERT_EQ (slugs.size(), 22);
    // "house" is among the built-in genres already, so just one slug is new, and it goes after
    // them at index 21.
    EXPECT_EQ (slugs[21], "uk-garage");
    // Gives a request from the third loadGenres time to show up. The count of 2 covers the empty
    // answer and the full one.
    pumpFor (100);
    EXPECT_EQ (store.received ("GET /genres").size(), 2u);

    // Search: the filters in the query, owned ids marked, errors as sentences.
    store.on ("GET /tracks",
              json (200, R"({"items": [{"id": "a1", "owned": false}, {"id": "c3", "genre": "uk-garage", "price_cents": 199}]})"));
    // The key is given in lower case and the query below has spaces around it; the request must
    // carry "8A" and "kick".
    tunelark::OnlineMusic::TunelarkFilters filters;
    filters.genre = "house";
    filters.key = "8a";
    filters.price = "free";
    const auto [tracks, error] = search (" kick ", filters);
    EXPECT_EQ (error, "");
    ASSERT_EQ (tracks.size(), 2u);
    // The store said owned is false for a1, but the id is among the purchases, and those win.
    EXPECT_TRUE (tracks[0].owned.value_or (false));
    // Neither the store nor the purchases say anything about c3, so owned stays unset, which is
    // different from false.
    EXPECT_FALSE (tracks[1].owned.has_value());
    EXPECT_EQ (tracks[1].genre, "Uk Garage");
    EXPECT_EQ (tracks[1].price, "$1.99");
    const auto asked = store.received ("GET /tracks").back();
    // The full list is compared, so an extra parameter or a different order fails as well.
    EXPECT_EQ (asked.queryKeys().joinIntoString (","), "q,genre,key,price,sort,page,page_size");
    EXPECT_EQ (asked.query ("q"), "kick");
    EXPECT_EQ (asked.query ("key"), "8A");
    EXPECT_EQ (asked.headers["Authorization"], "Bearer tok-1");

    store.on ("GET /tracks", json (200, R"({"results": []})"));
    // A 200 in readable JSON is still an error if the items array is missing. The sentence names
    // the error code where there is one, as in the next check.
    EXPECT_EQ (search ("x").second, "The catalogue returned an unexpected response (no items).");
    store.on ("GET /tracks", json (200, R"({"error_code": "rate_limited"})"));
    EXPECT_EQ (search ("x").second, "The catalogue returned an unexpected response (rate_limited).");
}

// The install id sent with a preview is a SHA-256 of the analytics client id, not that id itself.
// The track id is encoded so that it stays a single piece of the path.
TEST_F (StoreTest, PreviewsCarryTheInstallIdAndAnEncodedTrackId)
{
    // Written before Analytics::start so that the hash is made from a known value.
    settings->setValue ("analytics.clientId", "12345.1700000000");
    Analytics::start (*settings);
    const auto install = tunelark::installId();

    // Checked against another program's SHA-256 of the same bytes.
    const auto idFile = folder.file ("client-id");
    // The arguments ask for plain bytes: no UTF-16, no byte order mark and line endings left
    // alone. The file then holds exactly the 16 characters; one byte more would change the sum.
    idFile.replaceWithText ("12345.1700000000", false, false, nullptr);
    juce::String sum;
    ASSERT_TRUE (testsupport::runProgram ({ "sha256sum", idFile.getFullPathName() }, &sum));
    // sha256sum prints the sum, then spaces and the file name, so the text before the first space
    // is the sum.
    EXPECT_EQ (install, sum.upToFirstOccurrenceOf (" ", false, false));
    EXPECT_EQ (install.length(), 64);

    // The route is matched against the path as sent, still encoded. A slash or question mark sent
    // as it is would ask for a different path.
    store.on ("GET /tracks/a%2Fb%3F%20c/preview", json (200, R"({"url": "https://cdn.example/p.mp3"})"));
    // Left as "..", this id could be resolved as a step up to the parent folder. The empty object
    // then tests an answer with no url in it.
    store.on ("GET /tracks/%2E%2E/preview", json (200, "{}"));
    store.on ("GET /tracks/gone/preview", json (404, R"({"error_code": "not_owned"})"));
    // Waits on a flag, since the callback brings two strings and either may be empty.
    const auto preview = [&] (const juce::String& id)
    {
        std::pair<juce::String, juce::String> result;
        bool answered = false;
        account->previewURL (id,
                             [&] (juce::String url, juce::String error)
                             {
                                 result = { url, error };
                                 answered = true;
                             });
        EXPECT_TRUE (pumpUntil ([&] { return answered; }, 5000));
        return result;
    };
    EXPECT_EQ (preview ("a/b? c"), std::make_pair (juce::String ("https://cdn.example/p.mp3"), juce::String()));
    EXPECT_EQ (preview ("..").second, "The store didn't send a preview.");
    EXPECT_EQ (preview ("gone").second, "You don't own this track yet.");
    const auto got = store.received();
    ASSERT_EQ (got.size(), 3u);
    // Nobody is signed in here: a preview works with the install id and no token.
    EXPECT_EQ (got[0].query ("install"), install);
    EXPECT_FALSE (got[0].headers.containsKey ("Authorization"));
}

//==============================================================================
TEST_F (StoreTest, GettingAFreeTrack)
{
    // Refused before any request, as the empty list below confirms.
    EXPECT_EQ (act ([&] (auto done) { account->getFree (storeTrack ("f1", 0), done); }), "Sign in to get tracks.");
    EXPECT_TRUE (store.received().empty());
    signIn();

    // The space becomes %20 and the accented letter its two UTF-8 bytes, %C3%A9.
    store.on ("POST /tracks/f%201%C3%A9/add", json (200, "{}"));
    const auto track = storeTrack (juce::String::fromUTF8 ("f 1\xc3\xa9"), 0);
    EXPECT_EQ (act ([&] (auto done) { account->getFree (track, done); }), "");
    // Getting the same track twice succeeds both times and must leave a single entry in the
    // library.
    EXPECT_EQ (act ([&] (auto done) { account->getFree (track, done); }), "");
    ASSERT_EQ (account->library.size(), 1u);
    EXPECT_TRUE (account->library[0].owned.value_or (false));
    EXPECT_EQ (account->ownedIds.count (track.storeId), 1u);
    EXPECT_EQ (FakeStore::bodyOf (store.received ("POST /tracks/f%201%C3%A9/add")[0]), "{}");

    store.on ("POST /tracks/p1/add", json (409, R"({"error_code": "not_free"})"));
    EXPECT_EQ (act ([&] (auto done) { account->getFree (storeTrack ("p1"), done); }), "This track isn't free.");
    // A 401 without a message. It gives the expiry sentence and signs out here just as it does for
    // a search.
    store.on ("POST /tracks/p1/add", json (401, "{}"));
    EXPECT_EQ (act ([&] (auto done) { account->getFree (storeTrack ("p1"), done); }), expired);
    EXPECT_FALSE (account->isSignedIn());
}

// Checks what a checkout opens, what it keeps as pending and what it treats as success. Opening
// the page and keeping the claim are separate: a browser that fails doesn't lose the purchase.
TEST_F (StoreTest, CheckingOut)
{
    // An hour between passes keeps the poller out of the way while requests and claims are
    // counted.
    account->pollIntervalMs = 3600000;
    EXPECT_EQ (act ([&] (auto done) { account->checkout (storeTrack ("t1"), done); }), "Sign in to buy tracks.");
    signIn();
    const auto checkout = [&] (const juce::String& id) { return act ([&] (auto done) { account->checkout (storeTrack (id), done); }); };

    // Already owned: success, the purchases fetched again, no browser.
    store.on ("POST /tracks/own/checkout", json (409, R"({"error_code": "already_owned"})"));
    // Taken before the checkout so that the extra fetch can be told from the one signIn made.
    const auto libraryCalls = store.received ("GET /me/library").size();
    EXPECT_EQ (checkout ("own"), "");
    // The track counts as owned although the store answered 409: already_owned is turned into
    // success.
    EXPECT_EQ (account->ownedIds.count ("own"), 1u);
    EXPECT_TRUE (pumpUntil ([&] { return store.received ("GET /me/library").size() > libraryCalls; }, 5000));
    EXPECT_TRUE (opened.empty());

    // Only a web page is opened.
    for (const auto* body :
         { R"({})", R"({"url": ""})", R"({"url": "HTTPS://store.example/pay"})", R"({"url": "file:///etc/passwd"})", R"({"url": "http"})" })
    {
        // No address, an empty one, a scheme in capitals, a local file and a bare "http" all get
        // the same refusal, and no claim is left pending for any of them.
        store.on ("POST /tracks/bad/checkout", json (200, body));
        EXPECT_EQ (checkout ("bad"), "The store didn't send a checkout page.") << body;
    }
    store.on ("POST /tracks/nope/checkout", json (403, R"({"error_code": "not_for_sale"})"));
    EXPECT_EQ (checkout ("nope"), "This track can't be bought right now.");
    EXPECT_TRUE (opened.empty());
    EXPECT_TRUE (account->pendingPurchases().empty());

    // Two checkouts of one track leave one claim, the newer.
    store.on ("POST /tracks/t1/checkout", json (200, R"({"url": "https://store.example/pay?a=1&b=%20"})"));
    EXPECT_EQ (checkout ("t1"), "");
    // A copy, so the first claim id can still be compared after the second checkout has replaced
    // it.
    const auto first = account->pendingPurchases();
    EXPECT_EQ (checkout ("t1"), "");
    const auto second = account->pendingPurchases();
    ASSERT_EQ (second.size(), 1u);
    EXPECT_NE (second[0].claimId, first[0].claimId);
    // Kept exactly as the store sent it. Encoding it again would turn %20 into %2520 and change
    // the address.
    EXPECT_EQ (second[0].checkoutUrl, "https://store.example/pay?a=1&b=%20");
    ASSERT_EQ (opened.size(), 2u);
    EXPECT_EQ (opened[1], "https://store.example/pay?a=1&b=%20");
    const auto sent = store.received ("POST /tracks/t1/checkout");
    EXPECT_EQ (FakeStore::bodyOf (sent.back()), "{\"claim\": \"" + second[0].claimId + "\"}");
    EXPECT_EQ (sent.back().headers["Authorization"], "Bearer tok-1");

    // A browser that won't open keeps the claim; reopening opens its page.
    browserOpens = false;
    store.on ("POST /tracks/t2/checkout", json (200, R"({"url": "https://store.example/pay/2"})"));
    EXPECT_EQ (checkout ("t2"), "Brindlemix couldn't open your web browser.");
    // The newer claim of t1 and the one of t2.
    EXPECT_EQ (account->pendingPurchases().size(), 2u);
    browserOpens = true;
    account->reopenCheckout ("t2");
    EXPECT_EQ (opened.back(), "https://store.example/pay/2");
    // A track with no pending purchase has no page to reopen, so the count must stay the same.
    const auto count = opened.size();
    account->reopenCheckout ("none");
    EXPECT_EQ (opened.size(), count);
}

// The page reopened after the browser failed is paid: the poller must be
// running to notice.
TEST_F (StoreTest, APaidClaimReachesOnPurchasedOnce)
{
    // Short, so that a poller running when it shouldn't would be caught within the 200 ms wait
    // below.
    account->pollIntervalMs = 20;
    signIn();
    std::vector<juce::String> bought;
    account->onPurchased = [&] (const tunelark::OnlineTrack& track)
    {
        // The track is marked as owned before it is handed over.
        EXPECT_TRUE (track.owned.value_or (false));
        bought.push_back (track.storeId);
    };

    browserOpens = false;
    store.on ("POST /tracks/t9/checkout", json (200, R"({"url": "https://store.example/pay/9"})"));
    EXPECT_EQ (act ([&] (auto done) { account->checkout (storeTrack ("t9", 250), done); }), "Brindlemix couldn't open your web browser.");
    // Throws if there is no pending claim, instead of reading past the end.
    const auto claim = account->pendingPurchases().at (0).claimId;
    // The claim id is part of the path and is made during checkout, so the route can't be set any
    // earlier.
    const auto route = "GET /purchases/claim/" + claim;
    store.on (route, json (200, R"({"state": "pending"})"));
    // Ten intervals of 20 ms without a request: a page that didn't open starts no polling.
    pumpFor (200);
    EXPECT_TRUE (store.received (route).empty());

    browserOpens = true;
    account->reopenCheckout ("t9");
    // Two requests, so a "pending" answer keeps the claim and its polling going.
    ASSERT_TRUE (pumpUntil ([&] { return store.received (route).size() >= 2; }, 5000));
    EXPECT_TRUE (bought.empty());
    EXPECT_EQ (store.received (route)[0].headers["Authorization"], "Bearer tok-1");

    store.on (route, json (200, R"({"state": "paid"})"));
    ASSERT_TRUE (pumpUntil ([&] { return !bought.empty(); }, 5000));
    // Another fifteen intervals, in which a second report of the same purchase would show.
    pumpFor (300);
    EXPECT_EQ (bought, std::vector<juce::String>{ "t9" });
    ASSERT_FALSE (account->library.empty());
    EXPECT_EQ (account->library[0].storeId, "t9");
    EXPECT_TRUE (account->pendingPurchases().empty());
}

// Pure helpers that need no server and no account.
TEST (StoreHelpers, PriceBandsAndPathSegments)
{
    // The pairs sit on the edges of the bands: 99 is still under1, 100 starts 1to2, 200 starts
    // 2to5, and 500 belongs to 2to5 while 501 is over5. Free tracks fall in the lowest band.
    const std::pair<int, const char*> bands[]{ { 0, "under1" }, { 99, "under1" }, { 100, "1to2" }, { 199, "1to2" },
                                               { 200, "2to5" }, { 500, "2to5" },  { 501, "over5" } };
    for (const auto& [cents, band] : bands)
        EXPECT_EQ (tunelark::priceBand (cents), band) << cents;

    // Letters, digits and the marks - . _ ~ have no special meaning in a URL and stay as they are.
    EXPECT_EQ (tunelark::storePathSegment ("abc-1_2.x~"), "abc-1_2.x~");
    EXPECT_EQ (tunelark::storePathSegment ("a/b?c#d"), "a%2Fb%3Fc%23d");
    // Dots are encoded when they are the whole segment, where a path would read them as the parent
    // folder. Inside other text, as in the next check, they are left alone.
    EXPECT_EQ (tunelark::storePathSegment (".."), "%2E%2E");
    EXPECT_EQ (tunelark::storePathSegment ("a..b"), "a..b");

    // Repeated because a dropped leading zero, for example, would shorten only about one id in
    // sixteen, and a single try could easily miss it.
    for (int i = 0; i < 50; ++i)
    {
        const auto id = StoreAccount::makeClaimId();
        ASSERT_EQ (id.length(), 32);
        ASSERT_TRUE (id.containsOnly ("0123456789abcdef"));
    }
    EXPECT_NE (StoreAccount::makeClaimId(), StoreAccount::makeClaimId());
}

//==============================================================================
// The real Secret Service of a private keyring: the token is there, survives
// a restart, and never reaches the settings file or standard output.
TEST (StoreKeyring, TheTokenLivesInTheKeyringOnly)
{
    juce::String whyNot;
    // A machine that can't start a keyring skips this test with the reason, instead of failing it.
    if (!testsupport::startPrivateKeyring (whyNot))
        GTEST_SKIP() << whyNot.toStdString();

    testsupport::TempFolder folder;
    FakeStore store;
    const auto file = folder.file ("settings.xml");
    auto settings = tunelark::makeSettingsStore (file);
    // Unique to this run, so finding it in the keyring, the output or the settings can't be chance
    // or something left over.
    const auto token = "tok-" + juce::Uuid().toDashedString();
    store.on ("POST /auth/verify", json (200, R"({"token": ")" + token + R"(", "user": {"email": "dj@example.com"}})"));
    store.on ("GET /me/library", json (200, R"({"items": []})"));

    // Standard output goes to a file for the sign-in and the restart.
    const auto output = folder.file ("stdout.txt");
    // Pushes out text that is already buffered, which would otherwise end up in the capture file.
    std::fflush (stdout);
    // Keeps a second handle on the real standard output; the dup2 further down needs it to undo
    // the redirection.
    const int saved = ::dup (1);
    std::freopen (output.getFullPathName().toRawUTF8(), "w", stdout);
    {
        // Uses the program's usual service id, so the check below can read the same entry. The
        // private keyring keeps this away from a real one.
        StoreAccount account (*settings);
        bool done = false;
        account.verifyCode ("dj@example.com", "123456", [&] (bool) { done = true; });
        pumpUntil ([&] { return done && account.libraryLoaded; }, 5000);
        EXPECT_EQ (account.token(), token);
    }
    {
        // Reads the settings from the file again, so the restart sees what was saved and not what
        // the first account still had in memory.
        auto reread = tunelark::makeSettingsStore (file);
        StoreAccount restarted (*reread);
        // The kept token arrives from the keyring after the start.
        EXPECT_TRUE (pumpUntil ([&] { return restarted.token() == token; }, 5000));
        EXPECT_EQ (reread->getValue ("storeEmail"), "dj@example.com");
        // Read through a separate CredentialStore, which shows that the token is in the keyring
        // and not just held by the account.
        EXPECT_EQ (CredentialStore (CredentialStore::programServiceId).read (tunelark::storeTokenName), token);
        restarted.signOut();
        // Signing out removes the token in the background. Reading before that work is finished
        // could still find it.
        ASSERT_TRUE (pumpUntil ([&] { return restarted.credentials.isIdle(); }, 5000));
        EXPECT_EQ (CredentialStore (CredentialStore::programServiceId).read (tunelark::storeTokenName), "");
    }
    // Writes the captured text to the file while the output still points there, before the real
    // one is put back.
    std::fflush (stdout);
    ::dup2 (saved, 1);
    ::close (saved);

    // Shows that the capture worked. Without this line an empty file would pass the next check as
    // well.
    EXPECT_TRUE (output.loadFileAsString().contains ("signed in (email)"));
    EXPECT_FALSE (output.loadFileAsString().contains (token));
    EXPECT_FALSE (file.loadFileAsString().contains (token));
    EXPECT_EQ (store.received ("GET /me/library")[0].headers["Authorization"], "Bearer " + token);
}

// A keyring stuck behind a prompt nobody answers: signing in returns at once,
// the window's message loop keeps running while the keyring is silent, and
// once it has been silent too long the user is told the sign-in wasn't kept,
// though the keyring's bus would wait on for a minute.
TEST (StoreKeyring, ASilentKeyringNeverHoldsTheWindow)
{
    // The keyring library keeps the process's first session bus for good: the
    // stand-in has to be the first, and the keyring of the tests after this
    // one can't be.
    if (testsupport::ranInAProcessOfItsOwn())
        return;
    // Accepts calls and holds its answers for 60 seconds, far longer than the account's own limit
    // set below.
    testsupport::SilentSecretService silent (60000);
    ASSERT_TRUE (silent.isRunning()) << silent.error;

    testsupport::TempFolder folder;
    FakeStore store;
    store.on ("GET /me/library", json (200, R"({"items": []})"));
    auto settings = tunelark::makeSettingsStore (folder.file ("settings.xml"));
    std::vector<juce::String> told;
    juce::int64 ticks = 0;
    // Counts how often the message loop gets to run a timer due every 10 ms. It writes to ticks by
    // reference, so ticks is declared before it.
    struct Ticker : juce::Timer
    {
        juce::int64& count;
        explicit Ticker (juce::int64& c) : count (c) { startTimer (10); }
        void timerCallback() override { ++count; }
    } ticker (ticks);

    {
        // In a block of its own so that the account is gone before told is checked for the last
        // time.
        StoreAccount account (*settings, "test." + juce::Uuid().toDashedString());
        account.tellUser = [&told] (const juce::String& message) { told.push_back (message); };
        // A call that waited for the keyring would take the whole limit: the
        // bounds below sit well under it and well over a busy machine's pause.
        account.credentials.answerLimitMs = 8000;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        account.completeSignIn (juce::JSON::parse (R"({"token": "tok-silent", "user": {"email": "dj@example.com"}})"), "email");
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 4000.0) << "signing in waits for no keyring";
        EXPECT_TRUE (account.isSignedIn());

        // The limit is 8 seconds; 30 leave room for a slow machine.
        ASSERT_TRUE (pumpUntil ([&] { return !told.empty(); }, 30000));
        // Also sets the number of ticks expected below: a wait of 8000 ms would bring about 800,
        // and more than a quarter of them, 200, is enough.
        const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_GT (waited, 7000.0) << "the keyring was asked, not skipped";
        EXPECT_EQ (told, std::vector<juce::String>{ CredentialStore::signInNotKeptMessage });
        // Ticks every 10 ms; a message thread blocked in the keyring would have none.
        EXPECT_GT ((double) ticks, waited / 10.0 / 4.0);
        EXPECT_TRUE (account.isSignedIn()) << "signed in for this run";
        // The library may have arrived during the long wait above, so pumping is needed only if it
        // hasn't.
        EXPECT_TRUE (account.libraryLoaded || pumpUntil ([&] { return account.libraryLoaded; }, 5000));

        // Signing out while the keyring is still silent doesn't hold the window either.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        account.signOut();
        // Half the 8 second limit, so a sign-out that waited for the keyring would fail here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 4000.0);
        EXPECT_FALSE (account.isSignedIn());
    }
    // Still one message: neither signing out nor destroying the account with the keyring silent
    // tells the user again.
    EXPECT_EQ (told.size(), 1u);
}
