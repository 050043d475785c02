/*
 * Checks the parts of the online catalogue code that work without a server: labels, encoding,
 * conversion of JSON values, sorting, addresses and file names. Many tests walk a table of inputs
 * and expected results and print the input on failure, so a new case is usually one more row.
 * Errors are compared as text through errorOf(), and byte strings beyond ASCII go through utf8().
 * The encoding test needs /usr/bin/python3. The tests of addresses and folders change environment
 * variables through ScopedEnv inside blocks, so one setting doesn't reach the next.
 */
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// juce::String takes a plain char pointer for ASCII, so UTF-8 bytes have to be marked as such.
juce::String utf8 (const char* bytes)
{
    return juce::String (juce::CharPointer_UTF8 (bytes));
}

// Group size 0 writes the digits without gaps: "é" becomes "c3a9".
juce::String hexOf (const juce::String& text)
{
    return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
}

// Reads the message as UTF-8, so accented sentences compare equal. Only OnlineMusicError is
// caught; another exception fails the test.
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
} // namespace

TEST (OnlineMusicBasics, SourceNamesAndTheDefaultRecord)
{
    const char* names[]{ "Internet Archive", "Jamendo", "Apple Music", "BBC Sound Effects", "Deezer", "Brindlemix Store" };
    // The position in the table is the source's number, so the order of the names matters. A
    // number past either end gives an empty name.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (OnlineMusic::sourceName (i), names[i]);
    EXPECT_EQ (OnlineMusic::sourceName (6), "");
    EXPECT_EQ (OnlineMusic::sourceName (-1), "");

    // Duration and ownership can be unset, which differs from 0 seconds and from not owned. Year
    // and price have no such state and start at 0.
    const OnlineTrack t;
    EXPECT_EQ (t.format, "mp3");
    EXPECT_FALSE (t.duration.has_value());
    EXPECT_FALSE (t.owned.has_value());
    EXPECT_FALSE (t.expandable);
    EXPECT_EQ (t.year, 0);
    EXPECT_EQ (t.priceCents, 0);

    // The error keeps its sentence as UTF-8.
    const auto sentence = utf8 ("Caf\xc3\xa9 isn't reachable.");
    EXPECT_EQ (errorOf ([&] { throw OnlineMusicError (sentence); }), sentence);
}

TEST (OnlineMusicBasics, LicenceLabels)
{
    // Text that is no Creative Commons address comes back unchanged, and addresses match whatever
    // their case. After the kind, a version is taken if there is one: "by/3.0/us" gives "CC BY
    // 3.0" without the country, and "by/legalcode" gives just "CC BY". A missing or blank kind
    // leaves the general name.
    const struct
    {
        const char* address;
        const char* label;
    } cases[]{
        { "", "Unknown licence" },
        { "All rights reserved", "All rights reserved" },
        { "https://creativecommons.org/PublicDomain/Zero/1.0/", "CC0" },
        { "http://creativecommons.org/publicdomain/mark/1.0/", "Public domain" },
        { "https://creativecommons.org/licenses/", "Creative Commons" },
        { "https://creativecommons.org/licenses/ / /", "Creative Commons" },
        { "https://creativecommons.org/licenses/by-nc-sa/4.0/", "CC BY-NC-SA 4.0" },
        { "http://creativecommons.org/licenses/by/3.0/us/", "CC BY 3.0" },
        { "http://creativecommons.org/licenses/by/legalcode", "CC BY" },
        { "HTTP://CREATIVECOMMONS.ORG/LICENSES/BY-SA/2.5/", "CC BY-SA 2.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OnlineMusic::licenceName (c.address), c.label) << c.address;
}

TEST (OnlineMusicBasics, PercentEncodingMatchesPythonsQuoteWithTheSameSafeSet)
{
    // Starts at 1, because a zero character would end the string.
    juce::String everyAscii;
    for (int c = 1; c < 128; ++c)
        everyAscii << juce::String::charToString ((juce::juce_wchar) c);
    const juce::String inputs[]{
        "",
        "plain",
        "a b",
        "path/to:file@x",
        "100% ?#\"",
        "line\nfeed\x01",
        utf8 ("Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0"),
        utf8 ("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5"),
        everyAscii,
    };

    // Python's quote() serves as the reference. The inputs travel as hexadecimal digits, so
    // newlines, control characters and non-ASCII text reach it unchanged, and a[1:] drops the
    // leading x. "a b" is sent as "x612062" and printed as "a%20b". The safe characters given here
    // have to be the ones percentEncode() leaves alone.
    juce::StringArray command{ "/usr/bin/python3", "-c",
                               "import sys, urllib.parse\n"
                               "for a in sys.argv[1:]:\n"
                               "    print(urllib.parse.quote(bytes.fromhex(a[1:]), safe=\"-._~!$&'()*+,;=:@/\"))\n" };
    for (const auto& input : inputs)
        command.add ("x" + hexOf (input)); // never an empty argument
    juce::String output;
    ASSERT_TRUE (runProgram (command, &output)) << "python3 is installed by tools/setup";
    juce::StringArray expected;
    // The empty first input prints an empty line, which survives because only the end is trimmed.
    // An input with empty output must therefore not come last. Newlines inside inputs are encoded,
    // so each result takes one line.
    expected.addLines (output.trimEnd());
    ASSERT_EQ (expected.size(), (int) std::size (inputs));

    for (size_t i = 0; i < std::size (inputs); ++i)
        EXPECT_EQ (OnlineMusic::percentEncode (inputs[i]), expected[(int) i]) << inputs[i];

    EXPECT_EQ (OnlineMusic::percentEncode ("a b/c:d\n"), "a%20b/c:d%0A");
    // Encoding goes byte by byte, so one accented letter gives two escapes.
    EXPECT_EQ (OnlineMusic::percentEncode (utf8 ("\xc3\xa9")), "%C3%A9");
}

TEST (OnlineMusicBasics, JsonValuesAsText)
{
    const auto parsed = [] (const char* json) { return juce::JSON::parse (juce::String (json)); };
    // An array keeps its strings and skips numbers, nulls and booleans. Whole doubles lose their
    // decimal point, and others get six significant digits, so 3.14159265 ends as "3.14159" and
    // 1e15 as "1e+15". The value -9000000000 doesn't fit in 32 bits and must not be narrowed.
    // Objects and empty values give no text.
    const struct
    {
        juce::var value;
        const char* text;
    } cases[]{
        { juce::var ("words"), "words" },
        { parsed (R"(["a", 1, "b", null, true, "c"])"), "a, b, c" },
        { parsed ("[]"), "" },
        { juce::var (42), "42" },
        { juce::var ((juce::int64) -9000000000LL), "-9000000000" },
        { juce::var (12.0), "12" },
        { juce::var (-3.0), "-3" },
        { juce::var (2.5), "2.5" },
        { juce::var (3.14159265), "3.14159" },
        { juce::var (1e15), "1e+15" },
        { juce::var (0.1), "0.1" },
        { juce::var (true), "true" },
        { juce::var (false), "false" },
        { juce::var(), "" },
        { parsed (R"({"a": 1})"), "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OnlineMusic::text (c.value), c.text) << juce::JSON::toString (c.value, true);

    const auto object = parsed (R"({"n": null})");
    EXPECT_EQ (OnlineMusic::text (object["n"]), "");
    // Looking up a member of a missing member is allowed and gives an empty value, so nested
    // fields can be read without checks in between.
    EXPECT_EQ (OnlineMusic::text (object["missing"]["deeper"]), "");
}

TEST (OnlineMusicBasics, YearsOfDateTexts)
{
    // The date has to begin with four digits. "c. 1980" therefore gives 0 although it contains a
    // year, and "0042" is read as 42.
    const struct
    {
        const char* date;
        int year;
    } cases[]{ { "2023-05-01", 2023 }, { "1999", 1999 }, { "99", 0 }, { "", 0 }, { "c. 1980", 0 }, { "19x9-01-01", 0 }, { "0042", 42 } };
    for (const auto& c : cases)
        EXPECT_EQ (OnlineMusic::yearOf (c.date), c.year) << c.date;
}

TEST (OnlineMusicBasics, ItemFilesSortByNumberThenTitleBytes)
{
    std::vector<OnlineMusic::ItemFile> files;
    // Entries 0 and 4 are equal in number and title, so their order in the result shows whether
    // the sort is stable.
    const std::pair<int, const char*> listed[]{ { 2, "b" }, { 999, "a" }, { 1, "z" }, { 2, "A" }, { 2, "b" } };
    for (size_t i = 0; i < std::size (listed); ++i)
    {
        OnlineTrack t;
        t.title = listed[i].second;
        t.id = juce::String ((int) i); // to see that equal entries keep their order
        files.emplace_back (listed[i].first, t);
    }
    OnlineMusic::sortItemFiles (files);

    juce::StringArray order;
    for (const auto& f : files)
        order.add (juce::String (f.first) + f.second.title + f.second.id);
    // Each group is number, title and original position: "2A3" is number 2, title "A", entry 3.
    // "A" precedes "b" within number 2, and 999 comes last in spite of its title.
    EXPECT_EQ (order.joinIntoString (" "), "1z2 2A3 2b0 2b4 999a1");

    // Byte order, no locale: upper case before lower case, é after z.
    std::vector<OnlineMusic::ItemFile> titles;
    // The first bytes are 7a, c3, 5a and 61, hence the order Z, a, z, é.
    for (const auto* title : { "z", "\xc3\xa9", "Z", "a" })
    {
        OnlineTrack t;
        t.title = utf8 (title);
        titles.emplace_back (1, t);
    }
    OnlineMusic::sortItemFiles (titles);
    EXPECT_EQ (titles[0].second.title, "Z");
    EXPECT_EQ (titles[1].second.title, "a");
    EXPECT_EQ (titles[2].second.title, "z");
    EXPECT_EQ (titles[3].second.title, utf8 ("\xc3\xa9"));
}

TEST (OnlineMusicBasics, JsonAnswersThatAreNoJsonOrNestTooDeep)
{
    const auto notJson = juce::String ("The catalogue returned an unexpected response (not JSON).");
    // The last two are well-formed but too deep. JUCE's parser calls itself for nested values, so
    // 100000 brackets could exhaust the stack if they reached it. The last case is one level over
    // the limit, the smallest depth to be refused.
    const juce::String refused[]{
        "",
        "   \n",
        "<!DOCTYPE html><html><body>Service unavailable</body></html>",
        "{\"a\": ",
        "not json at all",
        juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000),
        juce::String::repeatedString ("{\"a\":", OnlineMusic::maxJsonDepth + 1) + "1" +
            juce::String::repeatedString ("}", OnlineMusic::maxJsonDepth + 1),
    };
    // The body is cut to 60 characters to keep the failure message readable.
    for (const auto& body : refused)
        EXPECT_EQ (errorOf ([&] { OnlineMusic::parseJson (body); }), notJson) << body.substring (0, 60);

    // As deep as allowed still parses; brackets inside strings of either quote don't count.
    const auto deepest =
        juce::String::repeatedString ("[", OnlineMusic::maxJsonDepth) + juce::String::repeatedString ("]", OnlineMusic::maxJsonDepth);
    // Exactly at the limit, the counterpart of the case one level deeper above.
    EXPECT_TRUE (OnlineMusic::parseJson (deepest).isArray());
    // The real depth is two, an object holding an array. The second string is in single quotes and
    // contains an escaped quote followed by another bracket, so a scan that took that quote for
    // the end would miscount from there on.
    const auto bracketsInStrings =
        "{\"a\": [\"" + juce::String::repeatedString ("[{", 200) + "\", '" + juce::String::repeatedString ("[", 200) + "\\' [']}";
    EXPECT_EQ (OnlineMusic::parseJson (bracketsInStrings)["a"].size(), 2);

    EXPECT_EQ (errorOf ([] { OnlineMusic::unexpected ("no docs"); }), "The catalogue returned an unexpected response (no docs).");
}

TEST (OnlineMusicBasics, SuccessStatusesAndTheAppleCountry)
{
    // Both edges of 200 to 299 are covered. Status 0 counts as success as well, while -1 does not.
    const std::pair<int, bool> statuses[]{ { 0, true },    { 200, true },  { 204, true },  { 299, true },  { 199, false },
                                           { 300, false }, { 302, false }, { 404, false }, { 500, false }, { -1, false } };
    for (const auto& [status, success] : statuses)
        EXPECT_EQ (OnlineMusic::isSuccessStatus (status), success) << status;

    // A region of two letters is put in lower case; an empty one, a numeric one like "419" and a
    // single letter fall back to "us".
    const std::pair<const char*, const char*> regions[]{ { "GB", "gb" }, { "de", "de" }, { "", "us" }, { "419", "us" }, { "X", "us" } };
    for (const auto& [region, country] : regions)
        EXPECT_EQ (OnlineMusic::appleCountry (region), country) << region;
}

TEST (OnlineMusicBasics, ServiceAddressesAreBuiltInOrTakenFromTheEnvironment)
{
    {
        // An empty variable and one with nothing but spaces both count as not set.
        ScopedEnv a ("TUNELARK_ARCHIVE_SERVER", ""), s ("TUNELARK_STORE_SERVER", "   ");
        EXPECT_EQ (OnlineMusic::archiveServer(), "https://archive.org");
        EXPECT_EQ (OnlineMusic::storeServer(), "https://store.brindlemix.example");
    }
    // Pairs each variable with the function that reads it. If a function read another variable, it
    // would not return the address set below.
    const std::pair<const char*, juce::String (*)()> services[]{
        { "TUNELARK_ARCHIVE_SERVER", OnlineMusic::archiveServer }, { "TUNELARK_JAMENDO_SERVER", OnlineMusic::jamendoServer },
        { "TUNELARK_ITUNES_SERVER", OnlineMusic::itunesServer },   { "TUNELARK_DEEZER_SERVER", OnlineMusic::deezerServer },
        { "TUNELARK_BBC_SERVER", OnlineMusic::bbcServer },         { "TUNELARK_BBC_MEDIA_SERVER", OnlineMusic::bbcMediaBase },
        { "TUNELARK_STORE_SERVER", OnlineMusic::storeServer },
    };
    for (const auto& [variable, address] : services)
    {
        // The spaces around the address and both slashes at its end have to go, since paths are
        // appended to the result.
        ScopedEnv env (variable, " http://127.0.0.1:8080// ");
        EXPECT_EQ (address(), "http://127.0.0.1:8080") << variable;
    }
    EXPECT_EQ (OnlineMusic::storeApiBase ("https://store.example//"), "https://store.example/api/qvlx");
}

TEST (OnlineMusicBasics, StoreQueriesGenresAndPrices)
{
    // Lists the parameters in the order they were added and without escapes, so the expected
    // strings also fix that order.
    const auto keysAndValues = [] (const juce::URL& url)
    {
        juce::StringArray pairs;
        for (int i = 0; i < url.getParameterNames().size(); ++i)
            pairs.add (url.getParameterNames()[i] + "=" + url.getParameterValues()[i]);
        return pairs.joinIntoString ("&");
    };
    const auto base = juce::String ("https://s.example/api/qvlx");

    OnlineMusic::TunelarkFilters all;
    all.genre = "deep-house";
    all.bpmMin = 120;
    all.bpmMax = 128;
    all.key = "8a";
    all.price = "free";
    all.sort = "bpm";
    // The search text is trimmed and the key put in upper case, so "8a" is sent as "8A".
    const auto full = OnlineMusic::storeTracksQuery (base, "  night drive ", all, 3);
    EXPECT_EQ (full.toString (false), base + "/tracks");
    EXPECT_EQ (keysAndValues (full),
               "q=night drive&genre=deep-house&bpm_min=120&bpm_max=128&key=8A&price=free&sort=bpm&page=3&page_size=24");

    // Values that don't restrict anything are left out of the query: a negative tempo, the price
    // "any", an empty sort and a blank search text. Pages below 1 are sent as 1.
    OnlineMusic::TunelarkFilters loose;
    loose.bpmMin = -5;
    loose.price = "any";
    loose.sort = "";
    for (const int page : { 0, 1, -7 })
        EXPECT_EQ (keysAndValues (OnlineMusic::storeTracksQuery (base, "   ", loose, page)), "page=1&page_size=24");
    // Default filters do send a sort, "new"; leaving it out takes an explicitly empty one, as
    // above.
    EXPECT_EQ (keysAndValues (OnlineMusic::storeTracksQuery (base, "", {}, 2)), "sort=new&page=2&page_size=24");

    // "and" stays in lower case, even alone. Empty pieces between dashes are dropped, so
    // "--lo--fi-" gives "Lo Fi". "R&B" and "Hip-Hop" don't follow from the general rule, which
    // would give "R and B" and "Hip Hop".
    const std::pair<const char*, const char*> genres[]{ { "drum-and-bass", "Drum and Bass" },
                                                        { "deep-house", "Deep House" },
                                                        { "afro-house", "Afro House" },
                                                        { "r-and-b", "R&B" },
                                                        { "hip-hop", "Hip-Hop" },
                                                        { "", "" },
                                                        { "--lo--fi-", "Lo Fi" },
                                                        { "and", "and" } };
    for (const auto& [slug, name] : genres)
        EXPECT_EQ (OnlineMusic::genreName (slug), name) << slug;

    // Zero and below read as free. Cents are padded to two digits, so 5 is "$0.05" and not "$0.5".
    const std::pair<int, const char*> prices[]{ { 0, "Free" }, { -3, "Free" }, { 199, "$1.99" }, { 5, "$0.05" }, { 1000, "$10.00" } };
    for (const auto& [cents, text] : prices)
        EXPECT_EQ (OnlineMusic::priceText (cents), text) << cents;
}

TEST (OnlineMusicBasics, TrackFileNamesArePlainLegalNames)
{
    const auto track = [] (const juce::String& artist, const juce::String& title, const char* format = "mp3")
    {
        OnlineTrack t;
        t.artist = artist;
        t.title = title;
        t.format = format;
        return t;
    };
    // The slash and the colon become dashes, so the artist and title still read as separate words.
    EXPECT_EQ (OnlineMusic::trackFileName (track ("DJ A", "Kim / Lee: Live")), "DJ A - Kim - Lee- Live.mp3");
    EXPECT_EQ (OnlineMusic::trackFileName (track ("DJ A", "Kim / Lee: Live"), 2), "DJ A - Kim - Lee- Live 2.mp3");
    // Spaces at both ends go, and so do the characters a file name can't hold, which leaves just
    // "B" of the title.
    EXPECT_EQ (OnlineMusic::trackFileName (track ("  A", "B?*<>|\"#@,;^\\  ", "wav")), "A - B.wav");

    // Long titles give way to the number and the extension, in characters and in bytes.
    const juce::String longTitles[]{ juce::String::repeatedString ("x", 300), juce::String::repeatedString (utf8 ("\xe6\x97\xa5"), 120),
                                     juce::String::repeatedString (utf8 ("\xf0\x9f\x8e\xb5"), 100),
                                     juce::String::repeatedString ("a.b", 60) };
    // The titles run into different limits. 300 letters exceed the length in characters; 120
    // Japanese characters of three bytes and 100 emoji of four stay below 128 characters but take
    // 360 and 400 bytes. The last title is full of dots, none of which may be taken for the start
    // of the extension.
    for (const auto& title : longTitles)
    {
        juce::StringArray names;
        // 10 and 11 differ in their last digit, so a name cut after the number was added could
        // turn them into the same file.
        for (const int n : { 1, 2, 10, 11 })
        {
            const auto name = OnlineMusic::trackFileName (track ("DJ A", title), n);
            EXPECT_LE (name.length(), 128) << name;
            // 255 bytes is the usual limit for a file name on Linux, and the name has to fit with
            // ".part" appended as well.
            EXPECT_LE ((int) (name + ".part").getNumBytesAsUTF8(), 255) << name;
            // Passing the name through JUCE's own filter must change nothing, neither its
            // characters nor its length.
            EXPECT_EQ (juce::File::createLegalFileName (name), name);
            EXPECT_TRUE (name.endsWith ((n > 1 ? " " + juce::String (n) : juce::String()) + ".mp3")) << name;
            EXPECT_TRUE (name.startsWith ("DJ A - ")) << name;
            names.addIfNotAlreadyThere (name);
        }
        EXPECT_EQ (names.size(), 4) << "numbered names stay apart";
    }
}

TEST (OnlineMusicBasics, TheDownloadsFolder)
{
    TempFolder temp;
    // The folder expected when the variable is empty, worked out from the user's music directory.
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Tunelark").getChildFile ("Downloads");
    {
        ScopedEnv env ("TUNELARK_DOWNLOADS", temp.folder().getFullPathName());
        EXPECT_EQ (OnlineMusic::downloadsFolder(), temp.folder());
    }
    {
        // Points to a folder that doesn't exist yet; asking for the path must leave the disk as it
        // is.
        ScopedEnv env ("TUNELARK_DOWNLOADS", temp.folder().getChildFile ("new").getFullPathName());
        EXPECT_EQ (OnlineMusic::downloadsFolder(), temp.folder().getChildFile ("new"));
        EXPECT_FALSE (temp.folder().getChildFile ("new").exists()) << "not created by asking";
    }
    {
        ScopedEnv env ("TUNELARK_DOWNLOADS", "");
        EXPECT_EQ (OnlineMusic::downloadsFolder(), music);
    }
    {
        // A relative path is resolved against the current working directory, not against the music
        // folder.
        ScopedEnv env ("TUNELARK_DOWNLOADS", "some/where");
        EXPECT_EQ (OnlineMusic::downloadsFolder(), juce::File::getCurrentWorkingDirectory().getChildFile ("some/where"));
    }
}
