// An Internet Archive item's metadata made into its recordings: one per base
// name in the best format, streamed as MP3 where one exists, in track order.

#include "online/LocalHttpServer.h"
#include "online/OnlineMusic.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;
using namespace tunelark;

namespace
{
// Nothing is fetched from here: the test that sets it as the server hands over JSON that is
// already parsed.
const juce::String site = "http://archive.test";

// Stands for the search result whose files are listed. Its values differ from those in the tests'
// metadata, so an expectation shows whether a detail was inherited from the item or read from the
// answer. It is expandable, which its recordings must not be.
OnlineTrack itemNamed (const juce::String& id)
{
    OnlineTrack item;
    item.id = id;
    item.artist = "Item Artist";
    item.year = 1999;
    item.genre = "jazz";
    item.pageUrl = site + "/details/" + id;
    item.artworkUrl = site + "/services/img/" + id;
    item.licenceUrl = "https://creativecommons.org/licenses/by/4.0/";
    item.expandable = true;
    return item;
}

// files is the inside of the JSON array, without its brackets, while metadata is a whole object.
// No request is made.
std::vector<OnlineTrack> listed (const juce::String& files, const juce::String& metadata = "{}", const juce::String& id = "live")
{
    return OnlineMusic::parseArchiveItem (juce::JSON::parse ("{\"metadata\": " + metadata + ", \"files\": [" + files + "]}"),
                                          itemNamed (id));
}

// One string holds the number, the order and the names of the tracks, so a single comparison
// checks all three.
juce::String titles (const std::vector<OnlineTrack>& tracks)
{
    juce::StringArray a;
    for (const auto& t : tracks)
        a.add (t.title);
    return a.joinIntoString (",");
}
} // namespace

// "track" is downloaded as FLAC but streamed from its MP3, and takes its title from the FLAC
// entry. "a b" and "a b_64kb" stay apart, as no entry names an original. For "w" the WAVE file
// wins over the AIFF. The Ogg is not listed, nor is "vbr mp3", because format names are compared
// with case.
TEST (ArchiveItem, BestFormatPerRecordingAndAnMp3ToStream)
{
    // The addresses expected below have a single slash after the host, so the trailing slash given
    // here has to be dropped.
    ScopedEnv server ("TUNELARK_ARCHIVE_SERVER", site + "/");
    const auto tracks = listed (R"({"name": "track.png", "format": "PNG"},
                                   {"name": "track.mp3", "format": "VBR MP3", "title": "Not this one"},
                                   {"name": "track.flac", "format": "Flac", "title": "The Track", "length": "3:25", "creator": "Ann"},
                                   {"name": "a b.mp3", "format": "128Kbps MP3", "artist": "Bea"},
                                   {"name": "a b_64kb.mp3", "format": "64Kbps MP3"},
                                   {"name": "w.wav", "format": "WAVE"}, {"name": "w.aiff", "format": "AIFF"},
                                   {"name": "x.aif", "format": "AIFF"}, {"name": "y.m4a", "format": "Apple Lossless Audio"},
                                   {"name": "z.ogg", "format": "Ogg Vorbis"}, {"name": "q.mp3", "format": "vbr mp3"})",
                                R"({"title": "Live at Home", "licenseurl": "https://creativecommons.org/licenses/by-nc/4.0/"})", "live 1");
    // Groups in byte order of their base names; one recording each; unknown formats never listed.
    ASSERT_EQ (titles (tracks), "The Track,a b,a b_64kb,w,x,y"); // no track numbers: by title bytes
    struct Expected
    {
        const char *title, *format, *download, *stream;
    };
    // Rows stand in the order of the titles asserted above. That assertion ends the test on a
    // mismatch, so the loop can't index past the table.
    const Expected expected[] = {
        { "The Track", "flac", "/download/live%201/track.flac", "/download/live%201/track.mp3" },
        { "a b", "mp3", "/download/live%201/a%20b.mp3", "/download/live%201/a%20b.mp3" },
        { "a b_64kb", "mp3", "/download/live%201/a%20b_64kb.mp3", "/download/live%201/a%20b_64kb.mp3" },
        { "w", "wav", "/download/live%201/w.wav", "/download/live%201/w.wav" },
        { "x", "aiff", "/download/live%201/x.aif", "/download/live%201/x.aif" },
        { "y", "m4a", "/download/live%201/y.m4a", "/download/live%201/y.m4a" },
    };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& t = tracks[i];
        SCOPED_TRACE (t.title);
        EXPECT_EQ (t.format, expected[i].format);
        EXPECT_EQ (t.downloadUrl, site + expected[i].download);
        EXPECT_EQ (t.streamUrl, site + expected[i].stream);
        EXPECT_EQ (t.source, (int) OnlineMusic::archive);
        EXPECT_FALSE (t.expandable);
        // The item's details, the metadata's licence and album.
        EXPECT_EQ (t.album, "Live at Home");
        // The metadata's by-nc address takes precedence over the by address that itemNamed() sets.
        EXPECT_EQ (t.licence, "CC BY-NC 4.0");
        EXPECT_EQ (t.year, 1999);
        EXPECT_EQ (t.genre, "jazz");
        // The page address is copied from the item, so its space stays, while the download
        // addresses are encoded to "live%201".
        EXPECT_EQ (t.pageUrl, site + "/details/live 1");
    }
    // The id joins the item's id and the file name with a slash, both unencoded.
    EXPECT_EQ (tracks[0].id, "live 1/track.flac");
    EXPECT_EQ (tracks[0].artist, "Ann");
    // "artist" is read where a file has no "creator"; a file with neither, such as w.wav, gets the
    // item's artist.
    EXPECT_EQ (tracks[1].artist, "Bea");
    EXPECT_EQ (tracks[3].artist, "Item Artist");
    // "3:25" is 3 * 60 + 25 = 205 seconds. A file without a length has no duration, which is not
    // the same as 0.
    EXPECT_EQ (tracks[0].duration, std::optional<double> (205.0));
    EXPECT_FALSE (tracks[1].duration.has_value());

    // Without a licence in the metadata the item's own holds.
    EXPECT_EQ (listed (R"({"name": "a.flac", "format": "Flac"})")[0].licence, "CC BY 4.0");
}

TEST (ArchiveItem, TrackNumbersLengthsAndTitlesFromPaths)
{
    // " 1/12 " counts as 1, and 10 sorts after 2 because numbers are not compared as text. The two
    // tracks numbered 2 follow their titles. "A1", "-3" and a missing number all count as
    // unnumbered, so Apple, Mid and Zed come in title order although Zed is listed first. The last
    // file has no title and takes "06 Song" from its path, without folder and extension.
    const auto tracks = listed (R"({"name": "d/b.flac", "format": "Flac", "track": "10", "title": "Ten"},
                                   {"name": "d/c.flac", "format": "Flac", "track": " 1/12 ", "title": "One"},
                                   {"name": "d/a.flac", "format": "Flac", "track": "2", "title": "Two"},
                                   {"name": "e/1.flac", "format": "Flac", "track": "A1", "title": "Zed"},
                                   {"name": "e/2.flac", "format": "Flac", "track": "-3", "title": "Apple"},
                                   {"name": "e/3.flac", "format": "Flac", "title": "Mid"},
                                   {"name": "f/x.flac", "format": "Flac", "track": "2", "title": "Also two"},
                                   {"name": "disc1/06 Song.flac", "format": "Flac", "track": "99999999999999999999"})");
    // A number too large for the column still sorts as a number, after the unnumbered.
    EXPECT_EQ (titles (tracks), "One,Also two,Two,Ten,Apple,Mid,Zed,06 Song");

    // Parts are read in base 60: "1:02:03" is 3600 + 120 + 3 = 3723. A part that is no number, or
    // is empty, counts as 0 but keeps its place, so "x:10" is 10 and "1::5" is 3600 + 0 + 5 =
    // 3605.
    const std::pair<const char*, double> lengths[] = { { "3:25", 205 }, { "1:02:03", 3723 }, { "215.4", 215.4 }, { "4:05", 245 },
                                                       { "0", 0 },      { "x:10", 10 },      { "1::5", 3605 } };
    for (const auto& [text, seconds] : lengths)
        EXPECT_DOUBLE_EQ (OnlineMusic::archiveLength (text), seconds) << text;
}

// Keeps two outcomes apart: a list of files without audio is a valid answer with no recordings,
// while an answer that has no array of files is an error.
TEST (ArchiveItem, ItemsWithoutAudioAndAnswersWithoutFiles)
{
    // Only a ZIP and pictures: listed, and empty.
    EXPECT_TRUE (listed (R"({"name": "all.zip", "format": "ZIP"}, {"name": "cover.jpg", "format": "JPEG"})").empty());

    // A call that doesn't throw gives "no error", which then shows up as an ordinary mismatch.
    // Exceptions of other types pass through and fail the test.
    const auto errorOf = [] (const juce::String& body) -> juce::String
    {
        try
        {
            OnlineMusic::parseArchiveItem (juce::JSON::parse (body), itemNamed ("x"));
        }
        catch (const OnlineMusicError& e)
        {
            return e.what();
        }
        return "no error";
    };
    // No files at all, files as an object, files as a string, and an answer that isn't an object:
    // the same sentence is expected for all four.
    for (const auto* body : { "{}", R"({"files": {}})", R"({"files": "a"})", "[]" })
        EXPECT_EQ (errorOf (body), "The catalogue returned an unexpected response (no files).") << body;

    // Over the network: the encoded metadata address, and its failures.
    LocalHttpServer server (LocalHttpServer::Handler (
        [] (const LocalHttpServer::Request& r)
        {
            LocalHttpServer::Answer a;
            // The path is compared as sent, so this branch is reached only if the client encoded
            // the space.
            if (r.path == "/metadata/a%20b")
                a.body = textBody (R"({"files": [{"name": "s.mp3", "format": "VBR MP3"}]})");
            else if (r.path == "/metadata/html")
                a.body = textBody ("<html></html>");
            else
                a.status = 503;
            return a;
        }));
    // Set once the server runs, as the address contains its port. Being declared later, it is also
    // restored before the server shuts down.
    ScopedEnv env ("TUNELARK_ARCHIVE_SERVER", server.url (""));
    // A slash in an id stays a slash, while the space becomes %20.
    EXPECT_EQ (OnlineMusic::archiveItemUrl ("a b/c").toString (false), server.url ("/metadata/a%20b/c"));
    const auto one = OnlineMusic::listArchiveItem (itemNamed ("a b"));
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].streamUrl, server.url ("/download/a%20b/s.mp3"));
    // Like errorOf above, but through a real request, so that failures of the transfer are covered
    // too.
    const auto failure = [] (const juce::String& id) -> juce::String
    {
        try
        {
            OnlineMusic::listArchiveItem (itemNamed (id));
        }
        catch (const OnlineMusicError& e)
        {
            return e.what();
        }
        return "no error";
    };
    // "html" arrives with status 200 and fails when its body is parsed; "gone" matches no branch
    // of the handler and fails on its status.
    EXPECT_EQ (failure ("html"), "The catalogue returned an unexpected response (not JSON).");
    EXPECT_EQ (failure ("gone"), "The catalogue returned an unexpected response (HTTP 503).");
}

// An item as the metadata API gives it: each original with the derivatives
// the Archive made from it ("_64kb.mp3", "_vbr.mp3", an Ogg), and titles
// with the HTML character references its uploaders' tools leave in.
TEST (ArchiveItem, DerivativesBelongToTheirOriginalAndTitlesReadAsWritten)
{
    // Three recordings hide in eight files. "01 Opener" has an original and three audio
    // derivatives, "02 Closer" is an MP3 original with a smaller copy, and "03 Lost" has a
    // derivative whose .shn original isn't listed. The spectrogram names an original too but is no
    // audio. The Closer title mixes one real reference, "&amp;" in "&amp;amp;", with text that
    // must survive: a bare "&", an unknown name, code points 0 and D800, and "&lt" without its
    // semicolon.
    const juce::String answer = R"({"created": 1700000000, "d1": "ia800300.us.archive.org", "dir": "/7/items/rr-live",
        "metadata": {"identifier": "rr-live", "mediatype": "audio", "title": "Rock &amp; Roll Live &#8211; Vol.&nbsp;1",
                     "creator": "The &quot;Band&quot;", "licenseurl": "https://creativecommons.org/licenses/by/3.0/"},
        "files": [
            {"name": "01 Opener.flac", "source": "original", "format": "Flac", "title": "Rock &amp; Roll &#8211; Part&nbsp;2",
             "creator": "Caf&eacute; &#x2665; Crew", "track": "1", "length": "201.5"},
            {"name": "01 Opener_64kb.mp3", "source": "derivative", "format": "64Kbps MP3", "original": "01 Opener.flac",
             "title": "Rock &amp; Roll &#8211; Part&nbsp;2", "length": "03:21"},
            {"name": "01 Opener_vbr.mp3", "source": "derivative", "format": "VBR MP3", "original": "01 Opener.flac", "length": "03:21"},
            {"name": "01 Opener.ogg", "source": "derivative", "format": "Ogg Vorbis", "original": "01 Opener.flac"},
            {"name": "02 Closer.mp3", "source": "original", "format": "VBR MP3", "title": "AT&T &amp;amp; &bogus; &#0; &#xD800; 5 &lt 6",
             "track": "2"},
            {"name": "02 Closer_64kb.mp3", "source": "derivative", "format": "64Kbps MP3", "original": "02 Closer.mp3"},
            {"name": "03 Lost_64kb.mp3", "source": "derivative", "format": "64Kbps MP3", "original": "03 Lost.shn"},
            {"name": "rr-live_spectrogram.png", "source": "derivative", "format": "PNG Spectrogram", "original": "01 Opener.flac"}
        ]})";
    // The handler runs on the server's threads and carries its own copy of the answer.
    LocalHttpServer server (LocalHttpServer::Handler (
        [answer] (const LocalHttpServer::Request& r)
        {
            LocalHttpServer::Answer a;
            a.headers = "Content-Type: application/json\r\n";
            if (r.path == "/metadata/rr-live")
                a.body = textBody (answer);
            else
                a.status = 404;
            return a;
        }));
    // Without a port the requests below would fail in ways that look like faults in the parsing.
    ASSERT_TRUE (server.isListening());
    ScopedEnv env ("TUNELARK_ARCHIVE_SERVER", server.url (""));
    const auto tracks = OnlineMusic::listArchiveItem (itemNamed ("rr-live"));

    // Each original once; a derivative of a file the answer doesn't list is all there is of that recording.
    ASSERT_EQ (tracks.size(), 3u);
    // The decimal reference &#8211; becomes an en dash, the bytes e2 80 93, and &nbsp; comes out
    // as an ordinary space.
    EXPECT_EQ (tracks[0].title, juce::String::fromUTF8 ("Rock & Roll \xe2\x80\x93 Part 2"));
    // A named reference, &eacute;, and a hexadecimal one, &#x2665;, in the same text. The file's
    // own creator is taken, not the one in the metadata.
    EXPECT_EQ (tracks[0].artist, juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x99\xa5 Crew"));
    EXPECT_EQ (tracks[0].album, juce::String::fromUTF8 ("Rock & Roll Live \xe2\x80\x93 Vol. 1"));
    EXPECT_EQ (tracks[0].downloadUrl, server.url ("/download/rr-live/01%20Opener.flac"));
    EXPECT_EQ (tracks[0].streamUrl, server.url ("/download/rr-live/01%20Opener_vbr.mp3")) << "the best MP3 the Archive made of it";
    // Decoded once; what isn't a reference stays as written.
    EXPECT_EQ (tracks[1].title, "AT&T &amp; &bogus; &#0; &#xD800; 5 &lt 6");
    // The original is kept as the download, and its 64 kbps copy doesn't appear as a recording of
    // its own.
    EXPECT_EQ (tracks[1].downloadUrl, server.url ("/download/rr-live/02%20Closer.mp3"));
    // With no title in its entry, the file's base name is used whole, suffix included.
    EXPECT_EQ (tracks[2].title, "03 Lost_64kb");
}

// A search answer shaped like advancedsearch.php's, with escaped titles.
TEST (ArchiveItem, SearchResultsReadAsWritten)
{
    // Answers alike whatever is asked, so this test covers how results are read and not how the
    // query is built.
    LocalHttpServer server (LocalHttpServer::Handler (
        [] (const LocalHttpServer::Request&)
        {
            LocalHttpServer::Answer a;
            a.headers = "Content-Type: application/json;charset=UTF-8\r\n";
            a.body = textBody (R"({"responseHeader": {"status": 0, "QTime": 12, "params": {"query": "x", "rows": "40"}},
                "response": {"numFound": 1, "start": 0, "docs": [{"identifier": "rr-live", "title": "Rock &amp; Roll &#8211; Part&nbsp;2",
                "creator": ["Sm&oslash;rrebr&oslash;d &amp; Co"], "subject": ["Rock &#38; Roll", "live"], "downloads": 42}]}})");
            return a;
        }));
    ASSERT_TRUE (server.isListening());
    ScopedEnv env ("TUNELARK_ARCHIVE_SERVER", server.url (""));
    const auto found = OnlineMusic::search (OnlineMusic::archive, "rock", 1, {});
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].title, juce::String::fromUTF8 ("Rock & Roll \xe2\x80\x93 Part 2"));
    // The literal is split because "d" is a hexadecimal digit: written together, the escape would
    // run on as \xb8d.
    EXPECT_EQ (found[0].artist, juce::String::fromUTF8 ("Sm\xc3\xb8rrebr\xc3\xb8"
                                                        "d & Co"));
    // The genre is the first of the subjects; "live" is not used.
    EXPECT_EQ (found[0].genre, "Rock & Roll");
    EXPECT_EQ (found[0].id, "rr-live");
}
