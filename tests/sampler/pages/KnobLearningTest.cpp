/*
 * Drives the pads' shape knobs and the modulator page together over one studio, to pin down where
 * a knob move goes. While studio.learningMod names a modulator, the first move becomes that
 * modulator's target and changes no parameter. Once the wait is over (-1), moves edit the selected
 * pad, and with autoRecord on and the pattern playing they are written to an automation lane as
 * well. The tests press a knob, drag it, and then read the kit, the bank and the labels, calling
 * settle() where a page has to catch up first.
 */
#include "sampler/pages/PageHost.h"

#include "sampler/pages/Learnable.h"

#include <gtest/gtest.h>

using namespace tunelark::sampler;
using pagetest::PageHost;

namespace
{
struct LearningPage : PageHost
{
    LearningPage()
    {
        auto& p = soundOn (1, 3);
        p.shape.filter = 1;
        p.shape.cutoff = 0.5;
        select (1, 3);
    }

    // The key click comes first because Learn acts on the modulator selected at that moment.
    // settle() comes last so that labels read afterwards show the new state.
    void pressLearn (int modulator)
    {
        mod->keys[modulator]->mouseDown (uitest::mouseAt (*mod->keys[modulator], { 5.0f, 5.0f }));
        mod->learnButton.onClick();
        settle();
    }
};
} // namespace

TEST (KnobLearning, LearnThenATurnOfCutoffTargetsThePadAndTheNextStepEditsAgain)
{
    LearningPage host;
    auto& studio = *host.studio;
    // Starting from depth 0 shows that learning raises it to 0.5, since a target with no depth
    // would move nothing. The 0.8 further down shows the other case.
    studio.kit.mods[2].depth = 0;
    host.pressLearn (2);
    EXPECT_EQ (studio.learningMod, 2);
    EXPECT_EQ (host.mod->learnButton.label, "Waiting");

    auto& cutoff = host.shape->cutoffKnob;
    PageHost::press (cutoff);
    PageHost::dragTo (cutoff, 20.0f); // 10 px up: the learning move
    host.settle();

    const auto& m = studio.kit.mods[2];
    EXPECT_EQ (m.target.kind, ModTargetKind::padCutoff);
    EXPECT_EQ (m.target.index, 1 * 16 + 3);
    EXPECT_EQ (m.depth, 0.5);
    EXPECT_EQ (studio.learningMod, -1);
    EXPECT_EQ (host.pad().shape.cutoff, 0.5) << "the learning move leaves the parameter alone";
    EXPECT_EQ (cutoff.value, 0.5) << "the refresh puts the knob back on the stored cutoff";
    EXPECT_EQ (host.mod->learnButton.label, "Learn");

    PageHost::dragTo (cutoff, 0.0f); // the same drag goes on
    // The distance counts from the press, not from the learning move: y 0 is 30 px up, and 150 px
    // cover the whole range, so 0.5 + 0.2 = 0.7.
    EXPECT_NEAR (host.pad().shape.cutoff, 0.5 + 30.0 / 150.0, 1e-12);
    EXPECT_EQ (studio.kit.mods[2].target.index, 19);

    // A depth that was set stays as it was.
    studio.kit.mods[1].depth = 0.8;
    host.pressLearn (1);
    PageHost::press (host.shape->resonanceKnob);
    PageHost::dragTo (host.shape->resonanceKnob, 15.0f);
    EXPECT_EQ (studio.kit.mods[1].target.kind, ModTargetKind::padResonance);
    EXPECT_EQ (studio.kit.mods[1].depth, 0.8);
}

TEST (KnobLearning, LearnTwiceWaitsForNothingAndLearnMovesToTheSelectedKey)
{
    LearningPage host;
    auto& studio = *host.studio;
    host.pressLearn (0);
    EXPECT_EQ (studio.learningMod, 0);
    host.mod->learnButton.onClick();
    host.settle();
    EXPECT_EQ (studio.learningMod, -1);

    // With 1 waiting, Learn on 3 moves the wait there; the other key says Learn.
    host.pressLearn (1);
    host.pressLearn (3);
    EXPECT_EQ (studio.learningMod, 3);
    host.mod->keys[1]->mouseDown (uitest::mouseAt (*host.mod->keys[1], { 5.0f, 5.0f }));
    EXPECT_EQ (host.mod->learnButton.label, "Learn");

    // Nothing waits: the knob only turns.
    host.mod->learnButton.onClick(); // selected is 1 now: 1 waits
    host.mod->learnButton.onClick(); // and no longer
    PageHost::press (host.shape->cutoffKnob);
    PageHost::dragTo (host.shape->cutoffKnob, 15.0f);
    EXPECT_NEAR (host.pad().shape.cutoff, 0.6, 1e-12);
    for (const auto& m : studio.kit.mods)
        EXPECT_EQ (m.target.kind, ModTargetKind::none);
    // With no modulator waiting, learn() reports false, which tells the caller that the move was
    // not taken.
    EXPECT_FALSE (studio.learn ({ ModTargetKind::padPitch, 0 }));
}

TEST (KnobLearning, KnobsRecordTheirLaneWhileThePatternPlaysAndKindNoneNever)
{
    LearningPage host;
    auto& studio = *host.studio;
    host.rig.playByHand();
    studio.kit.bpm = 120; // a step is 6000 samples at 48 kHz
    studio.pushMixToEngine();
    studio.startPattern();
    // After the first 1024 samples, 33000 remain; at 6000 a step that is position 5.5. The middle
    // of the step leaves room on both sides, so the value recorded below lands in values[5].
    host.rig.render (1024 + 6000 * 5 + 3000); // into step 5
    ASSERT_TRUE (studio.padEngine.playing.load());
    ASSERT_NEAR (studio.padEngine.playPosition.load(), 5.5, 0.2);

    // Recording off: the knob only edits.
    PageHost::press (host.shape->cutoffKnob);
    PageHost::dragTo (host.shape->cutoffKnob, 15.0f);
    EXPECT_TRUE (host.bank().automation.empty());

    studio.autoRecord = true;
    // Still the same press, so the drag now stands 30 px up and the lane gets 0.7, the value the
    // pad has too.
    PageHost::dragTo (host.shape->cutoffKnob, 0.0f);
    ASSERT_EQ (host.bank().automation.size(), 1u);
    const auto& lane = host.bank().automation[0];
    EXPECT_EQ (lane.target, ModTargetKind::padCutoff);
    EXPECT_EQ (lane.index, 19);
    EXPECT_FLOAT_EQ (lane.values[5], (float) (0.5 + 30.0 / 150.0));
    EXPECT_EQ (studio.autoTouchTime, host.ms);

    // A knob whose target is of kind none turns without touching the recorder.
    Knob plain ("Plain", { 0.0, 1.0 });
    std::vector<double> applied;
    samplerui::learnable (
        plain, studio, [] { return ModTarget{}; }, [&] (double v) { applied.push_back (v); });
    studio.autoTouched = false;
    PageHost::press (plain);
    PageHost::dragTo (plain, 0.0f);
    EXPECT_EQ (applied.size(), 1u);
    EXPECT_FALSE (studio.autoTouched);
    EXPECT_EQ (host.bank().automation.size(), 1u);

    // ... and one moved while a modulator waits is learnt, not applied.
    studio.learningMod = 0;
    PageHost::dragTo (plain, 10.0f);
    EXPECT_EQ (applied.size(), 1u);
    EXPECT_EQ (studio.learningMod, -1);
}
