#pragma once

#include "ui/DrawingHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// How the program looks: the palette, the embedded typefaces, and the drawing
// helpers for the shapes every screen repeats (panels, captions, key badges,
// meters, fader caps, icons). Everything on screen takes its colours from here
// or derives them from these.
namespace Theme
{
inline const juce::Colour bg{ 0xff101113 };
inline const juce::Colour panel{ 0xff191a1d };
inline const juce::Colour control{ 0xff25272b };
inline const juce::Colour controlHover{ 0xff303238 };
inline const juce::Colour outline{ 0xff383a40 };
inline const juce::Colour text{ 0xfff2f3f5 };
inline const juce::Colour textDim{ 0xffa0a3aa };
inline const juce::Colour textFaint{ 0xff8a8e96 };
inline const juce::Colour red{ 0xffe53935 };
inline const juce::Colour deckA{ 0xffff713b };
inline const juce::Colour deckB{ 0xff40d77a };
inline const juce::Colour hairline{ 0x1affffff };
inline const juce::Colour textSoft{ 0xffc4c7cd };
inline const juce::Colour textMuted{ 0xff8a8e96 };
inline const juce::Colour info{ 0xff8cc9f2 };
inline const juce::Colour warning{ 0xfffaa63d };
inline const juce::Colour error{ 0xffff291f };
inline const juce::Colour success{ 0xff4cf259 };
inline const juce::Colour accent{ 0xff2f7cf6 };

// The product's web site, without a trailing slash; links append their paths.
inline const juce::String siteUrl{ "https://brindlemix.example" };

//==============================================================================
// Fonts. Weight indexes 0..5 are Regular, Medium, SemiBold, Bold, ExtraBold and
// Black; the mono family lends its nearest face to the weights it lacks.
juce::Font font (float height, int weight = 0, bool italic = false);
juce::Font monoFont (float height, int weight = 0);

// Loads the embedded faces; the first font request does it, once.
void loadTypefaces();

//==============================================================================
// Panels: components that draw a rounded body and want the root's backdrop to
// put a shadow (and optionally a coloured glow) behind it.
struct PanelRecord
{
    juce::Rectangle<float> bounds; // in the root component's coordinates
    float radius = 0.0f;
    int glow = 0; // ARGB; only the RGB part is used, 0 is no glow
};

extern const juce::Identifier panelRadiusProperty; // "tunelarkPanelRadius"
extern const juce::Identifier panelGlowProperty;   // "tunelarkPanelGlow"

// Called whenever a panel appears, moves, changes or goes, so the backdrop can be redrawn.
extern std::function<void()> panelChanged;

void drawPanel (juce::Graphics& g, juce::Rectangle<float> r, float radius);
void setPanelRadius (juce::Component& c, float radius);
void setPanelGlow (juce::Component& c, juce::Colour glow);
void collectPanels (juce::Component& root, juce::Component& parent, std::vector<PanelRecord>& out);

//==============================================================================
// Text and badges.
void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                      float tracking);
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
                  juce::Colour colour, float size);

// A Camelot key (1A..12B) as a coloured pill; anything else draws a dash. Returns the width used.
float drawKeyBadge (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> area, juce::Justification justification);

// Pill colour of a Camelot key, or nothing when the text is not one.
std::optional<juce::Colour> keyBadgeColour (const juce::String& key);

// A vertical LED meter of at least 5 segments.
void drawSegmentMeter (juce::Graphics& g, juce::Rectangle<float> r, float level, int segments, float peak);

// Which of a meter's segments are lit (bit i for segment i, counted from
// the bottom): those below the level and the peak's.
juce::uint32 meterLitSegments (float level, int segments, float peak);

// The segment that marks the peak, or -1 for none.
int meterPeakSegment (float peak, int segments);

// The cap's shadow is blurred into `shadow` when given, and reused from it.
void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> r, bool vertical, juce::Colour colour,
                   tunelark::drawing::CachedShadow* shadow = nullptr);

//==============================================================================
// Icons: line drawings on a 24 x 24 grid, chosen by kind number.
namespace Icon
{
    enum : int
    {
        plus = 0,
        import = 1,
        playlist = 2,
        grooveTab = 3,
        dial = 4,
        play = 5,
        pause = 6,
        stop = 7,
        backToStart = 8,
        search = 9,
        help = 10,
        globe = 11,
        libraryTab = 12,
        magicWand = 13,
        quarters = 14,
        speaker = 15,
        chevronsUpDown = 16,
        arrowDown = 17,
        warning = 18,
        check = 19,
        ring = 20,
        bin = 21,
        headphones = 22,
        gear = 23,
        padlock = 24,
        dot = 25,
        link = 26,
        mixEditorTab = 27,
        arrowRight = 28,
        liveDecksTab = 29,
        heart = 30,
        person = 31,
        knob = 32,
        padsTab = 33,
        download = 34,
        megaphone = 35,
        beacon = 36,
        sun = 37,
        arrowUp = 38,
        bomb = 39,
        folder = 40,
        star = 41,
        vocals = 42,
        drums = 43,
        bass = 44,
        guitar = 45,
        piano = 46,
        sparkle = 47,
        chevronDown = 48,
        skipToEnd = 49,
        minus = 50,
        fitWidth = 51,
        count = 52
    };
} // namespace Icon

// True for the few kinds that are filled rather than stroked.
bool isFilledIcon (int kind);

// The kind's outline in grid units; an unknown kind gives an empty path.
juce::Path iconPath (int kind);

// Draws the kind centred in area, scaled by its smaller side.
void drawIcon (juce::Graphics& g, int kind, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth);
} // namespace Theme
