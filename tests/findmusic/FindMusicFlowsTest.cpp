// The find-music screen's previews, imports, store actions, item listings and
// demonstration over loopback catalogues and a fake store.

#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/ScopedAnalytics.h"
#include "findmusic/FindMusicPreviews.h"
#include "findmusic/FindMusicSources.h"
#include "findmusic/FindMusicView.h"
#include "library/DataFolder.h"
#include "libraryui/LibraryStateHarness.h"
#include "online/FakeStore.h"
#include "online/LocalHttpServer.h"
#include "online/StoreAccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>

using namespace testsupport;
using namespace findmusic;
using storetest::FakeStore;
using storetest::json;
using tunelark::OnlineTrack;

namespace
{
// A mono 16-bit WAV file in memory holding a 330 Hz sine. At the default rate one second is 44100
// frames, so 88200 bytes of samples after the header, which is how the tests size their downloads.
juce::MemoryBlock wavBytes (double seconds, double rate = 44100.0)
{
    juce::MemoryBlock block;
    {
        // The writer takes ownership of the stream and completes the header when it is destroyed,
        // and the stream trims the block to its real size when it goes. Both must happen before
        // the block is returned, hence the inner scope.
        auto* out = new juce::MemoryOutputStream (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, rate, 1, 16, {}, 0));
        const auto audio = makeSines (rate, (int) (seconds * rate), { 330.0 });
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return block;
}

juce::MemoryBlock jpegOf (int size)
{
    juce::Image image (juce::Image::RGB, size, size, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Files by path, each request counted; an unknown path is a 404.
class Files
{
public:
    // Sets or replaces the answer for a path. It takes the lock that the handler takes, so a test
    // can change a file while the server is running. With a delay the answer is held back, which
    // gives a test time to act while a load is still under way.
    void put (const juce::String& path, juce::MemoryBlock body, int delayMs = 0)
    {
        const std::lock_guard<std::mutex> held (lock);
        LocalHttpServer::Answer a;
        a.body = std::move (body);
        a.delayMs = delayMs;
        answers[path] = std::move (a);
    }
    void put (const juce::String& path, const juce::String& text) { put (path, textBody (text)); }
    void put (const juce::String& path, LocalHttpServer::Answer a)
    {
        const std::lock_guard<std::mutex> held (lock);
        answers[path] = std::move (a);
    }

    // Counts what the server has received so far, from the start of the test, so later
    // expectations are running totals. The query is left out of the comparison: "/s.wav?sig=a" and
    // "/s.wav?sig=b" both count as "/s.wav".
    int count (const juce::String& path) const
    {
        int n = 0;
        for (const auto& r : server.received())
            n += r.pathOnly() == path ? 1 : 0;
        return n;
    }
    juce::String url (const juce::String& path) const { return server.url (path); }

private:
    // Looks the request up by path without its query, so a signed link finds the same entry
    // whatever its signature. The answer is copied out while the lock is held, and a put during
    // the delay doesn't change it.
    LocalHttpServer::Answer answer (const LocalHttpServer::Request& r)
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = answers.find (r.pathOnly());
        if (found != answers.end())
            return found->second;
        LocalHttpServer::Answer missing;
        missing.status = 404;
        return missing;
    }

    std::mutex lock;
    std::map<juce::String, LocalHttpServer::Answer> answers;

public:
    // Declared after the lock and the map because its handler uses both: members are constructed
    // in this order and destroyed in reverse, so the server goes before what it reads.
    LocalHttpServer server{ LocalHttpServer::Handler ([this] (const LocalHttpServer::Request& r) { return answer (r); }) };
};

// The level over all channels together. The divisor is at least 1, so an empty buffer gives 0 and
// not a division by zero.
float rms (const juce::AudioBuffer<float>& b)
{
    double sum = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return (float) std::sqrt (sum / std::max (1, b.getNumChannels() * b.getNumSamples()));
}

class FindMusicFlows : public LibraryStateTest
{
protected:
    // Builds the view on the harness's state. The environment variables for the cache and download
    // folders are members, so they are already set when the view is made here.
    void SetUp() override
    {
        LibraryStateTest::SetUp();
        if (state == nullptr)
            return;
        // The test pulls the preview's audio itself, as the device would.
        state->engine.deviceManager.closeAudioDevice();
        // With the device closed nobody else prepares the transport, so it is done by hand before
        // previewLevel() pulls from it.
        state->preview.getTransport().prepareToPlay (512, 44100.0);
        view = std::make_unique<FindMusicView> (*state);
        view->setSize (980, 600);
        storetest::waitForGenres (state->storeAccount());
        // Checkout pages are recorded here in place of opening a browser, and reported as opened.
        // The address is kept with its query, so tests can compare whole addresses and count how
        // often a page was opened.
        state->storeAccount().openBrowser = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            return true;
        };
    }
    // The view was built on *state, so it has to go before the harness lets go of the state.
    void release() override { view.reset(); }

    // A catalogue result whose stream is a file on the loopback server. Its id gets the source as
    // a prefix: "1" becomes "deezer:1", and the preview player then knows it as "online:deezer:1".
    // It has no download address, so a test that imports it must add one or use importPreview().
    OnlineTrack deezer (const juce::String& id, const juce::String& path)
    {
        OnlineTrack t;
        t.id = "deezer:" + id;
        t.source = tunelark::OnlineMusic::deezer;
        t.title = "Song " + id;
        t.artist = "Ann";
        t.streamUrl = files.url (path);
        return t;
    }

    // A store result without a stream address, which the view has to ask the store for. The two
    // ids have different uses: "tunelark:s1" is the key in the view's imported and downloading
    // sets, while "s1" is the one in the store's routes. A price of 0 takes the free path, a
    // positive one the checkout.
    OnlineTrack storeTrack (const juce::String& id, int cents)
    {
        OnlineTrack t;
        t.id = "tunelark:" + id;
        t.source = tunelark::OnlineMusic::store;
        t.storeId = id;
        t.title = "Store " + id;
        t.artist = "Nova";
        t.priceCents = cents;
        t.licence = "DJ licence";
        t.genre = "House";
        t.isrc = "US-AAA-26-00001";
        return t;
    }

    // Waits until no preview is loading, nothing is downloading and no item is being listed. It
    // says nothing about success, so callers check playingId, imported or statusText afterwards. A
    // checkout doesn't count as busy, so waiting for one needs its own condition.
    bool settled (int ms = 10000)
    {
        return pumpUntil ([&] { return view->loadingId.isEmpty() && view->downloading.empty() && view->expandingId.isEmpty(); }, ms);
    }

    // Pulls the preview player's output as the audio thread would.
    float previewLevel()
    {
        // Returns the level of one 2048-frame block, after waiting until twice that is read ahead,
        // so the block measured can be filled from the file.
        auto& transport = state->preview.getTransport();
        juce::AudioBuffer<float> out (2, 2048);
        // The read-ahead thread may be slow to get a turn on a loaded machine.
        // It starts a new file only once the audio thread has dropped what it
        // read ahead of the one before, and here the test is the audio thread:
        // while nothing is ready, a pull drops those leftovers (and takes
        // nothing of the new file's).
        const auto ready = [&]
        {
            if (transport.framesReady() == 0)
                state->preview.audioSource().getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            return transport.framesReady() >= 4096;
        };
        // A plain failure is recorded because the fatal assertions can't be used in a function
        // that returns a value. The measurement below still runs.
        if (!pumpUntil (ready, testsupport::realTime (60000)))
            ADD_FAILURE() << "the preview read nothing ahead in 60 s";
        // The pulls made while waiting wrote into this same buffer. It is cleared so that the
        // level comes from the pull below alone.
        out.clear();
        state->preview.audioSource().getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        return rms (out);
    }

    // The files directly in the preview folder, found through the cache directory that cacheEnv
    // sets. Listed afresh on each call, so it can be polled while a download runs.
    juce::Array<juce::File> cached() const
    {
        return cache.folder().getChildFile ("Tunelark previews").findChildFiles (juce::File::findFiles, false);
    }

    // Finds a library track by its full path, or null. The pointer leads into library.tracks, so
    // it should be used before the library changes again.
    const tunelark::Track* trackAt (const juce::File& file) const
    {
        for (const auto& t : state->library.tracks)
            if (t.path == file.getFullPathName())
                return &t;
        return nullptr;
    }

    // The library route is set up first because signing in makes the account load the library, and
    // the wait below is for that load. The list is empty, so nothing counts as bought. A failed
    // assertion leaves this function but not the calling test.
    void signIn()
    {
        store.on ("GET /me/library", json (200, R"({"items": []})"));
        state->storeAccount().completeSignIn (juce::JSON::parse (R"({"token": "tok", "user": {"email": "dj@example.com"}})"), "email");
        ASSERT_TRUE (pumpUntil ([&] { return state->storeAccount().libraryLoaded; }, 5000));
    }

    // The order matters: the folders come before the variables that name them, so on the way out
    // each variable is restored before its folder is removed. The view is last and therefore
    // destroyed first, should release() not have run.
    TempFolder cache, downloads, folder;
    ScopedEnv cacheEnv{ "XDG_CACHE_HOME", cache.folder().getFullPathName() };
    ScopedEnv downloadsEnv{ "TUNELARK_DOWNLOADS", downloads.folder().getFullPathName() };
    Files files;
    FakeStore store;
    juce::StringArray opened;
    std::unique_ptr<FindMusicView> view;
};
} // namespace

TEST_F (FindMusicFlows, APreviewLoadsPlaysAndStops)
{
    // The 300 ms on the first two leave time to press again while they load; the third answers at
    // once so that it can overtake the second.
    files.put ("/a.wav", wavBytes (1.0), 300);
    files.put ("/b.wav", wavBytes (1.0), 300);
    files.put ("/c.wav", wavBytes (1.0));
    auto& v = *view;
    const auto a = deezer ("1", "/a.wav");

    // A library preview stops at once, before anything is fetched.
    auto& lib = add ("t1", "Library");
    giveAudio (lib);
    state->preview.play ("t1", juce::File (lib.path), 0.0);
    ASSERT_TRUE (state->preview.isPlaying());
    v.toggleStream (a);
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());
    EXPECT_EQ (v.loadingId, a.id);
    EXPECT_TRUE (v.playingId.isEmpty());

    ASSERT_TRUE (settled());
    EXPECT_EQ (v.playingId, a.id);
    EXPECT_EQ (state->preview.currentTrackId(), "online:deezer:1");
    // The cache name is derived from the stream address, here given as both arguments because a
    // catalogue result has no other lasting key.
    const auto file = cache.file ("Tunelark previews").getChildFile (previewFileName (a.streamUrl, a.streamUrl));
    EXPECT_TRUE (file.existsAsFile());
    struct stat info;
    ASSERT_EQ (::stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The preview folder is for its owner alone: no access for the group or for others.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_GT (previewLevel(), 0.1f);

    // Pressed again: stopped, silent.
    v.toggleStream (a);
    EXPECT_TRUE (v.playingId.isEmpty());
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());

    // Played again from the cache, without a request.
    v.toggleStream (a);
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.playingId, a.id);
    EXPECT_EQ (files.count ("/a.wav"), 1);

    // Cancelled while loading: nothing plays, and the file still lands.
    const auto b = deezer ("2", "/b.wav");
    // The first press starts the load and stops the preview that was playing; the second, on the
    // same result, cancels the wait for it. The download itself goes on, which is why a second
    // file appears in the cache.
    v.toggleStream (b);
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());
    v.toggleStream (b);
    EXPECT_TRUE (v.loadingId.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return cached().size() == 2; }, 5000));
    juce::Thread::sleep (100);
    // A condition that is never true makes pumpUntil run the message loop for the whole time
    // given. A late answer would be delivered here and start playing, if the cancel didn't hold.
    pumpUntil ([] { return false; }, 100);
    EXPECT_TRUE (state->preview.currentTrackId().isEmpty());

    // A second result started while the first loads: only the second plays.
    const auto c = deezer ("3", "/c.wav");
    // The file from the cancelled load is in the cache by now. Without deleting it, the next press
    // would find it there and there would be no slow load to overtake.
    cache.file ("Tunelark previews").getChildFile (previewFileName (b.streamUrl, b.streamUrl)).deleteFile();
    v.toggleStream (b);
    v.toggleStream (c);
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.playingId, c.id);
    pumpUntil ([] { return false; }, 500); // b's answer comes and is ignored
    EXPECT_EQ (state->preview.currentTrackId(), "online:deezer:3");

    // No stream address outside the store: nothing happens.
    auto none = deezer ("4", "/none.wav");
    // Without an address there is nothing to load, and the press must not disturb the preview that
    // is playing either.
    none.streamUrl = {};
    v.toggleStream (none);
    EXPECT_TRUE (v.loadingId.isEmpty());
    EXPECT_EQ (v.playingId, c.id);
}

TEST_F (FindMusicFlows, ALongStreamIsCutPastEightMebibytesAndPlays)
{
    // 240 s at 88200 bytes a second is 21168000 bytes, well past the cap. The kept part is a WAV
    // whose header promises more samples than follow, and it still has to play.
    files.put ("/long.wav", wavBytes (240.0)); // about 21 MB
    auto& v = *view;
    const auto t = deezer ("1", "/long.wav");
    v.toggleStream (t);
    ASSERT_TRUE (settled (20000));
    EXPECT_EQ (v.playingId, t.id) << v.statusText;
    const auto size = cached()[0].getSize();
    // The cut may come up to 65536 bytes after the cap, but not before it: a shorter file would
    // mean the download had ended for another reason.
    EXPECT_GE (size, previewCapBytes);
    EXPECT_LE (size, previewCapBytes + 65536);
    EXPECT_GT (previewLevel(), 0.1f);
}

TEST_F (FindMusicFlows, StorePreviewsShareOneCacheFileAndBrokenFilesGo)
{
    files.put ("/s.wav", wavBytes (1.0), 200);
    auto& v = *view;
    const auto s = storeTrack ("s1", 199);
    // Another signed address each time; one download.
    for (const auto* sig : { "a", "b" })
    {
        // The signature changes between rounds, so a cache name made from the address would miss
        // in the second one. Two requests to the store and one for the file show that the name
        // doesn't depend on it.
        store.on ("GET /tracks/s1/preview", json (200, "{\"url\": \"" + files.url ("/s.wav?sig=") + sig + "\"}"));
        v.toggleStream (s);
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.playingId, s.id) << v.statusText;
        // Stops the preview, so that the next round's press starts it again.
        v.toggleStream (s);
    }
    EXPECT_EQ (files.count ("/s.wav"), 1);
    EXPECT_EQ (store.received ("GET /tracks/s1/preview").size(), 2u);

    // Two presses while the first download runs: one file, one download.
    cached()[0].deleteFile();
    // Three presses start, cancel and start again, while the file takes 200 ms to arrive. The
    // running total for "/s.wav" stood at 1 after the rounds above, so the 2 expected below means
    // one more download for both starts.
    v.toggleStream (s);
    v.toggleStream (s);
    v.toggleStream (s);
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.playingId, s.id) << v.statusText;
    // Time for the answer to the cancelled start to come in as well. It must neither add a second
    // file nor leave a sentence.
    pumpUntil ([] { return false; }, 400);
    EXPECT_EQ (cached().size(), 1);
    EXPECT_EQ (v.statusText, "");
    EXPECT_EQ (files.count ("/s.wav"), 2); // both answers fetched; the later one found the file

    // The store refuses, or sends something that isn't a web address.
    const std::pair<LocalHttpServer::Answer, const char*> refusals[] = {
        { json (404, R"({"error_code": "not_found", "error": {"message": "No such track."}})"),
          "Couldn't preview Store s1: No such track." },
        { json (200, R"({"url": "file:///etc/passwd"})"), "Couldn't preview Store s1: The store didn't send a preview." },
        { json (200, R"({})"), "Couldn't preview Store s1: The store didn't send a preview." },
    };
    for (const auto& [answer, text] : refusals)
    {
        // The track is still playing from the part above, and a press would merely stop it. Its
        // file is also still cached, but the store is asked for an address on each play, so the
        // refusals are met all the same.
        if (v.playingId == s.id)
            v.toggleStream (s);
        store.on ("GET /tracks/s1/preview", answer);
        v.toggleStream (s);
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.statusText, text);
        EXPECT_TRUE (v.playingId.isEmpty());
    }

    // HTML saved under an audio name: not played, and not kept to fail again.
    files.put ("/page.mp3", "<!doctype html><html><body>Sign in to continue</body></html>");
    const auto html = deezer ("9", "/page.mp3");
    // The second attempt has to fetch the page again: the request count follows the attempt number
    // because the unplayable file was removed from the cache after the first.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        v.toggleStream (html);
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.statusText, "Couldn't play the preview of Song 9 on this computer.");
        EXPECT_TRUE (v.playingId.isEmpty());
        EXPECT_FALSE (cache.file ("Tunelark previews").getChildFile (previewFileName (html.streamUrl, html.streamUrl)).exists());
        EXPECT_EQ (files.count ("/page.mp3"), attempt);
    }
    // A failed download names its reason and leaves nothing under the cache name.
    const auto gone = deezer ("8", "/gone.mp3");
    v.toggleStream (gone);
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.statusText, "Couldn't preview Song 8: The catalogue returned an unexpected response (HTTP 404).");
    // The one file left is the store track's; neither the page nor the 404 added any.
    EXPECT_EQ (cached().size(), 1);
}

TEST_F (FindMusicFlows, ALinkInTheCacheIsReplacedNeverFollowed)
{
    files.put ("/a.wav", wavBytes (0.5));
    const auto t = deezer ("1", "/a.wav");
    const auto folder_ = cache.file ("Tunelark previews");
    // Makes the folder beforehand so that the link can be placed in it; an empty string means
    // success.
    ASSERT_EQ (preparePreviewFolder (folder_), "");
    const auto victim = folder.file ("victim.wav");
    victim.replaceWithData (wavBytes (0.2).getData(), wavBytes (0.2).getSize());
    const auto before = victim.getSize();
    const auto name = folder_.getChildFile (previewFileName (t.streamUrl, t.streamUrl));
    // The link sits under the very name the view looks up for this stream, and leads to a playable
    // WAV outside the cache.
    ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()), 0);
    view->toggleStream (t);
    ASSERT_TRUE (settled());
    EXPECT_EQ (view->playingId, t.id);
    // Following the link would have played the other file without a request. Writing through it
    // would have changed that file's size, since the download holds 0.5 s and the other 0.2 s. One
    // request, a plain file and an unchanged size rule out both.
    EXPECT_EQ (files.count ("/a.wav"), 1);
    EXPECT_TRUE (isPlainFile (name));
    EXPECT_EQ (victim.getSize(), before);
}

TEST_F (FindMusicFlows, ImportsHandTheirDetailsAndCoversToTheLibrary)
{
    files.put ("/song.wav", wavBytes (0.5));
    files.put ("/cover.png", pngOf (40, 40, juce::Colours::green));
    files.put ("/cover.jpg", jpegOf (40));
    files.put ("/cover.txt", "not a picture");
    auto& v = *view;
    // One import and what it should leave behind. An empty page means the track's source falls
    // back to the download address, and an empty artwork means that no cover is kept.
    struct Case
    {
        const char* id;
        const char* cover;
        const char* page;
        const char* file;
        const char* artwork; // the artwork file's extension, empty for none
    };
    // All three share artist and title, so the names in the folder collide and the later ones get
    // " 2" and " 3". The cover of the last is text, which must cost the artwork but not the
    // import.
    const Case cases[] = {
        { "a", "/cover.png", "https://archive.test/details/a", "Ann - Song.wav", "png" },
        { "b", "/cover.jpg", "", "Ann - Song 2.wav", "jpg" },
        { "c", "/cover.txt", "https://archive.test/details/c", "Ann - Song 3.wav", "" },
    };
    const auto target = downloads.folder().getChildFile ("Internet Archive");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        OnlineTrack r;
        r.id = c.id;
        r.source = tunelark::OnlineMusic::archive;
        r.title = "Song";
        r.artist = "Ann";
        r.album = "Live";
        r.year = 2001;
        r.genre = "jazz";
        r.licence = "CC BY 4.0";
        r.pageUrl = c.page;
        r.downloadUrl = files.url ("/song.wav");
        r.artworkUrl = files.url (c.cover);
        r.format = "wav";
        v.importTrack (r);
        v.importTrack (r); // busy: no second download
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.imported.count (c.id), 1u) << v.statusText;
        v.importTrack (r); // imported: nothing more
        EXPECT_TRUE (v.downloading.empty());

        const auto* t = trackAt (target.getChildFile (c.file));
        ASSERT_NE (t, nullptr);
        EXPECT_EQ (t->title, "Song");
        EXPECT_EQ (t->artist, "Ann");
        EXPECT_EQ (t->album, "Live");
        EXPECT_EQ (t->year, 2001);
        EXPECT_EQ (t->genre, "jazz");
        EXPECT_EQ (t->license, "CC BY 4.0");
        EXPECT_EQ (t->sourceURL, juce::String (c.page).isNotEmpty() ? juce::String (c.page) : r.downloadUrl);
        const auto art = tunelark::findArtworkFile (t->id);
        // Builds the expected extension with its dot, "png" giving ".png", and leaves it empty
        // where no artwork file is expected.
        EXPECT_EQ (art.existsAsFile() ? art.getFileExtension() : juce::String(), juce::String (*c.artwork ? "." : "") + c.artwork);
    }
    // Three imports were asked for in each of the three cases, nine in all; one download a case
    // shows that the repeats while busy and after the import were ignored.
    EXPECT_EQ (files.count ("/song.wav"), 3);

    // library.json holds the details.
    const auto saved = juce::JSON::parse (tunelark::libraryFile());
    int found = 0;
    for (const auto& t : *saved["tracks"].getArray())
        if (t["path"].toString().startsWith (target.getFullPathName()))
        {
            ++found;
            EXPECT_EQ (t["license"].toString(), "CC BY 4.0");
            EXPECT_TRUE (t["sourceURL"].toString().isNotEmpty());
            EXPECT_EQ ((int) t["year"], 2001);
        }
    EXPECT_EQ (found, 3);
}

TEST_F (FindMusicFlows, FailedImportsSaySoAndCanBeTriedAgain)
{
    auto& v = *view;
    OnlineTrack r;
    r.id = "x";
    r.source = tunelark::OnlineMusic::jamendo;
    r.title = "Tune";
    r.artist = "Bo";
    r.downloadUrl = files.url ("/missing.mp3");
    const std::pair<std::function<void (OnlineTrack&)>, const char*> cases[] = {
        { [] (OnlineTrack&) {}, "Couldn't import Tune: The catalogue returned an unexpected response (HTTP 404)." },
        { [] (OnlineTrack& t) { t.downloadUrl = {}; }, "Couldn't import Tune: The artist doesn't allow downloads of this track." },
        { [this] (OnlineTrack& t)
          {
              files.put ("/notes.txt", "hello");
              t.downloadUrl = files.url ("/notes.txt");
              t.format = "txt";
          },
          "Couldn't import Tune: The download wasn't an audio file." },
        // A catalogue's "checking your browser" page, sent as 200 for an .mp3 link.
        { [this] (OnlineTrack& t)
          {
              LocalHttpServer::Answer page;
              page.body = textBody ("<!DOCTYPE html>\n<html lang=\"en-US\"><head><title>Just a moment...</title></head>"
                                    "<body><noscript>Enable JavaScript and cookies to continue</noscript></body></html>\n");
              page.headers = "Content-Type: text/html; charset=UTF-8\r\nCache-Control: no-cache\r\n";
              files.put ("/download/track/77/mp32/", page);
              t.downloadUrl = files.url ("/download/track/77/mp32/");
              t.format = "mp3";
          },
          "Couldn't import Tune: The download wasn't an audio file." },
    };
    for (const auto& [change, text] : cases)
    {
        // Each case alters its own copy of the same result. The id stays "x", so every case after
        // the first is also a new try of an import that has just failed.
        auto t = r;
        change (t);
        v.importTrack (t);
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.statusText, text);
        EXPECT_EQ (v.imported.count ("x"), 0u);
        // Nothing of it is kept: no track, no file.
        EXPECT_TRUE (state->library.tracks.empty()) << text;
        // Searched through all subfolders, so a partial download left under another name would be
        // found too.
        EXPECT_EQ (downloads.folder().findChildFiles (juce::File::findFiles, true).size(), 0) << text;
    }
    // The first case alone asks for this address; the others clear or replace it before importing.
    EXPECT_EQ (files.count ("/missing.mp3"), 1);

    // A Deezer preview lands in the Deezer folder as a 30-second track.
    files.put ("/clip.MP3", wavBytes (0.5));
    // The extension in the address is in capitals and followed by a query, yet the file is
    // expected to end in ".mp3". The "(preview)" mark goes into both the file name and the title,
    // which keeps the clip apart from the full song.
    OnlineTrack d;
    d.id = "deezer:5";
    d.source = tunelark::OnlineMusic::deezer;
    d.title = "Hit";
    d.artist = "Cy";
    d.pageUrl = "https://deezer.test/track/5";
    d.streamUrl = files.url ("/clip.MP3?hdnea=exp");
    v.importPreview (d);
    ASSERT_TRUE (settled());
    const auto* t = trackAt (downloads.folder().getChildFile ("Deezer/Cy - Hit (preview).mp3"));
    ASSERT_NE (t, nullptr) << v.statusText;
    EXPECT_EQ (t->title, "Hit (preview)");
    EXPECT_EQ (t->license, "Deezer preview (30 seconds)");
    EXPECT_EQ (t->sourceURL, "https://deezer.test/track/5");
}

TEST_F (FindMusicFlows, TheStoreActionInEveryCondition)
{
    files.put ("/full.wav", wavBytes (0.5));
    auto& v = *view;
    v.setSource (storeIndex, false);
    // The store's answer to a download request. The signature carries a marker word that is
    // searched for in the saved files at the end, and the file name is there for its extension.
    const auto linkTo = [&] (const char* name)
    { return json (200, "{\"url\": \"" + files.url ("/full.wav?signature=SECRET") + "\", \"filename\": \"" + name + "\"}"); };

    // Signed out: the sign-in panel.
    const auto paid = storeTrack ("p1", 199);
    // A press while signed out must not reach the checkout. The panel's flag stays set after
    // signing in here, so it is cleared by hand.
    v.storeAction (paid);
    EXPECT_TRUE (v.showSignIn);
    EXPECT_TRUE (store.received ("POST /tracks/p1/checkout").empty());
    signIn();
    v.showSignIn = false;

    // Free: claimed, then downloaded as the store's format.
    store.on ("POST /tracks/f1/add", json (200, "{}"));
    // The extension comes from the store's name and is written in small letters, while the rest is
    // built from artist and title: "free.WAV" is stored as "Nova - Store f1.wav".
    store.on ("GET /tracks/f1/download", linkTo ("free.WAV"));
    const auto free = storeTrack ("f1", 0);
    v.storeAction (free);
    EXPECT_EQ (v.downloading.count (free.id), 1u);
    ASSERT_TRUE (settled());
    ASSERT_EQ (v.imported.count (free.id), 1u) << v.statusText;
    const auto storeFolder = downloads.folder().getChildFile ("Brindlemix Store");
    const auto* t = trackAt (storeFolder.getChildFile ("Nova - Store f1.wav"));
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->storeId, "f1");
    EXPECT_EQ (t->isrc, "US-AAA-26-00001");
    EXPECT_EQ (t->genre, "House");
    EXPECT_EQ (t->sourceURL, ""); // never the signed link
    EXPECT_TRUE (state->hasStoreTrack ("f1"));
    EXPECT_EQ (store.received ("GET /tracks/f1/download")[0].query ("format"), "wav");

    // In the library already: nothing more, even from a new screen.
    view.reset();
    // A new view starts without the old one's set of imported ids, so what stops the press has to
    // come from the library. From here on v refers to the destroyed view, and w must be used.
    view = std::make_unique<FindMusicView> (*state);
    auto& w = *view;
    w.storeAction (free);
    EXPECT_TRUE (w.downloading.empty());
    EXPECT_EQ (store.received ("POST /tracks/f1/add").size(), 1u);

    // For sale: checkout in the browser; a second press reopens it; paid, it downloads by itself.
    store.on ("POST /tracks/p1/checkout", json (200, R"({"url": "https://pay.test/c/1"})"));
    store.on ("GET /tracks/p1/download", linkTo ("p1.mp3"));
    w.storeAction (paid);
    ASSERT_TRUE (pumpUntil ([&] { return !state->storeAccount().pendingPurchases().empty(); }, 5000));
    EXPECT_TRUE (w.downloading.empty()); // buying isn't busy
    w.storeAction (paid);
    EXPECT_EQ (opened, juce::StringArray ({ "https://pay.test/c/1", "https://pay.test/c/1" }));
    // The claim's id is known once the purchase is pending, so its route can't be set up before.
    // Polling by hand then saves waiting for the account's own schedule, and the paid answer
    // starts the download without another press.
    const auto claim = state->storeAccount().pendingPurchases()[0].claimId;
    store.on ("GET /purchases/claim/" + claim, json (200, R"({"state": "paid"})"));
    state->storeAccount().pollNow();
    ASSERT_TRUE (pumpUntil ([&] { return w.imported.count (paid.id) == 1; }, 10000)) << w.statusText;
    EXPECT_NE (trackAt (storeFolder.getChildFile ("Nova - Store p1.mp3")), nullptr);

    // Owned, its file gone: downloaded again.
    auto owned = storeTrack ("o1", 299);
    owned.owned = true;
    store.on ("GET /tracks/o1/download", linkTo ("o1.flac"));
    w.storeAction (owned);
    ASSERT_TRUE (settled());
    EXPECT_EQ (w.imported.count (owned.id), 1u) << w.statusText;
    EXPECT_NE (trackAt (storeFolder.getChildFile ("Nova - Store o1.flac")), nullptr);

    // Bought before: no page opens, no sentence; the next press downloads.
    const auto before = storeTrack ("b1", 199);
    // The refusal of the checkout makes the account load its library again, and this answer now
    // lists the track. The result itself isn't marked as owned, so the second press has to go by
    // the account's ownedIds.
    store.on ("GET /me/library", json (200, R"({"items": [{"track": {"id": "b1", "title": "Store b1"}}]})"));
    store.on ("POST /tracks/b1/checkout", json (409, R"({"error_code": "already_owned"})"));
    store.on ("GET /tracks/b1/download", linkTo ("b1.wav"));
    w.statusText = {};
    w.storeAction (before);
    ASSERT_TRUE (pumpUntil ([&] { return state->storeAccount().ownedIds.count ("b1") == 1; }, 5000));
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (w.statusText, "");
    // The two pages are those opened for the first purchase; this track must not add a third.
    EXPECT_EQ (opened.size(), 2);
    w.storeAction (before);
    ASSERT_TRUE (settled());
    EXPECT_EQ (w.imported.count (before.id), 1u);

    // The failures, each leaving the row to be tried again.
    struct Failure
    {
        const char* id;
        int cents;
        const char* route;
        LocalHttpServer::Answer answer;
        const char* text;
    };
    const Failure failures[] = {
        { "n1", 0, "POST /tracks/n1/add", json (403, R"({"error_code": "not_free"})"), "Couldn't get Store n1: This track isn't free." },
        { "n2", 199, "POST /tracks/n2/checkout", json (200, R"({"url": "ftp://pay.test"})"),
          "Couldn't start checkout for Store n2: The store didn't send a checkout page." },
        { "n3", 0, "GET /tracks/n3/download", json (403, R"({"error_code": "not_owned"})"),
          "Couldn't download Store n3: You don't own this track yet." },
        { "n4", 0, "GET /tracks/n4/download", json (200, R"({"filename": "a.wav"})"),
          "Couldn't download Store n4: the store didn't send a link." },
    };
    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.id);
        // Claiming succeeds by default, so that the third and fourth cases get as far as the
        // download. The failing route is set afterwards because in the first case it is this same
        // route and has to replace it.
        store.on ("POST /tracks/" + juce::String (f.id) + "/add", json (200, "{}"));
        store.on (f.route, f.answer);
        w.storeAction (storeTrack (f.id, f.cents));
        // The sentence is waited for explicitly, since a checkout isn't busy and settled() could
        // return before its answer came. Clearing the sentence at the end of the round keeps this
        // wait from being met by the previous failure.
        ASSERT_TRUE (pumpUntil ([&] { return w.statusText.isNotEmpty() && w.downloading.empty(); }, 10000));
        EXPECT_EQ (w.statusText, f.text);
        EXPECT_EQ (w.imported.count ("tunelark:" + juce::String (f.id)), 0u);
        w.statusText = {};
    }

    // The signed link is nowhere in what was saved.
    EXPECT_FALSE (tunelark::libraryFile().loadFileAsString().contains ("SECRET"));
    EXPECT_FALSE (state->settings().getFile().loadFileAsString().contains ("SECRET"));
}

TEST_F (FindMusicFlows, ArchiveItemsOpenCloseAndDropStaleListings)
{
    // Four files make two recordings: the two called b are formats of one, and the picture is left
    // out. They are listed by track number, so a comes first although it stands later, and b
    // streams its MP3.
    const juce::String metadata = R"({"metadata": {"title": "Show"}, "files": [
        {"name": "b.flac", "format": "Flac", "track": "2"}, {"name": "b.mp3", "format": "VBR MP3"},
        {"name": "a.flac", "format": "Flac", "track": "1"}, {"name": "cover.png", "format": "PNG"}]})";
    files.put ("/metadata/show", metadata);
    files.put ("/metadata/zip", R"({"files": [{"name": "all.zip", "format": "ZIP"}]})");
    files.put ("/metadata/slow", textBody (metadata), 600);
    files.put ("/metadata/odd", "{\"nothing\": 1}");
    ScopedEnv archive ("TUNELARK_ARCHIVE_SERVER", files.url (""));
    auto& v = *view;
    v.setSource (archiveIndex, false);
    const auto item = [] (const char* id)
    {
        OnlineTrack t;
        t.id = id;
        t.title = id;
        t.expandable = true;
        return t;
    };
    // The results are put in place directly, without a search, in the order the indices below rely
    // on.
    v.tracks = { item ("show"), item ("zip"), item ("odd") };

    v.expand (v.tracks[0]);
    EXPECT_EQ (v.expandingId, "show");
    ASSERT_TRUE (settled());
    ASSERT_EQ (v.expandedFiles["show"].size(), 2u);
    EXPECT_EQ (v.expandedFiles["show"][0].id, "show/a.flac");
    EXPECT_EQ (v.expandedFiles["show"][1].streamUrl, files.url ("/download/show/b.mp3"));
    v.hasMore = false;
    v.results.layoutRows (900);
    EXPECT_EQ (v.results.rows.size(), 5u); // three items and the open one's two recordings

    // No audio: open and empty; closed at once; listed again with a new request.
    for (int click = 1; click <= 3; ++click)
    {
        v.expand (v.tracks[1]);
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.expandedFiles.count ("zip"), click == 2 ? 0u : 1u) << click;
    }
    EXPECT_EQ (files.count ("/metadata/zip"), 2);
    // The rows from top to bottom, 290 in all: the first item 56, its two recordings 46 each, the
    // second item 56, the 30 shown under it while open and empty, and the last item 56.
    EXPECT_EQ (v.results.getHeight(), 56 + 2 * 46 + 56 + 30 + 56);

    // An answer without files: the sentence, and the item stays closed.
    v.expand (v.tracks[2]);
    // Valid JSON without a list of files is an error, unlike the list without audio above, which
    // opens as empty.
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.statusText, "The catalogue returned an unexpected response (no files).");
    EXPECT_EQ (v.expandedFiles.count ("odd"), 0u);

    // A fresh search while a listing is on its way: the spinner ends, the answer is dropped.
    v.tracks = { item ("slow") };
    v.expand (v.tracks[0]);
    EXPECT_EQ (v.expandingId, "slow");
    v.searchField.setText ("jazz");
    v.search (true);
    EXPECT_TRUE (v.expandingId.isEmpty());
    // The item is put back so that the late answer would find a matching row. It must be dropped
    // because the search came in between, not because its item is missing.
    v.tracks = { item ("slow") };
    pumpUntil ([&] { return files.count ("/metadata/slow") == 1; }, 5000);
    // Twice the 600 ms that the answer is held back, counted from when the request was seen.
    pumpUntil ([] { return false; }, 1200);
    EXPECT_EQ (v.expandedFiles.count ("slow"), 0u);
}

TEST_F (FindMusicFlows, TheDemonstrationOpensPreviewsAndImports)
{
    files.put ("/metadata/show",
               R"({"files": [{"name": "a.wav", "format": "WAVE", "track": "1"}, {"name": "b.wav", "format": "WAVE", "track": "2"}]})");
    files.put ("/download/show/a.wav", wavBytes (0.5));
    files.put ("/download/show/b.wav", wavBytes (0.5));
    ScopedEnv archive ("TUNELARK_ARCHIVE_SERVER", files.url (""));
    ScopedEnv expand ("TUNELARK_DEMO_FIND_EXPAND", "1");
    // The numbers count from one: 1 is the first recording of the opened item, a.wav, and 2 is
    // b.wav. The space before the digit must not matter.
    ScopedEnv preview ("TUNELARK_DEMO_FIND_PREVIEW", " 1");
    auto& v = *view;
    v.setSource (archiveIndex, false);
    OnlineTrack item;
    item.id = "show";
    item.title = "Show";
    item.artist = "Band";
    item.expandable = true;
    {
        // More than there are: nothing imported.
        ScopedEnv import ("TUNELARK_DEMO_FIND_IMPORT", "3");
        v.tracks = { item };
        v.demoStep = 0;
        // Called once: after the listing arrives the view goes on to the preview by itself, and
        // settled() waits for all of it. A demoStep of 2 means the run is over, and a further call
        // must change nothing.
        v.continueDemo();
        ASSERT_TRUE (settled());
        EXPECT_EQ (v.playingId, "show/a.wav");
        EXPECT_TRUE (v.imported.empty());
        EXPECT_EQ (v.demoStep, 2);
        v.continueDemo(); // done: nothing more
    }
    ScopedEnv import ("TUNELARK_DEMO_FIND_IMPORT", "2");
    v.toggleStream (v.expandedFiles["show"][0]); // stopped, so the next run starts it again
    EXPECT_TRUE (v.playingId.isEmpty());
    // With the listing and the step both put back, the next run has to open the item again before
    // it can preview and import.
    v.expandedFiles.clear();
    v.demoStep = 0;
    v.continueDemo();
    ASSERT_TRUE (settled());
    EXPECT_EQ (v.playingId, "show/a.wav");
    // The import is the second recording alone; previewing the first doesn't add it to the
    // library.
    EXPECT_EQ (v.imported, std::set<juce::String> ({ "show/b.wav" }));
    EXPECT_NE (trackAt (downloads.folder().getChildFile ("Internet Archive/Band - b.wav")), nullptr);
}

TEST_F (FindMusicFlows, ClosingTheScreenCutsStalledDownloadsShort)
{
    // A preview, an import and an item listing, each on a server that says nothing for a minute.
    files.put ("/slow.wav", wavBytes (0.2), 60000);
    files.put ("/metadata/slow", "{}");
    // Answers whatever is asked after a minute. The archive's address is pointed at it, so the
    // item listing hangs here while the preview and the import hang on the file server.
    LocalHttpServer silent (LocalHttpServer::PathHandler (
        [] (const juce::String&)
        {
            LocalHttpServer::Answer a;
            a.delayMs = 60000;
            return a;
        }));
    ScopedEnv archive ("TUNELARK_ARCHIVE_SERVER", silent.url (""));
    auto& v = *view;
    v.toggleStream (deezer ("1", "/slow.wav"));
    auto song = deezer ("2", "/slow.wav");
    song.downloadUrl = song.streamUrl;
    v.importTrack (song);
    OnlineTrack item;
    item.id = "slow";
    item.expandable = true;
    v.expand (item);
    // Closing is timed once all three requests have reached their servers: two for the same file,
    // by the preview and the import, and one for the listing. Earlier, there might be nothing to
    // cut short yet.
    ASSERT_TRUE (pumpUntil ([&] { return files.count ("/slow.wav") == 2 && silent.requests() == 1; }, 5000));
    const auto started = juce::Time::getMillisecondCounter();
    // Destroying the view has to end its pending transfers without waiting for the answers, which
    // are a minute away. After this v must not be used.
    view.reset();
    EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - started), 2500);
    // Nothing was left half-written under the cache's or the download's names.
    EXPECT_TRUE (cached().isEmpty());
    EXPECT_TRUE (downloads.folder().findChildFiles (juce::File::findFiles, true).isEmpty());
}

TEST_F (FindMusicFlows, UsageEventsOfPreviewsImportsAndStoreDownloads)
{
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    files.put ("/full.wav", wavBytes (0.3));
    files.put ("/clip.mp3", wavBytes (0.3));
    auto& v = *view;
    signIn();
    store.on ("GET /tracks/f1/preview", json (200, "{\"url\": \"" + files.url ("/clip.mp3") + "\"}"));
    store.on ("GET /tracks/p1/preview", json (200, "{\"url\": \"" + files.url ("/clip.mp3") + "\"}"));
    store.on ("POST /tracks/f1/add", json (200, "{}"));
    const auto link = json (200, "{\"url\": \"" + files.url ("/full.wav") + "\"}");
    store.on ("GET /tracks/f1/download", link);
    store.on ("GET /tracks/o1/download", link);

    // The price decides the flag of the preview event: 199 cents reports paid=true, 0 reports
    // paid=false.
    v.toggleStream (storeTrack ("p1", 199));
    ASSERT_TRUE (settled());
    v.toggleStream (storeTrack ("f1", 0));
    ASSERT_TRUE (settled());
    // A free track reports that it was got and then its import, while an owned one reports a
    // second download and then its import. That makes four of the seven expected lines.
    v.storeAction (storeTrack ("f1", 0));
    ASSERT_TRUE (settled());
    auto owned = storeTrack ("o1", 199);
    owned.owned = true;
    v.storeAction (owned);
    ASSERT_TRUE (settled());
    // Imported without being played first, so it adds an import event with preview=true and no
    // preview event.
    v.importPreview (deezer ("7", "/clip.mp3"));
    ASSERT_TRUE (settled());

    // Each event with its parameters, in order.
    const juce::StringArray expected{ "store_preview paid=true",
                                      "store_preview paid=false",
                                      "store_get format=wav",
                                      "find_music_import source=Brindlemix Store preview=false",
                                      "store_redownload",
                                      "find_music_import source=Brindlemix Store preview=false",
                                      "find_music_import source=Deezer preview=true" };
    // Events of other kinds may be reported too; those not named here are skipped.
    const juce::StringArray names{ "store_preview", "store_get", "store_redownload", "find_music_import" };
    juce::StringArray seen;
    pumpUntil (
        [&]
        {
            // The collector returns all requests so far on each poll, so the list is rebuilt from
            // nothing. Appending would repeat the earlier events.
            seen.clear();
            for (const auto& r : analytics.collector.requests())
            {
                const auto report = juce::JSON::parse (r.body);
                if (const auto* events = report["events"].getArray())
                    for (const auto& e : *events)
                    {
                        const auto name = e["name"].toString();
                        if (!names.contains (name))
                            continue;
                        juce::String line = name;
                        // Going through the keys in a fixed order makes the line independent of
                        // the order in the JSON, and skips parameters that an event doesn't have.
                        for (const auto* key : { "paid", "format", "source", "preview" })
                            if (e["params"].hasProperty (key))
                            {
                                const auto& value = e["params"][key];
                                // Booleans are spelled out because a JUCE var turns them into "1"
                                // and "0", which would look like numbers in the comparison.
                                line << " " << key << "="
                                     << (value.isBool() ? juce::String ((bool) value ? "true" : "false") : value.toString());
                            }
                        seen.add (line);
                    }
            }
            // At least as many, not exactly: a surplus event ends the wait as well and then shows
            // up in the comparison below.
            return seen.size() >= expected.size();
        },
        10000);
    Analytics::setEnabled (false);
    EXPECT_EQ (seen, expected);
}
