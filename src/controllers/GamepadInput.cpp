/*
 * Turns the SDL game controllers that are plugged in into 7-bit control events for the MIDI
 * controller service. Each timer tick first drains SDL's queue, where pads are opened and closed
 * and buttons and triggers become notes, then reads the sticks and D-pad of the pads that remain.
 * Maths does the arithmetic on plain numbers, and the fader and slider positions it moves live in
 * each Pad between ticks. Everything runs on the message thread without locks. A pad leaves the
 * list before its name is withdrawn, because the name check looks through that list.
 */
#include "controllers/GamepadInput.h"

#include "controllers/MidiController.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using namespace tunelark::midi;

namespace
{
// Message thread only, like the inputs themselves.
bool startFails = false;

// Indexed like Pad::triggers, left first.
constexpr int triggerNotes[2]{ 20, 21 };
} // namespace

// One open controller and the positions its sticks and D-pad have built up. Destroying a Pad
// doesn't close its handle: closed() and the destructor do that themselves.
struct GamepadInput::Pad
{
    SDL_GameController* handle = nullptr;
    int instanceId = -1;
    juce::String name;
    // Positions run from 0 to 1. The faders start at the top, so pushing a stick up sends nothing
    // until it has first been pulled down. A start position isn't sent, only later changes.
    double leftFader = 1.0;
    double rightFader = 1.0;
    double slider = 0.5;
    bool triggers[2]{ false, false };
};

void GamepadInput::simulateStartFailure (bool fail)
{
    startFails = fail;
}

GamepadInput::GamepadInput (MidiController& controller) : midi (controller)
{
    // SDL must leave the process's signals alone, pads keep reporting while
    // the window is in the background, a pair of Joy-Cons acts as one pad,
    // and a Switch pad shows its player light.
    for (const char* hint : { SDL_HINT_NO_SIGNAL_HANDLERS, SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS,
                              SDL_HINT_JOYSTICK_HIDAPI_COMBINE_JOY_CONS, SDL_HINT_JOYSTICK_HIDAPI_SWITCH_PLAYER_LED })
        SDL_SetHint (hint, "1");

    // A simulated failure short-circuits before SDL is touched, so the destructor has no subsystem
    // to quit.
    initialised = !startFails && SDL_InitSubSystem (SDL_INIT_GAMECONTROLLER) == 0;
    if (!initialised)
        return;
    // Set before the timer starts, so that the first tick measures from here and not from zero.
    previousTick = clock();
    startTimer (10);
}

GamepadInput::~GamepadInput()
{
    // No poll may run while the handles are being closed.
    stopTimer();
    while (!pads.empty())
    {
        // Taken out of the list before forget(), which would otherwise find this very pad and keep
        // its name listed.
        auto pad = std::move (pads.back());
        pads.pop_back();
        forget (pad->name);
        SDL_GameControllerClose (pad->handle);
    }
    // SDL counts the starts of a subsystem, so only a start that succeeded is paired with a quit.
    if (initialised)
        SDL_QuitSubSystem (SDL_INIT_GAMECONTROLLER);
}

juce::StringArray GamepadInput::padNames() const
{
    juce::StringArray names;
    for (const auto& pad : pads)
        names.add (pad->name);
    return names;
}

GamepadInput::Pad* GamepadInput::padFor (int instanceId)
{
    for (auto& pad : pads)
        if (pad->instanceId == instanceId)
            return pad.get();
    return nullptr;
}

void GamepadInput::opened (int deviceIndex)
{
    // The added event carries a device index, which shifts as devices come and go. The later
    // events carry the instance id, so that is what a pad is found by. A pad already open is
    // ignored, or it would be listed twice.
    const int instanceId = (int) SDL_JoystickGetDeviceInstanceID (deviceIndex);
    if (instanceId < 0 || padFor (instanceId) != nullptr)
        return;
    auto* handle = SDL_GameControllerOpen (deviceIndex);
    if (handle == nullptr)
        return;

    auto pad = std::make_unique<Pad>();
    pad->handle = handle;
    pad->instanceId = instanceId;
    const char* sdlName = SDL_GameControllerName (handle);
    const auto name = sdlName != nullptr ? juce::String::fromUTF8 (sdlName) : juce::String();
    pad->name = "Gamepad: " + (name.isNotEmpty() ? name : juce::String ("Game controller"));
    // Copied because the pad is moved into the list before the service hears of it.
    const auto key = pad->name;
    pads.push_back (std::move (pad));
    midi.addGamepad (key);
}

void GamepadInput::closed (int instanceId)
{
    // An id that was never opened, such as that of a pad SDL couldn't open, is ignored.
    const auto found = std::find_if (pads.begin(), pads.end(), [instanceId] (const auto& p) { return p->instanceId == instanceId; });
    if (found == pads.end())
        return;
    auto pad = std::move (*found);
    pads.erase (found);
    forget (pad->name);
    SDL_GameControllerClose (pad->handle);
}

void GamepadInput::forget (const juce::String& name)
{
    // Two pads of one model share a name: it stays listed, and lit, while
    // either is still plugged in.
    for (const auto& other : pads)
        if (other->name == name)
            return;
    midi.removeDevice (name);
}

void GamepadInput::send (Pad& pad, ControlKind kind, int number, int value)
{
    midi.process ({ kind, 0, number, value }, pad.name);
}

void GamepadInput::timerCallback()
{
    if (!initialised)
        return;
    // The clock is read once, so every pad moves by the same time step.
    const auto now = clock();
    const double dt = Maths::tickSeconds (previousTick, now);
    previousTick = now;

    SDL_Event e;
    // The queue is emptied before polling, so that a pad unplugged since the last tick is closed
    // and gone before its handle is read.
    while (SDL_PollEvent (&e) != 0)
    {
        switch (e.type)
        {
            case SDL_CONTROLLERDEVICEADDED: opened (e.cdevice.which); break;
            case SDL_CONTROLLERDEVICEREMOVED: closed (e.cdevice.which); break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (auto* pad = padFor (e.cbutton.which))
                    send (*pad, ControlKind::note, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN ? 127 : 0);
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (auto* pad = padFor (e.caxis.which))
                {
                    const int axis = e.caxis.axis;
                    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                    {
                        const int t = axis - SDL_CONTROLLER_AXIS_TRIGGERLEFT;
                        // The axis reports each small movement, but only a crossing of the
                        // threshold sends a note: going 15000, 16001, 20000 gives one press, and
                        // falling back to 16000 one release.
                        const bool pressed = Maths::triggerPressed (e.caxis.value);
                        if (pressed != pad->triggers[t])
                        {
                            pad->triggers[t] = pressed;
                            send (*pad, ControlKind::note, triggerNotes[t], pressed ? 127 : 0);
                        }
                    }
                }
                break;
            default: break;
        }
    }

    for (auto& pad : pads)
        poll (*pad, dt);
}

void GamepadInput::poll (Pad& pad, double dt)
{
    const auto axis = [&pad] (SDL_GameControllerAxis a) { return Maths::deadZone (SDL_GameControllerGetAxis (pad.handle, a)); };

    // The X axes send a step on every tick while held off centre, so a steady stick keeps turning
    // like an encoder.
    const std::pair<SDL_GameControllerAxis, int> xs[]{ { SDL_CONTROLLER_AXIS_LEFTX, 0 }, { SDL_CONTROLLER_AXIS_RIGHTX, 2 } };
    for (const auto& [a, number] : xs)
        if (const auto step = Maths::stickStep (axis (a)); step)
            send (pad, ControlKind::cc, number, *step);

    // Each Y axis moves the position stored in the pad, so letting go of the stick leaves the
    // fader where it is.
    const std::tuple<SDL_GameControllerAxis, int, double*> ys[]{ { SDL_CONTROLLER_AXIS_LEFTY, 1, &pad.leftFader },
                                                                 { SDL_CONTROLLER_AXIS_RIGHTY, 3, &pad.rightFader } };
    for (const auto& [a, number, position] : ys)
        if (const auto value = Maths::moveFader (*position, axis (a), dt))
            send (pad, ControlKind::cc, number, *value);

    const bool left = SDL_GameControllerGetButton (pad.handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
    const bool right = SDL_GameControllerGetButton (pad.handle, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
    if (const auto value = Maths::moveSlider (pad.slider, left, right, dt))
        send (pad, ControlKind::cc, 10, *value);
}

//==============================================================================
double GamepadInput::Maths::deadZone (int reading)
{
    // A reading of -32768 gives slightly less than -1, which the clamp below brings back.
    const double v = reading / 32767.0;
    if (v >= -1.0 && v <= 1.0 && std::abs (v) < 0.18)
        return 0.0;
    const double held = juce::jlimit (-1.0, 1.0, v);
    // Subtracting the dead zone and stretching the rest makes the output start near 0 at its edge
    // instead of jumping to 0.18. A reading of 16384 is about 0.5 and becomes (0.5 - 0.18) / 0.82,
    // about 0.39.
    return (held - 0.18 * (held < 0 ? -1.0 : 1.0)) / 0.82;
}

std::optional<int> GamepadInput::Maths::stickStep (double s)
{
    if (s == 0.0)
        return std::nullopt;
    // Rounding up makes the slightest deflection count as 1: 0.39 gives ceil (1.17) = 2. To the
    // left that is sent as 128 - 2 = 126, which the two's complement encoding reads as -2.
    const int step = juce::jlimit (1, 3, (int) std::ceil (std::abs (s) * 3.0));
    return s > 0 ? step : 128 - step;
}

std::optional<int> GamepadInput::Maths::moveFader (double& position, double s, double dt)
{
    if (s == 0.0)
        return std::nullopt;
    const int before = sevenBit (position);
    // The full position is kept even when the 7-bit value stays the same, so slow movements add up
    // over several ticks. Full deflection crosses the whole range in one second.
    position = juce::jlimit (0.0, 1.0, position - s * dt);
    const int after = sevenBit (position);
    return after != before ? std::optional<int> (after) : std::nullopt;
}

std::optional<int> GamepadInput::Maths::moveSlider (double& position, bool left, bool right, double dt)
{
    // Holding both directions counts as holding neither.
    if (left == right)
        return std::nullopt;
    const int before = sevenBit (position);
    // At 0.8 a second the whole range takes 1.25 seconds.
    position = juce::jlimit (0.0, 1.0, position + (right ? 0.8 : -0.8) * dt);
    const int after = sevenBit (position);
    return after != before ? std::optional<int> (after) : std::nullopt;
}

double GamepadInput::Maths::tickSeconds (juce::uint32 previous, juce::uint32 now)
{
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 4 is 10 ms.
    // The cap keeps a stalled message thread from making a fader leap.
    return std::min (0.1, (juce::uint32) (now - previous) / 1000.0);
}

int GamepadInput::Maths::sevenBit (double position)
{
    const double x = position * 127.0;
    const double down = std::floor (x);
    const double fraction = x - down;
    int n = (int) down;
    // The slider's start, 0.5, gives 63.5; 63 is odd, so it becomes 64. An exact 62.5 would stay
    // 62.
    if (fraction > 0.5 || (fraction == 0.5 && (n % 2) != 0))
        ++n;
    return n;
}
