/*
 * Edits one library track in a form, looking it up by id at each use because it can leave the
 * library while the sheet is open. Text fields write into the track as they change and set
 * pendingSave; the tempo box is read only by commitEdits(), which saves and notifies when
 * something changed. Library changes come back through changeListenerCallback(), which refreshes
 * the form but leaves an editor with the keyboard focus alone. When the track is gone, it asks the
 * host to close the sheet.
 */
#include "libraryui/TrackInfoSheet.h"

#include "app/AppState.h"
#include "library/ArtworkCache.h"
#include "library/ArtworkFile.h"
#include "library/MusicalKey.h"
#include "library/TagReader.h"
#include "platform/Launcher.h"
#include "ui/Theme.h"

using tunelark::Track;

namespace
{
const juce::Colour hintColour{ 0xff8a8e96 };
const juce::Colour linkColour{ 0xff8cc9f2 };

juce::String utf8 (const char* text)
{
    // The labels hold characters outside ASCII, so their encoding has to be named when the string
    // is built.
    return juce::String (juce::CharPointer_UTF8 (text));
}

void styleEditor (juce::TextEditor& editor)
{
    // Escape and Return go on to the host as well: Escape closes the sheet
    // from inside a field too.
    editor.setEscapeAndReturnKeysConsumed (false);
    editor.setFont (Theme::font (14.0f, 0));
    editor.setJustification (juce::Justification::centredLeft);
    editor.setIndents (8, 0);
    editor.setSelectAllWhenFocused (true);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
}

// Sets an editor's text without a change notification, unless it is the one
// being typed in (and the caller doesn't force it) or already shows the text.
void showText (juce::TextEditor& editor, const juce::String& text, bool force)
{
    // A library change can arrive in the middle of typing, and replacing the text then would lose
    // what was typed.
    if (!force && editor.hasKeyboardFocus (true))
        return;
    if (editor.getText() != text)
        editor.setText (text, false);
}

// Describes one form field. The text member points into Track; null stands for the year, an
// integer that buildFields(), writeField() and refresh() treat apart.
struct FieldSpec
{
    const char* label;
    juce::String Track::*text;
    int row, column, span;
};

// Each entry gives label, member, row, column and span. The editor, its writing and its refreshing
// follow from the entry, but re-reading from tags has its own list in rereadTags().
const FieldSpec fieldSpecs[] = {
    { "Title", &Track::title, 0, 0, 1 },       { "Artist", &Track::artist, 0, 1, 1 },
    { "Album", &Track::album, 1, 0, 1 },       { "Album artist", &Track::albumArtist, 1, 1, 1 },
    { "Label", &Track::label, 2, 0, 1 },       { "ISRC", &Track::isrc, 2, 1, 1 },
    { "Genre", &Track::genre, 3, 0, 1 },       { "Year", nullptr, 3, 1, 1 },
    { "Composer", &Track::composer, 4, 0, 1 }, { "Licence", &Track::license, 4, 1, 1 },
    { "Comment", &Track::comment, 5, 0, 2 },
};
} // namespace

//==============================================================================
TrackInfoSheet::TrackInfoSheet (AppState& s, const juce::String& id)
    : state (s), trackId (id), beatGridEditor (s, id), hotCuePads (s, id, &beatGridEditor)
{
    // A click on the sheet, its waveform or its pads would otherwise hand the
    // keyboard to the first field (the tempo box), which would then swallow
    // Escape and be left out of every refresh.
    setMouseClickGrabsKeyboardFocus (false);
    beatGridEditor.setMouseClickGrabsKeyboardFocus (false);
    hotCuePads.setMouseClickGrabsKeyboardFocus (false);

    addAndMakeVisible (beatGridEditor);
    beatGridEditor.onChange = [this] { gridChanged(); };

    styleEditor (bpmEditor);
    // The comma is let in because commitEdits() accepts it as a decimal point.
    bpmEditor.setInputRestrictions (8, "0123456789.,");
    // Only marks the change: the tempo is parsed on commit, so typing 128 does not pass through
    // tempos of 1 and 12.
    bpmEditor.onTextChange = [this] { pendingSave = true; };
    bpmEditor.onReturnKey = [this] { commitEdits(); };
    bpmEditor.onFocusLost = [this] { commitEdits(); };
    addAndMakeVisible (bpmEditor);

    // Texts and buttons are paired by index with the calls below, so their orders must agree.
    const char* tempoTexts[] = { "\xc2\xbd", "2\xc3\x97", "\xe2\x88\x92", "+" };
    for (size_t i = 0; i < 4; ++i)
        tempoButtons[i].setButtonText (utf8 (tempoTexts[i]));
    adjustBpm (tempoButtons[0], "Halve", [] (double x) { return x * 0.5; });
    adjustBpm (tempoButtons[1], "Double", [] (double x) { return x * 2.0; });
    adjustBpm (tempoButtons[2], utf8 ("\xe2\x88\x92") + "0.01 BPM", [] (double x) { return x - 0.01; });
    adjustBpm (tempoButtons[3], "+0.01 BPM", [] (double x) { return x + 0.01; });

    const char* downbeatTexts[] = { "\xe2\x87\xa4", "\xe2\x80\xb9", "\xe2\x80\xba", "\xe2\x87\xa5" };
    for (size_t i = 0; i < 4; ++i)
        downbeatButtons[i].setButtonText (utf8 (downbeatTexts[i]));
    // The last two arguments are a shift in beats and a shift in seconds, so 0.01 is 10 ms.
    nudgeFirstBeat (downbeatButtons[0], "One beat earlier", -1.0, 0.0);
    nudgeFirstBeat (downbeatButtons[1], "10 ms earlier", 0.0, -0.01);
    nudgeFirstBeat (downbeatButtons[2], "10 ms later", 0.0, 0.01);
    nudgeFirstBeat (downbeatButtons[3], "One beat later", 1.0, 0.0);

    keyBox.addItem ("Unknown", 1);
    for (int n = 1; n <= 12; ++n)
        for (const auto* letter : { "A", "B" })
        {
            const auto code = juce::String (n) + letter;
            // The loops produce 1A to 12B, the whole Camelot wheel, so the result is used without
            // a test.
            const auto key = tunelark::keyFromCamelot (code.toStdString());
            // Item ids are 2n for A and 2n + 1 for B: 1A is 2, 8A is 16 and 12B is 25, with 1 left
            // for "Unknown". keyItemFor() and keyChosen() depend on this numbering.
            keyBox.addItem (code + utf8 (" \xc2\xb7 ") + juce::String (tunelark::keyName (key->pitchClass, key->minor)),
                            2 * n + (letter[0] == 'B' ? 1 : 0));
        }
    keyBox.onChange = [this] { keyChosen(); };
    addAndMakeVisible (keyBox);

    buildFields();

    sourceLink.setFont (Theme::font (12.0f, 0), false, juce::Justification::centredLeft);
    sourceLink.setColour (juce::HyperlinkButton::textColourId, linkColour);
    // Starts hidden; refresh() shows it when the track has a source address.
    addChildComponent (sourceLink);

    redetectButton.setButtonText ("Re-detect BPM and key");
    redetectButton.setTooltip ("Run beat, tempo and key detection again");
    redetectButton.onClick = [this] { redetect(); };
    rereadButton.setButtonText ("Re-read tags");
    rereadButton.setTooltip ("Read the title, artist and other tags from the file again");
    rereadButton.onClick = [this] { rereadTags(); };
    doneButton.setButtonText ("Done");
    doneButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2f7cf6));
    doneButton.onClick = [this]
    {
        // The commit has to come before closing, since the destructor saves nothing.
        commitEdits();
        if (onClose)
            onClose();
    };
    autoCuesButton.setButtonText ("Auto cues");
    autoCuesButton.setTooltip ("Put hot cues on the intro, drop, breakdown and outro (in the empty pads 1-4)");
    autoCuesButton.onClick = [this] { autoCues(); };
    fixedGridButton.setButtonText ("Fixed grid");
    fixedGridButton.setTooltip ("Remove the flexible grid's markers: one tempo for the whole track");
    fixedGridButton.onClick = [this] { fixedGrid(); };
    for (auto* b : { &redetectButton, &rereadButton, &doneButton, &autoCuesButton, &fixedGridButton })
        addAndMakeVisible (*b);
    addAndMakeVisible (helpButton);
    addAndMakeVisible (hotCuePads);

    state.library.addChangeListener (this);
    // Forced, so every editor is filled whatever has the focus. setSize() then runs resized(),
    // which is why it comes after all children exist.
    refresh (true);
    setSize (720, 780);
}

TrackInfoSheet::~TrackInfoSheet()
{
    state.library.removeChangeListener (this);
    // Children losing the focus as they go must not commit anything: a sheet
    // closed because its track went away saves nothing.
    bpmEditor.onFocusLost = nullptr;
    for (auto& field : fields)
        field->editor.onFocusLost = nullptr;
}

void TrackInfoSheet::buildFields()
{
    for (const auto& spec : fieldSpecs)
    {
        auto field = std::make_unique<Field>();
        field->label = spec.label;
        field->text = spec.text;
        field->row = spec.row;
        field->column = spec.column;
        field->span = spec.span;
        auto& editor = field->editor;
        styleEditor (editor);
        editor.setTextToShowWhenEmpty (field->label, hintColour);
        if (field->text == nullptr)
            editor.setInputRestrictions (4, "0123456789");

        // The callbacks keep this bare pointer. It stays valid as the vector grows, because only
        // the owning pointers move, not the fields.
        auto* f = field.get();
        editor.onTextChange = [this, f] { writeField (*f, true); };
        // The editor tells of a change a moment after it; the last keystroke
        // may not have been told yet when Return or the focus change comes.
        editor.onReturnKey = [this, f]
        {
            writeField (*f, false);
            commitEdits();
        };
        editor.onFocusLost = [this, f]
        {
            writeField (*f, false);
            commitEdits();
        };
        addAndMakeVisible (editor);
        fields.push_back (std::move (field));
    }
}

// With always false, text equal to the track's is left alone and pendingSave stays as it was, so
// merely leaving a field causes no save. An empty year reads as 0, which refresh() shows as empty
// again.
void TrackInfoSheet::writeField (Field& f, bool always)
{
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;
    const auto text = f.editor.getText();
    if (f.text == nullptr)
    {
        if (!always && track->year == text.getIntValue())
            return;
        track->year = text.getIntValue();
    }
    else
    {
        if (!always && track->*(f.text) == text)
            return;
        track->*(f.text) = text;
    }
    pendingSave = true;
}

//==============================================================================
void TrackInfoSheet::commitEdits()
{
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;

    // "127,50" becomes 127.5, while an empty box gives 0 and so counts as no tempo.
    const auto x = bpmEditor.getText().replace (",", ".").trim().getDoubleValue();
    if (x > 0 && std::isfinite (x))
    {
        // The box shows two decimals, so small differences are rounding and not edits: a stored
        // 127.997 shown as 128.00 is 0.003 off and is kept, while a typed 128.01 replaces it. With
        // the tempo unchanged, a save still happens if a text field is pending.
        if (!track->bpm || std::abs (x - *track->bpm) > 0.004)
            track->bpm = x;
        else if (!pendingSave)
            return;
    }
    else
    {
        // An emptied or zero box removes the track's tempo.
        if (track->bpm)
            track->bpm.reset();
        else if (!pendingSave)
            return;
    }
    // Cleared before the notification, so a commit it might set off finds nothing pending.
    pendingSave = false;
    state.library.saveAndNotify();
}

// Applies one change, then saves and notifies; does nothing when the track has left the library.
// Unlike commitEdits(), it does not look at the tempo box or at pendingSave.
void TrackInfoSheet::editTrack (const std::function<void (Track&)>& edit)
{
    if (auto* track = state.library.findTrack (trackId))
    {
        edit (*track);
        state.library.saveAndNotify();
    }
}

int TrackInfoSheet::keyItemFor (const juce::String& key)
{
    // The number comes before the final letter: "8A" gives item 16 and "12B" gives 25. An empty
    // key or a number outside 1 to 12 falls through to item 1, "Unknown".
    if (key.length() > 1)
    {
        const auto v = key.dropLastCharacters (1).getIntValue();
        if (v >= 1 && v <= 12)
            return 2 * v + (key.endsWithIgnoreCase ("B") ? 1 : 0);
    }
    return 1;
}

void TrackInfoSheet::refresh (bool force)
{
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;

    showText (bpmEditor, track->bpm ? juce::String (*track->bpm, 2) : juce::String(), force);
    for (auto& field : fields)
    {
        // A year of 0 means none and shows as an empty field.
        const auto text = field->text != nullptr ? track->*(field->text) : (track->year != 0 ? juce::String (track->year) : juce::String());
        showText (field->editor, text, force);
    }
    // Silent, because a notification would run keyChosen() and turn a refresh into an edit.
    keyBox.setSelectedId (keyItemFor (track->key), juce::dontSendNotification);

    sourceLink.setVisible (track->sourceURL.isNotEmpty());
    sourceLink.setButtonText (sourceLinkText (track->sourceURL));
    sourceLink.setAddress (track->sourceURL);

    beatGridEditor.repaint();
    hotCuePads.repaint();
    repaint();
}

void TrackInfoSheet::keyChosen()
{
    const auto id = keyBox.getSelectedId();
    // Reverses the item numbering: 16 gives (16 - 2) / 2 + 1 = 8 and is even, so "8A"; 25 gives 12
    // and is odd, so "12B". Ids 0 (nothing selected) and 1 give an empty key.
    const auto key = id < 2 ? juce::String() : juce::String ((id - 2) / 2 + 1) + (id % 2 == 0 ? "A" : "B");
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr || track->key == key)
        return;
    // A tempo that so far stands only in its box is stored first; the refresh after the key change
    // could otherwise overwrite it.
    commitEdits();
    editTrack ([key] (Track& t) { t.key = key; });
}

void TrackInfoSheet::rereadTags()
{
    auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;

    const auto tags = tunelark::TagReader::read (juce::File (track->path));
    using tunelark::TrackTags;
    // Pairs each track field with its tag. The licence is not among them and keeps its value.
    const std::pair<juce::String Track::*, juce::String TrackTags::*> texts[] = {
        { &Track::title, &TrackTags::title },     { &Track::artist, &TrackTags::artist },
        { &Track::album, &TrackTags::album },     { &Track::albumArtist, &TrackTags::albumArtist },
        { &Track::label, &TrackTags::label },     { &Track::isrc, &TrackTags::isrc },
        { &Track::genre, &TrackTags::genre },     { &Track::composer, &TrackTags::composer },
        { &Track::comment, &TrackTags::comment },
    };
    // An empty tag does not erase what the track has, so details typed by hand survive when the
    // file lacks them.
    for (const auto& [field, tag] : texts)
        if ((tags.*tag).isNotEmpty())
            track->*field = tags.*tag;
    if (tags.year != 0)
        track->year = tags.year;

    // Only a PNG or JPEG picture is ever stored; anything else leaves the old artwork.
    if (tags.artwork.getSize() > 0 && tunelark::saveArtwork (trackId, tags.artwork, true))
        if (auto* cache = ArtworkCache::getInstance())
            cache->forgetTrack (trackId);

    // The save below stores earlier field edits along with the tags. The forced refresh then
    // replaces even the focused editor's text, including a tempo that was typed but not committed.
    pendingSave = false;
    state.library.saveAndNotify();
    refresh (true);
}

//==============================================================================
juce::String TrackInfoSheet::sourceLinkText (const juce::String& address)
{
    // The host of "scheme://[user@]host[:port]/...", when there is one.
    juce::String host;
    if (address.contains ("://"))
    {
        auto rest = address.fromFirstOccurrenceOf ("://", false, false);
        // The path, query and fragment go first, so an "@" or ":" inside them is not taken for the
        // end of a user name or the start of a port.
        const auto end = rest.indexOfAnyOf ("/?#");
        if (end >= 0)
            rest = rest.substring (0, end);
        rest = rest.fromLastOccurrenceOf ("@", false, false);
        // A bracketed IPv6 host contains colons itself, so it is kept whole, along with any port.
        if (!rest.startsWith ("["))
            rest = rest.upToFirstOccurrenceOf (":", false, false);
        host = rest;
    }
    // An address without a host is shown in full.
    return "Source: " + (host.isNotEmpty() ? host : address);
}

namespace
{
// Source addresses come from catalogues and imported tags. Only a plain web
// link opens: http or https, and nothing a well-formed address would have
// escaped (quotes, backquotes, angle brackets, braces, bars, backslashes,
// carets) nor a "$(" that reads as a shell substitution.
bool isPlainWebLink (const juce::String& address)
{
    return tunelark::Launcher::isOpenableLink (address) && !address.containsAnyOf ("\"`<>{}|\\^") && !address.contains ("$(");
}
} // namespace

void TrackInfoSheet::SourceLink::setAddress (const juce::String& address)
{
    target = address;
    // Decided once here; the cursor, the colour and clicked() all follow this flag, so the look
    // and the behaviour agree.
    openable = isPlainWebLink (address);
    setTooltip (address);
    // Anything that isn't a web link is plain text: no hand, no link colour.
    setMouseCursor (openable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setColour (textColourId, openable ? linkColour : hintColour);
}

void TrackInfoSheet::SourceLink::clicked()
{
    // Never juce::URL::launchInDefaultBrowser: on Linux it goes through a shell.
    if (openable)
        tunelark::Launcher::openLink (target);
}

//==============================================================================
void TrackInfoSheet::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (state.library.findTrack (trackId) != nullptr)
    {
        // Unforced, so the editor being typed in keeps its text.
        refresh (false);
        return;
    }
    // More library changes can arrive before the host has closed the sheet. The flag is set before
    // the call, so the host is asked only once.
    if (!closeAsked && onClose)
    {
        closeAsked = true;
        onClose();
    }
}

void TrackInfoSheet::mouseDown (const juce::MouseEvent& e)
{
    const auto w = getWidth();
    const auto p = e.getPosition();
    // The preview button is a 26 by 26 box measured from the right edge: at a width of 720 it
    // covers x 606 to 631 and y 28 to 53. A click pauses or resumes this track if it is the one
    // being previewed, and otherwise plays it from the start.
    if (p.x >= w - 114 && p.x < w - 88 && p.y >= 28 && p.y < 54)
        if (const auto* track = state.library.findTrack (trackId))
            state.preview.toggle (trackId, juce::File (track->path));

    // The keyboard goes back to the host (the overlay, which hears Escape),
    // or to no one; an editor that had it commits on the way out.
    auto* host = getParentComponent();
    // Finds the nearest ancestor that wants the keyboard.
    while (host != nullptr && !host->getWantsKeyboardFocus())
        host = host->getParentComponent();
    if (host != nullptr && host->isShowing())
        host->grabKeyboardFocus();
    else
        juce::Component::unfocusAllComponents();
    // Also covers a click when no editor had the focus; it returns without saving if nothing
    // changed.
    commitEdits();
    repaint();
}
