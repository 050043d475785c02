/*
 * Checks the artwork cache's two sources: forTrack answers from picture files in the data folder's
 * Artwork folder, and remote answers from pictures fetched by web address. Tests of file ageing
 * pass in their own clock, in seconds, and stamp the files themselves, so the 3 second rule is
 * checked without waiting. A local server counts the requests, which shows when a picture was
 * fetched again instead of kept. Results made off the message thread land only while the message
 * loop runs, so a test decides by pumping when they may arrive. The last tests paint artwork on a
 * blank canvas and read single pixels back.
 */
#include "library/ArtworkCache.h"
#include "library/DataFolder.h"
#include "online/LocalHttpServer.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace
{
// Joins the id and extension as they stand, and makes the folder on the way so a writer can open
// the file at once. The tests that use it declare a ScopedDataFolder first.
juce::File artworkFile (const juce::String& trackId, const char* extension)
{
    const auto folder = tunelark::appDataFolder().getChildFile ("Artwork");
    folder.createDirectory();
    return folder.getChildFile (trackId + extension);
}

// Writes a one-colour picture as the track's artwork, stamped with `time` (ms since 1970).
void writeArtwork (const juce::String& trackId, int width, int height, juce::Colour colour, juce::int64 time,
                   const char* extension = ".png")
{
    // The pixels start out uninitialised (the false), so the clear below has to cover the whole
    // image.
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    const auto file = artworkFile (trackId, extension);
    // A FileOutputStream on an existing file continues at its end, so a second picture for the
    // same track would land behind the first one's bytes.
    file.deleteFile();
    {
        // The inner block closes the stream before the time is set below; a later flush would
        // replace the chosen time with the present one.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        if (juce::String (extension) == ".jpg")
            juce::JPEGImageFormat().writeImageToStream (image, out);
        else
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The cache tells a new file from a known one by this time. A failed ASSERT here leaves only
    // this helper, and the calling test goes on.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (time)));
}

// Close enough for a picture that went through JPEG or resampling.
bool near (juce::Colour a, juce::Colour b)
{
    // Allows each channel to be up to 23 off and ignores alpha. A pixel of an invalid image reads
    // as transparent black, which is not near any of the colours used here, so a missing picture
    // fails the check as well.
    return std::abs (a.getRed() - b.getRed()) < 24 && std::abs (a.getGreen() - b.getGreen()) < 24 &&
           std::abs (a.getBlue() - b.getBlue()) < 24;
}

// Counts the cache's change messages as the message loop delivers them.
struct Changes : juce::ChangeListener
{
    // The destructor uses the cache again, so a Changes has to be declared after its cache and
    // thereby go first.
    explicit Changes (ArtworkCache& c) : cache (c) { cache.addChangeListener (this); }
    ~Changes() override { cache.removeChangeListener (this); }
    // Several change messages sent before the loop runs may arrive as one call, so the count shows
    // that something changed, not how many pictures came.
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    ArtworkCache& cache;
    int count = 0;
};

// A picture server that counts the requests for each path.
struct PictureServer
{
    PictureServer()
        : server (
              [this] (const juce::String& path)
              {
                  {
                      // The handler and hitsFor share the map, so both take the lock. The inner
                      // block lets go of it before a picture is encoded.
                      const std::lock_guard<std::mutex> guard (lock);
                      ++hits[path];
                  }
                  // A body alone makes a good answer. /text succeeds with something that is no
                  // picture, while a path not listed, such as /missing, gets a 404, so both kinds
                  // of failure can be asked for.
                  LocalHttpServer::Answer a;
                  if (path == "/cover.png")
                      a.body = pngOf (400, 200, juce::Colours::red);
                  else if (path == "/small.png")
                      a.body = pngOf (60, 90, juce::Colours::blue);
                  else if (path == "/text")
                      a.body = textBody ("<html>not a picture</html>");
                  else if (path.startsWith ("/p/"))
                      a.body = pngOf (1, 1, juce::Colours::green);
                  else if (path == "/slow.png")
                      a.body = pngOf (8, 8, juce::Colours::green), a.delayMs = 400;
                  else
                      a.status = 404;
                  return a;
              })
    {
    }

    int hitsFor (const juce::String& path)
    {
        // The result is copied out under the lock. A path not yet requested is added to the map
        // with 0, so it needs no case of its own.
        const std::lock_guard<std::mutex> guard (lock);
        return hits[path];
    }

    std::mutex lock;
    std::map<juce::String, int> hits;
    // Declared last, so the lock and the map exist before the handler can run and outlive the
    // server when this is destroyed.
    LocalHttpServer server;
};
} // namespace

TEST (ArtworkCache, HoldsTrackPicturesAtMost256PixelsOnTheLongerSide)
{
    ScopedDataFolder data;
    const struct
    {
        // The longer side is brought down to 256 and the other follows: 600x900 gives 600 * 256 /
        // 900 = 170.7, so 171. For 300x1 the short side would be 0.85 and must stay 1, not vanish.
        // 40x90 is not enlarged.
        int width, height;
        const char* extension;
        int expectedWidth, expectedHeight;
    } cases[]{
        { 1000, 500, ".png", 256, 128 }, { 300, 1, ".png", 256, 1 },     { 256, 256, ".png", 256, 256 },
        { 40, 90, ".png", 40, 90 },      { 600, 900, ".jpg", 171, 256 },
    };
    ArtworkCache cache;
    int n = 0;
    for (const auto& c : cases)
    {
        // A new id for each case, so no answer held from the case before can stand in for a fresh
        // read.
        const auto id = "T" + juce::String (n++);
        writeArtwork (id, c.width, c.height, juce::Colours::orange, 1600000000000);
        const auto image = cache.forTrack (id);
        ASSERT_TRUE (image.isValid()) << c.width << "x" << c.height << c.extension;
        EXPECT_EQ (image.getWidth(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ (image.getHeight(), c.expectedHeight) << c.width << "x" << c.height;
        // Halving the size stays inside even the 256x1 picture, where it gives row 0.
        EXPECT_TRUE (near (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2), juce::Colours::orange));
    }

    EXPECT_FALSE (cache.forTrack ({}).isValid());
    EXPECT_FALSE (cache.forTrack ("no-such-track").isValid());
    EXPECT_FALSE (cache.forTrack ("../T0").isValid()) << "an id never reaches outside the artwork folder";
}

TEST (ArtworkCache, LooksAtATracksFileAtMostEvery3SecondsAndDecodesOnlyNewFiles)
{
    ScopedDataFolder data;
    // The cache's clock holds this variable by reference, so setting it moves the cache's time.
    double now = 100.0;
    ArtworkCache cache ([&] { return now; });
    const auto colourOf = [&] { return cache.forTrack ("T").getPixelAt (0, 0); };
    const juce::int64 t0 = 1600000000000;

    writeArtwork ("T", 16, 16, juce::Colours::red, t0);
    EXPECT_TRUE (near (colourOf(), juce::Colours::red));

    // The file is newer at once, but the last look was at 100.0, so at 102.9 the old picture is
    // still due. At 103.0 exactly 3 s have passed, and that is enough.
    writeArtwork ("T", 16, 16, juce::Colours::blue, t0 + 1000);
    now = 102.9;
    EXPECT_TRUE (near (colourOf(), juce::Colours::red)) << "not looked at again within 3 s";
    now = 103.0;
    EXPECT_TRUE (near (colourOf(), juce::Colours::blue)) << "a newer file shows after 3 s";

    // Green gets blue's time stamp. The look at 106.5 is due, 3.5 s after the one at 103.0, yet
    // finds nothing newer to decode.
    writeArtwork ("T", 16, 16, juce::Colours::green, t0 + 1000);
    now = 106.5;
    EXPECT_TRUE (near (colourOf(), juce::Colours::blue)) << "the same time stamp keeps the decoded picture";
    // The clock stands still from here to the next check, so only the forgetting can bring the new
    // picture.
    cache.forgetTrack ("T");
    EXPECT_TRUE (near (colourOf(), juce::Colours::green)) << "a forgotten track is read again at once";

    // A damaged file gives no picture, and is tried again at the next check.
    const auto file = artworkFile ("T", ".png");
    ASSERT_TRUE (file.replaceWithText ("not a picture"));
    // Writing the text gave the file the present time; it is set back so that the later pictures,
    // stamped a second apart, still count as newer.
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (t0 + 2000)));
    now = 110.0;
    EXPECT_FALSE (cache.forTrack ("T").isValid());
    writeArtwork ("T", 16, 16, juce::Colours::yellow, t0 + 3000);
    // The failed look at 110.0 also holds for 3 s: the good file written since is not seen at
    // 112.0, but is at 113.0.
    now = 112.0;
    EXPECT_FALSE (cache.forTrack ("T").isValid());
    now = 113.0;
    EXPECT_TRUE (near (colourOf(), juce::Colours::yellow));

    // A .jpg is preferred to a .png; without either there is no picture.
    writeArtwork ("T", 16, 16, juce::Colours::white, t0 + 4000, ".jpg");
    now = 116.0;
    EXPECT_TRUE (near (colourOf(), juce::Colours::white));
    artworkFile ("T", ".jpg").deleteFile();
    file.deleteFile();
    // Both files are gone, and 3 s after the last look the held picture must go too.
    now = 119.0;
    EXPECT_FALSE (cache.forTrack ("T").isValid());
}

// Paging through a large library: the tracks looked at longest ago are let
// go (read again when asked for), those looked at lately are kept.
TEST (ArtworkCache, KeepsTheTracksLookedAtLast)
{
    ScopedDataFolder data;
    double now = 100.0;
    ArtworkCache cache ([&] { return now; });
    const juce::int64 t0 = 1600000000000;
    writeArtwork ("early", 16, 16, juce::Colours::red, t0);
    writeArtwork ("late", 16, 16, juce::Colours::red, t0);
    EXPECT_TRUE (near (cache.forTrack ("early").getPixelAt (0, 0), juce::Colours::red));
    // These ids have no files, yet asking for them counts as looking at a track and so pushes
    // older ones out.
    for (int i = 0; i < 1000; ++i)
    {
        // A thousand steps add up to 1 s, so no entry reaches the 3 s limit within the loop and
        // only the order of looking matters.
        now += 0.001;
        cache.forTrack ("row" + juce::String (i));
        // After this look 99 more rows follow, while "early" has all 1000 rows behind it.
        if (i == 900)
            EXPECT_TRUE (near (cache.forTrack ("late").getPixelAt (0, 0), juce::Colours::red));
    }
    // Same time stamps: only a track read again shows the new picture.
    writeArtwork ("early", 16, 16, juce::Colours::blue, t0);
    writeArtwork ("late", 16, 16, juce::Colours::blue, t0);
    // Both tracks are now due for a look at their file. "late" still has its decoded picture and
    // finds the same time, so it stays red; "early" has nothing to compare with and decodes the
    // blue file.
    now += 5.0;
    EXPECT_TRUE (near (cache.forTrack ("early").getPixelAt (0, 0), juce::Colours::blue)) << "let go and read again";
    EXPECT_TRUE (near (cache.forTrack ("late").getPixelAt (0, 0), juce::Colours::red)) << "kept";
}

// Rows about to show have their artwork read off the message thread; what
// lands is what forTrack would have read, and a track forgotten meanwhile
// (new artwork saved) is not given the read begun before.
TEST (ArtworkCache, ReadsAheadWhatForTrackWouldRead)
{
    ScopedDataFolder data;
    double now = 100.0;
    ArtworkCache cache ([&] { return now; });
    const juce::int64 t0 = 1600000000000;
    writeArtwork ("big", 512, 256, juce::Colours::red, t0);
    writeArtwork ("kept", 16, 16, juce::Colours::green, t0);
    EXPECT_TRUE (near (cache.forTrack ("kept").getPixelAt (0, 0), juce::Colours::green));
    EXPECT_TRUE (cache.isKnown ("kept"));
    EXPECT_FALSE (cache.isKnown ("big"));

    // One track to read, one without a file, one already known and one whose id leads out of the
    // folder.
    cache.readAhead ({ "big", "none", "kept", "../escape" });
    EXPECT_FALSE (cache.isKnown ("big")) << "lands through the message loop";
    // Known means that an answer is held, even if that answer is no picture, as for "none" and
    // "../escape".
    ASSERT_TRUE (pumpUntil ([&] { return cache.isKnown ("big") && cache.isKnown ("none") && cache.isKnown ("../escape"); }, 5000));

    // Answered from what was read: the files are gone and no 3 s have passed.
    artworkFile ("big", ".png").deleteFile();
    const auto big = cache.forTrack ("big");
    ASSERT_TRUE (big.isValid());
    EXPECT_EQ (256, big.getWidth());
    EXPECT_EQ (128, big.getHeight());
    EXPECT_TRUE (near (big.getPixelAt (10, 10), juce::Colours::red));
    EXPECT_FALSE (cache.forTrack ("none").isValid());
    EXPECT_FALSE (cache.forTrack ("../escape").isValid());

    // Stale after 3 s: read ahead again, a file of the same time keeps its picture.
    now += 3.5;
    // An answer older than 3 s no longer counts as known, which is what lets readAhead take the
    // track up again.
    EXPECT_FALSE (cache.isKnown ("kept"));
    writeArtwork ("kept", 16, 16, juce::Colours::blue, t0);
    cache.readAhead ({ "kept" });
    ASSERT_TRUE (pumpUntil ([&] { return cache.isKnown ("kept"); }, 5000));
    EXPECT_TRUE (near (cache.forTrack ("kept").getPixelAt (0, 0), juce::Colours::green));

    // A track forgotten while its read is under way gets its file read at the next ask.
    now += 3.5;
    cache.readAhead ({ "kept" });
    // Forgotten before the message loop runs, so the read begun above cannot have landed yet.
    cache.forgetTrack ("kept");
    writeArtwork ("kept", 16, 16, juce::Colours::white, t0 + 1000);
    // Gives the outdated read time to finish and be delivered; if it were accepted, "kept" would
    // be known on the next line.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_FALSE (cache.isKnown ("kept"));
    EXPECT_TRUE (near (cache.forTrack ("kept").getPixelAt (0, 0), juce::Colours::white));
}

TEST (ArtworkCache, FetchesRemotePicturesOnceAndRemembersFailures)
{
    PictureServer pictures;
    ASSERT_TRUE (pictures.server.isListening());
    ArtworkCache cache;
    Changes changes (cache);

    const auto cover = pictures.server.url ("/cover.png");
    EXPECT_FALSE (cache.remote (cover).isValid());
    EXPECT_FALSE (cache.remote (cover).isValid()) << "still on its way";
    // Each poll asks for the picture again, so the single hit checked below also shows that asking
    // during a download starts no second one.
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (cover).isValid(); }, 30000));
    EXPECT_GE (changes.count, 1);
    const auto image = cache.remote (cover);
    // Remote pictures are held at 128 pixels on the longer side, half the limit for tracks:
    // 400x200 becomes 128x64.
    EXPECT_EQ (image.getWidth(), 128);
    EXPECT_EQ (image.getHeight(), 64);
    EXPECT_TRUE (near (image.getPixelAt (64, 32), juce::Colours::red));
    EXPECT_EQ (pictures.hitsFor ("/cover.png"), 1) << "asked for twice, fetched once";

    const auto small = cache.remote (pictures.server.url ("/small.png"));
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (pictures.server.url ("/small.png")).isValid(); }, 30000));
    EXPECT_EQ (cache.remote (pictures.server.url ("/small.png")).getWidth(), 60) << "a small picture keeps its size";

    // Answers that are no picture are remembered as none, and not fetched again.
    for (const char* path : { "/text", "/missing" })
    {
        const auto url = pictures.server.url (path);
        // remote gives an invalid image both before and after a failure, so the end of the fetch
        // is seen by the change message, counted from here.
        const auto before = changes.count;
        EXPECT_FALSE (cache.remote (url).isValid());
        ASSERT_TRUE (pumpUntil ([&] { return changes.count > before; }, 30000)) << path;
        EXPECT_FALSE (cache.remote (url).isValid()) << path;
        // Leaves time for a wrongly repeated fetch to reach the server before the hits are
        // compared.
        pumpFor (100);
        EXPECT_EQ (pictures.hitsFor (path), 1) << path;
    }

    EXPECT_FALSE (cache.remote ({}).isValid());
}

TEST (ArtworkCache, NeverReadsAddressesThatAreNotWebAddresses)
{
    TempFolder temp;
    const auto local = temp.file ("cover.png");
    // The file holds a real picture, so an empty answer below comes from the kind of address and
    // not from the content.
    ASSERT_TRUE (local.replaceWithData (pngOf (20, 20, juce::Colours::red).getData(), pngOf (20, 20, juce::Colours::red).getSize()));
    ArtworkCache cache;
    Changes changes (cache);

    for (const auto& url : { juce::URL (local).toString (false), local.getFullPathName(), juce::String ("ftp://127.0.0.1/cover.png") })
        EXPECT_FALSE (cache.remote (url).isValid()) << url;
    pumpFor (500);
    EXPECT_FALSE (cache.remote (juce::URL (local).toString (false)).isValid());
    // A failed fetch sends a change message too, as the test before shows, so a count of 0 means
    // that not even a failed try was reported.
    EXPECT_EQ (changes.count, 0) << "nothing was fetched";
}

TEST (ArtworkCache, ClearsTheRemotePicturesWhenAPictureArrivesWithMoreThan600Stored)
{
    PictureServer pictures;
    ASSERT_TRUE (pictures.server.isListening());
    ArtworkCache cache;
    const auto url = [&] (int i) { return pictures.server.url ("/p/" + juce::String (i)); };
    // Asking for a picture that is not held starts a fetch. The poll keeps the request count exact
    // because every address it covers has been asked for already.
    const auto allThere = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
            if (!cache.remote (url (i)).isValid())
                return false;
        return true;
    };

    // 601 arrivals: the last one found 600 stored and was simply added.
    for (int i = 0; i < 601; ++i)
        cache.remote (url (i));
    ASSERT_TRUE (pumpUntil ([&] { return allThere (601); }, 240000));
    // Exactly one request each: none was dropped and fetched again while the others arrived.
    EXPECT_EQ (pictures.server.requests(), 601);

    // The 602nd finds 601 stored: they are all forgotten, and it alone stays.
    cache.remote (url (601));
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (url (601)).isValid(); }, 30000));
    EXPECT_EQ (pictures.server.requests(), 602);
    // These two asks do more than look: each starts the new fetch that the following lines wait
    // for, which takes the count from 602 to 604.
    EXPECT_FALSE (cache.remote (url (0)).isValid()) << "forgotten, so fetched again";
    EXPECT_FALSE (cache.remote (url (600)).isValid());
    ASSERT_TRUE (pumpUntil ([&] { return cache.remote (url (0)).isValid() && cache.remote (url (600)).isValid(); }, 30000));
    EXPECT_EQ (pictures.server.requests(), 604);
    // Only three pictures are stored by now, far below the limit, so the two arrivals cleared
    // nothing.
    EXPECT_TRUE (cache.remote (url (601)).isValid());
}

TEST (ArtworkCache, PicturesArrivingAfterTheCacheIsGoneChangeNothing)
{
    PictureServer pictures;
    ASSERT_TRUE (pictures.server.isListening());

    // A download still running when the cache goes.
    auto cache = std::make_unique<ArtworkCache>();
    cache->remote (pictures.server.url ("/slow.png"));
    // Waits just until the server has the request. The answer is held back 400 ms, so the cache is
    // deleted while the download is still running.
    ASSERT_TRUE (pumpUntil ([&] { return pictures.server.requests() == 1; }, 30000));
    cache.reset();

    // A picture whose delivery is already waiting in the message queue.
    cache = std::make_unique<ArtworkCache>();
    cache->remote (pictures.server.url ("/p/1"));
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    // Sleeps instead of pumping, since running the message loop would deliver the picture before
    // the cache is deleted. The count of 2 includes the slow request above.
    while (pictures.server.requests() < 2 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (5);
    juce::Thread::sleep (300); // time to decode and post, without delivering
    cache.reset();

    // Outlasts the slow answer's 400 ms and runs the loop, so both late deliveries get their
    // chance to arrive.
    pumpFor (800);
    SUCCEED() << "the sanitizers see to it that no late delivery touched the deleted cache";
}

TEST (ArtworkCache, HasOneInstanceUntilItIsDeletedAndNoneAfter)
{
    // Once deleted the instance is gone for the rest of the process: the
    // tests after this one keep theirs.
    if (ranInAProcessOfItsOwn())
        return;
    // Sized before the threads start, so each writes to a slot of its own and the vector never
    // moves; the joins below come before any slot is read.
    std::vector<ArtworkCache*> seen (4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] { seen[i] = ArtworkCache::getInstance(); });
    for (auto& t : threads)
        t.join();

    auto* instance = ArtworkCache::getInstance();
    ASSERT_NE (instance, nullptr);
    for (auto* s : seen)
        EXPECT_EQ (s, instance);

    delete instance;
    EXPECT_EQ (ArtworkCache::getInstance(), nullptr) << "never made twice in a run";
}

//==============================================================================
namespace
{
juce::Image paint (int width, int height, juce::Rectangle<float> area, const juce::Image& picture)
{
    // Cleared to transparent (the true), so a pixel with alpha 0 is one the drawing did not touch.
    juce::Image canvas (juce::Image::ARGB, width, height, true);
    juce::Graphics g (canvas);
    drawArtwork (g, area, picture);
    return canvas;
}

// Sum of the three channel differences, from 0 to 765, used to tell which of two colours a pixel
// is closer to. Alpha is left out.
float distance (juce::Colour a, juce::Colour b)
{
    return (float) (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

TEST (DrawArtwork, DrawsARecordPlaceholderWithoutAPicture)
{
    // Along the line right of the centre: pixels wholly inside the dot or a
    // ring are in the ring colour, those clear of every shape in the tile's.
    for (const int size : { 22, 60, 300 })
    {
        const auto canvas = paint (size, size, { 0.0f, 0.0f, (float) size, (float) size }, {});
        // The radii and widths repeat the proportions of the drawing and have to change along with
        // it. A 60 px tile has an outer ring of radius 15 and thickness 2, a 22 px one gets the
        // least thickness of 1.
        const auto half = size / 2.0f;
        const auto outer = size / 4.0f;
        const auto thickness = std::max (size / 30.0f, 1.0f);
        const struct
        {
            // Distances from the centre, for the dot, the inner ring and the outer ring. At 60 px
            // they are 0 to 2.4, 8.7 to 9.9 and 14 to 16.
            float from, to;
        } shapes[]{
            { 0.0f, outer * 0.16f },
            { outer * 0.62f - thickness * 0.3f, outer * 0.62f + thickness * 0.3f },
            { outer - thickness / 2, outer + thickness / 2 },
        };

        int checked = 0;
        for (int x = (int) half; x < size - 1; ++x)
        {
            // The stretch this pixel covers, as distances from the centre. At 60 px, x 44 covers
            // 14 to 15 and lies wholly in the outer ring.
            const auto from = (float) x - half, to = from + 1.0f;
            bool inside = false, touches = false;
            for (const auto& s : shapes)
            {
                inside = inside || (from >= s.from && to <= s.to);
                touches = touches || (to > s.from && from < s.to);
            }
            // An edge runs through this pixel, so its colour is a blend that could fall either
            // way. At 60 px, x 32 covers 2 to 3 while the dot ends at 2.4.
            if (touches && !inside)
                continue;
            const auto pixel = canvas.getPixelAt (x, (int) half);
            const auto expected = inside ? Theme::textFaint : Theme::control;
            const auto other = inside ? Theme::control : Theme::textFaint;
            EXPECT_LT (distance (pixel, expected), distance (pixel, other)) << size << " px tile, x " << x;
            ++checked;
        }
        // Guards against a loop that skips nearly everything and passes. At 60 px, 26 of the 29
        // pixels are compared, and more than 15 are required.
        EXPECT_GT (checked, size / 4);
        // In the 22 px tile the rounding is so small that the corner pixel may be partly covered,
        // so a faint alpha is let through there.
        EXPECT_LT (canvas.getPixelAt (0, 0).getAlpha(), size >= 60 ? 1 : 64) << "rounded corner";
        EXPECT_EQ (canvas.getPixelAt (size / 2, 0).getAlpha(), 255);
    }
}

TEST (DrawArtwork, CoversTheTileWithThePictureInsideRoundedCorners)
{
    // A wide picture, red on the left and blue on the right, in a square tile
    // that doesn't start at the canvas's corner.
    juce::Image picture (juce::Image::RGB, 200, 100, false);
    picture.clear ({ 0, 0, 100, 100 }, juce::Colours::red);
    picture.clear ({ 100, 0, 100, 100 }, juce::Colours::blue);

    // To cover the 60 px tile the 200x100 picture is scaled to 120x60 and centred, from x -20 to
    // 100, with the seam between the colours at x 40.
    const auto canvas = paint (80, 80, { 10.0f, 10.0f, 60.0f, 60.0f }, picture);
    EXPECT_TRUE (near (canvas.getPixelAt (25, 40), juce::Colours::red));
    EXPECT_TRUE (near (canvas.getPixelAt (55, 40), juce::Colours::blue));
    // x 40 lies on the seam, so either colour will do. Fitted by width instead, the picture would
    // be 30 px high, from y 25 to 55, and leave this row empty.
    EXPECT_TRUE (near (canvas.getPixelAt (40, 11), juce::Colours::red) || near (canvas.getPixelAt (40, 11), juce::Colours::blue))
        << "the picture fills the tile's height";
    EXPECT_EQ (canvas.getPixelAt (40, 11).getAlpha(), 255);
    // x 5 would be under the scaled picture but left of the tile, which starts at 10; x 75 below
    // checks the same on the right, past the edge at 70.
    EXPECT_EQ (canvas.getPixelAt (5, 40).getAlpha(), 0) << "the overflow is cut at the tile";
    EXPECT_EQ (canvas.getPixelAt (11, 11).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (canvas.getPixelAt (75, 40).getAlpha(), 0);
}
