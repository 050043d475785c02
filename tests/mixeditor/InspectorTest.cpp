// The curve editor, the transition inspector and the track stem inspector.

#include "mixeditor/MixEditorHarness.h"

#include "mix/TransitionSpec.h"
#include "support/StemServiceProbe.h"

using namespace mixtest;
using Points = std::vector<tunelark::GainCurve::Point>;

namespace
{
// This file's presses carry a click count of two.
juce::MouseEvent twoClickEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> pressedAt, juce::ModifierKeys mods = {},
                                bool dragged = false)
{
    return event (c, at, pressedAt, mods, dragged, 2);
}

const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
// The left button is part of it, so the editor sees a left click with Alt held and not a bare key.
const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);

// An editor 100 x 46: x 0..1 over 100 px, gain 1 at y 3 and 0 at y 43.
struct Editor
{
    Editor()
    {
        editor.setSize (100, 46);
        // Plays the owner: each call adds a copy of the points it was given, so the size of heard
        // is the number of times the owner was told.
        editor.onChange = [this] (const tunelark::GainCurve& c) { heard.push_back (c.points); };
    }
    // Turns curve values into pixels: (0.5, 0.5) becomes x 50 and y 3 + 0.5 * 40 = 23. Values
    // outside 0..1 land outside the curve's area, for example a gain of 1.5 at y -17, which the
    // clamping checks rely on.
    juce::Point<float> at (double x, double gain) const { return { (float) (x * 100), (float) (3 + (1 - gain) * 40) }; }
    // Leaves the button down, so a test can look at the drag while it is under way. Call release()
    // with the same starting point to finish it.
    void dragFrom (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        editor.mouseDown (twoClickEvent (editor, from, from, mods));
        editor.mouseDrag (twoClickEvent (editor, to, from, mods, true));
    }
    void release (juce::Point<float> at, juce::Point<float> from) { editor.mouseUp (twoClickEvent (editor, at, from, {}, true)); }

    CurveEditor editor{ juce::Colours::orange };
    std::vector<Points> heard;
};
} // namespace

TEST (CurveEditor, AltClickDeletesInnerPointsOnly)
{
    struct Case
    {
        double x, gain;
        Points after;
        bool told;
    };
    const Points start{ { 0, 1 }, { 0.5, 0.5 }, { 1, 0 } };
    // In curve units the first press is sqrt(0.1² + 0.05²), about 0.11, from the middle point. The
    // second is about 0.07 from the first point, near enough to count as a hit, but an end point
    // can't be deleted.
    const Case cases[]{
        { 0.6, 0.55, { { 0, 1 }, { 1, 0 } }, true }, // within 0.15 of the middle point
        { 0.05, 0.95, start, true },                 // near the first: kept, but the owner hears
        { 0.5, 0.66, start, false },                 // 0.16 away
        { 0.3, 0.0, start, false },                  // far from every point
    };
    for (const auto& k : cases)
    {
        Editor e;
        // Set directly on the editor, which doesn't call onChange, so heard is still empty when
        // the press comes.
        e.editor.curve.points = start;
        const auto p = e.at (k.x, k.gain);
        // A press without a release: the deletion and the call to the owner both happen on the way
        // down.
        e.editor.mouseDown (twoClickEvent (e.editor, p, p, alt));
        EXPECT_EQ (e.editor.curve.points, k.after) << k.x << " " << k.gain;
        EXPECT_EQ (!e.heard.empty(), k.told) << k.x << " " << k.gain;
    }
}

TEST (CurveEditor, DragsMoveOrInsertPoints)
{
    // From empty space on the default curve: a point is inserted and follows; the owner hears on release.
    {
        Editor e;
        e.dragFrom (e.at (0.5, 1.0), e.at (0.7, 0.25));
        // While the button is down the edit lives in dragCurve and the owner isn't told. The
        // release below moves it into curve, calls onChange once and clears both drag fields.
        ASSERT_TRUE (e.editor.dragCurve.has_value());
        EXPECT_TRUE (e.heard.empty());
        e.release (e.at (0.7, 0.25), e.at (0.5, 1.0));
        ASSERT_EQ (e.heard.size(), 1u);
        // The default curve has its two end points, so the inserted one is at index 1.
        ASSERT_EQ (e.editor.curve.points.size(), 3u);
        EXPECT_NEAR (e.editor.curve.points[1].x, 0.7, 1e-6);
        EXPECT_NEAR (e.editor.curve.points[1].gain, 0.25, 1e-6);
        EXPECT_FALSE (e.editor.dragCurve.has_value() || e.editor.dragIndex.has_value());
    }
    // Within 0.18 of a point the press takes that point.
    {
        Editor e;
        e.editor.curve.points = { { 0, 1 }, { 0.5, 0.5 }, { 1, 0 } };
        // The press is about 0.14 from the middle point. The point then goes to the pointer
        // itself: keeping the distance of the press would have left it at (0.3, 0.1), not (0.4,
        // 0.2).
        e.dragFrom (e.at (0.6, 0.6), e.at (0.4, 0.2));
        e.release (e.at (0.4, 0.2), e.at (0.6, 0.6));
        ASSERT_EQ (e.editor.curve.points.size(), 3u);
        EXPECT_NEAR (e.editor.curve.points[1].x, 0.4, 1e-6);
        EXPECT_NEAR (e.editor.curve.points[1].gain, 0.2, 1e-6);
    }
    // End points stay pinned to x 0 and 1; inner points stop at their neighbours; gains clamp.
    {
        Editor e;
        // The first point starts off the edge at x 0.2. Dragging it to (0.3, 1.5) puts it at (0,
        // 1): the x goes back to its end and the gain is cut at 1.
        e.editor.curve.points = { { 0.2, 1 }, { 0.5, 0.5 }, { 1, 0 } };
        e.dragFrom (e.at (0.2, 1), e.at (0.3, 1.5));
        e.release (e.at (0.3, 1.5), e.at (0.2, 1));
        EXPECT_EQ (e.editor.curve.points[0], (tunelark::GainCurve::Point{ 0.0, 1.0 }));
        e.dragFrom (e.at (0.5, 0.5), e.at (1.4, -1));
        e.release (e.at (1.4, -1), e.at (0.5, 0.5));
        // Dragged towards (1.4, -1), the inner point stops at the x of the last point and at gain
        // 0. The two now share x 1.0 but keep their order, which index 1 shows.
        EXPECT_EQ (e.editor.curve.points[1], (tunelark::GainCurve::Point{ 1.0, 0.0 }));
        EXPECT_DOUBLE_EQ (e.editor.curve.points[2].x, 1.0);
    }
    // With Alt held a drag moves nothing.
    {
        Editor e;
        e.dragFrom (e.at (0.5, 1.0), e.at (0.7, 0.25), alt);
        EXPECT_FALSE (e.editor.dragCurve.has_value());
    }
}

TEST (CurveEditor, DoubleClicksAddPointsAwayFromOthers)
{
    Editor e;
    e.editor.curve.points = { { 0, 1 }, { 0.5, 0.5 }, { 1, 0 } };
    // About 0.07 from the middle point, so nothing is added and the owner isn't told; the single
    // call counted at the end comes from the second double click.
    const auto near = e.at (0.55, 0.55);
    e.editor.mouseDoubleClick (twoClickEvent (e.editor, near, near));
    EXPECT_EQ (e.editor.curve.points.size(), 3u) << "within 0.12 of a point";
    const auto edge = e.at (0.0, 0.5);
    e.editor.mouseDoubleClick (twoClickEvent (e.editor, edge, edge));
    ASSERT_EQ (e.editor.curve.points.size(), 4u);
    // x 0 belongs to the first point. The new one is moved just inside, to 0.0001, so it sorts
    // after the end point and takes index 1.
    EXPECT_DOUBLE_EQ (e.editor.curve.points[1].x, 0.0001);
    EXPECT_NEAR (e.editor.curve.points[1].gain, 0.5, 1e-6);
    EXPECT_EQ (e.heard.size(), 1u);
}

//==============================================================================
class Inspectors : public MixEditorTest
{
protected:
    void SetUp() override
    {
        MixEditorTest::SetUp();
        addTrack ("a", 120, 124.0, "8A", "Sunrise");
        addTrack ("b", 120, 128.0, "9A", "Nightfall");
        addTrack ("c", 120, 120.0, "8A");
        // The id is kept, not a reference, and mix() looks the mix up again at each use.
        mixId = addMix ("Set", { "a", "b", "c" }).id;
    }

    tunelark::Mix& mix() { return *library().findMix (mixId); }
    // Goes by the present position, without a range check. After a test has swapped or removed
    // entries, the same index means another entry.
    tunelark::MixEntry& entry (int i) { return mix().entries[(size_t) i]; }

    // Makes the inspector at the first call and refreshes it at each one. A reference from the
    // first call therefore stays good, and calling this again is how a test shows the inspector
    // changes made behind its back.
    TransitionInspector& transitions()
    {
        if (transitionInspector == nullptr)
        {
            transitionInspector = std::make_unique<TransitionInspector> (controller());
            transitionInspector->setSize (250, 900);
        }
        transitionInspector->refresh();
        return *transitionInspector;
    }

    std::unique_ptr<TransitionInspector> transitionInspector;
    juce::String mixId;
};

TEST_F (Inspectors, PresetsLengthsAndTempoModes)
{
    entry (0).transition = tunelark::TransitionSpec (tunelark::TransitionSpec::blend, 16, tunelark::TransitionSpec::hold);
    auto& t = transitions();
    EXPECT_EQ (t.shownIndex, 0) << "with nothing selected, the first transition";
    EXPECT_TRUE (t.presetButtons[0]->on && !t.presetButtons[4]->on);
    // Choosing a preset brings its own length, so 16 bars become 4, and its own curves, but the
    // tempo mode stays at hold.
    t.presetButtons[4]->onClick();
    const auto& s = entry (0).transition;
    EXPECT_EQ (s.preset, tunelark::TransitionSpec::echoOut);
    EXPECT_EQ (s.bars, 4);
    EXPECT_EQ (s.tempoMode, tunelark::TransitionSpec::hold);
    EXPECT_FALSE (s.isCustom);
    tunelark::StemCurves out, in;
    // The expected curves come from the preset function itself, so a retuned preset needs no
    // change here.
    tunelark::applyTransitionPreset (tunelark::TransitionSpec::echoOut, out, in);
    EXPECT_EQ (s.outgoing, out);
    EXPECT_EQ (s.incoming, in);

    // A length set elsewhere is listed as a seventh item.
    entry (0).transition.bars = 12;
    transitions();
    ASSERT_EQ (t.lengthBox.getNumItems(), 7);
    EXPECT_EQ (t.lengthBox.getItemText (0), "1 bars");
    EXPECT_EQ (t.lengthBox.getItemText (6), "12 bars");
    // The ids in the box are the bar counts themselves. That is why 12 can be asked for as an id
    // and choosing id 32 sets 32 bars.
    EXPECT_EQ (t.lengthBox.getSelectedId(), 12);
    t.lengthBox.setSelectedId (32, juce::sendNotificationSync);
    EXPECT_EQ (entry (0).transition.bars, 32);
    t.tempoModeSwitch.onChange (1);
    EXPECT_EQ (entry (0).transition.tempoMode, 1);

    // The follow switch belongs to the mix.
    t.followTempoToggle.setToggleState (true, juce::dontSendNotification);
    // The toggle was set without a notification, so the handler runs once, here, and finds the new
    // state already in place.
    t.followTempoToggle.onClick();
    EXPECT_TRUE (mix().followTempo);
}

TEST_F (Inspectors, CurveEditsAreCustomUntilReset)
{
    auto& t = transitions();
    EXPECT_FALSE (t.resetLink.isVisible());
    // The amber "CUSTOM" badge beside the curves' caption.
    const auto badgePixels = [&]
    {
        juce::Image image (juce::Image::ARGB, t.getWidth(), t.getHeight(), true);
        {
            // The Graphics object has a block of its own so that drawing is finished before the
            // pixels are read. Calling paint directly draws the inspector itself and none of its
            // child components.
            juce::Graphics g (image);
            t.paint (g);
        }
        int n = 0;
        // Cut to the image so that no pixel outside it is asked for.
        const auto area = t.curvesCaptionArea.getIntersection (image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Adds up how far red, green and blue are from the badge's amber and counts the
                // pixel when the sum is below 30, which lets in small rounding differences. The
                // comparison adds 1 or 0 to n.
                n += std::abs (p.getRed() - 0xfa) + std::abs (p.getGreen() - 0xa6) + std::abs (p.getBlue() - 0x3d) < 30;
            }
        return n;
    };
    EXPECT_EQ (badgePixels(), 0);
    auto c = t.outgoingEditors[1]->curve;
    c.points.insert (c.points.begin() + 1, { 0.3, 0.4 });
    // Calls the handler the inspector put on the editor, as a finished edit would. The next
    // refresh then shows the reset link and the badge.
    t.outgoingEditors[1]->onChange (c);
    EXPECT_TRUE (entry (0).transition.isCustom);
    EXPECT_EQ (entry (0).transition.outgoing.at (tunelark::StemKind::drums), tunelark::GainCurve::sanitised (c.points));
    transitions();
    EXPECT_TRUE (t.resetLink.isVisible());
    EXPECT_GT (badgePixels(), 200);

    // What an editor hands over is stored in order and within 0..1.
    tunelark::GainCurve wild;
    wild.points = { { 0.6, 1.7 }, { 0.2, -0.3 } };
    t.incomingEditors[0]->onChange (wild);
    // The points come back sorted by x, and the gains 1.7 and -0.3 are cut to 1 and 0.
    EXPECT_EQ (entry (0).transition.incoming.at (tunelark::StemKind::vocals).points, (Points{ { 0.2, 0.0 }, { 0.6, 1.0 } }));

    entry (0).transition.bars = 8;
    entry (0).transition.tempoMode = tunelark::TransitionSpec::instant;
    // The reset brings back the preset's curves and clears isCustom. Length and tempo mode are
    // changed just before to show that it leaves both as they are.
    t.resetLink.onClick();
    tunelark::StemCurves out, in;
    tunelark::applyTransitionPreset (entry (0).transition.preset, out, in);
    EXPECT_EQ (entry (0).transition.outgoing, out);
    EXPECT_FALSE (entry (0).transition.isCustom);
    EXPECT_EQ (entry (0).transition.bars, 8);
    EXPECT_EQ (entry (0).transition.tempoMode, tunelark::TransitionSpec::instant);
}

TEST_F (Inspectors, AStemWithoutACurveShowsWhatPlays)
{
    // A hand-made transition that shapes only drums and other.
    auto& s = entry (0).transition;
    s.outgoing.clear();
    s.incoming.clear();
    s.outgoing[tunelark::StemKind::other].points = { { 0, 1 }, { 0.5, 0.2 }, { 1, 0 } };
    s.outgoing[tunelark::StemKind::drums].points = { { 0, 0.7 }, { 1, 0.3 } };
    s.isCustom = true;
    // Six stems on the incoming track are enough for six rows, and setting it back to four at the
    // end of the test takes two away; track "a" isn't touched.
    library().findTrack ("b")->stemCount = 6;

    auto& t = transitions();
    ASSERT_EQ (t.stemKinds.size(), 6u);
    const Points full{ { 0, 1 }, { 1, 1 } };
    // The outgoing map has no vocals entry and the incoming map is empty. The editors still get a
    // flat curve at 1, so the row shows the sound that plays and not a blank.
    EXPECT_EQ (t.outgoingEditors[0]->curve.points, full) << "vocals without a curve play at full level";
    EXPECT_EQ (t.incomingEditors[0]->curve.points, full);
    EXPECT_EQ (t.outgoingEditors[3]->curve, s.outgoing.at (tunelark::StemKind::other)) << "guitar follows other";
    EXPECT_EQ (t.outgoingEditors[1]->curve, s.outgoing.at (tunelark::StemKind::drums));

    // The timeline the renderer plays agrees, stem by stem, at the middle of the transition.
    const auto timeline = controller().buildTimeline();
    ASSERT_FALSE (timeline.transitions.empty());
    for (size_t i = 0; i < 6; ++i)
    {
        const auto kind = t.stemKinds[i];
        const auto shown = t.outgoingEditors[i]->curve.valueAt (0.5).value_or (1.0);
        const auto& curves = timeline.transitions[0].spec.outgoing;
        // Spells the playback rule out apart from the inspector: a stem's own curve first, then
        // "other" for guitar and piano, else full level. Guitar therefore reads 0.2 here, the
        // middle point of "other", while bass reads 1.
        auto found = curves.find (kind);
        if (found == curves.end() && (kind == tunelark::StemKind::guitar || kind == tunelark::StemKind::piano))
            found = curves.find (tunelark::StemKind::other);
        const auto played = found != curves.end() && !found->second.points.empty() ? *found->second.valueAt (0.5) : 1.0;
        EXPECT_DOUBLE_EQ (shown, played) << stemLabel ((int) kind);
    }

    // A first edit on the guitar row stores a curve of its own, starting from what played.
    auto edited = t.outgoingEditors[3]->curve;
    // The copy starts as the curve of "other", so index 1 is its middle point, raised from 0.2 to
    // 0.6. Handing it to the guitar editor stores it under guitar.
    edited.points[1].gain = 0.6;
    t.outgoingEditors[3]->onChange (edited);
    // Checked first because at() throws for a missing key.
    ASSERT_EQ (s.outgoing.count (tunelark::StemKind::guitar), 1u);
    EXPECT_EQ (s.outgoing.at (tunelark::StemKind::guitar), edited);
    transitions();
    EXPECT_EQ (t.outgoingEditors[3]->curve, edited);

    // Six rows of 28 px, four of 38.
    t.resized();
    EXPECT_EQ (t.outgoingEditors[5]->getHeight(), 28);
    EXPECT_TRUE (t.outgoingEditors[5]->isVisible());
    library().findTrack ("b")->stemCount = 4;
    transitions();
    EXPECT_EQ (t.outgoingEditors[0]->getHeight(), 38);
    // The editors for guitar and piano still exist with four stems; they are hidden, so indices 4
    // and 5 can still be used.
    EXPECT_FALSE (t.outgoingEditors[4]->isVisible());
}

TEST_F (Inspectors, ARefreshDuringACurveDragLeavesTheDrag)
{
    auto& t = transitions();
    auto& editor = *t.outgoingEditors[0];
    const auto before = editor.curve;
    const auto drumsBefore = t.outgoingEditors[1]->curve;
    editor.mouseDown (twoClickEvent (editor, { 10, 10 }, { 10, 10 }, left));
    editor.mouseDrag (twoClickEvent (editor, { 30, 20 }, { 10, 10 }, left, true));
    ASSERT_TRUE (editor.dragCurve.has_value());
    // A copy, because the refresh below could otherwise change both sides of the comparison.
    const auto dragging = *editor.dragCurve;
    // Replaces the whole transition during the drag, as an edit from elsewhere would. The refresh
    // has to pass the dragged editor by, or the drag would go on with a curve the user never saw.
    entry (0).transition = tunelark::TransitionSpec (tunelark::TransitionSpec::cut);
    transitions();
    EXPECT_EQ (*editor.dragCurve, dragging);
    EXPECT_EQ (editor.curve, before) << "the owner leaves the curve alone while it is dragged";
    EXPECT_NE (t.outgoingEditors[1]->curve, drumsBefore) << "the other editors follow the edit";
    // The release hands the dragged curve to the owner, which writes it into the new transition
    // and marks that as custom.
    editor.mouseUp (twoClickEvent (editor, { 30, 20 }, { 10, 10 }, {}, true));
    EXPECT_TRUE (entry (0).transition.isCustom);
}

TEST_F (Inspectors, TempoAndKeyVerdicts)
{
    const auto arrow = juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
    const auto mid = juce::String (juce::CharPointer_UTF8 (" BPM \xc2\xb7 incoming "));
    struct Case
    {
        double out, in;
        juce::String text;
        bool within;
    };
    // The percentage is outgoing / incoming - 1: 124 / 128 gives -3.1 % and 124 / 120 gives +3.3
    // %. For 128 and 64 the incoming tempo is doubled first, so the change is 0. For 120 and 150
    // the plain ratio would be -20 %, but the text reads -16.0% and the verdict is false.
    const Case cases[]{
        { 124, 128, "124.0" + arrow + "128.0" + mid + "-3.1%", true },
        { 128, 64, "128.0" + arrow + "64.0" + mid + "+0.0% (half/double time)", true },
        { 120, 150, "120.0" + arrow + "150.0" + mid + "-16.0%", false },
        { 124, 120, "124.0" + arrow + "120.0" + mid + "+3.3%", true },
    };
    for (const auto& k : cases)
    {
        // Starts as the wrong answer, so a call that leaves the flag unset fails.
        bool within = !k.within;
        EXPECT_EQ (TransitionInspector::tempoText (k.out, k.in, within), k.text);
        EXPECT_EQ (within, k.within) << k.text;
    }

    // A match keeps the letter and moves one number, with 12 followed by 1, or keeps the number
    // and changes the letter; changing both is no match. A key that is empty or can't be read
    // gives no verdict at all, which differs from false.
    const std::tuple<const char*, const char*, std::optional<bool>> keys[]{
        { "8A", "9A", true },  { "8A", "8B", true },       { "8A", "9B", false },
        { "12A", "1A", true }, { "8A", "", std::nullopt }, { "8A", "Am", std::nullopt },
    };
    for (const auto& [a, b, match] : keys)
        EXPECT_EQ (TransitionInspector::keysMatch (a, b), match) << a << " " << b;
}

TEST_F (Inspectors, WhichTransitionIsShown)
{
    auto& t = transitions();
    // A transition is selected by the id of the entry it leaves from, so entry 1 means the step
    // from the second track to the third.
    controller().selectedTransition = entry (1).id;
    transitions();
    EXPECT_EQ (t.shownIndex, 1);
    EXPECT_TRUE (t.lengthBox.isVisible());

    // The selected transition's entry becomes the last: nothing shown, edits ignored.
    std::swap (mix().entries[1], mix().entries[2]);
    transitions();
    EXPECT_EQ (t.shownIndex, -1);
    EXPECT_FALSE (t.lengthBox.isVisible() || t.presetButtons[0]->isVisible());
    const auto before = entry (2).transition.preset;
    // With no transition shown the edit must not reach the selected entry, which is now the last
    // one. Its preset is compared before and after.
    t.editTransition ([] (tunelark::TransitionSpec& s) { s.preset = 5; });
    EXPECT_EQ (entry (2).transition.preset, before);

    // An id that isn't in the mix shows nothing. It doesn't fall back to the first transition, as
    // an empty selection does; that fallback in turn finds nothing once a single entry is left.
    controller().selectedTransition = "gone";
    transitions();
    EXPECT_EQ (t.shownIndex, -1);
    controller().selectedTransition = {};
    mix().entries.resize (1);
    transitions();
    EXPECT_EQ (t.shownIndex, -1);
}

//==============================================================================
class StemInspector : public Inspectors
{
protected:
    // Selects the first entry at each call, then refreshes. A test that wants another entry has to
    // select it after this call and refresh the inspector itself.
    TrackStemInspector& inspector()
    {
        if (stems == nullptr)
        {
            stems = std::make_unique<TrackStemInspector> (controller());
            stems->setSize (250, 820);
        }
        controller().selectedEntry = entry (0).id;
        stems->refresh();
        return *stems;
    }
    std::unique_ptr<TrackStemInspector> stems;
};

TEST_F (StemInspector, LevelsMutesAndReset)
{
    auto& s = inspector();
    ASSERT_EQ (s.shownKinds.size(), 4u);
    // 46.5 is rounded down to 46. The 36 are the three gaps of 12 px, and each pad is 6 px wider
    // than its fader.
    EXPECT_EQ (s.faders[0].getWidth(), 46) << "(222 - 36) / 4 in a 250-px column";
    EXPECT_EQ (s.pads[0]->getWidth(), 52);
    EXPECT_EQ (s.faders[1].getX() - s.faders[0].getRight(), 12);
    EXPECT_FALSE (s.resetButton.isVisible());

    s.faders[1].onChange (0.123);
    // Levels are stored in whole percent, so 0.123 becomes 0.12.
    EXPECT_DOUBLE_EQ (entry (0).stemGains.at (tunelark::StemKind::drums), 0.12);

    // A tap mutes; a tap on a muted stem brings it back to 100 %, not to its old level.
    s.pads[1]->onClick();
    EXPECT_DOUBLE_EQ (entry (0).stemGains.at (tunelark::StemKind::drums), 0.0);
    s.pads[1]->onClick();
    EXPECT_DOUBLE_EQ (entry (0).stemGains.at (tunelark::StemKind::drums), 1.0);
    s.pads[2]->onClick();
    EXPECT_DOUBLE_EQ (entry (0).stemGains.at (tunelark::StemKind::bass), 0.0) << "an absent stem is at full level";

    // 0.004 reads 0, still lights its pad, and offers the reset; a tap on it mutes.
    entry (0).stemGains = { { tunelark::StemKind::vocals, 0.004 } };
    inspector();
    EXPECT_EQ (juce::roundToInt (s.faders[0].value * 100), 0);
    // The pad goes by the stored level, not by the rounded figure beside it: 0.004 shows as 0 but
    // is above zero, so the stem counts as sounding and the tap mutes it instead of raising it to
    // 100 %.
    EXPECT_TRUE (s.pads[0]->on);
    EXPECT_TRUE (s.resetButton.isVisible());
    s.pads[0]->onClick();
    EXPECT_DOUBLE_EQ (entry (0).stemGains.at (tunelark::StemKind::vocals), 0.0);
    s.resetButton.onClick();
    // Reset removes the stored levels and doesn't write 1.0 for each stem; a missing level already
    // means full.
    EXPECT_TRUE (entry (0).stemGains.empty());
    inspector();
    EXPECT_FALSE (s.resetButton.isVisible());

    // Six stems: six faders 6 px apart.
    library().findTrack ("a")->stemCount = 6;
    inspector();
    EXPECT_EQ (s.shownKinds.size(), 6u);
    EXPECT_TRUE (s.faders[5].isVisible());
    EXPECT_EQ (s.faders[1].getX() - s.faders[0].getRight(), 6);
    // With six stems the fourth place goes to guitar. An index from 3 up means another stem than
    // in the four-stem layout, so go by shownKinds.
    EXPECT_EQ (s.pads[3]->caption, "Guitar");
}

TEST_F (StemInspector, ClearAllDotsTakesHiddenStemsToo)
{
    entry (0).stemAutomation[tunelark::StemKind::guitar].points = { { 2, 0.5 } }; // from an earlier six-stem split
    auto& s = inspector();
    // The guitar has no fader here, yet its dots still belong to the entry, so the button has to
    // be offered for them.
    EXPECT_TRUE (s.clearDotsButton.isVisible());
    s.clearDotsButton.onClick();
    EXPECT_TRUE (entry (0).stemAutomation.empty());
    inspector();
    EXPECT_FALSE (s.clearDotsButton.isVisible());

    // The close button clears both selections.
    controller().selectedTransition = "x";
    // inspector() has already selected an entry, so both selections are filled before the click.
    s.closeButton.onClick();
    EXPECT_TRUE (controller().selectedEntry.isEmpty() && controller().selectedTransition.isEmpty());
}

TEST_F (StemInspector, SplitStemsQueuesTheTrack)
{
    // In place before the first click, so that no split can start ahead of it. It is also declared
    // first and so destroyed last, after the environment is back.
    testsupport::SplitHold hold (state->stems);
    const testsupport::ScopedEnv model4 ("TUNELARK_STEM_MODEL", temp.file ("model.onnx").getFullPathName());
    const testsupport::ScopedEnv model6 ("TUNELARK_STEM_MODEL_6S", temp.file ("model.onnx").getFullPathName());
    temp.file ("model.onnx").replaceWithText ("model");

    // Both a track that was never split and one whose split failed must offer the button.
    for (const auto& [index, id, status] :
         { std::tuple (0, "a", tunelark::StemStatus::notSplit), std::tuple (1, "b", tunelark::StemStatus::failed) })
    {
        auto& track = *library().findTrack (id);
        track.stemStatus = status;
        auto& s = inspector();
        // inspector() has just selected the first entry, so the wanted one is set after it and
        // needs a refresh of its own.
        controller().selectedEntry = entry (index).id;
        s.refresh();
        EXPECT_TRUE (s.splitButton.isVisible()) << id;
        s.splitButton.onClick();
        EXPECT_TRUE (state->stems.isSplitting (id)) << id;
        // The status changes with the click, also for "b", which is merely waiting. The status
        // alone therefore can't tell a running split from a queued one; currentTrackId() does.
        EXPECT_EQ (track.stemStatus, tunelark::StemStatus::splitting) << id;
        s.refresh();
        EXPECT_FALSE (s.splitButton.isVisible()) << "queued: " << id;
    }

    // "a" is being split now, "b" waits behind it.
    ASSERT_TRUE (hold.waitForStarts (1, 10000));
    testsupport::pumpUntil ([&] { return state->stems.currentTrackId() == "a"; }, 5000);
    ASSERT_EQ (state->stems.currentTrackId(), "a");
    // Written by hand to get a known figure: 0.42 shows as 42%.
    library().findTrack ("a")->stemProgress = 0.42;
    controller().selectedEntry = entry (0).id;
    // statusText() works from the selection at the time of the call, so these checks change the
    // entry without a refresh. The button needs one, as the last check shows.
    EXPECT_EQ (stems->statusText(), juce::String (juce::CharPointer_UTF8 (
                                        "Splitting stems\xe2\x80\xa6 42%. Until then it plays its full mix at the average level.")));
    controller().selectedEntry = entry (1).id;
    EXPECT_EQ (stems->statusText(), "Queued for splitting. Until then it plays its full mix at the average level.");
    library().findTrack ("c")->stemStatus = tunelark::StemStatus::notSplit;
    controller().selectedEntry = entry (2).id;
    EXPECT_EQ (stems->statusText(), juce::String (juce::CharPointer_UTF8 (
                                        "Split this track\xe2\x80\x99s stems to hear these levels. Until then it plays its full mix at "
                                        "the average level.")));

    library().findTrack ("c")->stemStatus = tunelark::StemStatus::ready;
    controller().selectedEntry = entry (2).id;
    stems->refresh();
    EXPECT_FALSE (stems->splitButton.isVisible());
}
