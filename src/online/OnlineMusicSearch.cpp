/*
 * Searches one of several music catalogues and turns its answer into a list of OnlineTrack
 * records. search() holds the page at 1 or more and hands over to searchOne(), which picks the
 * catalogue, builds the request address, fetches the body through answerOf() and passes the parsed
 * JSON to that catalogue's parser. The address builders and parsers come in pairs: a parser reads
 * the fields its own builder's request brings back. Fields that a catalogue does not give keep
 * OnlineTrack's defaults, and an answer without the expected list goes to unexpected() instead of
 * counting as no results.
 */
#include "online/OnlineMusic.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace tunelark
{
namespace OnlineMusic
{
    namespace
    {
        // Offsets in 64 bits: a page number from a caller can be anything.
        juce::String offsetFor (int page, int pageSize)
        {
            // Pages count from 1 and offsets from 0, so page 3 of 40 gives "80". Page 0 would give
            // a negative offset, which is why the callers clamp the page first.
            return juce::String ((juce::int64) pageSize * (juce::int64) (page - 1));
        }

        // Tells a missing field from one that is present but false or zero, which a plain lookup
        // cannot. Anything that is not a JSON object has no DynamicObject and answers false.
        bool hasKey (const juce::var& object, const char* key)
        {
            const auto* dynamic = object.getDynamicObject();
            return dynamic != nullptr && dynamic->hasProperty (key);
        }

        // Text that merely looks like a number does not count, and neither does a missing value.
        bool isNumber (const juce::var& value)
        {
            return value.isInt() || value.isInt64() || value.isDouble();
        }

        // The reference points into the caller's JSON, so that value must outlive the loop over
        // it. The last line relies on unexpected() not returning, since getArray() gives a null
        // pointer for anything but an array.
        const juce::Array<juce::var>& listOf (const juce::var& value, const char* detail)
        {
            if (!value.isArray())
                unexpected (detail);
            return *value.getArray();
        }

        // A value that is not a list, or a list with no entries, gives an empty string, so the
        // entry is read only when it exists.
        juce::String firstText (const juce::var& list)
        {
            return list.isArray() && list.size() > 0 ? text (list[0]) : juce::String();
        }

        juce::String answerOf (const juce::URL& url, bool post, const juce::String& headers, RequestCanceller* canceller)
        {
            auto stream = httpGet (url, post, searchTimeoutMs, headers, canceller);
            // toString (false) leaves the query parameters out of the address passed on here, so
            // neither the search words nor Jamendo's client_id are part of it.
            return readAnswer (*stream, url.toString (false));
        }
    } // namespace

    //==============================================================================
    juce::URL archiveSearchUrl (const juce::String& query, int page)
    {
        // The brackets around the query keep its own operators apart from the filters: "jazz OR
        // funk" becomes "(jazz OR funk) AND mediatype:audio ...". Without them the filters would
        // bind to "funk" alone.
        const auto q = "(" + query +
                       ") AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND licenseurl:(*creativecommons.org* OR "
                       "*publicdomain*)";
        auto url = juce::URL (archiveServer() + "/advancedsearch.php").withParameter ("q", q);
        // withParameter() appends and does not replace, so each pass adds one more "fl[]" to the
        // request. A field that parseArchiveResults() is to read has to be named here as well.
        for (const auto* field : { "identifier", "title", "creator", "licenseurl", "year", "subject", "downloads" })
            url = url.withParameter ("fl[]", field);
        return url.withParameter ("sort[]", "downloads desc")
            .withParameter ("rows", "40")
            .withParameter ("page", juce::String (std::max (1, page)))
            .withParameter ("output", "json");
    }

    // Each record describes an archive item, with no stream or download address filled in;
    // expandable is set instead, which the other parsers here do not do. A missing "response"
    // gives an empty value whose "docs" is empty too, so listOf() reports it.
    std::vector<OnlineTrack> parseArchiveResults (const juce::var& answer)
    {
        std::vector<OnlineTrack> tracks;
        const auto site = archiveServer();
        for (const auto& doc : listOf (answer["response"]["docs"], "no docs"))
        {
            // The identifier serves as the id, the fallback title and the tail of both the page
            // and artwork addresses, so a record without one is of no use and is skipped.
            const auto identifier = text (doc["identifier"]);
            if (identifier.isEmpty())
                continue;
            OnlineTrack t;
            t.id = identifier;
            t.source = archive;
            t.title = text (doc["title"]);
            if (t.title.isEmpty())
                t.title = identifier;
            t.artist = text (doc["creator"]);
            t.year = yearOf (text (doc["year"]));
            // The subject comes either as a list or as a single text. Only the first entry of a
            // list becomes the genre.
            const auto& subject = doc["subject"];
            t.genre = subject.isArray() ? firstText (subject) : text (subject);
            t.licenceUrl = text (doc["licenseurl"]);
            t.licence = licenceName (t.licenceUrl);
            t.pageUrl = site + "/details/" + identifier;
            t.artworkUrl = site + "/services/img/" + identifier;
            t.expandable = true;
            tracks.push_back (std::move (t));
        }
        return tracks;
    }

    //==============================================================================
    juce::URL jamendoSearchUrl (const juce::String& query, int page, const juce::String& clientId)
    {
        // The service takes an offset in tracks, not a page number: page 3 asks for offset 80. The
        // 40 given to offsetFor() must stay equal to "limit", or pages would overlap or leave
        // gaps. The "musicinfo" part of "include" brings the tags from which the parser takes the
        // genre.
        return juce::URL (jamendoServer() + "/v3.0/tracks/")
            .withParameter ("client_id", clientId.trim())
            .withParameter ("format", "json")
            .withParameter ("limit", "40")
            .withParameter ("offset", offsetFor (std::max (1, page), 40))
            .withParameter ("search", query)
            .withParameter ("include", "licenses musicinfo")
            .withParameter ("audioformat", "mp32")
            .withParameter ("audiodlformat", "mp32")
            .withParameter ("order", "relevance");
    }

    // Checks the status that the service puts inside the answer before it looks at the results, so
    // that a refusal is reported in the service's own words and not as a missing list.
    std::vector<OnlineTrack> parseJamendoResults (const juce::var& answer)
    {
        const auto& headers = answer["headers"];
        // An answer with no headers object skips the status check and is judged by its results
        // list alone.
        if (headers.isObject())
        {
            const auto status = text (headers["status"]);
            if (status != "success")
            {
                const auto message = text (headers["error_message"]);
                unexpected (message.isNotEmpty() ? message : status);
            }
        }

        std::vector<OnlineTrack> tracks;
        for (const auto& r : listOf (answer["results"], "no results"))
        {
            OnlineTrack t;
            t.id = text (r["id"]);
            t.source = jamendo;
            t.title = text (r["name"]);
            t.artist = text (r["artist_name"]);
            t.album = text (r["album_name"]);
            // Already in seconds, so it is not divided as Apple's and the BBC's are. Reading it as
            // text first lets a missing value leave the default duration in place.
            const auto duration = text (r["duration"]);
            if (duration.isNotEmpty())
                t.duration = duration.getDoubleValue();
            t.year = yearOf (text (r["releasedate"]));
            t.genre = firstText (r["musicinfo"]["tags"]["genres"]);
            t.licenceUrl = text (r["license_ccurl"]);
            t.licence = licenceName (t.licenceUrl);
            t.pageUrl = text (r["shareurl"]);
            t.streamUrl = text (r["audio"]);
            // A missing flag counts as permission. Only a flag that is present and false leaves
            // downloadUrl empty, while the stream address is kept either way.
            if (!hasKey (r, "audiodownload_allowed") || (bool) r["audiodownload_allowed"])
                t.downloadUrl = text (r["audiodownload"]);
            t.artworkUrl = text (r["album_image"]);
            // The album's picture comes first, and the track's own image is used only when there
            // is none.
            if (t.artworkUrl.isEmpty())
                t.artworkUrl = text (r["image"]);
            tracks.push_back (std::move (t));
        }
        return tracks;
    }

    //==============================================================================
    const std::map<juce::String, juce::String>& currencySymbols()
    {
        // Built on the first call and kept for the life of the program, so the returned reference
        // stays valid. The symbols outside ASCII are spelt as UTF-8 bytes and go through
        // CharPointer_UTF8, because juce::String's plain char constructor expects ASCII.
        static const std::map<juce::String, juce::String> symbols{
            { "USD", "$" },
            { "GBP", juce::String (juce::CharPointer_UTF8 ("\xc2\xa3")) },
            { "EUR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")) },
            { "JPY", juce::String (juce::CharPointer_UTF8 ("\xc2\xa5")) },
            { "AUD", "A$" },
            { "CAD", "CA$" },
            { "NZD", "NZ$" },
            { "INR", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xb9")) },
            { "KRW", juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xa9")) },
        };
        return symbols;
    }

    // Only the length is checked: "GB" gives "gb", while an empty region or a three-digit one such
    // as "419" falls back to "us".
    juce::String appleCountry (const juce::String& osRegion)
    {
        const auto code = osRegion.toUpperCase();
        return (code.length() == 2 ? code : juce::String ("US")).toLowerCase();
    }

    // The country selects the storefront, and with it the currency and prices that come back. The
    // page size of 50 appears both as "limit" and in the offset, and the two must change together:
    // page 2 starts at 50.
    juce::URL appleSearchUrl (const juce::String& query, int page, const juce::String& country)
    {
        return juce::URL (itunesServer() + "/search")
            .withParameter ("term", query)
            .withParameter ("media", "music")
            .withParameter ("entity", "song")
            .withParameter ("country", country)
            .withParameter ("limit", "50")
            .withParameter ("offset", offsetFor (std::max (1, page), 50));
    }

    namespace
    {
        // An empty currency is taken as USD. A currency in the table puts its symbol in front, so
        // 0.99 USD gives "$0.99"; any other puts its code behind, so 1.5 CHF gives "1.50 CHF".
        juce::String applePrice (double price, const juce::String& currencyText)
        {
            const auto currency = currencyText.isNotEmpty() ? currencyText.toUpperCase() : juce::String ("USD");
            std::ostringstream out;
            // A new stream takes the program's global locale, which might write a decimal comma or
            // group the digits. The classic locale must be set before the price is written.
            out.imbue (std::locale::classic());
            if (currency == "JPY" || currency == "KRW")
                out << price; // whole units: the default form, no forced decimals
            else
                out << std::fixed << std::setprecision (2) << price;
            const juce::String amount (out.str());

            const auto& symbols = currencySymbols();
            const auto symbol = symbols.find (currency);
            return symbol != symbols.end() ? symbol->second + amount : amount + " " + currency;
        }
    } // namespace

    std::vector<OnlineTrack> parseAppleResults (const juce::var& answer)
    {
        std::vector<OnlineTrack> tracks;
        for (const auto& r : listOf (answer["results"], "no results"))
        {
            // Rows that are not songs, or have no track id, are dropped, so a page can hold fewer
            // tracks than the limit asked for.
            const auto trackId = text (r["trackId"]);
            if (text (r["kind"]) != "song" || trackId.isEmpty())
                continue;
            OnlineTrack t;
            t.id = "apple:" + trackId;
            t.source = apple;
            t.title = text (r["trackName"]);
            t.artist = text (r["artistName"]);
            t.album = text (r["collectionName"]);
            // Milliseconds become seconds: 215000 gives 215.0. Without the key check a missing
            // length would be stored as 0 in place of the default.
            if (hasKey (r, "trackTimeMillis"))
                t.duration = (double) r["trackTimeMillis"] / 1000.0;
            t.year = yearOf (text (r["releaseDate"]));
            t.genre = text (r["primaryGenreName"]);
            // The extra parameter joins with "&" when the link already has a query and with "?"
            // when it has none. An empty link stays empty, since adding to it would make a page
            // address out of nothing but "?app=itunes".
            const auto view = text (r["trackViewUrl"]);
            if (view.isNotEmpty())
                t.pageUrl = view + (view.containsChar ('?') ? "&" : "?") + "app=itunes";
            t.streamUrl = text (r["previewUrl"]);
            // The size is part of the picture's address, so swapping that text asks for a larger
            // one. An address without "100x100bb" passes through unchanged.
            t.artworkUrl = text (r["artworkUrl100"]).replace ("100x100bb", "200x200bb");
            t.format = "m4a";
            if (hasKey (r, "trackPrice"))
            {
                // A price of zero or below is not shown as an amount; the price text then stays at
                // its default.
                const auto price = (double) r["trackPrice"];
                if (price > 0)
                    t.price = applePrice (price, text (r["currency"]));
            }
            tracks.push_back (std::move (t));
        }
        return tracks;
    }

    //==============================================================================
    juce::URL bbcSearchUrl (const juce::String& query, int page)
    {
        // The raw pointers need no delete: juce::var holds a DynamicObject by reference count, so
        // criteria belongs to body once it is set there, and body belongs to the temporary var
        // that is turned into text.
        auto* criteria = new juce::DynamicObject();
        // A zero-based offset held in 64 bits, like offsetFor(), but sent as a JSON number: page 3
        // gives 80.
        criteria->setProperty ("from", (juce::int64) 40 * (juce::int64) (std::max (1, page) - 1));
        criteria->setProperty ("size", 40);
        criteria->setProperty ("query", query);
        auto* body = new juce::DynamicObject();
        body->setProperty ("criteria", juce::var (criteria));
        // The search travels as a JSON body, so this address has to be fetched as a POST, which
        // searchOne() does by passing true to answerOf().
        return juce::URL (bbcServer() + "/api/sfx/search").withPOSTData (juce::JSON::toString (juce::var (body), true));
    }

    // The answer supplies the id and the descriptive fields; the licence is the same for each
    // track, and the page, stream and download addresses are put together from the id.
    std::vector<OnlineTrack> parseBbcResults (const juce::var& answer)
    {
        static const juce::String site{ "https://sound-effects.bbcrewind.co.uk" };
        const auto media = bbcMediaBase();
        std::vector<OnlineTrack> tracks;
        for (const auto& r : listOf (answer["results"], "no results"))
        {
            // The id goes into addresses unencoded, so only letters and digits pass.
            const auto id = text (r["id"]);
            if (id.isEmpty() || !id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"))
                continue;
            OnlineTrack t;
            t.id = "bbc:" + id;
            t.source = bbc;
            t.title = text (r["description"]).trim();
            if (t.title.isEmpty())
                t.title = id;
            t.artist = text (r["additionalMetadata"]["recordist"]);
            if (t.artist.isEmpty())
                t.artist = "BBC";
            t.album = text (r["additionalMetadata"]["locationText"]);
            // Milliseconds become seconds, so 12500 gives 12.5. A length that is not a JSON number
            // is passed over.
            if (isNumber (r["duration"]))
                t.duration = (double) r["duration"] / 1000.0;
            // A year of 1900 or earlier is treated as unknown and stored as 0.
            const auto year = yearOf (text (r["recordedDate"]));
            t.year = year > 1900 ? year : 0;
            const auto& categories = r["categories"];
            if (categories.isArray() && categories.size() > 0)
                t.genre = text (categories[0]["className"]);
            t.licence = bbcLicence;
            t.licenceUrl = bbcLicenceUrl;
            t.pageUrl = site + "/search?q=" + id;
            // Listening uses the mp3 and downloading uses the wav; format describes the download.
            t.streamUrl = media + "/mp3/" + id + ".mp3";
            t.downloadUrl = media + "/wav/" + id + ".wav";
            t.format = "wav";
            tracks.push_back (std::move (t));
        }
        return tracks;
    }

    //==============================================================================
    juce::URL deezerSearchUrl (const juce::String& query, int page)
    {
        // "index" counts tracks from zero, not pages, so page 2 asks for index 50, and the 50 must
        // match "limit".
        return juce::URL (deezerServer() + "/search")
            .withParameter ("q", query)
            .withParameter ("index", offsetFor (std::max (1, page), 50))
            .withParameter ("limit", "50");
    }

    // An error object inside the answer is reported first, with its message or, if that is empty,
    // its type. No licence, year or genre is set for these tracks.
    std::vector<OnlineTrack> parseDeezerResults (const juce::var& answer)
    {
        const auto& error = answer["error"];
        if (error.isObject())
        {
            const auto message = text (error["message"]);
            unexpected (message.isNotEmpty() ? message : text (error["type"]));
        }

        std::vector<OnlineTrack> tracks;
        for (const auto& r : listOf (answer["data"], "no data"))
        {
            const auto id = text (r["id"]);
            // A track is dropped for "readable" only when the flag is there and false; a missing
            // flag lets it through.
            if (text (r["type"]) != "track" || id.isEmpty() || (hasKey (r, "readable") && !(bool) r["readable"]))
                continue;
            OnlineTrack t;
            t.id = "deezer:" + id;
            t.source = deezer;
            t.title = text (r["title"]);
            t.artist = text (r["artist"]["name"]);
            t.album = text (r["album"]["title"]);
            // Already in seconds. Missing or unreadable text converts to 0, which the test below
            // keeps from overwriting the default.
            const auto duration = text (r["duration"]).getDoubleValue();
            if (duration > 0)
                t.duration = duration;
            t.pageUrl = text (r["link"]);
            t.streamUrl = text (r["preview"]);
            t.artworkUrl = text (r["album"]["cover_medium"]);
            t.format = "mp3";
            tracks.push_back (std::move (t));
        }
        return tracks;
    }

    //==============================================================================
    namespace
    {
        // Each case runs address, request and parser in one expression, so the parsed JSON lives
        // until its parser has copied out what it needs. A source with no case gives an empty
        // list, not an error.
        std::vector<OnlineTrack> searchOne (int source, const juce::String& query, int page, const juce::String& jamendoClientId,
                                            RequestCanceller* canceller)
        {
            switch (source)
            {
                case archive: return parseArchiveResults (parseJson (answerOf (archiveSearchUrl (query, page), false, {}, canceller)));
                case jamendo:
                    // Checked before the address is built, so a blank or all-space ID ends in a
                    // message the user can act on and no request is sent.
                    if (jamendoClientId.trim().isEmpty())
                        throw OnlineMusicError ("Add your Jamendo client ID in Settings to search Jamendo.");
                    return parseJamendoResults (
                        parseJson (answerOf (jamendoSearchUrl (query, page, jamendoClientId), false, {}, canceller)));
                case apple:
                {
                    const auto url = appleSearchUrl (query, page, appleCountry (juce::SystemStats::getUserRegion()));
                    return parseAppleResults (parseJson (answerOf (url, false, {}, canceller)));
                }
                case bbc: return parseBbcResults (parseJson (answerOf (bbcSearchUrl (query, page), true, bbcSearchHeaders, canceller)));
                case deezer: return parseDeezerResults (parseJson (answerOf (deezerSearchUrl (query, page), false, {}, canceller)));
                case store:
                {
                    // The catalogue as anyone sees it: no sign-in token, no filters.
                    const auto url = storeTracksQuery (storeApiBase (storeServer()), query, TunelarkFilters{}, page);
                    // This parser takes the raw body and reads the JSON itself, unlike the others.
                    // The empty map means that genre names come from genreName().
                    return parseStoreTracks (answerOf (url, false, {}, canceller), {});
                }
                default: return {};
            }
        }
    } // namespace

    // The entry point for a search by source. Only CatalogueUnavailable is caught and reworded;
    // other errors, such as the one for a missing Jamendo ID, reach the caller as they were
    // thrown.
    std::vector<OnlineTrack> search (int source, const juce::String& query, int page, const juce::String& jamendoClientId,
                                     RequestCanceller* canceller)
    {
        try
        {
            // The page is clamped here for all sources, so 0 or a negative number asks for the
            // first page.
            auto tracks = searchOne (source, query, std::max (1, page), jamendoClientId, canceller);
            // Titles read as their authors wrote them, whatever the catalogue
            // escaped (the store's parser decodes its own, once).
            if (source != store)
                for (auto& t : tracks)
                    for (auto* field : { &t.title, &t.artist, &t.album, &t.genre })
                        *field = decodeCharacterReferences (*field);
            return tracks;
        }
        catch (const CatalogueUnavailable& e)
        {
            // The user knows the catalogue by its name, not its server's.
            throw OnlineMusicError (e.sentenceFor (sourceName (source)));
        }
    }
} // namespace OnlineMusic
} // namespace tunelark
