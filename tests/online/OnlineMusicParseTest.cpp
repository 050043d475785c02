/*
 * Feeds recorded and handwritten answers to the OnlineMusic parsers and compares the resulting
 * OnlineTrack fields, without a network. Most tests pass a fixture through parseJson and then
 * through the parser of one catalogue, check how many entries survive, and compare each track with
 * a table in the same order. They also fix the line between an empty result, which is a valid
 * answer, and a missing list or a reported error, which throws OnlineMusicError with a fixed
 * sentence. The store's list parser takes the raw text and does its own JSON parsing.
 */
#include "online/OnlineMusic.h"
#include "online/OnlineMusicFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Gives the message of an OnlineMusicError, or "(no error)" when the call returns. Other
// exceptions pass through, so a parser that fails in an unplanned way isn't mistaken for one that
// reports its error.
juce::String errorOf (const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const OnlineMusicError& e)
    {
        return juce::String (juce::CharPointer_UTF8 (e.what()));
    }
    return "(no error)";
}

// Keeps an absent duration apart from one of zero: an empty optional reads "none", a stored 0
// reads "0". The Jamendo table below relies on both.
juce::String durationText (const OnlineTrack& t)
{
    return t.duration ? OnlineMusic::text (*t.duration) : juce::String ("none");
}

// The service addresses the parsers build from, pointed somewhere recognisable.
struct Addresses
{
    // Has to exist before a parser runs, because page, artwork and media addresses are built while
    // parsing. One address ends in a slash and the other doesn't, yet the expected results have a
    // single slash at the join.
    ScopedEnv archive{ "TUNELARK_ARCHIVE_SERVER", "https://ia.test" };
    ScopedEnv media{ "TUNELARK_BBC_MEDIA_SERVER", "https://media.test/" };
};
} // namespace

TEST (OnlineMusicParse, InternetArchiveItems)
{
    Addresses addresses;
    const auto tracks = OnlineMusic::parseArchiveResults (OnlineMusic::parseJson (fixtures::archiveAnswer()));
    // Has to stop the test on failure: the loop below runs over tracks and indexes the table with
    // the same number, so an extra track would read past its end.
    ASSERT_EQ (tracks.size(), 3u) << "the element without an identifier is left out";

    // Shows what stands in for missing values: the identifier for a title, an empty text for
    // artist and genre, 0 for a year, and "Unknown licence" for a licence that isn't known.
    const struct
    {
        const char *id, *title, *artist;
        int year;
        const char *genre, *licence;
    } expected[]{
        { "live-park", "Live at the Park", "Kim, Lee", 1999, "techno", "CC BY-NC-SA 4.0" },
        { "untitled-tape", "untitled-tape", "Solo", 0, "", "CC0" },
        { "one-subject", "Ambient Works", "", 2004, "ambient", "Unknown licence" },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        EXPECT_EQ (t.id, expected[i].id);
        EXPECT_EQ (t.source, OnlineMusic::archive);
        EXPECT_EQ (t.title, expected[i].title);
        EXPECT_EQ (t.artist, expected[i].artist);
        EXPECT_EQ (t.year, expected[i].year) << t.id;
        EXPECT_EQ (t.genre, expected[i].genre) << t.id;
        EXPECT_EQ (t.licence, expected[i].licence) << t.id;
        EXPECT_EQ (t.pageUrl, "https://ia.test/details/" + t.id);
        EXPECT_EQ (t.artworkUrl, "https://ia.test/services/img/" + t.id);
        // An archive item stands for a whole collection entry, not one playable file. It is marked
        // expandable and has no stream, download or duration of its own yet.
        EXPECT_TRUE (t.expandable);
        EXPECT_TRUE (t.streamUrl.isEmpty() && t.downloadUrl.isEmpty() && t.album.isEmpty());
        EXPECT_FALSE (t.duration.has_value());
        EXPECT_EQ (t.format, "mp3");
    }
    // The short licence name in the table and this address belong together: "by-nc-sa/4.0" is
    // shown as "CC BY-NC-SA 4.0".
    EXPECT_EQ (tracks[0].licenceUrl, "https://creativecommons.org/licenses/by-nc-sa/4.0/");

    // A response object without its docs list is an error even when the count says 0, while an
    // empty docs list is a valid result without tracks.
    EXPECT_EQ (errorOf ([] { OnlineMusic::parseArchiveResults (OnlineMusic::parseJson (R"({"response": {"numFound": 0}})")); }),
               "The catalogue returned an unexpected response (no docs).");
    EXPECT_TRUE (OnlineMusic::parseArchiveResults (OnlineMusic::parseJson (R"({"response": {"docs": []}})")).empty());
}

TEST (OnlineMusicParse, JamendoTracks)
{
    const auto tracks = OnlineMusic::parseJamendoResults (OnlineMusic::parseJson (fixtures::jamendoAnswer()));
    ASSERT_EQ (tracks.size(), 4u) << "Jamendo leaves nothing out";

    // Track 1002 has a duration of 0 that is kept as "0", while 1003 has none at all. Fractions
    // survive too, as 12.5 shows. A track without a download address, like 1002, stays in the
    // list.
    const struct
    {
        const char *id, *title, *duration, *genre, *download, *artwork;
        int year;
    } expected[]{
        { "1001", "Sunrise", "215", "electronic", "https://dl.test/1001.mp3", "https://img.test/album.jpg", 2012 },
        { "1002", "Closed", "0", "", "", "https://img.test/track.jpg", 0 },
        { "1003", "Open", "none", "", "https://dl.test/1003.mp3", "", 0 },
        { "1004", "Allowed", "12.5", "", "https://dl.test/1004.mp3", "", 0 },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        EXPECT_EQ (t.id, expected[i].id);
        EXPECT_EQ (t.source, OnlineMusic::jamendo);
        EXPECT_EQ (t.title, expected[i].title);
        EXPECT_EQ (durationText (t), expected[i].duration) << t.id;
        EXPECT_EQ (t.genre, expected[i].genre) << t.id;
        EXPECT_EQ (t.downloadUrl, expected[i].download) << t.id;
        EXPECT_EQ (t.artworkUrl, expected[i].artwork) << t.id;
        EXPECT_EQ (t.year, expected[i].year) << t.id;
        EXPECT_EQ (t.format, "mp3");
    }
    // The remaining fields are checked on the first track only, as it is the one filled in
    // completely.
    EXPECT_EQ (tracks[0].artist, "Nova");
    EXPECT_EQ (tracks[0].album, "First Light");
    EXPECT_EQ (tracks[0].licence, "CC BY-SA 3.0");
    EXPECT_EQ (tracks[0].pageUrl, "https://jamendo.test/track/1001");
    EXPECT_EQ (tracks[0].streamUrl, "https://stream.test/1001.mp3");

    // The service's message is used first, and its status only if the message is empty, so the
    // second case reads "throttled". A failed status counts even though the first body also holds
    // a valid, empty results list. The third reports success but has no list, which is an error of
    // its own.
    const struct
    {
        const char* body;
        const char* error;
    } errors[]{
        { R"({"headers": {"status": "failed", "error_message": "Your credential is not authorized."}, "results": []})",
          "The catalogue returned an unexpected response (Your credential is not authorized.)." },
        { R"({"headers": {"status": "throttled", "error_message": ""}})", "The catalogue returned an unexpected response (throttled)." },
        { R"({"headers": {"status": "success"}})", "The catalogue returned an unexpected response (no results)." },
    };
    for (const auto& e : errors)
        EXPECT_EQ (errorOf ([&] { OnlineMusic::parseJamendoResults (OnlineMusic::parseJson (e.body)); }), e.error) << e.body;
    EXPECT_TRUE (OnlineMusic::parseJamendoResults (OnlineMusic::parseJson (R"({"results": []})")).empty()) << "headers are optional";
}

TEST (OnlineMusicParse, DeezerTracks)
{
    const auto tracks = OnlineMusic::parseDeezerResults (OnlineMusic::parseJson (fixtures::deezerAnswer()));
    ASSERT_EQ (tracks.size(), 2u) << "albums, entries without id and unreadable tracks are left out";
    // The catalogue's own number gets the prefix "deezer:", which keeps it from clashing with the
    // same number in another catalogue.
    EXPECT_EQ (tracks[0].id, "deezer:3135556");
    EXPECT_EQ (tracks[0].source, OnlineMusic::deezer);
    EXPECT_EQ (tracks[0].title, "Harder, Better");
    EXPECT_EQ (tracks[0].artist, "Duo");
    EXPECT_EQ (tracks[0].album, "Discovery");
    EXPECT_EQ (durationText (tracks[0]), "224");
    EXPECT_EQ (tracks[0].pageUrl, "https://deezer.test/track/3135556");
    EXPECT_EQ (tracks[0].streamUrl, "https://cdn.test/preview.mp3");
    EXPECT_EQ (tracks[0].artworkUrl, "https://cdn.test/cover-medium.jpg");
    // Deezer tracks offer a preview to stream but nothing to download, so both the download
    // address and the licence stay empty.
    EXPECT_TRUE (tracks[0].downloadUrl.isEmpty() && tracks[0].licence.isEmpty());
    EXPECT_EQ (tracks[0].year, 0);
    // Position 1 is the next usable entry of the fixture; entries left out before it leave no gap.
    EXPECT_EQ (tracks[1].id, "deezer:42");
    EXPECT_EQ (durationText (tracks[1]), "none") << "a duration of 0 is none";

    // The message comes first, then the type. The first and third cases end in the same sentence
    // for different reasons: in the first "no data" is the service's own message, in the third it
    // names the missing data list.
    const struct
    {
        const char* body;
        const char* error;
    } errors[]{
        { R"({"error": {"type": "DataException", "message": "no data", "code": 800}})",
          "The catalogue returned an unexpected response (no data)." },
        { R"({"error": {"type": "QuotaException", "message": ""}})", "The catalogue returned an unexpected response (QuotaException)." },
        { R"({"total": 0})", "The catalogue returned an unexpected response (no data)." },
    };
    for (const auto& e : errors)
        EXPECT_EQ (errorOf ([&] { OnlineMusic::parseDeezerResults (OnlineMusic::parseJson (e.body)); }), e.error) << e.body;
}

TEST (OnlineMusicParse, AppleSongs)
{
    const auto tracks = OnlineMusic::parseAppleResults (OnlineMusic::parseJson (fixtures::appleAnswer()));
    ASSERT_EQ (tracks.size(), 2u) << "videos and songs without an id are left out";
    // The reference stays valid because tracks isn't changed after the parse.
    const auto& song = tracks[0];
    EXPECT_EQ (song.id, "apple:1440857781");
    EXPECT_EQ (song.source, OnlineMusic::apple);
    EXPECT_EQ (song.title, "Midnight City");
    EXPECT_EQ (song.artist, "M83");
    EXPECT_EQ (song.album, "Hurry Up");
    EXPECT_EQ (durationText (song), "215");
    EXPECT_EQ (song.year, 2011);
    EXPECT_EQ (song.genre, "Electronic");
    // The app parameter joins a page address that already has a query with "&". The second song
    // has no query, so there it starts one with "?".
    EXPECT_EQ (song.pageUrl, "https://music.test/song/1440857781?uo=4&app=itunes");
    EXPECT_EQ (song.streamUrl, "https://audio.test/preview.m4a");
    EXPECT_EQ (song.artworkUrl, "https://art.test/200x200bb.jpg");
    EXPECT_EQ (song.format, "m4a");
    EXPECT_EQ (song.price, "$1.29");
    EXPECT_TRUE (song.downloadUrl.isEmpty() && song.licence.isEmpty());

    // A song with little more than its id is still accepted; absent values become an empty price
    // and no duration.
    const auto& bare = tracks[1];
    EXPECT_EQ (durationText (bare), "none");
    EXPECT_EQ (bare.pageUrl, "https://music.test/song/7?app=itunes");
    EXPECT_EQ (bare.artworkUrl, "https://art.test/cover.jpg");
    EXPECT_EQ (bare.price, "");

    // Prices, each in a song of its own.
    const struct
    {
        // A var, so that a row can hold a whole number, a fraction or a text. The last row gives
        // the price as the text "1.25" and expects the same result as for a number.
        juce::var price;
        const char* currency;
        const char* text;
    } prices[]{
        { 1.29, "usd", "$1.29" },
        { 0.99, "EUR",
          "\xe2\x82\xac"
          "0.99" },
        { 250, "JPY",
          "\xc2\xa5"
          "250" },
        { 1200.5, "KRW",
          "\xe2\x82\xa9"
          "1200.5" },
        { 1.5, "CHF", "1.50 CHF" },
        { 2, "", "$2.00" },
        { 0.69, "GBP",
          "\xc2\xa3"
          "0.69" },
        { 1.99, "AUD", "A$1.99" },
        { 0, "USD", "" },
        { -1, "USD", "" },
        { "1.25", "USD", "$1.25" },
    };
    for (const auto& p : prices)
    {
        // The raw pointer needs no delete: a DynamicObject is reference counted, and the juce::var
        // it is wrapped in below takes ownership.
        auto* element = new juce::DynamicObject();
        element->setProperty ("kind", "song");
        // Kind and id are both required. Without either the song would be left out and there would
        // be no price to look at.
        element->setProperty ("trackId", 1);
        element->setProperty ("trackPrice", p.price);
        element->setProperty ("currency", p.currency);
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("results", juce::Array<juce::var>{ juce::var (element) });
        const auto parsed = OnlineMusic::parseAppleResults (juce::var (answer));
        ASSERT_EQ (parsed.size(), 1u);
        // The expected text is decoded as UTF-8 explicitly, since a plain const char* isn't meant
        // to carry bytes above 127 into a juce::String.
        EXPECT_EQ (parsed[0].price, juce::String (juce::CharPointer_UTF8 (p.text))) << p.price.toString() << " " << p.currency;
    }

    // A resultCount of 0 doesn't replace the list: without results the answer is an error.
    EXPECT_EQ (errorOf ([] { OnlineMusic::parseAppleResults (OnlineMusic::parseJson (R"({"resultCount": 0})")); }),
               "The catalogue returned an unexpected response (no results).");
}

TEST (OnlineMusicParse, BbcSoundEffects)
{
    Addresses addresses;
    const auto tracks = OnlineMusic::parseBbcResults (OnlineMusic::parseJson (fixtures::bbcAnswer()));
    // The id becomes part of the media addresses below, so ids with other characters are dropped,
    // not escaped.
    ASSERT_EQ (tracks.size(), 4u) << "ids with a hyphen, a dot or a slash are left out";

    // Without a description the id serves as the title, and without a named recordist the artist
    // is "BBC". Fractions of a second are kept, as in 5.25 and 0.5.
    const struct
    {
        const char *id, *title, *artist, *album, *duration, *genre;
        int year;
    } expected[]{
        { "07070001", "Rain on a tin roof", "Jane Field", "Norfolk", "5.25", "Weather", 1985 },
        { "NHU05001", "NHU05001", "BBC", "", "none", "", 0 },
        { "X1", "X1", "BBC", "", "none", "", 0 },
        { "Y2", "Wind", "BBC", "", "0.5", "", 1901 },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        const juce::String id (expected[i].id);
        EXPECT_EQ (t.id, "bbc:" + id);
        EXPECT_EQ (t.source, OnlineMusic::bbc);
        EXPECT_EQ (t.title, expected[i].title);
        EXPECT_EQ (t.artist, expected[i].artist);
        EXPECT_EQ (t.album, expected[i].album);
        EXPECT_EQ (durationText (t), expected[i].duration) << id;
        EXPECT_EQ (t.genre, expected[i].genre) << id;
        EXPECT_EQ (t.year, expected[i].year) << id;
        // Licence, licence address and format are the same for each BBC track, so they are
        // compared with constants and not with the table.
        EXPECT_EQ (t.licence, "RemArc");
        EXPECT_EQ (t.licenceUrl, OnlineMusic::bbcLicenceUrl);
        EXPECT_EQ (t.pageUrl, "https://sound-effects.bbcrewind.co.uk/search?q=" + id);
        // Stream and download differ in folder and ending: "X1" gives mp3/X1.mp3 to listen to and
        // wav/X1.wav to keep, which is why the format says wav.
        EXPECT_EQ (t.streamUrl, "https://media.test/mp3/" + id + ".mp3");
        EXPECT_EQ (t.downloadUrl, "https://media.test/wav/" + id + ".wav");
        EXPECT_EQ (t.format, "wav");
    }
    // Here results exists but is an object, not a list, and that is treated like a missing one.
    EXPECT_EQ (errorOf ([] { OnlineMusic::parseBbcResults (OnlineMusic::parseJson (R"({"results": {}})")); }),
               "The catalogue returned an unexpected response (no results).");
}

// The store's names read as written, decoded once, as the catalogues' are.
TEST (OnlineMusicParse, StoreTracksDecodeCharacterReferencesOnce)
{
    // The display name carries a reference as well, so names from this table have to be decoded
    // like those in the track.
    const std::map<juce::String, juce::String> genreNames{ { "lounge", "Caf&eacute; Lounge" } };
    const auto track = OnlineMusic::parseStoreTrack (
        OnlineMusic::parseJson (R"({"id": "t9", "title": "Caf&eacute; &amp; Bar", "mix_name": "M&oslash;ller&#8217;s Dub",
                                   "artist": {"name": "M&oslash;ller &amp;amp; Co"}, "genre": "lounge"})"),
        genreNames);
    // The mix name is appended to the title in brackets after both are decoded. Named references
    // such as &oslash; and numeric ones such as &#8217; are both covered.
    EXPECT_EQ (track.title, juce::String::fromUTF8 ("Caf\xc3\xa9 & Bar (M\xc3\xb8ller\xe2\x80\x99s Dub)"));
    // "&amp;amp;" becomes "&amp;" after one pass. A second pass would turn it into a bare "&", so
    // this line is what catches decoding twice.
    EXPECT_EQ (track.artist, juce::String::fromUTF8 ("M\xc3\xb8ller &amp; Co"));
    EXPECT_EQ (track.genre, juce::String::fromUTF8 ("Caf\xc3\xa9 Lounge"));
}

TEST (OnlineMusicParse, StoreTracks)
{
    // Only one genre has an entry here, so the other names expected in the table below have to
    // come about without this map.
    const std::map<juce::String, juce::String> genreNames{ { "ukg", "UK Garage" } };
    const auto tracks = OnlineMusic::parseStoreTracks (fixtures::storeAnswer(), genreNames);
    ASSERT_EQ (tracks.size(), 4u) << "the track without an id is left out";

    const auto& full = tracks[0];
    // The prefixed id is unique across catalogues, while storeId keeps the bare one the store
    // itself uses.
    EXPECT_EQ (full.id, "tunelark:t1");
    EXPECT_EQ (full.storeId, "t1");
    EXPECT_EQ (full.source, OnlineMusic::store);
    EXPECT_EQ (full.storeSlug, "night-drive");
    EXPECT_EQ (full.title, "Night Drive (Extended Mix)");
    EXPECT_EQ (full.artist, "Kai");
    EXPECT_EQ (full.genre, "UK Garage");
    // Comparing doubles for equality is fine here, since 124.5 and the preview start of 30 can be
    // represented exactly.
    EXPECT_EQ (full.bpm, 124.5);
    EXPECT_EQ (full.key, "8A");
    EXPECT_EQ (durationText (full), "312");
    EXPECT_EQ (full.year, 2023);
    EXPECT_EQ (full.isrc, "GBABC2300001");
    EXPECT_EQ (full.licenceCode, "cc_by");
    EXPECT_EQ (full.licence, "CC BY");
    // The price is kept twice, as a number of cents and as text: 199 becomes "$1.99" and 1000
    // becomes "$10.00". With 0 cents the text is empty and not "$0.00".
    EXPECT_EQ (full.priceCents, 199);
    EXPECT_EQ (full.price, "$1.99");
    EXPECT_EQ (full.artworkUrl, "https://store.test/a.jpg");
    EXPECT_EQ (full.previewStart, 30.0);
    EXPECT_EQ (full.pageUrl, "https://store.test/t/night-drive");
    // Stops the test if the value is absent, because the next line dereferences the optional.
    ASSERT_TRUE (full.owned.has_value());
    EXPECT_TRUE (*full.owned);
    EXPECT_EQ (full.format, "wav");
    EXPECT_TRUE (full.downloadUrl.isEmpty() && full.streamUrl.isEmpty());

    // The first row repeats the track checked above, so the table lines up with the list index. A
    // bpm or year of 0 means that none is known.
    const struct
    {
        const char *title, *genre, *licence, *price;
        int priceCents, year;
        double bpm;
        const char* duration;
        bool ownedSet;
    } expected[]{
        { "Night Drive (Extended Mix)", "UK Garage", "CC BY", "$1.99", 199, 2023, 124.5, "312", true },
        { "Free One", "Drum and Bass", "DJ licence", "", 0, 0, 0, "none", false },
        { "Plain", "", "exclusive", "", 0, 0, 124, "none", false },
        { "Paid", "Hip-Hop", "Promo only", "$10.00", 1000, 0, 0, "none", false },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        EXPECT_EQ (t.title, expected[i].title);
        EXPECT_EQ (t.genre, expected[i].genre) << t.title;
        EXPECT_EQ (t.licence, expected[i].licence) << t.title;
        EXPECT_EQ (t.price, expected[i].price) << t.title;
        EXPECT_EQ (t.priceCents, expected[i].priceCents) << t.title;
        EXPECT_EQ (t.year, expected[i].year) << t.title;
        EXPECT_EQ (t.bpm, expected[i].bpm) << t.title;
        EXPECT_EQ (durationText (t), expected[i].duration) << t.title;
        // owned has three states: true, false and not stated. Only the first track states it, and
        // the others have to stay unset instead of turning into false.
        EXPECT_EQ (t.owned.has_value(), expected[i].ownedSet) << t.title;
    }

    // The message inside error is preferred and the error_code is used without one. In the second
    // case the error wins although an empty items list is there too. The last case can be tested
    // here because this parser starts from raw text.
    const struct
    {
        const char* body;
        const char* error;
    } errors[]{
        { R"({"error_code": "rate_limited"})", "The catalogue returned an unexpected response (rate_limited)." },
        { R"({"error_code": "bad_query", "error": {"message": "The query is too long."}, "items": []})",
          "The catalogue returned an unexpected response (The query is too long.)." },
        { R"({"items": {}})", "The catalogue returned an unexpected response (no items)." },
        { "<html>maintenance</html>", "The catalogue returned an unexpected response (not JSON)." },
    };
    for (const auto& e : errors)
        EXPECT_EQ (errorOf ([&] { OnlineMusic::parseStoreTracks (e.body, {}); }), e.error) << e.body;
    // Neither an empty list nor an empty genre table is an error.
    EXPECT_TRUE (OnlineMusic::parseStoreTracks (R"({"items": []})", {}).empty());

    // A single track object never fails, whatever it holds.
    for (const auto* odd : { "null", "[]", "\"text\"", "{\"price_cents\": 1e300, \"is_free\": \"yes\"}" })
        EXPECT_NO_THROW (OnlineMusic::parseStoreTrack (juce::JSON::parse (juce::String (odd)), {})) << odd;
    // 1e300 doesn't fit an int, and converting such a double directly is undefined behaviour in
    // C++. The price has to be limited to the largest int instead.
    EXPECT_EQ (OnlineMusic::parseStoreTrack (juce::JSON::parse (R"({"id": "x", "price_cents": 1e300})"), {}).priceCents,
               std::numeric_limits<int>::max());
}
