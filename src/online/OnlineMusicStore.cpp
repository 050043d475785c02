/*
 * Builds track queries for the store's own API and turns its answers into OnlineTrack records.
 * storeApiBase() makes the root address that storeTracksQuery() extends, and parseStoreTracks()
 * checks the body for an error before giving each item to parseStoreTrack(). The helpers turn the
 * store's codes, slugs and cents into text for display. Names are decoded here, once, so callers
 * must not decode them again.
 */
#include "online/OnlineMusic.h"

#include <limits>

namespace tunelark
{
namespace OnlineMusic
{
    // Strips however many slashes end the server address, so the joined path has exactly one at
    // that point.
    juce::String storeApiBase (const juce::String& server)
    {
        auto base = server;
        while (base.endsWithChar ('/'))
            base = base.dropLastCharacters (1);
        return base + "/api/qvlx";
    }

    // A filter is sent only when it is set: empty text and a tempo of zero or below mean no limit.
    // A price filter other than "free" or "paid" is left out, not passed on. The page is held at 1
    // or more.
    juce::URL storeTracksQuery (const juce::String& apiBase, const juce::String& query, const TunelarkFilters& filters, int page)
    {
        auto url = juce::URL (apiBase + "/tracks");
        if (query.trim().isNotEmpty())
            url = url.withParameter ("q", query.trim());
        if (filters.genre.isNotEmpty())
            url = url.withParameter ("genre", filters.genre);
        if (filters.bpmMin > 0)
            url = url.withParameter ("bpm_min", juce::String (filters.bpmMin));
        if (filters.bpmMax > 0)
            url = url.withParameter ("bpm_max", juce::String (filters.bpmMax));
        if (filters.key.isNotEmpty())
            url = url.withParameter ("key", filters.key.toUpperCase());
        if (filters.price == "free" || filters.price == "paid")
            url = url.withParameter ("price", filters.price);
        if (filters.sort.isNotEmpty())
            url = url.withParameter ("sort", filters.sort);
        return url.withParameter ("page", juce::String (std::max (1, page))).withParameter ("page_size", "24");
    }

    // Makes a readable name from a slug: "drum-and-bass" gives "Drum and Bass". The two fixed
    // cases are names this rule would get wrong, as "R and B" and "Hip Hop". An empty slug gives
    // an empty name.
    juce::String genreName (const juce::String& slug)
    {
        if (slug == "r-and-b")
            return "R&B";
        if (slug == "hip-hop")
            return "Hip-Hop";
        juce::StringArray words;
        words.addTokens (slug, "-", {});
        // Doubled or outer hyphens leave empty words, which would show as extra spaces. Going
        // backwards keeps the indexes still to be visited valid after a removal.
        for (int i = words.size(); --i >= 0;)
            if (words[i].trim().isEmpty())
                words.remove (i);
        // Only the first letter changes and the rest of the word stays as it was. The loop works
        // on references, so it edits the array itself.
        for (auto& word : words)
            if (word != "and")
                word = word.substring (0, 1).toUpperCase() + word.substring (1);
        return words.joinIntoString (" ");
    }

    juce::String priceText (int cents)
    {
        if (cents <= 0)
            return "Free";
        // The padding keeps the cents at two digits: 1205 gives 12 and 5, written as "$12.05" and
        // not "$12.5".
        return "$" + juce::String (cents / 100) + "." + juce::String (cents % 100).paddedLeft ('0', 2);
    }

    namespace
    {
        bool hasKey (const juce::var& object, const char* key)
        {
            const auto* dynamic = object.getDynamicObject();
            return dynamic != nullptr && dynamic->hasProperty (key);
        }

        // A JSON number as an int, held inside int's range (a double outside
        // it has no int value).
        int clampedInt (const juce::var& value)
        {
            if (value.isInt())
                return (int) value;
            const auto d = (double) value;
            // Only NaN differs from itself. It is caught before the clamp, because no range
            // comparison would hold it and it cannot be converted to an int.
            if (!(d == d))
                return 0;
            // The limit is applied while the value is still a double: 3000000000 becomes
            // 2147483647. Any fraction is then cut off, so 99.9 gives 99.
            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
        }

        // A missing code reads as the DJ licence. A code not known here is shown as it stands, so
        // a new one is still visible.
        juce::String storeLicenceLabel (const juce::String& code)
        {
            if (code.isEmpty() || code == "tunelark_dj")
                return "DJ licence";
            if (code == "cc_by")
                return "CC BY";
            if (code == "cc_by_nc")
                return "CC BY-NC";
            if (code == "promo")
                return "Promo only";
            return code;
        }
    } // namespace

    // Does not reject an item without an id: storeId is then empty and id is just "tunelark:". The
    // caller has to test storeId, as parseStoreTracks() does.
    OnlineTrack parseStoreTrack (const juce::var& track, const std::map<juce::String, juce::String>& genreNames)
    {
        OnlineTrack t;
        t.storeId = text (track["id"]);
        t.id = "tunelark:" + t.storeId;
        t.source = store;
        t.storeSlug = text (track["slug"]);

        // Names read as their authors wrote them, whatever the store escaped,
        // as the catalogues' do.
        t.title = decodeCharacterReferences (text (track["title"]));
        // The mix name joins the title in brackets, so "Dawn" with "Extended Mix" becomes "Dawn
        // (Extended Mix)". A blank one adds no empty brackets.
        const auto mix = decodeCharacterReferences (text (track["mix_name"])).trim();
        if (mix.isNotEmpty())
            t.title << " (" << mix << ")";

        t.artist = decodeCharacterReferences (text (track["artist"]["name"]));

        const auto slug = text (track["genre"]);
        // A name supplied by the caller wins; a slug that is not in the map is spelt out by
        // genreName().
        const auto named = genreNames.find (slug);
        t.genre = named != genreNames.end() ? decodeCharacterReferences (named->second) : genreName (slug);

        const auto& bpm = track["bpm"];
        if (bpm.isInt() || bpm.isInt64() || bpm.isDouble())
            t.bpm = (double) bpm;

        t.key = text (track["key"]).toUpperCase();

        if (hasKey (track, "duration_sec"))
        {
            const auto seconds = (double) track["duration_sec"];
            if (seconds > 0)
                t.duration = seconds;
        }

        t.year = yearOf (text (track["release_date"]));
        // Spaces and hyphens go and letters become capitals, so the same code written in different
        // ways compares equal.
        t.isrc = text (track["isrc"]).removeCharacters ("- ").toUpperCase();

        t.licenceCode = text (track["licence"]);
        t.licence = storeLicenceLabel (t.licenceCode);

        // The order matters: is_free overrides the amount just read. With price_cents 499 and
        // is_free true, priceCents ends as 0 and the price text is left unset.
        if (hasKey (track, "price_cents"))
            t.priceCents = clampedInt (track["price_cents"]);
        if (hasKey (track, "is_free") && (bool) track["is_free"])
            t.priceCents = 0;
        else if (t.priceCents > 0)
            t.price = priceText (t.priceCents);

        t.artworkUrl = text (track["artwork_url"]);
        if (hasKey (track, "preview_start_sec"))
            t.previewStart = (double) track["preview_start_sec"];
        t.pageUrl = text (track["page_url"]);
        // Only a real true or false is taken, so a missing or null value leaves the default and is
        // not read as "not owned".
        if (track["owned"].isBool())
            t.owned = (bool) track["owned"];
        t.format = "wav";
        return t;
    }

    std::vector<OnlineTrack> parseStoreTracks (const juce::String& body, const std::map<juce::String, juce::String>& genreNames)
    {
        const auto answer = parseJson (body);
        // The store reports a failure inside the JSON, with the code at the top level and the
        // message nested under "error". This comes before the items check, so the store's message
        // is reported and not "no items".
        const auto code = text (answer["error_code"]);
        if (code.isNotEmpty())
        {
            const auto message = text (answer["error"]["message"]);
            unexpected (message.isNotEmpty() ? message : code);
        }
        const auto& items = answer["items"];
        if (!items.isArray())
            unexpected ("no items");

        std::vector<OnlineTrack> tracks;
        for (const auto& item : *items.getArray())
        {
            auto t = parseStoreTrack (item, genreNames);
            if (t.storeId.isNotEmpty())
                tracks.push_back (std::move (t));
        }
        return tracks;
    }
} // namespace OnlineMusic
} // namespace tunelark
