#pragma once

// The program itself on a private display with a JACK dummy device, driven as
// a person drives it: xdotool presses keys into its focused window and clicks
// its controls where they are drawn. Where the controls are comes from the
// program's own component dump (its UI script's "dump" step), read once after
// start-up; every helper program runs under a time limit, so a hang fails the
// test instead of stopping it. What the window shows is read straight from
// the display, at once, so that a test can wait for what it checks.

#include "DisplayLook.h"

#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace padstest
{
// One showing component of the window: its class, its title or tooltip (the
// first 50 characters) and its place on the display.
struct Control
{
    juce::String type, label;
    juce::Rectangle<int> area;
    int depth = 0; // how deep below the window it sits
};

// Reads the "[dump]" lines of a log, placed at the window's origin.
std::vector<Control> readDump (const juce::String& log, juce::Point<int> origin);

// The "[dump]" lines of the last whole dump in a log; `dumps`, when given,
// gets how many dumps the log holds.
juce::String lastDump (const juce::String& log, int* dumps = nullptr);

// A UI script that lists the controls every second for `seconds`, so that a
// test can see where the controls of a page it has just opened are.
juce::String listingScript (int seconds);

class ProgramRig
{
public:
    // Starts the display, the JACK server and the program on `data` (which
    // holds the device state this writes) at a window of width x height.
    ProgramRig (const juce::File& data, int width, int height, const juce::StringArray& environment = {});

    // Empty once the program shows its window and its dump was read; else
    // what went wrong, with the program's log.
    juce::String problem;

    juce::String log() const { return logFile.loadFileAsString(); }
    // What the JACK server has said so far.
    juce::String jackSaid() const { return jack != nullptr ? jack->said() : juce::String(); }
    bool isRunning() { return app.process.isRunning(); }

    // Reads a dump made after this call (the program must be running
    // listingScript) into `controls`; false when none came in time.
    bool relist (int timeoutMs = 20000);

    // Runs a program on the display under timeout(1); true on exit status 0.
    // Else `failed` tells what ran, how it ended and what it said.
    bool run (const juce::StringArray& args, juce::String* out = nullptr);
    juce::String failed;

    // The window's place on the display, or empty when it isn't found.
    juce::Rectangle<int> windowArea();
    // Where the window was found at the start (it has no manager to move it).
    juce::Rectangle<int> window() const { return shownAt; }

    // Gives the window the keyboard.
    bool focus();

    // The first control whose class contains `type` and whose label begins
    // with `label` (or is `label`, when exact); nullptr when there is none.
    const Control* find (const juce::String& type, const juce::String& label = {}, bool exact = false) const;

    // A left click at a point of the display, the pointer then put aside so
    // that no tooltip opens over what is photographed next.
    // `meanwhile`, when given, is called over and over while the click goes on.
    bool click (juce::Point<int> at, const std::function<void()>& meanwhile = {});
    bool click (const Control& control, const std::function<void()>& meanwhile = {}) { return click (control.area.getCentre(), meanwhile); }

    // A press at `from`, the pointer moved to `to` in `moves` even moves and
    // released there, then put aside. Each move is made once the last one
    // shows in `watch` (the control's area of the display) and `apartMs`
    // after it showed, so that a program running late takes them at as many
    // moments as a quick one does, never several in one go.
    bool dragSeen (juce::Point<int> from, juce::Point<int> to, int moves, juce::Rectangle<int> watch, double apartMs);

    // One xdotool run of these commands ("keydown", "q", "sleep", "0.5", ...).
    bool xdotool (const juce::StringArray& commands);
    // The same, calling `meanwhile` over and over while it runs (each call
    // short, such as a look at the display).
    bool xdotool (const juce::StringArray& commands, const std::function<void()>& meanwhile);

    // A click's release comes at least this long (its sleeps) after click() is called.
    static constexpr double clickReleaseSeconds = 0.25;

    // The window as the display shows it now, also written to `png` (for a
    // person to look at); invalid when it can't be read.
    juce::Image shoot (const juce::File& png);
    // The first picture of the window that `shows` holds for, taken over and
    // over until it does or the time is up; the last one either way, written
    // to `png`.
    juce::Image shootWhen (const juce::File& png, const std::function<bool (const juce::Image&)>& shows, int timeoutMs = 30000);

    // An area of the display (in its coordinates, as the controls' are) as
    // it shows now, read at once; invalid when it can't be read.
    juce::Image look (juce::Rectangle<int> area);

    std::vector<Control> controls;

private:
    std::unique_ptr<testsupport::ScopedDisplay> display;
    std::unique_ptr<testsupport::ScopedJackServer> jack;
    testsupport::TempFolder work;
    juce::File logFile;
    testsupport::ScopedProcess app;
    std::unique_ptr<DisplayLook> sight; // the test's own connection to the display
    juce::Point<int> origin;
    juce::Rectangle<int> shownAt;
    bool listsOften = false; // its UI script lists the controls every so often
};

// The key `k` of a samplerui::Choice listed at `choice` (its keys follow it
// one level deeper); nullptr when it has fewer keys.
const Control* keyOf (const std::vector<Control>& controls, const Control* choice, int k);

// The pads screen's step row as a picture shows it: which cells hold a hit
// (drawn in red), and which is ringed as the running step.
struct ShownSteps
{
    bool read = false; // the picture was valid
    std::vector<int> on, ringed;
    int playing = -1; // the one cell ringed; -1 when none is (the pattern stands)
};
ShownSteps readSteps (const juce::Image& row, int steps);

// The folder pictures go to: TUNELARK_SNAPSHOTS when set, else `fallback`.
juce::File pictureFolder (const juce::File& fallback);

// Of every second pixel each way in the area: how many differ from the
// window's backdrop, and how many are as bright as text. The backdrop is a
// gradient from top to bottom; each row's own is read in the window's margin
// left of the screen.
struct Census
{
    int sampled = 0, drawn = 0, bright = 0;
};
Census census (const juce::Image& image, juce::Rectangle<int> area);

// The share (0..1) of the area's pixels that differ between two pictures.
double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

// The mean perceived brightness (0..1) of an area.
double brightness (const juce::Image& image, juce::Rectangle<int> area);
} // namespace padstest
