// How the groove lanes draw: ruler, lane headers, bar cells, clips with their
// waveforms, take progress, drop outline, playhead and the empty hint.
#include "sampler/groove/GrooveLanes.h"

#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/SamplerStudioFiles.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>
#include <cstring>

using namespace tunelark::sampler;

namespace tunelark::sampler
{
// Adds a part for each setting that differs from its neutral value, then trims the spaces left at
// the end, so an unchanged clip gives an empty string and paintClip draws no pill. A reversed clip
// at 2 semitones and -3 dB reads "REV  +2 ST  -3.0 dB".
juce::String clipSettingsLabel (const Clip& clip)
{
    juce::String label;
    if (clip.reverse)
        label << "REV  ";
    if (clip.semitones != 0 || clip.cents != 0)
    {
        // The sign belongs to the whole pitch, so -25 cents is -0.25, not +0.25.
        const int total = clip.semitones * 100 + clip.cents;
        // The magnitude is taken after semitones and cents are summed: -1 semitone and +50 cents
        // make -50, shown as "-0.50".
        const int magnitude = std::abs (total);
        label << (total < 0 ? "-" : "+");
        // Padding to two digits keeps small cents apart from large ones: 2 semitones and 5 cents
        // are 205 and read "2.05", where unpadded they would read "2.5". Whole semitones drop the
        // decimals.
        if (clip.cents != 0)
            label << juce::String (magnitude / 100) << "." << juce::String (magnitude % 100).paddedLeft ('0', 2);
        else
            label << juce::String (std::abs (clip.semitones));
        label << " ST  ";
    }
    if (clip.gainDb != 0)
        label << (clip.gainDb > 0 ? "+" : "") << juce::String (clip.gainDb, 1) << " dB";
    return label.trim();
}

// Splits the audio into 512 near-equal stretches and keeps the highest absolute sample of each,
// over at most the first two channels. A buffer that is empty, has no channels or is marked
// cleared returns 512 zeros, so the result has the same size whatever the input.
std::vector<float> phraseOverview (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> peaks (512, 0.0f);
    // The length is widened to 64 bits because j * len outgrows an int: 511 times 10,000,000
    // samples is about 5.1 billion.
    const juce::int64 len = audio.getNumSamples();
    const int channels = std::min (audio.getNumChannels(), 2);
    if (len < 1 || channels < 1 || audio.hasBeenCleared())
        return peaks;
    for (juce::int64 j = 0; j < 512; ++j)
    {
        const auto start = j * len / 512;
        // With 1000 samples, bin 1 covers samples 1 and 2. With 100 samples many bins would be
        // empty, so a bin takes at least one sample and neighbours share it; the outer min keeps
        // the end within the buffer.
        const auto end = std::min (std::max ((j + 1) * len / 512, start + 1), len);
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (ch) + start, (int) (end - start));
            peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
        }
        peaks[(size_t) j] = std::min (peak, 1.0f);
    }
    return peaks;
}
} // namespace tunelark::sampler

namespace
{
juce::Colour laneColour (const GrooveTrack& track, int lane)
{
    if (track.recording)
        return Theme::info;
    return lane % 2 == 1 ? Theme::deckB : Theme::deckA;
}

juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

void drawLaneKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& caption, bool lit, juce::Colour colour)
{
    g.setColour (lit ? colour : Theme::controlHover);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (lit ? Theme::bg : Theme::textDim);
    g.setFont (Theme::font (caption.length() < 3 ? 9.0f : 7.5f, 4));
    g.drawText (caption, r, juce::Justification::centred, true);
}

// A key of the second row: always lit, in the raised colour brightened so that
// each channel c becomes 255 - (255 - c) / 1.3.
juce::Colour secondRowColour()
{
    const auto c = Theme::controlHover;
    const auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.3); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()));
}

// Modification time and size together tell one state of a phrase file from another. A name that
// leads to no existing file gives { 0, 0 }, so a file that appears or vanishes counts as a change
// too.
std::pair<juce::int64, juce::int64> fileStamp (const juce::String& name)
{
    const auto file = studiofiles::fileIn (studiofiles::phrasesFolder(), name);
    if (file == juce::File() || !file.existsAsFile())
        return { 0, 0 };
    return { file.getLastModificationTime().toMilliseconds(), file.getSize() };
}
} // namespace

// Returns the peaks from the cache, or decodes the file and fills the cache, or gives null when
// decoding fails. The pointer leads into studio.phrasePeaks, so use it before that entry can be
// removed. A cached entry is returned without a look at the file: new audio under the same name
// shows once the entry is dropped or replaced.
const std::vector<float>* GrooveScreen::Lanes::overviewFor (const Phrase& phrase)
{
    if (const auto found = studio.phrasePeaks.find (phrase.file); found != studio.phrasePeaks.end())
        return &found->second;

    // A file that would not decode is not decoded again on every repaint;
    // once it changes (rewritten, relinked under the same name) it is tried anew.
    const auto stamp = fileStamp (phrase.file);
    if (const auto failed = undecodable.find (phrase.file); failed != undecodable.end() && failed->second == stamp)
        return nullptr;

    ++overviewAttempts;
    const auto* audio = studio.loadPhraseAudio (phrase.file);
    if (audio == nullptr)
    {
        // The stamp was read before decoding, so a file rewritten in the meantime no longer
        // matches it and gets another try.
        undecodable[phrase.file] = stamp;
        return nullptr;
    }
    undecodable.erase (phrase.file);
    ++overviewsComputed;
    return &(studio.phrasePeaks[phrase.file] = phraseOverview (audio->buffer));
}

namespace
{
// FNV-1a over what the still part of the drawing reads.
struct Hasher
{
    std::uint64_t value = 1469598103934665603ull;
    void bytes (const void* data, size_t size)
    {
        const auto* b = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ b[i]) * 1099511628211ull;
    }
    template <typename T>
    void add (T v)
    {
        // Hashes the raw memory of the value, which suits plain numbers; a type holding pointers
        // or padding could give a key that changes without cause. juce::String goes to the
        // overload below, which hashes the text.
        bytes (&v, sizeof (v));
    }
    void add (const juce::String& text)
    {
        const auto* utf8 = text.toRawUTF8();
        // The closing zero byte is included so that field borders count: without it "ab" then "c"
        // would hash like "a" then "bc".
        bytes (utf8, std::strlen (utf8) + 1);
    }
};
} // namespace

// paint and repaintChanged compare this key with the stored one to decide whether the kept image
// still holds. Whatever paintStill, paintLane or paintClip come to read from the groove or the
// studio must be added here, or a change to it leaves the old picture standing.
std::uint64_t GrooveScreen::Lanes::stillKey (float scale) const
{
    Hasher h;
    const auto& groove = studio.groove;
    h.add (getWidth());
    h.add (getHeight());
    h.add (scale);
    h.add (groove.bars);
    for (const auto& t : groove.tracks)
    {
        h.add (t.name);
        h.add (t.volume);
        h.add (t.pan);
        h.add ((int) t.mute | (int) t.solo << 1 | (int) t.recording << 2 | (int) t.stereo << 3 | (int) t.monitor << 4);
        h.add (t.input);
        h.add (t.clips.size());
        for (const auto& c : t.clips)
        {
            h.add (c.phrase);
            h.add (c.bar);
            h.add (c.bars);
            h.add (c.trimStart);
            h.add (c.trimEnd);
            h.add (c.offset);
            h.add (c.gainDb);
            h.add (c.fadeIn);
            h.add (c.fadeOut);
            h.add ((int) c.reverse);
            h.add (c.semitones);
            h.add (c.cents);
        }
    }
    for (const auto& p : groove.phrases)
    {
        h.add (p.id);
        h.add (p.name);
        h.add (p.file);
        h.add (p.bars);
        h.add (p.layers.size());
        // An overview that is added or dropped changes how clips of this phrase draw, although the
        // groove itself stays the same.
        h.add ((int) studio.phrasePeaks.count (p.file));
    }
    h.add (studio.selectedPhrase);
    h.add (studio.selectedClipTrack);
    h.add (studio.selectedClipBar);
    h.add (studio.armedTrack);
    for (const auto& id : studio.missingPhrases)
        h.add (id);
    // A file that would not decode is looked at again once it changes.
    for (const auto& [file, stamp] : undecodable)
    {
        const auto now = fileStamp (file);
        // The key takes in just the answer, changed or not: it holds steady while the file is
        // untouched and differs once it is rewritten, which makes paint redraw and overviewFor try
        // again.
        h.add (now.first != stamp.first || now.second != stamp.second);
    }
    return h.value;
}

// Counts lit segments so that repaintChanged can skip level changes that would not show: 0.32 and
// 0.38 both light four. The strict comparison matches the one in paintLaneMotion; if the two part,
// the meter misses repaints.
int GrooveScreen::Lanes::litSegments (int lane) const
{
    const float level =
        lane >= 0 && lane < tunelark::sampler::GrooveEngine::maxLanes ? studio.grooveEngine.laneMeters[(size_t) lane].load() : 0.0f;
    int lit = 0;
    for (int k = 0; k < 10; ++k)
        lit += level > (float) k / 10.0f ? 1 : 0;
    return lit;
}

// Repeats the meter geometry of paintLaneMotion, and the two must change together or parts of the
// meter stay stale.
juce::Rectangle<int> GrooveScreen::Lanes::meterArea (int lane) const
{
    const float h = std::max (laneHeight() - 4.0f, 0.0f);
    // Ten segments and nine gaps of 2 fill h - 16: at h = 80 that is (64 - 18) / 10 = 4.6 each.
    // Short lanes stop at 3, so their meter can run past the lane's bottom.
    const float G = std::max ((std::max (h - 16.0f, 0.0f) - 18.0f) / 10.0f, 3.0f);
    return juce::Rectangle<float> (152.0f, laneTop (lane) + 10.0f, 4.0f, 10.0f * (G + 2.0f)).getSmallestIntegerContainer().expanded (1);
}

// Gives the rectangle of the take in progress, or an empty one when there is no take, it belongs
// to another lane or it has no length yet. paintLaneMotion works out the same box by the same
// steps; change both together, or the area repainted and the area drawn part.
juce::Rectangle<float> GrooveScreen::Lanes::takeBox (int lane) const
{
    const auto* take = studio.grooveEngine.takeSlot.owned.get();
    if (take == nullptr || studio.takeContext.track != lane)
        return {};
    // Samples per bar: four beats last 240 / bpm seconds, so 120 BPM at 48000 Hz gives 2 * 48000 =
    // 96000. The floor of 1 BPM avoids dividing by zero.
    const double s = 240.0 / std::max (studio.groove.bpm, 1.0) * studio.grooveEngine.sampleRate.load();
    auto elapsed = std::max (take->progress.load() - take->start, (std::int64_t) 0);
    // A looped take draws its current pass, so the box starts over after passLength samples; the
    // floor of 1 keeps the remainder from dividing by zero.
    if (studio.takeContext.loop)
        elapsed %= std::max (take->passLength, (std::int64_t) 1);
    const double a = studio.takeContext.bar + studio.takeContext.offset / s;
    // Growth stops at passSamples and at the groove's last bar. From bar 2 with no offset, 48000
    // samples at 96000 per bar give a = 2 and e = 2.5.
    const double e = std::min (a + (double) std::min ((std::int64_t) take->passSamples, elapsed) / s, (double) studio.groove.bars);
    if (!(e > a))
        return {};
    const float bw = barWidth(), lh = laneHeight();
    return { headerWidth + (float) a * bw + 1.5f, laneTop (lane) + 4.0f, std::max ((float) (e - a) * bw - 3.0f, 0.0f),
             std::max (lh - 4.0f - 4.0f, 0.0f) };
}

juce::Rectangle<int> GrooveScreen::Lanes::takeArea (int lane) const
{
    const auto box = takeBox (lane);
    return box.isEmpty() ? juce::Rectangle<int>() : box.getSmallestIntegerContainer().expanded (2);
}

juce::Rectangle<int> GrooveScreen::Lanes::playheadArea() const
{
    // A stopped groove has an empty area, so stopping counts as a move and repaintChanged clears
    // the last playhead.
    if (!studio.grooveEngine.playing.load())
        return {};
    const auto position = (float) studio.grooveEngine.playPhase.load();
    const int n = (int) studio.groove.tracks.size();
    return juce::Rectangle<float> (headerWidth + (float) studio.groove.bars * barWidth() * position - 1.0f, 0.0f, 2.0f,
                                   rulerHeight + (float) n * laneHeight())
        .getSmallestIntegerContainer()
        .expanded (1, 0);
}

// Compares what the moving parts would show now with what was recorded on the last call, and
// repaints just the areas that differ; a change to the still part repaints the whole component.
void GrooveScreen::Lanes::repaintChanged()
{
    const int n = std::min ((int) studio.groove.tracks.size(), (int) shownMeters.size());
    const auto playhead = playheadArea();
    std::array<int, 12> meters{};
    std::array<juce::Rectangle<int>, 12> takes{};
    for (int i = 0; i < n; ++i)
    {
        meters[(size_t) i] = litSegments (i);
        takes[(size_t) i] = takeArea (i);
    }

    // A change to what the kept drawing shows: all of it again.
    const bool stillChanged = !stillLayer.isValid() || stillKey (stillLayerScale) != stillLayerKey;
    // The key is taken at the scale of the last paint, as there is no drawing context here to ask.
    // While shownKnown is false there is nothing to compare with, so the whole component is
    // repainted.
    if (!shownKnown || stillChanged)
        repaint();
    else
    {
        if (playhead != shownPlayhead)
        {
            // The old place has to be repainted to wipe the line, the new one to draw it; an empty
            // rectangle asks for nothing.
            repaint (shownPlayhead);
            repaint (playhead);
        }
        for (int i = 0; i < n; ++i)
        {
            if (meters[(size_t) i] != shownMeters[(size_t) i])
                repaint (meterArea (i));
            if (takes[(size_t) i] != shownTakes[(size_t) i])
            {
                repaint (shownTakes[(size_t) i]);
                repaint (takes[(size_t) i]);
            }
        }
    }
    shownKnown = true;
    shownPlayhead = playhead;
    shownMeters = meters;
    shownTakes = takes;
}

void GrooveScreen::Lanes::paint (juce::Graphics& g)
{
    const auto& groove = studio.groove;
    const int n = (int) groove.tracks.size();
    const int bars = groove.bars;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float bw = barWidth();

    // The still part (ruler, headers, cells, clips) is drawn into an image
    // once per change and copied on the 33 ms ticks; the moving parts
    // (meters, take progress, drop outline, playhead) go over it each time.
    if (getWidth() > 0 && getHeight() > 0)
    {
        // The image is made in physical pixels to stay sharp: 800 px at scale 2 gives 1600, drawn
        // back at half size below. The scale is stored because repaintChanged needs it for its
        // key.
        const float scale = std::max (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
        stillLayerScale = scale;
        const auto key = stillKey (scale);
        if (!stillLayer.isValid() || key != stillLayerKey)
        {
            stillLayer = juce::Image (juce::Image::ARGB, std::max (juce::roundToInt (W * scale), 1),
                                      std::max (juce::roundToInt (H * scale), 1), true);
            {
                juce::Graphics still (stillLayer);
                still.addTransform (juce::AffineTransform::scale (scale));
                paintStill (still);
            }
            ++stillLayerRenders;
            // With the key from before drawing, a phrase whose overview was just computed would
            // differ at the next tick, and the same image would be rendered twice.
            stillLayerKey = stillKey (scale); // the drawing may have added overviews
        }
        g.drawImageTransformed (stillLayer, juce::AffineTransform::scale (1.0f / scale));
    }

    // Only the lanes a repaint reaches draw their moving parts.
    for (int i = 0; i < n; ++i)
        if (g.clipRegionIntersects (juce::Rectangle<float> (0.0f, laneTop (i), W, laneHeight()).getSmallestIntegerContainer().expanded (2)))
            paintLaneMotion (g, i, bars);

    // Playhead.
    if (studio.grooveEngine.playing.load())
    {
        const auto position = (float) studio.grooveEngine.playPhase.load();
        g.setColour (Theme::red);
        g.fillRect (headerWidth + (float) bars * bw * position - 1.0f, 0.0f, 2.0f, rulerHeight + (float) n * laneHeight());
    }

    if (groove.phrases.empty())
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (13.0f, 0));
        // On as many lines as the lanes' width needs: the whole hint, never cut.
        g.drawFittedText ("Make a phrase on the left, then click a bar (or drag the phrase here) to place it",
                          juce::Rectangle<float> (headerWidth + 12.0f, 0.0f, std::max (W - headerWidth - 24.0f, 0.0f), H).toNearestInt(),
                          juce::Justification::centred, 3, 1.0f);
    }
}

void GrooveScreen::Lanes::paintStill (juce::Graphics& g)
{
    const auto& groove = studio.groove;
    const int n = (int) groove.tracks.size();
    const int bars = groove.bars;
    const float W = (float) getWidth();
    const float bw = barWidth();

    // Ruler.
    g.setFont (Theme::monoFont (10.0f, 4));
    for (int b = 0; b < bars; ++b)
    {
        // Bars 1, 5, 9 and so on keep their number at any width; the others need more than 22 px
        // per bar, or the numbers would crowd.
        if (b % 4 != 0 && !(bw > 22.0f))
            continue;
        g.setColour (b % 4 == 0 ? Theme::textDim : Theme::textFaint);
        g.drawText (juce::String (b + 1), juce::Rectangle<float> (headerWidth + (float) b * bw + 3.0f, 0.0f, 30.0f, 24.0f),
                    juce::Justification::centredLeft, true);
    }

    // Solo has to be known before the first lane is drawn, since a soloed lane further down dims
    // the ones above it.
    bool anySolo = false;
    for (const auto& t : groove.tracks)
        anySolo = anySolo || t.solo;
    for (int i = 0; i < n; ++i)
        paintLane (g, i, W, bars, anySolo);
}

void GrooveScreen::Lanes::paintLane (juce::Graphics& g, int i, float W, int bars, bool anySolo)
{
    const auto& track = studio.groove.tracks[(size_t) i];
    const float lh = laneHeight();
    const float T = laneTop (i);
    const float h = std::max (lh - 4.0f, 0.0f);
    const float bw = barWidth();
    // Solo outranks mute: once a lane is soloed, lanes without solo are dimmed, and a lane both
    // soloed and muted draws as audible.
    const bool audible = anySolo ? track.solo : !track.mute;
    const auto colour = laneColour (track, i);

    // Header panel and colour strip.
    const float panelWidth = std::min (std::max (W, 0.0f), 160.0f);
    g.setColour (Theme::control);
    g.fillRoundedRectangle (0.0f, T + 2.0f, panelWidth, h, 8.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, T + 8.0f, 3.0f, std::max (h - 12.0f, 0.0f), 1.5f);

    g.setColour (audible ? Theme::text : Theme::textFaint);
    g.setFont (Theme::font (12.5f, 2));
    tunelark::drawText (g, track.name,
                        juce::Rectangle<float> (10.0f, T + 8.0f, std::max (std::max (std::min (W, 160.0f) - 20.0f, 0.0f) - 72.0f, 0.0f),
                                                std::min (18.0f, std::max (h - 12.0f, 0.0f))),
                        juce::Justification::centredLeft, true);

    drawLaneKey (g, { 76.0f, T + 8.0f, 20.0f, 17.0f }, "R", i == studio.armedTrack, Theme::red);
    drawLaneKey (g, { 100.0f, T + 8.0f, 20.0f, 17.0f }, "M", track.mute, Theme::warning);
    drawLaneKey (g, { 124.0f, T + 8.0f, 20.0f, 17.0f }, "S", track.solo, Theme::info);

    if (secondRowLive (i))
    {
        const auto keyColour = secondRowColour();
        drawLaneKey (g, { 10.0f, T + 29.0f, 40.0f, 14.0f }, track.input == 1 ? "IN 1-2" : "MIC", true, keyColour);
        drawLaneKey (g, { 54.0f, T + 29.0f, 46.0f, 14.0f }, track.stereo ? "STEREO" : "MONO", true, keyColour);
        drawLaneKey (g, { 104.0f, T + 29.0f, 30.0f, 14.0f }, "MON", track.monitor, Theme::deckB);
    }

    // Volume and pan.
    const float Y = T + std::max (h - 12.0f, 0.0f);
    g.setColour (Theme::bg);
    g.fillRoundedRectangle (10.0f, Y, 77.72f, 6.0f, 3.0f);
    g.fillRoundedRectangle (101.12f, Y, 42.88f, 6.0f, 3.0f);
    g.setColour (withAlphaByte (colour, audible ? 0xe6 : 0x59));
    g.fillRoundedRectangle (10.0f, Y, std::max ((float) track.volume * 77.72f, 0.0f), 6.0f, 3.0f);
    g.setColour (Theme::textDim);
    // Pan from -1 to 1 maps onto the bar's width: 0 lands 21.44 px in, and the 1.5 centres the 3
    // px mark on it.
    g.fillRect (101.12f + ((float) track.pan + 1.0f) / 2.0f * 42.88f - 1.5f, Y - 1.0f, 3.0f, 8.0f);
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (7.5f, 4));
    g.drawText ("VOL", juce::Rectangle<float> (10.0f, Y - 10.0f, 77.72f, 9.0f), juce::Justification::centredLeft, false);
    g.drawText ("PAN", juce::Rectangle<float> (101.12f, Y - 10.0f, 42.88f, 9.0f), juce::Justification::centredLeft, false);

    // Bar cells, alternating in blocks of four.
    // Whole-pixel cells fill as plain spans, far cheaper than antialiased edges.
    juce::RectangleList<int> lightCells, darkCells;
    // Bit 2 of the bar index flips after four bars: 0 to 3 are dark, 4 to 7 light, 8 to 11 dark
    // again.
    for (int b = 0; b < bars; ++b)
        ((b & 4) != 0 ? lightCells : darkCells)
            .addWithoutMerging (
                juce::Rectangle<float> (headerWidth + (float) b * bw + 0.5f, T + 2.0f, std::max (bw - 1.0f, 0.0f), h).toNearestInt());
    g.setColour (withAlphaByte (Theme::control, 0x8c));
    g.fillRectList (lightCells);
    g.setColour (withAlphaByte (Theme::control, 0x52));
    g.fillRectList (darkCells);

    for (const auto& clip : track.clips)
        paintClip (g, i, clip, audible, colour);
}

// Draws what changes between ticks straight onto the component, over the still image.
// repaintChanged limits its repaints to the areas from meterArea and takeArea, so a meter or take
// box moved or grown here must be followed there.
void GrooveScreen::Lanes::paintLaneMotion (juce::Graphics& g, int i, int bars)
{
    const float lh = laneHeight();
    const float T = laneTop (i);
    const float h = std::max (lh - 4.0f, 0.0f);
    const float bw = barWidth();

    {
        // The next lane's header covers what of a tall meter reaches into it.
        juce::Graphics::ScopedSaveState keep (g);
        // The extra 2 px reach down to where the next header panel begins. The saved state ends
        // with the block, so the take and drop outlines are not cut by it.
        if (i + 1 < (int) studio.groove.tracks.size())
            g.reduceClipRegion (
                juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), laneTop (i + 1) + 2.0f).getSmallestIntegerContainer());
        // Meter.
        const float level = i < tunelark::sampler::GrooveEngine::maxLanes ? studio.grooveEngine.laneMeters[(size_t) i].load() : 0.0f;
        const float G = std::max ((std::max (h - 16.0f, 0.0f) - 18.0f) / 10.0f, 3.0f);
        for (int k = 9; k >= 0; --k)
        {
            const auto segment = k >= 8 ? Theme::red : k >= 6 ? Theme::warning : Theme::success;
            g.setColour (level > (float) k / 10.0f ? segment : withAlphaByte (segment, 0x21));
            g.fillRoundedRectangle (152.0f, T + 10.0f + (float) (9 - k) * (G + 2.0f), 4.0f, G, 1.5f);
        }
    }

    // Take progress.
    if (const auto* take = studio.grooveEngine.takeSlot.owned.get(); take != nullptr && studio.takeContext.track == i)
    {
        const double s = 240.0 / std::max (studio.groove.bpm, 1.0) * studio.grooveEngine.sampleRate.load();
        auto elapsed = std::max (take->progress.load() - take->start, (std::int64_t) 0);
        if (studio.takeContext.loop)
            elapsed %= std::max (take->passLength, (std::int64_t) 1);
        const double a = studio.takeContext.bar + studio.takeContext.offset / s;
        const double e = std::min (a + (double) std::min ((std::int64_t) take->passSamples, elapsed) / s, (double) bars);
        if (e > a)
        {
            const juce::Rectangle<float> r (headerWidth + (float) a * bw + 1.5f, T + 4.0f, std::max ((float) (e - a) * bw - 3.0f, 0.0f),
                                            std::max (lh - 4.0f - 4.0f, 0.0f));
            g.setColour (withAlphaByte (Theme::red, 0x2e));
            g.fillRoundedRectangle (r, 6.0f);
            g.setColour (Theme::red);
            g.drawRoundedRectangle (r, 6.0f, 1.5f);
        }
    }

    // Drop outline.
    if (dropLane == i && dropBar >= 0)
    {
        int d = 1;
        for (const auto& p : studio.groove.phrases)
            if (p.id == dropPhrase)
            {
                d = p.bars;
                break;
            }
        g.setColour (Theme::red);
        g.drawRoundedRectangle (headerWidth + (float) dropBar * bw + 1.0f, T + 3.0f, std::max ((float) d * bw - 2.0f, 0.0f),
                                std::max (h - 2.0f, 0.0f), 6.0f, 2.0f);
    }
}

// Draws one clip from back to front: body, waveform, trimmed ends, fades, settings pill, outline
// and text. A missing file takes a separate path that returns before overviewFor is asked to
// decode it. When no phrase has the clip's id, P is null, the name is "?" and no waveform is
// drawn.
void GrooveScreen::Lanes::paintClip (juce::Graphics& g, int lane, const Clip& c, bool audible, juce::Colour colour)
{
    const float T = laneTop (lane);
    const float h = std::max (laneHeight() - 4.0f, 0.0f);
    const float bw = barWidth();
    const float x0 = headerWidth + (float) c.bar * bw + 1.5f;
    const float y0 = T + 4.0f;
    const float w = std::max ((float) c.bars * bw - 3.0f, 0.0f);
    const float hc = std::max (h - 4.0f, 0.0f);
    const float x1 = x0 + w;
    const Phrase* P = nullptr;
    for (const auto& p : studio.groove.phrases)
        if (p.id == c.phrase)
        {
            P = &p;
            break;
        }
    const juce::Rectangle<float> R (x0 + 8.0f, y0 + 4.0f, std::max (w - 16.0f, 0.0f), std::max (hc - 8.0f, 0.0f));
    // Trims, fades and offset are in beats, four to a bar: a two-bar clip 160 px wide has 8 beats
    // at 20 px each.
    const double cb = c.bars * 4.0;
    const float ppb = cb > 0 ? w / (float) cb : 0.0f;
    const juce::String name = P != nullptr ? P->name : juce::String ("?");
    // Text in a rectangle without room shows nothing; leave it out.
    const bool roomForText = R.getWidth() >= 1.0f && R.getHeight() >= 1.0f;
    // A clip too narrow for a letter and an ellipsis shows no name rather than a bare "...".
    const auto nameFont = Theme::font (11.5f, 2);
    const bool roomForName = nameFont.getStringWidthFloat (name) <= R.getWidth()
                             || nameFont.getStringWidthFloat (name.substring (0, 2) + "...") <= R.getWidth();

    if (studio.missingPhrases.count (c.phrase) > 0)
    {
        g.setColour (withAlphaByte (Theme::controlHover, 0x99));
        g.fillRoundedRectangle (x0, y0, w, hc, 6.0f);
        g.saveState();
        g.reduceClipRegion (juce::Rectangle<float> (x0, y0, w, hc).toNearestInt());
        g.setColour (withAlphaByte (Theme::textFaint, 0x2e));
        // Stripes lean right by their own height, so they start hc before the left edge to fill
        // the upper left corner; the clip region cuts off what lies outside.
        for (float x = x0 - hc; x < x1; x += 9.0f)
            g.drawLine (x, y0 + hc, x + hc, y0, 1.5f);
        g.restoreState();
        g.setColour (withAlphaByte (Theme::red, 0xcc));
        g.drawRoundedRectangle (x0, y0, w, hc, 6.0f, 1.2f);
        if (roomForText)
        {
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.5f, 2));
            if (roomForName)
                tunelark::drawText (g, name, R, juce::Justification::topLeft, true);
            // The striped red clip says it on its own where the words don't fit.
            g.setColour (Theme::red);
            g.setFont (Theme::font (8.5f, 4));
            if (Theme::font (8.5f, 4).getStringWidthFloat ("FILE MISSING") <= R.getWidth())
                g.drawText ("FILE MISSING", R, juce::Justification::bottomLeft, true);
        }
        return;
    }

    g.setColour (withAlphaByte (colour, audible ? 0x38 : 0x1a));
    g.fillRoundedRectangle (x0, y0, w, hc, 6.0f);

    const std::vector<float>* peaks = P != nullptr ? overviewFor (*P) : nullptr;
    if (peaks != nullptr && !peaks->empty())
    {
        const double gain = c.gainDb > -100.0 ? std::pow (10.0, c.gainDb / 20.0) : 0.0;
        g.setColour (withAlphaByte (colour, audible ? 0xd9 : 0x59));
        const float half = (std::max (hc - 32.0f, 0.0f) + 6.0f) / 2.0f;
        const float cy = y0 + 16.0f + half;
        const double pb = P->bars * 4.0;
        const float columns = std::max (w - 4.0f, 0.0f);
        // Zero or negative when the clip is 4 px wide or less, but then columns is 0 and the loop
        // never divides by it.
        const double span = (double) w - 4.0;
        juce::RectangleList<int> wave; // one whole-pixel column each
        for (int q = 0; (float) q < columns; ++q)
        {
            // The beat at the middle of the column: with 160 columns over 8 beats, column 80
            // stands for 4.025.
            const double t = (q + 0.5) / span * cb;
            if (t < c.trimStart || t > cb - c.trimEnd)
                continue;
            // The drawing does not wrap round to the phrase's start: an 8-beat phrase at offset 2
            // runs out at beat 6, and the rest of the clip stays blank.
            const double p = c.offset + t;
            if (p >= pb)
                continue;
            // Mirrored over the whole phrase and not the visible part, so beat 2 of 8 reads from
            // 0.75.
            const double position = c.reverse ? 1.0 - p / pb : p / pb;
            const double a = t - c.trimStart;
            // Fades are linear and start at the trimmed edge: 1 beat into a 4-beat fade gives a
            // quarter of the gain.
            const double inGain = c.fadeIn > 0 && c.fadeIn > a ? a / c.fadeIn * gain : gain;
            const double rest = cb - c.trimStart - c.trimEnd - a;
            const double outFactor = c.fadeOut > 0 && c.fadeOut > rest ? rest / c.fadeOut : 1.0;
            // A position of 1.0 would give 512, one past the last of the peaks from
            // phraseOverview.
            const int index = juce::jlimit (0, 511, (int) (position * 512.0));
            const float v = (float) std::min ((double) (*peaks)[(size_t) index] * inGain * outFactor, 1.0);
            const int top = juce::roundToInt (cy - v * half);
            // Both edges are rounded before subtracting, and a silent column still gets 1 px, so
            // quiet stretches show as a thin line.
            wave.addWithoutMerging ({ (int) std::floor (x0 + 2.0f) + q, top, 1, std::max (juce::roundToInt (cy + v * half) - top, 1) });
        }
        g.fillRectList (wave);

        g.setColour (withAlphaByte (Theme::bg, 0x8c));
        if (c.trimStart > 0)
            g.fillRect (x0, y0, (float) c.trimStart * ppb, hc);
        if (c.trimEnd > 0)
            g.fillRect (x1 - (float) c.trimEnd * ppb, y0, (float) c.trimEnd * ppb, hc);

        g.setColour (withAlphaByte (Theme::text, 0xb2));
        if (c.fadeIn > 0)
            g.drawLine (x0 + (float) c.trimStart * ppb, y0 + hc - 2.0f, x0 + (float) (c.trimStart + c.fadeIn) * ppb, y0 + 2.0f, 1.2f);
        if (c.fadeOut > 0)
            g.drawLine (x1 - (float) (c.trimEnd + c.fadeOut) * ppb, y0 + 2.0f, x1 - (float) c.trimEnd * ppb, y0 + hc - 2.0f, 1.2f);

        if (const auto label = clipSettingsLabel (c); label.isNotEmpty())
        {
            // The pill stands beside the clip's name, or below it on the bottom
            // line of a tall enough clip; where neither has room it is left out
            // (the clip editor shows the settings) rather than cover the name.
            const auto font = Theme::font (8.5f, 4);
            const float tw = font.getStringWidthFloat (label);
            const float nameRight = R.getX() + Theme::font (11.5f, 2).getStringWidthFloat (name) + 6.0f;
            juce::Rectangle<float> pill (x1 - 6.0f - (tw + 10.0f), y0 + 4.0f, tw + 10.0f, 14.0f);
            // The bottom left corner belongs to the layer count, so a clip with layers shows the
            // pill beside its name or not at all.
            const bool layersLine = P != nullptr && P->layers.size() >= 2;
            const bool besideName = pill.getX() >= nameRight;
            const bool belowName = !layersLine && hc >= 40.0f && pill.getX() >= x0 + 4.0f;
            if (!besideName && belowName)
                pill.setY (y0 + hc - 4.0f - 14.0f);
            if (roomForText && (besideName || belowName))
            {
                g.setColour (withAlphaByte (Theme::bg, 0xbf));
                g.fillRoundedRectangle (pill, 4.0f);
                g.setColour (Theme::textDim);
                g.setFont (font);
                g.drawText (label, pill, juce::Justification::centred, false);
            }
        }
    }

    // A clip is identified by its lane and first bar. This test comes first because the selected
    // clip may also use the selected phrase, and its own outline has to win.
    if (studio.selectedClipTrack == lane && studio.selectedClipBar == c.bar)
    {
        g.setColour (Theme::text);
        g.drawRoundedRectangle (x0, y0, w, hc, 6.0f, 2.0f);
    }
    else if (c.phrase == studio.selectedPhrase)
    {
        g.setColour (withAlphaByte (colour, 0xff));
        g.drawRoundedRectangle (x0, y0, w, hc, 6.0f, 2.0f);
    }
    else
    {
        g.setColour (withAlphaByte (colour, 0xb2));
        g.drawRoundedRectangle (x0, y0, w, hc, 6.0f, 1.0f);
    }

    if (!roomForText)
        return;
    g.setColour (Theme::text);
    g.setFont (Theme::font (11.5f, 2));
    if (roomForName)
        tunelark::drawText (g, name, R, juce::Justification::topLeft, true);
    if (P != nullptr && P->layers.size() >= 2)
    {
        g.setColour (Theme::textDim);
        g.setFont (Theme::font (8.5f, 4));
        g.drawText (juce::String ((int) P->layers.size()) + " LAYERS", R, juce::Justification::bottomLeft, true);
    }
}
