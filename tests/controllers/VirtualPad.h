/*
 * Attaches a virtual SDL joystick for as long as the object lives, and lets a test move its axes,
 * press its buttons or pull it out early with detach().
 */
#pragma once

#include <SDL.h>

#include <gtest/gtest.h>

namespace miditest
{
// A joystick that exists only inside this process, seen by SDL as a game controller.
class VirtualPad
{
public:
    explicit VirtualPad (const char* name)
    {
        SDL_VirtualJoystickDesc d;
        SDL_zero (d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx (&d);
        EXPECT_GE (index, 0) << SDL_GetError();
        // Device indices shift as joysticks come and go, but the instance id stays, so detach()
        // finds the pad by it.
        instance = SDL_JoystickGetDeviceInstanceID (index);
        joystick = SDL_JoystickOpen (index);
        // A trigger rests at the bottom of the joystick's range.
        axis (SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }

    ~VirtualPad() { detach(); }
    VirtualPad (const VirtualPad&) = delete;
    VirtualPad& operator= (const VirtualPad&) = delete;

    // SDL takes the value over at its next joystick update.
    void axis (int a, int value) { SDL_JoystickSetVirtualAxis (joystick, a, (Sint16) value); }
    void button (int b, bool down) { SDL_JoystickSetVirtualButton (joystick, b, down ? 1 : 0); }

    void detach()
    {
        // Lets the destructor follow an explicit detach() without closing the joystick twice.
        if (joystick == nullptr)
            return;
        SDL_JoystickClose (joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID (i) == instance)
                SDL_JoystickDetachVirtual (i);
    }

private:
    SDL_JoystickID instance = -1;
    SDL_Joystick* joystick = nullptr;
};

} // namespace miditest
