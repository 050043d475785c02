#pragma once

#include "library/StringHash.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace tunelark
{
class NamedThreadPool;
}

// The process-wide store of cover pictures, ready to paint: the artwork of
// library tracks (read from the data folder's "Artwork" files, at most 256
// pixels on the longer side) and cover pictures of online results (fetched in
// the background, at most 128 pixels, kept in memory only). Used on the message
// thread; only the downloads run on its own pool of four "Tunelark artwork"
// threads. A change message follows every picture that arrives.
class ArtworkCache : public juce::ChangeBroadcaster, public juce::DeletedAtShutdown
{
public:
    // Seconds on a monotonic clock, always above 0.
    using Clock = std::function<double()>;

    // The one instance, made on the first call from any thread. Null once it
    // has been deleted (it is never made twice in a run), and null for a call
    // made from inside its own construction.
    static ArtworkCache* getInstance();
    // The instance when one exists; never makes it.
    static ArtworkCache* getInstanceIfMade();

    // The program uses getInstance(); a private cache (with its own clock)
    // is for tests and tools. The default clock is the high-resolution
    // millisecond counter in seconds.
    explicit ArtworkCache (Clock clock = {});

    // Stops the downloads (waiting at most 4 s for running ones); pictures
    // that arrive later are dropped.
    ~ArtworkCache() override;

    // The track's artwork, or a null image when it has none. The file is
    // looked at no more than once every 3 s per track and decoded again only
    // when its modification time changed. The 600 tracks looked at last are
    // kept; others are read again when asked for.
    juce::Image forTrack (const juce::String& trackId);

    // The picture at this http or https address once it has arrived, else a
    // null image. The first call for an address starts its download; one that
    // failed stays null (and isn't tried again) until the remote pictures are
    // next cleared. Any other address is refused and never read.
    juce::Image remote (const juce::String& url);

    // Makes the next forTrack read the track's file again, for whoever has
    // just saved new artwork for it.
    void forgetTrack (const juce::String& trackId);

    // Reads the artwork of those of these tracks that forTrack would read
    // now, on a "Tunelark artwork files" thread, so that rows about to show
    // find theirs without the message thread asking the disk. What is read
    // lands through the message loop (no change message follows).
    void readAhead (const juce::StringArray& trackIds);
    // Tells its listeners, at once, after a read ahead has landed.
    juce::ChangeBroadcaster readsLanded;

    // Whether forTrack would answer for this track without reading its file.
    bool isKnown (const juce::String& trackId) const;

private:
    struct LocalEntry
    {
        juce::Image image;                // null when the track has no usable artwork
        juce::int64 modificationTime = 0; // ms since 1970 of the file that was read
        double lastCheck = 0;             // clock seconds; 0 = never
        juce::uint64 lastAsked = 0;       // by a count of the asks
    };

    void arrived (const juce::String& url, const juce::Image& image);

    struct ReadAhead
    {
        juce::String trackId;
        juce::int64 knownTime = 0; // of the picture held, which is read again only if the file's differs
        bool found = false;
        juce::int64 time = 0;
        juce::Image image;
        bool decoded = false;
    };
    void readArrived (juce::uint64 read, double askedAt, std::vector<ReadAhead>& found);

    std::unordered_map<juce::String, LocalEntry, tunelark::StringHash, tunelark::StringEqual> localImages; // by track id, looked up for every row painted
    juce::uint64 localAsks = 0;
    // Tracks being read ahead, by the number of the read that has them.
    std::unordered_map<juce::String, juce::uint64, tunelark::StringHash, tunelark::StringEqual> readingAhead;
    juce::uint64 readsAhead = 0;
    std::unique_ptr<tunelark::NamedThreadPool> filePool; // made by the first read ahead
    std::map<juce::String, juce::Image> remoteImages; // a null image records a failed download
    std::set<juce::String> pending;                   // queued or running downloads
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::unique_ptr<tunelark::NamedThreadPool> pool; // made by the first download
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (ArtworkCache)
};

// Paints cover art into a rounded tile (corner radius 12% of its width): the
// image scaled to cover the tile and centred, or, for a null image, the
// placeholder record in the program's colours.
void drawArtwork (juce::Graphics& g, juce::Rectangle<float> area, const juce::Image& image);
