// The find-music screen's imports: catalogue files and previews into the
// downloads folder and the library, the store row's action, purchases, and
// the demonstration's continuation.

#include "findmusic/FindMusicPreviews.h"
#include "findmusic/FindMusicSources.h"
#include "findmusic/FindMusicView.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "library/ArtworkFile.h"
#include "library/DataFolder.h"
#include "library/FormatManager.h"
#include "online/StoreAccount.h"

using tunelark::OnlineTrack;
namespace Online = tunelark::OnlineMusic;
using namespace findmusic;

namespace
{
// What the result knows goes onto the new library track; the file's own tags
// fill only what the result leaves open.
void handOn (tunelark::Track& t, const OnlineTrack& r)
{
    const bool store = r.source == Online::store;
    // The title is always the result's; the artist is too unless the result has none, and then the
    // file's tag stays.
    t.title = r.title;
    if (r.artist.isNotEmpty())
        t.artist = r.artist;
    // Album, genre and year go the other way round: a value already on the track stays, and the
    // result fills only an empty text or a year of 0. A file tagged 1998 keeps 1998 even when the
    // result says 2004.
    if (t.album.isEmpty())
        t.album = r.album;
    if (t.genre.isEmpty())
        t.genre = r.genre;
    if (t.year == 0)
        t.year = r.year;
    t.license = r.licence;
    // A store link may be signed: it is never kept, only the track's page.
    t.sourceURL = r.pageUrl.isNotEmpty() || store ? r.pageUrl : r.downloadUrl;
    if (store)
    {
        t.storeId = r.storeId;
        // For store tracks the catalogue's genre wins over the one kept above, unless the store
        // gives none.
        if (r.genre.isNotEmpty())
            t.genre = r.genre;
        if (r.isrc.isNotEmpty())
            t.isrc = r.isrc;
    }
}
} // namespace

// Call on the message thread, before the work starts. The id stays in downloading until the
// matching arrival handler or callback erases it, and while it is there the import methods return
// early for that id. The 33 ms timer ticks about 30 times a second.
void FindMusicView::markBusy (const juce::String& id)
{
    downloading.insert (id);
    startTimer (33);
    results.repaint();
}

void FindMusicView::importTrack (const OnlineTrack& track)
{
    // A second click while the download runs, or after it succeeded, does nothing. A failed import
    // is in neither set, so it can be tried again.
    if (downloading.count (track.id) != 0 || imported.count (track.id) != 0)
        return;
    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("source", Online::sourceName (track.source));
        params.set ("preview", track.title.endsWith (" (preview)"));
        Analytics::send ("find_music_import", params);
    }
    markBusy (track.id);
    const auto folder = Online::downloadsFolder().getChildFile (Online::sourceName (track.source));
    // Everything the job needs is copied into it, because it may outlive the view. The shared flag
    // and canceller stay valid on the pool thread, while self is only dereferenced back on the
    // message thread.
    juce::Component::SafePointer<FindMusicView> self (this);
    pool.addJob (
        [self, flag = alive, canceller = requests, track, folder]
        {
            const std::function<bool()> cancelled = [flag] { return !flag->load(); };
            juce::File file;
            juce::String error;
            juce::MemoryBlock artwork;
            try
            {
                file = Online::downloadTrack (track, folder, cancelled, Online::downloadTimeoutMs, canceller.get());
                // A catalogue may answer with a web page (an error or a sign-in
                // page); that never becomes a track. Judged by the content, as
                // a store's file name may not match what it holds.
                if (std::unique_ptr<juce::AudioFormatReader> (
                        tunelark::sharedFormatManager().createReaderFor (std::make_unique<juce::FileInputStream> (file))) == nullptr)
                {
                    // The reader and its stream are gone by now, so the file is no longer held
                    // open when it is deleted. The throw skips the artwork and reaches the handler
                    // below as the error text.
                    file.deleteFile();
                    throw tunelark::OnlineMusicError ("The download wasn't an audio file.");
                }
                artwork = Online::fetch (track.artworkUrl, 15000, canceller.get());
            }
            catch (const tunelark::CatalogueUnavailable& e)
            {
                error = e.sentenceFor (Online::sourceName (track.source));
            }
            catch (const std::exception& e)
            {
                // The message bytes are read as UTF-8, so titles or system texts with accents
                // survive.
                error = juce::String (juce::CharPointer_UTF8 (e.what()));
            }
            // The library and the view's members are touched only on the message thread. Success
            // and failure both arrive here; a non-empty error is what tells them apart.
            juce::MessageManager::callAsync (
                [self, flag, track, file, error, artwork]
                {
                    if (flag->load() && self != nullptr)
                        self->importArrived (track, file, error, artwork);
                });
        });
}

void FindMusicView::importArrived (const OnlineTrack& track, const juce::File& file, const juce::String& error,
                                   const juce::MemoryBlock& artwork)
{
    // Erased before the outcome is known, so a failure also frees the row.
    downloading.erase (track.id);
    auto problem = error;
    if (problem.isEmpty())
    {
        auto& library = state.library;
        // The new entry is found by its full path after the import, since importFiles isn't asked
        // which track it made. No match means the library refused the file.
        library.importFiles ({ file });
        tunelark::Track* added = nullptr;
        for (auto& t : library.tracks)
            if (t.path == file.getFullPathName())
                added = &t;
        // Only a track in the library counts as imported.
        if (added == nullptr)
            problem = "the file isn't audio the library reads.";
        else
        {
            // The result's details and artwork go on before save and the change message, so what
            // is stored and what listeners redraw is the finished track.
            handOn (*added, track);
            if (artwork.getSize() > 0)
                tunelark::saveArtwork (added->id, artwork, false);
            library.save();
            library.sendChangeMessage();
            diagnostic ("imported " + file.getFullPathName() + " licence=" + added->license + " source=" + added->sourceURL +
                        " artwork=" + (tunelark::findArtworkFile (added->id).existsAsFile() ? "yes" : "no"));
            imported.insert (track.id);
        }
    }
    if (problem.isNotEmpty())
    {
        statusText = "Couldn't import " + track.title + ": " + problem;
        diagnostic ("import FAILED " + track.title + ": " + problem);
    }
    layOutAgain();
}

void FindMusicView::importPreview (const OnlineTrack& track)
{
    if (track.streamUrl.isEmpty())
        return;
    // The copy keeps the song's id, so the preview and the song share one busy and imported state.
    // Only the address, format, title and licence differ.
    auto copy = track;
    copy.downloadUrl = track.streamUrl;
    copy.format = previewImportFormat (track.streamUrl);
    // importTrack recognises a preview by this exact ending for its usage event, and the title
    // reaches the library with it: "Dawn" becomes "Dawn (preview)".
    copy.title = track.title + " (preview)";
    copy.licence = Online::sourceName (track.source) + " preview (30 seconds)";
    importTrack (copy);
}

// The checks run in a fixed order and the first that applies decides: busy or imported, already in
// the library, signed out, checkout pending, owned, free, and last a purchase.
void FindMusicView::storeAction (const OnlineTrack& track)
{
    if (downloading.count (track.id) != 0 || imported.count (track.id) != 0)
        return;
    if (track.storeId.isNotEmpty() && state.hasStoreTrack (track.storeId))
        return;
    auto& account = state.storeAccount();
    if (!account.isSignedIn())
    {
        openSignIn();
        return;
    }
    // Checked before ownership and price, so a purchase already under way is reopened rather than
    // started a second time.
    for (const auto& claim : account.pendingPurchases())
        if (claim.track.storeId == track.storeId)
        {
            account.reopenCheckout (track.storeId);
            return;
        }
    if (ownsStoreTrack (state, track))
    {
        importStore (track, "store_redownload");
        return;
    }
    juce::Component::SafePointer<FindMusicView> self (this);
    // A price of 0 cents takes the free path; 1 cent or more goes to checkout.
    if (track.priceCents < 1)
    {
        markBusy (track.id);
        account.getFree (track,
                         [self, track] (juce::String error)
                         {
                             if (self == nullptr)
                                 return;
                             // Must come before importStore, which returns at once for an id still
                             // in downloading.
                             self->downloading.erase (track.id);
                             if (error.isEmpty())
                             {
                                 self->importStore (track, "store_get");
                                 return;
                             }
                             self->statusText = "Couldn't get " + track.title + ": " + error;
                             self->layOutAgain();
                         });
        return;
    }
    // Nothing is downloaded when checkout starts. The callback only reports a failure and lays the
    // rows out again.
    account.checkout (track,
                      [self, track] (juce::String error)
                      {
                          if (self == nullptr)
                              return;
                          if (error.isNotEmpty())
                              self->statusText = "Couldn't start checkout for " + track.title + ": " + error;
                          self->layOutAgain();
                      });
}

void FindMusicView::importStore (const OnlineTrack& track, const juce::String& event)
{
    if (downloading.count (track.id) != 0 || imported.count (track.id) != 0)
        return;
    markBusy (track.id);
    // Read here on the message thread, so the job works with its own copy and never reaches into
    // the account.
    const auto token = state.storeAccount().token();
    const auto url =
        tunelark::storeApiUrl ("/tracks/" + tunelark::storePathSegment (track.storeId) + "/download").withParameter ("format", "wav");
    juce::Component::SafePointer<FindMusicView> self (this);
    pool.addJob (
        [self, flag = alive, canceller = requests, track, event, token, url]
        {
            const auto reply = tunelark::storeRequest ("GET", url, {}, token, canceller.get());
            juce::MessageManager::callAsync (
                [self, flag, track, event, reply]
                {
                    if (flag->load() && self != nullptr)
                        self->storeLinkArrived (track, event, reply.json, reply.ok(), reply.message);
                });
        });
}

void FindMusicView::storeLinkArrived (const OnlineTrack& track, const juce::String& event, const juce::var& json, bool ok,
                                      const juce::String& message)
{
    // importTrack below has the same busy check, so the id is released first and marked again
    // there.
    downloading.erase (track.id);
    const auto link = Online::text (json["url"]);
    const juce::String noLink{ "the store didn't send a link." };
    juce::String error;
    // A refused request shows the store's own message if it sent one. A successful reply whose url
    // isn't a web address counts as no link.
    if (!ok)
        error = message.isNotEmpty() ? message : noLink;
    else if (!Online::isWebAddress (link))
        error = noLink;
    if (error.isEmpty())
    {
        // Sent only once a usable link is in hand, so failed requests aren't counted.
        if (event.isNotEmpty() && Analytics::isEnabled())
        {
            juce::NamedValueSet params;
            if (event == "store_get")
                params.set ("format", "wav");
            Analytics::send (event, params);
        }
        auto copy = track;
        copy.downloadUrl = link; // used for this download only, never kept or printed
        copy.format = storeDownloadFormat (Online::text (json["filename"]));
        importTrack (copy);
        return;
    }
    statusText = "Couldn't download " + track.title + ": " + error;
    diagnostic ("store download FAILED " + track.title + ": " + statusText);
    layOutAgain();
}

void FindMusicView::continueDemo()
{
    // Step 0 may open an item, step 1 previews and imports, and 2 means done. A negative step
    // means no demonstration is running.
    if (demoStep < 0 || demoStep > 1)
        return;
    if (demoStep == 0)
    {
        // Advanced before expand, so the listing's answer continues below instead of opening the
        // item again.
        demoStep = 1;
        if (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_FIND_EXPAND", {}) == "1" && source == archiveIndex)
            for (const auto& t : tracks)
                if (t.expandable && t.source == Online::archive)
                {
                    // The listing's answer comes back here.
                    expand (t);
                    return;
                }
    }
    // Set before any action, so later searches and listings don't repeat the demonstration.
    demoStep = 2;
    // A flat list of playable rows in screen order, with an opened item replaced by its recordings
    // and an unopened one left out. For song A, an item holding X and Y, then song B, it is A, X,
    // Y, B, and number 3 means Y.
    std::vector<OnlineTrack> visible;
    for (const auto& t : tracks)
    {
        if (!t.expandable)
        {
            visible.push_back (t);
            continue;
        }
        const auto listed = expandedFiles.find (t.id);
        if (listed != expandedFiles.end())
            visible.insert (visible.end(), listed->second.begin(), listed->second.end());
    }
    // Numbers count from 1; one outside the list gives null and its step is skipped. The pointer
    // leads into visible, which must not change after this.
    const auto entry = [&] (const char* variable) -> const OnlineTrack*
    {
        const auto n = demoNumber (juce::SystemStats::getEnvironmentVariable (variable, {}));
        return n >= 1 && (size_t) n <= visible.size() ? &visible[(size_t) n - 1] : nullptr;
    };
    if (const auto* t = entry ("TUNELARK_DEMO_FIND_PREVIEW"))
        toggleStream (*t);
    if (const auto* t = entry ("TUNELARK_DEMO_FIND_IMPORT"))
    {
        const auto chosen = *t;
        // Apple Music and Deezer results are imported as previews. A store result takes the same
        // route as its button, so it may end at sign-in or checkout.
        if (chosen.source == Online::apple || chosen.source == Online::deezer)
            importPreview (chosen);
        else if (chosen.source == Online::store)
            storeAction (chosen);
        else
            importTrack (chosen);
    }
}
