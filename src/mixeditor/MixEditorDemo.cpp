// The mix editor's scripted demonstration: with TUNELARK_DEMO_MIX it builds a
// mix from the analysed library, applies the edits the other TUNELARK_DEMO_
// variables ask for, then plays and exports. Its only output is lines on
// standard output and the real edits it makes through the controller.

#include "mixeditor/MixEditorScreen.h"

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/LiveDecks.h"
#include "interop/CdjExport.h"
#include "mix/Bounce.h"
#include "mix/TempoMatch.h"
#include "mixeditor/ExportDialog.h"
#include "ui/DelayedCalls.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{
// A value given as a path: relative ones are taken against the working directory.
juce::File demoFile (const juce::String& value)
{
    // An absolute path given here replaces the working directory altogether, so both kinds of path
    // can be passed in.
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

// The entry at this index of the mix, or none when the index is out of range.
tunelark::MixEntry* entryAt (tunelark::Mix& mix, int index)
{
    // The result points into the entries vector, so it holds only until entries are added, removed
    // or moved. Code that edits in between looks the entry up again or keeps a copy of its id.
    return index >= 0 && index < (int) mix.entries.size() ? &mix.entries[(size_t) index] : nullptr;
}

// Seconds on a counter that only runs forward, not the time of day. traceUntil and nextTraceAt are
// measured on it, so changing the system clock can't stretch or cut short a trace.
double nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

// printf into a string, for lines printed whole.
juce::String fmt (const char* format, ...)
{
    // Each formatted piece is held to 511 bytes; anything longer is cut, still properly
    // terminated. The playback trace therefore builds its line from several short pieces, whose
    // number grows with the clips.
    char buffer[512];
    va_list args;
    va_start (args, format);
    std::vsnprintf (buffer, sizeof (buffer), format, args);
    va_end (args);
    return juce::String::fromUTF8 (buffer);
}

// The preset number is the index into this table, so the order of the names must follow the
// numbering of the presets. A number outside 0 to 5 is shown as "Bass swap".
const char* presetLabel (int preset)
{
    static const char* const labels[]{ "Blend", "Bass swap", "Vocal out", "Drum swap", "Echo out", "Cut" };
    return preset >= 0 && preset < 6 ? labels[preset] : "Bass swap";
}
} // namespace

// Clips are matched to entries by index, so the timeline passed in must have been built from the
// current mix with its entries in their present order.
void MixEditorScreen::printMixSummary (const tunelark::MixTimeline& timeline)
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr)
        return;
    const auto end = timeline.endBar();
    // Mix bars don't have to start at 0, so the length is the distance from the origin: with an
    // origin of bar -8 and an end at bar 120 it prints 128.0 bars.
    std::printf ("[mix] \"%s\" master %.1f BPM follow=%d, %d tracks, %.1f s (%.1f bars from bar %.0f)\n", mix->name.toRawUTF8(),
                 timeline.masterBpm, timeline.followTempo ? 1 : 0, (int) timeline.clips.size(), timeline.timeAtBar (end),
                 end - timeline.originBar, timeline.originBar);
    for (size_t l = 0; l < timeline.clips.size(); ++l)
    {
        const auto& clip = timeline.clips[l];
        // The index is checked against the entries as well, and findTrack may give nothing. In
        // both cases the line is still printed, with "?" for the title and an empty key.
        const tunelark::Track* track = l < mix->entries.size() ? app.library.findTrack (mix->entries[l].track) : nullptr;
        // The tempo is sampled one bar after the clip's first beat, so with a changing tempo the
        // rate describes the clip's beginning, not its whole length.
        const auto rate = tunelark::tempoMatch (clip.bpm, timeline.tempoAt (clip.firstBeatBar + 1), 100).rate;
        std::printf ("[mix]   #%zu %-28s %6.2f BPM key %-3s lane %d bars %7.2f-%7.2f rate %.4f -> %.2f BPM\n", l,
                     track != nullptr ? track->title.toRawUTF8() : "?", clip.bpm, track != nullptr ? track->key.toRawUTF8() : "",
                     clip.row, clip.startBar, clip.startBar + clip.lengthBars, rate, clip.bpm * rate);
    }
    for (size_t l = 0; l < timeline.transitions.size(); ++l)
    {
        const auto& t = timeline.transitions[l];
        std::printf ("[mix]   transition %zu %s %d bars at bar %.2f (%.2f s)\n", l, presetLabel (t.spec.preset), t.bars, t.startBar,
                     timeline.timeAtBar (t.startBar));
    }
    // When standard output goes to a pipe or a file it is buffered in blocks. Without the flush,
    // these lines could show up late, or not at all if the process is killed.
    std::fflush (stdout);
}

// Runs at every call of runDemoHooks once the mix is set up, and holds itself to one line per half
// second. Each line gives first what the timeline says should sound at the player's position, then
// what the renderer's voices report, so the two can be compared.
void MixEditorScreen::traceDemoPlayback()
{
    const auto now = nowSeconds();
    if (traceUntil <= 0 || now >= traceUntil || now < nextTraceAt || !controller.playing)
        return;
    // Counted from now, not from the time that was due, so a late call doesn't set off a burst of
    // lines to catch up.
    nextTraceAt = now + 0.5;

    const auto timeline = controller.buildTimeline();
    const auto heard = controller.player.position();
    const auto bar = timeline.barAtTime (heard);
    const auto tempo = timeline.tempoAt (bar);
    juce::String line;
    line << fmt ("[mix] heard %7.2fs bar %7.2f tempo %6.2f |", heard, bar, tempo);
    const std::vector<tunelark::StemKind> base{ tunelark::StemKind::vocals, tunelark::StemKind::drums, tunelark::StemKind::bass,
                                                tunelark::StemKind::other };
    for (size_t i = 0; i < timeline.clips.size(); ++i)
    {
        const auto& clip = timeline.clips[i];
        // The end bar is exclusive: where one clip ends exactly as another starts, only the
        // starting one is listed. While clips overlap in a transition, both are.
        if (!(clip.startBar <= bar && bar < clip.startBar + clip.lengthBars))
            continue;
        const auto rate = tunelark::tempoMatch (clip.bpm, tempo, 100).rate;
        // Position within the track itself, so the bars are converted at the clip's own BPM and
        // not at the mix tempo. With the first beat at 0.5 s and on bar 2, a 120 BPM clip at bar
        // 10 is 8 * 4 * 60 / 120 = 16 s further on, at 16.5 s.
        const auto source = clip.firstBeat + (bar - clip.firstBeatBar) * 4 * 60 / clip.bpm;
        line << fmt (" #%d rate %.4f src %6.2fs gain %.3f |", (int) i, rate, source,
                                         timeline.meanStemGainAt ((int) i, bar, base));
    }
    line << " renderer:";
    std::array<MixRenderer::VoiceStatus, 2> voices{};
    if (const auto* renderer = controller.player.currentRenderer())
        voices = renderer->status();
    else
        for (auto& v : voices)
            v.echo = 0;
    // A negative clip index marks a voice that has no clip. Its echo can still be ringing, which
    // is shown as "echo tail" to tell it from a silent voice.
    for (const auto& v : voices)
        line << (v.clip < 0 ? fmt (" [idle%s]", v.echo > 0 ? " echo tail" : "")
                            : fmt (" [#%d rate %.4f gain %.3f src %.2fs echo %.2f]", v.clip, v.rate, v.gain,
                                                       v.sourceSeconds, v.echo));
    line << fmt (" limiter %.2f dB\n", limiterDb (controller.player.takeLowestGain()));
    std::fputs (line.toRawUTF8(), stdout);
    std::fflush (stdout);
}

double MixEditorScreen::limiterDb (float gain)
{
    if (gain <= 0)
        return -60;
    return std::max (-60.0f, 20.0f * std::log10 (gain));
}

// Takes tracks in library order, skipping those whose analysis isn't done or that have no BPM, so
// fewer than the count may come back. runDemoHooks tries again at its next call when there are
// fewer than two.
juce::StringArray MixEditorScreen::demoTrackIds (const tunelark::Library& library, int count)
{
    // A count of 1 works as a plain "on" switch, since one track makes no transition: it asks for
    // up to six tracks, while 2 asks for two.
    const auto limit = count == 1 ? 6 : count;
    juce::StringArray ids;
    for (const auto& t : library.tracks)
    {
        if (ids.size() >= limit)
            break;
        if (t.analysis == tunelark::AnalysisState::done && t.bpm.has_value())
            ids.add (t.id);
    }
    return ids;
}

// Chooses the export format's number from the file name, ignoring case: "Set.AIF" gives 1. An
// extension not listed here, or none at all, gives 0.
int MixEditorScreen::demoExportFormat (const juce::File& file)
{
    const auto ext = file.getFileExtension().fromFirstOccurrenceOf (".", false, false).toLowerCase();
    if (ext == "aiff" || ext == "aif")
        return 1;
    if (ext == "flac")
        return 2;
    if (ext == "m4a" || ext == "aac" || ext == "mp4")
        return 3;
    return 0;
}

// Reads three forms: "dots", "t" with a transition's number counted from 0, or plain mix seconds.
// "t2" starts four bars before the third transition. A form that doesn't fit the mix, such as "t9"
// with three transitions, falls through to the number parser, which reads 0 from it.
double MixEditorScreen::demoPlayStart (const tunelark::MixTimeline& timeline, const juce::String& value)
{
    // Sixteen bars after the second clip's first beat is four bars before the drum fade that
    // demoDotsTest draws when it is run on entry 1, so the fade is heard coming.
    if (value == "dots" && timeline.clips.size() >= 2)
        return timeline.timeAtBar (timeline.clips[1].firstBeatBar + 16);
    if (value.startsWith ("t"))
    {
        const auto k = value.substring (1).getIntValue();
        if (k >= 0 && k < (int) timeline.transitions.size())
            return timeline.timeAtBar (timeline.transitions[(size_t) k].startBar - 4);
    }
    return value.getDoubleValue();
}

// Draws on the automation lanes with the canvas's own gesture code, then reads the values back
// from a freshly built timeline and counts the curves stored in the entry. This checks the whole
// way from pointer to sound. An index outside the mix ends it without output.
void MixEditorScreen::demoAutomationTest (int index)
{
    auto* mix = controller.currentMix();
    if (mix == nullptr || entryAt (*mix, index) == nullptr)
        return;
    const auto entryId = mix->entries[(size_t) index].id;
    controller.expandedEntries.insert (entryId);
    // The five lanes are shown first because the gestures below address lanes by their row,
    // counted after the stem rows.
    controller.automationLanes[entryId] = { 0, 1, 2, 3, 4 };
    controller.selectedEntry = entryId;
    controller.selectedTransition = {};
    if (controller.onChange)
        controller.onChange();
    app.library.saveAndNotify();

    timeline.fitToMix();
    auto built = controller.buildTimeline();
    if (index >= (int) built.clips.size())
        return;
    // Bars from the clip's start to its first beat. Gestures and stored curves count from the
    // clip's start while the test's numbers count from the first beat: with the clip at bar 10 and
    // its first beat at bar 10.5, a dot meant for bar 8 goes to 8.5.
    const auto f = built.clips[(size_t) index].firstBeatBar - built.clips[(size_t) index].startBar;
    const auto stems = (int) controller.stemsOfEntry (mix->id, entryId).size();
    // Stem rows come first, so with four stems row 4 is volume, 5 pan, 6 filter and 7 echo. Equal
    // start and end make a gesture a click; only the last one is a true drag, taking the volume
    // from 1.0 at bar 30 to 0.6 at bar 34.
    const struct
    {
        int lane;
        double fromBar, fromLevel, toBar, toLevel;
    } gestures[]{ { stems + 2, 8, 0.1, 8, 0.1 },   { stems + 2, 16, 0.5, 16, 0.5 }, { stems + 1, 16, 0.0, 16, 0.0 },
                  { stems + 1, 24, 1.0, 24, 1.0 }, { stems + 1, 25, 0.5, 25, 0.5 }, { stems + 3, 28, 0.9, 28, 0.9 },
                  { stems + 3, 29, 0.0, 29, 0.0 }, { stems, 30, 1.0, 34, 0.6 } };
    for (const auto& g : gestures)
    {
        timeline.canvas.dragStemDots (index, g.lane, f + g.fromBar, g.fromLevel, f + g.toBar, g.toLevel, {});
        timeline.fitToMix();
    }

    built = controller.buildTimeline();
    juce::StringArray items;
    const auto first = built.clips[(size_t) index].firstBeatBar;
    // Some of these bars lie on dots and others between them, so interpolation is tested too: 28.5
    // is midway between the echo dots at 28 and 29, and 32 is midway through the volume drag from
    // 30 to 34.
    for (const auto p : { 4.0, 8.0, 12.0, 16.0, 20.0, 24.0, 28.5, 32.0 })
    {
        const auto value = [&] (int lane) { return juce::String (built.laneValueAt (index, lane, first + p), 2); };
        items.add ("+" + juce::String (p, 1) + " filter " + value (2) + " pan " + value (1) + " echo " + value (3) + " vol " + value (0));
    }
    // The mix is looked up again because the gestures have edited and saved it since the first
    // lookup. Only curves that have points count as saved, as a lane can be present in the map
    // with an empty curve.
    mix = controller.currentMix();
    int saved = 0;
    if (const auto* entry = mix != nullptr ? entryAt (*mix, index) : nullptr)
        for (const auto& [lane, curve] : entry->automation)
            saved += curve.points.empty() ? 0 : 1;
    std::printf ("[automation] lanes %d (stems %d), saved %d: %s\n", (int) lanesFor (controller.automationLanes, entryId).size(), stems,
                 saved, items.joinIntoString (" | ").toRawUTF8());
    std::fflush (stdout);
}

// Gives an entry a drum curve by editing the stored data, then adds and deletes dots through the
// canvas, and prints the gains the timeline makes of both. Needs at least two entries in the mix
// and a valid index, otherwise it prints nothing.
void MixEditorScreen::demoDotsTest (int index)
{
    auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.size() < 2 || entryAt (*mix, index) == nullptr)
        return;
    const auto entryId = mix->entries[(size_t) index].id;
    controller.expandedEntries.insert (entryId);
    controller.selectedEntry = entryId;
    controller.selectedTransition = {};
    if (controller.onChange)
        controller.onChange();
    app.library.saveAndNotify();
    timeline.fitToMix();

    auto built = controller.buildTimeline();
    if (index >= (int) built.clips.size())
        return;
    const auto f = built.clips[(size_t) index].firstBeatBar - built.clips[(size_t) index].startBar;

    // The drums fall silent over bars 20 to 24 after the first beat and come back at 28.
    tunelark::GainCurve drums;
    // The dot at 27.75 holds the silence until a quarter of a bar before the return; without it
    // the gain would climb all the way from bar 24 to bar 28.
    for (const auto& [x, gain] : { std::pair{ 20.0, 1.0 }, { 24.0, 0.0 }, { 27.75, 0.0 }, { 28.0, 1.0 } })
        drums.setPoint (f + x, gain, 0.0001);
    if (auto* entry = entryAt (*controller.currentMix(), index))
    {
        // The curves are copied whole and only the drums replaced, so whatever was drawn for the
        // other stems goes back in unchanged.
        auto curves = entry->stemAutomation;
        curves[tunelark::StemKind::drums] = drums;
        copyNonEmptyLanes (*entry, curves);
    }
    controller.commit();
    timeline.fitToMix();

    // A click is a drag that ends where it began. The layout is refreshed after each one so that
    // the next click meets the mix as the last one left it.
    const auto click = [&] (int lane, double bar, double level, juce::ModifierKeys mods)
    {
        timeline.canvas.dragStemDots (index, lane, f + bar, level, f + bar, level, mods);
        timeline.fitToMix();
    };
    click (3, 16, 0.2, {});
    click (3, 28, 1.0, {});
    click (0, 10, 0.5, {});

    // Looks the entry up at each use, because a click edits the stored mix and a pointer kept from
    // before it might no longer be good.
    const auto entryNow = [&]() -> tunelark::MixEntry* { auto* m = controller.currentMix(); return m != nullptr ? entryAt (*m, index) : nullptr; };
    // Counted before the alt-click, so the report can show that there was a dot to delete in the
    // first place.
    int vocalsDrawn = 0;
    if (const auto* entry = entryNow())
        if (const auto found = entry->stemAutomation.find (tunelark::StemKind::vocals); found != entry->stemAutomation.end())
            vocalsDrawn = (int) found->second.points.size();

    click (0, 10, 0.5, juce::ModifierKeys::altModifier);
    const auto* after = entryNow();
    // "deleted" means the vocals curve is gone from the map. A curve emptied of points but left in
    // the map would be reported as still there.
    const auto afterAlt = after != nullptr && after->stemAutomation.count (tunelark::StemKind::vocals) > 0 ? "still there" : "deleted";

    built = controller.buildTimeline();
    const auto first = built.clips[(size_t) index].firstBeatBar;
    juce::StringArray items;
    // From the drum curve alone, bars 24 and 26 should read 0.00 and bar 28 should read 1.00; bar
    // 22 falls in the middle of the fade.
    for (const auto p : { 18, 22, 24, 26, 28, 30 })
    {
        const auto gain = [&] (tunelark::StemKind kind) { return juce::String (built.stemGainAt (index, kind, first + p), 2); };
        items.add ("bar+" + juce::String (p) + " drums " + gain (tunelark::StemKind::drums) + " other " + gain (tunelark::StemKind::other)
                   + " vox " + gain (tunelark::StemKind::vocals));
    }
    std::printf ("DOTS %s\n", items.joinIntoString (" | ").toRawUTF8());

    juce::String other;
    if (after != nullptr)
        if (const auto found = after->stemAutomation.find (tunelark::StemKind::other); found != after->stemAutomation.end())
            for (const auto& point : found->second.points)
                other << "(" << juce::String (point.x - f, 2) << ", " << juce::String (point.gain, 2) << ") ";
    std::printf ("[dots] other drawn by clicks: %s; vocals dot drawn %d, after alt-click %s\n", other.toRawUTF8(), vocalsDrawn, afterAlt);
    std::fflush (stdout);
}

namespace
{
// A mouse event on the canvas from the main mouse source, as the window system would deliver it.
juce::MouseEvent canvasEvent (juce::Component& c, juce::Point<float> at, juce::Point<float> pressedAt, juce::ModifierKeys mods,
                              juce::Time when, bool dragged)
{
    // The canvas is both the event's component and its originator, so positions are in canvas
    // coordinates. The press and the event share one time, so handlers see a press of no duration.
    // The dragged flag must be true for moves and for the release after them, or the canvas would
    // be told it was a click.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, when, pressedAt, when, 1,
                             dragged);
}

// Numbers in the general form: up to six significant digits, no trailing zeros.
juce::String general (double value)
{
    return fmt ("%g", value);
}
} // namespace

// Drags a beat grid flag through the canvas's real mouse handlers. The value is clip:bars:seconds
// with an optional ":free": "1:8:0.05:free" takes the flag 8 bars after the first beat of clip 1
// and pulls it 0.05 s later with ctrl held. Fewer than three parts do nothing.
void MixEditorScreen::demoGridTest (const juce::String& value)
{
    const auto parts = juce::StringArray::fromTokens (value, ":", "");
    if (parts.size() < 3)
        return;
    timeline.fitToMix();
    const auto clip = parts[0].getIntValue(), bars = parts[1].getIntValue();
    const auto seconds = parts[2].getDoubleValue();
    const auto free = parts.size() > 3 && parts[3] == "free";

    auto& canvas = timeline.canvas;
    juce::String report;
    if (clip < 0 || clip >= (int) canvas.timeline.clips.size())
        report = "no item " + juce::String (clip);
    else if (const auto* track = canvas.trackOfBlock (clip); track == nullptr || !track->bpm.has_value() || !(*track->bpm > 0))
        report = "no beat grid";
    else
    {
        // Copied before the gesture, which changes the track's first beat in place; read
        // afterwards, both numbers in the report would be the same.
        const auto before = track->firstBeat;
        const auto bpm = *track->bpm;
        // Read after fitToMix, which may change the zoom. A mix bar's x is its distance from the
        // origin times this: at 14 pixels per bar and origin 0, bar 40 lies at 560.
        const auto ppb = controller.pixelsPerBar;
        const auto r = canvas.blockBounds (clip);
        // The flags are drawn at the top of the block, under its header.
        const juce::Point<float> press ((float) ((canvas.timeline.clips[(size_t) clip].firstBeatBar + bars - canvas.timeline.originBar) * ppb),
                                        r.getY() + 30.5f);
        const auto mods = free ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
        const auto now = juce::Time::getCurrentTime();
        canvas.mouseDown (canvasEvent (canvas, press, press, mods, now, false));
        if (canvas.hitTest (press).kind != MixTimelineView::Canvas::Hit::GridLine)
            report = "no flag under the mouse";
        else
        {
            // A bar of four beats lasts 240 / bpm seconds, so the seconds become bars and then
            // pixels: 0.5 s at 120 BPM is a quarter of a bar, or 3.5 pixels at a zoom of 14.
            const juce::Point<float> end (press.x + (float) (ppb * seconds * bpm / 240.0), press.y);
            // The sixth step lands exactly on the end point, so the release that follows adds no
            // movement of its own.
            for (int step = 1; step <= 6; ++step)
                canvas.mouseDrag (canvasEvent (canvas, press + (end - press) * ((float) step / 6.0f), press, mods, now, true));
            canvas.mouseUp (canvasEvent (canvas, end, press, mods, now, true));
            const auto* after = canvas.trackOfBlock (clip);
            report = "first beat " + juce::String (before, 3) + " -> " + juce::String (after != nullptr ? after->firstBeat : -1.0, 3) + " s";
        }
    }
    std::printf ("[grid] %s\n", report.toRawUTF8());
    std::fflush (stdout);
}

// Runs one gesture after another on the same mix and reports each as before and after, or as found
// and expected. Later gestures work on what earlier ones left, so their order matters. Three
// entries are needed for clip 1 to have a transition on both sides.
void MixEditorScreen::demoDragTest()
{
    timeline.fitToMix();
    const auto* mix = controller.currentMix();
    juce::String report;
    if (mix == nullptr || mix->entries.size() < 3)
        report = "need 3 tracks";
    else
    {
        auto& canvas = timeline.canvas;
        const auto ppb = (float) controller.pixelsPerBar;
        const auto origin = canvas.timeline.originBar;
        const auto h0 = canvas.rowHeights[0], h1 = canvas.rowHeights[1];
        // Finds the entry anew at each call, so the values read after a gesture are the stored
        // ones and no reference is kept across an edit.
        const auto entry = [this] (int i) -> const tunelark::MixEntry& { return controller.currentMix()->entries[(size_t) i]; };

        // Clip 1 grabbed near its right end and moved four bars later.
        const auto offsetBefore = entry (1).offsetBars;
        const auto r = canvas.blockBounds (1);
        const juce::Point<float> grab (r.getRight() - 30, r.getY() + 40);
        simulateMouseDrag (canvas, grab, grab.translated (4 * ppb, 0));
        report << "drag item 1: offsetBars " << general (offsetBefore) << " -> " << general (entry (1).offsetBars) << "; ";

        // Transition 0 shortened by its end handle, four bars to the left.
        const auto barsBefore = entry (0).transition.bars;
        if (!canvas.timeline.transitions.empty())
        {
            // Read only now because the drag above moved clip 1, and this transition leads into
            // it. The handle sits at the transition's end: start 28 and 8 bars with origin 0 at 14
            // pixels per bar gives x 504, and the drag ends at 448, which is bar 32.
            const auto& t0 = canvas.timeline.transitions[0];
            const juce::Point<float> handle ((float) ((t0.bars + t0.startBar - origin) * ppb), (h0 + h1 + 6) / 2 + 24);
            simulateMouseDrag (canvas, handle, handle.translated (-4 * ppb, 0));
        }
        report << "resize transition 0: " << barsBefore << " -> " << entry (0).transition.bars << " bars; ";

        // A click in the middle of transition 1 selects it.
        if (canvas.timeline.transitions.size() > 1)
        {
            const auto& t1 = canvas.timeline.transitions[1];
            const juce::Point<float> middle ((float) ((t1.startBar - origin + t1.bars / 2) * ppb), h0 + h1 + 26);
            simulateMouseDrag (canvas, middle, middle);
        }
        // Printed as an index, so a click that worked shows 1 and one that selected no transition
        // shows -1.
        report << "click transition 1: selected entry " << controller.entryIndex (controller.currentMix()->id, controller.selectedTransition)
               << "; ";

        // The ruler 33 bars in.
        const juce::Point<float> ruler (33 * ppb, 10);
        simulateMouseDrag (canvas, ruler, ruler);
        report << "ruler click at bar " << general (origin + 33) << ": position " << juce::String (controller.playheadSeconds(), 2)
               << " s (expected " << juce::String (canvas.timeline.timeAtBar (origin + 33), 2) << ")";

        // The red line dragged to bar 50, as its own press and drag would.
        timeline.updatePlayhead();
        auto& playhead = timeline.playhead;
        playhead.dragging = true;
        if (playhead.onDrag)
        {
            // onDrag takes an x in the coordinates of the playhead's parent, so positions on the
            // canvas are converted first. It is called once at the line itself, as the grab, and
            // once at the target.
            const auto toParent = [&] (juce::Point<float> p) { return playhead.getParentComponent()->getLocalPoint (&canvas, p).x; };
            playhead.onDrag (toParent (playhead.getBounds().toFloat().getCentre()));
            playhead.onDrag (toParent ({ 50 * ppb, playhead.getBounds().toFloat().getCentreY() }));
        }
        playhead.dragging = false;
        playhead.repaint();
        report << "; drag the red line to bar " << general (origin + 50) << ": position " << juce::String (controller.playheadSeconds(), 2)
               << " s (expected " << juce::String (canvas.timeline.timeAtBar (origin + 50), 2) << ")";
    }
    std::printf ("[gesture] %s\n", report.toRawUTF8());
    std::fflush (stdout);
}

// A small state machine that has to be called repeatedly. State 0 waits for the library, state 1
// applies the variables once, state 2 only traces playback, and state 100 means no demo was asked
// for. The steps of state 1 run in a fixed order: edits, save, summary, self-tests, playback,
// export.
void MixEditorScreen::runDemoHooks (MixEditorScreen& screen)
{
    auto& app = screen.app;
    auto& library = app.library;
    auto& controller = screen.controller;

    if (screen.demoState == 0)
    {
        const auto n = tunelark::getEnv ("TUNELARK_DEMO_MIX").getIntValue();
        if (n < 1)
        {
            screen.demoState = 100;
            return;
        }
        // Waits until no import or analysis is running; a mix built earlier could only draw on the
        // tracks finished by then.
        if (library.tracks.empty() || library.analysesRunning > 0 || library.importing())
            return;
        const auto ids = demoTrackIds (library, n);
        if (ids.size() < 2)
            return;
        app.openMixId = library.createMix ("Netlabel Night", ids).id;
        screen.demoState = 1;
    }

    if (screen.demoState != 1)
    {
        screen.traceDemoPlayback();
        return;
    }

    // Moved on before the work starts, so the hooks run only once, even if they return early or
    // something they call leads back here.
    screen.demoState = 2;
    if (controller.currentMix() == nullptr)
        return;
    // Looks the mix up at each use instead of holding a reference, since the steps between edit
    // and save the library. It dereferences without a check, so it may be used only while there is
    // a current mix.
    const auto mix = [&controller]() -> tunelark::Mix& { return *controller.currentMix(); };

    if (const auto zoom = tunelark::getEnv ("TUNELARK_DEMO_ZOOM"); zoom.isNotEmpty())
    {
        // Held within the zoom's limits like every other zoom: 0 or a
        // non-number would make every x-to-bar division divide by zero.
        const auto value = zoom.getDoubleValue();
        // NaN is tested apart because jlimit's comparisons are all false for it and would hand it
        // straight back. Other values are clamped: 0 becomes 0.4 and 100 becomes 60.
        controller.pixelsPerBar = std::isnan (value) ? MixEditorController::minZoom
                                                     : juce::jlimit (MixEditorController::minZoom, MixEditorController::maxZoom, value);
    }

    // Each transition is replaced by a new one that keeps only the old tempo mode. This has to
    // come before the custom step below, whose drawn point it would otherwise wipe out.
    if (const auto preset = tunelark::parseTransitionPreset (tunelark::getEnv ("TUNELARK_DEMO_PRESET")))
        for (auto& entry : mix().entries)
            entry.transition = tunelark::TransitionSpec (*preset, std::nullopt, entry.transition.tempoMode);

    if (tunelark::getEnv ("TUNELARK_DEMO_FOLLOW") == "1")
        mix().followTempo = true;

    if (tunelark::getEnv ("TUNELARK_DEMO_CUSTOM") == "1" && mix().entries.size() >= 2)
    {
        mix().entries[1].stemGains = { { tunelark::StemKind::vocals, 0.0 }, { tunelark::StemKind::bass, 0.5 } };
        auto& first = mix().entries[0].transition;
        first.outgoing[tunelark::StemKind::vocals].addPoint (0.5, 0.9);
        first.isCustom = true;
    }

    // "0:16:8" makes bars 16 to 24 of entry 0 sound twice. The hooks further down count entries as
    // this step leaves them, so their indexes must allow for it.
    if (const auto parts = juce::StringArray::fromTokens (tunelark::getEnv ("TUNELARK_DEMO_REPEAT"), ":", ""); parts.size() == 3)
        if (const auto* entry = entryAt (mix(), parts[0].getIntValue()))
            controller.playTwice (entry->id, parts[1].getDoubleValue(), parts[2].getIntValue());

    if (const auto drop = tunelark::getEnv ("TUNELARK_DEMO_DROP"); drop.isNotEmpty())
        if (const auto* entry = entryAt (mix(), drop.getIntValue()))
        {
            const auto lined = controller.alignDrop (entry->id);
            std::printf ("[drop] %s\n", lined ? "lined up" : "no drop found");
            std::fflush (stdout);
        }

    if (const auto bounce = tunelark::getEnv ("TUNELARK_DEMO_BOUNCE"); bounce.isNotEmpty())
        if (const auto* entry = entryAt (mix(), bounce.getIntValue()))
        {
            const auto cdj = tunelark::getEnv ("TUNELARK_DEMO_BOUNCE_CDJ");
            // Ids are copied for the delayed call because the entry pointer may be stale after 1.5
            // s. The screen may have been closed by then too, so it is held through a SafePointer,
            // which turns null, and tested again when the bounce is done.
            const auto mixId = mix().id, entryId = entry->id;
            juce::Component::SafePointer<MixEditorScreen> weak (&screen);
            tunelark::callAfterDelay (1500,
                                      [weak, cdj, mixId, entryId]
                                      {
                                          auto* s = weak.getComponent();
                                          if (s == nullptr)
                                              return;
                                          std::function<void (const juce::String&)> onDone;
                                          if (cdj.isNotEmpty())
                                              onDone = [weak, cdj] (const juce::String& trackId)
                                              {
                                                  auto* s2 = weak.getComponent();
                                                  if (s2 == nullptr)
                                                      return;
                                                  CdjExport::Options options;
                                                  options.dest = demoFile (cdj);
                                                  options.format = 0;
                                                  options.full = true;
                                                  options.xml = true;
                                                  CdjExport::exportTo (s2->app, juce::StringArray (trackId), options, s2);
                                              };
                                          Bounce::start (s->app, mixId, entryId, s, onDone);
                                      });
        }

    // "0,2" expands the first and third entries. Empty parts are skipped because they would parse
    // as 0 and expand the first entry unasked.
    for (const auto& part : juce::StringArray::fromTokens (tunelark::getEnv ("TUNELARK_DEMO_EXPAND"), ",", ""))
        if (part.isNotEmpty())
            if (const auto* entry = entryAt (mix(), part.getIntValue()))
                controller.expandedEntries.insert (entry->id);

    if (const auto select = tunelark::getEnv ("TUNELARK_DEMO_SELECT"); select.isNotEmpty())
    {
        // "track:1" selects the clip of entry 1; a value that doesn't begin with "track" selects
        // an outgoing transition instead. Without a colon the index is 0. The other selection is
        // cleared each time, as the two must never be set together.
        const auto index = select.containsChar (':') ? select.fromFirstOccurrenceOf (":", false, false).getIntValue() : 0;
        if (const auto* entry = entryAt (mix(), index))
        {
            if (select.startsWith ("track"))
            {
                controller.selectedEntry = entry->id;
                controller.selectedTransition = {};
            }
            else
            {
                controller.selectedTransition = entry->id;
                controller.selectedEntry = {};
            }
            if (controller.onChange)
                controller.onChange();
        }
    }

    // The steps above that write to entries directly don't save, so one save and change message
    // here covers them before the self-tests use the views.
    library.saveAndNotify();
    if (controller.currentMix() == nullptr)
        return;

    if (const auto automation = tunelark::getEnv ("TUNELARK_DEMO_AUTOMATION"); automation.isNotEmpty())
        screen.demoAutomationTest (automation.getIntValue());
    if (const auto dots = tunelark::getEnv ("TUNELARK_DEMO_DOTS"); dots == "first" || dots == "1")
        screen.demoDotsTest (dots == "first" ? 0 : 1);

    // The timeline as the summary sees it, before any self-test changes the mix.
    const auto timeline = controller.buildTimeline();
    screen.printMixSummary (timeline);

    if (const auto grid = tunelark::getEnv ("TUNELARK_DEMO_GRID"); grid.isNotEmpty())
        screen.demoGridTest (grid);
    if (tunelark::getEnv ("TUNELARK_DEMO_DRAG") == "1")
        screen.demoDragTest();

    if (const auto play = tunelark::getEnv ("TUNELARK_DEMO_PLAY"); play.isNotEmpty())
    {
        // Uses the timeline the summary was printed from, so the number in "t2" is the transition
        // number shown there.
        controller.play (demoPlayStart (timeline, play));

        const auto log = tunelark::getEnv ("TUNELARK_DEMO_LOG");
        // Traces for 16 seconds unless TUNELARK_DEMO_LOG gives another length; "0" ends the trace
        // before its first line. Clearing nextTraceAt lets the first line out at the next call.
        screen.traceUntil = nowSeconds() + (log.isEmpty() ? 16.0 : log.getDoubleValue());
        screen.nextTraceAt = 0;

        if (const auto after = tunelark::getEnv ("TUNELARK_DEMO_AUTOMIX_AFTER").getDoubleValue(); after > 0)
        {
            juce::Component::SafePointer<MixEditorScreen> weak (&screen);
            tunelark::callAfterDelay ((int) (after * 1000),
                                      [weak]
                                      {
                                          auto* s = weak.getComponent();
                                          if (s == nullptr || LiveDecks::instance == nullptr)
                                              return;
                                          const auto* current = s->controller.currentMix();
                                          if (current == nullptr)
                                              return;
                                          // Taken before the decks start, so the printed pair
                                          // shows whether starting the auto-mix stopped the
                                          // editor's playback.
                                          const int before = s->controller.playing ? 1 : 0;
                                          LiveDecks::instance->startAutoMix (current->id, 0);
                                          std::printf ("[mix] auto-mix started on the decks: Mix editor playing before %d, after %d\n",
                                                       before, s->controller.playing ? 1 : 0);
                                          std::fflush (stdout);
                                      });
        }
    }

    if (const auto output = tunelark::getEnv ("TUNELARK_DEMO_EXPORT"); output.isNotEmpty())
    {
        if (library.mixes.empty())
        {
            std::printf ("[export] no mix\n");
            std::fflush (stdout);
        }
        else
        {
            const auto file = demoFile (output);
            juce::String entryId;
            if (const auto only = tunelark::getEnv ("TUNELARK_DEMO_EXPORT_ENTRY"); only.isNotEmpty())
                if (const auto* entry = entryAt (mix(), only.getIntValue()))
                    entryId = entry->id;
            MixExporter::Options options;
            options.format = demoExportFormat (file);
            options.sampleRate = 44100;
            options.normalise = true;
            options.targetLufs = -14;
            // The screen keeps the returned export, because it goes on in the background after
            // this function has ended.
            screen.demoExport = ExportDialog::exportInBackground (controller, file, options,
                                                                  tunelark::getEnv ("TUNELARK_DEMO_EXPORT_STEMS") == "1", entryId);
        }
    }

    // "1" shows the export sheet; a file name shows it and exports to that
    // file as if it had been chosen in the sheet's file dialog.
    if (const auto sheet = tunelark::getEnv ("TUNELARK_DEMO_SHOW_EXPORT"); sheet.isNotEmpty())
    {
        const auto only = tunelark::getEnv ("TUNELARK_DEMO_EXPORT_ENTRY");
        // "1" leaves the target as an empty File, which the delayed call recognises: it shows the
        // sheet and stops there.
        const auto target = sheet == "1" ? juce::File() : demoFile (sheet);
        juce::Component::SafePointer<MixEditorScreen> weak (&screen);
        tunelark::callAfterDelay (1500,
                                  [weak, only, target]
                                  {
                                      auto* s = weak.getComponent();
                                      if (s == nullptr)
                                          return;
                                      juce::String entryId;
                                      if (auto* current = s->controller.currentMix(); current != nullptr && only.isNotEmpty())
                                          if (const auto* entry = entryAt (*current, only.getIntValue()))
                                              entryId = entry->id;
                                      auto* dialog = ExportDialog::show (s->controller, *s, entryId);
                                      if (dialog == nullptr || target == juce::File())
                                          return;
                                      const auto format = demoExportFormat (target);
                                      // Ids in a combo box start at 1, as 0 stands for no
                                      // selection, so FLAC, format 2, is item 3. No notification
                                      // is sent; startWith is given the format directly.
                                      dialog->formatChoice.setSelectedId (format + 1, juce::dontSendNotification);
                                      std::printf ("[export] exporting from the sheet to %s\n", target.getFullPathName().toRawUTF8());
                                      std::fflush (stdout);
                                      dialog->startWith (target, format);
                                  });
    }
}
