// The groove screen's scripted demonstration: a blank-separated list of
// steps, each one call into the studio followed by a line describing the groove.
#include "sampler/groove/GrooveScreenDemo.h"

#include "sampler/groove/GrooveScreen.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

// A 64-bit long can hold more than an int, so the value is clamped before the cast: "3000000000"
// gives 2147483647 instead of wrapping to a negative number.
int groovedemo::wholeNumber (const juce::String& text)
{
    // strtol reads what atoi reads, but saturates instead of overflowing.
    const long v = std::strtol (text.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, v);
}

double groovedemo::decimal (const juce::String& text)
{
    // The framework's parser can return NaN for text such as "nan". It becomes 0 here, so clip
    // edits don't receive a NaN.
    const double v = text.getDoubleValue();
    return std::isnan (v) ? 0.0 : v;
}

int groovedemo::truncated (double value)
{
    // The clamp below doesn't catch NaN, because its comparisons with NaN are false, and casting
    // NaN to int is undefined.
    if (std::isnan (value))
        return 0;
    // The clamp must come before the cast, since converting an out-of-range double to int is
    // undefined too. -2.7 gives -2.
    return (int) std::trunc (juce::jlimit ((double) INT_MIN, (double) INT_MAX, value));
}

int groovedemo::pauseAfter (const juce::String& step)
{
    // "wait:0.5" gives 500 ms. A bare "wait" reads an empty second part and gives 0, and a
    // negative time is raised to 0.
    const auto parts = juce::StringArray::fromTokens (step, ":", {});
    if (parts[0] != "wait")
        return 1500;
    return std::max (0, truncated (decimal (parts[1]) * 1000.0));
}

SamplerStudio::ClipEdit groovedemo::clipEdit (const juce::String& pairs)
{
    std::vector<std::pair<juce::String, double>> edits;
    for (const auto& pair : juce::StringArray::fromTokens (pairs, ",", {}))
    {
        const auto key = pair.upToFirstOccurrenceOf ("=", false, false);
        // A pair without "=" keeps its whole text as the key and gets the value 0, so a bare
        // "reverse" switches reverse off.
        const auto value = pair.contains ("=") ? pair.fromFirstOccurrenceOf ("=", false, false) : juce::String();
        edits.emplace_back (key, decimal (value));
    }
    // The pairs are parsed once and captured by value, so the edit doesn't depend on the step's
    // text when the studio runs it. If a key is repeated the last value wins, and an unknown key
    // changes nothing.
    return [edits] (tunelark::sampler::Clip& clip)
    {
        for (const auto& [key, x] : edits)
        {
            if (key == "trimStart")
                clip.trimStart = x;
            else if (key == "trimEnd")
                clip.trimEnd = x;
            else if (key == "offset")
                clip.offset = x;
            else if (key == "gain")
                clip.gainDb = x;
            else if (key == "fadeIn")
                clip.fadeIn = x;
            else if (key == "fadeOut")
                clip.fadeOut = x;
            else if (key == "reverse")
                clip.reverse = x != 0.0;
            else if (key == "semitones")
                clip.semitones = truncated (x);
            else if (key == "cents")
                clip.cents = truncated (x);
        }
    };
}

// An unknown verb, or one with too few parts, calls nothing but still prints its line and
// schedules the next step. "wait" works this way as well: it has no branch here and acts through
// pauseAfter alone.
void GrooveScreen::runDemo (const juce::StringArray& steps, int index)
{
    using groovedemo::wholeNumber;
    if (index >= steps.size())
    {
        printDemoState ("done");
        return;
    }

    const auto step = steps[index];
    const auto parts = juce::StringArray::fromTokens (step, ":", {});
    const int n = parts.size();
    const auto& verb = parts[0];
    auto& s = *studio;

    if (verb == "bounce" && n >= 3)
    {
        // "bounce:mix:new" calls bounce (-1, -1), and "bounce:2:phrase" calls bounce (2, -2). Any
        // other word without digits reads as 0.
        const int track = parts[1] == "mix" ? -1 : wholeNumber (parts[1]);
        const int lane = parts[2] == "phrase" ? -2 : parts[2] == "new" ? -1 : wholeNumber (parts[2]);
        s.bounce (track, lane);
    }
    else if (verb == "undo")
    {
        s.undoGroove();
    }
    else if (verb == "redo")
    {
        s.redoGroove();
    }
    else if (verb == "play")
    {
        s.startGroove();
    }
    else if (verb == "select" && n >= 3)
    {
        const int track = wholeNumber (parts[1]);
        // Without a clip at that place the old selection stays. The bar stored is the clip's own,
        // not the number in the step.
        if (const auto* clip = s.groove.clipAt (track, wholeNumber (parts[2])))
        {
            s.selectedClipTrack = track;
            s.selectedClipBar = clip->bar;
        }
        refresh();
    }
    else if (verb == "undolayer" && n >= 3)
    {
        s.undoLayer (wholeNumber (parts[1]), wholeNumber (parts[2]));
    }
    else if (verb == "bars")
    {
        s.setGrooveBars (wholeNumber (parts[1]));
    }
    else if (verb == "stop")
    {
        s.stopGroove();
    }
    else if (verb == "clip" && n >= 4)
    {
        s.editClip (wholeNumber (parts[1]), wholeNumber (parts[2]), groovedemo::clipEdit (parts[3]));
    }

    printDemoState (step);

    runDemoAfter (groovedemo::pauseAfter (step), steps, index + 1);
}

void GrooveScreen::runDemoAfter (int delayMs, const juce::StringArray& steps, int index)
{
    // The list is captured by value because the caller's reference may be gone when the timer
    // fires. Even a pause of 0 goes through the timer, so steps never nest on the call stack.
    demoStep.step = [this, steps, index] { runDemo (steps, index); };
    demoStep.startTimer (juce::jmax (1, delayMs));
}

void GrooveScreen::printDemoState (const juce::String& label)
{
    const auto& s = *studio;
    juce::String line = "[groove] " + label + " | tracks";
    for (const auto& track : s.groove.tracks)
    {
        // Blanks become underscores so that a name stays one word. A muted "Track 1" with a
        // two-bar clip at bar 4 prints as "Track_1(m):4+2,".
        line << " " << track.name.replace (" ", "_") << (track.mute ? "(m)" : "") << ":";
        for (const auto& clip : track.clips)
            line << clip.bar << "+" << clip.bars << ",";
    }
    line << " | phrases " << (int) s.groove.phrases.size();
    // The same conditions under which the page offers undo and redo.
    const bool take = s.grooveTakeExists();
    line << " | undo " << (!take && !s.grooveUndo.empty() ? "1" : "0") << " redo " << (!take && !s.grooveRedo.empty() ? "1" : "0");
    std::puts (line.toRawUTF8());
    // Output to a pipe is buffered, so without the flush a reader would see the lines late.
    std::fflush (stdout);
}
