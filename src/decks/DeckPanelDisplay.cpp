// What a deck panel shows and how it keeps it up to date.

#include "decks/DeckPanel.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"
#include "engine/Deck.h"
#include "engine/DeckEngine.h"
#include "library/ArtworkCache.h"
#include "libraryui/WaveformPainters.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// Shared by the main cue mark on the overview and the status pill, so both read as the same
// colour.
const juce::Colour amber{ 0xfffaa63d };

// One stretch of the tempo line, drawn at the row's left, which then moves past it.
void drawMetaSegment (juce::Graphics& g, juce::Rectangle<float>& row, const juce::String& text, juce::Colour colour)
{
    g.setColour (colour);
    // Measures with the font already set on g, so the caller has to set it before the first
    // segment. The width is capped at what is left of the row, and text that doesn't fit ends in
    // an ellipsis.
    const float w = juce::jmin (row.getWidth(), g.getCurrentFont().getStringWidthFloat (text) + 2.0f);
    g.drawText (text, row.withWidth (w), juce::Justification::centredLeft, true);
    row.removeFromLeft (w);
}

void drawMetaSeparator (juce::Graphics& g, juce::Rectangle<float>& row)
{
    g.setColour (juce::Colour (0xff8a8e96));
    // The dot sits in the middle of an 18 px gap: it covers 7 to 11 px from the row's left, and
    // the row then moves on by 18.
    g.fillEllipse (row.getX() + 9.0f - 2.0f, row.getCentreY() - 2.0f, 4.0f, 4.0f);
    row.removeFromLeft (juce::jmin (row.getWidth(), 18.0f));
}

// The length the deck plays: the decoded media's when known, else the track's.
double playLength (const Deck& engineDeck, const tunelark::Track* track)
{
    if (const auto media = engineDeck.media; media != nullptr && media->ready.load (std::memory_order_relaxed))
    {
        const auto rate = media->sampleRate.load (std::memory_order_relaxed);
        // Frames divided by rate, so 13230000 frames at 44100 Hz give 300 seconds. A rate of 0
        // gives 0, which falls through to the track's own duration.
        const auto d = rate > 0 ? (double) media->length.load (std::memory_order_relaxed) / rate : 0.0;
        if (d > 0)
            return d;
    }
    // 0 stands for an unknown length; the callers test for d > 0 before they show a time.
    return track != nullptr ? track->duration : 0.0;
}
} // namespace

//==============================================================================
void DeckPanel::updateStemPads()
{
    const auto& engineDeck = *decks.engine.decks[(size_t) deck];
    std::vector<int> kinds;
    for (auto k : engineDeck.stemKinds)
        kinds.push_back ((int) k);
    // Without loaded stems the panel still shows four pads, because tapping one is how a split is
    // asked for.
    if (kinds.empty())
        kinds = { 0, 1, 2, 3 };
    // Cuts the list to the six pads there are. The minimum means it can't grow the list.
    kinds.resize (juce::jmin (kinds.size(), (size_t) 6));

    // Has to be compared before stemOrder is overwritten on the next line.
    const bool changed = kinds != stemOrder;
    stemOrder = kinds;

    for (int i = 0; i < 6; ++i)
    {
        auto& pad = stemPads[(size_t) i];
        if (i < (int) kinds.size())
        {
            const int k = kinds[(size_t) i];
            pad.caption = LiveDecks::stemShortName (k);
            pad.setTitle (deckpanel::stemLongName (k));
            pad.setTooltip (deckpanel::stemLongName (k) + ": tap to mute, hold to hear it alone");
            pad.icon = deckpanel::stemIcon (k);
            pad.setVisible (true);
        }
        else
        {
            pad.setVisible (false);
        }
    }

    if (changed)
    {
        // The panel's own bounds haven't changed, so the layout is run by hand to place the new
        // number of pads.
        resized();
        repaint();
    }
}

// Called with a running tick counter. Values are compared with what was last shown, so an idle
// deck causes few repaints. Some steps only store a button's new state; the calls to refreshShown
// in step 13 then bring it to the screen, at ticks divisible by 6 or 8.
void DeckPanel::refresh (int tick)
{
    auto& D = decks.decks[(size_t) deck];
    auto& E = *decks.engine.decks[(size_t) deck];
    const auto* track = decks.loadedTrack (deck);

    // 1. Jog wheel.
    if (std::abs (D.platterAngle - lastJogAngle) > 0.01)
    {
        // Stored only when the wheel is redrawn, so slow movement adds up instead of being lost:
        // at 0.004 per tick the third tick reaches 0.012 and repaints.
        lastJogAngle = D.platterAngle;
        jogWheel.angle = D.platterAngle;
        jogWheel.repaint();
    }

    // 2. Pitch fader: faster is lower.
    const double v = deckpanel::faderForPitch (D.pitch, D.pitchRange);
    // An exact comparison is enough because faderForPitch gives 0.5 for unusable input. A NaN here
    // would differ from itself and repaint on every tick.
    if (v != pitchFader.value)
    {
        pitchFader.value = v;
        pitchFader.repaint();
    }

    // 3. Pitch range caption (repainted with the slow keys below).
    const auto rangeValue = std::isfinite (D.pitchRange) ? (int) D.pitchRange : 8;
    // Reads like "±16". A range that isn't finite can't be converted to int, so it is shown as 8.
    pitchRangeButton.label = juce::String::charToString (0x00b1) + juce::String (rangeValue);

    // 4. Stem pads.
    {
        bool differs = E.stemKinds.size() != stemOrder.size();
        // The kinds are compared one by one only when both lists have the same length, which keeps
        // the index inside E.stemKinds.
        for (size_t i = 0; !differs && i < stemOrder.size(); ++i)
            differs = (int) E.stemKinds[i] != stemOrder[i];
        // An empty list never equals the four default pads, so without this exception a deck with
        // no stems would set up its pads on every tick. Going from six stems to none still passes
        // once, which brings the pads back to four.
        if (differs && !(E.stemKinds.empty() && stemOrder.size() == 4))
            updateStemPads();
        for (int i = 0; i < (int) stemOrder.size(); ++i)
        {
            auto& pad = stemPads[(size_t) i];
            // Mutes and solo go by pad position, not by stem kind. A negative soloStem means no
            // solo. With soloStem 2 only pad 2 can be lit, and it stays dark if it is muted as
            // well.
            const bool lit = E.hasStems && !D.stemMuted[(size_t) i] && (D.soloStem < 0 || D.soloStem == i);
            const bool showLevel = E.hasStems && D.autoMixStemGains.has_value();
            std::optional<double> level;
            if (showLevel)
                level = juce::jlimit (0.0, 1.0, (*D.autoMixStemGains)[(size_t) i]);
            // The level is optional, so gaining or losing it counts as a change just like a new
            // value does.
            if (lit != pad.on || level != pad.level)
            {
                pad.on = lit;
                pad.level = level;
                pad.repaint();
            }
            // A loaded track is enough to enable the pads, even before it has stems, since a tap
            // then starts the split that the caption offers.
            pad.setEnabled (E.hasStems || D.trackId.isNotEmpty());
        }
    }

    // 5. Sync.
    syncButton.active = D.tempoMatched || D.syncLock;
    // A change of the ring is repainted at once. A change of active alone waits for refreshShown
    // in step 13.
    if (syncButton.ringed != D.syncLock)
    {
        syncButton.ringed = D.syncLock;
        syncButton.repaint();
    }

    // 6. Play.
    playButton.active = D.playing;
    playButton.iconKind = D.playing ? 6 : 5;
    playButton.label = D.playing ? "Pause" : "Play";
    // The title is what accessibility clients read, so it follows the label. The test avoids
    // setting it again on every tick.
    if (playButton.getTitle() != playButton.label)
        playButton.setTitle (playButton.label);

    // 7. The armed start blinks.
    const bool blinkOn = D.startPending && ((tick / 8) % 2) == 0;
    // The integer division gives eight ticks on and eight off: ticks 0 to 7 are lit, 8 to 15 dark.
    // Only one of the two buttons blinks, chosen by startOnDownbeat.
    nextBeatButton.active = blinkOn && !D.startOnDownbeat;
    nextBarButton.active = blinkOn && D.startOnDownbeat;

    // 8. Echo length.
    echoLengthButton.dimmed = !D.echoOn;
    if (const auto label = deckpanel::echoLengthLabel (D.echoBeats); label != echoLengthButton.label)
    {
        echoLengthButton.label = label;
        echoLengthButton.repaint();
    }

    // 9. Effect amount knob, unless it is being turned.
    if (!effectAmountKnob.isMouseButtonDown())
    {
        // The knob shows the first effect that is on, in the order echo, reverb, crush, and the
        // echo amount when none is. With reverb at 0.4 and crush at 0.7 both on, it shows 0.4.
        const double shown = D.echoOn ? D.echoAmount : D.reverbOn ? D.reverbAmount : D.crushOn ? D.crushAmount : D.echoAmount;
        if (std::isfinite (shown) && std::abs (shown - effectAmountKnob.value) > 0.0001)
        {
            const auto clamped = juce::jlimit (effectAmountKnob.minimum, effectAmountKnob.maximum, shown);
            // An amount outside the knob's range keeps differing from the knob's value, so the
            // clamped value is compared too; otherwise it would repaint on every tick.
            if (clamped != effectAmountKnob.value)
            {
                effectAmountKnob.value = clamped;
                effectAmountKnob.repaint();
            }
        }
    }

    // 10. Loop button.
    {
        const bool beatLoop = D.loopActive && !D.loopEndSet && D.loopBeats.has_value();
        // A running beat loop shows its own length, anything else the length chosen for the next
        // one. With loopBeats at 4 and an 8 beat loop running the button reads "Loop 8", and "Loop
        // 4" once that loop ends.
        const int n = beatLoop ? *D.loopBeats : loopBeats;
        const auto label = "Loop " + juce::String (n);
        if (label != loopButton.label || loopButton.active != D.loopActive)
        {
            loopButton.label = label;
            loopButton.active = D.loopActive;
            loopButton.repaint();
        }
    }

    // 11. Effect amount bars.
    const double amounts[] = { D.echoAmount, D.reverbAmount, D.crushAmount };
    // Both arrays and effectAmountBars share the order echo, reverb, crush. Changing one of them
    // means changing all three.
    const bool switches[] = { D.echoOn, D.reverbOn, D.crushOn };
    for (int k = 0; k < 3; ++k)
    {
        auto& bar = effectAmountBars[(size_t) k];
        if (bar.active != switches[k])
        {
            bar.active = switches[k];
            bar.repaint();
        }
        // A bar that is being dragged keeps its own value so that the refresh doesn't pull against
        // the mouse. Its on or off state is still updated above.
        if (!bar.isMouseButtonDown() && std::isfinite (amounts[k]) && std::abs (bar.value - amounts[k]) > 0.000001)
        {
            bar.value = amounts[k];
            bar.repaint();
        }
    }

    // 12. The header's texts, folded into one key.
    {
        // Whatever the header, the stems caption and the status pill draw from changing state has
        // to be part of this key, or of timeKey for the remaining time. A value left out would
        // stay on screen until something else repaints that area.
        juce::String key;
        if (track != nullptr)
            key << track->title << "|" << track->artist << "|" << track->key;
        const auto bpm = decks.currentBpm (deck);
        // Two decimals are finer than the one the header shows, yet coarse enough that tiny tempo
        // changes don't repaint it.
        key << "|" << juce::String (bpm.value_or (0.0), 2) << (int) (D.tempoMatched || D.syncLock) << "|" << D.status;
        double progress = 0;
        const auto media = E.media;
        if (media != nullptr && media->ready.load (std::memory_order_relaxed))
        {
            const auto length = media->length.load (std::memory_order_relaxed);
            progress = length > 0 ? (double) media->decodedFrames.load (std::memory_order_relaxed) / (double) length : 1.0;
        }
        // Rounding the progress to one decimal limits decoding to the eleven steps from 0.0 to 1.0
        // instead of a new key on every tick.
        key << "|" << juce::String (progress, 1) << (int) (media != nullptr && media->ready.load (std::memory_order_relaxed))
            << (int) (media != nullptr && media->failed.load (std::memory_order_relaxed)) << "|" << juce::String (playLength (E, track), 3);
        if (track != nullptr)
        {
            auto& stems = decks.appState.stems;
            // Two decimals match the whole percents in the splitting caption, so the key changes
            // about once per percent.
            key << "|" << juce::String (track->stemProgress, 2) << (int) track->stemStatus << (int) E.hasStems
                << (int) stems.isSplitting (track->id) << (int) (stems.currentTrackId() == track->id) << stems.stemCountFor (track->id);
            const auto art = ArtworkCache::getInstance()->forTrack (track->id);
            // The pixel address and width stand for the image itself, so the header is redrawn
            // when the cache starts to return a different cover for the same track.
            key << "|" << (juce::int64) (juce::pointer_sized_int) art.getPixelData() << "x" << art.getWidth();
        }
        if (key != displayKey)
        {
            displayKey = key;
            repaint (headerArea);
            // Covers the status pill, which paintOverChildren draws from 28 to 6 px above the
            // bottom edge. Moving the pill higher than 40 px means enlarging this strip.
            repaint (getLocalBounds().removeFromBottom (juce::jmin (getHeight(), 40)));
            repaint (stemsCaptionArea);
        }

        // The remaining time, which changes every second while the deck plays.
        const double d = playLength (E, track);
        juce::String time = "-";
        // The "!" is only in the key and isn't drawn. It marks the last 30 seconds, where
        // paintHeader turns the time red, so that crossing the limit forces a repaint.
        if (track != nullptr && d > 0)
            time = deckpanel::remainingText (d, D.position) + (d - D.position < 30 ? "!" : "");
        if (time != timeKey)
        {
            timeKey = time;
            repaint (timeArea);
        }
    }

    // 13. The slower repaints, each only when what it shows has changed.
    if (tick % 6 == 0)
    {
        // Compares the formatted text, so a pitch change too small to alter the shown decimal
        // costs no repaint.
        if (const auto pitch = deckpanel::pitchText (D.pitch); pitch != pitchKey)
        {
            pitchKey = pitch;
            repaint (pitchValueArea);
        }
        syncButton.refreshShown();
        playButton.refreshShown();
    }
    if (tick % 8 == 0)
    {
        // Every eighth tick is exactly when the blink in step 7 changes sides. The two eights have
        // to stay equal, or the blink would show late or unevenly.
        nextBeatButton.refreshShown();
        nextBarButton.refreshShown();
    }
    if (tick % 6 == 0)
    {
        refreshOverview();
        pitchRangeButton.refreshShown();
        headphoneCueKey.refreshShown();
        for (auto& b : hotCueButtons)
            b->refreshShown();
        for (auto& b : effectButtons)
            b->refreshShown();
        for (auto* b : { &echoLengthButton, &loopInButton, &loopOutButton, &reloopButton, &slipButton, &quantiseButton, &stemTargetButton })
            b->refreshShown();
        if (const auto size = juce::String (D.beatJumpBeats); size != jumpSizeButton.label)
        {
            jumpSizeButton.label = size;
            jumpSizeButton.repaint();
        }
        if (const auto target = decks.stemFocusLabel (deck).toUpperCase(); target != stemTargetButton.label)
        {
            stemTargetButton.label = target;
            stemTargetButton.repaint();
        }
    }
}

void DeckPanel::refreshOverview()
{
    const auto* track = decks.loadedTrack (deck);
    const auto& D = decks.decks[(size_t) deck];
    const auto area = overviewArea.toFloat();

    // Everything but the play mark: the waveform, the cue marks, the area.
    juce::String marks;
    double T = 0;
    if (track != nullptr)
    {
        const auto& waveform = decks.appState.library.waveform (track->id);
        T = track->duration;
        // The same fallback as in drawOverview, so that the repainted strip lies where the mark is
        // drawn: 3000 points at 10 per second give 300 seconds. The negated test also catches a
        // NaN duration.
        if (!(T > 0) && waveform.pointsPerSecond > 0)
            T = (double) waveform.size() / waveform.pointsPerSecond;
        marks << track->id << ":" << (int) waveform.size() << ":" << T;
        // An empty slot still writes a "-", so the same position moved from one pad to another
        // gives a different key.
        for (const auto& cue : D.hotCues)
            marks << "|" << (cue.has_value() ? juce::String (*cue, 6) : juce::String ("-"));
        marks << "|" << juce::String (decks.cuePoint (deck), 6);
    }
    // Added for an empty deck too, so that unloading a track or moving the overview changes the
    // key.
    marks << "|" << overviewArea.toString();

    float playX = 0;
    if (T > 0)
    {
        const float x0 = area.getX() + 2.0f;
        const float w0 = juce::jmax (area.getWidth() - 4.0f, 0.0f);
        // Uses the same 2 px inset as drawOverview. For an area at x 100 that is 404 wide, 75
        // seconds into 300 gives 102 + 0.25 * 400 = 202.
        playX = x0 + (float) juce::jlimit (0.0, 1.0, (std::isfinite (D.position) ? D.position : 0.0) / T) * w0;
    }

    if (marks != overviewMarksKey)
    {
        overviewMarksKey = marks;
        // The full repaint covers the play mark as well, so its position is stored here too;
        // otherwise the next strip would start from an outdated place.
        overviewPlayX = playX;
        repaint (overviewArea.expanded (0, 1));
        return;
    }
    if (playX != overviewPlayX)
    {
        // Only the stretch the play mark and the played shade moved over.
        const auto from = juce::jmin (playX, overviewPlayX) - 2.0f, to = juce::jmax (playX, overviewPlayX) + 2.0f;
        // Stored only after from and to have been worked out, since they need the old position.
        overviewPlayX = playX;
        // A move from 202 to 203.5 repaints 200 to 205.5: the mark reaches 1 px to each side, and
        // the rest is room for soft edges. The extra pixel above and below is there because the
        // mark sticks out of the area.
        repaint (juce::Rectangle<float> (from, area.getY() - 1.0f, to - from, area.getHeight() + 2.0f).getSmallestIntegerContainer());
    }
}

//==============================================================================
void DeckPanel::paint (juce::Graphics& g)
{
    const auto colour = deckColour();
    const int w = getWidth();
    auto& D = decks.decks[(size_t) deck];

    // 1. The static background.
    backgroundCache.paint (
        g, getLocalBounds(),
        [&] (juce::Graphics& ig)
        {
            Theme::setPanelRadius (*this, 16.0f);
            Theme::drawPanel (ig, getLocalBounds().toFloat(), 16.0f);
            ig.setColour (colour.withAlpha ((juce::uint8) 0xd9));
            // Inset by half of the 1.5 px line, so the outline isn't cut off at the panel's edge.
            ig.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.75f), 16.0f, 1.5f);
            ig.setColour (Theme::hairline);
            ig.fillRect (juce::Rectangle<float> (16.0f, (float) dividerY, (float) (w - 32), 1.0f));
            // An empty caption area means that the current layout has no room for the caption, so
            // it is left out.
            if (!pitchCaptionArea.isEmpty())
                Theme::drawCaption (ig, "Pitch", pitchCaptionArea.toFloat(), juce::Justification::centred, Theme::textSoft, 11.0f);
            if (!hotCueCaptionArea.isEmpty())
                Theme::drawCaption (ig, "Hot cues", hotCueCaptionArea.toFloat(), juce::Justification::centred, Theme::textSoft, 11.0f);
        });

    // What follows is drawn only where the repaint reaches: a tick that
    // repaints the jog wheel or a key doesn't lay out the header's texts.
    if (g.clipRegionIntersects (headerArea))
        paintHeader (g);

    // 8. Overview.
    if (g.clipRegionIntersects (overviewArea.expanded (2)))
        drawOverview (g);

    // 9. Stems caption.
    if (!stemsCaptionArea.isEmpty() && g.clipRegionIntersects (stemsCaptionArea))
        drawStemsCaption (g);

    // 10. Pitch readout.
    if (g.clipRegionIntersects (pitchValueArea))
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f, 2));
        g.drawText (deckpanel::pitchText (D.pitch), pitchValueArea, juce::Justification::centred, false);
    }
}

// Draws steps 2 to 7 of paint. The title, second line and tempo row are each cut from the top of
// the same rectangle, so their order in the code is their order on screen.
void DeckPanel::paintHeader (juce::Graphics& g)
{
    const auto colour = deckColour();
    auto& D = decks.decks[(size_t) deck];
    const auto& E = *decks.engine.decks[(size_t) deck];
    const auto* track = decks.loadedTrack (deck);

    // 2. Deck badge.
    g.setColour (colour);
    g.fillRoundedRectangle (badgeArea.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xd9000000));
    g.setFont (Theme::font (17.0f, 5));
    g.drawText (deck == 0 ? "A" : "B", badgeArea, juce::Justification::centred, false);

    // 3. Cover art.
    drawArtwork (g, artworkArea.toFloat(), track != nullptr ? ArtworkCache::getInstance()->forTrack (track->id) : juce::Image());

    // 4. Remaining time.
    const double d = playLength (E, track);
    g.setFont (Theme::font (compact ? 17.0f : 21.0f, 3));
    if (track == nullptr || !(d > 0))
    {
        g.setColour (Theme::text);
        g.drawText (juce::String::charToString (0x2014), timeArea, juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (d - D.position < 30 ? juce::Colour (0xffeb6663) : Theme::text);
        g.drawText (deckpanel::remainingText (d, D.position), timeArea, juce::Justification::centredRight, false);
    }

    // 5. Title line.
    auto title = titleArea.toFloat();
    g.setColour (Theme::text);
    g.setFont (titleFont());
    // The three rows take 24, 20 and 22 px, or 20, 16 and 16 in the compact form. Each is limited
    // to the height that is left, so a low title area shortens the last rows first.
    tunelark::drawText (g, track != nullptr ? track->title : juce::String ("Empty deck"),
                        title.removeFromTop (juce::jmin (title.getHeight(), compact ? 20.0f : 24.0f)), juce::Justification::centredLeft,
                        true);

    // 6. Second line.
    {
        const auto media = E.media;
        const bool failed = media != nullptr && media->failed.load (std::memory_order_relaxed);
        const bool ready = media != nullptr && media->ready.load (std::memory_order_relaxed);
        juce::String text;
        // Tested before the track, because a file that failed to decode also isn't ready and would
        // otherwise read as loading.
        if (failed)
            text = "Couldn't read this file";
        else if (track != nullptr)
            text = ready ? track->artist : juce::String::fromUTF8 ("Loading\xe2\x80\xa6");
        else
            text = "Drag a track here, or press A / B in the browser";
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (compact ? 12.0f : 14.0f, 0));
        g.drawText (text, title.removeFromTop (juce::jmin (title.getHeight(), compact ? 16.0f : 20.0f)), juce::Justification::centredLeft,
                    true);
    }

    // 7. Tempo, key and length.
    if (track != nullptr)
    {
        auto row = title.removeFromTop (juce::jmin (title.getHeight(), compact ? 16.0f : 22.0f));
        g.setFont (Theme::font (compact ? 12.0f : 14.0f, 2));
        const auto bpm = decks.currentBpm (deck);
        drawMetaSegment (g, row, (bpm ? juce::String (*bpm, 1) : juce::String::charToString (0x2014)) + " BPM",
                         D.tempoMatched || D.syncLock ? juce::Colour (0xff8cc9f2) : Theme::textDim);
        // Each separator is drawn together with the segment after it, so a missing key or length
        // leaves no stray dot.
        if (track->key.isNotEmpty())
        {
            drawMetaSeparator (g, row);
            drawMetaSegment (g, row, track->key, Theme::textDim);
        }
        if (d > 0)
        {
            drawMetaSeparator (g, row);
            drawMetaSegment (g, row, formatTime (d), Theme::textDim);
        }
    }
}

// Paints in layers: the cached waveform, the shade over the played part, the cue marks and last
// the play mark, which stays on top. What moves during playback is kept out of the cached image.
void DeckPanel::drawOverview (juce::Graphics& g)
{
    const auto* track = decks.loadedTrack (deck);
    const auto area = overviewArea.toFloat();
    if (track == nullptr)
    {
        g.setColour (juce::Colour (0xff101113).withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (area, 4.0f);
        return;
    }
    const auto colour = deckColour();
    auto& D = decks.decks[(size_t) deck];
    const auto& waveform = decks.appState.library.waveform (track->id);
    const auto points = (int) waveform.low.size();

    const auto key = track->id + ":" + juce::String (points);
    if (key != overviewKey)
    {
        // The point count is part of the key, so the image is dropped when the same track's
        // waveform changes size and not just when another track is loaded.
        overviewKey = key;
        overviewCache = {};
    }
    overviewCache.paint (
        g, overviewArea,
        [&] (juce::Graphics& ig)
        {
            const int aw = overviewArea.getWidth(), ah = overviewArea.getHeight();
            ig.setColour (juce::Colour (0xff101113).withAlpha ((juce::uint8) 0x8c));
            ig.fillRoundedRectangle (0.0f, 0.0f, (float) aw, (float) ah, 4.0f);
            const BandColours bands{ colour.withAlpha ((juce::uint8) 0xf2), juce::Colour (deck == 0 ? 0xccffb347 : 0xcc3fd6c6),
                                     juce::Colour (deck == 0 ? 0xd9ffe7a0 : 0xd9b8f7ec) };
            // The cached image has its own origin, so this starts at 0 and not at overviewArea.
            // The 2 px side inset has to match x0 and w0 below, or the marks would drift from the
            // waveform.
            drawWaveformWithGrid (ig, waveform, { 2.0f, 1.0f, (float) juce::jmax (aw - 4, 0), (float) juce::jmax (ah - 2, 0) }, colour, 0.0,
                                  0.0, std::nullopt, 0.0, false, { 1.0f, 1.0f, 1.0f }, bands);
        });

    double T = track->duration;
    if (!(T > 0) && waveform.pointsPerSecond > 0)
        T = points / waveform.pointsPerSecond;
    // Without a length no position can be mapped, and xOf would divide by zero, so the waveform
    // stays without marks.
    if (!(T > 0))
        return;
    const float x0 = area.getX() + 2.0f;
    const float w0 = juce::jmax (area.getWidth() - 4.0f, 0.0f);
    // Limits the result to the waveform, so a cue past the end is drawn at the right edge.
    const auto xOf = [&] (double p) { return x0 + (float) juce::jlimit (0.0, 1.0, p / T) * w0; };

    // A NaN position isn't caught by the limit in xOf, so it is replaced by 0 first.
    const float playX = xOf (std::isfinite (D.position) ? D.position : 0.0);
    g.setColour (juce::Colour (0xff191a1d).withAlpha ((juce::uint8) 0x8c));
    g.fillRect (juce::Rectangle<float> (x0, area.getY(), playX - x0, area.getHeight()));
    g.setColour (colour);
    for (const auto& cue : D.hotCues)
        if (cue.has_value())
            g.fillRect (juce::Rectangle<float> (xOf (*cue) - 0.5f, area.getY(), 1.0f, area.getHeight()));
    g.setColour (amber);
    g.fillRect (juce::Rectangle<float> (xOf (decks.cuePoint (deck)) - 0.5f, area.getY(), 1.0f, area.getHeight()));
    g.setColour (juce::Colours::white);
    g.fillRect (juce::Rectangle<float> (playX - 1.0f, area.getY() - 1.0f, 2.0f, area.getHeight() + 2.0f));
}

void DeckPanel::drawStemsCaption (juce::Graphics& g)
{
    const auto colour = deckColour();
    const auto* track = decks.loadedTrack (deck);
    const auto& E = *decks.engine.decks[(size_t) deck];
    auto& stems = decks.appState.stems;
    const auto area = stemsCaptionArea.toFloat();

    if (track != nullptr && (stems.isSplitting (track->id) || (track->stemStatus == tunelark::StemStatus::splitting && !E.hasStems)))
    {
        // A count below 1 means that none is known: the running split then says 4 and the queued
        // text leaves the number out.
        const int n = stems.stemCountFor (track->id);
        const bool current = stems.currentTrackId() == track->id;
        juce::String text;
        if (current)
            text = "Splitting into " + juce::String (n < 1 ? 4 : n) + " stems " + juce::String::charToString (0x00b7) + " " +
                   juce::String (juce::roundToInt (juce::jlimit (0.0, 1.0, track->stemProgress) * 100.0)) + "%";
        else
            text = n < 1 ? juce::String ("Queued") : "Queued (" + juce::String (n) + " stems)";
        // Leaves 5 px free at the bottom for the 3 px progress bar and a small gap.
        Theme::drawCaption (g, text, area.withTrimmedBottom (juce::jmin (5.0f, area.getHeight())), juce::Justification::centred, colour,
                            9.0f);
        if (current)
        {
            const float bh = juce::jmin (area.getHeight(), 3.0f);
            // In an area at least 3 px high the bar ends at the bottom edge. In a lower one it is
            // centred on the height there is.
            const float y = area.getBottom() - bh + (bh - 3.0f) / 2.0f;
            const float x = area.getCentreX() - 80.0f;
            g.setColour (Theme::control);
            g.fillRoundedRectangle (x, y, 160.0f, 3.0f, 1.5f);
            g.setColour (colour);
            // The bar is 160 px wide, so a progress of 0.25 fills 40 px.
            g.fillRoundedRectangle (x, y, (float) juce::jlimit (0.0, 1.0, track->stemProgress) * 160.0f, 3.0f, 1.5f);
        }
        return;
    }

    const juce::String dot = " " + juce::String::charToString (0x00b7) + " ";
    const auto text = E.hasStems ? "Stems" + dot + "tap to mute, hold to solo"
                                 : (track != nullptr ? "Stems" + dot + "tap a pad to split" : juce::String ("Stems"));
    // 9 px, like the splitting caption above: the design is drawn down to 0.85 of its size.
    Theme::drawCaption (g, text, area, juce::Justification::centred, Theme::textFaint, 9.0f);
}

void DeckPanel::paintOverChildren (juce::Graphics& g)
{
    const auto& D = decks.decks[(size_t) deck];
    if (dropHighlight)
    {
        g.setColour (deckColour());
        // Inset by half of the 3 px line so that the whole outline stays inside the panel.
        g.drawRoundedRectangle (1.5f, 1.5f, (float) getWidth() - 3.0f, (float) getHeight() - 3.0f, 22.0f, 3.0f);
    }
    if (D.status.isNotEmpty())
    {
        const auto font = Theme::font (11.0f, 2);
        g.setFont (font);
        // The pill leaves 10 px on each side of the text and of the panel. A longer status is
        // shortened with an ellipsis when it is drawn.
        const float pw = juce::jmin ((float) getWidth() - 20.0f, font.getStringWidthFloat (D.status) + 20.0f);
        const juce::Rectangle<float> pill ((float) getWidth() / 2.0f - pw / 2.0f, (float) getHeight() - 28.0f, pw, 22.0f);
        g.setColour (amber);
        g.fillRoundedRectangle (pill, 11.0f);
        g.setColour (juce::Colours::black);
        g.drawText (D.status, pill, juce::Justification::centred, true);
    }
}

juce::Font DeckPanel::titleFont() const
{
    // Used both to draw the title and to measure it in getTooltip, so the tooltip's idea of what
    // fits agrees with the header in both layouts.
    return Theme::font (compact ? 15.0f : 18.0f, 3);
}

juce::String DeckPanel::getTooltip()
{
    const auto* track = decks.loadedTrack (deck);
    // An empty string means no tooltip, which is the answer for an empty deck and for a title that
    // fits.
    if (track == nullptr || titleFont().getStringWidthFloat (track->title) <= (float) titleArea.getWidth())
        return {};
    return track->artist.isEmpty() ? track->title : track->title + " " + juce::String::charToString (0x2014) + " " + track->artist;
}
