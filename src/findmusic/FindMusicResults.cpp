/*
 * Lays out and paints the list of found tracks and answers the mouse over it. layoutRows turns the
 * view's tracks into rows, and layoutRow cuts one row into rectangles. Painting, tooltips and
 * clicks each call layoutRow afresh, so what is drawn and what is hit come from the same geometry.
 * Rows point into the view's own track lists, so layoutRows has to run again after those lists
 * change and before the rows are next used. What is playing, loading, imported or awaiting payment
 * is looked up while painting, and clicks are handed to the view or the store account.
 */
#include "findmusic/FindMusicResults.h"

#include "app/AppState.h"
#include "findmusic/FindMusicSources.h"
#include "findmusic/FindMusicView.h"
#include "library/ArtworkCache.h"
#include "online/StoreAccount.h"
#include "platform/Launcher.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cfenv>
#include <cmath>

using tunelark::OnlineTrack;
namespace Source = tunelark::OnlineMusic;

bool ownsStoreTrack (AppState& state, const OnlineTrack& track)
{
    // Only a true here settles it. When the result says false or says nothing, the account's set
    // of owned ids decides.
    if (track.owned.has_value() && *track.owned)
        return true;
    const auto& ids = state.storeAccount().ownedIds;
    return ids.find (track.storeId) != ids.end();
}

namespace
{
// Slots are cut from a band that shrinks as they are taken; no width goes below 0.
struct Band
{
    // x is the left edge and rest the width still free. A band with x 14 and rest 772 has x 38 and
    // rest 748 after left (24).
    float x, y, rest, h;

    juce::Rectangle<float> left (float s)
    {
        const auto w = std::min (rest, s);
        juce::Rectangle<float> r (x, y, w, h);
        x += w;
        rest -= w;
        return r;
    }
    juce::Rectangle<float> right (float s)
    {
        // Cuts from the far end, so x stays put; successive calls place slots from the right edge
        // inwards.
        const auto w = std::min (rest, s);
        juce::Rectangle<float> r (x + rest - w, y, w, h);
        rest -= w;
        return r;
    }
    void gapLeft (float g)
    {
        const auto w = std::min (rest, g);
        x += w;
        rest -= w;
    }
    void gapRight (float g) { rest -= std::min (rest, g); }
    juce::Rectangle<float> remaining()
    {
        // Keeps 8 clear between the text and the slot to its right. This shrinks the band too, so
        // it is meant as the last cut.
        gapRight (8);
        return { x, y, rest, h };
    }
};

juce::Rectangle<float> boxIn (juce::Rectangle<float> slot, float w, float h)
{
    // The box keeps its full size even when the slot is narrower, and then overhangs it equally on
    // both sides.
    return { slot.getCentreX() - w / 2, slot.getCentreY() - h / 2, w, h };
}

bool inside (juce::Rectangle<float> r, juce::Point<float> p)
{
    // Right and bottom edges are excluded, so touching rectangles never both claim a point. An
    // empty rectangle contains nothing, which is why slots that layoutRow leaves unset can't be
    // hit.
    return r.getX() <= p.x && p.x < r.getRight() && r.getY() <= p.y && p.y < r.getBottom();
}

float labelWidth (const juce::String& text)
{
    // Must be the font drawLicenceBadge draws with, or the badge slots no longer fit their labels.
    return Theme::font (10, 2).getStringWidthFloat (text);
}

bool hasPendingClaim (AppState& state, const juce::String& storeId)
{
    // Without this, a track that has no store id would match a claim that has none either.
    if (storeId.isEmpty())
        return false;
    for (const auto& claim : state.storeAccount().pendingPurchases())
        if (claim.track.storeId == storeId)
            return true;
    return false;
}

juce::String durationText (double seconds)
{
    // Fractions are cut off, so 125.9 reads "2:05". Negative and NaN durations become "0:00", and
    // hours stay in the minutes: 3700 reads "61:40".
    const auto s = (juce::int64) std::max (0.0, seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

juce::String joined (std::initializer_list<juce::String> parts)
{
    juce::StringArray a;
    // Empty parts are left out, so a track without a genre doesn't show two dots in a row.
    for (const auto& p : parts)
        if (p.isNotEmpty())
            a.add (p);
    return a.joinIntoString (juce::String (" ") + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + " ");
}

juce::Colour atAlpha (juce::Colour c, float a)
{
    // Replaces the colour's own alpha rather than scaling it: 0.92 gives 235 whatever c carried.
    return c.withAlpha ((juce::uint8) (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f)));
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, juce::Justification j)
{
    // Slots squeezed to no width on a narrow window end here and draw nothing.
    if (r.getWidth() > 0 && r.getHeight() > 0)
        tunelark::drawText (g, FindMusicResults::drawable (text), r, j, true);
}
} // namespace

void drawPill (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& caption, std::optional<int> icon, bool hovered)
{
    g.setColour (atAlpha (juce::Colour (0xff40d77a), hovered ? 1.0f : 0.92f));
    g.fillRoundedRectangle (box, 5);
    const auto font = Theme::font (11, 2);
    // An icon adds 16: the 12 of its ring and a gap of 4. A caption 60 wide then makes 76, which
    // starts 7 inside a box of 90, with the text 16 further on.
    const float content = font.getStringWidthFloat (caption) + (icon ? 16.0f : 0.0f);
    auto x0 = box.getX() + (box.getWidth() - content) / 2;
    float start = x0;
    const juce::Colour ink (0xbf000000);
    // Asks whether a number was passed, not whether it is above 0: an icon of 0 still takes its
    // room and draws the ring.
    if (icon)
    {
        const float i = std::min (content, 12.0f);
        const float bx = x0 + (i - 12) / 2, by = box.getY() + (box.getHeight() - 12) / 2;
        g.setColour (ink);
        g.drawEllipse (bx + 0.5f, by + 0.5f, 11, 11, 1.4f);
        Theme::drawIcon (g, *icon, { bx + 2.5f, by + 2.5f, 7, 7 }, ink, 1.6f);
        start = x0 + i + std::min (content - i, 4.0f);
    }
    g.setColour (ink);
    g.setFont (font);
    drawText (g, caption, { start, box.getY(), std::max (0.0f, x0 + content - start), box.getHeight() }, juce::Justification::centredLeft);
}

void drawLicenceBadge (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& label)
{
    const bool restricted = label == "RemArc" || label.contains ("NC") || label.contains ("ND");
    g.setColour (juce::Colour (restricted ? 0xfffaa63d : 0xff4cf259));
    g.fillRoundedRectangle (box, box.getHeight() / 2);
    g.setColour (juce::Colour (0xbf000000));
    g.setFont (Theme::font (10, 2));
    drawText (g, label, box, juce::Justification::centred);
}

FindMusicResults::FindMusicResults (FindMusicView& v) : view (v) {}

void FindMusicResults::layoutRows (int width)
{
    // The pointers stored below go to elements of view.tracks and view.expandedFiles, not to
    // copies. Adding to or clearing either list can leave them dangling until this method runs
    // again.
    rows.clear();
    int y = 0;
    auto add = [&] (RowKind kind, const OnlineTrack* track, bool child, int height) {
        rows.push_back ({ kind, track, child, y, height });
        y += height;
    };
    for (const auto& t : view.tracks)
    {
        if (t.expandable)
        {
            add (itemRow, &t, false, 56);
            // An entry in expandedFiles is what marks an item as open. An entry with no files
            // still counts as open and gets the message row, so the user sees why nothing unfolds.
            const auto it = view.expandedFiles.find (t.id);
            if (it != view.expandedFiles.end())
            {
                if (it->second.empty())
                    add (messageRow, &t, true, 30);
                for (const auto& f : it->second)
                    add (trackRow, &f, true, 46);
            }
            continue;
        }
        // Heights are fixed per source, and layoutRow centres its boxes in whatever height is set
        // here.
        add (trackRow, &t, false, t.source == Source::bbc ? 48 : t.source == Source::store ? 54 : 46);
    }
    if (! view.tracks.empty() && view.hasMore)
        add (loadMoreRow, nullptr, false, 48);
    // The index belonged to the old rows and could now mean another row or lie past the end.
    hovered = -1;
    // The component grows to the height of its rows: a store row with "Load more" below it makes
    // 54 + 48 = 102. An empty list keeps a height of 10.
    setSize (width, std::max (10, y));
    repaint();
}

FindMusicResults::RowLayout FindMusicResults::layoutRow (const Row& row) const
{
    RowLayout l;
    const auto W = (float) getWidth();
    const auto y = (float) row.y, H = (float) row.height;
    // These rows are all text. Their other rectangles stay empty, so no button in them can be hit.
    if (row.kind == messageRow || row.kind == loadMoreRow || row.track == nullptr)
    {
        l.textRect = { 0, y, W, H };
        return l;
    }
    const auto& t = *row.track;
    if (row.kind == itemRow)
    {
        // In each layout below the order of cuts is the order on screen, from both ends inwards.
        // The text comes last and gets what is left, so on a narrow window the slots cut last
        // shrink first.
        Band b{ 14, y, std::max (W - 28, 0.0f), H };
        l.chevronRect = b.left (14);
        b.gapLeft (10);
        l.artworkRect = boxIn (b.left (38), 38, 38);
        l.linkRect = boxIn (b.right (28), 28, 24);
        b.gapRight (14);
        const auto tw = labelWidth (t.licence);
        l.badgeRect = boxIn (b.right (tw + 14), tw + 14, 18);
        b.gapRight (10);
        l.actionRect = b.right (18);
        l.textRect = b.remaining();
        return l;
    }
    if (t.source == Source::store)
    {
        // At a width of 800 with a label 46 wide, the band starts with 772. The left slots leave
        // 692 from x 94. The action, badge, key, BPM and duration with their gaps take 380 more,
        // leaving 312, so the text gets 304.
        Band b{ 14, y, std::max (W - 28, 0.0f), H };
        l.previewRect = boxIn (b.left (24), 24, 24);
        b.gapLeft (10);
        l.artworkRect = boxIn (b.left (36), 36, 36);
        b.gapLeft (10);
        const auto action = b.right (150);
        l.actionRect = { action.getCentreX() - 75, y + (H - 24) / 2, 150, 24 };
        b.gapRight (8);
        // The checkout link takes 104 and a gap of 6 only while a purchase is pending. paintRow
        // draws the link on the same test, so the two have to change together.
        if (hasPendingClaim (view.state, t.storeId))
        {
            l.secondaryRect = boxIn (b.right (104), 104, 20);
            b.gapRight (6);
        }
        // Measured in upper case because paintRow draws the store's labels that way; the wider
        // capitals would otherwise overflow the badge.
        const auto tw = labelWidth (t.licence.toUpperCase());
        l.badgeRect = boxIn (b.right (tw + 14), tw + 14, 18);
        b.gapRight (8);
        l.keyRect = b.right (40);
        b.gapRight (6);
        l.bpmRect = b.right (60);
        b.gapRight (6);
        l.durationRect = b.right (42);
        l.textRect = b.remaining();
        return l;
    }
    // Files of an opened item are indented to 52, which sets them apart from the item above them.
    const float L = row.child ? 52.0f : 14.0f;
    Band b{ L, y, std::max (std::max (W - L, 0.0f) - 14, 0.0f), H };
    // For these two sources the main button opens a page instead of downloading, and the row shows
    // no licence or format.
    const bool shop = t.source == Source::apple || t.source == Source::deezer;
    l.previewRect = boxIn (b.left (24), 24, 24);
    b.gapLeft (10);
    if (! row.child)
    {
        l.artworkRect = boxIn (b.left (30), 30, 30);
        b.gapLeft (10);
    }
    const float A = shop ? 96.0f : 90.0f;
    l.actionRect = boxIn (b.right (A), A, 22);
    b.gapRight (10);
    // Importing a preview needs a stream address. Without one the rectangle stays empty, and
    // paintRow takes that as the sign to draw no button.
    if (shop && t.streamUrl.isNotEmpty())
    {
        l.secondaryRect = boxIn (b.right (96), 96, 22);
        b.gapRight (10);
    }
    // Reserved on each BBC row, even where the sound is too long for a pad, so the columns line up
    // down the list. Drawing and clicking check the length themselves.
    if (t.source == Source::bbc)
    {
        l.padRect = boxIn (b.right (18), 18, 18);
        b.gapRight (8);
    }
    // A child row shows no badge, as the item row above it already carries the licence.
    if (! shop && ! row.child)
    {
        const auto tw = labelWidth (t.licence);
        l.badgeRect = boxIn (b.right (tw + 14), tw + 14, 18);
        b.gapRight (10);
    }
    if (! shop)
    {
        l.formatRect = b.right (34);
        b.gapRight (8);
    }
    l.durationRect = b.right (56);
    l.textRect = b.remaining();
    return l;
}

juce::String FindMusicResults::licenceTooltip (const juce::String& licence)
{
    // The exact names are tested before the letter searches, so that they get their own sentence
    // whatever letters they contain.
    if (licence == "RemArc")
        return "BBC RemArc licence: personal, educational or research use only";
    if (licence == "DJ licence")
        return "Brindlemix DJ licence: play it in your sets and mixes, including paid gigs and published mixes";
    if (licence == "Promo only")
        return "Promo copy from the artist: for DJ sets, not for resale or release";
    // Tested before "ND", so a label with both reads as non-commercial. Only labels with "ND" and
    // no "NC" reach the last line.
    if (licence.contains ("NC"))
        return "Non-commercial: personal mixes only, no selling or monetising";
    if (! licence.contains ("ND"))
        return "Free to use with attribution";
    return "No derivatives: check before publishing a mix with it";
}

juce::String FindMusicResults::tooltipAt (const Row& row, juce::Point<float> p) const
{
    if (row.track == nullptr || row.kind == loadMoreRow || row.kind == messageRow)
        return {};
    const auto& t = *row.track;
    const auto l = layoutRow (row);
    // Asked first for all sources. Shop and child rows have an empty badge rectangle, so they pass
    // straight on.
    if (inside (l.badgeRect, p))
        return licenceTooltip (t.licence);
    if (row.kind == itemRow)
        return inside (l.linkRect, p) ? "Open on " + findmusic::archiveDomain : juce::String();
    auto& account = view.state.storeAccount();
    if (t.source == Source::store)
    {
        if (inside (l.previewRect, p))
            return "Play the 15-second preview";
        if (inside (l.secondaryRect, p))
            return "Open the checkout page again";
        if (inside (l.actionRect, p))
        {
            // The first match wins. A track in the library says so even when signed out, and the
            // request to sign in comes before ownership and price, since getting a free track
            // needs an account too.
            if (view.state.hasStoreTrack (t.storeId))
                return "Already in your library";
            if (! account.isSignedIn())
                return "Sign in to the Brindlemix Store to get or buy tracks";
            if (ownsStoreTrack (view.state, t))
                return "You own this track: download it into your library on this computer";
            if (t.priceCents <= 0)
                return "Free: download the full track into your library";
            return "Buy in your browser; the track downloads here when you've paid";
        }
        return {};
    }
    const bool shop = t.source == Source::apple || t.source == Source::deezer;
    if (inside (l.previewRect, p))
        return shop ? "Play a 30-second preview" : "Preview (streams)";
    // Store rows have returned by now, so only shop rows still have this rectangle filled.
    if (inside (l.secondaryRect, p))
        return t.source == Source::deezer ? "Add this song's 30-second preview to your library"
                                          : "Add this song's 30-second preview to your library (the iTunes Store sells the full song)";
    if (inside (l.actionRect, p))
    {
        if (t.source == Source::apple)
            return t.price.isNotEmpty() ? "Buy in the iTunes Store, then import the downloaded song"
                                        : "Open in the iTunes Store (this song is sold with its album)";
        if (t.source == Source::deezer)
            return "Open this song on " + findmusic::deezerDomain;
        if (t.downloadUrl.isNotEmpty())
            return "Download into "
                 + Source::downloadsFolder().getChildFile (Source::sourceName (t.source)).getFullPathName()
                 + " and add it to the library";
        return "The artist doesn't allow downloads of this track";
    }
    return {};
}

int FindMusicResults::rowAt (int y) const
{
    // The top edge belongs to a row and the bottom edge to the next: with rows of 56 and 46, y 56
    // is already row 1 and y 102 is none.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].y <= y && y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

void FindMusicResults::mouseMove (const juce::MouseEvent& e)
{
    hovered = rowAt (e.getPosition().y);
    juce::String tip;
    if (hovered >= 0)
        tip = tooltipAt (rows[(size_t) hovered], e.position);
    // Set even when empty, or the last tooltip would linger over places that have none.
    setTooltip (tip);
    // The whole list is repainted, even within one row, because buttons light up by where the
    // pointer stands inside it.
    repaint();
}

void FindMusicResults::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void FindMusicResults::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag is not a click, so letting go over a button does nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto index = rowAt (e.getPosition().y);
    if (index < 0)
        return;
    // Copied for the same reason as the track below: a reference into rows would not survive a new
    // layout.
    const auto row = rows[(size_t) index];
    if (row.kind == loadMoreRow)
    {
        view.search (false);
        return;
    }
    if (row.kind == messageRow || row.track == nullptr)
        return;
    const auto l = layoutRow (row);
    const OnlineTrack t = *row.track; // the list may be rebuilt by what follows
    const auto p = e.position;
    if (row.kind == itemRow)
    {
        // The link and the badge take their clicks first; the rest of the row opens the item. A
        // badge without a licence address counts as the rest of the row.
        if (inside (l.linkRect, p))
            view.openLink (t.pageUrl);
        else if (inside (l.badgeRect, p) && t.licenceUrl.isNotEmpty())
            view.openLink (t.licenceUrl);
        else
            view.expand (t);
        return;
    }
    if (t.source == Source::store)
    {
        // The target is 4 larger on each side, 32 across instead of 24. The gap of 10 beside the
        // button keeps it off the artwork.
        if (inside (l.previewRect.expanded (4), p))
            view.toggleStream (t);
        else if (inside (l.secondaryRect, p))
            view.state.storeAccount().reopenCheckout (t.storeId);
        else if (inside (l.actionRect, p))
            view.storeAction (t);
        return;
    }
    const bool shop = t.source == Source::apple || t.source == Source::deezer;
    // The same limit of 30 seconds decides in paintRow whether the pad is drawn. An unknown length
    // counts as too long, and the click then falls through to the tests below.
    if (inside (l.padRect, p) && t.source == Source::bbc && t.duration.has_value() && *t.duration <= 30.0)
    {
        view.showPadMenu (t);
        return;
    }
    if (inside (l.previewRect.expanded (4), p))
        view.toggleStream (t);
    else if (inside (l.badgeRect, p) && t.licenceUrl.isNotEmpty())
        view.openLink (t.licenceUrl);
    else if (inside (l.actionRect, p))
    {
        // Without a download address the row shows "No download", and a click there does nothing.
        if (shop)
            view.openLink (t.pageUrl);
        else if (t.downloadUrl.isNotEmpty())
            view.importTrack (t);
    }
    else if (inside (l.secondaryRect, p) && shop)
        view.importPreview (t);
}

juce::String FindMusicResults::drawable (const juce::String& text)
{
    // Longer texts can't show anyway; cutting first keeps drawing cheap.
    auto s = text.substring (0, 400);
    juce::String out;
    out.preallocateBytes ((size_t) s.getNumBytesAsUTF8() + 1);
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // Control characters, line breaks and tabs among them, become one blank each, so a title
        // from an online source stays on its line.
        out += (c < 0x20 || c == 0x7f) ? (juce::juce_wchar) ' ' : c;
    }
    return out;
}

juce::String FindMusicResults::bpmText (double bpm)
{
    // Written as "not above 0" so that NaN lands here too, as it fails every comparison. Infinity
    // passes that test and needs its own.
    if (! (bpm > 0) || ! std::isfinite (bpm))
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
    // nearbyint follows the thread's rounding mode, so it is set for this one call and then put
    // back. Halves go to the even number: 120.5 shows 120 and 121.5 shows 122.
    const auto previous = std::fegetround();
    std::fesetround (FE_TONEAREST);
    const auto whole = std::nearbyint (bpm);
    std::fesetround (previous);
    return juce::String ((juce::int64) whole) + " BPM";
}

void FindMusicResults::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        // Rows outside the area to redraw are skipped, which keeps a spinner or a hover cheap in a
        // long list. Touching the edge counts as inside.
        if (r.y <= clip.getBottom() && r.y + r.height >= clip.getY())
            paintRow (g, r, (int) i == hovered);
    }
}

void FindMusicResults::paintRow (juce::Graphics& g, const Row& row, bool isHovered) const
{
    // Each kind of row draws itself and returns early. The lambdas below share this row's layout
    // and the pointer's position, read afresh at each paint.
    const auto W = (float) getWidth();
    const auto y = (float) row.y, H = (float) row.height;
    const auto l = layoutRow (row);
    const auto mouse = getMouseXYRelative().toFloat();
    auto over = [&] (juce::Rectangle<float> r) { return inside (r, mouse); };
    const juce::Colour sub (0xff8a8e96), light (0xffc4c7cd), green (0xff4cf259), amber (0xfffaa63d);

    auto separator = [&] {
        // The index comes from the row's address, so paintRow must be given an element of rows
        // itself; with a copy this subtraction would be meaningless.
        const auto index = (size_t) (&row - rows.data());
        // An item and its files read as one group: the line is left out above a child row and
        // drawn after the last one.
        const bool nextIsChild = index + 1 < rows.size() && rows[index + 1].child;
        if (row.kind != loadMoreRow && ! nextIsChild)
        {
            g.setColour (juce::Colour (0x1affffff));
            g.fillRect (0.0f, y + H - 1, W, 1.0f);
        }
    };
    auto titleAndSub = [&] (const juce::String& title, const juce::String& subtitle, juce::Font titleFont) {
        const auto T = l.textRect;
        // Splits the text area just below its middle. A row of 46 gives t1 = 24: the title sits at
        // the bottom of the upper 23, and the subtitle starts at 25 with 21 left.
        const auto t1 = std::min (T.getHeight(), T.getHeight() / 2 + 1);
        g.setColour (juce::Colours::white);
        g.setFont (titleFont);
        drawText (g, title, { T.getX(), T.getY(), T.getWidth(), std::max (t1 - 1, 0.0f) }, juce::Justification::bottomLeft);
        g.setColour (sub);
        g.setFont (Theme::font (11.5f));
        drawText (g, subtitle, { T.getX(), T.getY() + t1 + 1, T.getWidth(), std::max (T.getHeight() - t1 - 1, 0.0f) },
                  juce::Justification::topLeft);
    };
    auto artwork = [&] (const OnlineTrack& t, float radius, int icon, float inset) {
        juce::Image image;
        // There may be no cache, and its image may not be valid. Both cases end in the plain box
        // below, with an icon only when its number is above 0.
        if (auto* cache = ArtworkCache::getInstance())
            image = cache->remote (t.artworkUrl);
        if (image.isValid())
        {
            drawArtwork (g, l.artworkRect, image);
            return;
        }
        g.setColour (juce::Colour (0xff25272b));
        g.fillRoundedRectangle (l.artworkRect, radius);
        if (icon > 0)
            Theme::drawIcon (g, icon, l.artworkRect.reduced (inset), sub, 1.5f);
    };
    auto previewButton = [&] (const OnlineTrack& t, float alpha) {
        g.setColour (atAlpha (juce::Colour (0xff8cc9f2), alpha));
        g.fillEllipse (l.previewRect);
        const auto& p = l.previewRect;
        // Loading is asked before playing, so a track that is both shows the spinner.
        if (t.id == view.loadingId)
            drawSpinner (g, p.reduced (6), view.spinPhase, juce::Colour (0xb2000000));
        else
        {
            const bool playing = t.id == view.playingId;
            // The idle icon sits 0.8 further right than the one shown while playing.
            const float d = playing ? 0.0f : 0.8f;
            Theme::drawIcon (g, playing ? 6 : 5,
                             { p.getX() + 4.5f + d, p.getY() + 4.5f, std::max (p.getWidth() - 9, 0.0f), std::max (p.getHeight() - 9, 0.0f) },
                             juce::Colour (0xb2000000), 1.6f);
        }
    };
    auto spinnerIn = [&] (juce::Rectangle<float> r) {
        drawSpinner (g, boxIn (r, 14, 14), view.spinPhase, light);
    };
    auto inLibrary = [&] (juce::Rectangle<float> a, float lead, float aMax, const juce::String& caption, int weight, float textGap) {
        // The tick's column is at most aMax wide. In the store's slot of 150 with lead 10 and aMax
        // 30, the tick starts at 19 and the caption at 34, with 116 left for it.
        const float aw = std::min (a.getWidth(), aMax);
        Theme::drawIcon (g, 19, { a.getX() + lead + (aw - 12) / 2, a.getY() + (a.getHeight() - 12) / 2, 12, 12 }, green, 1.8f);
        g.setColour (green);
        g.setFont (Theme::font (11, weight));
        drawText (g, caption, { a.getX() + aw + textGap, a.getY(), std::max (a.getWidth() - aw - textGap, 0.0f), a.getHeight() },
                  juce::Justification::centredLeft);
    };

    // Has to return before the track is read below, as this row is laid out with a null track.
    if (row.kind == loadMoreRow)
    {
        g.setColour (atAlpha (juce::Colour (0xff8cc9f2), isHovered ? 1.0f : 0.85f));
        g.setFont (Theme::font (14));
        g.drawText ("Load more", l.textRect, juce::Justification::centred);
        return;
    }
    if (row.kind == messageRow)
    {
        g.setColour (sub);
        g.setFont (Theme::font (11.5f));
        drawText (g, "No playable audio files in this item (it may only offer a ZIP).", { 60, y, std::max (W - 60, 0.0f), H },
                  juce::Justification::centredLeft);
        separator();
        return;
    }
    // The kinds still left are laid out with a track, so the pointer isn't tested again.
    const auto& t = *row.track;
    if (row.kind == itemRow)
    {
        if (isHovered)
        {
            g.setColour (juce::Colour (0x08ffffff));
            g.fillRect (0.0f, y, W, H);
        }
        const auto B = boxIn (l.chevronRect, 10, 10);
        juce::Path chevron;
        // The test layoutRows uses for the child rows, so the chevron points down exactly when the
        // item is open: right means closed.
        if (view.expandedFiles.count (t.id) == 0)
        {
            chevron.startNewSubPath (B.getX() + 3, B.getY());
            chevron.lineTo (B.getX() + 8, B.getY() + 5);
            chevron.lineTo (B.getX() + 3, B.getY() + 10);
        }
        else
        {
            chevron.startNewSubPath (B.getX(), B.getY() + 3);
            chevron.lineTo (B.getX() + 5, B.getY() + 8);
            chevron.lineTo (B.getX() + 10, B.getY() + 3);
        }
        g.setColour (sub);
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        artwork (t, 4.5f, 0, 0);
        titleAndSub (t.title, joined ({ t.artist, t.genre, t.year != 0 ? juce::String (t.year) : juce::String() }), Theme::font (14.5f, 2));
        // An item row has no button; its action slot exists only for this spinner while the files
        // are being fetched.
        if (view.expandingId == t.id)
            spinnerIn (l.actionRect);
        drawLicenceBadge (g, l.badgeRect, t.licence);
        const bool linkOver = over (l.linkRect);
        g.setColour (juce::Colour (linkOver ? 0x1fffffffu : 0x0fffffffu));
        g.fillRoundedRectangle (l.linkRect, 5);
        const auto Q = boxIn (l.linkRect, 14, 14);
        const auto ink = linkOver ? juce::Colours::white : light;
        g.setColour (ink);
        g.drawRoundedRectangle (Q, 3, 1.3f);
        juce::Path arrow;
        arrow.startNewSubPath (Q.getX() + 4.5f, Q.getY() + 9.5f);
        arrow.lineTo (Q.getX() + 10, Q.getY() + 4);
        arrow.startNewSubPath (Q.getX() + 5.5f, Q.getY() + 4);
        arrow.lineTo (Q.getX() + 10, Q.getY() + 4);
        arrow.lineTo (Q.getX() + 10, Q.getY() + 8.5f);
        g.strokePath (arrow, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        separator();
        return;
    }
    if (t.source == Source::store)
    {
        const bool playing = t.id == view.playingId;
        if (playing || isHovered)
        {
            g.setColour (juce::Colour (playing ? 0x0dffffffu : 0x08ffffffu));
            g.fillRect (0.0f, y, W, H);
        }
        previewButton (t, playing ? 1.0f : over (l.previewRect) ? 0.75f : 0.55f);
        artwork (t, 4, 12, 10);
        // While the preview plays, the subtitle gives way to the progress, which the view draws in
        // the same text area.
        if (playing)
        {
            titleAndSub (t.title, {}, Theme::font (14, 2));
            view.paintPreviewProgress (g, t, l.textRect);
        }
        else
            titleAndSub (t.title, joined ({ t.artist, t.genre, t.year != 0 ? juce::String (t.year) : juce::String() }), Theme::font (14, 2));
        if (t.duration)
        {
            g.setColour (sub);
            g.setFont (Theme::font (12));
            drawText (g, durationText (*t.duration), l.durationRect, juce::Justification::centredRight);
        }
        g.setColour (light);
        g.setFont (Theme::font (12, 2));
        drawText (g, bpmText (t.bpm), l.bpmRect, juce::Justification::centredRight);
        // On a narrow window the key's slot can shrink to nothing, and the badge is then left out.
        if (! l.keyRect.isEmpty())
            Theme::drawKeyBadge (g, t.key, l.keyRect, juce::Justification::centred);
        drawLicenceBadge (g, l.badgeRect, t.licence.toUpperCase());
        const bool actionOver = over (l.actionRect);
        // The first state that holds hides those after it: in the library, downloading, waiting
        // for payment, owned, free, for sale. Either an import recorded by the view or a library
        // track with this store id counts as being in the library.
        if (view.imported.count (t.id) > 0 || view.state.hasStoreTrack (t.storeId))
            inLibrary (l.actionRect, 10, 30, "IN LIBRARY", 4, 4);
        else if (view.downloading.count (t.id) > 0)
            spinnerIn (l.actionRect);
        else if (hasPendingClaim (view.state, t.storeId))
        {
            g.setColour (amber);
            g.setFont (Theme::font (10.5f, 4));
            drawText (g, juce::String (juce::CharPointer_UTF8 ("WAITING FOR PAYMENT\xe2\x80\xa6")), l.actionRect, juce::Justification::centred);
            auto f = Theme::font (11.5f);
            f.setUnderline (true);
            g.setFont (f);
            g.setColour (over (l.secondaryRect) ? juce::Colours::white : light);
            drawText (g, "Reopen checkout", l.secondaryRect, juce::Justification::centredRight);
        }
        else if (ownsStoreTrack (view.state, t))
            drawPill (g, l.actionRect, "ADD TO LIBRARY", 0, actionOver);
        else if (t.priceCents < 1)
            drawPill (g, l.actionRect, "GET FREE", 17, actionOver);
        else
            drawPill (g, l.actionRect, "BUY " + t.price, std::nullopt, actionOver);
        separator();
        return;
    }

    if (isHovered)
    {
        g.setColour (juce::Colour (0x08ffffff));
        g.fillRect (0.0f, y, W, H);
    }
    // A track without a stream stays at 0.2 and doesn't light up under the pointer, as it has
    // nothing to play.
    previewButton (t, t.streamUrl.isEmpty() ? 0.2f : t.id == view.playingId ? 1.0f : over (l.previewRect) ? 0.75f : 0.55f);
    // The placeholder icon is only for tracks without an artwork address. Where there is one but
    // no image, the box stays plain.
    if (! row.child)
        artwork (t, 4, t.artworkUrl.isEmpty() ? 27 : 0, 8);
    titleAndSub (t.title, joined ({ t.artist, t.album }), Theme::font (14, 2));
    if (t.duration)
    {
        g.setColour (light);
        g.setFont (Theme::font (14));
        drawText (g, durationText (*t.duration), l.durationRect, juce::Justification::centredRight);
    }
    const bool shop = t.source == Source::apple || t.source == Source::deezer;
    if (shop)
    {
        // Without a page to open, no button is drawn.
        if (t.pageUrl.isNotEmpty())
        {
            if (t.source == Source::deezer)
                drawPill (g, l.actionRect, "Deezer", 11, over (l.actionRect));
            else
                drawPill (g, l.actionRect, t.price.isNotEmpty() ? "Buy " + t.price : juce::String ("View"), std::nullopt, over (l.actionRect));
        }
        // Downloading and imported show on the preview button here, because a shop row's main
        // button only leads to a web page.
        if (! l.secondaryRect.isEmpty())
        {
            if (view.imported.count (t.id) > 0)
                inLibrary (l.secondaryRect, 4, 24, "In library", 2, 0);
            else if (view.downloading.count (t.id) > 0)
                spinnerIn (l.secondaryRect);
            else
                drawPill (g, l.secondaryRect, "Preview", 0, over (l.secondaryRect));
        }
    }
    else
    {
        g.setColour (sub);
        g.setFont (Theme::font (10, 2));
        drawText (g, t.format.toUpperCase(), l.formatRect, juce::Justification::centred);
        if (! row.child)
            drawLicenceBadge (g, l.badgeRect, t.licence);
        // The limit is the one mouseUp checks, so a pad is drawn only where a click opens the
        // menu. The slot is there on longer sounds too, but stays blank.
        if (t.source == Source::bbc && t.duration && *t.duration <= 30.0)
        {
            g.setColour (over (l.padRect) ? amber.brighter (0.2f) : amber);
            // Two rows of three pads: 2 * 5.2 + 4.2 = 14.6 wide and 6 + 5 = 11 high, centred in
            // the slot as a block of 15 by 11.
            const float px = l.padRect.getX() + (l.padRect.getWidth() - 15) / 2, py = l.padRect.getY() + (l.padRect.getHeight() - 11) / 2;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j)
                    g.fillRoundedRectangle (px + (float) j * 5.2f, py + (float) i * 6, 4.2f, 5, 1);
        }
        // Imported is asked before downloading, and both before the address, so a finished import
        // keeps its tick.
        if (view.imported.count (t.id) > 0)
            inLibrary (l.actionRect, 6, 30, "In library", 2, 0);
        else if (view.downloading.count (t.id) > 0)
            spinnerIn (l.actionRect);
        else if (t.downloadUrl.isNotEmpty())
            drawPill (g, l.actionRect, "Import", 17, over (l.actionRect));
        else
        {
            g.setColour (sub);
            g.setFont (Theme::font (11.5f));
            drawText (g, "No download", l.actionRect, juce::Justification::centred);
        }
    }
    separator();
}
