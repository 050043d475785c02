#pragma once

#include "sampler/documents/Groove.h"
#include "sampler/groove/GrooveScreen.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class SamplerStudio;

// The arranger surface: a bar ruler above one lane per groove track, each a
// header (name, keys, volume and pan, meter) followed by one cell per bar on
// which clips sit. It edits through the studio, except a clip move, which it
// makes on the document itself as one undo step.
class GrooveScreen::Lanes : public juce::Component, public juce::DragAndDropTarget
{
public:
    Lanes (SamplerStudio& studio, GrooveScreen& screen);
    ~Lanes() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Asks to repaint what looks different since the last call (the screen's
    // timer calls it every tick): the columns the playhead leaves and reaches,
    // a lane's meter when a segment lights or goes out, a take's progress,
    // and everything when the still drawing would change.
    void repaintChanged();
    // Where the playhead and lane i's meter and take progress are drawn; empty when not shown.
    juce::Rectangle<int> playheadArea() const;
    juce::Rectangle<int> meterArea (int lane) const;
    juce::Rectangle<int> takeArea (int lane) const;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    // Geometry, in the component's own float pixels.
    static constexpr float rulerHeight = 24.0f;
    static constexpr float headerWidth = 168.0f;
    float laneHeight() const;
    float barWidth() const;
    float laneTop (int lane) const { return rulerHeight + (float) lane * laneHeight(); }
    int laneAt (float y) const;
    int barAt (float x) const;
    juce::Rectangle<float> volumeBarBounds (int lane) const;
    juce::Rectangle<float> panBarBounds (int lane) const;
    // The input, stereo and monitor keys react (and show) on this lane.
    bool secondRowLive (int lane) const;

    // The two pop-up menus, built as they open; results as the menu gives them.
    juce::PopupMenu clipMenu (int lane, int bar) const;
    juce::PopupMenu trackMenu (int lane) const;
    void clipMenuChosen (int result, int lane, int bar, const juce::String& phraseId);
    void trackMenuChosen (int result, int lane);

    // How a menu is put on screen: asynchronously by default; the callback
    // gets the chosen id (0 when dismissed). Tests answer it themselves.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;

    enum DragMode : int
    {
        none = 0,
        volumeDrag = 1,
        panDrag = 2,
        clipMove = 3
    };

    SamplerStudio& studio;
    GrooveScreen& screen;
    int dragMode = none;
    int dragLane = -1;
    int moveFromLane = -1;
    tunelark::sampler::Clip movingClip;
    int dropLane = -1;
    int dropBar = -1;
    juce::String dropPhrase;

    // Overviews of phrase files that would not decode, with the file's date
    // and size then: tried again only once the file changes.
    std::map<juce::String, std::pair<juce::int64, juce::int64>> undecodable;
    // Decodes tried for overviews, and overviews made (the tests and the bench read them).
    int overviewAttempts = 0;
    int overviewsComputed = 0;
    // Draws the still part (ruler, headers, cells, clips) as the cached layer holds it.
    void paintStill (juce::Graphics& g);

    // The still part of the drawing, redrawn only when what it shows changes.
    juce::Image stillLayer;
    std::uint64_t stillLayerKey = 0;
    int stillLayerRenders = 0;
    float stillLayerScale = 1.0f;

private:
    int litSegments (int lane) const;
    juce::Rectangle<float> takeBox (int lane) const;

    // What the moving parts showed at the last call of repaintChanged.
    juce::Rectangle<int> shownPlayhead;
    std::array<int, 12> shownMeters{};
    std::array<juce::Rectangle<int>, 12> shownTakes{};
    bool shownKnown = false;

    void arm (int lane);
    void openMenu (const juce::PopupMenu& menu, std::function<void (int)> chosen);
    void addBounceItems (juce::PopupMenu& menu, int lane) const;
    void bounceChosen (int result, int lane);
    const std::vector<float>* overviewFor (const tunelark::sampler::Phrase& phrase);
    std::uint64_t stillKey (float scale) const;
    void paintLane (juce::Graphics& g, int lane, float w, int bars, bool anySolo);
    void paintLaneMotion (juce::Graphics& g, int lane, int bars);
    void paintClip (juce::Graphics& g, int lane, const tunelark::sampler::Clip& clip, bool audible, juce::Colour laneColour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lanes)
};

namespace tunelark::sampler
{
// The small settings label of a clip: "REV", the pitch in semitones with its
// sign kept ("-0.25 ST" for -25 cents), the gain; empty when none is set.
juce::String clipSettingsLabel (const Clip& clip);

// The 512-value overview of a stereo buffer: each bucket's largest absolute
// sample over both channels, limited to 1.
std::vector<float> phraseOverview (const juce::AudioBuffer<float>& audio);
} // namespace tunelark::sampler
