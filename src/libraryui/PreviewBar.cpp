/*
 * Draws the previewed track's bar and turns the mouse into calls on the preview player. resized()
 * works out the strip, which paint() fills with the waveform and which pressAt() and dragTo() use
 * to turn an x into a fraction of the track. Track, position and length are asked of the
 * application state at each use, so the bar holds nothing but layout, hover and drag flags. A
 * press goes either to the play button or to the strip, and the drag flag it sets decides whether
 * later moves seek.
 */
#include "libraryui/PreviewBar.h"

#include "app/AppState.h"
#include "libraryui/WaveformPainters.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// At full width the strip starts at 14 + 294 = 308. The title and artist end at 252 and the
// elapsed time starts at 256, so changing leftBlock alone can make them overlap.
constexpr int playX = 14, playSize = 26, leftBlock = 294, timeColumn = 44;
} // namespace

PreviewBar::PreviewBar (AppState& s) : state (s)
{
    setComponentID ("PreviewBar");
    closeButton.iconKind = Theme::Icon::stop;
    closeButton.colour = juce::Colour (0xff8a8e96);
    closeButton.setTooltip ("Stop and close the preview");
    // stop() also empties the current track id, after which paint() draws only the top line.
    closeButton.onClick = [this] { state.preview.stop(); };
    addAndMakeVisible (closeButton);
}

double PreviewBar::positionSeconds() const
{
    // The transport's rate is 0 until the audio device has prepared it.
    if (state.preview.getTransport().getSampleRate() <= 0 || !state.preview.hasSource())
        return 0.0;
    return state.preview.positionSeconds();
}

double PreviewBar::durationSeconds() const
{
    if (state.preview.getTransport().getSampleRate() > 0 && state.preview.hasSource())
    {
        const double length = state.preview.lengthSeconds();
        if (length > 0)
            return length;
    }
    const auto& id = state.preview.currentTrackId();
    const auto* track = state.library.findTrack (id);
    if (track == nullptr)
        return 0.0;
    if (track->duration > 0)
        return track->duration;
    // The overview gives a length from its point count: 3000 points at 10 per second make 300
    // seconds.
    const auto& waveform = state.library.waveform (id);
    if (!waveform.empty() && waveform.pointsPerSecond > 0)
        return (double) waveform.size() / waveform.pointsPerSecond;
    return 0.0;
}

bool PreviewBar::inPlayButton (juce::Point<int> p) const
{
    const int c = (getHeight() - playSize) / 2;
    return p.x >= playX && p.x < playX + playSize && p.y >= c && p.y < c + playSize;
}

void PreviewBar::resized()
{
    // Space is taken off from the right, then the left. At a width of 800, usable is 772 wide, the
    // close button leaves 750, the gap 740, the time column 696, and the strip gets 402, from 308
    // to 710. The jmin() calls let a narrow bar end with a strip of width 0 instead of a negative
    // one.
    const int W = getWidth(), H = getHeight();
    juce::Rectangle<int> usable (14, 0, juce::jmax (W - 28, 0), H);
    const auto closeSlot = usable.removeFromRight (juce::jmin (22, usable.getWidth()));
    closeButton.setBounds (closeSlot.getCentreX() - 11, (H - 22) / 2, 22, 22);
    usable.removeFromRight (juce::jmin (10, usable.getWidth()));
    usable.removeFromRight (juce::jmin (timeColumn, usable.getWidth()));
    const int block = juce::jmin (usable.getWidth(), leftBlock);
    strip = { 14 + block, (H - 30) / 2, usable.getWidth() - block, 30 };
}

void PreviewBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, 0, W, 1);

    const auto& id = state.preview.currentTrackId();
    const auto* track = state.library.findTrack (id);
    if (id.isEmpty() || track == nullptr)
        return;

    const auto& waveform = state.library.waveform (id);
    const double d = durationSeconds();
    const double position = positionSeconds();
    const bool playing = state.preview.isPlaying();

    const int c = (H - playSize) / 2;
    // Hovering only brightens the button while it shows the play icon; during playback it is
    // already at full strength.
    const float alpha = playing ? 1.0f : (hovered ? 0.70f : 0.55f);
    g.setColour (juce::Colour (0xff8cc9f2).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    g.fillEllipse ((float) playX, (float) c, (float) playSize, (float) playSize);
    // The pause icon is centred on x = 27, the middle of the button; the play triangle sits one
    // pixel further right.
    const float nudge = playing ? 0.0f : 1.0f;
    Theme::drawIcon (g, playing ? Theme::Icon::pause : Theme::Icon::play, { 21.8f + nudge, (float) c + 7.8f, 10.4f, 10.4f },
                     juce::Colour (0xb2000000), 1.6f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, 2));
    tunelark::drawText (g, track->title, juce::Rectangle<int> (52, 4, 200, juce::jmax (H / 2 - 4, 0)), juce::Justification::bottomLeft,
                        true);
    g.setColour (juce::Colour (0xff8a8e96));
    g.setFont (Theme::font (11.5f));
    tunelark::drawText (g, track->artist, juce::Rectangle<int> (52, H / 2 + 1, 200, juce::jmax (H - (H / 2 + 1), 0)),
                        juce::Justification::topLeft, true);

    g.setFont (Theme::monoFont (11.5f));
    g.setColour (juce::Colour (0xffc4c7cd));
    g.drawText (formatTime (position), juce::Rectangle<int> (strip.getX() - 52, 0, 44, H), juce::Justification::centredRight, true);

    // The line sits at the position's fraction of the track, whatever the
    // overview's own length.
    const double fraction = position / juce::jmax (d, 0.001);
    // With a 200 s track at 50 s the fraction is 0.25, so an overview covering 198 s gets its line
    // at 49.5 s. The 0.001 above keeps an unknown length of 0 from dividing by zero.
    const double overviewLength = waveform.pointsPerSecond > 0 ? (double) waveform.size() / waveform.pointsPerSecond : 0.0;
    const auto area = strip.toFloat();
    drawWaveformWithGrid (g, waveform, area, juce::Colour (0xffff713b), 0.0, 0.0, std::nullopt, overviewLength * fraction, true);
    if (!(overviewLength > 0.0))
    {
        // No overview: the painter draws only the centre line, so the position goes on top here.
        g.setColour (Theme::error);
        g.fillRect (juce::Rectangle<float> (area.getX() + (float) (area.getWidth() * juce::jlimit (0.0, 1.0, fraction)) - 1.0f, area.getY(),
                                            2.0f, area.getHeight()));
    }

    g.setColour (juce::Colour (0xff8a8e96));
    g.drawText (formatTime (d), juce::Rectangle<int> (strip.getRight() + 8, 0, 44, H), juce::Justification::centredLeft, true);
}

void PreviewBar::pressAt (juce::Point<int> p)
{
    if (inPlayButton (p))
    {
        auto& player = state.preview;
        if (player.isPlaying())
            player.pause();
        else if (player.hasSource())
            player.resume();
        // pause() and resume() only switch the transport, so the listeners have to be told here.
        if (player.onChange)
            player.onChange();
        return;
    }
    // A press outside the strip clears the flag, which makes dragTo() return at once. A press
    // inside seeks straight away, without waiting for a move.
    dragging = strip.contains (p);
    dragTo (p.x);
}

void PreviewBar::dragTo (int x)
{
    // A strip without width would divide by zero, and the player ignores seeks until the device
    // rate is known.
    if (!dragging || strip.getWidth() < 1 || state.preview.getTransport().getSampleRate() <= 0)
        return;
    // Once begun, a drag may leave the strip: the fraction is held at either end. With the strip
    // at 308 and 402 wide, x = 509 gives 0.5.
    const double f = juce::jlimit (0.0, 1.0, (double) (x - strip.getX()) / (double) strip.getWidth());
    state.preview.seekToFraction (f);
    repaint();
}

void PreviewBar::mouseDown (const juce::MouseEvent& e)
{
    pressAt (e.getPosition());
}
void PreviewBar::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.x);
}
void PreviewBar::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void PreviewBar::mouseMove (const juce::MouseEvent& e)
{
    const bool over = inPlayButton (e.getPosition());
    // Mouse moves come often; only crossing the button's edge needs a repaint.
    if (over != hovered)
    {
        hovered = over;
        repaint();
    }
}

void PreviewBar::mouseExit (const juce::MouseEvent&)
{
    if (hovered)
    {
        hovered = false;
        repaint();
    }
}
