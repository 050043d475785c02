#pragma once

#include "library/Track.h"
#include "libraryui/BeatGridEditor.h"
#include "libraryui/HotCuePads.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/TextField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class AppState;

// One track's details, shown over the library screen in its sheet overlay:
// the header, the beat-grid editor, the tempo, downbeat and key tools, the
// eleven tag fields, the source link, the hot-cue pads and the action buttons.
//
// Every edit goes into the library's record of the track, looked up by id each
// time. Text typed into a field is in the track at once but is saved only when
// the edit is committed (Return, leaving the field, a click on the sheet,
// "Done" or any action). The sheet follows the library: it re-reads the track
// when something else changed it, never overwriting the field being typed in,
// and asks to be closed when the track is gone. Tags are only ever read from
// the audio file, never written to it. Message thread only.
class TrackInfoSheet : public juce::Component, public juce::ChangeListener, public TooltipAtPoint
{
public:
    TrackInfoSheet (AppState& state, const juce::String& trackId);
    ~TrackInfoSheet() override;

    // The sheet asks to be closed; its owner closes it later.
    std::function<void()> onClose;

    AppState& state;
    const juce::String trackId;

    // Applies the tempo box and saves whatever typing is still unsaved.
    void commitEdits();

    // Copies the track into the controls; without force the control being
    // typed in keeps its text.
    void refresh (bool force);

    // Finds the track, applies the edit and saves; nothing when it is gone.
    void editTrack (const std::function<void (tunelark::Track&)>& edit);

    // "Re-read tags": the file's non-empty tags replace the track's, a new
    // embedded cover replaces its artwork, and every control shows the result.
    void rereadTags();

    // Where the header's title and artist line were last drawn, each in its box.
    juce::Rectangle<int> headerTitle, headerByLine;

    // One tag field: its label, the track's text it edits (none for the year),
    // its editor and its place in the two columns.
    struct Field
    {
        juce::String label;
        juce::String tunelark::Track::*text = nullptr; // null for the year
        TextField editor;
        int column = 0, row = 0, span = 1;
    };

    // Shows the source address; opens it only when it is an http(s) link, and
    // then only through the launcher (one argument, no shell). Any other text
    // is shown plain and does nothing.
    class SourceLink : public juce::HyperlinkButton
    {
    public:
        void setAddress (const juce::String& address);
        const juce::String& address() const { return target; }
        bool opens() const { return openable; }
        void clicked() override;

    private:
        juce::String target;
        bool openable = false;
    };

    // The text the source link shows for an address: "Source: " and its host,
    // or the whole text when it has none.
    static juce::String sourceLinkText (const juce::String& address);

    // One piece of the stem summary on the info row: a text or a coloured dot.
    struct SummaryPiece
    {
        juce::String text; // empty for a dot
        juce::Rectangle<float> bounds;
        juce::Colour colour;
    };
    // The stem summary of a track laid out on a row, right to left as painted.
    static std::vector<SummaryPiece> stemSummary (const tunelark::Track& track, juce::Rectangle<int> row);

    // The key chooser's item for a key text: 2n (nA) or 2n + 1 (nB), 1 for anything else.
    static int keyItemFor (const juce::String& key);

    BeatGridEditor beatGridEditor;
    juce::TextEditor bpmEditor;
    std::array<juce::TextButton, 4> tempoButtons;    // "½", "2×", "−", "+"
    std::array<juce::TextButton, 4> downbeatButtons; // "⇤", "‹", "›", "⇥"
    juce::ComboBox keyBox;
    std::vector<std::unique_ptr<Field>> fields;
    SourceLink sourceLink;
    HotCuePads hotCuePads;
    juce::TextButton redetectButton, rereadButton, doneButton, autoCuesButton, fixedGridButton;
    HelpButton helpButton{ "library" };

    juce::Rectangle<int> tempoArea, downbeatArea, keyArea, infoRow, hotCuesRow;

    bool pendingSave = false;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override { return getTooltipAt (getMouseXYRelative()); }
    // Over the header when it cuts the title or the artist line: both whole.
    juce::String getTooltipAt (juce::Point<int> position) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void buildFields();
    // Puts a field's text into the track and marks it unsaved; unless always,
    // only when it differs from what the track holds.
    void writeField (Field& field, bool always);
    void keyChosen();
    void adjustBpm (juce::TextButton& button, const juce::String& tooltip, std::function<double (double)> step);
    void nudgeFirstBeat (juce::TextButton& button, const juce::String& tooltip, double beats, double seconds);
    void gridChanged();
    void redetect();
    void fixedGrid();
    void autoCues();

    bool closeAsked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackInfoSheet)
};
