/*
 * Moves the pointer and makes mouse input for scripts. glideTo moves the system pointer through a
 * chain of delayed calls, each placing it and booking the next until the time is up. MouseInjector
 * leaves the pointer alone and hands events straight to a window's peer, which peerAt chooses.
 * Before each event, send sets the modifier state and the hook that reports it, so code asking for
 * either sees the scripted buttons.
 */
#include "demo/PointerGlide.h"

#include "demo/ScriptTargets.h"
#include "ui/DelayedCalls.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tunelark
{
namespace
{
    // Read once and kept, so a later change of the variable has no effect. Text that isn't a
    // number gives 0, which means no glide.
    int glideDuration()
    {
        static const int duration = std::atoi (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_UI_GLIDE", "0").toRawUTF8());
        return duration;
    }

    // The framework keeps the hook in a protected static of ComponentPeer; a
    // subclass that is never made reaches it.
    struct HookAccess : public juce::ComponentPeer
    {
        static void set()
        {
            getNativeRealtimeModifiers = [] { return juce::ModifierKeys::currentModifiers; };
        }
    };
} // namespace

// A quarter of the time covers 0.0625 * 2.5, about 0.16 of the way, and half the time covers half
// of it.
float smoothstep (float m)
{
    m = juce::jlimit (0.0f, 1.0f, m);
    return m * m * (3.0f - 2.0f * m);
}

void placePointer (juce::Point<float> screenPosition)
{
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screenPosition);
}

void glideTo (juce::Component::SafePointer<juce::Component> target, juce::Point<float> point, std::function<void()> done)
{
    const int duration = glideDuration();
    if (target == nullptr)
        return;
    // Here done runs before glideTo returns; after a glide it runs from a later timer call.
    if (duration < 1)
    {
        placePointer (target->localPointToGlobal (point));
        if (done)
            done();
        return;
    }

    const auto startScreen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // Kept in the target's coordinates, so the path moves along if the target does.
    const auto start = target->getLocalPoint (nullptr, startScreen);
    const double startTime = juce::Time::getMillisecondCounterHiRes();
    // The pending timer call holds the glide; the step itself only refers to
    // it weakly, so the glide's state goes when its last step has run.
    auto step = std::make_shared<std::function<void (int)>>();
    std::weak_ptr<std::function<void (int)>> self = step;
    *step = [target, start, point, startTime, duration, done, self] (int n)
    {
        if (target == nullptr)
            return;
        // Progress comes from the clock, not from n, so late timer calls make for bigger steps and
        // not a longer glide.
        const double m = juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - startTime) / duration);
        placePointer (target->localPointToGlobal (start + (point - start) * smoothstep ((float) m)));
        if (m < 1.0)
        {
            // The lock succeeds while a step runs, as either glideTo or the pending call holds the
            // function. A strong reference inside the function itself would keep it alive for
            // good.
            if (auto keep = self.lock())
                tunelark::callAfterDelay (16,
                                          [keep, n]
                                          {
                                              if (*keep)
                                                  (*keep) (n + 1);
                                          });
            return;
        }
        // The target may go during this pause, so it is tested once more.
        tunelark::callAfterDelay (120,
                                  [target, done]
                                  {
                                      if (target != nullptr && done)
                                          done();
                                  });
    };
    (*step) (0);
}

//==============================================================================
MouseInjector::MouseInjector (juce::Component& top) : mainPeer (top.getPeer()), root (&top) {}

// Goes from the last peer to the first and takes the first that fits.
juce::ComponentPeer* MouseInjector::peerAt (juce::Point<float> s) const
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        if (peer == nullptr || peer == mainPeer || !peer->getComponent().isShowing())
            continue;
        // Tooltips, drag images and shadows let clicks through to what lies below.
        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIgnoresMouseClicks) != 0)
            continue;
        const auto b = peer->getBounds().toFloat();
        // The right and bottom edges don't belong to the window: one from 100 with a width of 50
        // takes 100 up to, but not including, 150.
        if (b.getX() <= s.x && s.x < b.getRight() && b.getY() <= s.y && s.y < b.getBottom())
            return peer;
    }
    return mainPeer;
}

void MouseInjector::send (juce::Point<float> point, int flags)
{
    if (root == nullptr || mainPeer == nullptr)
        return;
    const auto screen = root->localPointToGlobal (point);
    auto* peer = peerAt (screen);
    // Another window's peer needs the point in its own coordinates.
    const auto at = peer == mainPeer ? point : peer->globalToLocal (screen);

    if (juce::SystemStats::getEnvironmentVariable ("TUNELARK_DEMO_UI_DEBUG", {}).isNotEmpty())
        std::printf ("[ui] mouse %.0f,%.0f mods %d -> %s (%d peers)\n", point.x, point.y, flags,
                     peer == mainPeer ? "main" : runtimeClassName (peer->getComponent()).toRawUTF8(), juce::ComponentPeer::getNumPeers());

    RealtimeHook::install();
    // Set before the event goes out, so handlers that read the current modifiers during it see
    // these flags.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (flags), 0.0f, 0.0f,
                            juce::Time::currentTimeMillis());
}

void RealtimeHook::install()
{
    HookAccess::set();
}
} // namespace tunelark
