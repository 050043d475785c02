// The track info sheet's tempo, downbeat, grid and cue tools. Each commits
// what is pending in the sheet first, then edits the track and saves; the
// library's change message brings every view up to date.

#include "libraryui/TrackInfoSheet.h"

#include "app/AppState.h"
#include "library/EnergySections.h"

using tunelark::Track;

void TrackInfoSheet::adjustBpm (juce::TextButton& button, const juce::String& tooltip, std::function<double (double)> step)
{
    button.setTooltip (tooltip);
    button.onClick = [this, step]
    {
        commitEdits();
        // Saves even without a tempo, so every click ends the same way.
        editTrack (
            [&step] (Track& t)
            {
                if (t.bpm)
                    t.bpm = std::max (step (*t.bpm), 1.0);
            });
    };
    addAndMakeVisible (button);
}

void TrackInfoSheet::nudgeFirstBeat (juce::TextButton& button, const juce::String& tooltip, double beats, double seconds)
{
    button.setTooltip (tooltip);
    button.onClick = [this, beats, seconds]
    {
        commitEdits();
        // Only beat 0 moves: a flexible grid's markers stay where they were pinned.
        // Whole beats at the track's tempo (through a plain grid, as every beat goes).
        editTrack (
            [beats, seconds] (Track& t)
            {
                const auto beatTerm = t.bpm ? tunelark::BeatGrid{ *t.bpm, 0.0, {} }.timeAt (beats) : 0.0;
                t.firstBeat += beatTerm + seconds;
            });
    };
    addAndMakeVisible (button);
}

void TrackInfoSheet::gridChanged()
{
    // The editor has already changed the track.
    state.library.saveAndNotify();
}

void TrackInfoSheet::redetect()
{
    commitEdits();
    state.library.reanalyse (trackId);
}

void TrackInfoSheet::fixedGrid()
{
    commitEdits();
    editTrack ([] (Track& t) { t.gridAnchors.clear(); });
    beatGridEditor.repaint();
}

void TrackInfoSheet::autoCues()
{
    commitEdits();
    if (auto* track = state.library.findTrack (trackId); track != nullptr && track->bpm)
    {
        const auto labels = tunelark::labelSections (state.library.waveform (trackId), *track->beatGrid(), 8);
        // Into the empty ones of pads 1 to 4, in order; a set pad is never changed.
        size_t pad = 0;
        for (const auto& label : labels)
        {
            while (pad < 4 && track->hotCues[pad])
                ++pad;
            if (pad >= 4)
                break;
            track->hotCues[pad] = label.seconds;
            track->hotCueNames[pad] = label.label;
            track->hotCueLoops[pad].reset();
        }
        state.library.saveAndNotify();
    }
    hotCuePads.repaint();
    beatGridEditor.repaint();
}
