#pragma once

#include "controllers/Mapping.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MidiController;

// Game controllers as small MIDI controllers: SDL's game-controller events and
// stick readings become control events on channel 0 (MIDI channel 1), handed
// to the controller service under the pad's name ("Gamepad: " + its name).
// Buttons are notes by SDL's button index, the triggers notes 20 and 21, the
// sticks' X axes relative steps on CC 0 and 2, their Y axes faders on CC 1
// and 3, and the D-pad held left or right a slider on CC 10. Polled every
// 10 ms on the message thread; SDL is started for game controllers only, so
// the framework keeps the window system to itself.
class GamepadInput : private juce::Timer
{
public:
    explicit GamepadInput (MidiController& controller);
    ~GamepadInput() override;

    // The poll's clock in milliseconds (the framework's counter unless replaced).
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    // One poll: drains SDL's events, then reads every pad's sticks and D-pad.
    void timerCallback() override;

    // Whether SDL's game controllers started; without them there are no pads.
    bool isAvailable() const { return initialised; }

    // The open pads' names, in the order they arrived.
    juce::StringArray padNames() const;

    // Stops or restarts the 10 ms poll (tests drive it themselves).
    void stopPolling() { stopTimer(); }

    // Inputs built from now on behave as if SDL's game controllers failed to
    // start (for tests; message thread).
    static void simulateStartFailure (bool fail);

    // The pad maths, apart from SDL.
    struct Maths
    {
        // A stick axis (-32768..32767) past the dead zone: 0 when centred,
        // else -1..1 from the edge of the dead zone to full deflection.
        static double deadZone (int reading);

        // The relative step a stick X sends: 1..3 as 1, 2, 3 or 127, 126, 125; none when centred.
        static std::optional<int> stickStep (double s);

        // Moves a stick's fader by its deflection over dt seconds (up, negative, raises it);
        // the new 0..127 value when that changed.
        static std::optional<int> moveFader (double& position, double s, double dt);

        // Moves the D-pad slider while exactly one of left and right is held.
        static std::optional<int> moveSlider (double& position, bool left, bool right, double dt);

        // A trigger counts as pressed from 16001 on.
        static bool triggerPressed (int value) { return value >= 16001; }

        // The seconds since the previous tick, at most 0.1.
        static double tickSeconds (juce::uint32 previous, juce::uint32 now);

        // round (position x 127), halves to even.
        static int sevenBit (double position);
    };

private:
    struct Pad;

    void opened (int deviceIndex);
    void closed (int instanceId);
    Pad* padFor (int instanceId);
    void send (Pad& pad, tunelark::midi::ControlKind kind, int number, int value);
    void poll (Pad& pad, double dt);
    void forget (const juce::String& name);

    MidiController& midi;
    std::vector<std::unique_ptr<Pad>> pads;
    juce::uint32 previousTick = 0;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE (GamepadInput)
};
