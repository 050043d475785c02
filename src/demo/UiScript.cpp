/*
 * Runs a scripted tour of the interface as a chain of delayed calls on the message thread.
 * runUiScript prepares the windows and hands the step to performStep, which parses it, waits for a
 * named control, turns it into coordinates and carries out the verb. Pointer verbs pass their
 * action to glideTo as a continuation; the others act directly. Either way the chain goes on only
 * through ScriptCursor::advance, so a path that returns without calling it or scheduling a retry
 * ends the script.
 */
#include "demo/UiScript.h"

#include "demo/FrameRecorder.h"
#include "demo/PointerGlide.h"
#include "demo/ScriptTargets.h"
#include "demo/UiOverlay.h"
#include "demo/WindowShift.h"
#include "ui/DelayedCalls.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tunelark
{
ParsedStep parseStep (const juce::String& step)
{
    ParsedStep parsed;
    // Only the first colon splits, so "log:a:b" has the verb "log" and the argument "a:b". A step
    // without a colon is all verb and has no args.
    const int colon = step.indexOfChar (':');
    parsed.verb = colon < 0 ? step : step.substring (0, colon);
    parsed.argument = colon < 0 ? juce::String() : step.substring (colon + 1);
    // The uncut argument is kept beside args because text, captions and paths may contain commas
    // themselves.
    parsed.args.addTokens (parsed.argument, ",", {});
    return parsed;
}

int keyCodeFor (const juce::String& a)
{
    if (a == "space")
        return juce::KeyPress::spaceKey;
    if (a == "up")
        return juce::KeyPress::upKey;
    if (a == "down")
        return juce::KeyPress::downKey;
    if (a == "left")
        return juce::KeyPress::leftKey;
    if (a == "right")
        return juce::KeyPress::rightKey;
    if (a == "tab")
        return juce::KeyPress::tabKey;
    if (a == "return")
        return juce::KeyPress::returnKey;
    if (a == "escape")
        return juce::KeyPress::escapeKey;
    // Any other argument stands for its first character: "s" gives 115, and an empty one gives 0.
    return a.isEmpty() ? 0 : (int) a[0];
}

int pauseAfter (const juce::String& verb, bool gliding)
{
    static const juce::StringArray clicks{ "click", "dclick", "rclick", "shiftclick", "altclick", "cmdclick" };
    if (clicks.contains (verb))
        return gliding ? 450 : 120;
    if (verb == "drag" || verb == "type")
        return gliding ? 300 : 120;
    // Wheel steps are the one group that gets shorter when gliding, so a row of them plays as a
    // closer-spaced scroll.
    if (verb == "wheel" || verb == "cmdwheel")
        return gliding ? 60 : 120;
    if (verb == "key" || verb == "shiftkey")
        return gliding ? 350 : 120;
    return 120;
}

void ScriptCursor::advance (int delayMs) const
{
    // The line is printed when the step's action is over, before the pause, and flushed so that a
    // program reading the output through a pipe sees it at once.
    std::printf ("[ui] step %s @%lld\n", steps[index].toRawUTF8(), (long long) juce::Time::currentTimeMillis());
    std::fflush (stdout);
    // The callback takes a copy of the cursor, since the one advance was called on may be gone by
    // then.
    tunelark::callAfterDelay (delayMs, [cursor = *this] { runUiScript (cursor.target, cursor.steps, cursor.index + 1); });
}

namespace
{
    juce::Component* outermost (juce::Component* c)
    {
        while (c != nullptr && c->getParentComponent() != nullptr)
            c = c->getParentComponent();
        return c;
    }

    float number (const juce::StringArray& args, int i)
    {
        // A missing argument reads as an empty string and so as 0, which lets steps leave out
        // trailing numbers.
        return (float) args[i].getDoubleValue();
    }

    juce::String peerBounds (juce::Component& top)
    {
        const auto b = top.getPeer() != nullptr ? top.getPeer()->getBounds() : juce::Rectangle<int>();
        return juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " " +
               juce::String (b.getHeight());
    }

    // Takes a SafePointer rather than a reference because one press can delete the window; the
    // remaining sends of the same click or drag then do nothing.
    void send (juce::Component::SafePointer<juce::Component> top, juce::Point<float> p, int flags)
    {
        if (top != nullptr)
            MouseInjector (*top).send (p, flags);
    }

    void deliverKey (juce::Component& top, const juce::KeyPress& key)
    {
        // Going through the peer lets the key take the normal route to whichever component has the
        // keyboard focus. Without a peer the key is dropped.
        if (auto* peer = top.getPeer())
            peer->handleKeyPress (key);
    }

    void writeShot (juce::Component& top, const juce::String& path)
    {
        // The scale of 2 doubles both sides: a 1280 x 800 component gives a 2560 x 1600 image.
        const auto image = top.createComponentSnapshot (top.getLocalBounds(), true, 2.0f);
        // Relative names are taken against the working directory.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        // FileOutputStream appends to an existing file, so without the delete a new picture would
        // land behind the old one's bytes.
        file.deleteFile();
        juce::FileOutputStream out (file, 16384);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    void performStep (const ScriptCursor& cursor, juce::Component& topRef, bool gliding)
    {
        const juce::Component::SafePointer<juce::Component> top (&topRef);
        // Named copies, not a structured binding: clang before 16 can't capture one in a lambda.
        auto step = parseStep (cursor.steps[cursor.index]);
        const auto verb = step.verb, argument = step.argument;
        auto& args = step.args;
        // A control a step names (a menu's row, a dialog's button) may take a
        // busy machine longer to show than the script's waits allow: the step
        // waits for it up to ten seconds before going on without it.
        static int waitingStep = -1;
        // Static because each retry is a fresh call of performStep. The start time is set only
        // when the index changes; resetting it on a retry would make the wait endless.
        static double waitingSince = 0;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (waitingStep != cursor.index)
        {
            waitingStep = cursor.index;
            waitingSince = now;
        }
        if (!targetShows (args, topRef) && now - waitingSince < 10000)
        {
            // Retries the same index, not the next one, and doesn't go through advance, so a
            // waiting step prints no step line yet.
            tunelark::callAfterDelay (100, [cursor] { runUiScript (cursor.target, cursor.steps, cursor.index); });
            return;
        }
        // Must come before the numbers are read: until then args[0] may be a name, which would
        // read as 0. The uncut argument keeps the original text.
        resolveTarget (args, topRef);

        const juce::Point<float> p (number (args, 0), number (args, 1));
        // Only a drag uses q. For the other verbs the third number has its own meaning: seconds
        // for "hold", the vertical delta for the wheel verbs.
        const juce::Point<float> q (number (args, 2), number (args, 3));
        const int pause = pauseAfter (verb, gliding);

        static const juce::StringArray clicks{ "click", "dclick", "rclick", "shiftclick", "altclick", "cmdclick" };
        static const juce::StringArray pressing{ "click",    "dclick", "rclick", "shiftclick", "altclick",
                                                 "cmdclick", "down",   "up",     "hold",       "drag" };
        static const juce::StringArray pointer{ "click", "dclick", "rclick", "shiftclick", "altclick", "cmdclick", "move",
                                                "down",  "up",     "hold",   "drag",       "wheel",    "cmdwheel" };

        if (pointer.contains (verb))
        {
            // Done before the glide so that the pointer heads for the window's new place. p and q
            // are relative to top and stay valid when the windows move. A drag needs both of its
            // ends within reach.
            if (FrameRecorder::current() != nullptr && pressing.contains (verb))
            {
                juce::Array<juce::Point<float>> points{ p };
                if (verb == "drag")
                    points.add (q);
                shiftWindowsToReach (&topRef, points);
            }

            // Holds what happens once the pointer is at p. The lambdas capture by value because
            // args and the other locals end with performStep, while the continuation may run
            // later.
            std::function<void()> then;
            if (clicks.contains (verb))
                then = [cursor, top, p, verb, gliding, pause]
                {
                    if (top == nullptr)
                        return;
                    // Looked up before the press, since the click may close or delete the
                    // component it lands on.
                    if (auto* hit = top->getComponentAt (p.roundToInt()))
                        std::printf ("[ui] hit %s '%s' peer %s\n", runtimeClassName (*hit).toRawUTF8(), hit->getTitle().toRawUTF8(),
                                     peerBounds (*top).toRawUTF8());
                    const int button = verb == "rclick" ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
                    const int keys = verb == "shiftclick" ? juce::ModifierKeys::shiftModifier
                                     : verb == "altclick" ? juce::ModifierKeys::altModifier
                                     : verb == "cmdclick" ? juce::ModifierKeys::commandModifier
                                                          : 0;
                    if (gliding)
                        UiOverlay::attachTo (*top).addClick (p);
                    // A move without a button comes first, so the control sees the pointer arrive
                    // before it is pressed. Each pass of the loop is then one press and one
                    // release; "dclick" makes two passes with no pause between them.
                    send (top, p, keys);
                    for (int i = 0; i < (verb == "dclick" ? 2 : 1); ++i)
                    {
                        send (top, p, keys | button);
                        send (top, p, keys);
                    }
                    // currentModifiers is shared by the whole program; clearing it keeps a
                    // "shiftclick" from leaving shift held for later steps.
                    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
                    cursor.advance (pause);
                };
            else if (verb == "move")
                then = [cursor] { cursor.advance (120); };
            else if (verb == "down")
                then = [cursor, top, p, gliding]
                {
                    send (top, p, 0);
                    if (gliding && top != nullptr)
                        UiOverlay::attachTo (*top).addClick (p);
                    // The button stays down after this step; the release is left to a later "up"
                    // step.
                    send (top, p, juce::ModifierKeys::leftButtonModifier);
                    cursor.advance (120);
                };
            else if (verb == "up")
                then = [cursor, top, p]
                {
                    send (top, p, 0);
                    cursor.advance (120);
                };
            else if (verb == "hold")
            {
                // Seconds to milliseconds: "hold:640,360,1.5" holds for 1500 ms.
                const int d = (int) (number (args, 2) * 1000.0f);
                then = [cursor, top, p, gliding, d]
                {
                    send (top, p, 0);
                    send (top, p, juce::ModifierKeys::leftButtonModifier);
                    if (gliding && top != nullptr)
                        UiOverlay::attachTo (*top).addClick (p);
                    tunelark::callAfterDelay (d,
                                              [cursor, top, p]
                                              {
                                                  // The script goes on only after the release, so the
                                                  // next step can't start while the button is held.
                                                  send (top, p, 0);
                                                  cursor.advance (120);
                                              });
                };
            }
            else if (verb == "drag")
            {
                // The fifth number is the duration in seconds: "drag:100,100,300,100,1.5" takes
                // 1500 ms. Without it a drag lasts 900 ms when gliding and is otherwise done at
                // once.
                const int d = args.size() >= 5 ? (int) (number (args, 4) * 1000.0f) : (gliding ? 900 : 0);
                then = [cursor, top, p, q, gliding, d, pause]
                {
                    send (top, p, 0);
                    send (top, p, juce::ModifierKeys::leftButtonModifier);
                    if (gliding && top != nullptr)
                        UiOverlay::attachTo (*top).addClick (p);
                    // Counts the moves of a drag without duration; there d / 16 is 0, so n is 20.
                    // A timed drag goes by the clock instead.
                    const int n = juce::jmax (20, d / 16);
                    const double start = juce::Time::getMillisecondCounterHiRes();
                    // Pending timer calls hold the step chain; it refers to itself weakly.
                    auto step = std::make_shared<std::function<void (int)>>();
                    std::weak_ptr<std::function<void (int)>> self = step;
                    *step = [cursor, top, p, q, d, n, start, pause, self] (int k)
                    {
                        // Without duration the loop runs all 20 moves in this one call. With a
                        // duration each call makes one move, then returns and leaves the next to a
                        // timer.
                        for (;; ++k)
                        {
                            if (top == nullptr)
                                return;
                            // A timed drag follows the clock, not k, so late timer calls make
                            // larger jumps but don't lengthen it. In a 900 ms drag, a call after
                            // 450 ms has t = 0.5 and lands halfway between p and q.
                            const double t =
                                d <= 0 ? (double) k / n : juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - start) / d);
                            const auto r = p + (q - p) * (float) t;
                            placePointer (top->localPointToGlobal (r));
                            send (top, r, juce::ModifierKeys::leftButtonModifier);
                            if (t >= 1.0)
                            {
                                // The clamp makes t exactly 1 at the end, so the last move is
                                // already at q and the release follows at the same point.
                                send (top, q, 0);
                                cursor.advance (pause);
                                return;
                            }
                            if (d > 0)
                            {
                                // The lock succeeds because whoever runs this call holds a strong
                                // reference. Passing that on to the timer keeps the function alive
                                // for one more round; a strong self-capture would keep it alive
                                // for good.
                                if (auto keep = self.lock())
                                    tunelark::callAfterDelay (16, [keep, k] { (*keep) (k + 1); });
                                return;
                            }
                        }
                    };
                    (*step) (1);
                };
            }
            else // wheel, cmdwheel
            {
                const float delta = number (args, 2);
                const bool command = verb == "cmdwheel";
                then = [cursor, top, p, delta, command, pause]
                {
                    if (top == nullptr)
                        return;
                    // handleMouseWheel has no parameter for modifiers, so the command key is set
                    // in the shared state around the call and cleared again after it.
                    juce::ModifierKeys::currentModifiers =
                        command ? juce::ModifierKeys (juce::ModifierKeys::commandModifier) : juce::ModifierKeys();
                    juce::MouseWheelDetails wheel;
                    wheel.deltaX = 0.0f;
                    wheel.deltaY = delta;
                    wheel.isReversed = false;
                    wheel.isSmooth = true;
                    wheel.isInertial = false;
                    if (auto* peer = top->getPeer())
                        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, juce::Time::currentTimeMillis(), wheel);
                    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
                    cursor.advance (pause);
                };
            }
            glideTo (top, p, std::move (then));
            return;
        }

        if (verb == "key" || verb == "shiftkey")
        {
            const int code = keyCodeFor (argument);
            // Codes below 128 double as the typed character, so "key:a" sends code 97 with the
            // text "a". Higher codes carry no character, which keeps special keys from typing into
            // a text field.
            deliverKey (topRef, juce::KeyPress (code, verb == "shiftkey" ? juce::ModifierKeys::shiftModifier : 0,
                                                code < 128 ? (juce::juce_wchar) code : 0));
            cursor.advance (pause);
        }
        else if (verb == "type")
        {
            // Text is written URL-escaped: "%20" becomes a space, and so does "+", so a real plus
            // sign has to be "%2B".
            const auto text = juce::URL::removeEscapeChars (argument);
            const int gap = gliding ? 110 : 10;
            auto typeChar = std::make_shared<std::function<void (int)>>();
            std::weak_ptr<std::function<void (int)>> self = typeChar;
            *typeChar = [cursor, top, text, gap, pause, self] (int i)
            {
                // Checked for each character, since a key press can close the window in the middle
                // of the text.
                if (top == nullptr)
                    return;
                // Comes before text[i] is read, so an empty text sends no key and goes straight to
                // the next step.
                if (i >= text.length())
                {
                    cursor.advance (pause);
                    return;
                }
                const auto c = text[i];
                deliverKey (*top, juce::KeyPress ((int) c, 0, c));
                if (auto keep = self.lock())
                    tunelark::callAfterDelay (gap, [keep, i] { (*keep) (i + 1); });
            };
            (*typeChar) (0);
        }
        else if (verb == "caption")
        {
            // An empty argument clears the caption, because the overlay paints no pill for an
            // empty text.
            UiOverlay::attachTo (topRef).setCaption (juce::URL::removeEscapeChars (argument));
            cursor.advance (120);
        }
        else if (verb == "wait")
            cursor.advance ((int) (number (args, 0) * 1000.0f));
        else if (verb == "shot")
        {
            writeShot (topRef, argument);
            cursor.advance (120);
        }
        else if (verb == "dump")
        {
            dumpComponents (topRef, 0);
            cursor.advance (120);
        }
        else if (verb == "close")
        {
            auto& desktop = juce::Desktop::getInstance();
            // Counts down because closing a window may take it off the desktop, which shifts the
            // entries above it but not those still to be visited. The script's own window is left
            // open.
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* window = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i));
                    window != nullptr && window != &topRef && window->isShowing())
                    window->closeButtonPressed();
            cursor.advance (120);
        }
        else if (verb == "log")
        {
            std::printf ("[ui] %s\n", argument.toRawUTF8());
            cursor.advance (120);
        }
        else
            cursor.advance (120);
    }
} // namespace

void runUiScript (juce::Component::SafePointer<juce::Component> target, juce::StringArray steps, int index)
{
    if (index >= steps.size())
    {
        // Taken before the recorder stops, so the time printed doesn't include the work of
        // stopping.
        const auto now = juce::Time::currentTimeMillis();
        if (auto* recorder = FrameRecorder::current())
            recorder->stop();
        std::printf ("[ui] done %lld\n", (long long) now);
        std::fflush (stdout);
        return;
    }
    if (target == nullptr)
        return;
    // The target may be nested; steps use the coordinates of its outermost parent, the component
    // that has the native window.
    auto* top = outermost (target.getComponent());
    if (!top->isOnDesktop() || top->getPeer() == nullptr)
    {
        // The same index is tried again every 500 ms, with no limit, until the window exists. The
        // code below relies on this check when it uses getPeer().
        tunelark::callAfterDelay (500, [target, steps, index] { runUiScript (target, steps, index); });
        return;
    }

    if (index == 0)
    {
        top->setAlwaysOnTop (true);
        top->toFront (true);
        RealtimeHook::install();
        const auto bounds = top->getPeer()->getBounds();
        // Recording starts before the first step is performed, so that step already finds
        // FrameRecorder::current() when it decides about shifting the windows.
        if (const auto frames = juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_UI_FRAMES", {}); frames.isNotEmpty())
            FrameRecorder::start (*top, juce::File::getCurrentWorkingDirectory().getChildFile (frames));
        const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        std::printf ("[ui] window %d %d %d %d scale %.2f start %lld\n", bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                     primary != nullptr ? primary->scale : 1.0, (long long) juce::Time::currentTimeMillis());
    }

    // Dialogs opened by earlier steps stay above the main window.
    auto& desktop = juce::Desktop::getInstance();
    // Repeated for each step, since any step may have opened a dialog. The isAlwaysOnTop test
    // leaves windows raised earlier alone.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i));
            window != nullptr && window != top && window->isShowing() && !window->isAlwaysOnTop())
        {
            window->setAlwaysOnTop (true);
            window->toFront (false);
        }

    // Off when the variable is unset, 0 or not a number, as atoi gives 0 for text.
    const bool gliding = std::atoi (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_UI_GLIDE", "0").toRawUTF8()) > 0;
    performStep (ScriptCursor{ target, steps, index }, *top, gliding);
}
} // namespace tunelark
