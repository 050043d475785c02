// Game controllers: the pad maths on their own, and SDL's virtual joysticks
// driving the live decks through the controller service.

#include "controllers/GamepadInput.h"

#include "FakeMidiPorts.h"
#include "VirtualPad.h"
#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "app/ScopedAnalytics.h"
#include "app/SettingsStore.h"
#include "controllers/MidiController.h"
#include "decks/DecksHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using Maths = GamepadInput::Maths;

//==============================================================================
TEST (GamepadMaths, SticksStepOutsideTheDeadZone)
{
    // Readings are raw signed 16-bit axis values. The step sent is a seven-bit two's complement
    // number, so steps to the left count down from 128: -3 is sent as 125 and -2 as 126. Nothing
    // is sent for a stick at rest, which differs from sending a step of 0.
    const struct
    {
        int reading;
        std::optional<int> sent;
    } cases[]{
        { 0, std::nullopt },
        { (int) (0.17 * 32767), std::nullopt }, // inside the dead zone
        { -(int) (0.17 * 32767), std::nullopt },
        { 32767, 3 },    // full right
        { -32768, 125 }, // full left, past -1
        { -16384, 126 }, // half left: a step of -2
        { (int) (0.25 * 32767), 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Maths::stickStep (Maths::deadZone (c.reading)), c.sent) << "reading " << c.reading;
    // The negative side of the axis reaches one further than the positive side, so -32768 / 32767
    // would be slightly past -1. Both ends must come out as exactly one unit.
    EXPECT_DOUBLE_EQ (Maths::deadZone (32767), 1.0);
    EXPECT_DOUBLE_EQ (Maths::deadZone (-32768), -1.0);
}

TEST (GamepadMaths, AStickHeldDownForASecondTakesItsFaderFromTopToBottom)
{
    // The position runs from 1.0 at the top to 0.0 at the bottom, and moveFader changes it in
    // place. A stick pushed up reads negative, so -32768 asks for a move upwards from a fader that
    // is already there.
    double position = 1.0;
    // Held fully up at the top: nothing moves, nothing is sent.
    EXPECT_EQ (Maths::moveFader (position, Maths::deadZone (-32768), 0.01), std::nullopt);
    EXPECT_EQ (position, 1.0);

    std::vector<int> sent;
    // 101 ticks of 0.01 s instead of 100: subtracting 0.01 again and again can leave a tiny
    // remainder, and the extra tick makes sure the position is held at exactly 0.0.
    for (int tick = 0; tick < 101; ++tick)
        if (const auto v = Maths::moveFader (position, Maths::deadZone (32767), 0.01))
            sent.push_back (*v);
    EXPECT_EQ (position, 0.0);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.back(), 0);
    // Sortedness read backwards allows equal neighbours, and the adjacent_find check rules those
    // out. Together they prove that the sent values strictly fall.
    EXPECT_TRUE (std::is_sorted (sent.rbegin(), sent.rend())) << "the values only fall";
    EXPECT_EQ (std::adjacent_find (sent.begin(), sent.end()), sent.end()) << "a value is sent only when it changes";
}

TEST (GamepadMaths, TriggersPressPastHalfWay)
{
    // The boundary itself, 16000, doesn't count as pressed; the first reading above it does.
    EXPECT_FALSE (Maths::triggerPressed (16000));
    EXPECT_TRUE (Maths::triggerPressed (16001));
    EXPECT_TRUE (Maths::triggerPressed (32767));
    EXPECT_FALSE (Maths::triggerPressed (0));
}

TEST (GamepadMaths, TheDPadSlidesWhileOneSideIsHeld)
{
    // From the centre to an end is 0.5, covered in 0.625 s, so the slider moves 0.8 a second or
    // 0.008 a tick. After 62 ticks it stands at about 0.996, and the 63rd carries it past 1.0,
    // where it is held.
    double q = 0.5;
    std::vector<int> sent;
    for (int tick = 0; tick < 63; ++tick) // 0.625 s and a little more
        if (const auto v = Maths::moveSlider (q, false, true, 0.01))
            sent.push_back (*v);
    EXPECT_EQ (q, 1.0);
    EXPECT_EQ (sent.back(), 127);
    EXPECT_TRUE (std::is_sorted (sent.begin(), sent.end()));

    // Both sides held cancel out, just like neither held: the position stays and nothing is sent,
    // even over a tick as long as half a second.
    double both = 0.5;
    EXPECT_EQ (Maths::moveSlider (both, true, true, 0.5), std::nullopt);
    EXPECT_EQ (both, 0.5);
    EXPECT_EQ (Maths::moveSlider (both, false, false, 0.5), std::nullopt);

    // One long tick covers the whole way at once: 0.8 x 0.625 = 0.5, which takes the slider from
    // the centre to 0.
    double left = 0.5;
    EXPECT_EQ (Maths::moveSlider (left, true, false, 0.625), 0);
}

TEST (GamepadMaths, TicksAndRounding)
{
    EXPECT_DOUBLE_EQ (Maths::tickSeconds (1000, 1010), 0.01);
    // A tick counts for at most 0.1 s, so a stalled program doesn't make faders leap when it
    // resumes.
    EXPECT_DOUBLE_EQ (Maths::tickSeconds (1000, 3000), 0.1);       // after a 2 s pause
    // 0xfffffff6 is 10 below the point where the 32-bit counter returns to 0, and 4 is past it, so
    // 14 ms have gone by. Unsigned subtraction gives that without a special case.
    EXPECT_DOUBLE_EQ (Maths::tickSeconds (0xfffffff6u, 4), 0.014); // the counter wraps
    // Exact halves go to the even neighbour: 63.5 becomes 64 but 62.5 becomes 62, and 0.5 becomes
    // 0. Adding a half and truncating would give 63 and 1 for the last two. 0.3 x 127 is 38.1, an
    // ordinary case.
    const std::pair<double, int> halves[]{ { 63.5 / 127, 64 }, { 62.5 / 127, 62 }, { 0.5 / 127, 0 }, { 1.5 / 127, 2 },
                                           { 0.0, 0 },         { 1.0, 127 },       { 0.3, 38 } };
    for (const auto& [position, value] : halves)
        EXPECT_EQ (Maths::sevenBit (position), value) << position;
}

//==============================================================================
namespace
{
// Runs the live decks with a gamepad whose time and polling belong to the test, so results depend
// on the number of ticks and not on how fast the machine is.
class GamepadDecks : public deckstest::DecksTest
{
protected:
    void SetUp() override
    {
        DecksTest::SetUp();
        pads = midi().gamepad();
        ASSERT_NE (pads, nullptr);
        ASSERT_TRUE (pads->isAvailable());
        // The real timer has to stop before the clock is replaced; otherwise it could add ticks of
        // its own between those counted by poll(). The one poll that follows moves the pad's time
        // base onto the test clock.
        pads->stopPolling();
        pads->clock = [this] { return padMs; };
        poll();
    }

    MidiController& midi() { return *decks->midiController(); }

    // Polls every 10 ms for this long.
    void poll (double seconds = 0.01)
    {
        // Rounded because the quotient of two decimal fractions can land just under a whole
        // number, and a plain cast would then lose a tick.
        for (int i = 0; i < (int) std::lround (seconds / 0.01); ++i)
        {
            padMs += 10;
            pads->timerCallback();
        }
    }

    // Must be declared before scoped, which takes a reference to it. Both exist before SetUp runs,
    // so they are in place when the decks are built there, and scoped is taken down first.
    miditest::FakePorts ports;
    miditest::ScopedPorts scoped{ ports };
    GamepadInput* pads = nullptr;
    juce::uint32 padMs = 5000;
};
} // namespace

TEST_F (GamepadDecks, APlugInIsListedAndGetsTheGameControllerMapping)
{
    // Reporting has to be on before the pad appears, because plugging it in is what triggers the
    // report read further down.
    testsupport::ScopedAnalytics analytics (state->settings());
    ASSERT_TRUE (Analytics::isEnabled());

    miditest::VirtualPad pad ("Test Pad");
    poll();
    EXPECT_EQ (midi().connectedDevices(), juce::StringArray ({ "Gamepad: Test Pad" }));
    EXPECT_EQ (state->settings().getValue ("midi.preset"), "Game controller");
    EXPECT_TRUE (midi().mapping() == tunelark::midi::builtInNamed ("Game controller")->mapping);

    // The report arrives over HTTP, so the test waits for it; calling front() on an empty list of
    // requests would be undefined.
    ASSERT_TRUE (analytics.collector.waitForRequests (1, 10000));
    const auto report = juce::JSON::parse (analytics.collector.requests().front().body)["events"][0];
    EXPECT_EQ (report["name"].toString(), "midi_preset");
    EXPECT_EQ (report["params"]["controller"].toString(), "Game controller");
    Analytics::setEnabled (false);
}

TEST_F (GamepadDecks, TriggersSticksAndJogDriveTheDecks)
{
    addTrack ("a", 20.0);
    addTrack ("b", 20.0);
    loadAndWait ("a", 0);
    loadAndWait ("b", 1);
    miditest::VirtualPad pad ("Test Pad");
    poll();

    // The left trigger plays deck A.
    pad.axis (SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    poll (0.05); // held: pressed once, not again at every tick
    run();
    tick();
    EXPECT_TRUE (shown (0).playing);
    // The lowest raw value is a trigger fully let go. The last event must then be note 20 with
    // value 0, which is a note off.
    pad.axis (SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    poll();
    EXPECT_EQ (midi().lastEvent(), tunelark::midi::describeEvent ({ tunelark::midi::ControlKind::note, 0, 20, 0 }));

    // The left stick held down takes deck A's fader to the bottom in a second.
    shown (0).volume = 1.0;
    pad.axis (SDL_CONTROLLER_AXIS_LEFTY, 32767);
    // Half a second should leave the fader near the middle. The wide limits allow for the rounding
    // to seven bits on the way. The next 0.6 s bring the total to 1.1 s, enough to reach the
    // bottom.
    poll (0.5);
    EXPECT_GT (shown (0).volume, 0.3);
    EXPECT_LT (shown (0).volume, 0.7);
    poll (0.6);
    EXPECT_EQ (shown (0).volume, 0.0);
    // Centres the stick again so that it sends nothing more during the jog part.
    pad.axis (SDL_CONTROLLER_AXIS_LEFTY, 0);

    // Right X jogs deck B: three steps a tick at full deflection.
    int jogs = 0;
    double steps = 0;
    midi().onCommand = [&] (const tunelark::midi::Command& c)
    {
        if (c.action.type == tunelark::midi::Action::jog && c.action.deck == 1)
        {
            ++jogs;
            steps += c.value;
        }
    };
    // Five ticks at full deflection send five commands of 3 steps each, hence 5 jogs and a sum of
    // 15.
    pad.axis (SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    poll (0.05);
    EXPECT_EQ (jogs, 5);
    EXPECT_EQ (steps, 15.0);
}

TEST_F (GamepadDecks, SwitchPadsGetTheirOwnRowAndNamelessPadsAName)
{
    // The expected preset is found by its position in this table, so moving the rows of the
    // built-in mappings breaks the check below.
    const auto& table = tunelark::midi::builtInMappings();
    miditest::VirtualPad joycon ("Nintendo Switch Joy-Con (L)");
    poll();
    EXPECT_EQ (midi().connectedDevices(), juce::StringArray ({ "Gamepad: Nintendo Switch Joy-Con (L)" }));
    EXPECT_EQ (state->settings().getValue ("midi.preset"), table[21].name);
    joycon.detach();
    poll();

    miditest::VirtualPad nameless ("");
    poll();
    EXPECT_EQ (midi().connectedDevices(), juce::StringArray ({ "Gamepad: Game controller" }));
}

TEST_F (GamepadDecks, APadOfTwoWithOneNameStaysListedUntilBothAreGone)
{
    miditest::VirtualPad first ("Test Pad"), second ("Test Pad");
    poll();
    EXPECT_EQ (midi().connectedDevices(), juce::StringArray ({ "Gamepad: Test Pad" }));
    // The device list shows a name once, while padNames() keeps an entry for each pad. That is how
    // the name can stay listed after one of the two has gone.
    EXPECT_EQ (pads->padNames().size(), 2);

    first.detach();
    poll();
    EXPECT_EQ (midi().connectedDevices(), juce::StringArray ({ "Gamepad: Test Pad" }));
    // The one still plugged in still plays.
    int presses = 0;
    // Adds 1 for a press and 0 for other commands, so the count shows that the trigger acted
    // exactly once.
    midi().onCommand = [&] (const tunelark::midi::Command& c) { presses += c.type == tunelark::midi::Command::press; };
    second.axis (SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    poll();
    EXPECT_EQ (presses, 1);

    second.detach();
    poll();
    EXPECT_TRUE (midi().connectedDevices().isEmpty());
}

TEST (GamepadStart, WithoutSdlThereAreNoPadsAndNoMessage)
{
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder folder;
    miditest::FakePorts ports;
    auto settings = tunelark::makeSettingsStore (folder.file ("settings.xml"));
    MidiController midi (*settings, ports);
    midi.stopTimer();

    // The switch is static, so it is set only around the constructor that reads it and then put
    // back, leaving later tests with a working start.
    GamepadInput::simulateStartFailure (true);
    midi.setGamepad (std::make_unique<GamepadInput> (midi));
    GamepadInput::simulateStartFailure (false);

    EXPECT_FALSE (midi.gamepad()->isAvailable());
    EXPECT_TRUE (midi.connectedDevices().isEmpty());
    EXPECT_TRUE (midi.loadNotice().isEmpty());
    // Calling the timer by hand must be harmless when SDL never started: it returns with no pads
    // found.
    midi.gamepad()->timerCallback(); // polls nothing
    EXPECT_TRUE (midi.gamepad()->padNames().isEmpty());
}
