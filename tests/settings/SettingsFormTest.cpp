/*
 * Checks the registry of settings sections, the form that stacks labelled rows, wide rows, notes
 * and values, and the switch, text field and link used in it. The registry is shared by the whole
 * process and keeps what earlier tests added, so the tests look up single sections and compare
 * places instead of expecting a whole list. Layout is read from component bounds; drawing is
 * checked by painting into an image and reading pixels from it.
 */
#include "settings/SettingsForm.h"
#include "app/AppState.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "support/TestSupport.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testsupport;

namespace
{
// The pointer leads into the registry's own list, so look the section up again after adding
// another one.
const SettingsWindow::Section* findSection (const juce::String& tab, const juce::String& group)
{
    for (const auto& s : SettingsWindow::sections())
        if (s.tab == tab && s.group == group)
            return &s;
    return nullptr;
}

// Finds doubles, which findSection() would hide by stopping at the first match.
int countOf (const juce::String& tab, const juce::String& group)
{
    int n = 0;
    for (const auto& s : SettingsWindow::sections())
        n += s.tab == tab && s.group == group ? 1 : 0;
    return n;
}

// Gives the place in the registry's list, which is not the section's order number, or -1 when it
// isn't there.
int indexOf (const juce::String& tab, const juce::String& group)
{
    const auto& list = SettingsWindow::sections();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].tab == tab && list[i].group == group)
            return (int) i;
    return -1;
}

// The tag becomes the component's ID, so a test can tell which registration's factory built a
// component.
SettingsWindow::Section section (const char* tab, const char* group, int order, int tag)
{
    return { tab, group, order,
             [tag] (AppState&)
             {
                 auto c = std::make_unique<juce::Component>();
                 c->setComponentID (juce::String (tag));
                 return c;
             } };
}

// Paints the component into an opaque black image at 1:1.
juce::Image paintOnBlack (juce::Component& c)
{
    // An image needs at least one pixel each way, so a component without a size still gets a 1 by
    // 1 image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    c.paintEntireComponent (g, true);
    return image;
}

// Writes its name to the log as it is destroyed. It keeps a reference, so the log must outlive it.
struct Logged : juce::Component
{
    Logged (juce::StringArray& l, const char* n) : log (l), name (n) {}
    ~Logged() override { log.add (name); }
    juce::StringArray& log;
    juce::String name;
};
} // namespace

TEST (SettingsRegistry, RegisteringAgainReplacesInPlaceAndTabsKeepTitlesApart)
{
    SettingsWindow::addSection (section ("General", "Stem separation", 20, 1));
    SettingsWindow::addSection (section ("General", "Audio", 0, 2));
    SettingsWindow::addSection (section ("MIDI", "Stem separation", 5, 3));
    const int firstPlace = indexOf ("General", "Stem separation");

    // Tab and title together are the key. Order and factory are replaced, while the place in the
    // list is kept.
    SettingsWindow::addSection (section ("General", "Stem separation", 99, 4));
    EXPECT_EQ (countOf ("General", "Stem separation"), 1);
    EXPECT_EQ (indexOf ("General", "Stem separation"), firstPlace) << "keeps the first registration's place";
    // Order 99 still stands before order 0, so the registry itself is not sorted by order.
    EXPECT_LT (indexOf ("General", "Stem separation"), indexOf ("General", "Audio"));

    const auto* replaced = findSection ("General", "Stem separation");
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->order, 99);

    // The same title on the other tab is a record of its own, untouched.
    EXPECT_EQ (countOf ("MIDI", "Stem separation"), 1);
    EXPECT_EQ (findSection ("MIDI", "Stem separation")->order, 5);

    // Titles compare exactly: another case is another section.
    SettingsWindow::addSection (section ("General", "stem separation", 1, 5));
    EXPECT_EQ (countOf ("General", "stem separation"), 1);
    EXPECT_EQ (countOf ("General", "Stem separation"), 1);
}

TEST (SettingsRegistry, TheNewFactoryIsTheOneThatBuilds)
{
    SettingsWindow::addSection (section ("General", "Privacy", 55, 7));
    SettingsWindow::addSection (section ("General", "Privacy", 55, 8));
    ScopedDataFolder data;
    AppState state; // registers sections of its own, so the registry is looked into afterwards
    const auto* s = findSection ("General", "Privacy");
    ASSERT_NE (s, nullptr);
    auto built = s->factory (state);
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getComponentID(), "8");

    // A factory may return nothing, and the registry hands that on as it is.
    SettingsWindow::addSection ({ "General", "Empty", 70, [] (AppState&) { return std::unique_ptr<juce::Component>(); } });
    EXPECT_EQ (findSection ("General", "Empty")->factory (state), nullptr);
}

TEST (SettingsForm, PlacesControlsByTheRowRules)
{
    // At a width of 600 with 14 px margins a labelled row's control ends at 586. It is up to 30
    // high and centred, so a height of 44 puts it at (44 - 30) / 2 = 7. At least 6 px stay free
    // above and below, so a height of 40 leaves 28. A width of 0 or less means the right half, 300
    // to 586, and 400 is cut to 346.
    const struct
    {
        // A wide row starts at the left margin with 4 px free above and below, so a height of 40
        // leaves 32 and one of 8 leaves 0. A width of 0, or one above 600 - 28 = 572, fills the
        // inner width.
        bool wide;
        int controlWidth, height;
        juce::Rectangle<int> expected; // y relative to the row's top
    } cases[]{
        { false, 240, 44, { 346, 7, 240, 30 } }, { false, 0, 44, { 300, 7, 286, 30 } },   { false, 400, 44, { 240, 7, 346, 30 } },
        { false, -5, 60, { 300, 15, 286, 30 } }, { false, 100, 42, { 486, 6, 100, 30 } }, { false, 100, 40, { 486, 6, 100, 28 } },
        { false, 100, 30, { 486, 6, 100, 18 } }, { true, 170, 40, { 14, 4, 170, 32 } },   { true, 0, 40, { 14, 4, 572, 32 } },
        { true, 1000, 40, { 14, 4, 572, 32 } },  { true, 572, 20, { 14, 4, 572, 12 } },   { true, 100, 8, { 14, 4, 100, 0 } },
    };

    SettingsForm form;
    // The test owns these. Controls passed to addRow() or addWideRow() are not deleted by the form
    // unless keepComponent() gets them.
    std::vector<std::unique_ptr<juce::Component>> controls;
    std::vector<int> tops;
    int y = 0;
    for (const auto& c : cases)
    {
        controls.push_back (std::make_unique<juce::Component>());
        if (c.wide)
            form.addWideRow (controls.back().get(), c.height, c.controlWidth);
        else
            form.addRow ("Label", controls.back().get(), c.controlWidth, c.height);
        // Rows stack without gaps, so a row's top is the sum of the heights before it; the
        // expected boxes are shifted by it below.
        tops.push_back (y);
        y += c.height;
    }
    form.setBounds (0, 0, 600, form.heightFor (600));
    EXPECT_EQ (form.getHeight(), y);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (controls[i]->getBounds(), cases[i].expected.translated (0, tops[i])) << "case " << i;
        EXPECT_TRUE (controls[i]->isVisible());
        EXPECT_EQ (controls[i]->getParentComponent(), &form);
    }

    // Narrower than the margins: zero inner width, nothing fails.
    form.setBounds (0, 0, 20, form.getHeight());
    // Cases 1 and 8 are the ones with width 0, which take what the form has left. At 20 px the two
    // 14 px margins already need 28.
    EXPECT_EQ (controls[1]->getWidth(), 0);
    EXPECT_EQ (controls[8]->getWidth(), 0);
}

TEST (SettingsForm, NotesWrapToTheirTextAndStackWithTheOtherRows)
{
    const juce::String text = "Reports say which features are used, never what you play. "
                              "They carry no names, no file names and no titles, and you can switch them off here at any time.";
    // Works out a note's height independently of the form: the text is wrapped to the width less
    // two 14 px margins, its height rounded up, and 16 px added.
    const auto measured = [&] (int width)
    {
        juce::AttributedString s;
        s.append (text, Theme::font (12.0f, 0), Theme::textMuted);
        s.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (s, (float) (width - 28));
        return (int) std::ceil (layout.getHeight()) + 16;
    };

    SettingsForm form;
    juce::Component control;
    form.addRow ("Send usage reports", &control, 60, 44);
    form.addNote (text);
    form.addActionRow (
        "Version", [] { return juce::String ("0.2.12"); }, Theme::textMuted);

    for (int width : { 600, 300, 160 })
    {
        EXPECT_EQ (form.getRows()[1].heightFor (width), measured (width)) << width;
        EXPECT_EQ (form.heightFor (width), 44 + measured (width) + 44) << width;
    }
    EXPECT_GT (form.getRows()[1].heightFor (160), form.getRows()[1].heightFor (600)) << "narrower wraps to more lines";
    // No height was passed for the value row, so this is the default.
    EXPECT_EQ (form.getRows()[2].height, 44);
}

TEST (SettingsForm, SeparatesRowsButNotTheFirstOrNotesAndRepaintsValues)
{
    SettingsForm form;
    juce::Component a, b;
    form.addRow ("First", &a, 100, 44);
    form.addRow ("Second", &b, 100, 44);
    form.addNote ("A short note.");
    // Counts how often the form asks for the value.
    int calls = 0;
    form.addActionRow (
        "Counter", [&] { return juce::String (++calls); }, juce::Colours::white);
    form.setBounds (0, 0, 400, form.heightFor (400));

    // The bounds leave out both black, where no line is drawn, and bright text. Column 200 is the
    // middle of the 400 px form.
    const auto lineAt = [] (const juce::Image& image, int y)
    {
        // The hairline is faint white over black: a dim grey across the inner width.
        const auto c = image.getPixelAt (200, y);
        return c.getRed() > 10 && c.getRed() < 60;
    };
    const auto image = paintOnBlack (form);
    // Two rows of 44 put the note at 88, and the value row starts where the wrapped note ends.
    const int noteTop = 88, valueTop = 88 + form.getRows()[2].heightFor (400);
    EXPECT_FALSE (lineAt (image, 0)) << "the first row has none";
    EXPECT_TRUE (lineAt (image, 44));
    EXPECT_FALSE (lineAt (image, noteTop)) << "a note has none";
    EXPECT_TRUE (lineAt (image, valueTop));
    // The margin is 14 px wide, so column 13 is the last one left black.
    EXPECT_EQ (image.getPixelAt (13, 44).getRed(), 0) << "the line starts at the margin";

    // The value is asked again at every paint.
    EXPECT_EQ (calls, 1);
    paintOnBlack (form);
    paintOnBlack (form);
    // Measuring and layout didn't ask for the value, so three paints make exactly three calls.
    EXPECT_EQ (calls, 3);
}

TEST (SettingsForm, DeletesKeptComponentsInTheOrderTheyCame)
{
    juce::StringArray log;
    {
        SettingsForm form;
        auto first = std::make_unique<Logged> (log, "first");
        auto second = std::make_unique<Logged> (log, "second");
        form.addRow ("A", first.get(), 0, 44);
        form.addWideRow (second.get(), 40, 0);
        // Ownership moves after the rows are added, because get() on a moved unique_ptr would give
        // null.
        form.keepComponent (std::move (first));
        form.keepComponent (std::move (second));
        form.setBounds (0, 0, 300, 84);
    }
    // Read once the form's scope has closed, since the names are logged by the destructors.
    EXPECT_EQ (log, juce::StringArray ({ "first", "second" }));
}

TEST (SettingsWidgets, ADisabledSwitchDrawsFaded)
{
    const auto trackAndKnob = [] (bool on, bool enabled)
    {
        SettingsSwitch toggle;
        toggle.setToggleState (on, juce::dontSendNotification);
        toggle.setEnabled (enabled);
        toggle.setBounds (0, 0, 60, 30);
        // Starts fully transparent, so the alpha read back is that of the switch's own drawing.
        juce::Image image (juce::Image::ARGB, 60, 30, true);
        juce::Graphics g (image);
        toggle.paintEntireComponent (g, true);
        // Track centre: 30, 15; the track runs 11..49. A point of track the knob leaves
        // free, and the knob's centre.
        const int free = on ? 15 : 45, knob = on ? 38 : 22;
        return std::pair (image.getPixelAt (free, 15), image.getPixelAt (knob, 15));
    };

    const auto [onTrack, onKnob] = trackAndKnob (true, true);
    EXPECT_NEAR (onTrack.getFloatAlpha(), 1.0f, 0.02f);
    EXPECT_EQ (onTrack.withAlpha (1.0f), Theme::accent);
    EXPECT_EQ (onKnob, juce::Colours::white);

    const auto [offTrack, offKnob] = trackAndKnob (false, true);
    // An unselected track is a faint layer: 0x26 is 38, and 38 / 255 is about 0.15.
    EXPECT_NEAR (offTrack.getFloatAlpha(), 0x26 / 255.0f, 0.02f);
    EXPECT_EQ (offKnob, juce::Colours::white);

    const auto [fadedTrack, fadedKnob] = trackAndKnob (true, false);
    // The fade counts twice, once in the track's colour and once over the whole switch: 0.45 *
    // 0.45 is about 0.20.
    EXPECT_NEAR (fadedTrack.getFloatAlpha(), 0.45f * 0.45f, 0.02f);
    // At such a low alpha the stored colour loses precision, so a difference of 3 is allowed.
    EXPECT_NEAR (fadedTrack.getRed(), Theme::accent.getRed(), 3);
    EXPECT_NEAR (fadedTrack.getBlue(), Theme::accent.getBlue(), 3);
    // The knob (0x99 white) over the faded track, the whole at 0.45.
    EXPECT_GT (fadedKnob.getFloatAlpha(), 0.25f);
    EXPECT_LT (fadedKnob.getFloatAlpha(), 0.35f);

    // A disabled parent fades it too.
    juce::Component parent;
    SettingsSwitch child;
    parent.addAndMakeVisible (child);
    // The child's own flag stays on; JUCE reports it as disabled because its parent is, and the
    // drawing has to follow that.
    parent.setEnabled (false);
    parent.setBounds (0, 0, 60, 30);
    child.setBounds (0, 0, 60, 30);
    child.setToggleState (true, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 60, 30, true);
    juce::Graphics g (image);
    child.paintEntireComponent (g, true);
    EXPECT_NEAR (image.getPixelAt (15, 15).getFloatAlpha(), 0.45f * 0.45f, 0.02f);
}

TEST (SettingsWidgets, TextFieldAndLinkTakeTheSettingsStyle)
{
    SettingsTextField field ("Search settings");
    // The constructor's text is the hint shown while the field is empty, not its content.
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "Search settings");
    EXPECT_FALSE (field.isMultiLine());
    EXPECT_EQ (field.findColour (juce::TextEditor::textColourId), juce::Colours::white);
    EXPECT_EQ (field.getFont().getHeight(), Theme::font (14.0f, 0).getHeight());

    SettingsLink link ("Privacy notice", juce::URL ("https://brindlemix.example/privacy"));
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), Theme::accent.brighter (0.35f));
    EXPECT_EQ (link.getURL().toString (false), "https://brindlemix.example/privacy");
}
