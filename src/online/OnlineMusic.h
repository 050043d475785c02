#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tunelark
{
// The web requests in flight for one owner (store calls, catalogue
// searches). Cancelling aborts every request that is connecting, sending or
// reading (WebInputStream::cancel) and makes every later one fail at once, so a thread blocked in the network ends
// promptly and is never killed. Any thread.
class RequestCanceller
{
public:
    // False once cancelled: the caller must not connect.
    bool add (juce::WebInputStream& stream);
    void remove (juce::WebInputStream& stream);
    void cancelAll();
    bool isCancelled() const;

private:
    mutable std::mutex lock;
    bool cancelled = false;
    std::set<juce::WebInputStream*> streams;
};

// One search result of a catalogue or of the store. A plain value, copied
// freely between worker jobs, result lists and screens.
struct OnlineTrack
{
    juce::String id; // Internet Archive identifier or Jamendo id as given; else "apple:", "bbc:", "deezer:" or "tunelark:" + the id
    int source = 0;  // an OnlineMusic::Source
    juce::String title;
    juce::String artist;
    juce::String album;             // for BBC Sound Effects, where the sound was recorded
    std::optional<double> duration; // seconds
    int year = 0;                   // 0 when unknown
    juce::String genre;
    juce::String licence; // short label shown to the user
    juce::String licenceUrl;
    juce::String pageUrl;
    juce::String streamUrl;
    juce::String downloadUrl; // empty: the service allows no download
    juce::String artworkUrl;
    bool expandable = false;      // an Internet Archive item whose files are listed when opened
    juce::String format{ "mp3" }; // format and file extension of the download
    juce::String price;           // price text shown to the user, empty for none
    juce::String storeId;
    juce::String storeSlug;
    int priceCents = 0;
    std::optional<bool> owned;
    double bpm = 0;
    juce::String key;
    double previewStart = 0;
    juce::String licenceCode;
    juce::String isrc;
};

// The program's one exception type. Its text is a finished sentence for the
// user, shown unchanged; what() gives it as UTF-8.
class OnlineMusicError : public std::runtime_error
{
public:
    explicit OnlineMusicError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

// A server that took the request but sent no answer in time, or said it was
// busy (429 or 503 with a Retry-After). Its sentence names the server's host
// until a caller that knows the catalogue names it with sentenceFor.
class CatalogueUnavailable : public OnlineMusicError
{
public:
    // when: empty for an answer that never came, else "in 30 seconds", "after 14:05" ...
    CatalogueUnavailable (const juce::String& hostName, const juce::String& whenToTryAgain)
        : OnlineMusicError (sentence (hostName, whenToTryAgain)), when (whenToTryAgain)
    {
    }

    juce::String sentenceFor (const juce::String& catalogue) const { return sentence (catalogue, when); }

    static juce::String sentence (const juce::String& who, const juce::String& when)
    {
        return when.isEmpty() ? who + " didn't answer in time. Try again in a moment."
                              : who + " is busy right now. Try again " + when + ".";
    }

    const juce::String when;
};

// The catalogue client: searches, HTTP and downloads. Everything that touches
// the network blocks and runs on its caller's worker threads, never on the
// message thread; nothing here reads settings or holds state between calls.
namespace OnlineMusic
{
    enum Source : int
    {
        archive = 0,
        jamendo = 1,
        apple = 2,
        bbc = 3,
        deezer = 4,
        store = 5,
    };

    // Sent as the User-Agent of every catalogue request.
    inline const juce::String userAgent{ "Tunelark/0.1 (Windows, Ubuntu and Mac DJ app)" };
    inline const juce::String bbcLicence{ "RemArc" };
    inline const juce::String bbcLicenceUrl{ "https://sound-effects.bbcrewind.co.uk/licensing" };

    // "Internet Archive", "Jamendo", "Apple Music", "BBC Sound Effects",
    // "Deezer", "Brindlemix Store"; empty outside 0..5.
    juce::String sourceName (int source);

    // The short label of a licence address ("CC BY-NC-SA 4.0", "CC0",
    // "Public domain"), or a licence name unchanged, or "Unknown licence".
    juce::String licenceName (const juce::String& licenceAddressOrText);

    // Every UTF-8 byte outside letters, digits and -._~!$&'()*+,;=:@/ becomes
    // "%" and two upper-case hex digits.
    juce::String percentEncode (const juce::String& text);

    // A whole answer body as JSON. Throws "The catalogue returned an
    // unexpected response (not JSON)." when it is empty, isn't JSON, or nests
    // deeper than maxJsonDepth (the framework's parser recurses).
    constexpr int maxJsonDepth = 64;
    juce::var parseJson (const juce::String& body);

    // Throws "The catalogue returned an unexpected response (<detail>).".
    [[noreturn]] void unexpected (const juce::String& detail);

    // Text as its author wrote it: the HTML character references catalogues
    // leave in their fields ("&amp;", "&#8211;", "&#x2013;", "&nbsp;" as a
    // plain space) decoded, once. Anything else, an unknown name included,
    // stays as it is.
    juce::String decodeCharacterReferences (const juce::String& text);

    // A JSON value as text: strings as they are, string elements of an array
    // joined with ", ", numbers in decimal, booleans "true"/"false", anything
    // else empty. Every parser reads every field through it.
    juce::String text (const juce::var& value);

    // The year of a date text: its first four characters when they are all
    // digits, else 0.
    int yearOf (const juce::String& date);

    // A file of an Internet Archive item: its track number and the record.
    using ItemFile = std::pair<int, OnlineTrack>;

    // Stable sort by track number, then by title in UTF-8 byte order.
    void sortItemFiles (std::vector<ItemFile>& files);

    //==============================================================================
    // Service addresses: scheme and host without a trailing "/". Each is built
    // in and can be replaced by its TUNELARK_..._SERVER variable (trimmed,
    // trailing slashes dropped), so that tests talk to a loopback server.
    juce::String archiveServer(); // TUNELARK_ARCHIVE_SERVER: search, item pages, item images
    juce::String jamendoServer(); // TUNELARK_JAMENDO_SERVER
    juce::String itunesServer();  // TUNELARK_ITUNES_SERVER
    juce::String deezerServer();  // TUNELARK_DEEZER_SERVER
    juce::String bbcServer();     // TUNELARK_BBC_SERVER: the search API
    juce::String bbcMediaBase();  // TUNELARK_BBC_MEDIA_SERVER: previews and downloads

    //==============================================================================
    // One page of one catalogue (page counted from 1; below 2 counts as 1).
    // Blocks. Throws OnlineMusicError with a sentence for the user; there is
    // no partial result. A source outside 0..5 gives an empty list and sends
    // nothing. Only the Jamendo branch reads jamendoClientId. With a
    // canceller, cancelling it ends the request at once with an error.
    std::vector<OnlineTrack> search (int source, const juce::String& query, int page, const juce::String& jamendoClientId,
                                     RequestCanceller* canceller = nullptr);

    constexpr int searchTimeoutMs = 20000;

    // The requests and answers of each catalogue, which search puts together.
    juce::URL archiveSearchUrl (const juce::String& query, int page);
    std::vector<OnlineTrack> parseArchiveResults (const juce::var& answer);

    juce::URL jamendoSearchUrl (const juce::String& query, int page, const juce::String& clientId);
    std::vector<OnlineTrack> parseJamendoResults (const juce::var& answer);

    // Upper-case ISO 4217 code to the symbol written before an amount.
    const std::map<juce::String, juce::String>& currencySymbols();
    // The country parameter from the operating system's region ("US" when it
    // gives none or not two characters), in lower case.
    juce::String appleCountry (const juce::String& osRegion);
    juce::URL appleSearchUrl (const juce::String& query, int page, const juce::String& country);
    std::vector<OnlineTrack> parseAppleResults (const juce::var& answer);

    // A POST: the JSON body is the URL's POST data.
    juce::URL bbcSearchUrl (const juce::String& query, int page);
    inline const juce::String bbcSearchHeaders{ "Content-Type: application/json\r\nAccept: application/json\r\n" };
    std::vector<OnlineTrack> parseBbcResults (const juce::var& answer);

    juce::URL deezerSearchUrl (const juce::String& query, int page);
    std::vector<OnlineTrack> parseDeezerResults (const juce::var& answer);

    //==============================================================================
    // An Internet Archive item opened into its recordings.

    // The item's metadata address: the archive, "/metadata/", the id encoded.
    juce::URL archiveItemUrl (const juce::String& identifier);
    // A file's "length": pieces between ":" folded as value * 60 + piece, so
    // "3:25" is 205, "1:02:03" 3723 and "215.4" 215.4; a piece that isn't a
    // number counts as 0.
    double archiveLength (const juce::String& length);
    // The recordings of an item's metadata answer: one per base name, in its
    // best audio format (lossless first, then MP3 by bit rate), streamed from
    // its best MP3 when it has one; ordered by track number (none last), then
    // title. Throws "...unexpected response (no files)." without a file list.
    std::vector<OnlineTrack> parseArchiveItem (const juce::var& answer, const OnlineTrack& item);
    // Blocks: fetches the item's metadata and parses it. Throws OnlineMusicError.
    std::vector<OnlineTrack> listArchiveItem (const OnlineTrack& item, RequestCanceller* canceller = nullptr);

    //==============================================================================
    // The store's catalogue.
    struct TunelarkFilters
    {
        juce::String genre; // slug; empty: all genres
        int bpmMin = 0;     // 0 or less: no lower bound
        int bpmMax = 0;     // 0 or less: no upper bound
        juce::String key;   // empty: all keys
        juce::String price; // "free" or "paid"; anything else: both
        juce::String sort{ "new" };
    };

    // TUNELARK_STORE_SERVER (trimmed) or the built-in address, without trailing slashes.
    juce::String storeServer();
    // The server address without trailing slashes, then "/api/qvlx".
    juce::String storeApiBase (const juce::String& server);
    juce::URL storeTracksQuery (const juce::String& apiBase, const juce::String& query, const TunelarkFilters& filters, int page);
    // "drum-and-bass" gives "Drum and Bass"; "r-and-b" "R&B"; "hip-hop" "Hip-Hop".
    juce::String genreName (const juce::String& slug);
    // "Free" for 0 cents or less, else "$1.99" and so on.
    juce::String priceText (int cents);
    // One store track object; never fails. genreNames maps slugs to display names.
    OnlineTrack parseStoreTrack (const juce::var& track, const std::map<juce::String, juce::String>& genreNames);
    // A store list answer ({"items": [...]}); throws OnlineMusicError.
    std::vector<OnlineTrack> parseStoreTracks (const juce::String& body, const std::map<juce::String, juce::String>& genreNames);

    //==============================================================================
    // HTTP and downloads. Only web addresses (isWebAddress) are ever
    // requested, including every redirect, so an address from an answer
    // can't make the program read a local file or speak another protocol.

    // The most a body read into memory may hold: 8 MiB.
    constexpr int maxFetchBytes = 8388608;
    constexpr int maxRedirects = 8;
    constexpr int downloadTimeoutMs = 30000;

    // True for an http or https address with something after the scheme and
    // no spaces or control characters.
    bool isWebAddress (const juce::String& url);

    // A redirect's Location against the address that sent it; one with a
    // scheme of its own is returned as it stands.
    juce::String resolveLocation (const juce::String& base, const juce::String& location);

    // Status 0 (no status reported) and 200..299 count as success.
    bool isSuccessStatus (int status);

    // When a Retry-After header (seconds or an HTTP date) says to try again,
    // for a sentence: "in 30 seconds", "in 3 minutes", "after 21 Oct 2026
    // 14:05" (local time); empty when the header says nothing usable.
    juce::String whenToTryAgain (const juce::String& retryAfter, juce::Time now);

    // Opens a request with the program's user agent and extraHeaders (each
    // line ending in CR LF), following up to maxRedirects redirects, each of
    // which must be a web address too. parametersInBody sends the parameters
    // (and POST data) in the body: a POST. timeoutMs bounds connecting and any
    // stall. Throws OnlineMusicError: not a web address, no connection, a
    // status outside success (a redirect past the last one included), a
    // cancelled canceller. With a canceller the stream stays registered with
    // it until the returned stream is destroyed, so reading can be cut short too.
    std::unique_ptr<juce::InputStream> httpGet (const juce::URL& url, bool parametersInBody, int timeoutMs,
                                                const juce::String& extraHeaders, RequestCanceller* canceller = nullptr);

    // Reads a whole answer from httpGet into text: at most maxFetchBytes
    // ("The catalogue's answer was too large to read."), and an answer that
    // broke off is an error, never a short text. url names the host in that error.
    juce::String readAnswer (juce::InputStream& stream, const juce::String& url);

    // Downloads the address (used exactly as written) into target through
    // "<target name>.part" beside it. The target is replaced in one step, only
    // once the whole body has arrived. maxBytes 0 means no cap; a cap stops
    // after the block that reaches it. shouldCancel (may be empty) is asked
    // before every block. Throws OnlineMusicError; after a failed request, a
    // cancel, a failed write, an empty or broken-off body no part file is left
    // and the target is as it was.
    // A canceller (may be null) cuts the request short from another thread.
    void download (const juce::String& url, const juce::File& target, juce::int64 maxBytes, const std::function<bool()>& shouldCancel,
                   int timeoutMs = downloadTimeoutMs, RequestCanceller* canceller = nullptr);

    // The plain file name a track downloads under: "artist - title.format",
    // made one legal file name of at most 128 characters and 250 bytes (its
    // ".part" must fit the file system's 255 too); n > 1
    // puts " n" before the extension (the title is shortened to make room, so
    // numbered names always differ).
    juce::String trackFileName (const OnlineTrack& track, int n = 1);

    // Downloads the track's downloadUrl directly into folder under
    // trackFileName, taking the next number while the name or its ".part"
    // exists (a ".part" is created new, never shared). Never replaces another
    // file and never writes outside folder. Returns the file written.
    juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder, const std::function<bool()>& shouldCancel,
                              int timeoutMs = downloadTimeoutMs, RequestCanceller* canceller = nullptr);

    // GETs the address exactly as written and returns its body (at most
    // maxFetchBytes; a longer body is cut there). Any failure gives an empty
    // block: not a web address, no connection, a status outside success, an
    // answer that broke off, or the calling thread being asked to stop.
    // Never throws.
    juce::MemoryBlock fetch (const juce::String& url, int timeoutMs, RequestCanceller* canceller = nullptr);

    // Where downloaded music goes: TUNELARK_DOWNLOADS when set (a relative
    // path is taken from the working folder), else "Tunelark/Downloads" in
    // the user's Music folder. The folder is not created here.
    juce::File downloadsFolder();
} // namespace OnlineMusic
} // namespace tunelark
