/*
 * Starts the program on its own display and JACK server, drives it with xdotool and reads back
 * what it draws. Two channels carry the results: the program's log, whose dump lines are parsed
 * into `controls`, and pixels grabbed from the display. The constructor must leave `problem` empty
 * before the other calls make sense, since it finds the window whose origin places later dumps.
 * Clicks and drags then take display coordinates from those controls, and the free functions at
 * the end turn grabbed pictures into step states, pixel counts and brightness that a test can
 * compare.
 */
#include "PadsProgramRig.h"

#include "app/Env.h"
#include "sampler/pads/PatternViews.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace testsupport;

namespace padstest
{
// Lines that don't fit the pattern are skipped, not reported, so program output that merely starts
// with the prefix does no harm. Entries keep the log's order, which keyOf relies on.
std::vector<Control> readDump (const juce::String& log, juce::Point<int> origin)
{
    // "[dump] <indent>Type 'label' cx,cy WxH"
    std::vector<Control> found;
    for (const auto& line : juce::StringArray::fromLines (log))
    {
        if (!line.startsWith ("[dump] "))
            continue;
        const auto indented = line.substring (7);
        const auto body = indented.trim();
        // Two spaces of indent make one level, so four leading spaces give depth 2.
        const int depth = (indented.length() - indented.trimStart().length()) / 2;
        // The last closing quote is taken, so a label may itself hold a quote followed by a space.
        const int open = body.indexOf (" '"), close = body.lastIndexOf ("' ");
        if (open < 0 || close < open + 1)
            continue;
        juce::StringArray place;
        // Splitting on space, comma and x turns "120,40 80x24" into the four numbers 120, 40, 80
        // and 24. Any other count means the line is no control.
        place.addTokens (body.substring (close + 2), " ,x", {});
        if (place.size() != 4)
            continue;
        const int w = place[2].getIntValue(), h = place[3].getIntValue();
        // The dump gives centres, the rectangle wants corners: 120,40 with 80x24 starts at 80,28,
        // and a window origin of 10,20 moves that to 90,48. The halves are whole-number divisions,
        // so an odd size is placed to the nearest pixel only.
        const int left = place[0].getIntValue() - w / 2, top = place[1].getIntValue() - h / 2;
        found.push_back (
            { body.substring (0, open), body.substring (open + 2, close), juce::Rectangle<int> (left, top, w, h) + origin, depth });
    }
    return found;
}

// Finds the last finished dump by its closing step line, then walks back to collect the lines that
// belong to it. Lines of a dump still being written come after that step line and are left out.
// With no finished dump the result is empty and the count 0.
juce::String lastDump (const juce::String& log, int* dumps)
{
    // Each dump's lines come just before the script's "[ui] step dump" line.
    const auto lines = juce::StringArray::fromLines (log);
    int last = -1, count = 0;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("[ui] step dump"))
        {
            last = i;
            ++count;
        }
    if (dumps != nullptr)
        *dumps = count;
    juce::StringArray block;
    // Stopping at the previous step line of any kind keeps an earlier dump's controls out. With
    // `last` at -1 the loop doesn't run at all.
    for (int i = last - 1; i >= 0 && !lines[i].startsWith ("[ui] step"); --i)
        if (lines[i].startsWith ("[dump] "))
            block.insert (0, lines[i]);
    return block.joinIntoString ("\n");
}

// For 2 seconds this gives "dump wait:1 dump wait:1 dump". The "wait:" in it is also what makes
// the constructor set `listsOften`; 0 seconds gives a lone "dump", which doesn't.
juce::String listingScript (int seconds)
{
    juce::StringArray steps;
    for (int i = 0; i < seconds; ++i)
        steps.addArray ({ "dump", "wait:1" });
    steps.add ("dump");
    return steps.joinIntoString (" ");
}

// `choice` must point into this very vector, because its index is worked out by pointer
// subtraction. The result points into the vector too and dies when relist replaces the contents.
const Control* keyOf (const std::vector<Control>& controls, const Control* choice, int k)
{
    if (choice == nullptr)
        return nullptr;
    auto at = controls.begin() + (choice - controls.data());
    // A parent's descendants follow it until the depth falls back to its own or less. Only direct
    // children count down `k`: after a choice at depth 2, depths 3, 4, 3 make the third of them
    // key 1.
    for (++at; at != controls.end() && at->depth > choice->depth; ++at)
        if (at->depth == choice->depth + 1 && k-- == 0)
            return &*at;
    return nullptr;
}

// Each stage needs the one before it, so the first failure sets `problem` and returns. Members of
// later stages then stay unset, which is why look and jackSaid test their pointers.
ProgramRig::ProgramRig (const juce::File& data, int width, int height, const juce::StringArray& environment)
{
    logFile = work.file ("out.txt");
    display = std::make_unique<ScopedDisplay>();
    if (!display->isRunning())
    {
        problem = "no display";
        return;
    }
    jack = std::make_unique<ScopedJackServer>();
    if (!jack->isUp())
    {
        problem = jack->whyNot();
        return;
    }
    if (!writeJackDeviceState (data))
    {
        problem = "could not write the device state";
        return;
    }

    const auto size = juce::String (width) + "x" + juce::String (height);
    juce::StringArray command{ "TUNELARK_DATA=" + data.getFullPathName(), "TUNELARK_SCREEN=pads", "TUNELARK_WINDOW=" + size,
                               // The UI script's one step lists where every control is drawn.
                               "TUNELARK_DEMO_UI=dump" };
    command.addArray (environment);
    // Remembers whether the script repeats its listing, because click can only wait for further
    // dumps if more are coming.
    for (const auto& variable : environment)
        listsOften = listsOften || (variable.startsWith ("TUNELARK_DEMO_UI=") && variable.contains ("wait:"));
    // The paths go in as $0 and $1, so spaces in them need no quoting, and exec puts the program
    // in the shell's place instead of leaving it as a child.
    command.addArray ({ "sh", "-c", "exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, logFile.getFullPathName() });
    if (!jack->startProgram (app.process, display->command (command)))
    {
        problem = "the program never opened the JACK server\n" + log();
        return;
    }
    // The wait also ends when the program dies, so a crash at start-up is reported at once and not
    // after the full 90 s. The second test tells that case from a finished dump.
    if (!pumpUntil ([&] { return log().contains ("[ui] step dump") || !app.process.isRunning(); }, 90000) || !app.process.isRunning())
    {
        problem = "the program did not come up and list its controls\n" + log();
        return;
    }
    if (!log().contains ("[ui] showing Pads"))
    {
        problem = "the program did not open on the pads screen\n" + log();
        return;
    }

    // The window's client area is where the dump's coordinates start.
    juce::Rectangle<int> window;
    // The window may not be found at the first try, and windowArea returns an empty rectangle
    // until it is, so it is asked again for up to 30 s.
    pumpUntil (
        [&]
        {
            window = windowArea();
            return !window.isEmpty();
        },
        30000);
    if (window.isEmpty())
    {
        problem = "the window is not on the display\n" + log();
        return;
    }
    origin = window.getPosition();
    shownAt = window;
    controls = readDump (lastDump (log()), origin);
    if (controls.empty())
        problem = "the program listed no controls\n" + log();
}

// On success this replaces `controls`, so pointers got earlier from find or keyOf must not be used
// afterwards. The script needs at least two dumps still to finish, or the call runs into its time
// limit.
bool ProgramRig::relist (int timeoutMs)
{
    int before = 0, now = 0;
    lastDump (log(), &before);
    // The dump under way when this was called may predate the last click.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::String block;
    while (juce::Time::getMillisecondCounter() < end)
    {
        pumpFor (100);
        block = lastDump (log(), &now);
        // With 5 dumps finished at the call, the sixth may already have been under way, so the
        // seventh is the first sure to have begun later.
        if (now >= before + 2)
        {
            controls = readDump (block, origin);
            return !controls.empty();
        }
    }
    return false;
}

bool ProgramRig::run (const juce::StringArray& args, juce::String* out)
{
    // The tool is killed after 20 s, inside the 30 s that runProgram allows, so a hanging tool is
    // normally ended by timeout itself.
    juce::StringArray bounded{ "timeout", "-s", "KILL", "20" };
    bounded.addArray (args);
    juce::String said;
    const auto began = juce::Time::getMillisecondCounterHiRes();
    const bool ran = runProgram (display->command (bounded), &said, 30000);
    if (out != nullptr)
        *out = said;
    // A later success doesn't clear `failed`: it holds the latest failure, with the command cut to
    // 200 characters and the output to its last 500.
    if (!ran)
        failed = args.joinIntoString (" ").substring (0, 200) + " failed after " +
                 juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 2) +
                 " s: " + said.trim().getLastCharacters (500);
    return ran;
}

juce::Image ProgramRig::look (juce::Rectangle<int> area)
{
    // The connection is opened at the first look and kept, so repeated looks don't pay for a new
    // one.
    if (sight == nullptr && display != nullptr && display->isRunning())
        sight = std::make_unique<DisplayLook> (display->displayName());
    return sight != nullptr ? sight->grab (area) : juce::Image();
}

juce::Rectangle<int> ProgramRig::windowArea()
{
    juce::String found, geometry;
    if (!run ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }, &found))
        return {};
    // The search prints one window id per line; the first is used.
    const auto id = found.upToFirstOccurrenceOf ("\n", false, false).trim();
    if (id.isEmpty() || !run ({ "xdotool", "getwindowgeometry", "--shell", id }, &geometry))
        return {};
    const auto value = [&] (const char* key)
    {
        // The --shell form prints lines such as WIDTH=800. A missing key reads as 0, so absent
        // sizes yield an empty rectangle, which callers take as not found.
        return geometry.fromFirstOccurrenceOf (juce::String (key) + "=", false, false).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
    };
    return { value ("X"), value ("Y"), value ("WIDTH"), value ("HEIGHT") };
}

bool ProgramRig::focus()
{
    // The screen takes the keyboard at its next tick once the window has it.
    const auto settle = [] (bool given)
    {
        pumpFor (200);
        return given;
    };
    // The wait runs first, as the argument; settle then pumps 200 ms more and passes its result on
    // unchanged.
    return settle (pumpUntil (
        [&]
        {
            juce::String found;
            run ({ "xdotool", "search", "--onlyvisible", "--name", "^Brindlemix$" }, &found);
            const auto id = found.upToFirstOccurrenceOf ("\n", false, false).trim();
            return id.isNotEmpty() && run ({ "xdotool", "windowfocus", "--sync", id });
        },
        30000));
}

const Control* ProgramRig::find (const juce::String& type, const juce::String& label, bool exact) const
{
    // An empty label matches any label unless `exact` is set, when it matches only unlabelled
    // controls. Controls without an area are passed over, as they offer no point to click. The
    // pointer returned lasts until the next relist.
    for (const auto& c : controls)
        if (c.type.contains (type) && (exact ? c.label == label : c.label.startsWith (label)) && !c.area.isEmpty())
            return &c;
    return nullptr;
}

bool ProgramRig::click (juce::Point<int> at, const std::function<void()>& meanwhile)
{
    const auto tool = [&] (const juce::StringArray& commands) { return meanwhile ? xdotool (commands, meanwhile) : xdotool (commands); };
    // The press and release are a moment apart, as a hand's are.
    const juce::StringArray press{
        "mousemove", juce::String (at.x), juce::String (at.y), "sleep", "0.15", "mousedown", "1", "sleep", "0.1", "mouseup", "1"
    };
    if (!listsOften)
    {
        auto commands = press;
        commands.addArray ({ "sleep", "0.1", "mousemove", "1599", "999" });
        return tool (commands);
    }
    // A button takes a release as a click only if the pointer is over it when
    // the program handles the release (JUCE asks the display where the
    // pointer is now), and a busy machine's message thread can be late by
    // more than a hand's moment. The pointer stays until the program has
    // listed its controls twice after the release was sent: the second
    // listing began after the first ended, its message loop having taken
    // the release meanwhile. A program that lists them only once gets the
    // hand's moment.
    if (!tool (press))
        return false;
    // Counted after xdotool has ended, hence after the release was sent. The result of the wait
    // below is ignored: if no two dumps come in time, the pointer is still put aside and the click
    // is not counted as failed.
    int before = 0, now = 0;
    lastDump (log(), &before);
    pumpUntil (
        [&]
        {
            if (meanwhile)
                meanwhile();
            lastDump (log(), &now);
            return now >= before + 2;
        },
        realTime (10000));
    return xdotool ({ "mousemove", "1599", "999" });
}

bool ProgramRig::dragSeen (juce::Point<int> from, juce::Point<int> to, int moves, juce::Rectangle<int> watch, double apartMs)
{
    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto at = [] (juce::Point<int> p) { return juce::StringArray{ juce::String (p.x), juce::String (p.y) }; };
    auto press = juce::StringArray{ "mousemove" };
    press.addArray (at (from));
    press.addArray ({ "sleep", "0.15", "mousedown", "1" });
    if (!xdotool (press))
        return false;
    double shown = now();
    for (int i = 1; i <= moves; ++i)
    {
        // The gap runs from when the last move showed, not from when it was sent, so a slow redraw
        // doesn't eat into it.
        while (now() < shown + apartMs)
            pumpFor (2);
        // What the control shows before this move; the press, or the last
        // move, may still be coming in.
        const auto before = look (watch);
        auto move = juce::StringArray{ "mousemove" };
        // Multiplying before dividing makes the last move land exactly on `to`: 100 pixels in 3
        // moves go to 33, 66 and 100.
        move.addArray (at (from + (to - from) * i / moves));
        if (!xdotool (move))
            return false;
        if (!pumpUntil (
                [&] {
                    // The grabbed picture starts at 0,0 whatever its place on the display, so the
                    // area compared is `watch` without its position. One changed pixel is enough.
                    return changedShare (before, look (watch), { 0, 0, watch.getWidth(), watch.getHeight() }) > 0;
                },
                realTime (20000)))
        {
            failed = "move " + juce::String (i) + " of " + juce::String (moves) + " never showed in " + watch.toString();
            // Lets go of the button, so that a drag given up halfway doesn't leave it held for
            // what the test does next.
            xdotool ({ "mouseup", "1", "mousemove", "1599", "999" });
            return false;
        }
        shown = now();
    }
    return xdotool ({ "mouseup", "1", "sleep", "0.1", "mousemove", "1599", "999" });
}

bool ProgramRig::xdotool (const juce::StringArray& commands)
{
    juce::StringArray args{ "xdotool" };
    args.addArray (commands);
    return run (args);
}

// Polls the tool instead of waiting on it, so `meanwhile` runs on this thread between checks. A
// long call there delays noticing that the tool has ended.
bool ProgramRig::xdotool (const juce::StringArray& commands, const std::function<void()>& meanwhile)
{
    juce::StringArray args{ "timeout", "-s", "KILL", "20", "xdotool" };
    args.addArray (commands);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    HelperProcess tool;
    if (!tool.start (display->command (args), 0))
    {
        failed = "xdotool could not be started";
        return false;
    }
    while (tool.isRunning() && juce::Time::getMillisecondCounterHiRes() < began + 30000)
    {
        meanwhile();
        juce::Thread::sleep (1);
    }
    // Still running here means the 30 s are over although timeout should have ended the tool at 20
    // s, so it is killed directly.
    if (tool.isRunning())
    {
        tool.kill();
        tool.waitForProcessToFinish (5000);
        failed = "xdotool " + commands.joinIntoString (" ") + " did not end in 30 s";
        return false;
    }
    const auto status = tool.getExitCode();
    if (status != 0)
        failed = "xdotool " + commands.joinIntoString (" ") + " ended with status " + juce::String (status);
    return status == 0;
}

juce::Image ProgramRig::shoot (const juce::File& png)
{
    auto picture = look (shownAt);
    // A JUCE file stream writes at the end of an existing file, so the old picture has to go
    // first. It also means a failed look leaves no stale picture behind.
    png.deleteFile();
    if (picture.isValid())
    {
        juce::FileOutputStream out (png);
        juce::PNGImageFormat format;
        if (!out.openedOk() || !format.writeImageToStream (picture, out))
            failed = "could not write " + png.getFullPathName();
    }
    else
    {
        failed = "the display could not be read";
    }
    return picture;
}

juce::Image ProgramRig::shootWhen (const juce::File& png, const std::function<bool (const juce::Image&)>& shows, int timeoutMs)
{
    juce::Image picture;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) realTime (timeoutMs);
    // At least one picture is taken, even with no time allowed. The caller can't tell from the
    // return alone whether `shows` ever held and has to check the picture itself.
    do
    {
        picture = look (shownAt);
        if (picture.isValid() && shows (picture))
            break;
        pumpFor (20);
    } while (juce::Time::getMillisecondCounter() < end);
    if (picture.isValid())
    {
        png.deleteFile();
        juce::FileOutputStream out (png);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    return picture;
}

ShownSteps readSteps (const juce::Image& row, int steps)
{
    ShownSteps shown;
    if (!row.isValid())
        return shown;
    shown.read = true;
    const float w = PadsScreen::StepRow::cellWidth ((float) row.getWidth(), steps);
    const int h = row.getHeight();
    for (int i = 0; i < steps; ++i)
    {
        // Cell edges can fall between pixels; rounding up gives the first whole pixel inside the
        // cell.
        const int x = (int) std::ceil (PadsScreen::StepRow::cellX (i, w));
        // The fill left of the centred number, clear of the ring.
        int red = 0, all = 0;
        for (int y = h / 3; y < h * 2 / 3; ++y)
            for (int dx = 5; dx < (int) (w * 0.3f); ++dx, ++all)
            {
                const auto p = row.getPixelAt (x + dx, y);
                red += p.getRed() > 180 && p.getGreen() < 110 && p.getBlue() < 110 ? 1 : 0;
            }
        // More than two thirds of the samples must be red. A cell 40 wide in a row 30 high gives 7
        // x 10 = 70 samples, so 47 red ones make a hit and 46 don't. A cell too narrow to sample
        // is not counted as on.
        if (all > 0 && red * 3 > all * 2)
            shown.on.push_back (i);
        // The ring's top and bottom edges, away from the rounded corners.
        double light = 0;
        int edge = 0;
        for (const int y : { 1, h - 2 })
            for (int dx = 8; dx < (int) w - 8; ++dx, ++edge)
                light += row.getPixelAt (x + dx, y).getPerceivedBrightness();
        // The mean over both edges must pass 0.7, so a few light pixels don't make a ring.
        if (edge > 0 && light / edge > 0.7)
            shown.ringed.push_back (i);
    }
    // Several ringed cells also leave `playing` at -1; `ringed` then tells that case from none.
    if (shown.ringed.size() == 1)
        shown.playing = shown.ringed[0];
    return shown;
}

juce::File pictureFolder (const juce::File& fallback)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    const auto dir = folder.isNotEmpty() ? juce::File (folder) : fallback;
    dir.createDirectory();
    return dir;
}

Census census (const juce::Image& image, juce::Rectangle<int> area)
{
    Census c;
    // The area is in the picture's own coordinates, and clipping keeps the samples inside it. An
    // area wholly outside gives all zeros.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); y += 2)
    {
        const auto backdrop = image.getPixelAt (4, y);
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto p = image.getPixelAt (x, y);
            ++c.sampled;
            const int off = std::abs (p.getRed() - backdrop.getRed()) + std::abs (p.getGreen() - backdrop.getGreen()) +
                            std::abs (p.getBlue() - backdrop.getBlue());
            // The difference is summed over the three channels: 2 in each makes 6 and still counts
            // as backdrop, 3 in each makes 9 and counts as drawn.
            c.drawn += off > 6 ? 1 : 0;
            c.bright += p.getPerceivedBrightness() > 0.55f ? 1 : 0;
        }
    }
    return c;
}

double changedShare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // A picture that couldn't be read has empty bounds, so nothing is compared and the share is 0.
    // dragSeen therefore takes a failed look as no change and goes on waiting.
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    int changed = 0, all = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            ++all;
            // Small shifts are ignored: 4 in each channel sums to 12 and doesn't count, 5 in each
            // does.
            changed += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 12
                           ? 1
                           : 0;
        }
    return all > 0 ? (double) changed / all : 0.0;
}

double brightness (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    double sum = 0;
    int all = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x, ++all)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    // An area with no pixel inside the picture reads as 0, the same as black.
    return all > 0 ? sum / all : 0.0;
}
} // namespace padstest
