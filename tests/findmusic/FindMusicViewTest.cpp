/*
 * Runs the find-music view against loopback servers and checks its source tabs, panels, row
 * layout, searches and painting. A typical test puts text in the search field, calls search and
 * pumps the message loop until the searching flag falls; the merged tracks then become rows
 * through layoutRows and rectangles through layoutRow. The painting tests draw those rows into an
 * image and measure the share of coloured pixels inside the same rectangles. Settings and the
 * store account live in the fixture's shared state, so a test must set them, and the server
 * variables, before the step that reads them.
 */
#include "findmusic/FindMusicView.h"
#include "findmusic/FindMusicSources.h"
#include "libraryui/LibraryStateHarness.h"
#include "online/FakeStore.h"
#include "online/LocalHttpServer.h"
#include "online/StoreAccount.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace testsupport;
using namespace findmusic;
using tunelark::OnlineTrack;

namespace
{
// The order is kept, so comparing one string checks the count, the sequence and the absence of
// duplicates together.
juce::String ids (const std::vector<OnlineTrack>& tracks)
{
    juce::StringArray a;
    for (const auto& t : tracks)
        a.add (t.id);
    return a.joinIntoString (",");
}

// A Deezer answer of tracks with these numeric ids.
juce::String deezerTracks (std::initializer_list<int> trackIds)
{
    juce::StringArray items;
    for (auto id : trackIds)
        items.add (
            "{\"id\": " + juce::String (id) + ", \"title\": \"Song " + juce::String (id) +
            "\", \"duration\": 200, \"link\": \"https://deezer.test/t\", \"preview\": \"https://cdn.test/p.mp3\", \"type\": \"track\"}");
    return "{\"data\": [" + items.joinIntoString (",") + "]}";
}

// The delay holds the answer back on the server's side. That is how tests make one search overtake
// another or leave a request hanging.
LocalHttpServer::Answer answerOf (int status, const juce::String& body, int delayMs = 0)
{
    LocalHttpServer::Answer a;
    a.status = status;
    a.body = textBody (body);
    a.delayMs = delayMs;
    return a;
}

juce::String storeTracks (int count)
{
    juce::StringArray items;
    for (int i = 0; i < count; ++i)
        items.add ("{\"id\": \"s" + juce::String (i) + "\", \"title\": \"Store " + juce::String (i) +
                   "\", \"price_cents\": 0, \"is_free\": true}");
    return "{\"items\": [" + items.joinIntoString (",") + "]}";
}
} // namespace

TEST (FindMusicSources, StoredNamesAndTheDemoVariableSelectTabs)
{
    // Names are matched with their letter case: "free music archive" isn't the tab "Free Music
    // Archive" and ends up at the store, as do an empty and an unknown name.
    const std::pair<const char*, int> stored[] = {
        { "", storeIndex },
        { "Brindlemix Store", storeIndex },
        { "Tunelark Store", storeIndex },
        { "Nowhere", storeIndex },
        { "Internet Archive", 1 },
        { "Jamendo", 2 },
        { "Apple Music", 3 },
        { "Deezer", 4 },
        { "BBC Sound Effects", 5 },
        { "Free Music Archive", fmaIndex },
        { "free music archive", storeIndex },
    };
    for (const auto& [name, index] : stored)
        EXPECT_EQ (sourceIndexForStoredName (name), index) << name;

    // Each tab's stored name leads back to it.
    for (int i = 0; i < sourceCount; ++i)
        EXPECT_EQ (sourceIndexForStoredName (sourceInfo (i).storedName), i);
    EXPECT_STREQ (sourceInfo (fmaIndex).button, "Open FMA");
    EXPECT_EQ (sourceInfo (fmaIndex).catalogue, -1);
    // Tab positions and catalogue numbers are two separate scales: BBC is tab 5 but catalogue 3. A
    // track's source field holds the catalogue number, and the Free Music Archive tab has none,
    // hence -1.
    EXPECT_EQ (sourceInfo (bbcIndex).catalogue, 3);

    struct Demo
    {
        const char* value;
        int source;
        const char* query;
    };
    // The value is split at its first colon, so "apple:a:b" searches for "a:b". Both halves are
    // trimmed and the source name is read in any letter case. An unknown or empty name still gives
    // a search, on the archive; just an empty value gives none.
    const Demo demos[] = {
        { "bbc", bbcIndex, "" },
        { " BBC : air horn ", bbcIndex, "air horn" },
        { "STORE:", storeIndex, "" },
        { "jamendo:lofi", 2, "lofi" },
        { "apple:a:b", 3, "a:b" },
        { "deezer", 4, "" },
        { "fma:x", fmaIndex, "x" },
        { "vinyl:house", archiveIndex, "house" },
        { ":techno", archiveIndex, "techno" },
    };
    for (const auto& d : demos)
    {
        const auto parsed = parseDemoFind (d.value);
        ASSERT_TRUE (parsed.has_value()) << d.value;
        EXPECT_EQ (parsed->source, d.source) << d.value;
        EXPECT_EQ (parsed->query, juce::String (d.query)) << d.value;
    }
    EXPECT_FALSE (parseDemoFind ({}).has_value());
}

TEST (FindMusicResultsText, LicenceTooltipsBpmAndOddTexts)
{
    // The label is compared as written, so "remarc" misses the RemArc text and gets the general
    // one. Where a label holds both NC and ND, the non-commercial text wins.
    const std::pair<const char*, const char*> tips[] = {
        { "RemArc", "BBC RemArc licence: personal, educational or research use only" },
        { "DJ licence", "Brindlemix DJ licence: play it in your sets and mixes, including paid gigs and published mixes" },
        { "Promo only", "Promo copy from the artist: for DJ sets, not for resale or release" },
        { "CC BY-NC-ND 4.0", "Non-commercial: personal mixes only, no selling or monetising" },
        { "CC BY-ND 4.0", "No derivatives: check before publishing a mix with it" },
        { "CC BY 4.0", "Free to use with attribution" },
        { "CC0", "Free to use with attribution" },
        { "remarc", "Free to use with attribution" },
    };
    for (const auto& [label, text] : tips)
        EXPECT_EQ (FindMusicResults::licenceTooltip (label), juce::String (text)) << label;

    // Halves go to the even neighbour: 127.5 becomes 128, but 126.5 becomes 126. Rounding halves
    // upwards would give 127 for the second.
    EXPECT_EQ (FindMusicResults::bpmText (127.5), "128 BPM");
    EXPECT_EQ (FindMusicResults::bpmText (126.5), "126 BPM");
    EXPECT_EQ (FindMusicResults::bpmText (124.4), "124 BPM");
    const auto dash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    EXPECT_EQ (FindMusicResults::bpmText (0), dash);
    EXPECT_EQ (FindMusicResults::bpmText (std::nan ("")), dash);

    // Control characters, the delete character included, turn into one space apiece, so no row
    // text can break its line. The length limit keeps an oversized title from a server out of the
    // text layout.
    EXPECT_EQ (FindMusicResults::drawable ("a\nb\tc\x7f"), "a b c ");
    EXPECT_EQ (FindMusicResults::drawable (juce::String::repeatedString ("x", 10000)).length(), 400);
}

class FindMusicViewTest : public LibraryStateTest
{
protected:
    // The view was built on *state and must be gone before the fixture takes that state down.
    void release() override { view.reset(); }

    // The reference returned belongs to the view member. Another make() or a view.reset() destroys
    // that view, and a reference kept from before must not be used afterwards.
    FindMusicView& make (int w = 980, int h = 600)
    {
        view = std::make_unique<FindMusicView> (*state);
        view->setSize (w, h);
        storetest::waitForGenres (state->storeAccount());
        return *view;
    }

    std::unique_ptr<FindMusicView> view;
};

TEST_F (FindMusicViewTest, OpensOnTheStoredSourceAndShowsItsPanels)
{
    auto& v = make();
    EXPECT_EQ (v.source, storeIndex); // unset
    EXPECT_TRUE (v.filterBar.isVisible());
    EXPECT_FALSE (v.fmaPanel.isVisible());
    // The stored source is picked up when a view is built, so the old view goes first and the
    // setting is written before the next make().
    view.reset();

    state->settings().setValue ("findMusicSource", "Free Music Archive");
    auto& f = make();
    EXPECT_EQ (f.source, fmaIndex);
    EXPECT_TRUE (f.fmaPanel.isVisible());
    EXPECT_EQ (f.searchButton.label, "Open FMA");
    EXPECT_EQ (f.searchButton.icon, std::optional<int> (11));

    struct Case
    {
        int source;
        bool bbcAccepted;
        juce::String jamendoId;
        bool signIn, hasTracks;
        bool fma, bbc, jamendo, signInPanel, filterBar, list;
    };
    // A panel excludes the list even when there are tracks, as the sign-in row shows, and the
    // store without tracks keeps its filter bar but shows no list. A Jamendo ID of nothing but
    // spaces counts as missing.
    const Case cases[] = {
        { storeIndex, false, "", false, true, false, false, false, false, true, true },
        { storeIndex, false, "", true, true, false, false, false, true, false, false },
        { storeIndex, false, "", false, false, false, false, false, false, true, false },
        { archiveIndex, false, "", false, true, false, false, false, false, false, true },
        { jamendoIndex, false, "   ", false, true, false, false, true, false, false, false },
        { jamendoIndex, false, "abc", false, true, false, false, false, false, false, true },
        { bbcIndex, false, "", false, true, false, true, false, false, false, false },
        { bbcIndex, true, "", false, true, false, false, false, false, false, true },
        { fmaIndex, false, "", false, true, true, false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        state->settings().setValue ("bbcLicenceAccepted", c.bbcAccepted);
        state->settings().setValue ("jamendoClientID", c.jamendoId);
        f.setSource (c.source, false);
        f.showSignIn = c.signIn;
        OnlineTrack t;
        t.id = "x";
        // The Free Music Archive has catalogue -1, which is no valid source for a track, so its
        // test track takes 0.
        t.source = sourceInfo (c.source).catalogue < 0 ? 0 : sourceInfo (c.source).catalogue;
        if (c.hasTracks)
            f.tracks = { t };
        f.updatePanels();
        const auto what = "source " + juce::String (c.source) + (c.signIn ? " signing in" : "");
        EXPECT_EQ (f.fmaPanel.isVisible(), c.fma) << what;
        EXPECT_EQ (f.bbcPanel.isVisible(), c.bbc) << what;
        EXPECT_EQ (f.jamendoPanel.isVisible(), c.jamendo) << what;
        EXPECT_EQ (f.signInPanel.isVisible(), c.signInPanel) << what;
        EXPECT_EQ (f.filterBar.isVisible(), c.filterBar) << what;
        EXPECT_EQ (f.sellLink.isVisible(), c.filterBar) << what;
        EXPECT_EQ (f.viewport.isVisible(), c.list) << what;
        // Tracks left over would spoil a later case with hasTracks false, which sets none and
        // relies on finding the vector empty.
        f.tracks.clear();
        f.updatePanels();
    }
}

TEST_F (FindMusicViewTest, LaysOutTheHeaderAndTheBodyAtAnyWidth)
{
    auto& v = make (980, 600);
    // The button's width depends on the font at hand, so it is measured, and the expected bounds
    // are worked out from it.
    const int bw = v.searchButton.getIdealWidth();
    // The header is the width less 12 on either side, 956, and the tabs get three fifths of it:
    // 573.6, cut to 573. The search field starts 38 further on, at 12 + 573 + 38 = 623.
    EXPECT_EQ (v.sourceTabs.getBounds(), juce::Rectangle<int> (12, 12, 573, 28));
    EXPECT_EQ (v.searchButton.getBounds(), juce::Rectangle<int> (956 - bw + 12, 13, bw, 26));
    EXPECT_EQ (v.searchField.getBounds(), juce::Rectangle<int> (623, 12, 371 - bw - 36 - 26, 28));
    // The store: filter bar, list, footer with the artists' link.
    EXPECT_EQ (v.filterBar.getBounds(), juce::Rectangle<int> (0, 53, 980, 44));
    EXPECT_EQ (v.signInPanel.getBounds(), juce::Rectangle<int> (0, 53, 980, 547));
    EXPECT_EQ (v.sellLink.getBounds(), juce::Rectangle<int> (744, 572, 220, 22));
    // The list begins where the filter bar ends, 53 + 44 = 97, and stops at 566, six pixels above
    // the artists' link. The sign-in panel takes the whole body from 53 down to 600 because the
    // filter bar is hidden behind it.
    EXPECT_EQ (v.viewport.getBounds(), juce::Rectangle<int> (0, 97, 980, 469));

    v.setSource (archiveIndex, false);
    // Without filter bar and footer the list starts right below the header and leaves 12 pixels at
    // the bottom: 600 - 53 - 12 = 535.
    EXPECT_EQ (v.viewport.getBounds(), juce::Rectangle<int> (0, 53, 980, 535));
    EXPECT_EQ (v.bbcPanel.getBounds(), v.viewport.getBounds());
    v.tracks.push_back ({});
    v.statusText = "Broken";
    v.resized();
    EXPECT_EQ (v.viewport.getHeight(), 535 - 26); // room for the status line
    EXPECT_EQ (v.results.getWidth(), 970);

    // Narrower and shorter: nothing goes negative, the rows never below 100 wide.
    for (auto [w, h] : { std::pair{ 640, 400 }, std::pair{ 200, 60 }, std::pair{ 20, 10 } })
    {
        for (int s : { storeIndex, archiveIndex })
        {
            v.setSource (s, false);
            v.setSize (w, h);
            for (auto* c : v.getChildren())
            {
                EXPECT_GE (c->getWidth(), 0) << w << "x" << h;
                EXPECT_GE (c->getHeight(), 0) << w << "x" << h;
                // A part squeezed to no height may lie anywhere, so its position isn't checked.
                // For the rest the limit is never below 52, which leaves the header its room in a
                // view shorter than that.
                if (c->getHeight() > 0)
                {
                    EXPECT_LE (c->getBottom(), std::max (h, 52)) << w << "x" << h;
                }
            }
            // At a view width of 20 the rows are still laid out 100 wide, so the column arithmetic
            // never starts from a tiny or negative width.
            EXPECT_GE (v.results.getWidth(), 100);
        }
    }
    v.setSize (640, 400);
    v.setSource (archiveIndex, false);
    EXPECT_EQ (v.sourceTabs.getWidth(), 369); // 616 * 3 / 5
}

TEST_F (FindMusicViewTest, RowsAndTheirRectanglesPerKind)
{
    auto& v = make();
    v.setSource (archiveIndex, false);
    OnlineTrack item, file, bbc, deezer, store;
    item.id = "item";
    item.expandable = true;
    item.licence = "CC BY 4.0";
    file.id = "file";
    bbc.id = "bbc:1";
    bbc.source = 3;
    deezer.id = "deezer:1";
    deezer.source = 4;
    deezer.streamUrl = "https://cdn.test/p.mp3";
    store.id = "tunelark:1";
    store.source = 5;
    store.licence = "DJ licence";
    v.tracks = { item, bbc, deezer, store };
    // An entry in expandedFiles is what makes an item open: its files follow it as child rows.
    v.expandedFiles["item"] = { file };
    v.hasMore = true;
    v.results.layoutRows (900);

    const auto& rows = v.results.rows;
    ASSERT_EQ (rows.size(), 6u);
    // Each y is the sum of the heights above it: 56, then 56 + 46 = 102, 102 + 48 = 150, 150 + 46
    // = 196 and 196 + 54 = 250. The last row adds 48, which gives the total height of 298.
    const std::tuple<FindMusicResults::RowKind, bool, int, int> expected[] = {
        { FindMusicResults::itemRow, false, 0, 56 },    { FindMusicResults::trackRow, true, 56, 46 },
        { FindMusicResults::trackRow, false, 102, 48 }, { FindMusicResults::trackRow, false, 150, 46 },
        { FindMusicResults::trackRow, false, 196, 54 }, { FindMusicResults::loadMoreRow, false, 250, 48 },
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].kind, std::get<0> (expected[i])) << i;
        EXPECT_EQ (rows[i].child, std::get<1> (expected[i])) << i;
        EXPECT_EQ (rows[i].y, std::get<2> (expected[i])) << i;
        EXPECT_EQ (rows[i].height, std::get<3> (expected[i])) << i;
    }
    EXPECT_EQ (v.results.getHeight(), 298);
    // Rows point into the view's own containers and copy nothing. After a change to tracks or
    // expandedFiles, layoutRows has to run before a row is used again.
    EXPECT_EQ (rows[1].track, &v.expandedFiles["item"][0]);

    // An empty listing gives the message row; no results give no rows and 10 px.
    v.expandedFiles["item"].clear();
    v.results.layoutRows (900);
    EXPECT_EQ (v.results.rows[1].kind, FindMusicResults::messageRow);
    EXPECT_EQ (v.results.rows[1].height, 30);
    v.tracks.clear();
    v.results.layoutRows (900);
    EXPECT_TRUE (v.results.rows.empty());
    EXPECT_EQ (v.results.getHeight(), 10);

    using R = juce::Rectangle<float>;
    // The badge is its text plus 14 pixels of padding. It is measured here because the text's
    // width depends on the installed font.
    const auto badge = [] (const juce::String& label) { return Theme::font (10, 2).getStringWidthFloat (label) + 14; };

    // A Deezer row at three widths.
    v.tracks = { deezer };
    // Columns are placed from the right edge: at 600 the action ends at 586, the second button at
    // 480, the duration at 374 and the text at 310. At 300 the second button starts at 86, left of
    // where the text would begin at 88, so duration and text fall to zero width and not below. At
    // 60 both buttons share one place.
    for (auto [w, preview, artwork, action, secondary, duration, text] :
         { std::tuple{ 600, R (14, 11, 24, 24), R (48, 8, 30, 30), R (490, 12, 96, 22), R (384, 12, 96, 22), R (318, 0, 56, 46),
                       R (88, 0, 222, 46) },
           std::tuple{ 300, R (14, 11, 24, 24), R (48, 8, 30, 30), R (190, 12, 96, 22), R (86, 12, 96, 22), R (88, 0, 0, 46),
                       R (88, 0, 0, 46) },
           std::tuple{ 60, R (14, 11, 24, 24), R (31, 8, 30, 30), R (-2, 12, 96, 22), R (-2, 12, 96, 22), R (46, 0, 0, 46),
                       R (46, 0, 0, 46) } })
    {
        v.results.layoutRows (w);
        const auto l = v.results.layoutRow (v.results.rows[0]);
        EXPECT_EQ (l.previewRect, preview) << w;
        EXPECT_EQ (l.artworkRect, artwork) << w;
        EXPECT_EQ (l.actionRect, action) << w;
        EXPECT_EQ (l.secondaryRect, secondary) << w;
        EXPECT_EQ (l.durationRect, duration) << w;
        EXPECT_EQ (l.textRect, text) << w;
        EXPECT_TRUE (l.badgeRect.isEmpty() && l.formatRect.isEmpty()) << w;
    }

    // A store row: fixed columns from the right, the badge sized to its upper-case label.
    v.tracks = { store };
    v.results.layoutRows (900);
    auto l = v.results.layoutRow (v.results.rows[0]);
    EXPECT_EQ (l.previewRect, R (14, 15, 24, 24));
    EXPECT_EQ (l.artworkRect, R (48, 9, 36, 36));
    EXPECT_EQ (l.actionRect, R (736, 15, 150, 24));
    EXPECT_TRUE (l.secondaryRect.isEmpty());
    // Store labels are measured in capitals, as they are drawn. The item row further down uses its
    // label unchanged.
    const auto b = badge ("DJ LICENCE");
    EXPECT_FLOAT_EQ (l.badgeRect.getWidth(), b);
    EXPECT_FLOAT_EQ (l.badgeRect.getRight(), 728);
    EXPECT_FLOAT_EQ (l.keyRect.getRight(), 728 - b - 8);
    EXPECT_FLOAT_EQ (l.bpmRect.getRight(), l.keyRect.getX() - 6);
    EXPECT_FLOAT_EQ (l.durationRect.getRight(), l.bpmRect.getX() - 6);
    EXPECT_FLOAT_EQ (l.textRect.getRight(), l.durationRect.getX() - 8);
    EXPECT_FLOAT_EQ (l.textRect.getX(), 94);

    // A BBC row keeps its pad slot; an item row its chevron, link and badge.
    v.tracks = { bbc, item };
    v.results.layoutRows (700);
    l = v.results.layoutRow (v.results.rows[0]);
    EXPECT_EQ (l.actionRect, R (596, 13, 90, 22));
    EXPECT_EQ (l.padRect, R (568, 15, 18, 18));
    l = v.results.layoutRow (v.results.rows[1]);
    // The rectangles are in the coordinates of the whole list. This row's y of 48 is the height of
    // the BBC row above it.
    EXPECT_EQ (l.chevronRect, R (14, 48, 14, 56));
    EXPECT_EQ (l.artworkRect, R (38, 57, 38, 38));
    EXPECT_EQ (l.linkRect, R (658, 64, 28, 24));
    EXPECT_FLOAT_EQ (l.badgeRect.getRight(), 644);
    EXPECT_FLOAT_EQ (l.badgeRect.getWidth(), badge ("CC BY 4.0"));
    EXPECT_FLOAT_EQ (l.actionRect.getRight(), 644 - badge ("CC BY 4.0") - 10);
}

TEST_F (FindMusicViewTest, TooltipsFollowThePointer)
{
    auto& v = make();
    v.setSource (archiveIndex, false);
    OnlineTrack a;
    a.id = "a";
    a.licence = "CC BY-NC-ND 4.0";
    OnlineTrack s;
    s.id = "tunelark:1";
    s.source = 5;
    s.storeId = "1";
    v.tracks = { a, s };
    v.results.layoutRows (900);
    const auto& r0 = v.results.rows[0];
    const auto l0 = v.results.layoutRow (r0);
    // The first track has a licence but no download address, so its action area explains why there
    // is nothing to import.
    EXPECT_EQ (v.results.tooltipAt (r0, l0.badgeRect.getCentre()), "Non-commercial: personal mixes only, no selling or monetising");
    EXPECT_EQ (v.results.tooltipAt (r0, l0.previewRect.getCentre()), "Preview (streams)");
    EXPECT_EQ (v.results.tooltipAt (r0, l0.actionRect.getCentre()), "The artist doesn't allow downloads of this track");
    // Only the drawn button explains itself, not its wider click area.
    EXPECT_EQ (v.results.tooltipAt (r0, l0.previewRect.getTopLeft() - juce::Point<float> (3, 0)), "");
    const auto& r1 = v.results.rows[1];
    const auto l1 = v.results.layoutRow (r1);
    EXPECT_EQ (v.results.tooltipAt (r1, l1.previewRect.getCentre()), "Play the 15-second preview");
    // The hint to sign in applies to a signed-out account, so it is checked in that state alone.
    if (!state->storeAccount().isSignedIn())
    {
        EXPECT_EQ (v.results.tooltipAt (r1, l1.actionRect.getCentre()), "Sign in to the Brindlemix Store to get or buy tracks");
    }
}

TEST_F (FindMusicViewTest, CatalogueSearchesMergeAndDropLateAnswers)
{
    // The handler counts on the server's threads while the test reads on its own, hence the
    // atomic. It is declared before the server so that it outlives the handler that refers to it.
    std::atomic<int> requests{ 0 };
    LocalHttpServer deezer (LocalHttpServer::Handler (
        [&] (const LocalHttpServer::Request& r)
        {
            ++requests;
            const auto q = r.query ("q");
            if (q == "slow")
                return answerOf (200, deezerTracks ({ 9 }), 1500);
            if (q == "broken")
                return answerOf (500, "{}");
            if (q == "none")
                return answerOf (200, deezerTracks ({}));
            // The second page deliberately repeats tracks 1 and 2 among new ones. The merged list
            // must keep the first page's order and append 3 and 4.
            return r.query ("index") == "0" ? answerOf (200, deezerTracks ({ 1, 2 })) : answerOf (200, deezerTracks ({ 2, 3, 1, 4 }));
        }));
    ScopedEnv env ("TUNELARK_DEEZER_SERVER", deezer.url (""));
    auto& v = make();
    v.setSource (deezerIndex, false);

    v.searchField.setText ("house");
    v.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    EXPECT_EQ (ids (v.tracks), "deezer:1,deezer:2");
    EXPECT_EQ (v.results.rows.back().kind, FindMusicResults::loadMoreRow);
    // "Load more" asks for page 2; known results are not listed twice.
    v.search (false);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    EXPECT_EQ (v.page, 2);
    EXPECT_EQ (ids (v.tracks), "deezer:1,deezer:2,deezer:3,deezer:4");

    // A slow answer of an older search is dropped after a fresh one...
    v.searchField.setText ("slow");
    v.search (true);
    v.searchField.setText ("house");
    v.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    // The slow answer takes 1500 ms. Pumping for 2000 makes sure it has arrived and had its chance
    // to overwrite the newer results.
    pumpFor (2000);
    EXPECT_EQ (ids (v.tracks), "deezer:1,deezer:2");
    // ...and after a source switch.
    v.searchField.setText ("slow");
    v.search (true);
    v.setSource (archiveIndex, false);
    pumpFor (2000);
    EXPECT_TRUE (v.tracks.empty());
    EXPECT_TRUE (v.statusText.isEmpty());

    v.setSource (deezerIndex, false);
    v.searchField.setText ("  none ");
    v.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    // The message quotes the query after trimming: "  none " was typed and "none" is shown.
    EXPECT_EQ (v.statusText, juce::String (juce::CharPointer_UTF8 ("Nothing found for \xe2\x80\x9cnone\xe2\x80\x9d.")));
    v.searchField.setText ("broken");
    v.search (true);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    // A failed request must read differently from an empty result, or the user would take a server
    // fault for a lack of music.
    EXPECT_TRUE (v.statusText.isNotEmpty());
    EXPECT_FALSE (v.statusText.startsWith ("Nothing found"));

    // An empty query changes nothing and sends nothing; so do BBC before its
    // licence, Jamendo without a client ID and the Free Music Archive.
    const int before = requests;
    v.searchField.setText ("   ");
    v.search (true);
    EXPECT_FALSE (v.searching);
    // The text is still the error of the search before: a blank query returns without clearing the
    // status.
    EXPECT_TRUE (v.statusText.isNotEmpty());
    // Both catalogues are pointed at the counting server. A request sent by mistake then raises
    // the count instead of going out to the real service.
    ScopedEnv bbcEnv ("TUNELARK_BBC_SERVER", deezer.url (""));
    ScopedEnv jamendoEnv ("TUNELARK_JAMENDO_SERVER", deezer.url (""));
    state->settings().setValue ("jamendoClientID", "  ");
    for (int s : { bbcIndex, jamendoIndex, fmaIndex })
    {
        v.setSource (s, false);
        v.searchField.setText ("house");
        v.search (true);
        EXPECT_FALSE (v.searching) << s;
    }
    pumpFor (300);
    EXPECT_EQ (requests.load(), before);
}

TEST_F (FindMusicViewTest, StoreSearchesOfferMoreOnlyAfterAFullPage)
{
    storetest::FakeStore store;
    store.on ("GET /genres", storetest::json (200, "{\"items\": []}"));
    auto& v = make();
    // 24 is a full page, so 24 results may have more behind them and 23 can't. The empty answer
    // comes last because the status text checked after the loop belongs to it.
    for (auto [count, more] : { std::pair{ 23, false }, std::pair{ 24, true }, std::pair{ 0, false } })
    {
        store.on ("GET /tracks", storetest::json (200, storeTracks (count)));
        v.search (true);
        ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000)) << count;
        EXPECT_EQ ((int) v.tracks.size(), count);
        EXPECT_EQ (v.hasMore, more) << count;
    }
    EXPECT_EQ (v.statusText, "No tracks match these filters.");
    // "My purchases" lists the purchases whose title or artist holds the
    // query in any letter case, and asks the catalogue nothing.
    auto& account = state->storeAccount();
    // The first purchase matches by its title and the second by its artist; the third matches by
    // neither and must drop out.
    store.on ("GET /me/library",
              storetest::json (200, R"({"items": [{"track": {"id": "p1", "title": "Deep House Tool", "artist": {"name": "Kim"}}},
        {"track": {"id": "p2", "title": "Breaks", "artist": {"name": "HOUSE Band"}}}, {"track": {"id": "p3", "title": "Ambient", "artist": {"name": "Lo"}}}]})"));
    account.completeSignIn (juce::JSON::parse (R"({"token": "tok", "user": {"email": "dj@example.com"}})"), "email");
    ASSERT_TRUE (pumpUntil ([&] { return account.libraryLoaded; }, 5000));
    // The count is taken before the purchases are shown, so that any catalogue request made by
    // that switch would show as a difference.
    const auto searched = store.received ("GET /tracks").size();
    v.searchField.setText ("hOuSe");
    v.filterBar.onMyPurchases();
    ASSERT_TRUE (v.filterBar.myPurchases);
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    EXPECT_EQ (ids (v.tracks), "tunelark:p1,tunelark:p2");
    EXPECT_FALSE (v.hasMore);
    EXPECT_EQ (store.received ("GET /tracks").size(), searched);
    // The same callback switches the purchases off again, which starts a normal search that has to
    // finish before the account signs out.
    v.filterBar.onMyPurchases();
    ASSERT_TRUE (pumpUntil ([&] { return !v.searching; }, 10000));
    account.signOut();

    // A store search behind the sign-in panel sends nothing.
    const auto sent = store.received ("GET /tracks").size();
    v.openSignIn();
    v.search (true);
    EXPECT_FALSE (v.searching);
    pumpFor (300);
    EXPECT_EQ (store.received ("GET /tracks").size(), sent);
}

TEST_F (FindMusicViewTest, AnswersAfterTheScreenIsGoneChangeNothing)
{
    LocalHttpServer deezer (LocalHttpServer::PathHandler ([] (const juce::String&) { return answerOf (200, deezerTracks ({ 1 }), 800); }));
    ScopedEnv env ("TUNELARK_DEEZER_SERVER", deezer.url (""));
    auto& v = make();
    v.setSource (deezerIndex, false);
    v.searchField.setText ("house");
    v.search (true);
    pumpFor (100);
    view.reset(); // waits for the job, whose answer is then posted to nobody
    // The server answers after 800 ms. Pumping past that moment delivers whatever was still posted
    // to the message queue, and the test passes if nothing touches the destroyed view.
    pumpFor (1200);
    SUCCEED();
}

TEST_F (FindMusicViewTest, ClosingTheScreenCancelsASearchStalledOnASilentServer)
{
    // The delay is three times the search's own time-out, so no answer can arrive in time to end
    // the request by itself.
    LocalHttpServer silent (LocalHttpServer::PathHandler (
        [] (const juce::String&) { return answerOf (200, deezerTracks ({ 1 }), tunelark::OnlineMusic::searchTimeoutMs * 3); }));
    ScopedEnv env ("TUNELARK_DEEZER_SERVER", silent.url (""));
    auto& v = make();
    v.setSource (deezerIndex, false);
    v.searchField.setText ("house");
    v.search (true);
    // Closing must find the job blocked on the network. Without this wait the view might be gone
    // before the request had been sent, and the cancel would not be tried.
    ASSERT_TRUE (pumpUntil ([&] { return silent.requests() > 0; }, 5000));
    // Without the cancel, closing would wait out the pool's 3 s and leave the
    // job blocked in the network for the rest of its time-out.
    const auto started = juce::Time::getMillisecondCounter();
    view.reset();
    // The limit lies below the 3 seconds that the pool would wait. The unsigned subtraction stays
    // right even if the millisecond counter wraps in between.
    EXPECT_LT ((int) (juce::Time::getMillisecondCounter() - started), 2500);
}

TEST_F (FindMusicViewTest, LinksFromAnswersOpenOnlyWhenTheyAreWebAddresses)
{
    TempFolder bin;
    const auto log = bin.folder().getChildFile ("opened.txt");
    const auto stub = bin.folder().getChildFile ("xdg-open");
    stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.getFullPathName() + "'; done\n", false, false,
                          "\n");
    stub.setExecutePermission (true);
    // The stub's folder comes first in PATH and wins over an installed xdg-open. The old PATH
    // follows because the stub and its launch may still need the system's programs.
    ScopedEnv path ("PATH", bin.folder().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    auto& v = make();
    v.openLink ("https://archive.test/details/a b;$(touch x)");
    v.openLink ("file:///etc/passwd");
    v.openLink ("https://archive.test/details/item?x=1&y=2");
    ASSERT_TRUE (pumpUntil ([&] { return log.existsAsFile(); }, 5000));
    // The two refused links were tried first. The extra time lets a wrongly opened one reach the
    // log before the whole content is compared.
    pumpFor (300);
    EXPECT_EQ (log.loadFileAsString(), "https://archive.test/details/item?x=1&y=2\n");
}

namespace
{
const juce::Colour backdrop (0xff1c1d20);

juce::Image shot (juce::Component& c)
{
    // A component without size still gets one pixel, since an image can't have a width or height
    // of 0.
    juce::Image image (juce::Image::ARGB, std::max (c.getWidth(), 1), std::max (c.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    c.paintEntireComponent (g, false);
    return image;
}

// The share of the rectangle's pixels that pass the test.
float share (const juce::Image& image, juce::Rectangle<float> area, const std::function<bool (juce::Colour)>& test)
{
    const auto r = area.getSmallestIntegerContainer().getIntersection (image.getBounds());
    // An empty rectangle, or one outside the picture, counts as 0. A check for exactly 0 therefore
    // also holds where the layout left the area out.
    if (r.isEmpty())
        return 0.0f;
    int hits = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            hits += test (image.getPixelAt (x, y)) ? 1 : 0;
    return (float) hits / (float) (r.getWidth() * r.getHeight());
}

bool greenish (juce::Colour c)
{
    // Green must lead red by more than 60 and blue by more than 40, so light grey text doesn't
    // count: (196, 199, 205) fails, while (90, 200, 120) passes.
    return c.getGreen() > 150 && c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 40;
}

bool amberish (juce::Colour c)
{
    // Red has to lead green by more than 30 and blue has to stay low, which keeps out white, grey
    // and plain yellow: (230, 160, 40) passes, (230, 220, 40) doesn't.
    return c.getRed() > 190 && c.getGreen() > 110 && c.getGreen() + 30 < c.getRed() && c.getBlue() < 110;
}

bool drawn (juce::Colour c)
{
    return c != backdrop;
}

// Whether the area shows exactly this text as the tempo column draws it.
bool showsText (const juce::Image& image, juce::Rectangle<float> area, const juce::String& text, const juce::Font& font,
                juce::Colour colour)
{
    // The expected text is drawn in an image of the same size at the same position. Its smoothed
    // edges then fall on the same pixels, and an exact comparison is possible.
    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (backdrop);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredRight, true);
    }
    // The row's separator runs along the column's last line.
    const auto r = area.getSmallestIntegerContainer().withTrimmedBottom (1).getIntersection (image.getBounds());
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (image.getPixelAt (x, y) != expected.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (FindMusicViewTest, StoreRowsPaintTheirStates)
{
    storetest::FakeStore store;
    store.on ("GET /genres", storetest::json (200, R"({"genres": []})"));
    store.on ("GET /me/library", storetest::json (200, R"({"items": []})"));
    store.on ("POST /tracks/s5/checkout", storetest::json (200, R"({"url": "https://store.test/pay/5"})"));
    store.on ("POST /tracks/s6/checkout", storetest::json (200, R"({"url": "https://store.test/pay/6"})"));
    auto& account = state->storeAccount();
    // The checkout hands its payment address to this callback. Replacing it keeps a real browser
    // closed, and true reports that the page was opened.
    account.openBrowser = [] (const juce::URL&) { return true; };
    account.completeSignIn (juce::JSON::parse (R"({"token": "tok", "user": {"email": "dj@example.com"}})"), "email");
    ASSERT_TRUE (pumpUntil ([&] { return account.libraryLoaded; }, 5000));

    auto& v = make (1100, 700);
    v.setSource (storeIndex, false);
    std::vector<OnlineTrack> list;
    for (int i = 1; i <= 6; ++i)
    {
        OnlineTrack t;
        t.storeId = "s" + juce::String (i);
        t.id = "tunelark:" + t.storeId;
        t.source = 5;
        t.title = "Store " + juce::String (i);
        t.licence = "DJ licence";
        t.duration = 200.0;
        t.priceCents = i == 1 ? 0 : 199;
        t.price = i == 1 ? "Free" : "$1.99";
        list.push_back (t);
    }
    list[1].bpm = 127.5;
    list[1].licence = "Promo only";
    list[2].bpm = 126.5;
    list[3].bpm = 0;
    // Indexes 4 and 5 are s5 and s6, the two tracks with a checkout route above. Each purchase
    // must be registered before painting, so the callback is awaited.
    for (int i : { 4, 5 })
    {
        bool done = false;
        account.checkout (list[(size_t) i], [&] (juce::String) { done = true; });
        ASSERT_TRUE (pumpUntil ([&] { return done; }, 5000));
    }
    ASSERT_EQ (account.pendingPurchases().size(), 2u);
    v.tracks = list;
    v.hasMore = false;
    v.imported.insert (list[5].id); // in the library and waiting for payment: the library wins
    v.results.layoutRows (1000);
    ASSERT_EQ (v.results.rows.size(), 6u);
    const auto image = shot (v.results);
    const auto lay = [&] (size_t i) { return v.results.layoutRow (v.results.rows[i]); };

    // "GET FREE" and "BUY $1.99" are green pills.
    EXPECT_GT (share (image, lay (0).actionRect, greenish), 0.6f);
    EXPECT_GT (share (image, lay (1).actionRect, greenish), 0.6f);

    // The tempo, rounded half to even, or a dash.
    const auto tempoFont = Theme::font (12, 2);
    const juce::Colour light (0xffc4c7cd);
    EXPECT_TRUE (showsText (image, lay (1).bpmRect, "128 BPM", tempoFont, light));
    // The neighbouring number must fail, which shows that the comparison really tells one digit
    // from another.
    EXPECT_FALSE (showsText (image, lay (1).bpmRect, "127 BPM", tempoFont, light));
    EXPECT_TRUE (showsText (image, lay (2).bpmRect, "126 BPM", tempoFont, light));
    EXPECT_TRUE (showsText (image, lay (3).bpmRect, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), tempoFont, light));

    // Waiting for payment: amber text in place of the pill, the reopen link beside it.
    const auto waiting = lay (4);
    EXPECT_GT (share (image, waiting.actionRect, amberish), 0.01f);
    EXPECT_EQ (share (image, waiting.actionRect, greenish), 0.0f);
    EXPECT_GT (share (image, waiting.secondaryRect, drawn), 0.02f);

    // In the library wins over waiting: a green tick and caption, no pill, no amber, no link.
    const auto owned = lay (5);
    const auto green = share (image, owned.actionRect, greenish);
    EXPECT_GT (green, 0.01f);
    EXPECT_LT (green, 0.4f);
    EXPECT_EQ (share (image, owned.actionRect, amberish), 0.0f);
    EXPECT_EQ (share (image, owned.secondaryRect, drawn), 0.0f);

    // A store badge shows its label in capitals and takes its colour from
    // them: "DJ LICENCE" holds "NC" and is amber, "PROMO ONLY" green.
    EXPECT_GT (share (image, lay (0).badgeRect, amberish), 0.4f);
    EXPECT_GT (share (image, lay (1).badgeRect, greenish), 0.4f);
    account.signOut();
}

TEST_F (FindMusicViewTest, CatalogueRowsPaintTheirStates)
{
    auto& v = make (1100, 700);
    v.setSource (bbcIndex, false);
    OnlineTrack item, free, restricted, shortSound, noDownload;
    item.id = "item";
    item.expandable = true;
    // The title is 11 * 1000 characters plus a line break and a tab, so it tests both the overlong
    // and the unprintable case in one row.
    item.title = juce::String::repeatedString ("Long title ", 1000) + "\n\t";
    item.licence = "CC BY 4.0";
    restricted.id = "r";
    restricted.expandable = true;
    restricted.licence = "CC BY-NC 4.0";
    free.id = "f";
    free.downloadUrl = "https://archive.test/f.mp3";
    free.duration = 61.0;
    shortSound.id = "bbc:1";
    shortSound.source = 3;
    shortSound.duration = 12.0;
    shortSound.downloadUrl = "https://bbc.test/1.wav";
    shortSound.licence = "RemArc";
    // With no download address this track must show the words "No download" where the others have
    // a button.
    noDownload.id = "n";
    v.tracks = { item, restricted, free, shortSound, noDownload };
    v.hasMore = true;
    v.results.layoutRows (1000);
    ASSERT_EQ (v.results.rows.size(), 6u);
    auto image = shot (v.results);
    const auto lay = [&] (size_t i) { return v.results.layoutRow (v.results.rows[i]); };

    EXPECT_GT (share (image, lay (0).badgeRect, greenish), 0.4f);
    EXPECT_GT (share (image, lay (1).badgeRect, amberish), 0.4f) << "NC is a restricted licence";
    // A title of 10,000 characters stays inside its text area.
    const auto text = lay (0).textRect;
    EXPECT_GT (share (image, text, drawn), 0.0f);
    // One column of pixels just right of the text area has to be bare backdrop. Text running past
    // its rectangle would cross it.
    EXPECT_EQ (share (image, lay (0).badgeRect.withX (text.getRight() + 1).withWidth (1), drawn), 0.0f);

    EXPECT_GT (share (image, lay (2).actionRect, greenish), 0.6f) << "Import";
    EXPECT_GT (share (image, lay (3).padRect, amberish), 0.1f) << "a short BBC sound offers the pads";
    EXPECT_GT (share (image, lay (3).badgeRect, amberish), 0.4f);
    EXPECT_EQ (share (image, lay (4).actionRect, greenish), 0.0f) << "\"No download\" instead of a pill";
    EXPECT_GT (share (image, lay (4).actionRect, drawn), 0.01f);
    EXPECT_GT (share (image, lay (5).textRect, [] (juce::Colour c) { return c.getBlue() > 180 && c.getBlue() > c.getRed() + 60; }), 0.0f)
        << "Load more";

    // Imported and downloading replace the pill with a tick or a spinner.
    v.imported.insert ("f");
    v.downloading.insert ("bbc:1");
    // The rows are painted again without a new layoutRows: being imported or downloading changes
    // what is drawn, while the rectangles stay valid.
    image = shot (v.results);
    const auto tick = share (image, lay (2).actionRect, greenish);
    // Bounds on both sides tell the tick from the pill, which filled more than 0.6 of the same
    // rectangle before.
    EXPECT_GT (tick, 0.01f);
    EXPECT_LT (tick, 0.4f);
    EXPECT_EQ (share (image, lay (3).actionRect, greenish), 0.0f);
    EXPECT_GT (share (image, lay (3).actionRect, drawn), 0.01f);
}
