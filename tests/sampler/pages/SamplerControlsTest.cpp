/*
 * Drives the sampler's number box, choice row and lit key through hand-made mouse and key events,
 * then compares values, shown text and recorded callbacks. A change made by the user is reported
 * through the callback, while setValue and setSelected stay silent, so a page can refresh its
 * controls without causing an edit. Clicks and editor keys take effect through the message queue,
 * so those tests pump messages until the effect arrives and compare afterwards.
 */
#include "support/TestSupport.h"
#include "ui/UiTestSupport.h"

#include "sampler/pages/SamplerControls.h"

#include <gtest/gtest.h>

using namespace samplerui;

namespace
{
// The press point stays at (20, 20) and the pointer sits dy below it, so a negative dy is an
// upward drag. With dy 0 the event serves as the press itself.
juce::MouseEvent dragEvent (juce::Component& c, float dy, bool shift)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> down (20.0f, 20.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), down.translated (0.0f, dy),
                             shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, false);
}

juce::MouseWheelDetails wheel (float dy)
{
    juce::MouseWheelDetails w{};
    w.deltaY = dy;
    return w;
}

// Keeps reported values in order, so a test can check both how often and with what onChange ran.
// The lambda holds this, so the object must not move while a box keeps the sink.
struct Calls
{
    std::vector<double> values;
    std::function<void (double)> sink()
    {
        return [this] (double v) { values.push_back (v); };
    }
};

// Opens the box's editor and types into it, as a double-click and the keyboard would.
juce::TextEditor& typeInto (ValueBox& box, const juce::String& text)
{
    box.mouseDoubleClick (uitest::mouseAt (box, { 10.0f, 10.0f }));
    // An ASSERT_ macro needs a void function and this one returns a reference, so a missing editor
    // is recorded here without ending the test.
    EXPECT_NE (box.editor, nullptr);
    box.editor->setText (text, false);
    return *box.editor;
}
} // namespace

// The box starts at 0 although its minimum is 40, and stays there until the first setValue. From
// then on 10 is raised to 40, 128.04 goes to the nearest 0.1 and 300 is cut to 250.
TEST (SamplerValueBox, StartsUnclampedAndSettingSnapsClampsWithoutCallback)
{
    ValueBox box ("BPM", 40, 250, 0.1, 1);
    Calls calls;
    box.onChange = calls.sink();
    EXPECT_EQ (box.numberText(), "0.0");
    EXPECT_EQ (box.getTooltip(), "Drag up or down to change, double-click to type");

    box.setValue (10);
    EXPECT_EQ (box.numberText(), "40.0");
    box.setValue (128.04);
    EXPECT_EQ (box.numberText(), "128.0");
    box.setValue (300);
    EXPECT_DOUBLE_EQ (box.value, 250);
    EXPECT_TRUE (calls.values.empty());
}

TEST (SamplerValueBox, SnapsFromZeroWithHalvesAwayFromZero)
{
    struct Case
    {
        double min, max, step, in, out;
    } cases[] = {
        { -40, 0, 0.5, -23.75, -24.0 },                                                         // -47.5 steps round away from zero
        { -40, 0, 0.5, -23.625, -23.5 }, { 0.1, 1, 0.1, 0.25, 0.3 }, { 0.1, 1, 0.1, 0.0, 0.1 }, // min by clamping
        { 0.15, 1, 0.1, 0.0, 0.15 },     { 10, 800, 5, 802.5, 800 }, { 10, 800, 5, 797.4, 795 },
    };
    for (const auto& c : cases)
    {
        ValueBox box ("x", c.min, c.max, c.step, 2);
        EXPECT_NEAR (box.snap (c.in), c.out, 1e-12) << c.in << " in " << c.min << ".." << c.max << " step " << c.step;
    }
}

// The distance becomes a value first and is snapped afterwards. Three pixels up are 0.75 of a
// step, so -24 + 0.375 = -23.625 snaps to -23.5; two pixels give -23.75, a half, which rounds away
// from zero back to -24. Shift stretches a step to 40 pixels: 20 are again the half, and 21 give
// -23.7375 and so -23.5.
TEST (SamplerValueBox, DragCountsFromTheMouseDownValueFourPixelsAStep)
{
    struct Case
    {
        float dy;
        bool shift;
        const char* shown;
    } cases[] = {
        { -2, false, "-24.0" }, { -3, false, "-23.5" }, { -4, false, "-23.5" }, { -20, true, "-24.0" },
        { -21, true, "-23.5" }, { 8, false, "-25.0" },  { -200, false, "0.0" }, { 400, false, "-40.0" },
    };
    for (const auto& c : cases)
    {
        ValueBox box ("Gain", -40, 0, 0.5, 1);
        box.setBounds (0, 0, 80, 42);
        box.setValue (-24);
        Calls calls;
        box.onChange = calls.sink();
        box.mouseDown (dragEvent (box, 0, false));
        box.mouseDrag (dragEvent (box, c.dy, c.shift));
        EXPECT_EQ (box.numberText(), c.shown) << c.dy << (c.shift ? " with shift" : "");
        EXPECT_EQ (calls.values.size(), box.value == -24.0 ? 0u : 1u);
    }

    // Back at the start point the start value returns.
    ValueBox box ("Gain", -40, 0, 0.5, 1);
    box.setValue (-24);
    Calls calls;
    box.onChange = calls.sink();
    box.mouseDown (dragEvent (box, 0, false));
    box.mouseDrag (dragEvent (box, -12, false));
    // This drag is measured from the press too. Were it added to the last value, a distance of 0
    // would leave -22.5 in place.
    box.mouseDrag (dragEvent (box, 0, false));
    EXPECT_EQ (calls.values, (std::vector<double>{ -22.5, -24.0 }));
}

// The wheel's sign picks the direction and its size is ignored, so -0.01 moves a whole step of 5.
// At the maximum a step up clamps to the same 800 and reports nothing.
TEST (SamplerValueBox, WheelMovesOneStepAndNothingAtTheEnd)
{
    ValueBox box ("Hz", 10, 800, 5, 0);
    box.setValue (800);
    Calls calls;
    box.onChange = calls.sink();
    const auto e = uitest::mouseAt (box, { 5.0f, 5.0f });

    box.mouseWheelMove (e, wheel (3.0f));
    EXPECT_TRUE (calls.values.empty());
    box.mouseWheelMove (e, wheel (-0.01f));
    EXPECT_EQ (box.numberText(), "795");
    box.mouseWheelMove (e, wheel (0.0f)); // sideways counts as down
    EXPECT_EQ (calls.values, (std::vector<double>{ 795, 790 }));

    box.setValue (150);
    EXPECT_EQ (box.numberText(), "150");
    box.setValue (20000);
    EXPECT_EQ (box.numberText(), "800");
    box.suffix = " Hz";
    ValueBox wide ("ms", 0, 100000, 1, 0);
    wide.setValue (20000);
    EXPECT_EQ (wide.numberText(), "20000");
}

// Reading takes the leading number, skips blanks before it and drops what follows, so "12.3 dB" is
// 12.3, and 1e3 is 1000 before the clamp to 24. A result equal to the value already held makes no
// call, which is why -5 counts 0.
TEST (SamplerValueBox, TypedTextIsReadTheFrameworksWayOrIgnored)
{
    struct Case
    {
        const char* typed;
        double expected;
        int calls;
    } cases[] = {
        { "1e3", 24.0, 1 }, { "12.3 dB", 12.3, 1 }, { "  7", 7.0, 1 }, { "-5", 0.0, 0 }, // clamps back to the value
        { "abc", 0.0, 0 },  { "-", 0.0, 0 },        { "", 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        ValueBox box ("Semis", 0, 24, 0.1, 1);
        box.setBounds (0, 0, 84, 42);
        Calls calls;
        box.onChange = calls.sink();
        auto& ed = typeInto (box, c.typed);
        EXPECT_EQ (ed.getBounds(), juce::Rectangle<int> (2, 2, 80, 38));
        ed.onReturnKey();
        EXPECT_EQ (box.editor, nullptr);
        EXPECT_EQ (box.getNumChildComponents(), 0);
        EXPECT_NEAR (box.value, c.expected, 1e-9) << c.typed;
        EXPECT_EQ ((int) calls.values.size(), c.calls) << c.typed;
    }
}

TEST (SamplerValueBox, ReturnCommitsOnceAndEscapeCancels)
{
    ValueBox box ("Bars", 1, 999, 1, 0);
    box.setBounds (0, 0, 80, 42);
    box.setValue (1);
    Calls calls;
    box.onChange = calls.sink();

    // The editor opens on the shown number, all of it selected.
    box.mouseDoubleClick (uitest::mouseAt (box, { 10.0f, 10.0f }));
    ASSERT_NE (box.editor, nullptr);
    EXPECT_EQ (box.editor->getText(), "1");
    EXPECT_EQ (box.editor->getHighlightedRegion().getLength(), 1);

    box.editor->setText ("12", false);
    juce::Component::SafePointer<juce::TextEditor> ed (box.editor.get());
    // Copied out first, because the editor may be gone or detached by the time the call below is
    // made.
    const auto focusLost = ed->onFocusLost;
    ed->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // JUCE's editor passes Return on as a posted message, so the commit needs the message loop to
    // run.
    testsupport::pumpUntil ([&] { return !calls.values.empty(); }, 2000);
    EXPECT_EQ (box.editor, nullptr);
    focusLost(); // the focus loss that follows the Return finds no editor
    testsupport::pumpUntil ([&] { return ed == nullptr; }, 2000);
    EXPECT_EQ (ed, nullptr); // deleted later, off its own callback
    EXPECT_EQ (calls.values, (std::vector<double>{ 12 }));

    auto& typed = typeInto (box, "5");
    typed.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    testsupport::pumpUntil ([&] { return box.editor == nullptr; }, 2000);
    EXPECT_EQ (box.editor, nullptr);
    EXPECT_EQ (box.value, 12);
    EXPECT_EQ (calls.values.size(), 1u);

    // A second double-click replaces an open editor; losing focus commits.
    typeInto (box, "3");
    auto& second = typeInto (box, "40");
    EXPECT_EQ (box.getNumChildComponents(), 1);
    // The 3 in the replaced editor is dropped unreported, so the list holds 12 and 40.
    second.onFocusLost();
    EXPECT_EQ (calls.values, (std::vector<double>{ 12, 40 }));
}

TEST (SamplerChoice, ClicksSelectAndReportSetSelectedDoesNot)
{
    Choice choice ({ "4", "8", "16" }, juce::Colour (0xffa0a3aa));
    ASSERT_EQ (choice.buttons.size(), 3);
    EXPECT_EQ (choice.selected, 0);
    EXPECT_TRUE (choice.buttons[0]->on);
    for (auto* b : choice.buttons)
    {
        EXPECT_TRUE (b->toggleStyle);
        EXPECT_TRUE (b->isVisible());
        EXPECT_EQ (b->getParentComponent(), &choice);
    }

    std::vector<int> reported;
    choice.onChange = [&] (int i) { reported.push_back (i); };
    choice.buttons[2]->triggerClick();
    testsupport::pumpUntil ([&] { return !reported.empty(); }, 2000);
    // Clicking the key that is already lit still reports, hence { 2, 2 }.
    choice.buttons[2]->triggerClick();
    testsupport::pumpUntil ([&] { return reported.size() >= 2; }, 2000);
    EXPECT_EQ (reported, (std::vector<int>{ 2, 2 }));
    EXPECT_EQ (choice.selected, 2);
    EXPECT_FALSE (choice.buttons[0]->on);
    EXPECT_FALSE (choice.buttons[1]->on);
    EXPECT_TRUE (choice.buttons[2]->on);

    // Only the buttons that flip repaint.
    std::vector<uitest::RepaintLog*> logs;
    for (auto* b : choice.buttons)
        logs.push_back (&uitest::attachRepaintLog (*b));
    for (auto* log : logs)
        log->clear();
    choice.setSelected (1);
    EXPECT_EQ (logs[0]->requests, 0);
    EXPECT_GT (logs[1]->requests, 0);
    EXPECT_GT (logs[2]->requests, 0);

    // An index off either end is kept as given and lights no key, so a page can show a stored
    // value that matches none of the options.
    for (int none : { -1, 3 })
    {
        choice.setSelected (none);
        EXPECT_EQ (choice.selected, none);
        for (auto* b : choice.buttons)
            EXPECT_FALSE (b->on);
    }
    EXPECT_EQ (reported.size(), 2u);
}

// The widths come from dividing the width left by the keys left, rounded down: 100 / 3 = 33, 67 /
// 2 = 33, then 34. Four keys in 2 pixels get 0, 0, 1, 1, so the row is filled exactly even when it
// is too narrow.
TEST (SamplerChoice, ButtonsShareTheWidthLeftToRight)
{
    struct Case
    {
        int options, width;
        std::vector<int> widths;
    } cases[] = {
        { 3, 100, { 33, 33, 34 } }, { 2, 7, { 3, 4 } }, { 5, 200, { 40, 40, 40, 40, 40 } }, { 4, 2, { 0, 0, 1, 1 } }, { 0, 100, {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray options;
        for (int i = 0; i < c.options; ++i)
            options.add (juce::String (i));
        Choice choice (options, juce::Colours::red);
        choice.setBounds (0, 0, c.width, 28);
        std::vector<int> widths;
        int x = 0;
        for (auto* b : choice.buttons)
        {
            EXPECT_EQ (b->getX(), x);
            EXPECT_EQ (b->getHeight(), 28);
            widths.push_back (b->getWidth());
            x += b->getWidth();
        }
        EXPECT_EQ (widths, c.widths) << c.options << " in " << c.width;
        EXPECT_EQ (choice.getNumChildComponents(), c.options);
    }
}

// A click runs onClick and leaves both on and JUCE's own toggle state alone, so the owner has to
// set on once it knows what the click did.
TEST (SamplerToggle, IsAToggleKeyWhoseLitStateOnlyTheOwnerChanges)
{
    Toggle t ("Follow decks", juce::Colour (0xff40d77a));
    EXPECT_EQ (t.caption, "Follow decks");
    EXPECT_TRUE (t.subLabel.isEmpty());
    EXPECT_EQ (t.colour, juce::Colour (0xff40d77a));
    EXPECT_FALSE (t.on);
    EXPECT_FALSE (t.level.has_value());
    EXPECT_TRUE (t.toggleStyle);
    EXPECT_FLOAT_EQ (t.textHeight, 9.5f);
    EXPECT_FLOAT_EQ (t.inset, 2.0f);

    int clicks = 0;
    t.onClick = [&] { ++clicks; };
    t.triggerClick();
    testsupport::pumpUntil ([&] { return clicks > 0; }, 2000);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (t.on);
    EXPECT_FALSE (t.getToggleState());

    // Lit, it draws in its colour; unlit in the greys.
    t.on = true;
    // The colour has far more green (0xd7) than red (0x40), so green wins when lit, while a grey
    // has the two nearly equal.
    const auto lit = uitest::paintComponent (t, 90, 30).getPixelAt (45, 15);
    t.on = false;
    const auto unlit = uitest::paintComponent (t, 90, 30).getPixelAt (45, 15);
    EXPECT_GT (lit.getGreen(), lit.getRed());
    EXPECT_NEAR (unlit.getRed(), unlit.getGreen(), 12);
}
