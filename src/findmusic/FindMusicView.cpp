/*
 * Runs the find-music screen, where one search field and a row of source tabs fill a shared list
 * of tracks that the results component shows in a viewport. Store searches go through the store
 * account, the other sources' through a thread pool, and both end in applyAnswer. searchGeneration
 * ties an answer to its listing: a fresh search or a change of tab raises it, and answers carrying
 * an older number are dropped. The rows point into the track list, so changes to it are followed
 * by updatePanels or layoutRows before the next paint. A timer runs while something is animated
 * and stops itself.
 */
#include "findmusic/FindMusicView.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "findmusic/FindMusicPreviews.h"
#include "findmusic/FindMusicSources.h"
#include "library/ArtworkCache.h"
#include "online/StoreAccount.h"
#include "performance/TunelarkZimo.h"
#include "platform/Launcher.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cstdio>

using tunelark::OnlineTrack;
using namespace findmusic;

namespace
{
const juce::Colour hintColour (0xff8a8e96);

// The marks are written as UTF-8 bytes, so they need CharPointer_UTF8; a juce::String made from a
// plain char pointer expects ASCII.
juce::String quoted (const juce::String& query)
{
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9c")) + query + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x9d"));
}
} // namespace

// Wraps by word and centres each line within the width. The height follows from the text, so the
// paragraph grows downwards from topLeft and the caller has to leave room for it.
void drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour, juce::Point<float> topLeft,
                    float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::horizontallyCentred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);
    juce::TextLayout layout;
    tunelark::createLayout (layout, s, width);
    layout.draw (g, { topLeft.x, topLeft.y, width, layout.getHeight() + 2 });
}

// Draws an arc of 1.4 pi, about 252 degrees, turned by phase in radians. The radius is one pixel
// short of the box so that the stroke stays inside: a 16 pixel box gives radius 7, and half of the
// 1.8 stroke reaches 7.9.
void drawSpinner (juce::Graphics& g, juce::Rectangle<float> box, float phase, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (box.getCentreX(), box.getCentreY(), box.getWidth() / 2 - 1, box.getHeight() / 2 - 1, phase, 0.0f,
                       juce::MathConstants<float>::pi * 1.4f, true);
    g.setColour (colour);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

FindMusicView::FindMusicView (AppState& s)
    : state (s), fmaPanel (s), jamendoPanel (s), signInPanel (s.storeAccount()),
      filterBar (s.storeAccount()), sellLink ("Sell your music on Brindlemix", juce::URL (Theme::siteUrl + "/artist"))
{
    setComponentID ("FindMusicView");
    for (int i = 0; i < sourceCount; ++i)
        sourceTabs.items.add (sourceInfo (i).tab);
    // The false keeps ownership here: results is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&results, false);
    viewport.setScrollBarsShown (true, false);
    sellLink.setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (sourceTabs);
    addAndMakeVisible (searchField);
    searchField.setFont (Theme::font (15));
    searchField.setIndents (2, 4);
    searchField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    searchField.onReturnKey = [this] { submitSearch(); };
    addAndMakeVisible (searchButton);
    searchButton.onClick = [this] { submitSearch(); };
    // These start hidden; updatePanels decides which of them show.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &viewport, &fmaPanel, &bbcPanel, &jamendoPanel, &signInPanel,
                                                                        &filterBar, &sellLink })
        addChildComponent (c);

    sourceTabs.onChange = [this] (int index) { setSource (index, true); };
    // The setting has to be stored first, since updatePanels and search both read it through
    // bbcNeedsLicence. Words typed before the licence was accepted are then searched without a
    // second press.
    bbcPanel.onAccepted = [this] {
        state.settings().setValue ("bbcLicenceAccepted", true);
        updatePanels();
        if (searchField.getText().trim().isNotEmpty())
            search (true);
    };
    jamendoPanel.onSaved = [this] { updatePanels(); };
    signInPanel.onDone = [this] {
        showSignIn = false;
        filterBar.refresh();
        updatePanels();
    };
    filterBar.onChange = [this] {
        if (source == storeIndex)
            search (true);
    };
    filterBar.onSignInOut = [this] {
        auto& account = state.storeAccount();
        if (account.isSignedIn())
        {
            account.signOut();
            // Cleared before the search, which would otherwise take the purchases branch for an
            // account that has just signed out.
            filterBar.myPurchases = false;
            search (true);
        }
        else
            openSignIn();
    };
    filterBar.onMyPurchases = [this] {
        if (state.storeAccount().isSignedIn())
        {
            filterBar.myPurchases = ! filterBar.myPurchases;
            filterBar.refresh();
            search (true);
        }
        else
        {
            // Without an account there are no purchases to list, so the filter is put back to off
            // before the sign-in page opens.
            filterBar.myPurchases = false;
            filterBar.refresh();
            openSignIn();
        }
    };

    auto& account = state.storeAccount();
    account.addChangeListener (this);
    // Turns null once the view is deleted, so callbacks that outlive it can tell.
    juce::Component::SafePointer<FindMusicView> self (this);
    // A purchase paid in the browser downloads without a further click.
    account.onPurchased = [self] (const OnlineTrack& track) {
        if (self != nullptr)
            self->importStore (track, {});
    };
    if (account.isSignedIn())
        account.refreshLibrary (nullptr);
    if (auto* cache = ArtworkCache::getInstance())
        cache->addChangeListener (this);
    state.settings().addChangeListener (this);

    // False because this only restores the stored choice and needn't write it back. The view isn't
    // on screen yet, so no store search starts here; visibilityChanged starts the first one.
    setSource (sourceIndexForStoredName (state.settings().getValue ("findMusicSource", "Brindlemix Store")), false);

    if (const auto demo = parseDemoFind (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_FIND", {})))
    {
        const auto request = *demo;
        // Posted to the message queue so that the demo begins after the constructor has returned.
        // The view may be gone by then, hence the test.
        juce::MessageManager::callAsync ([self, request] {
            if (self != nullptr)
                self->startDemo (request.source, request.query);
        });
    }
}

FindMusicView::~FindMusicView()
{
    // Lowered first, so that an answer arriving during the rest of the teardown is ignored.
    alive->store (false);
    stopTimer();
    // A request stalled on a silent server would otherwise hold this wait
    // for its whole time-out.
    requests->cancelAll();
    // Asks running jobs to stop and waits up to three seconds for them. Each job holds its own
    // copy of `requests`, so the canceller it was given stays alive as long as the job does.
    pool.removeAllJobs (true, 3000);
    stopOnlinePreview();
    state.settings().removeChangeListener (this);
    auto& account = state.storeAccount();
    account.removeChangeListener (this);
    account.onPurchased = nullptr;
    if (auto* cache = ArtworkCache::getInstanceIfMade())
        cache->removeChangeListener (this);
}

// While this holds, search refuses to run and updatePanels shows the licence panel in place of the
// list.
bool FindMusicView::bbcNeedsLicence() const
{
    return source == bbcIndex && ! state.settings().getBoolValue ("bbcLicenceAccepted", false);
}

// A key made only of blanks counts as missing.
bool FindMusicView::jamendoNeedsKey() const
{
    return source == jamendoIndex && state.settings().getValue ("jamendoClientID").trim().isEmpty();
}

// Leaves ten pixels free at the right and never falls below 100, so the rows get a usable width
// even before the first layout: a viewport of 0 gives 100, one of 900 gives 890.
int FindMusicView::rowsWidth() const { return std::max (viewport.getWidth() - 10, 100); }

// Switches the tab and drops everything that belonged to the old one: its tracks, opened items,
// status and pending answers. The text in the search field stays.
void FindMusicView::setSource (int index, bool remember)
{
    source = juce::jlimit (0, sourceCount - 1, index);
    sourceTabs.selected = source;
    sourceTabs.repaint();
    if (remember)
        state.settings().setValue ("findMusicSource", juce::String (sourceInfo (source).storedName));
    // Raised here as well as in search, because a source that waits for the user to press Search
    // would otherwise accept the previous tab's late answer.
    ++searchGeneration;
    // From here until updatePanels lays the rows out again they point at destroyed tracks, so
    // nothing in between may read them.
    tracks.clear();
    expandedFiles.clear();
    statusText = {};
    expandingId = {};
    searching = false;
    searchField.setTextToShowWhenEmpty (sourceInfo (source).hint, hintColour);
    // A narrow field shortens the hint; the tooltip keeps the whole of it.
    searchField.setTooltip (sourceInfo (source).hint);
    searchField.repaint();
    searchButton.label = sourceInfo (source).button;
    searchButton.icon = source == fmaIndex ? 11 : 9;
    searchButton.repaint();
    showSignIn = false;
    updatePanels();
    // Called by hand because the bounds haven't changed while the layout has: the button's width
    // depends on its label, and only the store has a filter bar and a footer.
    resized();
    // The store can list tracks without a query, so it fills at once. A hidden view leaves that to
    // visibilityChanged.
    if (source == storeIndex)
    {
        state.storeAccount().loadGenres();
        if (isShowing())
            search (true);
    }
}

// The Free Music Archive isn't searched inside the program: its query opens in the browser, or the
// site's front page does when the field is empty.
void FindMusicView::submitSearch()
{
    if (source != fmaIndex)
    {
        search (true);
        return;
    }
    const auto query = searchField.getText().trim();
    // withParameter keeps the query as typed and toString (true) writes it escaped into the
    // address, so blanks and ampersands in it do no harm.
    if (query.isEmpty())
        openLink (fmaSite);
    else
        openLink (juce::URL (fmaSite + "/search").withParameter ("quicksearch", query).toString (true));
}

// Works out every panel's visibility afresh from the source, the sign-in flag, the tracks and the
// two settings. It keeps no state of its own, so it can be called after any change to these.
void FindMusicView::updatePanels()
{
    const bool bbc = bbcNeedsLicence(), jamendo = jamendoNeedsKey();
    fmaPanel.setVisible (source == fmaIndex);
    bbcPanel.setVisible (bbc);
    jamendoPanel.setVisible (jamendo);
    signInPanel.setVisible (source == storeIndex && showSignIn);
    filterBar.setVisible (source == storeIndex && ! showSignIn);
    sellLink.setVisible (source == storeIndex && ! showSignIn);
    // Hidden while there are no tracks, which leaves its area to the empty state drawn by paint.
    viewport.setVisible (! tracks.empty() && ! jamendo && ! bbc && source != fmaIndex && ! (source == storeIndex && showSignIn));
    // Rebuilds the rows' pointers, which a cleared or grown track list has made invalid.
    results.layoutRows (rowsWidth());
    repaint();
}

// The sign-in page exists only on the store tab; on another tab this leaves the flag off.
void FindMusicView::openSignIn()
{
    showSignIn = source == storeIndex;
    if (source == storeIndex)
    {
        stopOnlinePreview();
        playingId = {};
        loadingId = {};
    }
    filterBar.refresh();
    updatePanels();
}

// The player is shared with the rest of the program. Only ids starting with "online:" were started
// from search results, so another preview plays on.
void FindMusicView::stopOnlinePreview()
{
    if (state.preview.currentTrackId().startsWith ("online:"))
        state.preview.stop();
}

// Fresh starts a new listing at page 1; otherwise the next page is fetched and added to the
// present one.
void FindMusicView::search (bool fresh)
{
    const auto query = searchField.getText().trim();
    // Except for the store, a source needs a query, and the BBC and Jamendo tabs also their
    // licence or key. Returning before any change keeps the old listing on screen.
    if (source != storeIndex)
    {
        if (query.isEmpty() || source == fmaIndex || bbcNeedsLicence() || jamendoNeedsKey())
            return;
    }
    if (fresh)
    {
        page = 1;
        tracks.clear();
        expandedFiles.clear();
        expandingId = {}; // the old listing's answer is dropped, so nothing else would clear it
        // Only a fresh search raises it. Page 2 runs under the same number as page 1, so its
        // answer is added and not dropped.
        ++searchGeneration;
        viewport.setViewPosition (0, 0);
    }
    else
        ++page;
    searching = true;
    statusText = {};
    updatePanels();
    // About 30 ticks a second for the spinner; timerCallback ends it when nothing is pending.
    startTimer (33);

    // The generation, page, source and key are copied here on the message thread, because the job
    // runs on another thread and mustn't read members that may change meanwhile.
    const int generation = searchGeneration;
    if (source != storeIndex)
    {
        hasMore = true;
        const int catalogue = sourceInfo (source).catalogue;
        const auto clientId = state.settings().getValue ("jamendoClientID", {});
        const int pageNumber = page;
        juce::Component::SafePointer<FindMusicView> self (this);
        auto flag = alive;
        pool.addJob ([self, flag, canceller = requests, generation, pageNumber, catalogue, query, clientId] {
            std::vector<OnlineTrack> answer;
            juce::String error;
            // An exception must not leave the job, as nothing on the pool's thread would turn it
            // into a message. Its text becomes the status line instead.
            try
            {
                answer = tunelark::OnlineMusic::search (catalogue, query, pageNumber, clientId, canceller.get());
            }
            catch (const std::exception& e)
            {
                answer.clear();
                error = juce::String (juce::CharPointer_UTF8 (e.what()));
            }
            // Back to the message thread, the only one that may touch the tracks and components.
            juce::MessageManager::callAsync ([self, flag, generation, query, answer = std::move (answer), error] {
                if (flag->load() && self != nullptr)
                    self->applyAnswer (generation, query, answer, error, false, false);
            });
        });
        return;
    }
    // The flag was set above and no answer will come to clear it, so without this the spinner
    // would turn for ever.
    if (showSignIn)
    {
        searching = false;
        return;
    }
    auto& account = state.storeAccount();
    auto flag = alive;
    juce::Component::SafePointer<FindMusicView> self (this);
    // Purchases come from the account's library, reloaded first and then filtered here by title or
    // artist. The field is read again when the reload ends: "night" keeps a track called "Midnight
    // Run", and an empty field keeps the whole library.
    if (filterBar.myPurchases)
    {
        account.refreshLibrary ([self, flag, generation, query] (juce::String error) {
            if (! flag->load() || self == nullptr)
                return;
            const auto needle = self->searchField.getText().trim().toLowerCase();
            std::vector<OnlineTrack> kept;
            for (const auto& t : self->state.storeAccount().library)
                if (needle.isEmpty() || t.title.toLowerCase().contains (needle) || t.artist.toLowerCase().contains (needle))
                    kept.push_back (t);
            self->applyAnswer (generation, query, kept, error, true, true);
        });
        return;
    }
    // Counted once per listing, not for each further page.
    if (page == 1 && Analytics::isEnabled())
        Analytics::send ("store_search", {});
    account.search (query, filterBar.filters(), page, [self, flag, generation, query] (std::vector<OnlineTrack> answer, juce::String error) {
        if (flag->load() && self != nullptr)
            self->applyAnswer (generation, query, answer, error, true, false);
    });
}

// The common end of all searches: adds the answer to the list, chooses the status text and lays
// the rows out. An error doesn't clear tracks from earlier pages.
void FindMusicView::applyAnswer (int generation, const juce::String& query, const std::vector<OnlineTrack>& answer,
                                 const juce::String& error, bool store, bool purchases)
{
    // Leaves `searching` alone on purpose: that flag now belongs to the newer search.
    if (generation != searchGeneration)
        return;
    searching = false;
    // Purchases arrive as one whole list, so there is no next page. For a store search 24 answers
    // leave hasMore on and 23 end the list.
    if (store)
        hasMore = ! purchases && answer.size() >= 24;
    std::set<juce::String> known;
    for (const auto& t : tracks)
        known.insert (t.id);
    // insert reports false for an id already seen, which removes repeats between pages and within
    // one answer: a, b followed by b, c, c gives a, b, c.
    for (const auto& t : answer)
        if (known.insert (t.id).second)
            tracks.push_back (t);
    statusText = error;
    // Only an empty list without an error needs an explanation of its own; an error text is kept
    // as it is.
    if (error.isEmpty() && tracks.empty())
    {
        if (purchases)
            statusText = "You haven't got or bought any store tracks yet.";
        else if (! store || query.isNotEmpty())
            statusText = "Nothing found for " + quoted (query) + ".";
        else
            statusText = "No tracks match these filters.";
    }
    const auto name = store ? juce::String ("Brindlemix Store") : tunelark::OnlineMusic::sourceName (sourceInfo (source).catalogue);
    diagnostic (name + " \"" + query + "\": " + juce::String ((int) answer.size()) + " results"
                + (error.isNotEmpty() ? " (error: " + error + ")" : juce::String()));
    updatePanels();
    continueDemo();
}

void FindMusicView::startDemo (int index, const juce::String& query)
{
    setSource (index, true);
    searchField.setText (query, juce::dontSendNotification);
    demoQuery = query;
    demoStep = 0;
    if (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_FIND_ACCEPT_BBC", {}) == "1")
        state.settings().setValue ("bbcLicenceAccepted", true);
    updatePanels();
    // This tab has no search inside the program, so the demo ends with its panel showing.
    if (index == fmaIndex)
        return;
    if (index == storeIndex && juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_FIND_SIGNIN", {}) == "1")
    {
        openSignIn();
        return;
    }
    // On the store tab setSource may already have started a search. This one raises the
    // generation, so the first answer is dropped.
    search (true);
}

// The status line takes 26 pixels from the list, so a new or vanished text needs a layout although
// the size is the same.
void FindMusicView::layOutAgain()
{
    resized();
    repaint();
    results.repaint();
}

// Opens or folds an archive item. Folding only forgets its recordings, so opening it again asks
// the server anew.
void FindMusicView::expand (const OnlineTrack& item)
{
    // Rows may point into the recordings just erased, so they are laid out again at once.
    if (expandedFiles.erase (item.id) > 0)
    {
        results.layoutRows (rowsWidth());
        return;
    }
    // Holds one id only. Opening a second item moves the mark to it, while the first listing still
    // arrives and is kept.
    expandingId = item.id;
    startTimer (33);
    results.repaint();
    juce::Component::SafePointer<FindMusicView> self (this);
    // The item is captured by value: the reference may point into `tracks`, which can change while
    // the job runs.
    pool.addJob ([self, flag = alive, canceller = requests, generation = searchGeneration, item] {
        std::vector<OnlineTrack> recordings;
        juce::String error;
        try
        {
            recordings = tunelark::OnlineMusic::listArchiveItem (item, canceller.get());
        }
        catch (const std::exception& e)
        {
            recordings.clear();
            error = juce::String (juce::CharPointer_UTF8 (e.what()));
        }
        juce::MessageManager::callAsync ([self, flag, generation, id = item.id, recordings = std::move (recordings), error] {
            if (flag->load() && self != nullptr)
                self->listingArrived (generation, id, recordings, error);
        });
    });
}

void FindMusicView::listingArrived (int generation, const juce::String& itemId, const std::vector<OnlineTrack>& recordings,
                                    const juce::String& error)
{
    // A listing of an earlier search's item; that search's end already cleared expandingId.
    if (generation != searchGeneration)
        return;
    // Compared first, because a later click may have moved the mark to another item that is still
    // loading.
    if (expandingId == itemId)
        expandingId = {};
    // A failed listing isn't stored, so the next click tries again. An empty one is stored and
    // counts as open.
    if (error.isNotEmpty())
        statusText = error;
    else
        expandedFiles[itemId] = recordings;
    diagnostic ("item " + itemId + ": " + juce::String ((int) recordings.size()) + " tracks"
                + (error.isNotEmpty() ? " (error: " + error + ")" : juce::String()));
    layOutAgain();
    continueDemo();
}
// The first callback marks the track as downloading and the second takes the mark away, with an
// empty error on success. The mark keeps the timer running, so both must reach the same id.
// Without a hub no menu opens.
void FindMusicView::showPadMenu (const OnlineTrack& track)
{
    auto* hub = TunelarkZimo::instance;
    if (hub == nullptr)
        return;
    juce::Component::SafePointer<FindMusicView> self (this);
    const auto id = track.id;
    hub->showPadMenu (
        track,
        [self, id] {
            if (self == nullptr)
                return;
            self->downloading.insert (id);
            self->startTimer (33);
            self->results.repaint();
        },
        [self, id] (juce::String error) {
            if (self == nullptr)
                return;
            self->downloading.erase (id);
            if (error.isNotEmpty())
                self->statusText = error;
            self->updatePanels();
            self->results.repaint();
        });
}

// Does nothing for a text that isWebAddress rejects, so such a link never reaches the system's
// launcher.
void FindMusicView::openLink (const juce::String& url)
{
    if (tunelark::OnlineMusic::isWebAddress (url))
        tunelark::Launcher::openLink (url);
}

// Draws a line in the lower part of the text area T: the time label, a small bar and, for an
// unowned paid track of known length, a note about the full track.
void FindMusicView::paintPreviewProgress (juce::Graphics& g, const OnlineTrack& track, juce::Rectangle<float> T) const
{
    // For a height of 34, t1 is 18, the line starts 21 below the top and is 13 high. A very low
    // area gives a height of 0, not a negative one.
    const auto t1 = std::min (T.getHeight(), T.getHeight() / 2 + 1);
    const auto y0 = T.getY() + t1 + 3;
    const auto h = std::min (std::max (T.getHeight() - t1 - 3, 0.0f), 14.0f);
    // The clamp keeps label and bar within the 15 seconds they are drawn for: 7.9 reads 0:07, and
    // 20 reads 0:15 with a full bar.
    const auto p = juce::jlimit (0.0, 15.0, state.preview.positionSeconds());
    const auto font = Theme::font (10, 4);
    const auto label = "PREVIEW 0:" + juce::String ((int) p).paddedLeft ('0', 2) + " / 0:15";
    const auto L = std::min (T.getWidth(), font.getStringWidthFloat (label) + 8);
    g.setColour (juce::Colour (0xff40d77a));
    g.setFont (font);
    g.drawText (label, juce::Rectangle<float> (T.getX(), y0, L, h), juce::Justification::centredLeft, true);
    // Shares out what the label leaves. With r at 300 the bar's slot s is 120 and the bar b is 72,
    // centred with 24 on each side; from about 490 both reach their limit of 140. The note begins
    // 10 pixels after the slot.
    const auto r = T.getWidth() - L;
    const auto s = std::min (0.4f * r, 140.0f);
    const auto b = std::min (0.4f * (r - s), 140.0f);
    const juce::Rectangle<float> bar (T.getX() + L + (s - b) / 2, y0 + (h - 3) / 2, std::max (b, 0.0f), 3);
    g.setColour (juce::Colour (0x26ffffff));
    g.fillRoundedRectangle (bar, 1.5f);
    g.setColour (juce::Colour (0xff40d77a));
    g.fillRoundedRectangle (bar.withWidth (std::max (b * (float) p / 15.0f, 0.0f)), 1.5f);
    if (! ownsStoreTrack (state, track) && track.priceCents > 0 && track.duration)
    {
        // A length of 245 seconds is shown as 4:05.
        const auto secs = (juce::int64) *track.duration;
        g.setColour (juce::Colour (0xff8a8e96));
        g.setFont (Theme::font (11));
        g.drawText ("Full track (" + juce::String (secs / 60) + ":" + juce::String (secs % 60).paddedLeft ('0', 2) + ") after purchase",
                    juce::Rectangle<float> (T.getX() + L + s + 10, y0, std::max (r - s - 10, 0.0f), h), juce::Justification::centredLeft,
                    true);
    }
}

void FindMusicView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int inner = std::max (w - 24, 0);
    // The tabs take what their names need where the search field keeps a
    // usable width, and three fifths of the row where they need less.
    float named = 0.0f;
    for (int i = 0; i < sourceTabs.items.size(); ++i)
        named += sourceTabs.neededWidth (i);
    // The space the tabs must leave: a gap of 12, the button, 36 for the spinner, 26 for the icon
    // and 220 for the field itself.
    const int fieldLeast = 12 + searchButton.getIdealWidth() + 36 + 26 + 220;
    const int base = std::min (inner * 3 / 5, 820), wanted = (int) std::ceil (named);
    // With a width of 1024, a button of 90 and names needing 700, inner is 1000, base 600 and
    // fieldLeast 384. The tabs get 616, less than they want, and the field keeps exactly its 220.
    const int tabsW = base >= wanted ? base : std::min (wanted, std::max (base, inner - fieldLeast));
    const int headerH = std::min (h, 52);
    const int rowH = std::max (headerH - 24, 0);
    sourceTabs.setBounds (12, 12, tabsW, rowH);
    const int gap = std::max (std::min (inner - tabsW, 12), 0);
    int rest = std::max (inner - tabsW - gap, 0);
    const int bw = std::min (searchButton.getIdealWidth(), rest);
    searchButton.setBounds (inner - bw + 12, 13, bw, std::max (std::max (rowH, 2) - 2, 0));
    // Keeps 36 pixels free between field and button, where paint centres the spinner 18 to the
    // left of the button.
    rest = rest - bw - std::min (rest - bw, 36);
    const int lead = std::min (rest, 26);
    searchField.setBounds (12 + tabsW + gap + lead, 12, std::max (rest - lead, 0), rowH);

    // Starts below the one-pixel line that paint draws under the header at 52.
    int y = std::min (headerH + 1, h);
    int body = h - y;
    int margin = 12;
    if (source == storeIndex)
    {
        // The sign-in page gets the whole body, so it is placed before the filter bar and footer
        // are taken off.
        signInPanel.setBounds (0, y, w, body);
        const int barH = std::min (body, 44);
        filterBar.setBounds (0, y, w, barH);
        y += barH;
        body -= barH;
        const int footer = std::min (body, 34);
        const int linkW = std::max (std::min (w - 32, 220), 0);
        sellLink.setBounds (w - 32 - linkW + 16, h - footer + 6, linkW, std::max (footer - 12, 0));
        body -= footer;
        margin = 0;
    }
    // The 26 pixels match the status strip that paint draws under the viewport. Without tracks the
    // status appears in the middle instead and needs no strip.
    int listH = body - (statusText.isNotEmpty() && ! tracks.empty() ? 26 : 0) - margin;
    listH = std::max (listH, 0);
    // They can share one rectangle because updatePanels shows at most one of the four at a time.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &viewport, &fmaPanel, &bbcPanel, &jamendoPanel })
        c->setBounds (0, y, w, listH);
    results.layoutRows (rowsWidth());
}

void FindMusicView::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, 22);
    Theme::drawPanel (g, getLocalBounds().toFloat(), 22);
    const auto w = (float) getWidth();
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0.0f, 52.0f, w, 1.0f);
    const auto field = searchField.getBounds().toFloat();
    Theme::drawIcon (g, 9, juce::Rectangle<float> (18, 18).withCentre ({ field.getX() - 14, field.getCentreY() }), hintColour, 1.6f);
    if (searching)
    {
        const auto button = searchButton.getBounds().toFloat();
        drawSpinner (g, juce::Rectangle<float> (16, 16).withCentre ({ button.getX() - 18, button.getCentreY() }), spinPhase,
                     juce::Colour (0xffc4c7cd));
    }
    // The same condition as for sellLink in updatePanels, since this line and text belong to the
    // footer around it.
    if (source == storeIndex && ! showSignIn)
    {
        const auto link = sellLink.getBounds();
        g.setColour (juce::Colour (0x1affffff));
        g.fillRect (0, link.getY() - 6, getWidth(), 1);
        g.setColour (hintColour);
        g.setFont (Theme::font (11.5f));
        // On two lines of the footer where one is too short for it.
        g.drawFittedText ("Paid tracks play a 15-second preview. Buying opens checkout in your browser, then the track downloads here.",
                          juce::Rectangle<int> (16, link.getY() - 5, std::max (link.getX() - 24, 0), link.getHeight() + 10),
                          juce::Justification::centredLeft, 2, 1.0f);
    }
    if (statusText.isNotEmpty() && ! tracks.empty())
    {
        g.setColour (juce::Colour (0xffff291f));
        g.setFont (Theme::font (12));
        tunelark::drawText (g, FindMusicResults::drawable (statusText),
                            juce::Rectangle<int> (16, viewport.getBottom(), getWidth() - 32, 26), juce::Justification::centred, true);
    }
    // The empty state is drawn only where neither a panel nor the list covers the area.
    if (source != fmaIndex && ! fmaPanel.isVisible() && ! bbcPanel.isVisible() && ! jamendoPanel.isVisible() && ! signInPanel.isVisible()
        && tracks.empty())
    {
        const auto c = viewport.getBounds().toFloat().getCentre();
        Theme::drawIcon (g, sourceInfo (source).icon, { c.x - 20, c.y - 70, 40, 40 }, juce::Colour (0xff40d77a), 1.6f);
        // An error or "nothing found" text takes the title's place. Otherwise the store says that
        // it is loading, and a source not yet searched shows its own invitation.
        juce::String title = statusText;
        if (title.isEmpty())
            title = source == storeIndex && searching ? juce::String ("Loading the Brindlemix Store") : juce::String (sourceInfo (source).emptyTitle);
        g.setColour (juce::Colour (statusText.isNotEmpty() ? 0xffff291fu : 0xffc4c7cdu));
        g.setFont (Theme::font (14));
        tunelark::drawText (g, FindMusicResults::drawable (title), juce::Rectangle<float> (0, c.y - 22, w, 22),
                            juce::Justification::centred, true);
        drawParagraph (g, helpText (source), Theme::font (11.5f), hintColour, { c.x - 230, c.y + 6 }, 460);
    }
}

void FindMusicView::timerCallback()
{
    spinPhase += 0.25f;
    // Playback can end or pass to another track without this view being told, so the mark is
    // checked against the player on each tick.
    if (playingId.isNotEmpty()
        && (state.preview.currentTrackId() != "online:" + playingId || ! state.preview.isPlaying()))
        playingId = {};
    // Stops once nothing is animated; whatever begins an animation has to start the timer again.
    // The repaints below still run on this last tick and draw the final state.
    if (! searching && expandingId.isEmpty() && loadingId.isEmpty() && downloading.empty() && playingId.isEmpty())
        stopTimer();
    const auto button = searchButton.getBounds();
    // Covers just the spinner, which reaches from 26 to 10 pixels left of the button.
    repaint (juce::Rectangle<int> (button.getX() - 30, 0, 30, getHeight()).getIntersection (getLocalBounds()));
    results.repaint();
}

void FindMusicView::changeListenerCallback (juce::ChangeBroadcaster* source_)
{
    // The BBC licence or the Jamendo key may have been changed, and both decide which panel shows.
    if (source_ == &state.settings())
    {
        updatePanels();
        return;
    }
    if (source_ == &state.storeAccount())
    {
        if (showSignIn && state.storeAccount().isSignedIn())
        {
            // Must be off before search, which gives up while the sign-in page is open.
            showSignIn = false;
            filterBar.refresh();
            updatePanels();
            search (true);
        }
        else
        {
            filterBar.refresh();
            updatePanels();
        }
        return;
    }
    // What remains is the artwork cache: new pictures change no layout, so a repaint is enough.
    repaint();
}

// Starts the store's first listing when the view appears and silences online previews when it
// goes. Searches already running carry on while it is hidden.
void FindMusicView::visibilityChanged()
{
    if (isShowing())
    {
        // A finished search leaves either tracks or a status text, so coming back to the screen
        // doesn't repeat it.
        if (source == storeIndex && tracks.empty() && ! searching && statusText.isEmpty() && ! showSignIn)
        {
            state.storeAccount().loadGenres();
            search (true);
        }
        return;
    }
    if (state.preview.currentTrackId().startsWith ("online:"))
    {
        state.preview.stop();
        loadingId = {};
        playingId = {};
    }
}
