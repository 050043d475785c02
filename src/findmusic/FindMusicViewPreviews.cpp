// The find-music screen's online previews: fetched into the private cache,
// played through the library's preview player.

#include "findmusic/FindMusicPreviews.h"
#include "findmusic/FindMusicView.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "online/StoreAccount.h"

#include <sys/stat.h>
#include <unistd.h>

using tunelark::OnlineTrack;
using namespace findmusic;

// Works as a switch. A press on the track that is loading or playing turns it off, and any other
// press stops the current preview and starts this one. loadingId names the one track whose answer
// is still wanted, and both the store's callback and previewArrived compare against it before
// doing anything.
void FindMusicView::toggleStream (const OnlineTrack& track)
{
    if (track.id == playingId || track.id == loadingId)
    {
        // A download still under way lands in the cache; its answer is ignored.
        if (state.preview.currentTrackId() == "online:" + track.id)
            state.preview.stop();
        // Clearing loadingId is what makes a late answer count for nothing, since previewArrived
        // returns when the ids differ.
        loadingId = {};
        playingId = {};
        results.repaint();
        return;
    }
    const bool store = track.source == tunelark::OnlineMusic::store;
    // A store track may come without an address because it is asked for further down. Any other
    // track without one is left alone before the running preview is touched.
    if (track.streamUrl.isEmpty() && !store)
        return;
    if (state.preview.isPlaying())
        state.preview.stop();
    playingId = {};
    // Set before any request goes out, because the answers are checked against it.
    loadingId = track.id;
    startTimer (33);
    results.repaint();
    if (!store)
    {
        startStream (track, track.streamUrl);
        return;
    }
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        // Counts as paid only from 1 cent up and when the user doesn't own the track already.
        params.set ("paid", track.priceCents >= 1 && !ownsStoreTrack (state, track));
        Analytics::send ("store_preview", params);
    }
    juce::Component::SafePointer<FindMusicView> self (this);
    state.storeAccount().previewURL (track.storeId,
                                     [self, track] (juce::String url, juce::String error)
                                     {
                                         // The view may be gone, or the user may have moved on.
                                         // Press A, then B, and loadingId is B, so A's address is
                                         // dropped here.
                                         if (self == nullptr || self->loadingId != track.id)
                                             return;
                                         // The address is fetched, never shown or kept; it must be a web address.
                                         if (error.isEmpty() && !tunelark::OnlineMusic::isWebAddress (url))
                                             error = "The store didn't send a preview.";
                                         if (error.isNotEmpty())
                                         {
                                             // Left set, the next press on this track would switch
                                             // it off instead of trying again.
                                             self->loadingId = {};
                                             self->statusText = "Couldn't preview " + track.title + ": " + error;
                                             self->layOutAgain();
                                             return;
                                         }
                                         auto copy = track;
                                         copy.streamUrl = url;
                                         // One cache file per store track, whichever address the store hands out.
                                         self->startStream (copy, "store:" + track.storeId);
                                     });
}

// The key names the cache file together with the address, while track.streamUrl is what gets
// downloaded. The work runs on the pool and comes back through previewArrived on the message
// thread.
void FindMusicView::startStream (const OnlineTrack& track, const juce::String& key)
{
    const auto folder = previewCacheFolder();
    const auto file = folder.getChildFile (previewFileName (key, track.streamUrl));
    juce::Component::SafePointer<FindMusicView> self (this);
    // The job holds its own copies of the flag and the canceller, so it never has to reach into
    // the view from the pool thread.
    pool.addJob (
        [self, flag = alive, canceller = requests, track, folder, file]
        {
            const std::function<bool()> cancelled = [flag] { return !flag->load(); };
            juce::String error;
            // Every failure, thrown or reported as text, ends up in error. An empty error means
            // the file is ready.
            try
            {
                const auto refused = preparePreviewFolder (folder);
                if (refused.isNotEmpty())
                    throw tunelark::OnlineMusicError (refused);
                // A second press while the first download runs waits for its file.
                const CacheFileClaim claim (file, cancelled);
                if (!claim.held())
                    throw tunelark::OnlineMusicError ("The request was cancelled.");
                // A plain file already in place is the cached preview, so the download is skipped.
                if (!isPlainFile (file))
                {
                    // Only a plain file is ever opened; a link or the like goes (never what it points to).
                    struct stat info;
                    if (::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISDIR (info.st_mode))
                        ::unlink (file.getFullPathName().toRawUTF8());
                    tunelark::OnlineMusic::download (track.streamUrl, file, previewCapBytes, cancelled,
                                                     tunelark::OnlineMusic::downloadTimeoutMs, canceller.get());
                }
            }
            catch (const std::exception& e)
            {
                error = juce::String (juce::CharPointer_UTF8 (e.what()));
            }
            // self is looked at only on the message thread, where it can be tested and used
            // without the view going away in between.
            juce::MessageManager::callAsync (
                [self, flag, track, file, error]
                {
                    if (flag->load() && self != nullptr)
                        self->previewArrived (track, file, error);
                });
        });
}

void FindMusicView::previewArrived (const OnlineTrack& track, const juce::File& file, const juce::String& error)
{
    if (loadingId != track.id)
        return;
    loadingId = {};
    if (error.isNotEmpty())
        statusText = "Couldn't preview " + track.title + ": " + error;
    else
    {
        const auto id = "online:" + track.id;
        // The outcome is read from currentTrackId rather than from the call. The id has the same
        // "online:" prefix that toggleStream looks for before stopping the player.
        state.preview.play (id, file, 0.0);
        if (state.preview.currentTrackId() == id)
            playingId = track.id;
        else
        {
            statusText = "Couldn't play the preview of " + track.title + " on this computer.";
            // Kept, it would fail the same way on every press; the next one downloads again.
            file.deleteFile();
        }
        diagnostic ("preview " + track.title + (playingId.isNotEmpty() ? " playing" : " failed") + " (" + file.getFileName() + ", " +
                    juce::String (state.preview.lengthSeconds(), 1) + " s)");
        startTimer (33);
    }
    layOutAgain();
}
