#pragma once

// The program itself on a private display with a JACK dummy device, driven as
// a person drives it: xdotool presses keys into its focused window and clicks
// its controls where they are drawn. Where the controls are comes from the
// program's own component dump (its UI script's "dump" step), read once after
// start-up; every helper program runs under a time limit, so a hang fails the
// test instead of stopping it.

#include "support/JackServer.h"
#include "support/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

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
    bool isRunning() { return app.process.isRunning(); }

    // Reads a dump made after this call (the program must be running
    // listingScript) into `controls`; false when none came in time.
    bool relist (int timeoutMs = 20000);

    // Runs a program on the display under timeout(1); true on exit status 0.
    bool run (const juce::StringArray& args, juce::String* out = nullptr);

    // The window's place on the display, or empty when it isn't found.
    juce::Rectangle<int> windowArea();

    // Gives the window the keyboard.
    bool focus();

    // The first control whose class contains `type` and whose label begins
    // with `label` (or is `label`, when exact); nullptr when there is none.
    const Control* find (const juce::String& type, const juce::String& label = {}, bool exact = false) const;

    // A left click at a point of the display, the pointer then put aside so
    // that no tooltip opens over what is photographed next.
    bool click (juce::Point<int> at);
    bool click (const Control& control) { return click (control.area.getCentre()); }

    // A press at `from`, the pointer moved to `to` in even steps over about
    // `seconds`, and the release there; then the pointer is put aside.
    bool drag (juce::Point<int> from, juce::Point<int> to, double seconds);

    // One xdotool run of these commands ("keydown", "q", "sleep", "0.5", ...).
    bool xdotool (const juce::StringArray& commands);

    // The window as the display shows it, written to `png` and read back.
    juce::Image shoot (const juce::File& png);

    std::vector<Control> controls;

private:
    std::unique_ptr<testsupport::ScopedDisplay> display;
    std::unique_ptr<testsupport::ScopedJackServer> jack;
    testsupport::TempFolder work;
    juce::File logFile;
    testsupport::ScopedProcess app;
    juce::Point<int> origin;
    bool listsOften = false; // its UI script lists the controls every so often
};

// The key `k` of a samplerui::Choice listed at `choice` (its keys follow it
// one level deeper); nullptr when it has fewer keys.
const Control* keyOf (const std::vector<Control>& controls, const Control* choice, int k);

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
