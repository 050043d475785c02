#pragma once

#include "library/StemKind.h"
#include "mix/GainCurve.h"
#include "mix/TempoMatch.h"
#include "mix/TransitionSpec.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tunelark
{
// The renderable form of a mix: one clip per entry on a single bar axis, one
// transition between each clip and the next, and a tempo map between bars and
// seconds. Everything that draws, plays or writes a mix reads these rules, so
// they agree to the sample.
//
// Positions are bars (four beats, 240 / BPM seconds each), times are seconds,
// gains are linear. A timeline is built once and then only read; the queries
// are const, allocate nothing and may run on any one thread at a time (or on
// several at once, since nothing changes).
struct MixTimeline
{
    // One entry of the mix, as the builder takes it.
    struct Item
    {
        std::string entryId;
        double duration = 0; // seconds of the track's file
        std::optional<double> bpm;
        double firstBeat = 0;                         // seconds of the first beat in the file
        std::optional<TransitionSpec> transition;     // into the next item; none on the last
        int offsetBars = 0;                           // starts this many bars later (or earlier) than its default place
        std::map<StemKind, double> stemGains;         // a missing stem plays at 1
        std::map<StemKind, GainCurve> stemAutomation; // x in bars from the clip's startBar
        std::map<int, GainCurve> automation;          // by lane, x in bars from startBar, values 0..1
        std::optional<double> cueIn;                  // bars after the first beat where it starts sounding
        std::optional<double> cueOut;                 // bars after the first beat where it stops
        bool joined = false;                          // carries on from the previous item without a transition
    };

    // One placed track.
    struct Clip
    {
        std::string entryId;
        double startBar = 0;             // where second 0 of the file lies
        double lengthBars = 0;           // the file's length
        double firstBeatBar = 0;         // where the track's first beat lies
        int row = 0;                     // alternates 0, 1: the renderer's two voices
        double bpm = 0;                  // the track's tempo, or the master tempo when it has none
        double firstBeat = 0;            // seconds, within the file; 0 without a tempo
        std::optional<TempoMatch> match; // the track's tempo matched to the master tempo
        std::map<StemKind, double> stemGains;
        std::map<StemKind, GainCurve> stemAutomation;
        std::map<int, GainCurve> automation;
        double fromBar = -1e9; // starts sounding here (the cue in)
        double toBar = 1e9;    // stops sounding here (the cue out or a join)
        bool joinedPrev = false;
        bool joinedNext = false;
    };

    // The hand-over from one clip to the next.
    struct Transition
    {
        std::string outgoingId;
        std::string incomingId;
        double startBar = 0; // also where the incoming clip's cue-in point lies
        int bars = 0;        // 0 for a join
        TransitionSpec spec;
    };

    double masterBpm = 124;
    bool followTempo = false; // the tempo follows each track, ramping through transitions
    std::vector<Clip> clips;
    std::vector<Transition> transitions; // transitions[i] lies between clips[i] and clips[i + 1]
    std::vector<double> barTimes;        // seconds at every sixteenth of a bar from originBar
    double originBar = 0;                // the bar at mix time 0, a whole number

    // Places one clip per item, in order, and one transition between neighbours.
    // A tempo that isn't a positive number counts as unknown; a master tempo
    // that isn't one becomes 124.
    static MixTimeline build (std::vector<Item> items, double masterBpm, bool followTempo);

    // The mix's tempo at a bar.
    double tempoAt (double bar) const;

    // Seconds of mix time at a bar, and back; both run on beyond the mix at
    // the tempo of its ends.
    double timeAtBar (double bar) const;
    double barAtTime (double seconds) const;

    // The playback rate of a clip at a bar, bringing its tempo to the mix's.
    double rateFor (int clip, double bar) const;

    // The gain of one stem of a clip at a bar: transition, fixed stem gain,
    // stem automation and the cue and join fades multiplied.
    double stemGainAt (int clip, StemKind stem, double bar) const;

    // The transition part of that gain alone (never above 1).
    double transitionGainAt (int clip, StemKind stem, double bar) const;

    // stemGainAt averaged over the stems; no stems means the four base stems.
    double meanStemGainAt (int clip, double bar, const std::vector<StemKind>& stems) const;

    // Bars from `from` to `to`, both included; either end may be infinite.
    struct BarSpan
    {
        double from = 0, to = 0;
    };

    // Where the given stems of a clip may play at different gains: sorted
    // spans apart from each other. Everywhere else stemGainAt gives every one
    // of them the same value, so they may be played as their sum.
    std::vector<BarSpan> unevenStemSpans (int clip, const std::vector<StemKind>& stems) const;

    // An automation lane of a clip at a bar: pan and filter as -1..1 with 0 at
    // rest, the others 0..1.
    double laneValueAt (int clip, int lane, double bar) const;

    // When each clip is heard to start, in seconds: 0 for the first, then
    // the start of the transition that brings it in.
    std::vector<double> trackStartTimes() const;

    // The rule of drawn curves (stem automation and automation lanes), for
    // whoever draws them: the rest value before the first point and on a
    // curve without points, the curve from there on. x in bars from startBar.
    static double automationAt (const GainCurve& curve, double x, double rest);

    // Where an automation lane rests without points, 0..1: volume at 1, pan
    // and filter in the middle, the others at 0.
    static double laneRestValue (int lane);

    // The bar where the last clip stops sounding (0 without clips): the
    // renderer, the player and the exporter stop there, after their tail.
    double endBar() const { return lastBar; }

private:
    double lastBar = 0;

    bool validClip (int clip) const { return clip >= 0 && clip < (int) clips.size(); }
};
} // namespace tunelark
