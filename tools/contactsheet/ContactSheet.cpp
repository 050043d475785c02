// Paints every icon, the program's buttons and controls in each of their states,
// the deck controls, the waveform painters, key badges, meters, panels and the
// framework widgets in the program's look into one PNG, without a display. Usage: contact_sheet [out.png]

#include "decks/DeckControls.h"
#include "libraryui/WaveformPainters.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int sheetWidth = 1480;
// Left and right border of the sheet and the top of its first section. The panels are 1480 - 48 =
// 1432 wide.
constexpr int margin = 24;

// The picture being built: an image, the context that draws into it and a cursor, y, that moves
// down as sections are added. The members are public because the section functions draw straight
// into g wherever there is no component to place.
class Sheet
{
public:
    // The height of 5000 is a ceiling, cut down to the used part on saving. The eleven sections
    // now end at y 3174: their heights add up to 2468, each takes 62 more for its frame and gap,
    // and the first starts at 24. Anything drawn below 5000 would be lost.
    Sheet() : image (juce::Image::ARGB, sheetWidth, 5000, true), g (image) { g.fillAll (Theme::bg); }

    // Starts a section: a panel with a caption; returns the area inside it.
    juce::Rectangle<int> section (const juce::String& title, int height)
    {
        // The extra 44 are a caption band of 34 above the content and 10 below it. The first
        // section, of height 168, has its panel at y 24 to 236 and returns an area at x 42, y 58
        // that is 1396 wide, and the next one starts at 254.
        const juce::Rectangle<int> body (margin, y, sheetWidth - 2 * margin, height + 44);
        Theme::drawPanel (g, body.toFloat(), 16.0f);
        Theme::drawCaption (g, title, body.toFloat().removeFromTop (30.0f).withTrimmedLeft (18.0f), juce::Justification::centredLeft,
                            Theme::textDim, 10.0f);
        // The cursor moves on before anything is drawn inside, so the height must be known in
        // advance. It is not enforced: content that runs past it ends up under the panel of the
        // next section.
        y = body.getBottom() + 18;
        return body.withTrimmedTop (34).reduced (18, 0).withHeight (height);
    }

    // Paints a component of the given size at (x, y) with a note below it.
    void place (juce::Component& c, int x, int top, int w, int h, const juce::String& note = {})
    {
        // The component has no parent, so it sits at its own origin and the context is moved
        // instead. Setting the size is also what makes it lay out its children. Painting happens
        // at once, so the component can be a local that ends right after the call.
        c.setBounds (0, 0, w, h);
        {
            // The inner block gives back the origin, clip and font before the note is written,
            // since the note uses sheet coordinates and lies outside the component's clip.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin ({ x, top });
            g.reduceClipRegion (0, 0, w, h); // a window clips each component to its bounds
            g.setFont (juce::Font());        // as a fresh paint of a window would start
            c.paintEntireComponent (g, true);
        }
        if (note.isNotEmpty())
            this->note (note, x, top + h + 4, w);
    }

    // Text 20 pixels wider than the item on both sides, so a short item can have a longer note,
    // and cut with an ellipsis beyond that. It leaves its own colour and font set on g, so code
    // that draws directly afterwards has to choose its own again.
    void note (const juce::String& text, int x, int top, int w)
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::monoFont (10.0f));
        g.drawText (text, juce::Rectangle<int> (x - 20, top, w + 40, 14), juce::Justification::centredTop, true);
    }

    // Writes the part above the cursor, which takes in the 18-pixel gap after the last panel. The
    // old file is deleted first because an output stream on an existing file would append to it.
    // The result is false when the file can't be opened or the picture can't be written.
    bool save (const juce::File& file)
    {
        const auto used = image.getClippedImage ({ 0, 0, sheetWidth, y });
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (used, out);
    }

    // Declared before g, which is built from it. Members are constructed in this order and
    // destroyed in reverse, so the context has a valid image for its whole life.
    juce::Image image;
    juce::Graphics g;
    // Top of the next section and, on saving, the height of the finished picture.
    int y = margin;
};

// Shows the icons in rows of 26, large and small, with their number below, which is the number
// that code and tests know them by.
void icons (Sheet& s)
{
    auto area = s.section ("Icons", 168);
    // Whole pixels: 1396 / 26 gives 53, and the few left over stay empty at the right.
    const int cell = (area.getWidth()) / 26;
    for (int kind = 0; kind < Theme::Icon::count; ++kind)
    {
        // Kind 27 lands in column 1 of row 1, 53 pixels in and 84 down. Two rows of 84 fill the
        // section's height of 168, so more than 52 icons would need a taller section.
        const int col = kind % 26, row = kind / 26;
        const auto x = area.getX() + col * cell;
        const auto top = area.getY() + row * 84;
        // Half the cell less half the icon centres it. The stroke stays at 1.6 for both sizes, 28
        // here and 16 below, so the two can be compared for how well the shape holds when small.
        Theme::drawIcon (s.g, kind, juce::Rectangle<float> ((float) x + (float) cell / 2.0f - 14.0f, (float) top, 28.0f, 28.0f),
                         Theme::textSoft, 1.6f);
        Theme::drawIcon (s.g, kind, juce::Rectangle<float> ((float) x + (float) cell / 2.0f - 8.0f, (float) top + 34.0f, 16.0f, 16.0f),
                         Theme::textSoft, 1.6f);
        s.note (juce::String (kind), x, top + 56, cell);
    }
}

// Shows the tabs in their mouse states, selected and not, at full and compact width.
void screenTabs (Sheet& s)
{
    auto area = s.section ("Screen tabs", 64);
    struct Case
    {
        const char* caption;
        int icon;
        bool selected, compact;
        juce::Button::ButtonState state;
        const char* note;
    };
    const Case cases[] = {
        { "Library", Theme::Icon::libraryTab, false, false, juce::Button::buttonNormal, "normal" },
        { "Mix Editor", Theme::Icon::mixEditorTab, false, false, juce::Button::buttonOver, "hover" },
        { "Live Decks", Theme::Icon::liveDecksTab, true, false, juce::Button::buttonNormal, "selected" },
        { "Pads", Theme::Icon::padsTab, true, false, juce::Button::buttonOver, "selected hover" },
        { "Groove", Theme::Icon::grooveTab, false, false, juce::Button::buttonDown, "down" },
        { "Library", Theme::Icon::libraryTab, false, true, juce::Button::buttonNormal, "compact" },
        { "Live Decks", Theme::Icon::liveDecksTab, true, true, juce::Button::buttonNormal, "compact selected" },
    };
    int x = area.getX() + 10;
    for (const auto& c : cases)
    {
        ScreenTab tab (c.caption, c.icon, Theme::red);
        tab.selected = c.selected;
        tab.compact = c.compact;
        // The state is forced, because there is no mouse here to hover or press.
        tab.setState (c.state);
        // The width is up to the caller, so the compact flag and the narrow size are set together.
        // The step to the next tab uses the same value.
        const int w = c.compact ? 48 : 150;
        s.place (tab, x, area.getY() + 6, w, 38, c.note);
        x += w + 28;
    }
}

// Four rows cross the accent colours with the mouse states, with and without an icon. A last row
// holds single cases such as a disabled button or a label with too little room.
void chromeButtons (Sheet& s)
{
    auto area = s.section ("Chrome buttons", 250);
    struct Accent
    {
        juce::Colour colour;
        const char* name;
    };
    const Accent accents[] = { { juce::Colour (0xffebebeb), "plain" },  { Theme::accent, "accent" },
                               { juce::Colour (0xfff5811f), "orange" }, { juce::Colour (0xfff7e08a), "pale yellow" },
                               { juce::Colour (0xff000000), "black" },  { Theme::deckB, "deck B" } };
    const std::pair<juce::Button::ButtonState, const char*> states[] = { { juce::Button::buttonNormal, "normal" },
                                                                         { juce::Button::buttonOver, "hover" },
                                                                         { juce::Button::buttonDown, "down" } };

    int top = area.getY();
    for (int row = 0; row < 4; ++row)
    {
        const bool withIcon = row % 2 == 1;
        int x = area.getX() + 10;
        // Two rows share three accents: rows 0 and 1 show accents 0 to 2, rows 2 and 3 show 3 to
        // 5, and the odd row of each pair has the icon. For row 3, (3 / 2) * 3 = 3 in whole
        // numbers, so it runs over 3, 4 and 5.
        for (int a = (row / 2) * 3; a < (row / 2) * 3 + 3; ++a)
        {
            for (const auto& st : states)
            {
                // Both arms are spelt out as optionals, since the two sides of a conditional need
                // a common type and an icon number and an empty optional are not enough alike by
                // themselves.
                ChromeButton b (withIcon ? "Import" : "Export", withIcon ? std::optional<int> (Theme::Icon::import) : std::optional<int>(),
                                accents[a].colour);
                b.setState (st.first);
                // The button says how wide it wants to be, so the cells differ in width and x
                // moves on by the real size.
                const auto w = b.getIdealWidth();
                s.place (b, x, top, w, 28, juce::String (accents[a].name) + " " + st.second);
                x += w + 24;
            }
            x += 30;
        }
        // A button of 28 and its note end 46 pixels down, which leaves 2 before the next row.
        top += 48;
    }

    int x = area.getX() + 10;
    {
        ChromeButton b ("Settings", Theme::Icon::gear, juce::Colour (0xffebebeb));
        b.caps = false;
        // The ideal width is asked for after caps and textHeight are set, so that it is measured
        // with the text as it will be drawn.
        b.textHeight = 13.0f;
        s.place (b, x, top, b.getIdealWidth(), 30, "no caps, icon");
        x += b.getIdealWidth() + 30;
    }
    {
        ChromeButton b ("Settings", {}, Theme::accent);
        b.caps = false;
        b.textHeight = 13.0f;
        s.place (b, x, top, b.getIdealWidth(), 30, "no caps");
        x += b.getIdealWidth() + 30;
    }
    {
        // An empty caption with an icon, to show the width and the centring when there is no text
        // to go with it.
        ChromeButton b ({}, Theme::Icon::plus, juce::Colour (0xffebebeb));
        s.place (b, x, top, b.getIdealWidth(), 28, "icon only");
        x += b.getIdealWidth() + 30;
    }
    {
        ChromeButton b ("Record", Theme::Icon::dot, Theme::red);
        b.setEnabled (false);
        s.place (b, x, top, b.getIdealWidth(), 28, "disabled");
        x += b.getIdealWidth() + 30;
    }
    {
        ChromeButton b ("Export", {}, juce::Colour (0xffebebeb));
        b.setEnabled (false);
        s.place (b, x, top, b.getIdealWidth(), 28, "disabled plain");
        x += b.getIdealWidth() + 30;
    }
    {
        ChromeButton b ("A long label squeezed", {}, Theme::deckA);
        // Placed at 110 pixels whatever its ideal width, to show what a label does when it doesn't
        // fit.
        s.place (b, x, top, 110, 28, "too narrow");
        x += 140;
    }
    {
        ChromeButton b ("Go live", Theme::Icon::liveDecksTab, Theme::red);
        b.textHeight = 13.0f;
        s.place (b, x, top, b.getIdealWidth(), 34, "textHeight 13");
        x += b.getIdealWidth() + 30;
    }
}

// Help buttons, then icon buttons with and without a disc, then the round ones, all on one line
// with x carried from group to group.
void smallButtons (Sheet& s)
{
    auto area = s.section ("Help, icon and round buttons", 90);
    int x = area.getX() + 10;
    const auto top = area.getY() + 6;
    const std::pair<juce::Button::ButtonState, const char*> states[] = { { juce::Button::buttonNormal, "help" },
                                                                         { juce::Button::buttonOver, "hover" },
                                                                         { juce::Button::buttonDown, "down" } };
    for (const auto& st : states)
    {
        HelpButton b ("library");
        b.setState (st.first);
        // 30 pixels high at 6 down, and the icon buttons 34 high at 4 down, so both have their
        // middle 21 pixels below the top and line up.
        s.place (b, x, top + 6, 30, 30, st.second);
        x += 56;
    }
    x += 20;

    struct IconCase
    {
        int kind;
        bool disc;
        juce::Colour colour;
        juce::Button::ButtonState state;
        const char* note;
    };
    // Bare icons and ones on a disc, in the three mouse states each, though not with the same icon
    // or colour throughout.
    const IconCase iconCases[] = {
        { Theme::Icon::gear, false, Theme::textSoft, juce::Button::buttonNormal, "bare" },
        { Theme::Icon::gear, false, Theme::textSoft, juce::Button::buttonOver, "hover" },
        { Theme::Icon::bin, false, Theme::error, juce::Button::buttonDown, "down" },
        { Theme::Icon::play, true, Theme::deckA, juce::Button::buttonNormal, "disc play" },
        { Theme::Icon::pause, true, Theme::deckB, juce::Button::buttonOver, "disc hover" },
        { Theme::Icon::plus, true, Theme::text, juce::Button::buttonDown, "disc down" },
    };
    for (const auto& c : iconCases)
    {
        IconButton b;
        b.iconKind = c.kind;
        b.disc = c.disc;
        b.colour = c.colour;
        b.setState (c.state);
        s.place (b, x, top + 4, 34, 34, c.note);
        x += 64;
    }
    x += 20;

    struct RoundCase
    {
        int kind;
        juce::Colour colour;
        bool lit, ring;
        juce::Button::ButtonState state;
        const char* note;
    };
    // Lit and ring are separate switches, and the first four entries show their four combinations.
    // The rest show other icons, colours and the pressed state.
    const RoundCase roundCases[] = {
        { Theme::Icon::play, Theme::deckB, false, false, juce::Button::buttonNormal, "play" },
        { Theme::Icon::play, Theme::deckB, true, false, juce::Button::buttonNormal, "lit" },
        { Theme::Icon::pause, Theme::deckA, false, true, juce::Button::buttonNormal, "ring" },
        { Theme::Icon::pause, Theme::deckA, true, true, juce::Button::buttonNormal, "lit ring" },
        { Theme::Icon::stop, Theme::red, false, false, juce::Button::buttonDown, "down" },
        { Theme::Icon::backToStart, Theme::warning, false, false, juce::Button::buttonNormal, "cue" },
        { Theme::Icon::dot, Theme::red, true, false, juce::Button::buttonNormal, "record lit" },
    };
    for (const auto& c : roundCases)
    {
        RoundButton b;
        b.iconKind = c.kind;
        b.colour = c.colour;
        b.lit = c.lit;
        b.ring = c.ring;
        b.setState (c.state);
        s.place (b, x, top, 60, 60, c.note);
        x += 96;
    }
}

// One class in its two styles: large pads above, and flat toggle keys below that come from the
// same PadButton with toggleStyle set.
void pads (Sheet& s)
{
    auto area = s.section ("Pads and toggle keys", 176);
    struct PadCase
    {
        const char* caption;
        const char* sub;
        juce::Colour colour;
        bool on;
        std::optional<double> level;
        std::optional<int> icon;
        float inset;
        bool enabled;
        juce::Button::ButtonState state;
        const char* note;
    };
    // Level and icon are optional, and {} leaves them unset, which is not the same as a level of
    // 0. The two snare pads differ in nothing but the level, so the effect of 0.3 against 0.7 can
    // be seen side by side.
    const PadCase padCases[] = {
        { "Kick", "", Theme::deckA, false, {}, {}, 4, true, juce::Button::buttonNormal, "off" },
        { "Kick", "", Theme::deckA, true, {}, {}, 4, true, juce::Button::buttonNormal, "on" },
        { "Snare", "", Theme::deckB, true, 0.3, {}, 4, true, juce::Button::buttonNormal, "level 0.3" },
        { "Snare", "", Theme::deckB, true, 0.7, {}, 4, true, juce::Button::buttonNormal, "level 0.7" },
        { "Hat", "", Theme::info, true, {}, {}, 0, true, juce::Button::buttonNormal, "inset 0" },
        { "Clap", "", Theme::warning, false, {}, {}, 4, true, juce::Button::buttonDown, "down" },
        { "Vocal chop", "PAD 7", Theme::accent, false, {}, {}, 4, true, juce::Button::buttonNormal, "sub-label" },
        { "", "", Theme::red, false, {}, Theme::Icon::vocals, 4, true, juce::Button::buttonNormal, "icon" },
        { "", "", Theme::red, true, {}, Theme::Icon::drums, 4, true, juce::Button::buttonNormal, "icon on" },
        { "Perc", "", Theme::deckA, true, {}, {}, 4, false, juce::Button::buttonNormal, "disabled" },
        { "Atmosphere long", "", Theme::success, false, {}, {}, 4, true, juce::Button::buttonNormal, "long caption" },
    };
    int x = area.getX() + 10;
    for (const auto& c : padCases)
    {
        // A new button each time, so nothing set for one case can carry over to the next.
        PadButton b;
        b.caption = c.caption;
        b.subLabel = c.sub;
        b.colour = c.colour;
        b.on = c.on;
        b.level = c.level;
        b.icon = c.icon;
        b.inset = c.inset;
        b.textHeight = 13.0f;
        // Disabling a button makes JUCE work out its mouse state afresh, so the forced state has
        // to be set after it or it could be overwritten.
        b.setEnabled (c.enabled);
        b.setState (c.state);
        s.place (b, x, area.getY() + 4, 84, 74, c.note);
        x += 112;
    }

    struct ToggleCase
    {
        const char* caption;
        juce::Colour colour;
        bool on, enabled;
        juce::Button::ButtonState state;
        const char* note;
    };
    // On, enabled and the mouse state vary separately, because a key may be on and disabled at
    // once. The long caption at the end shows the text shrinking to the key's fixed width of 76.
    const ToggleCase toggleCases[] = {
        { "Sync", Theme::deckA, false, true, juce::Button::buttonNormal, "toggle off" },
        { "Sync", Theme::deckA, false, true, juce::Button::buttonOver, "hover" },
        { "Sync", Theme::deckA, true, true, juce::Button::buttonNormal, "on" },
        { "Key lock", Theme::deckB, true, true, juce::Button::buttonDown, "on down" },
        { "Quantise", Theme::accent, false, false, juce::Button::buttonNormal, "disabled" },
        { "Slip", Theme::info, true, false, juce::Button::buttonNormal, "on disabled" },
        { "Vocals", Theme::red, true, true, juce::Button::buttonNormal, "on" },
        { "Instrumental", Theme::warning, false, true, juce::Button::buttonNormal, "shrinks to fit" },
    };
    x = area.getX() + 10;
    for (const auto& c : toggleCases)
    {
        PadButton b;
        b.toggleStyle = true;
        b.caption = c.caption;
        b.colour = c.colour;
        b.on = c.on;
        b.textHeight = 12.0f;
        b.inset = 2.0f;
        b.setEnabled (c.enabled);
        b.setState (c.state);
        // The pads and their notes end 96 pixels down, so a start at 118 keeps the rows apart, and
        // the notes of this row end at 170, inside the section's 176.
        s.place (b, x, area.getY() + 118, 76, 34, c.note);
        x += 112;
    }
}

// The general controls with their values set directly, with odd cases among them: no items, an
// empty range and sizes too small to work with.
void controls (Sheet& s)
{
    auto area = s.section ("Controls", 330);
    const auto top = area.getY() + 4;
    int x = area.getX() + 10;

    // The same three items with each one selected in turn, which shows the first, middle and last
    // position of the highlight.
    for (int sel = 0; sel < 3; ++sel)
    {
        Segmented seg;
        seg.items = { "4 stems", "6 stems", "Off" };
        seg.selected = sel;
        s.place (seg, x, top, 270, 34, "selected " + juce::String (sel));
        x += 300;
    }
    {
        Segmented seg;
        seg.items = { "100 %", "125 %", "150 %", "Fit" };
        // Counted from 0, so 3 is the last of the four.
        seg.selected = 3;
        s.place (seg, x, top, 260, 30, "4 items, last");
        x += 290;
    }
    {
        // Left as constructed, without items, so painting has to cope with an empty list and no
        // width to share out.
        Segmented seg;
        s.place (seg, x, top, 120, 30, "no items");
    }

    // Knobs.
    x = area.getX() + 10;
    const auto knobTop = top + 60;
    struct KnobCase
    {
        const char* label;
        double lo, hi, value;
        juce::Colour arc;
        const char* note;
    };
    // The range decides where a value sits: 0 is the middle of -1..1 but the bottom of 0..1. In
    // the last entry both ends are 5, so the position inside the range has no length to be
    // measured against, and the knob still has to paint.
    const KnobCase knobs[] = {
        { "Filter", -1, 1, 0, Theme::deckA, "-1..1 at 0" },
        { "Filter", -1, 1, -0.6, Theme::deckA, "-1..1 at -0.6" },
        { "Filter", -1, 1, 0.8, Theme::deckB, "-1..1 at 0.8" },
        { "Gain", 0, 1, 0.7, Theme::accent, "0..1 at 0.7" },
        { "Freq", 20, 20000, 20, Theme::warning, "20..20000 min" },
        { "Mix", 0, 1, 1, Theme::success, "max" },
        { "Trim", 0, 1, 0.4, juce::Colour (0x00000000), "no arc" },
        { "", 0, 1, 0.25, Theme::info, "no label" },
        { "Empty", 5, 5, 5, Theme::red, "empty range" },
    };
    for (const auto& k : knobs)
    {
        Knob knob (k.label, { k.lo, k.hi });
        knob.value = k.value;
        knob.arcColour = k.arc;
        s.place (knob, x, knobTop, 56, 66, k.note);
        x += 100;
    }
    {
        Knob big ("Tempo", { -1.0, 1.0 });
        big.value = 0.35;
        // Raises the limit on the dial itself, and the bounds grow to 84 x 86 with it. The larger
        // knob starts 10 pixels higher, in line with its size.
        big.maxDiameter = 54.0f;
        big.arcColour = Theme::deckA;
        s.place (big, x, knobTop - 10, 84, 86, "maxDiameter 54");
        x += 110;
    }

    // Faders.
    x = area.getX() + 10;
    const auto faderTop = knobTop + 100;
    const std::tuple<double, bool, juce::Colour, const char*> faders[] = {
        { 0.85, false, Theme::red, "0.85 default" }, { 0.0, true, Theme::deckA, "0, ticks" }, { 0.5, true, Theme::deckB, "0.5, ticks" },
        { 1.0, true, Theme::text, "1, ticks" },      { 0.3, false, Theme::info, "narrow" },
    };
    // The cases unpack into names by position, so the order in the list has to stay value, scale
    // marks, colour and note.
    for (const auto& [value, ticks, colour, note] : faders)
    {
        ChannelFader fader;
        fader.value = value;
        fader.showScale = ticks;
        fader.capColour = colour;
        // The width hangs on the text of the note: the fader marked "narrow" gets 24 pixels and
        // the others 40. Changing that wording changes the size as well.
        const int w = juce::String (note) == "narrow" ? 24 : 40;
        s.place (fader, x, faderTop, w, 140, note);
        x += 70;
    }
    {
        // At 20 pixels high the cap has next to no room to move, which checks that a fader this
        // short still paints.
        ChannelFader tiny;
        s.place (tiny, x, faderTop, 40, 20, "20 px high");
        x += 80;
    }

    // Crossfaders.
    const double crossValues[] = { -1.0, 0.0, 0.6 };
    int cy = faderTop;
    // Stacked in a column: both ends of the travel are not needed, so it shows the left end, the
    // middle and a place in between. A step of 52 is 34 for the fader and 18 for its note.
    for (auto v : crossValues)
    {
        Crossfader xf;
        xf.value = v;
        xf.colour = Theme::textSoft;
        s.place (xf, x, cy, 222, 34, "crossfader " + juce::String (v, 1));
        cy += 52;
    }
    // Past the whole column of crossfaders, which is 222 wide.
    x += 260;

    // Jog wheels.
    const std::pair<double, juce::Colour> jogs[] = { { 0.0, Theme::deckA }, { 140.0, Theme::deckB } };
    for (const auto& [angle, colour] : jogs)
    {
        // The wheel turns by its angle, here 0 and 140, so the two pictures show which marks move
        // with it. The note drops any fraction of the angle.
        JogWheel jog;
        jog.angle = angle;
        jog.accent = colour;
        s.place (jog, x, faderTop - 6, 150, 150, "angle " + juce::String ((int) angle));
        x += 170;
    }

    // Search fields.
    cy = faderTop;
    {
        SearchField field ("Search tracks, artists, keys");
        field.boxed = true;
        s.place (field, x, cy, 260, 34, "boxed, empty");
        cy += 52;
    }
    {
        SearchField field ("Search tracks");
        field.boxed = true;
        // The false keeps the editor from telling its listeners about the change. The text is
        // there to show the field filled, against the empty one above with its hint.
        field.editor.setText ("daft punk", false);
        s.place (field, x, cy, 260, 34, "boxed, text");
        cy += 52;
    }
    {
        SearchField field ("Search the library");
        s.place (field, x, cy, 260, 30, "plain");
    }
}

// Transport buttons, keys, cue keys, amount bars and stem pads in four rows, each row placed
// relative to the one above, so moving one takes the later ones along.
void deckControls (Sheet& s)
{
    auto area = s.section ("Deck controls", 300);
    const auto top = area.getY() + 4;
    int x = area.getX() + 10;

    struct TransportCase
    {
        const char* label;
        int icon;
        juce::Colour accent;
        bool primary, active, ringed, showIcon, hasMenu, enabled;
        juce::Button::ButtonState state;
        const char* note;
    };
    // The flags are independent, and the list picks the combinations worth seeing, such as primary
    // with active or a menu in place of the icon. A disabled button keeps its accent colour, to
    // show how far it is dimmed.
    const TransportCase transports[] = {
        { "Play", Theme::Icon::play, Theme::deckA, true, false, false, true, false, true, juce::Button::buttonNormal, "primary" },
        { "Pause", Theme::Icon::pause, Theme::deckA, true, true, false, true, false, true, juce::Button::buttonNormal, "primary active" },
        { "Cue", Theme::Icon::backToStart, Theme::deckA, true, false, false, true, false, true, juce::Button::buttonOver, "primary hover" },
        { "Sync", Theme::Icon::link, Theme::deckB, false, true, false, true, false, true, juce::Button::buttonNormal, "active" },
        { "Sync", Theme::Icon::link, Theme::deckB, false, false, false, true, false, true, juce::Button::buttonOver, "hover" },
        { "Loop", Theme::Icon::ring, Theme::deckA, false, false, true, true, false, true, juce::Button::buttonNormal, "ringed" },
        { "4 beats", Theme::Icon::ring, Theme::deckA, false, false, false, false, true, true, juce::Button::buttonNormal, "menu" },
        { "", Theme::Icon::play, Theme::deckA, false, false, false, true, false, true, juce::Button::buttonNormal, "icon only" },
        { "Play", Theme::Icon::play, Theme::deckA, true, false, false, true, false, false, juce::Button::buttonNormal, "disabled" },
        { "Cue", Theme::Icon::backToStart, Theme::deckB, false, false, false, true, false, true, juce::Button::buttonDown, "down" },
    };
    for (const auto& c : transports)
    {
        TransportButton b (c.label, c.icon, c.accent);
        b.primary = c.primary;
        b.active = c.active;
        b.ringed = c.ringed;
        b.showIcon = c.showIcon;
        b.hasMenu = c.hasMenu;
        // Follows the accent, so a primary button on the sheet is filled in the colour of its own
        // deck.
        b.primaryColour = c.accent;
        b.setEnabled (c.enabled);
        b.setState (c.state);
        s.place (b, x, top, 104, 44, c.note);
        x += 128;
    }

    struct KeyCase
    {
        const char* label;
        bool on, dimmed, hasMenu;
        float spacing;
        juce::Button::ButtonState state;
        const char* note;
    };
    const KeyCase keys[] = {
        { "IN", false, false, false, 0.0f, juce::Button::buttonNormal, "off" },
        { "OUT", false, false, false, 0.0f, juce::Button::buttonOver, "hover" },
        { "SLIP", true, false, false, 0.0f, juce::Button::buttonNormal, "on" },
        { "4", false, false, true, 0.0f, juce::Button::buttonNormal, "menu" },
        { "1/2", true, false, true, 0.0f, juce::Button::buttonNormal, "on menu" },
        { "Q", false, true, false, 0.0f, juce::Button::buttonNormal, "dimmed" },
        { "ECHO", true, true, false, 0.0f, juce::Button::buttonNormal, "on dimmed" },
        { "FX", false, false, false, 1.5f, juce::Button::buttonNormal, "spacing 1.5" },
        { "A caption too long", false, false, false, 0.0f, juce::Button::buttonNormal, "ellipsis" },
        { "3", true, false, false, 0.0f, juce::Button::buttonDown, "down" },
    };
    x = area.getX() + 10;
    const auto keyTop = top + 70;
    for (const auto& c : keys)
    {
        KeyButton k (c.label, Theme::deckA);
        const bool on = c.on;
        // A key asks for its state through a function when it paints instead of storing it. The
        // function keeps its own copy of the flag, so it doesn't depend on the table entry.
        k.isOn = [on] { return on; };
        k.dimmed = c.dimmed;
        k.hasMenu = c.hasMenu;
        k.letterSpacing = c.spacing;
        k.setState (c.state);
        s.place (k, x, keyTop, 64, 28, c.note);
        x += 90;
    }

    const std::tuple<bool, bool, juce::Button::ButtonState, const char*> cues[] = {
        { false, true, juce::Button::buttonNormal, "cue off" },
        { false, false, juce::Button::buttonNormal, "unavailable" },
        { true, true, juce::Button::buttonNormal, "cue on" },
        { true, true, juce::Button::buttonDown, "on down" },
    };
    for (const auto& [on, available, state, note] : cues)
    {
        CueKey k;
        // Names from an unpacked tuple can't be captured directly before C++20, so the value is
        // copied into a new variable of the same name.
        k.isOn = [on = on] { return on; };
        // Whether a cue can be used is a second question, separate from whether it is on. The
        // first two cases are both off and differ just in this answer.
        k.isAvailable = [available = available] { return available; };
        k.setState (state);
        // The cue keys go on to the right of the keys above. They are 32 high against 28, so
        // starting 2 pixels higher puts their middles on one line.
        s.place (k, x, keyTop - 2, 44, 32, note);
        x += 70;
    }

    x = area.getX() + 10;
    const auto barTop = keyTop + 62;
    const std::tuple<double, bool, juce::Colour, const char*> bars[] = {
        { 0.0, false, Theme::deckA, "0 idle" },    { 0.0, true, Theme::deckA, "0 active" },  { 0.35, false, Theme::deckB, "0.35 idle" },
        { 0.5, true, Theme::deckB, "0.5 active" }, { 1.0, true, Theme::accent, "1 active" }, { 1.0, false, Theme::accent, "1 idle" },
    };
    // The ends 0 and 1 are shown both idle and active, so that an empty bar and a full one can be
    // told apart in either state.
    for (const auto& [value, active, colour, note] : bars)
    {
        AmountBar bar;
        bar.value = value;
        bar.active = active;
        bar.colour = colour;
        s.place (bar, x, barTop, 140, 14, note);
        x += 170;
    }

    x = area.getX() + 10;
    const auto padTop = barTop + 50;
    struct StemCase
    {
        int icon;
        juce::Colour colour;
        bool on;
        std::optional<double> level;
        const char* note;
    };
    // The bass pad is on with a level of 0.4, while the other lit pads have no level set, which
    // shows a partly turned down stem beside full ones.
    const StemCase stems[] = {
        { Theme::Icon::vocals, Theme::deckA, true, {}, "vocals on" }, { Theme::Icon::drums, Theme::deckA, false, {}, "drums muted" },
        { Theme::Icon::bass, Theme::deckA, true, 0.4, "bass 0.4" },   { Theme::Icon::sparkle, Theme::deckA, true, {}, "other on" },
        { Theme::Icon::guitar, Theme::deckB, true, {}, "guitar on" }, { Theme::Icon::piano, Theme::deckB, false, {}, "piano muted" },
    };
    for (const auto& c : stems)
    {
        StemPad pad;
        pad.icon = c.icon;
        pad.colour = c.colour;
        pad.on = c.on;
        pad.level = c.level;
        pad.inset = 4.0f;
        s.place (pad, x, padTop, 64, 56, c.note);
        x += 90;
    }

    // The fader's no-travel sizes and its scale, beside the pads.
    const std::tuple<int, double, bool, const char*> faders[] = {
        { 76, 0.85, true, "scale" }, { 76, 0.0, false, "0" },     { 23, 0.5, false, "23 px" },
        { 22, 0.5, false, "22 px" }, { 12, 0.5, false, "12 px" },
    };
    // The heights of 23 and 22 stand next to each other to show the change where the travel runs
    // out, and 12 lies well below it. They start 8 pixels above the pads.
    for (const auto& [h, value, scale, note] : faders)
    {
        ChannelFader fader;
        fader.value = value;
        fader.showScale = scale;
        fader.capColour = Theme::deckB;
        s.place (fader, x, padTop - 8, 40, h, note);
        x += 64;
    }
}

// A 30-second track at 120 BPM: a kick on every beat with a snare on 2 and 4,
// hats between, and a quiet breakdown from 16 s to 20 s.
tunelark::Waveform demoWaveform()
{
    tunelark::Waveform w;
    w.pointsPerSecond = 50.0;
    // 30 seconds at 50 points a second, 1500 in all. The three bands get one value each for every
    // point, so their lengths stay equal.
    const int n = 30 * 50;
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / 50.0;
        // At 120 BPM a beat lasts half a second, and the phase runs from 0 to 1 across it. Point
        // 30 is at 0.6 s: phase 0.2 of beat 1, so the kick has fallen to exp(-1.2), about 0.30,
        // and the low band is 0.15 + 0.8 * 0.30 = 0.39.
        const auto beatPhase = std::fmod (t, 0.5) / 0.5;
        const auto beat = (int) (t / 0.5);
        const auto breakdown = t >= 16.0 && t < 20.0;
        const auto kick = breakdown ? 0.0 : std::exp (-6.0 * beatPhase);
        // Beats count from 0, so the odd ones are the second and fourth of a bar. The snare fades
        // faster than the kick, with -9 against -6.
        const auto snare = (beat % 2 == 1 && !breakdown) ? 0.7 * std::exp (-9.0 * beatPhase) : 0.0;
        // The absolute value of the sine peaks every quarter second, first at 0.125 s, and is 0 on
        // the beat itself. This puts the hats between the kicks.
        const auto hat = std::abs (std::sin (juce::MathConstants<double>::twoPi * 2.0 * t)) * 0.35;
        const auto pad = breakdown ? 0.35 + 0.1 * std::sin (t * 3.0) : 0.15;
        w.low.push_back ((float) (0.15 + 0.8 * kick));
        // The factors keep the bands between 0 and 1: low reaches 0.95 on a kick, mid takes the
        // louder of pad and snare, and high can't pass 0.1 + 0.35 + 0.28 = 0.73.
        w.mid.push_back ((float) juce::jmax (pad, snare));
        w.high.push_back ((float) (0.1 + hat * (breakdown ? 0.3 : 1.0) + 0.4 * snare));
    }
    return w;
}

// Draws one demo track through the waveform functions with different windows, gains and colours,
// and below that the cards shown while a track is dragged. These are plain functions, so they draw
// straight into the sheet's context.
void waveformPainters (Sheet& s)
{
    auto area = s.section ("Waveform painters", 420);
    auto& g = s.g;
    const auto wf = demoWaveform();
    tunelark::BeatGrid grid;
    // The same tempo and start as the demo track, so the grid lines must fall on its kicks.
    grid.bpm = 120.0;
    grid.firstBeat = 0.0;
    const auto x = (float) area.getX() + 10.0f;
    auto y = (float) area.getY();

    // A dark backdrop for the waveform, filled first, since the painter draws on top of what is
    // there.
    auto panel = [&] (juce::Rectangle<float> r)
    {
        g.setColour (juce::Colour (0xff0b0b0d));
        g.fillRect (r);
    };
    auto label = [&] (const juce::String& text, juce::Rectangle<float> r)
    { s.note (text, (int) r.getX(), (int) r.getBottom() + 2, (int) r.getWidth()); };

    const juce::Rectangle<float> overview (x, y, 640.0f, 60.0f);
    panel (overview);
    // Start and length are both 0 here, which stands for the whole track. The calls that follow
    // give a real start and length in seconds.
    drawWaveformWithGrid (g, wf, overview, Theme::deckA, 0.0, 0.0, grid, 9.0, true);
    label ("whole track, grid, position 9 s", overview);

    const juce::Rectangle<float> window (x + 680.0f, y, 640.0f, 60.0f);
    panel (window);
    drawWaveformWithGrid (g, wf, window, Theme::deckB, 3.0, 12.0, grid, 9.0, true);
    label ("12 s window from 3 s, grid", window);

    y += 90.0f;
    const juce::Rectangle<float> gained (x, y, 640.0f, 60.0f);
    panel (gained);
    // A gain of 0 takes the low band out of the picture and 1.5 raises the high band past its own
    // level, which shows how the painter deals with tall values. The empty grid leaves the beat
    // lines out.
    drawWaveformWithGrid (g, wf, gained, Theme::deckA, 0.0, 0.0, {}, 0.0, false, { 0.0f, 1.0f, 1.5f },
                          BandColours{ Theme::deckA, Theme::warning.withAlpha ((juce::uint8) 0xb0), Theme::info });
    label ("gains 0 / 1 / 1.5, own colours, no grid", gained);

    const juce::Rectangle<float> edge (x + 680.0f, y, 640.0f, 60.0f);
    panel (edge);
    // The window runs from -4 s to 4 s, so the track begins in the middle, 320 pixels in, and the
    // left half has no points to draw.
    drawWaveformWithGrid (g, wf, edge, Theme::deckA, -4.0, 8.0, grid, 0.0, true);
    label ("window over the track's start", edge);

    y += 90.0f;
    const juce::Rectangle<float> warm (x, y, 640.0f, 90.0f);
    panel (warm);
    // Start and length again, not start and end: 10 and 12 cover 10 s to 22 s, which takes in the
    // quiet breakdown. The 0 before them selects the warm colours and the 1 below the cool ones.
    drawBandWaveform (g, wf, warm, 0, 10.0, 12.0);
    label ("band waveform, warm, 10..22 s", warm);

    const juce::Rectangle<float> cool (x + 680.0f, y, 640.0f, 90.0f);
    panel (cool);
    // Asks for 24 s to 36 s of a track that ends at 30 s, so the data covers the left half and
    // reading has to stop at the last point.
    drawBandWaveform (g, wf, cool, 1, 24.0, 12.0, { 1.0f, 0.3f, 0.3f });
    label ("cool, 24..36 s past the end, mid and high at 0.3", cool);

    y += 120.0f;
    tunelark::Track track;
    track.title = "Midnight Transit (Extended Club Mix With A Very Long Title)";
    track.artist = "Lena Okafor";
    // Artist and title are both set, and the title is far too long for the card, so it has to be
    // shortened.
    const auto card = makeTrackDragImage (track, 1.0);
    g.drawImageAt (card.getImage(), (int) x, (int) y);
    s.note ("drag card", (int) x, (int) y + 44, 240);

    tunelark::Track bare;
    bare.title = "Untitled";
    // With no artist, the second line falls back to the tempo. The third track has neither.
    bare.bpm = 124.0;
    g.drawImageAt (makeTrackDragImage (bare, 1.0).getImage(), (int) x + 270, (int) y);
    s.note ("no artist: tempo", (int) x + 270, (int) y + 44, 240);

    tunelark::Track none;
    none.title = "Nothing known";
    // Drawn here pixel for pixel, a card made for scale 2 comes out twice as large. The note
    // positions follow: 44 below the top at scale 1 and 84 at scale 2, that is 40 doubled plus the
    // same gap of 4.
    const auto big = makeTrackDragImage (none, 2.0);
    g.drawImageAt (big.getImage(), (int) x + 540, (int) y);
    s.note ("neither, at scale 2", (int) x + 540, (int) y + 84, 480);
}

// Drawing helpers that are no components: they take an area and the context, so positions are
// added up by hand in floats.
void badgesAndMeters (Sheet& s)
{
    auto area = s.section ("Key badges, meters, captions, fader caps, panels", 220);
    auto& g = s.g;
    const auto top = (float) area.getY();
    float x = (float) area.getX() + 10.0f;
    for (int row = 0; row < 2; ++row)
    {
        x = (float) area.getX() + 10.0f;
        for (int n = 1; n <= 12; ++n)
        {
            const auto key = juce::String (n) + (row == 0 ? "A" : "B");
            // The helper returns the width it drew, which moves x on. Keys with two digits are
            // wider than those with one, so the columns of the two rows don't line up exactly.
            x += Theme::drawKeyBadge (g, key, { x, top + (float) row * 26.0f, 60.0f, 20.0f }, juce::Justification::left) + 8.0f;
        }
        // Keys that are not valid follow the first row and show up as dashes. They are centred in
        // a fixed cell of 30, as the dash is narrower than its note.
        if (row == 0)
            for (auto bad : { "", "Am", "13B", "0A" })
            {
                x += 10.0f;
                Theme::drawKeyBadge (g, bad, { x, top, 30.0f, 20.0f }, juce::Justification::centred);
                // A first character of 0 means the text is empty, and a note with no text would
                // show nothing.
                s.note (bad[0] == 0 ? "empty" : bad, (int) x, (int) top + 20, 30);
                x += 30.0f;
            }
    }

    // Meters.
    x = (float) area.getX() + 10.0f;
    const float meterTop = top + 64.0f;
    // Level, peak and number of segments. The call below takes the number before the peak, so the
    // two are swapped there.
    const std::tuple<float, float, int> meters[] = { { 0.0f, 0.0f, 28 }, { 0.3f, 0.45f, 28 }, { 0.5f, 0.98f, 28 }, { 0.8f, 0.9f, 28 },
                                                     { 1.0f, 1.0f, 28 }, { 0.6f, 0.0f, 12 },  { 0.95f, 0.0f, 5 } };
    // The meters share a height of 130, so 12 or 5 segments come out much taller than 28. A peak
    // of 0 leaves the peak mark out.
    for (const auto& [level, peak, n] : meters)
    {
        Theme::drawSegmentMeter (g, { x, meterTop, 10.0f, 130.0f }, level, n, peak);
        s.note (juce::String (level, 2), (int) x - 6, (int) meterTop + 134, 22);
        x += 36.0f;
    }

    // Captions and tracked text.
    x += 20.0f;
    Theme::drawCaption (g, "Deck A", { x, meterTop, 160.0f, 16.0f }, juce::Justification::centredLeft, Theme::deckA, 10.0f);
    Theme::drawCaption (g, "master level", { x, meterTop + 24.0f, 160.0f, 16.0f }, juce::Justification::centredLeft, Theme::textSoft, 9.0f);
    Theme::drawCaption (g, "centred", { x, meterTop + 48.0f, 160.0f, 16.0f }, juce::Justification::centred, Theme::text, 11.0f);
    Theme::drawCaption (g, "right", { x, meterTop + 72.0f, 160.0f, 16.0f }, juce::Justification::centredRight, Theme::textDim, 10.0f);
    // Tracked text uses the colour and font already set on the context, unlike a caption, which is
    // given its colour and height. The last caption has left its own settings behind, so both are
    // chosen again.
    g.setColour (Theme::text);
    g.setFont (Theme::monoFont (13.0f, 2));
    Theme::drawTrackedText (g, "124.00 BPM", { x, meterTop + 96.0f, 160.0f, 18.0f }, juce::Justification::centredLeft, 2.0f);
    g.setFont (Theme::font (14.0f, 3, true));
    g.drawText ("Bold italic", juce::Rectangle<float> (x, meterTop + 118.0f, 160.0f, 18.0f), juce::Justification::centredLeft);
    x += 180.0f;

    // Fader caps.
    Theme::drawFaderCap (g, { x, meterTop + 10.0f, 30.0f, 22.0f }, true, Theme::red);
    Theme::drawFaderCap (g, { x + 50.0f, meterTop + 10.0f, 30.0f, 22.0f }, true, Theme::deckB);
    // The flag tells which way the cap lies: true goes with a cap of 30 x 22 and false with one of
    // 22 x 30, so the flag and the proportions have to be changed together.
    Theme::drawFaderCap (g, { x + 100.0f, meterTop, 22.0f, 30.0f }, false, Theme::textSoft);
    x += 150.0f;

    // Panels, with the font weights written on them.
    Theme::drawPanel (g, { x, meterTop - 4.0f, 230.0f, 150.0f }, 16.0f);
    // One line for each weight, 22 pixels apart. The sixth ends 134 below the start of the meters,
    // inside the panel, which reaches to 146.
    for (int w = 0; w < 6; ++w)
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (14.0f, w));
        g.drawText ("Inter weight " + juce::String (w),
                    juce::Rectangle<float> (x + 14.0f, meterTop + 4.0f + 22.0f * (float) w, 200.0f, 20.0f),
                    juce::Justification::centredLeft);
    }
    x += 250.0f;
    Theme::drawPanel (g, { x, meterTop - 4.0f, 260.0f, 150.0f }, 22.0f);
    for (int w = 0; w < 6; ++w)
    {
        g.setColour (Theme::textSoft);
        g.setFont (Theme::monoFont (13.0f, w));
        // Digits are added because a monospaced face is mostly seen in numbers, where they have to
        // keep the same width in all weights.
        g.drawText ("Mono weight " + juce::String (w) + " 0123",
                    juce::Rectangle<float> (x + 14.0f, meterTop + 4.0f + 22.0f * (float) w, 230.0f, 20.0f),
                    juce::Justification::centredLeft);
    }
    x += 280.0f;
    // The radius of 10 is half the height, so the ends are full half circles and no straight side
    // is left.
    Theme::drawPanel (g, { x, meterTop - 4.0f, 120.0f, 20.0f }, 10.0f);
    s.note ("20 px panel", (int) x, (int) meterTop + 20, 120);
}

// A table header with sortable columns, for the look and feel's drawing.
struct Header : public juce::TableHeaderComponent
{
    // Column ids start at 1, as JUCE reserves 0 for no column. The widths add up to 520, the width
    // the header is placed at below, and sorting by id 3 puts the arrow on BPM.
    Header()
    {
        addColumn ("Title", 1, 200);
        addColumn ("Artist", 2, 160);
        addColumn ("BPM", 3, 80);
        addColumn ("Key", 4, 80);
        setSortColumnId (3, true);
    }
};

// Standard JUCE widgets, which take their look from the default look and feel set in main. The
// object is passed in as well, for the tooltip and the menu, which are drawn by calling it
// directly.
void frameworkWidgets (Sheet& s, TunelarkLookAndFeel& lnf)
{
    auto area = s.section ("Framework widgets in the program's look", 250);
    const auto top = area.getY() + 4;
    int x = area.getX() + 10;

    const std::pair<juce::Button::ButtonState, const char*> states[] = { { juce::Button::buttonNormal, "text button" },
                                                                         { juce::Button::buttonOver, "hover" },
                                                                         { juce::Button::buttonDown, "down" } };
    for (const auto& st : states)
    {
        juce::TextButton b ("Cancel");
        b.setState (st.first);
        s.place (b, x, top, 96, 30, st.second);
        x += 120;
    }
    for (bool ticked : { false, true })
    {
        juce::ToggleButton t ("Watch folder");
        // Set without a notification, as nobody listens and just the picture counts.
        t.setToggleState (ticked, juce::dontSendNotification);
        s.place (t, x, top, 140, 26, ticked ? "ticked" : "unticked");
        x += 160;
    }
    {
        juce::ToggleButton t ("Disabled");
        t.setToggleState (true, juce::dontSendNotification);
        t.setEnabled (false);
        s.place (t, x, top, 120, 26, "ticked, disabled");
        x += 150;
    }
    {
        juce::ComboBox box;
        // Item ids start at 1, since 0 means that nothing is selected.
        box.addItem ("Built-in output", 1);
        box.setSelectedId (1, juce::dontSendNotification);
        s.place (box, x, top, 200, 30, "combo box");
        x += 230;
    }
    {
        juce::TextEditor editor;
        // The font comes before the text, because an editor applies a new font to text put in
        // afterwards and not to what it already holds.
        editor.setFont (Theme::font (14.0f));
        editor.setText ("Editable text", false);
        s.place (editor, x, top, 160, 28, "text editor");
        x += 190;
    }

    x = area.getX() + 10;
    const auto row2 = top + 60;
    {
        Header header;
        s.place (header, x, row2, 520, 28, "table header, sorted by BPM");
    }
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        // The range goes first, since a value is held to the range in force when it is set.
        slider.setRange (0.0, 1.0);
        slider.setValue (0.6, juce::dontSendNotification);
        s.place (slider, x + 550, row2, 200, 28, "slider");
    }
    {
        // The bar keeps a reference to this number and not a copy, so it is declared first and
        // outlives the bar.
        double progress = 0.4;
        juce::ProgressBar bar (progress);
        s.place (bar, x + 780, row2, 220, 22, "progress bar");
    }
    {
        juce::ScrollBar bar (true);
        bar.setRangeLimits (0.0, 100.0);
        // Start and length, so the thumb covers 20 to 50 out of 100. The horizontal bar below
        // covers 50 to 80.
        bar.setCurrentRange (20.0, 30.0);
        s.place (bar, x + 1040, row2 - 10, 10, 150, "scroll");
        juce::ScrollBar across (false);
        across.setRangeLimits (0.0, 100.0);
        across.setCurrentRange (50.0, 30.0);
        s.place (across, x + 1080, row2, 200, 10, "horizontal");
    }

    const auto row3 = row2 + 50;
    {
        // Does by hand what placing a component does: moves the origin, clips to the size and
        // gives both back at the end of the block, so that the note can use sheet coordinates.
        juce::Graphics::ScopedSaveState state (s.g);
        s.g.setOrigin ({ x, row3 });
        s.g.reduceClipRegion (0, 0, 260, 48);
        lnf.drawTooltip (s.g, "Drag to adjust. A long tooltip wraps onto more lines inside its margins when it does not fit.", 260, 48);
    }
    s.note ("tooltip", x, row3 + 52, 260);
    {
        juce::Graphics::ScopedSaveState state (s.g);
        s.g.setOrigin ({ x + 290, row3 });
        s.g.reduceClipRegion (0, 0, 200, 100);
        lnf.drawPopupMenuBackground (s.g, 200, 100);
        const char* items[] = { "Load to deck A", "Load to deck B", "Show in file manager" };
        // The flags after the area mean not a separator, active, highlighted, ticked and no
        // submenu, so the first item has the tick and the second is lit. At 30 pixels apart the
        // third ends at y 92 of the menu's 100.
        for (int i = 0; i < 3; ++i)
            lnf.drawPopupMenuItem (s.g, { 4, 4 + i * 30, 192, 28 }, false, true, i == 1, i == 0, false, items[i], {}, nullptr, nullptr);
    }
    s.note ("popup menu", x + 290, row3 + 104, 200);
}

// Draws the three kinds of message box, or a line of text in their place when there is no screen.
// The section has been opened by then, so the sheet has the same height either way.
void alerts (Sheet& s)
{
    auto area = s.section ("Alert boxes", 200);
    int x = area.getX() + 10;
    // Alert windows measure themselves against the screen they would open on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        s.note ("(alert boxes need a display: run through tools/contact-sheet, which starts Xvfb)", x, area.getY() + 80, 700);
        return;
    }
    const std::tuple<juce::MessageBoxIconType, const char*, const char*> boxes[] = {
        { juce::MessageBoxIconType::WarningIcon, "Something went wrong", "Couldn't write Mix.wav: the disk is full." },
        { juce::MessageBoxIconType::InfoIcon, "Brindlemix", "A newer version is available." },
        { juce::MessageBoxIconType::NoIcon, "No icon", "Text starts at the left edge." },
    };
    for (const auto& [type, title, message] : boxes)
    {
        juce::AlertWindow alert (title, message, type);
        alert.addButton ("OK", 1);
        // Read after the button has been added, since that makes the window lay itself out again.
        // The limits keep it in its section: at 440 wide with gaps of 30, the third box ends 1390
        // pixels in, just inside the 1396 there are.
        const auto w = juce::jmin (alert.getWidth(), 440), h = juce::jmin (alert.getHeight(), 200);
        s.place (alert, x, area.getY(), w, h);
        x += w + 30;
    }
}
} // namespace

// Sets up JUCE and the look, draws the sections from top to bottom, saves the picture and reports
// how it went through the exit code.
int main (int argc, char** argv)
{
    // Comes first and goes last, as fonts, components and the message system need JUCE running for
    // as long as they exist.
    juce::ScopedJuceInitialiser_GUI gui;
    // JUCE keeps Xlib's fatal default error handler unless it runs as an
    // application; on an X server without a window manager, window atoms such
    // as WM_PROTOCOLS don't exist yet and the first alert window would end the
    // process. Claiming to be an application (the function is never called)
    // makes JUCE install its own, forgiving handlers when it opens the display.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    TunelarkLookAndFeel lnf;
    // JUCE doesn't take ownership, so lnf has to stay alive until the default is taken back
    // further down.
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);

    // An absolute path on the command line is used as it stands, while a relative one counts from
    // the current folder.
    const auto out = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                              : juce::File::getCurrentWorkingDirectory().getChildFile ("contact-sheet.png");
    // Declared outside the block so that the result outlives the sheet, which is gone before the
    // look is taken back.
    bool ok = false;
    {
        Sheet sheet;
        // The order of these calls is the order on the sheet, since a section starts where the one
        // before it ended.
        icons (sheet);
        screenTabs (sheet);
        chromeButtons (sheet);
        smallButtons (sheet);
        pads (sheet);
        controls (sheet);
        deckControls (sheet);
        waveformPainters (sheet);
        badgesAndMeters (sheet);
        frameworkWidgets (sheet, lnf);
        alerts (sheet);
        ok = sheet.save (out);
    }

    // Has to happen before lnf is destroyed at the end of main, or JUCE would be left with a
    // default that no longer exists.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    if (!ok)
    {
        printf ("[ui] couldn't write %s\n", out.getFullPathName().toRawUTF8());
        // A non-zero exit code lets a calling script notice the failure without reading the text.
        return 1;
    }
    // On success the full path is printed by itself on a line, so a script can pick it up.
    printf ("%s\n", out.getFullPathName().toRawUTF8());
    return 0;
}
