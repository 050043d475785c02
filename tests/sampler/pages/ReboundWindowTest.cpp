// The Rebound window with its timer called by hand: zones playing pads,
// releases, throws, new throws, captures into the pattern, and closing.

#include "GeneratePageRig.h"
#include "ui/UiTestSupport.h"

using namespace tunelark::sampler;
using generatetest::GeneratePageTest;
using View = samplerui::GeneratePage::ReboundView;

namespace
{
// Each test moves the window's simulation by calling timerCallback itself, so hits, releases and
// ring contents can be counted tick by tick.
class ReboundTest : public GeneratePageTest
{
protected:
    View& open()
    {
        // A page is made only when there is none, so a test can close the window and call this
        // again.
        if (page == nullptr)
            makePage();
        page->openRebound();
        auto* v = dynamic_cast<View*> (page->reboundWindow->getContentComponent());
        EXPECT_NE (v, nullptr);
        v->stopTimer(); // the test ticks it
        return *v;
    }

    // Only these pads of bank 0 have a sound, each a held (Gate) sample in the engine.
    void soundOn (std::initializer_list<int> pads)
    {
        // Every pad is reset first, so a pad not in the list is silent and cannot be chosen by a
        // zone.
        for (auto& pad : bank().pads)
            pad = Pad{};
        for (const int p : pads)
        {
            bank().pads[(size_t) p].sample = "hit.wav";
            auto s = std::make_unique<PadEngine::Sample>();
            s->audio.setSize (1, 48000);
            for (int i = 0; i < 48000; ++i)
                s->audio.setSample (0, i, 0.01f);
            // A held sample sounds until its release, which lets the tests see a missing note-off
            // as a voice whose gate is still open.
            s->mode = 1;
            studio->padEngine.setSample (p, std::move (s));
        }
        // Clears the locks too, so a test that locks pads must do it after this call.
        studio->generateOptions.lockedPads = 0;
    }

    // The events waiting in the pad engine's ring, oldest first; then they are taken.
    std::vector<PadEngine::Event> takeEvents()
    {
        std::vector<PadEngine::Event> events;
        auto& engine = studio->padEngine;
        // Looking at the waiting events does not take them out, so the ring stays as it is until
        // the engine runs.
        for (int i = 0; i < engine.waitingEvents(); ++i)
            events.push_back (engine.waitingEvent (i));
        // Empties the ring; without it the next call would return these events again.
        voices();
        return events;
    }

    // One ball about to meet the left wall halfway down (no gravity).
    static void ballAtLeftWall (View& view)
    {
        view.rebound.settings.gravity = 0;
        // Near enough to the wall, and fast enough, that the next tick brings a hit.
        view.rebound.balls = { { 0.03, 0.5, -2.0, 0.0 } };
    }
};
} // namespace

TEST_F (ReboundTest, AFreshWindowAndOpeningItAgain)
{
    auto& view = open();
    EXPECT_EQ (page->reboundWindow->getName(), "Rebound");
    EXPECT_EQ (view.seed, 1);
    ASSERT_EQ (view.rebound.balls.size(), 3u);
    // The start positions follow from the seed alone, so seed 1 gives these numbers on every run.
    EXPECT_NEAR (view.rebound.balls[0].x, 0.539937, 1e-6);
    EXPECT_NEAR (view.rebound.balls[0].y, 0.448313, 1e-6);
    EXPECT_EQ (view.rebound.settings.zones, 8);
    EXPECT_EQ (view.rebound.settings.gravity, 0.5);
    EXPECT_EQ (view.rebound.settings.speed, 0.5);
    EXPECT_TRUE (view.hearToggle.on);
    EXPECT_FALSE (view.notesToggle.on);
    EXPECT_EQ (view.captureLength.selected, 1);
    EXPECT_TRUE (view.captureButton.caps);
    EXPECT_EQ (page->reboundWindow->getWidth(), 720);

    view.zonesBox.setValue (12);
    // The handler is called by hand, as an edit of the box would. The 12 then marks this view: a
    // window built anew would be back at 8 zones.
    view.zonesBox.onChange (12);
    auto* window = page->reboundWindow.get();
    page->reboundButton.onClick();
    EXPECT_EQ (page->reboundWindow.get(), window) << "the open window comes to the front";
    EXPECT_EQ (view.rebound.settings.zones, 12);
}

TEST_F (ReboundTest, ZonesChooseAPadAndANote)
{
    // Without notes the zone picks from the list by remainder: zone 5 of three pads is entry 2,
    // pad 9. With notes the pad stays and the zone climbs the scale. Zone 7 is the octave, 12, and
    // what would pass it comes down an octave: zone 8 from 14 to 2, zone 9 from 16 to 4.
    const std::vector<int> pads{ 0, 4, 9 };
    const struct
    {
        bool notes;
        int zone, pad;
        double pitch;
    } cases[] = {
        { false, 5, 9, 0 }, { false, 3, 0, 0 }, { false, 1, 4, 0 }, { true, 0, 0, 0 },
        { true, 7, 0, 12 }, { true, 8, 0, 2 },  { true, 9, 0, 4 },
    };
    for (const auto& c : cases)
    {
        const auto t = View::zoneTarget (c.notes ? std::vector<int>{ 0 } : pads, c.notes, 1, c.zone);
        EXPECT_EQ (t.pad, c.pad) << c.zone;
        EXPECT_EQ (t.pitch, c.pitch) << c.zone;
    }
    // With no pad to play the answer is -1, which must not be used as an index.
    EXPECT_EQ (View::zoneTarget ({}, false, 1, 3).pad, -1);
}

TEST_F (ReboundTest, LiveHitsPlayTheirZonesPads)
{
    soundOn ({ 0, 4, 9 });
    auto& view = open();
    std::set<int> sounded;
    for (int tick = 0; tick < 400; ++tick)
    {
        // The copy is taken before the tick and makes the same four steps, so it foretells the
        // hits of the live balls.
        auto copy = view.rebound;
        std::vector<Rebound::Hit> hits;
        for (int i = 0; i < 4; ++i)
            copy.step (hits);
        view.timerCallback();
        auto events = takeEvents();
        std::vector<PadEngine::Event> ons;
        // Releases of earlier hits fall due in the same ticks, so only the note-ons are compared.
        for (const auto& e : events)
            if (e.kind == 0)
                ons.push_back (e);
        // Must stop the test on a mismatch, because the loop below reads ons by the index of hits.
        ASSERT_EQ (ons.size(), hits.size()) << tick;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const int pad = std::vector<int>{ 0, 4, 9 }[(size_t) (hits[i].zone % 3)];
            EXPECT_EQ (ons[i].slot, pad);
            // Even the weakest hit plays at 0.35, and the strongest reaches 1.
            EXPECT_FLOAT_EQ (ons[i].velocity, (float) (0.35 + 0.65 * hits[i].velocity));
            EXPECT_EQ (view.flashes.count (hits[i].zone), 1u);
            sounded.insert (pad);
        }
    }
    EXPECT_EQ (sounded, (std::set<int>{ 0, 4, 9 }));

    // Without Hear the zones still flash, and nothing plays.
    view.hearToggle.onClick();
    for (int tick = 0; tick < 100; ++tick)
        view.timerCallback();
    // Releases of notes begun before the switch may still come; only note-ons are ruled out.
    for (const auto& e : takeEvents())
        EXPECT_NE (e.kind, 0);
}

TEST_F (ReboundTest, AReleaseOnTheEighthTickAndARehitRearms)
{
    soundOn ({ 2 });
    auto& view = open();
    // Spells out the events since the last call and empties the ring, so each check sees only what
    // is new.
    const auto kinds = [this]
    {
        std::string k;
        for (const auto& e : takeEvents())
            k += e.kind == 0 ? "on " : e.kind == 1 ? "off " : "? ";
        return k;
    };

    ballAtLeftWall (view);
    view.timerCallback();
    EXPECT_EQ (kinds(), "on ");
    // With no balls left nothing can hit again and start the count afresh.
    view.rebound.balls.clear();
    for (int tick = 1; tick <= 7; ++tick)
    {
        view.timerCallback();
        EXPECT_EQ (kinds(), "") << tick;
    }
    view.timerCallback();
    EXPECT_EQ (kinds(), "off ") << "the eighth tick after the hit";
    EXPECT_TRUE (view.heldSlots.empty());

    // Hit again before the eighth tick: a new note-on and a new count, no note-off between.
    ballAtLeftWall (view);
    view.timerCallback();
    view.rebound.balls.clear();
    // Four of the eight ticks pass, so the second hit lands while the pad is still held.
    for (int tick = 1; tick <= 4; ++tick)
        view.timerCallback();
    ballAtLeftWall (view);
    view.timerCallback();
    view.rebound.balls.clear();
    // Covers everything since the first hit, so a note-off between the two would show here.
    EXPECT_EQ (kinds(), "on on ");
    // The first hit's release would have come on the third of these ticks; their silence shows
    // that its count was replaced.
    for (int tick = 1; tick <= 7; ++tick)
        view.timerCallback();
    EXPECT_EQ (kinds(), "");
    view.timerCallback();
    EXPECT_EQ (kinds(), "off ");
}

TEST_F (ReboundTest, ThrowingABall)
{
    auto& view = open();
    // Gives the view a fixed size, so the box is laid out and the drags can be measured against
    // it.
    view.setSize (720, 700);
    const auto box = view.boxArea;
    ASSERT_GT (box.getWidth(), 100.0f);
    EXPECT_EQ (box.getWidth(), box.getHeight());
    const auto before = view.rebound.balls;

    // Sends no move between press and release: a throw is made on release, from the two end
    // points.
    const auto drag = [&view] (juce::Point<float> from, juce::Point<float> to)
    {
        view.mouseDown (uitest::mouseAt (view, from));
        view.mouseUp (uitest::mouseAt (view, to, from));
    };

    drag ({ 2.0f, 2.0f }, { 300.0f, 300.0f });
    EXPECT_EQ (view.rebound.balls.size(), 3u) << "a press outside the box throws nothing";

    const auto from = box.getCentre();
    // The ball starts where the press was, and its speed is three times the drag as a share of the
    // box: 100 pixels across give 300 / width.
    drag (from, from.translated (100.0f, -50.0f));
    ASSERT_EQ (view.rebound.balls.size(), 4u);
    EXPECT_EQ (view.ballsBox.value, 4);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (view.rebound.balls[i].x, before[i].x) << "no restart";
    // Refers into the list of balls, so it is not to be read after the next throw, which may move
    // them.
    const auto& thrown = view.rebound.balls[3];
    EXPECT_NEAR (thrown.x, 0.5, 1e-6);
    EXPECT_NEAR (thrown.vx, 300.0 / box.getWidth(), 1e-6);
    EXPECT_NEAR (thrown.vy, -150.0 / box.getHeight(), 1e-6);

    // Six more would make ten, but the count stops at 8.
    for (int i = 0; i < 6; ++i)
        drag (from, from.translated (10.0f, 10.0f));
    EXPECT_EQ (view.rebound.balls.size(), 8u) << "eight at most";

    view.ballsBox.setValue (5);
    // Changing the number throws all balls anew from the seed, so ball 0 is back where a fresh
    // window with seed 1 has it.
    view.ballsBox.onChange (5);
    ASSERT_EQ (view.rebound.balls.size(), 5u);
    EXPECT_NEAR (view.rebound.balls[0].x, 0.539937, 1e-6) << "a restart from the seed";
}

TEST_F (ReboundTest, NewThrowSeedsAndANewWindow)
{
    auto& view = open();
    view.newThrowButton.onClick();
    EXPECT_EQ (view.seed, 2);
    view.newThrowButton.onClick();
    EXPECT_EQ (view.seed, 3);
    EXPECT_EQ (view.rebound.settings.seed, 3u);

    page->reboundWindow->closeButtonPressed();
    EXPECT_NE (page->reboundWindow, nullptr) << "the close is posted";
    // The window goes only when the message loop runs, not within the call from its own close
    // button.
    testsupport::pumpUntil ([this] { return page->reboundWindow == nullptr; }, 2000);
    ASSERT_EQ (page->reboundWindow, nullptr);
    // A new window starts from seed 1 again and does not go on from 3.
    EXPECT_EQ (open().seed, 1);

    // A close still posted when the page goes does nothing.
    page->reboundWindow->closeButtonPressed();
    page.reset();
    testsupport::pumpFor (50);
}

TEST_F (ReboundTest, CapturingBarsAt120)
{
    soundOn ({ 0, 3, 7 });
    studio->setBpm (120);
    // Pad 3 has a sound but is locked, which leaves pads 0 and 7 for the zones.
    studio->generateOptions.lockedPads = 1u << 3;
    // Every step of every pad starts at 33, a value a capture cannot write, as its lowest is 50. A
    // row that was kept and a row that was cleared can thus be told apart.
    bank().length = 64;
    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 64; ++s)
            bank().steps[(size_t) p][(size_t) s] = 33;
    bank().locks[0][40].pitch = 5;
    const auto before = bank();
    auto& view = open();
    // One bar is 16 steps, a quarter of the 64-step pattern.
    view.captureLength.buttons[0]->onClick(); // 1 bar
    const auto live = view.rebound.balls;

    // The same run by hand: 30 simulation steps a sixteenth, the strongest hit per step and pad.
    auto copy = view.rebound;
    // Indexed by step, then pad; 0 means no hit. At 120 BPM a sixteenth lasts 0.125 s, so 30
    // simulation steps for each make 240 a second.
    std::array<std::array<double, 16>, 16> strongest{};
    for (int s = 0; s < 16; ++s)
    {
        std::vector<Rebound::Hit> hits;
        for (int i = 0; i < 30; ++i)
            copy.step (hits);
        for (const auto& h : hits)
        {
            // Two pads are free, so even zones go to pad 0 and odd ones to pad 7.
            const int pad = h.zone % 2 == 0 ? 0 : 7;
            strongest[(size_t) s][(size_t) pad] = std::max (strongest[(size_t) s][(size_t) pad], h.velocity);
        }
    }

    view.capture();
    changes();
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    EXPECT_EQ (studio->generateUndo.size(), 1u) << "undone like any generation";
    int hits = 0;
    for (const int p : { 0, 7 })
        for (int s = 0; s < 64; ++s)
        {
            // Steps past the bar are expected empty: a capture clears the whole row of a pad it
            // writes and does not repeat the bar.
            const double v = s < 16 ? strongest[(size_t) s][(size_t) p] : 0.0;
            EXPECT_EQ (bank().steps[(size_t) p][(size_t) s], v > 0 ? View::stepByte (v) : 0) << p << " " << s;
            // Includes step 40 of pad 0, whose pitch of 5 was set above and must be gone.
            EXPECT_TRUE (bank().locks[(size_t) p][(size_t) s].isDefault());
            hits += v > 0 ? 1 : 0;
        }
    EXPECT_GT (hits, 0);
    EXPECT_EQ (bank().steps[3], before.steps[3]) << "a locked pad's row is kept";
    EXPECT_EQ (bank().steps[5], before.steps[5]) << "a silent pad's row is kept";
    // The capture runs on a copy of the simulation, so what is seen in the window does not jump.
    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ (view.rebound.balls[i].x, live[i].x) << "the live balls fly on untouched";
}

TEST_F (ReboundTest, CapturingNotesWritesTheSelectedPadsRow)
{
    soundOn ({ 0, 2 });
    // With notes on, all zones play the selected pad, so pad 0 must stay empty although it has a
    // sound.
    studio->selectedPad = 2;
    studio->generateOptions.scale = 1;
    auto& view = open();
    view.notesToggle.onClick();
    view.capture();
    EXPECT_TRUE (errors.isEmpty());
    int kept = 0;
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ (bank().steps[0][(size_t) s], 0);
        if (bank().steps[2][(size_t) s] == 0)
            continue;
        ++kept;
        EXPECT_GE (bank().steps[2][(size_t) s], 50);
        const int pitch = bank().locks[2][(size_t) s].pitch;
        // Notes stay within one octave above the pad's own pitch, the octave included.
        EXPECT_TRUE (pitch >= 0 && pitch <= 12) << pitch;
    }
    EXPECT_GT (kept, 0);
}

TEST_F (ReboundTest, ThinningAndVelocities)
{
    // The fraction is the share of the weakest cells to drop, whatever their order. Half of four
    // drops two, so the threshold is the third weakest, 0.6. For one cell 0.9 rounds down to none
    // dropped, and it stays. A fraction of 0 or an empty list gives 0, which drops nothing.
    const struct
    {
        std::vector<double> cells;
        double fraction, threshold;
    } thin[] = {
        { { 0.2, 0.4, 0.6, 0.8 }, 0.5, 0.6 },
        { { 0.8, 0.2, 0.6, 0.4 }, 0.5, 0.6 },
        { { 0.2, 0.4, 0.6, 0.8 }, 0.0, 0.0 },
        { { 0.3 }, 0.9, 0.3 },
        { {}, 0.5, 0.0 },
    };
    for (const auto& c : thin)
        EXPECT_EQ (View::thinThreshold (c.cells, c.fraction), c.threshold) << c.fraction;

    // The byte is 50 + 77 * velocity, rounded: 0.5 gives 88.5 and so 89. The floor of 50 keeps a
    // faint hit from becoming 0, which is an empty step.
    const struct
    {
        double velocity;
        int byte;
    } bytes[] = { { 1.0, 127 }, { 0.5, 89 }, { 0.001, 50 }, { 0.0, 50 } };
    for (const auto& c : bytes)
        EXPECT_EQ (View::stepByte (c.velocity), c.byte) << c.velocity;
}

TEST_F (ReboundTest, NothingToCaptureWith)
{
    soundOn ({ 4 });
    // The only pad with a sound is locked, so no pad is left to write to. The capture must then
    // report it and leave neither steps nor an undo entry behind.
    studio->generateOptions.lockedPads = 1u << 4;
    const auto before = bank().steps;
    auto& view = open();
    view.capture();
    EXPECT_EQ (errors, juce::StringArray ("Rebound needs a pad with a sound"));
    EXPECT_EQ (bank().steps, before);
    EXPECT_TRUE (studio->generateUndo.empty());
}

TEST_F (ReboundTest, ClosingReleasesEverySlotEvenWithAFullRing)
{
    soundOn ({ 0, 4, 9 });
    auto& view = open();
    auto& engine = studio->padEngine;
    for (const int slot : { 0, 4, 9 })
    {
        engine.trigger (slot, 0.8f, 0.0);
        // Set as if each pad had just been hit, with all eight ticks still to go, so closing must
        // release it and cannot wait for the count.
        view.heldSlots[slot] = 8;
    }
    // The ring fills with more note-ons than it will take.
    for (int i = 0; i < 2 * PadEngine::ringSize; ++i)
        engine.trigger (i % 2 == 0 ? 4 : 9, 0.5f, 0.0);
    // Events from this index on were added by the closing, which is how the releases below are
    // told from the note-ons.
    const int filled = engine.waitingEvents();
    EXPECT_GT (filled, PadEngine::ringSize / 2);

    page->reboundWindow->closeButtonPressed();
    testsupport::pumpUntil ([this] { return page->reboundWindow == nullptr; }, 2000);
    ASSERT_EQ (page->reboundWindow, nullptr);

    // Every held slot's release waits in the ring (or beside it) after the note-ons.
    std::set<int> released;
    for (int i = filled; i < engine.waitingEvents(); ++i)
        if (engine.waitingEvent (i).kind == 1)
            released.insert (engine.waitingEvent (i).slot);
    // A release that found no place in the ring is kept beside it as a mark for its slot, so both
    // places have to be searched.
    for (const int slot : { 0, 4, 9 })
        if (engine.releaseWaiting (slot))
            released.insert (slot);
    EXPECT_EQ (released, (std::set<int>{ 0, 4, 9 }));

    voices();
    for (int i = 0; i < PadEngine::numVoices; ++i)
    {
        const auto& v = engine.voice (i);
        // Only voices with a sample are in use, and a voice may still be fading out; what counts
        // is that its gate is shut.
        if (v.sample != nullptr)
        {
            EXPECT_FALSE (v.gate) << "slot " << v.slot << " still held";
        }
    }
}

TEST (PadEngineRing, ReleasesAlwaysFindAPlace)
{
    PadEngine engine ({}, [] { return true; });
    engine.prepareToPlay (512, 48000);
    auto s = std::make_unique<PadEngine::Sample>();
    s->audio.setSize (1, 48000);
    s->audio.clear();
    s->mode = 1;
    engine.setSample (3, std::move (s));

    for (int i = 0; i < PadEngine::ringSize; ++i)
        engine.trigger (3, 1.0f, 0.0);
    // At most ringSize - 1 events can wait, and note-ons stop releaseReserve short of that, so a
    // flood of them cannot shut out a release.
    EXPECT_EQ (engine.waitingEvents(), PadEngine::ringSize - 1 - PadEngine::releaseReserve) << "note-ons leave the reserve free";
    for (int i = 0; i < PadEngine::releaseReserve; ++i)
        engine.release (3);
    EXPECT_EQ (engine.waitingEvents(), PadEngine::ringSize - 1);
    EXPECT_FALSE (engine.releaseWaiting (3));

    // With the ring full to the last place, the release waits beside it and
    // the pad takes no note-on that would come before it.
    engine.release (3);
    EXPECT_TRUE (engine.releaseWaiting (3));
    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    // One block takes all waiting events and then the release beside the ring. Had that release
    // come before the note-ons, a voice would be left with its gate open.
    engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
    EXPECT_FALSE (engine.releaseWaiting (3));
    EXPECT_EQ (engine.waitingEvents(), 0);
    for (int i = 0; i < PadEngine::numVoices; ++i)
    {
        const auto& v = engine.voice (i);
        if (v.sample != nullptr)
        {
            EXPECT_FALSE (v.gate);
        }
    }
}
