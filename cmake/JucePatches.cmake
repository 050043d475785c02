# Two of Debian's JUCE modules (juce_graphics, juce_gui_basics) are built
# from copies with these small changes; everything else in them is the
# module as it stands. Every target finds the copies' headers first, so all
# of them see one framework.
#
# - The X11 peer clears a repaint rectangle before painting it only for a
#   see-through window, as the Windows peer does: an opaque window paints
#   each of those pixels itself.
# - The X11 peer keeps whether its window is minimised until the next event
#   for that window, rather than asking the X server (a round trip) each
#   time: every move of a shown component asks, each row of a scrolled list.
# - The X11 window system keeps the mouse's position for a few milliseconds
#   while no event for a window comes, rather than asking the X server each
#   time one event's handling wants it.
# - The software renderer writes a run of opaque four-byte pixels whole
#   where they lie four bytes apart (every ARGB image), instead of one pixel
#   at a time through the image's run-time stride: in half the time.
set(TUNELARK_JUCE_PATCHED_DIR "${CMAKE_BINARY_DIR}/juce-modules")
set(tunelark_juce_staging "${CMAKE_BINARY_DIR}/juce-modules-staging")

# Copies `module` but for the files named after it, which are staged to be changed.
function(tunelark_copy_juce_module module)
    set(excluded)
    foreach(file IN LISTS ARGN)
        get_filename_component(name "${file}" NAME)
        list(APPEND excluded PATTERN "${name}" EXCLUDE)
        file(READ "${JUCE_MODULES_DIR}/${module}/${file}" text)
        file(WRITE "${tunelark_juce_staging}/${module}/${file}" "${text}")
    endforeach()
    file(COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${TUNELARK_JUCE_PATCHED_DIR}" ${excluded})
    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${TUNELARK_JUCE_PATCHED_DIR}/${module}/")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# In a staged file, the text `old`, which must be found, becomes `new`.
function(tunelark_change_juce_file module file old new)
    set(staged "${tunelark_juce_staging}/${module}/${file}")
    file(READ "${staged}" text)
    string(FIND "${text}" "${old}" at)
    if(at LESS 0)
        message(FATAL_ERROR "JUCE's ${module}/${file} is not the one this build knows how to change: "
                            "a text it changes was not found.")
    endif()
    string(REPLACE "${old}" "${new}" text "${text}")
    file(WRITE "${staged}" "${text}")
endfunction()

# Puts the staged files in the copy, each only when it differs from the one
# there, so a configure doesn't rebuild everything.
function(tunelark_finish_juce_module module)
    foreach(file IN LISTS ARGN)
        file(COPY_FILE "${tunelark_juce_staging}/${module}/${file}" "${TUNELARK_JUCE_PATCHED_DIR}/${module}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
endfunction()

set(tunelark_peer native/juce_linux_Windowing.cpp)
set(tunelark_x11 native/x11/juce_linux_XWindowSystem.cpp)
tunelark_copy_juce_module(juce_gui_basics ${tunelark_peer} ${tunelark_x11})
tunelark_change_juce_file(juce_gui_basics ${tunelark_peer} [=[
                if (XWindowSystem::getInstance()->canUseARGBImages())
                    for (auto& i : originalRepaintRegion)
]=] [=[
                if (isSemiTransparentWindow && XWindowSystem::getInstance()->canUseARGBImages())
                    for (auto& i : originalRepaintRegion)
]=])
tunelark_change_juce_file(juce_gui_basics ${tunelark_peer} [=[
    void setMinimised (bool shouldBeMinimised) override
    {
        if (shouldBeMinimised)
]=] [=[
    void setMinimised (bool shouldBeMinimised) override
    {
        forgetMinimised();

        if (shouldBeMinimised)
]=])
tunelark_change_juce_file(juce_gui_basics ${tunelark_peer} [=[
    bool isMinimised() const override
    {
        return XWindowSystem::getInstance()->isMinimised (windowH);
    }
]=] [=[
    bool isMinimised() const override
    {
        if (! minimisedKnown)
        {
            minimised = XWindowSystem::getInstance()->isMinimised (windowH);
            minimisedKnown = true;
        }

        return minimised;
    }

    void forgetMinimised() noexcept     { minimisedKnown = false; }

    mutable bool minimised = false, minimisedKnown = false;
]=])
tunelark_change_juce_file(juce_gui_basics ${tunelark_x11} [=[
void XWindowSystem::handleWindowMessage (LinuxComponentPeer* peer, XEvent& event) const
{
    switch (event.xany.type)
]=] [=[
void XWindowSystem::handleWindowMessage (LinuxComponentPeer* peer, XEvent& event) const
{
    peer->forgetMinimised();

    switch (event.xany.type)
]=])
# The mouse's position, asked for again within a few milliseconds with no
# event for a window between, is the answer just had. One event's handling
# asks several times: a row moved under a still mouse is an exit and an
# enter, and each asks for the desktop's global mouse listeners.
tunelark_change_juce_file(juce_gui_basics ${tunelark_x11} [=[
Point<float> XWindowSystem::getCurrentMousePosition() const
{
]=] [=[
namespace
{
    struct KnownMousePosition
    {
        SpinLock lock;
        Point<float> position;
        double at = 0;
        bool known = false;
    };

    KnownMousePosition& knownMousePosition()
    {
        static KnownMousePosition known;
        return known;
    }

    void forgetMousePosition() noexcept
    {
        auto& known = knownMousePosition();
        const SpinLock::ScopedLockType held (known.lock);
        known.known = false;
    }
}

Point<float> XWindowSystem::getCurrentMousePosition() const
{
    constexpr double knownFor = 5.0; // milliseconds

    auto& known = knownMousePosition();
    const auto now = Time::getMillisecondCounterHiRes();

    {
        const SpinLock::ScopedLockType held (known.lock);

        if (known.known && now >= known.at && now - known.at < knownFor)
            return known.position;
    }

]=])
tunelark_change_juce_file(juce_gui_basics ${tunelark_x11} [=[
        x = y = -1;
    }

    return { (float) x, (float) y };
}

void XWindowSystem::setMousePosition (Point<float> pos) const
{
]=] [=[
        forgetMousePosition();
        return { -1.0f, -1.0f };
    }

    const Point<float> position ((float) x, (float) y);
    const SpinLock::ScopedLockType held (known.lock);
    known.position = position;
    known.at = now;
    known.known = true;
    return position;
}

void XWindowSystem::setMousePosition (Point<float> pos) const
{
    forgetMousePosition();

]=])
tunelark_change_juce_file(juce_gui_basics ${tunelark_x11} [=[
    peer->forgetMinimised();
]=] [=[
    peer->forgetMinimised();
    forgetMousePosition();
]=])
tunelark_finish_juce_module(juce_gui_basics ${tunelark_peer} ${tunelark_x11})

set(tunelark_helpers native/juce_RenderingHelpers.h)
tunelark_copy_juce_module(juce_graphics ${tunelark_helpers})
tunelark_change_juce_file(juce_graphics ${tunelark_helpers} [=[
        forcedinline void replaceLine (PixelARGB* dest, const PixelARGB colour, int width) const noexcept
        {
            JUCE_PERFORM_PIXEL_OP_LOOP (set (colour))
        }
]=] [=[
        forcedinline void replaceLine (PixelARGB* dest, const PixelARGB colour, int width) const noexcept
        {
            if ((size_t) destData.pixelStride == sizeof (*dest) && width > 0)
            {
                const auto argb = colour.getNativeARGB();

                if (((argb >> 8) & 0xffffffu) == (argb & 0xffffffu)) // all four bytes alike
                    memset ((void*) dest, (int) (argb & 0xffu), (size_t) width * 4);
                else
                    for (auto* d = reinterpret_cast<uint8*> (dest); --width >= 0; d += 4)
                        memcpy (d, &argb, 4);
            }
            else
            {
                JUCE_PERFORM_PIXEL_OP_LOOP (set (colour))
            }
        }
]=])
tunelark_finish_juce_module(juce_graphics ${tunelark_helpers})

include_directories(BEFORE "${TUNELARK_JUCE_PATCHED_DIR}")
