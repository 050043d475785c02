// The living side of the broadcast panel: its timer, its layout in one or two
// columns, and its painting (captions, field boxes, preview, status, licences).

#include "broadcast/BroadcastPanel.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "broadcast/Controller.h"
#include "decks/LiveDecks.h"
#include "library/ArtworkCache.h"
#include "ui/Theme.h"

#include <cmath>

namespace broadcast
{
namespace
{
    const juce::Colour captionColour{ Theme::textSoft };
    const juce::Colour secondary{ Theme::textFaint };
    const juce::Colour orange{ Theme::warning };
    const juce::Colour green{ Theme::success };
    const juce::Colour red{ Theme::error };

    juce::String ellipsis (const char* text)
    {
        return juce::String::fromUTF8 (text) + juce::String::fromUTF8 ("\xe2\x80\xa6");
    }

    // Cover art no larger than the renderer's 256 pixels, shape kept.
    juce::Image coverForPreview (const juce::Image& art)
    {
        if (!art.isValid())
            return {};
        const auto longer = juce::jmax (art.getWidth(), art.getHeight());
        if (longer <= 256)
            return art;
        // A 1000 by 500 cover gets a scale of 0.256 and becomes 256 by 128. The lower limit of 1
        // matters for extreme shapes: 2000 by 2 would otherwise round to a height of 0.
        const double scale = 256.0 / longer;
        const auto w = juce::jmax (1, (int) std::lround (art.getWidth() * scale));
        const auto h = juce::jmax (1, (int) std::lround (art.getHeight() * scale));
        return art.rescaled (w, h, juce::Graphics::highResamplingQuality);
    }
} // namespace

juce::String statusTitle (const BroadcastSession::Status& status)
{
    // State 0 falls to the default and gives no text; paintStatus draws its own message for it
    // before asking for a title.
    switch (status.state)
    {
        case 1: return ellipsis ("Connecting");
        case 2: return "LIVE " + formatClock (status.elapsed);
        case 3:
        {
            // An empty sentence means no known reason for the loss, and the title falls back to
            // the bare word with an ellipsis.
            const auto why = lossSentence (status.lost);
            auto text = why.isNotEmpty() ? "Reconnecting: " + why : ellipsis ("Reconnecting");
            // Rounded up so the countdown does not reach 0 early: 2.3 seconds left reads "3 s". A
            // time already past reads "0 s".
            if (status.waiting)
                text << " (next try in " << (juce::int64) std::ceil (juce::jmax (0.0, status.nextTryIn)) << " s)";
            return text;
        }
        case 4: return "Ended after " + formatClock (status.elapsed);
        case 5: return status.message;
        default: return {};
    }
}

juce::String statusDetail (const BroadcastSession::Status& status)
{
    juce::String text;
    // Rounded down, and negative rates count as 0, so 2499.8 reads "2499 kbps sent".
    if (status.state == 2)
        text << (juce::int64) std::floor (juce::jmax (0.0, status.kbps)) << " kbps sent";
    if (status.reconnects > 0)
    {
        if (text.isNotEmpty())
            text << juce::String::fromUTF8 (" \xc2\xb7 ");
        text << status.reconnects << (status.reconnects == 1 ? " reconnect" : " reconnects");
    }
    if (status.bitrateStep > 0)
        text << juce::String::fromUTF8 (" \xc2\xb7 lower video bitrate from the next reconnect");
    return text;
}

juce::Colour statusColour (const BroadcastSession::Status& status)
{
    // Connecting and reconnecting are orange whatever the health says. In the other states health
    // decides: 0 is green, 1 is orange and anything else red.
    if (status.state == 1 || status.state == 3)
        return orange;
    return status.health == 0 ? green : status.health == 1 ? orange : red;
}

juce::String licenceHeading (int n)
{
    if (n <= 0)
        return "Every track in the mix and on the decks has a stream-safe licence.";
    return juce::String (n) + (n == 1 ? " track has" : " tracks have") + " no stream-safe licence (Tunelark DJ or Creative Commons):";
}

juce::StringArray licenceRows (const juce::StringArray& entries)
{
    juce::StringArray rows;
    // Ten entries give seven bullets and "and 3 more"; seven or fewer give no such line. The
    // result is never longer than eight rows, the same limit layout uses when it reserves height.
    for (int i = 0; i < juce::jmin (entries.size(), 7); ++i)
        rows.add (juce::String::fromUTF8 ("\xe2\x80\xa2 ") + entries[i]);
    if (entries.size() > 7)
        rows.add ("and " + juce::String (entries.size() - 7) + " more");
    return rows;
}

//==============================================================================
void BroadcastPanel::timerCallback()
{
    // Runs every 100 ms, also while the dialog is hidden. Work for opening and closing hangs on
    // the change between the two; the rest of the tick is for a visible panel.
    const bool showing = isShowing();
    // wasShowing starts out false, so the first visible tick counts as an opening and does the
    // work below.
    if (showing != wasShowing)
    {
        wasShowing = showing;
        if (!showing)
        {
            controller.previewWanted = false;
            // A live session goes on using the camera, so it is stopped only when nothing is being
            // broadcast.
            if (!isLive (controller.session.get()))
                controller.cameraSource->stop (3000);
            return;
        }
        // The flag lives in the controller, so a panel created later for the same controller does
        // not report again. It is set even when analytics are off.
        if (!controller.openReported)
        {
            controller.openReported = true;
            if (Analytics::isEnabled())
                Analytics::send ("broadcast_open", {});
        }
        refreshLicences();
        // Devices are listed on opening only while no camera is known; after that the user
        // refreshes with the button.
        if (cameras.empty())
            listCameras();
        // On opening, newer settings are loaded whatever has the focus, unlike the check further
        // down, and before the preview starts.
        if (controller.settingsRevision != seenRevision)
        {
            seenRevision = controller.settingsRevision;
            loadFields();
        }
        controller.startPreview();
    }

    if (!showing)
        return;
    ++ticks;

    // A change made elsewhere waits while the user types here.
    if (controller.settingsRevision != seenRevision && !hasKeyboardFocus (true))
    {
        seenRevision = controller.settingsRevision;
        loadFields();
    }

    const bool live = isLive (controller.session.get());
    goLiveButton.label = live ? "End broadcast" : "Go live";
    goLiveButton.accent = live ? juce::Colour (0xffebebeb) : juce::Colour (0xffe53935);
    goLiveButton.repaint();

    const bool copyShown = !live && controller.tracklistText().isNotEmpty();
    // The button's visibility is changed before layout runs, because layout places it only while
    // it is visible.
    if (copyShown != copyTracklistButton.isVisible())
    {
        copyTracklistButton.setVisible (copyShown);
        layout (getWidth(), true);
    }

    // Connection details and quality are locked during a broadcast. Scene, camera, DJ name,
    // station and genre are not in this list and stay open to changes.
    for (juce::Component* c :
         { (juce::Component*) &destinationBox, (juce::Component*) &serverField, (juce::Component*) &keyField, (juce::Component*) &hostField,
           (juce::Component*) &portField, (juce::Component*) &mountField, (juce::Component*) &userField, (juce::Component*) &passwordField,
           (juce::Component*) &tlsToggle, (juce::Component*) &qualityChoice })
        c->setEnabled (!live);

    // Every second tick, about five pictures a second. The area is empty for Icecast, which has no
    // picture, so nothing is rendered then.
    if (ticks % 2 == 0 && previewArea.getWidth() > 0)
        renderPreview();

    // About every two seconds, since the tracks on the decks can change while the panel is open.
    if (ticks % 20 == 0)
        refreshLicences();

    // The clock, the retry countdown, the focus outlines and the new preview picture all reach the
    // screen through this repaint.
    repaint();
}

void BroadcastPanel::refreshLicences()
{
    auto fresh = controller.unclearedTracks();
    // The panel's height depends on how many tracks there are, not on which. A change of names
    // alone needs no new layout and shows at the next repaint.
    const bool changed = fresh.size() != uncleared.size();
    // Replaced before the callback, so an owner that measures the panel gets the new count.
    uncleared = std::move (fresh);
    if (changed && onLayoutChanged)
        onLayoutChanged();
}

void BroadcastPanel::renderPreview()
{
    // Created on first use and kept by the controller, so it is reused by later frames and
    // outlasts this panel.
    if (controller.previewOverlay == nullptr)
        controller.previewOverlay = std::make_unique<OverlayRenderer> (640, 360);
    auto& renderer = *controller.previewOverlay;
    const auto scene = controller.current.scene;
    {
        // Scene, name and camera change together under the renderer's lock, which is released at
        // the end of this block, before the setters and the rendering below.
        const std::lock_guard<std::mutex> held (renderer.lock);
        renderer.scene = scene;
        renderer.djName = controller.current.djName;
        // Only scenes 0 to 3 contain a camera; the others get null.
        renderer.camera = scene >= 0 && scene <= 3 ? controller.cameraSource.get() : nullptr;
    }

    NowPlaying playing;
    if (auto* decks = controller.decks)
    {
        // With no deck audible, the first one that has a track loaded stands in, so the preview
        // can show a title before playback. With both empty, deck stays -1 and an empty NowPlaying
        // clears whatever title was set earlier.
        int deck = decks->audibleDeck();
        if (deck < 0)
            deck = decks->decks[0].trackId.isNotEmpty() ? 0 : decks->decks[1].trackId.isNotEmpty() ? 1 : -1;
        if (deck >= 0)
            if (const auto* track = decks->appState.library.findTrack (decks->decks[(size_t) deck].trackId))
            {
                playing.title = track->title;
                playing.artist = track->artist;
                playing.artwork = coverForPreview (ArtworkCache::getInstance()->forTrack (track->id));
            }
    }
    renderer.setNowPlaying (playing);

    // These are the three scenes with a deck in them. The callback may be unset, and then the
    // renderer gets no new deck picture.
    if ((scene == 2 || scene == 3 || scene == 5) && controller.deckImage)
        renderer.setArtwork (controller.deckImage (renderer.width));
    if (scene == 1)
    {
        // A shape in the strip before anything plays.
        std::vector<float> levels (120);
        // The levels stay between 0.3 and 0.8: index 0 gives 0.3, and index 4, where the sine is
        // almost 1, gives about 0.8.
        for (size_t i = 0; i < levels.size(); ++i)
            levels[i] = (float) (std::abs (std::sin (0.37 * (double) i)) * 0.5 + 0.3);
        renderer.setWaveform (std::move (levels));
    }
    renderer.renderFrame (previewImage);
}

//==============================================================================
void BroadcastPanel::caption (bool apply, juce::Rectangle<int> area, const juce::String& text)
{
    // A measuring pass must leave the captions alone, because paint draws from this list.
    if (apply)
        captions.push_back ({ area, text });
}

int BroadcastPanel::layout (int W, bool apply)
{
    // From 760 pixels there are two columns with a gap of 24. A width of 760 gives columns of 368,
    // the right one starting at 392. Below that, everything stacks in one column of the full
    // width.
    const bool two = W >= 760;
    const int colW = two ? (W - 24) / 2 : W;
    // Each placement goes through this, so a pass without apply computes the same positions and
    // moves nothing. The measured height and the real layout therefore cannot drift apart.
    const auto place = [apply] (juce::Component& c, int x, int y, int w, int h)
    {
        if (apply)
            c.setBounds (x, y, w, h);
    };

    if (apply)
        captions.clear();
    caption (apply, { 0, 6, colW, 14 }, "DESTINATION");
    place (helpButton, colW - 22, 0, 22, 22);
    place (destinationBox, 0, 24, colW, 28);
    if (apply)
        keyHelpArea = { 0, 60, colW, 30 };
    // y is the top of the next section. The rows below take their height plus a gap of 8, and a
    // row whose control is hidden takes none, so visibility must be up to date.
    int y = 94;

    const auto dest = controller.current.dest;
    if (dest == 5)
    {
        caption (apply, { 0, y, colW, 14 }, "ICECAST SERVER");
        place (hostField, 0, y + 18, colW - 84, 30);
        place (portField, colW - 76, y + 18, 76, 30);
        int r = y + 56;
        if (mountField.isVisible())
        {
            place (mountField, 0, r, colW, 30);
            r += 38;
        }
        // Two halves with 8 pixels between them: at a width of 576 each is 284 wide and the
        // password starts at 292.
        place (userField, 0, r, colW / 2 - 4, 30);
        place (passwordField, colW / 2 + 4, r, colW / 2 - 4, 30);
        r += 38;
        for (auto* field : { &stationField, &genreField })
            if (field->isVisible())
            {
                place (*field, 0, r, colW, 30);
                r += 38;
            }
        place (tlsToggle, 0, r, 90, 24);
        place (showSecretsToggle, 100, r, 120, 24);
        y = r + 32;
    }
    else
    {
        caption (apply, { 0, y, colW, 14 }, destinationInfo (dest).serverEditable ? "SERVER AND STREAM KEY" : "STREAM KEY");
        int r = y + 18;
        if (serverField.isVisible())
        {
            place (serverField, 0, r, colW, 30);
            // 18 for the caption, 30 for the field and 8 for the gap. Without a server field the
            // key moves up into this place.
            r = y + 56;
        }
        place (keyField, 0, r, colW - 70, 30);
        place (showSecretsToggle, colW - 62, r + 3, 62, 24);
        y = r + 38;
    }

    caption (apply, { 0, y, colW, 14 }, "ON THE STREAM");
    int f = y + 18;
    if (djNameField.isVisible())
    {
        place (djNameField, 0, f, colW, 30);
        f = y + 56;
    }

    // Left edge of the preview and broadcast sections: the second column if there is one, else the
    // same edge as the fields.
    const int gx = two ? colW + 24 : 0;
    int hy;
    if (dest == 5)
    {
        // Must be emptied, not left as it was: the timer and paint both take a width above 0 to
        // mean there is a preview.
        if (apply)
            previewArea = {};
        hy = two ? 4 : f;
    }
    else
    {
        if (sceneChoice.isVisible())
        {
            place (sceneChoice, 0, f, colW, 26);
            f += 34;
        }
        if (cameraBox.isVisible())
        {
            place (cameraBox, 0, f, colW - 120, 28);
            place (findCamerasButton, colW - 112, f, 112, 28);
            f += 36;
        }
        if (qualityChoice.isVisible())
        {
            place (qualityChoice, 0, f, juce::jmin (colW, 180), 26);
            f += 34;
        }
        caption (apply, { gx, two ? 4 : f, colW, 14 }, "PREVIEW");
        // 16 to 9 in whole pixels, so the largest preview is 420 by 236.
        const int pw = juce::jmin (colW, 420), ph = pw * 9 / 16;
        const int py = two ? 22 : f + 18;
        if (apply)
            previewArea = { gx, py, pw, ph };
        hy = py + ph + 8;
    }

    caption (apply, { gx, hy, colW, 14 }, "BROADCAST");
    const int bw = juce::jmin (colW, 200);
    place (goLiveButton, gx, hy + 18, bw, 34);
    // The go-live button and gap take 208 pixels. From a column of 348 the full 140 fits beside
    // them; at 300 the button shrinks to 92.
    if (copyTracklistButton.isVisible())
        place (copyTracklistButton, gx + bw + 8, hy + 18, colW < 348 ? colW - 208 : 140, 34);
    if (apply)
        statusArea = { gx, hy + 60, colW, 54 };

    caption (apply, { gx, hy + 118, colW, 14 }, "LICENCE CHECK");
    // One row is reserved even with no tracks, and eight at most, which is what licenceRows can
    // return: seven tracks and the "more" line.
    const int n = juce::jlimit (1, 8, uncleared.size());
    if (apply)
        licenceArea = { gx, hy + 136, colW, 20 + 16 * n };

    // In two columns the fields on the left can reach lower than the licences on the right, so the
    // larger bottom counts. In one column, with hy at 572 and one licence row, the result is 572 +
    // 164 + 16 + 8 = 760.
    return juce::jmax (hy + 164 + 16 * n, f) + 8;
}

void BroadcastPanel::resized()
{
    layout (getWidth(), true);
}

//==============================================================================
void BroadcastPanel::paint (juce::Graphics& g)
{
    for (const auto& [area, text] : captions)
        Theme::drawCaption (g, text, area.toFloat(), juce::Justification::centredLeft, captionColour, 9.0f);

    // The editors are transparent, so their boxes are drawn here, behind them, at the bounds
    // layout gave them.
    for (auto* field : fields())
    {
        if (!field->isVisible())
            continue;
        const auto r = field->getBounds().toFloat();
        g.setColour (fieldBackground);
        g.fillRoundedRectangle (r, 6.0f);
        const bool focused = field->hasKeyboardFocus (true);
        g.setColour (focused ? Theme::info.withAlpha ((juce::uint8) 0x99) : Theme::hairline);
        // The half-pixel inset puts the one-pixel line on whole pixels instead of blurring it over
        // two. The limits keep a field without a size yet from getting a negative one.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                                juce::jmax (0.0f, r.getHeight() - 1.0f), 6.0f, 1.0f);
    }

    g.setColour (secondary);
    g.setFont (Theme::font (12.0f, 0));
    g.drawFittedText (destinationInfo (controller.current.dest).keyHelp, keyHelpArea, juce::Justification::topLeft, 2);

    if (previewArea.getWidth() > 0 && previewArea.getHeight() > 0)
    {
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (previewArea.toFloat(), 6.0f);
        if (previewImage.isValid())
            g.drawImageWithin (previewImage, previewArea.getX(), previewArea.getY(), previewArea.getWidth(), previewArea.getHeight(),
                               juce::RectanglePlacement::centred);
        const auto scene = controller.current.scene;
        auto* camera = controller.cameraSource.get();
        // The atomic flag is read first, so the camera's lock is taken only when there is an error
        // to show.
        if (scene >= 0 && scene <= 3 && camera != nullptr && camera->failed.load())
        {
            juce::String error;
            {
                // The text is copied under the lock and drawn after its release, so drawing never
                // holds up the camera.
                const std::lock_guard<std::mutex> held (camera->lock);
                error = camera->error;
            }
            const auto strip = previewArea.reduced (8, 0).withTrimmedBottom (8);
            // The lowest 36 pixels of the strip, or all of it if it is shorter. A preview from 328
            // to 564 puts the text between 520 and 556.
            const auto area = strip.withTop (juce::jmax (strip.getY(), strip.getBottom() - 36));
            g.setColour (orange);
            g.setFont (Theme::font (12.0f, 0));
            g.drawFittedText (error + " The stream shows the card instead.", area, juce::Justification::bottomLeft, 2);
        }
    }

    paintStatus (g);
    paintLicences (g);
}

void BroadcastPanel::paintStatus (juce::Graphics& g)
{
    const auto status = controller.session != nullptr ? controller.session->status() : BroadcastSession::Status();
    const int sx = statusArea.getX(), sy = statusArea.getY(), sw = statusArea.getWidth(), sh = statusArea.getHeight();
    const int lh = juce::jmin (sh, 20);

    if (status.state == 0)
    {
        // Comes before destinationError, so the check looks at the settings after the secrets have
        // been loaded.
        controller.loadSecrets();
        auto text = destinationError (controller.current);
        if (text.isEmpty())
            text = readyNotice;
        // The notice goes above the other text and does not replace it, so the user still sees
        // what the settings need.
        if (const auto notice = controller.secretsNotice(); notice.isNotEmpty())
            text = notice + "\n" + text;
        g.setColour (secondary);
        g.setFont (Theme::font (12.0f, 0));
        g.drawFittedText (text, statusArea, juce::Justification::topLeft, 3);
        return;
    }

    const auto c = statusColour (status);
    // Halo and dot share this centre on the title's line; the title starts 18 pixels in to clear
    // them.
    const juce::Point<float> centre ((float) sx + 6.0f, (float) sy + (float) lh / 2.0f);
    g.setColour (c.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (juce::Rectangle<float> (15.0f, 15.0f).withCentre (centre));
    g.setColour (c);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (centre));

    g.setColour (status.state == 5 ? orange : juce::Colours::white);
    g.setFont (Theme::font (14.0f, 2));
    g.drawText (statusTitle (status), juce::Rectangle<int> (sx + 18, sy, juce::jmax (0, sw - 18), lh), juce::Justification::centredLeft,
                true);

    g.setColour (secondary);
    g.setFont (Theme::font (12.0f, 0));
    g.drawText (statusDetail (status), juce::Rectangle<int> (sx, sy + lh, sw, juce::jmin (sh - lh, 16)), juce::Justification::centredLeft,
                true);
}

void BroadcastPanel::paintLicences (juce::Graphics& g)
{
    const int x = licenceArea.getX(), y = licenceArea.getY(), w = licenceArea.getWidth(), h = licenceArea.getHeight();
    g.setFont (Theme::font (12.0f, 0));
    const auto n = uncleared.size();
    g.setColour (n == 0 ? green.withAlpha ((juce::uint8) 0xd9) : orange);
    g.drawText (licenceHeading (n), juce::Rectangle<int> (x, y, w, juce::jmin (h, 18)), juce::Justification::centredLeft, true);
    if (n == 0)
        return;
    g.setColour (captionColour);
    int rowY = y + juce::jmin (h, 18);
    for (const auto& row : licenceRows (uncleared))
    {
        // The list can be longer than the area was laid out for. An area made for one row is 36
        // high: the heading takes 18, the first row 16, the second gets the last 2, and the third
        // ends the loop.
        const int rh = juce::jmin (y + h - rowY, 16);
        if (rh <= 0)
            break;
        g.drawText (row, juce::Rectangle<int> (x, rowY, w, rh), juce::Justification::centredLeft, true);
        rowY += rh;
    }
}
} // namespace broadcast
