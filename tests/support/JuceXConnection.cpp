// JUCE's window system class is declared only with the X headers; they stay in
// this file, away from the tests' own names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/JuceXConnection.h"

#include <dlfcn.h>

namespace testsupport::xconnection
{
juce::String connectedDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return {};
    return DisplayString (windowSystem->getDisplay());
}

bool forgetWindowSystemWithoutDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() != nullptr)
        return false;
    // Without a display no window could be made, so nothing refers to it.
    juce::XWindowSystem::deleteInstance();
    // The desktop listed the screens it found then, none; listing them again
    // connects at once.
    const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).refresh();
    return true;
}

bool answers (const juce::String& displayName)
{
    static void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr || displayName.isEmpty())
        return false;
    using Open = ::Display* (*) (const char*);
    using Close = int (*) (::Display*);
    auto* open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
    auto* close = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));
    if (open == nullptr || close == nullptr)
        return false;
    auto* display = open (displayName.toRawUTF8());
    if (display == nullptr)
        return false;
    close (display);
    return true;
}
} // namespace testsupport::xconnection
