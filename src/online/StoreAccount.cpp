/*
 * Sends requests to the store's web API and turns the answers into account state. A StoreAccount
 * method builds the address and copies the token on the message thread, then run() performs
 * storeRequest on a pool thread and posts the Reply back to the method's callback. storeRequest
 * needs no account: it walks the redirects itself and reduces refusals, lost connections, error
 * answers and bad JSON to one Reply. The library, search and genre callbacks read that Reply with
 * the parsing helpers and update the purchases, owned ids and genre names that later calls use.
 * Library and search callbacks deal with a 401 before they look at anything else in the answer.
 */
#include "online/StoreAccount.h"

#include "app/Analytics.h"
#include "app/SettingsStore.h"
#include "interop/ImportedFiles.h"
#include "platform/Launcher.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdio>

namespace tunelark
{
//==============================================================================
namespace
{
    // Stands for three outcomes in storeRequest: an address that isn't a web address, a canceller
    // that refused the stream, and a connection that failed early.
    const juce::String cannotReach{ "Brindlemix couldn't reach the Brindlemix Store. Check your internet connection and try again." };
    // Ends in CRLF because it is joined straight into the header block, where each further header
    // is appended after it.
    const juce::String userAgentLine{ "User-Agent: Tunelark (desktop DJ app)\r\n" };
    // Also the yardstick for telling a silent store from a lost connection, so changing it moves
    // that limit too.
    constexpr int connectTimeoutMs = 15000;
    constexpr int maxStoreRedirects = 4;

    struct Origin
    {
        juce::String scheme, host;
        int port = 0;
        bool operator== (const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    };

    // Reduces an address to what decides whether two requests reach the same server. With https,
    // the authority "HOST:8443" gives host "host" and port 8443, and "HOST" alone gives port 443.
    Origin originOf (const juce::String& address)
    {
        Origin o;
        o.scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        auto authority = address.fromFirstOccurrenceOf ("://", false, false);
        // The path, query and fragment are cut off before the user-info is stripped; otherwise an
        // "@" in a query would make the text after it pass for the host.
        const auto end = authority.indexOfAnyOf ("/?#");
        if (end >= 0)
            authority = authority.substring (0, end);
        authority = authority.fromLastOccurrenceOf ("@", false, false);
        juce::String port;
        if (authority.startsWithChar ('['))
        {
            // The closing bracket stays in the host, so an IPv6 loopback address comes out as
            // "[::1]", the form isLoopback compares with. The colons inside the brackets are not
            // port separators, hence the separate branch.
            o.host = authority.upToFirstOccurrenceOf ("]", true, false);
            port = authority.fromFirstOccurrenceOf ("]:", false, false);
        }
        else
        {
            o.host = authority.upToFirstOccurrenceOf (":", false, false);
            port = authority.fromFirstOccurrenceOf (":", false, false);
        }
        o.host = o.host.toLowerCase();
        // Filling in the default port makes an address that spells out :443 equal to one that
        // leaves it off.
        o.port = port.isNotEmpty() ? port.getIntValue() : (o.scheme == "https" ? 443 : 80);
        return o;
    }

    // Accepts the two fixed names and any dotted address in 127.x.x.x. The digit check matters:
    // "127.a.b.c" has four parts and starts with 127, but it is a host name that could resolve
    // anywhere.
    bool isLoopback (const juce::String& host)
    {
        if (host == "localhost" || host == "[::1]")
            return true;
        juce::StringArray parts;
        parts.addTokens (host, ".", {});
        if (parts.size() != 4 || parts[0] != "127")
            return false;
        for (const auto& part : parts)
            if (part.isEmpty() || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
                return false;
        return true;
    }

    // Other 3xx codes, such as 304, are not followed and end up as failed replies.
    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // The canceller sees the stream for exactly as long as it is in use.
    struct Registration
    {
        // Registers on construction and unregisters on destruction, so each way out of the request
        // loop, including a continue, releases the stream. A null canceller counts as accepted.
        Registration (RequestCanceller* c, juce::WebInputStream& s) : canceller (c), stream (s)
        {
            accepted = canceller == nullptr || canceller->add (stream);
        }
        ~Registration()
        {
            // A stream the canceller refused was never added, so there is nothing to remove.
            if (canceller != nullptr && accepted)
                canceller->remove (stream);
        }
        RequestCanceller* canceller;
        juce::WebInputStream& stream;
        bool accepted;
    };

    // The whole answer, at most maxStoreAnswerBytes; false when it was longer
    // or broke off.
    bool readBody (juce::WebInputStream& stream, juce::String& text)
    {
        juce::MemoryOutputStream body;
        juce::HeapBlock<char> block (65536);
        while (!stream.isExhausted())
        {
            const auto got = stream.read (block.get(), 65536);
            if (got < 0)
                break;
            // Checked before the write, so the buffer never grows past the limit: exactly 8388608
            // bytes still pass, one more fails.
            if (body.getDataSize() + (size_t) got > (size_t) maxStoreAnswerBytes)
                return false;
            body.write (block.get(), (size_t) got);
        }
        // text is assigned only after this check, so a caller that gets false never sees part of a
        // body.
        if (stream.isError())
            return false;
        text = tunelark::Interop::repairedText (body.getData(), body.getDataSize());
        return true;
    }
} // namespace

juce::URL storeApiUrl (const juce::String& path)
{
    // The path is appended as it stands. An id placed in it must already have gone through
    // storePathSegment, as previewURL does.
    return juce::URL (OnlineMusic::storeApiBase (OnlineMusic::storeServer()) + path);
}

// Picks the first that applies: the program's own sentence for a known code, the server's message,
// then a general sentence with the status. For "not_owned" the table wins even when the server
// sent a message too.
juce::String storeErrorMessage (const juce::String& errorCode, const juce::String& serverMessage, int status)
{
    static const std::pair<const char*, const char*> texts[]{
        { "invalid_code", "That code isn't right. Check the email and try again." },
        { "code_expired", "That code has expired. Send a new one." },
        { "too_many_attempts", "Too many tries. Wait a few minutes and try again." },
        { "rate_limited", "Too many tries. Wait a few minutes and try again." },
        { "claim_expired", "The browser sign-in expired. Start again." },
        { "not_owned", "You don't own this track yet." },
        { "not_free", "This track isn't free." },
        { "already_owned", "You already own this track." },
        { "not_for_sale", "This track can't be bought right now." },
        { "payments_unavailable", "Payments are unavailable right now. Please try again later." },
        { "unauthorized", "Your Brindlemix Store sign-in has expired. Sign in again." },
    };
    for (const auto& [code, text] : texts)
        if (errorCode == code)
            return text;
    if (serverMessage.isNotEmpty())
        return serverMessage;
    return "The Brindlemix Store sent an unexpected answer (HTTP " + juce::String (status) + "). Please try again later.";
}

StoreAccount::Reply storeRequest (const juce::String& method, const juce::URL& url, const juce::var& body, const juce::String& token,
                                  RequestCanceller* canceller)
{
    StoreAccount::Reply reply;
    // Replaces whatever status was received: a 200 whose body isn't JSON and a 404 whose body
    // broke off both become 502 with no data and no error code.
    const auto unreadable = [&reply]
    {
        reply.status = 502;
        reply.json = juce::var();
        reply.errorCode = {};
        reply.message = storeErrorMessage ({}, {}, 502);
    };

    // A call without a body still posts an empty JSON object, since the request declares a JSON
    // content type. For a GET this text is not used.
    const auto bodyText = body.isVoid() ? juce::String ("{}") : juce::JSON::toString (body, true);
    auto current = url;
    auto verb = method;
    // Hops are compared with the starting address, not with the previous hop, so a chain that
    // leaves the origin and returns to it carries the token again.
    const auto firstOrigin = originOf (url.toString (true));

    // Redirects are followed here, so that every hop is checked and the token
    // never leaves the origin it was meant for.
    for (int redirects = 0;; ++redirects)
    {
        const auto address = current.toString (true);
        if (!OnlineMusic::isWebAddress (address))
        {
            reply.message = cannotReach;
            return reply;
        }
        const auto origin = originOf (address);
        const bool sendToken = token.isNotEmpty() && origin == firstOrigin;
        // Reached with plain http only when the starting address itself was http, because a
        // redirect from https to http changes the origin and already drops the token. Without a
        // token, plain http is allowed.
        if (sendToken && origin.scheme != "https" && !isLoopback (origin.host))
        {
            reply.message = "Brindlemix sends your store sign-in only over a secure connection, so it didn't contact " + origin.host + ".";
            return reply;
        }

        const bool hasBody = verb != "GET";
        juce::String headers = "Accept: application/json\r\n" + userAgentLine;
        if (sendToken)
            headers << "Authorization: Bearer " << token << "\r\n";
        if (hasBody)
            headers << "Content-Type: application/json\r\n";

        juce::WebInputStream stream (hasBody ? current.withPOSTData (bodyText) : current, hasBody);
        // The stream must not follow redirects by itself: it would go on to the next server before
        // the address and origin checks at the top of the loop could run.
        stream.withExtraHeaders (headers).withConnectionTimeout (connectTimeoutMs).withNumRedirectsToFollow (0);
        if (verb != "GET" && verb != "POST")
            stream.withCustomRequestCommand (verb);

        // Declared after the stream and therefore destroyed before it, so the canceller never
        // holds a reference to a dead stream. It also has to precede connect(), which blocks and
        // is what a cancel must be able to interrupt.
        const Registration registered (canceller, stream);
        if (!registered.accepted)
        {
            reply.message = cannotReach;
            return reply;
        }
        // Measures how long connect() blocked. With the 15000 ms timeout, a failure after 13500 ms
        // or more is reported as the store being unavailable, while one after 200 ms is reported
        // as no connection.
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        const bool connected = stream.connect (nullptr);
        const int status = std::max (0, stream.getStatusCode());
        if (!connected || status == 0)
        {
            reply.status = 0;
            // A store that took the request and then said nothing isn't a lost connection.
            const bool stalled = juce::Time::getMillisecondCounterHiRes() - asked >= 0.9 * connectTimeoutMs;
            reply.message = stalled ? CatalogueUnavailable::sentence (OnlineMusic::sourceName (OnlineMusic::store), {}) : cannotReach;
            return reply;
        }

        // Up to four redirects are followed, so at most five requests are made. A fifth redirect,
        // or one without a Location, falls through and is returned as a failure with its 3xx
        // status.
        if (isRedirect (status) && redirects < maxStoreRedirects)
        {
            const auto location = stream.getResponseHeaders()["Location"].trim();
            if (location.isNotEmpty())
            {
                // Location may be relative, so it is resolved against the address of this hop and
                // not the first one.
                const auto next = OnlineMusic::resolveLocation (address, location);
                // 307 and 308 repeat the request as it was; the others continue with a GET.
                if (status != 307 && status != 308)
                    verb = "GET";
                // The query stays part of the address text instead of being split into parameters,
                // so a repeated POST keeps it in the address and out of the body.
                current = juce::URL::createWithoutParsing (next);
                continue;
            }
        }

        reply.status = status;
        juce::String text;
        if (!readBody (stream, text))
        {
            unreadable();
            return reply;
        }
        if (text.trim().isNotEmpty())
        {
            try
            {
                reply.json = OnlineMusic::parseJson (text);
            }
            catch (const OnlineMusicError&)
            {
                // Not yet a failure: an error answer may be a plain HTML page. The checks below
                // decide, using the void value together with the status.
                reply.json = juce::var();
            }
        }

        if (!reply.ok())
        {
            // Looking up a property of a void var gives void again, so an error answer without
            // JSON needs no branch of its own here.
            reply.errorCode = OnlineMusic::text (reply.json["error_code"]);
            reply.message = storeErrorMessage (reply.errorCode, OnlineMusic::text (reply.json["error"]["message"]), status);
            // When the server says how long to wait, that sentence replaces the one chosen above;
            // errorCode keeps its value.
            if (status == 429 || status == 503)
                if (const auto when =
                        OnlineMusic::whenToTryAgain (stream.getResponseHeaders()["Retry-After"], juce::Time::getCurrentTime());
                    when.isNotEmpty())
                    reply.message = CatalogueUnavailable::sentence (OnlineMusic::sourceName (OnlineMusic::store), when);
        }
        else if (text.trim().isNotEmpty() && reply.json.isVoid())
        {
            // Only a non-blank body that gave no value is unreadable. A 2xx answer with an empty
            // body stays a success with void json.
            unreadable();
        }
        return reply;
    }
}

// For example "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E". The dots need their own step
// because addEscapeChars leaves them alone.
juce::String storePathSegment (const juce::String& id)
{
    auto encoded = juce::URL::addEscapeChars (id, true);
    if (encoded.isNotEmpty() && encoded.containsOnly ("."))
        encoded = encoded.replace (".", "%2E");
    return encoded;
}

// The bounds are not alike: 200 falls in "2to5", and so does 500, while 501 is "over5". Zero and
// negative prices count as "under1".
juce::String priceBand (int cents)
{
    if (cents < 100)
        return "under1";
    if (cents < 200)
        return "1to2";
    if (cents <= 500)
        return "2to5";
    return "over5";
}

// The hash covers the UTF-8 bytes without the terminator; changing that would give each
// installation a new id. The early return keeps installations without a client id from all sharing
// the hash of an empty string.
juce::String installId()
{
    const auto id = Analytics::clientId();
    if (id.isEmpty())
        return {};
    return juce::SHA256 (id.toRawUTF8(), id.getNumBytesAsUTF8()).toHexString().toLowerCase();
}
} // namespace tunelark

//==============================================================================
namespace
{
// The genres on offer before the store's own list arrives. genreSlugs keeps this order and puts
// the store's additions after it.
const char* const builtInGenres[]{ "house",    "deep-house",     "melodic-house", "progressive-house", "tech-house", "afro-house",
                                   "techno",   "melodic-techno", "trance",        "drum-and-bass",     "dubstep",    "garage",
                                   "breaks",   "disco",          "hip-hop",       "r-and-b",           "pop",        "latin",
                                   "amapiano", "ambient",        "other" };

void diagnostic (const juce::String& text)
{
    std::printf ("[store] %s\n", text.toRawUTF8());
    std::fflush (stdout);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    // The var takes the reference-counted object at once, so it is freed even if setting a
    // property throws.
    juce::var v (o);
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return v;
}

// A list answer's tracks; throws the catalogue's unexpected-response sentence.
std::vector<tunelark::OnlineTrack> readTracks (const juce::var& answer, const std::map<juce::String, juce::String>& genreNames,
                                               bool nestedInTrack)
{
    namespace om = tunelark::OnlineMusic;
    // An error code in the body counts as a failure even when the HTTP status was a success.
    const auto code = om::text (answer["error_code"]);
    if (code.isNotEmpty())
    {
        const auto message = om::text (answer["error"]["message"]);
        om::unexpected (message.isNotEmpty() ? message : code);
    }
    const auto* items = answer["items"].getArray();
    if (items == nullptr)
        om::unexpected ("no items");
    std::vector<tunelark::OnlineTrack> tracks;
    for (const auto& item : *items)
    {
        // Library items wrap the track in a "track" property, while search items are the track
        // itself.
        auto track = om::parseStoreTrack (nestedInTrack ? item["track"] : item, genreNames);
        // Tracks without an id are dropped: ownership is looked up by id, and preview addresses
        // are built from it.
        if (track.storeId.isNotEmpty())
            tracks.push_back (std::move (track));
    }
    return tracks;
}
} // namespace

bool StoreAccount::isSignedIn() const
{
    const juce::ScopedLock held (lock);
    return signInToken.isNotEmpty();
}

juce::String StoreAccount::token() const
{
    // Returns a copy, which callers pass into their job, so a sign-out during a request doesn't
    // change what that request sends.
    const juce::ScopedLock held (lock);
    return signInToken;
}

// work runs on a pool thread and must not touch message-thread members, which is why callers
// capture the address, the token and the shared canceller by value. done runs later on the message
// thread; when it is empty the reply is dropped.
void StoreAccount::run (std::function<Reply()> work, std::function<void (Reply)> done)
{
    pool.addJob (
        [work = std::move (work), done = std::move (done), flag = alive]
        {
            auto reply = work();
            if (!done)
                return;
            juce::MessageManager::callAsync (
                [flag, done, reply = std::move (reply)]
                {
                    // Tested on the message thread just before the callback, which may use the
                    // account. The flag is held by its own shared_ptr, so reading it needs no
                    // living account.
                    if (flag->load())
                        done (reply);
                });
        });
}

// When several requests come back with 401, the first signs out; the rest find no token, get false
// and are reported as ordinary failures.
bool StoreAccount::handleUnauthorized (int status)
{
    if (status != 401 || !isSignedIn())
        return false;
    diagnostic ("token rejected (401): signing out");
    signOut();
    // Has to follow signOut(), which clears statusText.
    statusText = tunelark::storeErrorMessage ("unauthorized", {}, 401);
    sendChangeMessage();
    return true;
}

void StoreAccount::signOut()
{
    {
        const juce::ScopedLock held (lock);
        signInToken = {};
        // Keeps a token from an earlier run, still being read when the user signs out, from
        // signing the account in again.
        tokenDecided = true;
        browserClaimId = {};
        purchaseClaims.clear();
    }
    credentials.writeLater (tunelark::storeTokenName, {});
    settings.removeValue (tunelark::storeTokenName);
    settings.removeValue ("storeEmail");
    // Saved now instead of waiting for a later save, so the removed entries don't come back if the
    // program ends abruptly.
    if (settings.needsToBeSaved())
        settings.saveIfNeeded();
    library.clear();
    ownedIds.clear();
    libraryLoaded = false;
    statusText = {};
    sendChangeMessage();
}

//==============================================================================
void StoreAccount::refreshLibrary (std::function<void (juce::String)> done)
{
    const auto copied = token();
    // Here done is called before refreshLibrary returns; otherwise it is called later from the
    // message loop. An empty string passed to done means success.
    if (copied.isEmpty())
    {
        if (done)
            done ("Sign in to see your purchases.");
        return;
    }
    const auto url = tunelark::storeApiUrl ("/me/library");
    run ([url, copied, r = requests] { return tunelark::storeRequest ("GET", url, {}, copied, r.get()); },
         [this, done] (Reply reply)
         {
             if (handleUnauthorized (reply.status))
             {
                 if (done)
                     done (statusText);
                 return;
             }
             juce::String error;
             if (!reply.ok())
                 error = reply.message;
             else
             {
                 try
                 {
                     // Parsed into a local list first: if readTracks throws, library and ownedIds
                     // keep their previous contents and still match each other.
                     auto tracks = readTracks (reply.json, genreNames, true);
                     for (auto& track : tracks)
                         track.owned = true;
                     library = std::move (tracks);
                     // Rebuilt from scratch, so ids that are no longer in the library don't stay
                     // marked as owned.
                     ownedIds.clear();
                     for (const auto& track : library)
                         ownedIds.insert (track.storeId);
                     libraryLoaded = true;
                     diagnostic ("library: " + juce::String ((int) library.size()) + " tracks");
                 }
                 catch (const tunelark::OnlineMusicError& e)
                 {
                     error = juce::String::fromUTF8 (e.what());
                 }
             }
             sendChangeMessage();
             if (done)
                 done (error);
         });
}

void StoreAccount::genreSlugs (juce::StringArray& slugs) const
{
    slugs.clear();
    for (const auto* slug : builtInGenres)
        slugs.add (slug);
    // Store genres that aren't built in follow in slug order, the map's order; known slugs are
    // skipped, so none appears twice.
    for (const auto& [slug, name] : genreNames)
        if (!slugs.contains (slug))
            slugs.add (slug);
}

void StoreAccount::loadGenres()
{
    if (genresLoaded)
        return;
    // Set before the answer arrives, so further calls in the meantime don't start a second
    // request. A failed load resets it.
    genresLoaded = true;
    const auto url = tunelark::storeApiUrl ("/genres");
    run ([url, r = requests] { return tunelark::storeRequest ("GET", url, {}, {}, r.get()); },
         [this] (Reply reply)
         {
             std::map<juce::String, juce::String> names;
             if (reply.ok())
                 if (const auto* genres = reply.json["genres"].getArray())
                     for (const auto& genre : *genres)
                     {
                         const auto id = tunelark::OnlineMusic::text (genre["id"]);
                         if (id.isEmpty())
                             continue;
                         const auto name = tunelark::OnlineMusic::text (genre["name"]);
                         // A genre without a name gets one derived from its id, so the map holds
                         // an entry for each id received.
                         names[id] = name.isNotEmpty() ? name : tunelark::OnlineMusic::genreName (id);
                     }
             // Covers a failed call as well as a list without usable ids. The names already held
             // are kept and listeners aren't notified.
             if (names.empty())
             {
                 genresLoaded = false; // asked again next time
                 return;
             }
             genreNames = std::move (names);
             ++genreVersion;
             sendChangeMessage();
         });
}

// Works signed out too, with an empty token. Two searches can overlap on the pool and answer in
// either order, and done isn't told the query or page, so a caller that overlaps them has to
// capture its own.
void StoreAccount::search (const juce::String& query, const tunelark::OnlineMusic::TunelarkFilters& filters, int page,
                           std::function<void (std::vector<tunelark::OnlineTrack>, juce::String)> done)
{
    namespace om = tunelark::OnlineMusic;
    const auto url = om::storeTracksQuery (om::storeApiBase (om::storeServer()), query, filters, page);
    const auto copied = token();
    run ([url, copied, r = requests] { return tunelark::storeRequest ("GET", url, {}, copied, r.get()); },
         [this, done] (Reply reply)
         {
             if (handleUnauthorized (reply.status))
             {
                 if (done)
                     done ({}, statusText);
                 return;
             }
             if (!reply.ok())
             {
                 if (done)
                     done ({}, reply.message);
                 return;
             }
             std::vector<tunelark::OnlineTrack> tracks;
             juce::String error;
             try
             {
                 tracks = readTracks (reply.json, genreNames, false);
                 // Adds the owned mark from the last loaded library and never takes away one that
                 // parsing has set.
                 for (auto& track : tracks)
                     if (ownedIds.count (track.storeId) > 0)
                         track.owned = true;
             }
             catch (const tunelark::OnlineMusicError& e)
             {
                 error = juce::String::fromUTF8 (e.what());
             }
             if (done)
                 done (std::move (tracks), error);
         });
}

// done receives either an address or an error sentence, with the other one empty. A 401 is passed
// on as a sentence like any other failure and leaves the sign-in as it is.
void StoreAccount::previewURL (const juce::String& storeId, std::function<void (juce::String, juce::String)> done)
{
    auto url = tunelark::storeApiUrl ("/tracks/" + tunelark::storePathSegment (storeId) + "/preview");
    const auto install = tunelark::installId();
    if (install.isNotEmpty())
        url = url.withParameter ("install", install);
    const auto copied = token();
    run ([url, copied, r = requests] { return tunelark::storeRequest ("GET", url, {}, copied, r.get()); },
         [done] (Reply reply)
         {
             if (!done)
                 return;
             const auto address = tunelark::OnlineMusic::text (reply.json["url"]);
             if (!reply.ok())
                 done ({}, reply.message);
             else if (address.isNotEmpty())
                 done (address, {});
             else
                 done ({}, "The store didn't send a preview.");
         });
}

//==============================================================================
void StoreAccount::reportDeckPlay (const juce::String& storeId, const juce::String& install)
{
    if (storeId.isEmpty() || install.isEmpty())
        return;
    // The id goes into the JSON body unescaped, unlike in previewURL, where it is part of a path.
    const auto body = object ({ { "kind", "deck_play" }, { "track_id", storeId }, { "install", install } });
    const auto url = tunelark::storeApiUrl ("/events");
    const auto copied = token();
    // With an empty callback run() discards the reply, so a failure here, even a 401, changes
    // nothing in the account.
    run ([url, body, copied, r = requests] { return tunelark::storeRequest ("POST", url, body, copied, r.get()); }, {});
}
