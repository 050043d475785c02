/*
 * Plays the source side of an XDND drag from its own X connection, using Xlib functions looked up
 * with dlsym. A call first aims at a window, which stores the target and its place on the root
 * window, then sends client messages and runs a small event loop until the wanted answer arrives
 * or time runs out. The loop counts answers in statuses and finishes, and callers compare those
 * counts with a snapshot taken before sending. The same loop also hands over the dropped data, so
 * the drag only advances while a call is waiting. startPinging has to come before ping, which
 * reuses the stored aim.
 */
#include "support/OtherProgramsDrag.h"

#include "support/TestSupport.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace testsupport
{
// Xlib is reached at run time, as the program's own framework reaches it, so
// the tests link nothing of the window system's.
struct OtherProgramsDrag::Connection
{
    // Default member initialisers run before the constructor body, so the library is already open,
    // or known to be missing, when find is first used.
    void* lib = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    Display* display = nullptr;
    Window source = 0, target = 0;

    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Window (*rootWindow) (Display*) = nullptr;
    Window (*createWindow) (Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*destroyWindow) (Display*, Window) = nullptr;
    Atom (*intern) (Display*, const char*, Bool) = nullptr;
    int (*setSelectionOwner) (Display*, Atom, Window, Time) = nullptr;
    Status (*send) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*changeProperty) (Display*, Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    int (*pending) (Display*) = nullptr;
    int (*nextEvent) (Display*, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;
    Bool (*translate) (Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;

    Atom xdndAware = 0, enter = 0, position = 0, status = 0, leave = 0, dropped = 0, finished = 0, selection = 0, actionCopy = 0,
         uriList = 0, pingType = 0, nudgeType = 0;

    std::string offered; // the text/uri-list the source hands over
    int statuses = 0, finishes = 0;
    int rootX = 0, rootY = 0, nudge = 0;

    // Deduces the function pointer type from the member it fills, so each name must be paired with
    // the member of the matching signature; the cast checks nothing.
    template <typename F>
    bool find (F& fn, const char* name)
    {
        fn = reinterpret_cast<F> (::dlsym (lib, name));
        return fn != nullptr;
    }

    explicit Connection (const juce::String& displayName)
    {
        if (lib == nullptr)
            return;
        // The chain stops at the first name not found and display stays null, which is what
        // isConnected reports. A non-null display therefore means that every pointer here is set.
        if (!(find (openDisplay, "XOpenDisplay") && find (closeDisplay, "XCloseDisplay") && find (rootWindow, "XDefaultRootWindow") &&
              find (createWindow, "XCreateSimpleWindow") && find (destroyWindow, "XDestroyWindow") && find (intern, "XInternAtom") &&
              find (setSelectionOwner, "XSetSelectionOwner") && find (send, "XSendEvent") && find (changeProperty, "XChangeProperty") &&
              find (pending, "XPending") && find (nextEvent, "XNextEvent") && find (flush, "XFlush") &&
              find (translate, "XTranslateCoordinates")))
            return;
        ignoreXErrors(); // a window that went away mid-drag is no reason to end the tests
        display = openDisplay (displayName.toRawUTF8());
        if (display == nullptr)
            return;
        // The window is never mapped, so it doesn't appear on screen. It exists to give the drag
        // an identity: it owns the selection, and the target addresses its answers to it.
        source = createWindow (display, rootWindow (display), -10, -10, 1, 1, 0, 0, 0);
        // False makes the server create an atom that doesn't exist yet, so these are usable even
        // if no other program has interned them.
        const auto atom = [this] (const char* name) { return intern (display, name, False); };
        xdndAware = atom ("XdndAware");
        enter = atom ("XdndEnter");
        position = atom ("XdndPosition");
        status = atom ("XdndStatus");
        leave = atom ("XdndLeave");
        dropped = atom ("XdndDrop");
        finished = atom ("XdndFinished");
        selection = atom ("XdndSelection");
        actionCopy = atom ("XdndActionCopy");
        uriList = atom ("text/uri-list");
        pingType = atom ("application/x-tunelark-test-ping");
        nudgeType = atom ("_TUNELARK_TEST_NUDGE");
        flush (display);
    }

    ~Connection()
    {
        if (display != nullptr)
        {
            // Both calls run code inside the library, so it can be unloaded only afterwards.
            destroyWindow (display, source);
            closeDisplay (display);
        }
        if (lib != nullptr)
            ::dlclose (lib);
    }

    // Sends one 32-bit-format client message to the current target. Slot 0 always carries the
    // source window, which is how the receiver knows where to answer; the other four depend on the
    // message type.
    void message (Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) source;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        send (display, target, False, NoEventMask, &event);
        flush (display);
    }

    // Handles what came: the window's answers, and its asks for what is dropped.
    void handleEvents()
    {
        while (pending (display) > 0)
        {
            XEvent event{};
            nextEvent (display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == status)
                ++statuses;
            else if (event.type == ClientMessage && event.xclient.message_type == finished)
                ++finishes;
            else if (event.type == SelectionRequest)
            {
                const auto& asked = event.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.display = display;
                reply.xselection.requestor = asked.requestor;
                reply.xselection.selection = asked.selection;
                reply.xselection.target = asked.target;
                reply.xselection.time = asked.time;
                // None tells the asker that the conversion was refused. It stays so for any type
                // but the URI list, and the reply is sent either way so that the asker isn't left
                // waiting.
                reply.xselection.property = None;
                if (asked.target == uriList && asked.property != None)
                {
                    // The data has to be on the asker's window before the notify goes out, since
                    // the notify is its cue to read the property. Format 8 makes the length a
                    // count of bytes.
                    changeProperty (display, asked.requestor, asked.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*> (offered.data()), (int) offered.size());
                    reply.xselection.property = asked.property;
                }
                send (display, asked.requestor, False, NoEventMask, &reply);
                flush (display);
            }
        }
    }

    // While the answer is awaited the window is sent, now and then, a message
    // of no kind it knows. The framework can leave an event it read while
    // looking for its own paint's completion in its queue until the next one
    // comes (on a desktop, the pointer over the window sees to that); this
    // stands for that next event, so what is timed out is a window that
    // doesn't answer, not one that was never woken.
    template <typename Done>
    bool waitFor (Done done, int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes(), until = start + timeoutMs;
        auto nudged = start;
        for (;;)
        {
            // Events are read before the clock is checked, so an answer that has already arrived
            // counts even with a timeout of 0.
            handleEvents();
            if (done())
                return true;
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now >= until)
                return false;
            // With a timeout of 1000 ms and no answer, nudges go out at about 250, 500 and 750 ms.
            if (now - nudged >= 250 && target != 0)
            {
                nudged = now;
                message (nudgeType, 0, 0, 0, 0);
            }
            juce::Thread::sleep (1);
        }
    }

    // Text that doesn't start with a number parses as 0 and is refused. The root position is
    // worked out once here, so a window that moves later needs aiming again.
    bool aim (const juce::String& window, int x, int y)
    {
        target = (Window) window.getLargeIntValue();
        Window child = 0;
        return target != 0 && translate (display, target, rootWindow (display), x, y, &rootX, &rootY, &child);
    }

    // XDND packs the root position into one value, x in the high 16 bits and y in the low. With
    // rootX 100, rootY 50 and dx 1 that is (101 << 16) | 50 = 6619186.
    void moveTo (int dx) { message (position, 0, ((long) (rootX + dx) << 16) | (long) rootY, CurrentTime, (long) actionCopy); }
};

OtherProgramsDrag::OtherProgramsDrag (const juce::String& displayName) : x (std::make_unique<Connection> (displayName)) {}

// Defined here because unique_ptr needs the complete Connection type to delete it.
OtherProgramsDrag::~OtherProgramsDrag() = default;

bool OtherProgramsDrag::isConnected() const
{
    return x->display != nullptr;
}

bool OtherProgramsDrag::reaches (const juce::String& window)
{
    // This aims as well, so it replaces the target and position that a later ping would use.
    return isConnected() && x->aim (window, 0, 0);
}

bool OtherProgramsDrag::drop (const juce::String& window, const juce::StringArray& paths, int px, int py, int timeoutMs)
{
    if (!isConnected() || !x->aim (window, px, py))
        return false;
    x->offered.clear();
    // The list format wants each URI ended by CR LF; escaping turns a space into %20.
    for (const auto& path : paths)
        x->offered += ("file://" + juce::URL::addEscapeChars (path, false) + "\r\n").toStdString();
    // The target fetches the files by asking the selection's owner, so ownership is taken before
    // the drag is announced.
    x->setSelectionOwner (x->display, x->selection, x->source, CurrentTime);

    constexpr long version = 3;
    const auto answered = x->statuses;
    // The version sits in the top byte. The low bit stays clear, which says that the types offered
    // all fit in the message's last three slots.
    x->message (x->enter, version << 24, (long) x->uriList, 0, 0);
    x->moveTo (0);
    if (!x->waitFor ([&] { return x->statuses > answered; }, timeoutMs))
        return false;
    const auto finishes = x->finishes;
    x->message (x->dropped, 0, CurrentTime, 0, 0);
    // This wait also serves the target's request for the list, through handleEvents; the finish
    // normally follows only after that.
    return x->waitFor ([&] { return x->finishes > finishes; }, timeoutMs);
}

bool OtherProgramsDrag::startPinging (const juce::String& window, int px, int py, int timeoutMs)
{
    if (!isConnected() || !x->aim (window, px, py))
        return false;
    constexpr long version = 3;
    const auto answered = x->statuses;
    // Offers a private type instead of files. Any status message counts as an answer, whether it
    // accepts the drag or not.
    x->message (x->enter, version << 24, (long) x->pingType, 0, 0);
    x->moveTo (0);
    return x->waitFor ([&] { return x->statuses > answered; }, timeoutMs);
}

bool OtherProgramsDrag::ping (int timeoutMs)
{
    const auto answered = x->statuses;
    // Alternates between 0 and 1, so repeated pings move back and forth by one pixel and never
    // drift off the spot.
    x->nudge = 1 - x->nudge;
    x->moveTo (x->nudge);
    return x->waitFor ([&] { return x->statuses > answered; }, timeoutMs);
}

void OtherProgramsDrag::stopPinging()
{
    if (isConnected() && x->target != 0)
        x->message (x->leave, 0, 0, 0, 0);
    x->handleEvents();
}
} // namespace testsupport
