// The smart crates: their dialog and their stored form.

#include "app/AppState.h"

#include "app/Analytics.h"
#include "interop/ImportedFiles.h"

#include <climits>
#include <cmath>
#include <sstream>

namespace
{
// A choice's position in these arrays is what the crate stores, so reordering or inserting one
// changes the meaning of crates already saved. Position 0 sets no rule.
const char* const stemChoices[]{ "Stems: any", "Stems split", "Not split yet" };
const char* const vocalChoices[]{ "Vocals: any", "With vocals", "Instrumental" };

// A tempo as a standard stream writes it by default: six significant digits, no trailing zeros.
juce::String tempoText (double bpm)
{
    // 128.0 becomes "128" and 123.456789 becomes "123.457". The dialog reads this text back on
    // Save, so a stored tempo keeps at most these six digits once its crate is edited.
    std::ostringstream out;
    out << bpm;
    return out.str();
}

// The number at the start of the text after white space; 0 when there is
// none, and for infinities and "nan", which no rule can use.
double leadingNumber (const juce::String& text)
{
    const auto value = tunelark::Interop::leadingNumber (text);
    return std::isfinite (value) ? value : 0.0;
}

// Works on its own copy of the crate and overwrites just what the dialog shows, so the id comes
// through unchanged and still tells an edited crate from a new one.
SmartCrate readDialog (juce::AlertWindow& dialog, SmartCrate crate)
{
    const auto text = [&dialog] (const char* editor) { return dialog.getTextEditorContents (editor); };
    const auto selected = [&dialog] (const char* combo)
    {
        auto* box = dialog.getComboBoxComponent (combo);
        // -1 stands for no box and equally for a box with nothing chosen.
        return box != nullptr ? box->getSelectedItemIndex() : -1;
    };

    crate.name = text ("name").trim();
    if (crate.name.isEmpty())
        crate.name = "Smart crate";
    // An empty field reads as 0, which the dialog shows as an empty field again, so a skipped rule
    // survives reopening.
    crate.bpmMin = leadingNumber (text ("bpmMin"));
    crate.bpmMax = leadingNumber (text ("bpmMax"));
    crate.key = text ("key").trim().toUpperCase();
    crate.genre = text ("genre").trim();
    crate.text = text ("text").trim();
    crate.addedDays = tunelark::Interop::leadingInteger (text ("days"));
    crate.stems = selected ("stems");
    crate.vocals = selected ("vocals");
    return crate;
}
} // namespace

void AppState::editSmartCrate (const juce::String& id)
{
    SmartCrate crate;
    if (id.isNotEmpty())
        for (const auto& existing : smartCrates)
            if (existing.id == id)
            {
                // A copy, so nothing in the list changes until Save.
                crate = existing;
                break;
            }

    // Destroying the earlier dialog clears the SafePointer its callback holds, so that callback
    // returns without saving anything.
    smartCrateDialog.reset();
    smartCrateDialog = std::make_unique<juce::AlertWindow> (id.isNotEmpty() ? "Edit smart crate" : "New smart crate",
                                                            "Tracks that match every rule you fill in. Leave a rule empty to skip it.",
                                                            juce::MessageBoxIconType::NoIcon);
    auto& dialog = *smartCrateDialog;
    // "Warm-up" is filled in as real text: a new crate saved untouched gets that name, and "Smart
    // crate" is used when the field is cleared.
    dialog.addTextEditor ("name", crate.name.isNotEmpty() ? crate.name : "Warm-up", "Name");
    dialog.addTextEditor ("bpmMin", crate.bpmMin > 0 ? tempoText (crate.bpmMin) : "", "BPM from");
    dialog.addTextEditor ("bpmMax", crate.bpmMax > 0 ? tempoText (crate.bpmMax) : "", "BPM to");
    dialog.addTextEditor ("key", crate.key, "Fits key (Camelot, e.g. 8A)");
    dialog.addTextEditor ("genre", crate.genre, "Genre contains");
    dialog.addTextEditor ("text", crate.text, "Words (title, artist, album, label, comment)");
    dialog.addTextEditor ("days", crate.addedDays >= 1 ? juce::String (crate.addedDays) : "", "Added in the last ... days");

    dialog.addComboBox ("stems", { stemChoices[0], stemChoices[1], stemChoices[2] });
    dialog.addComboBox ("vocals", { vocalChoices[0], vocalChoices[1], vocalChoices[2] });
    // A stored choice out of range shows none chosen.
    dialog.getComboBoxComponent ("stems")->setSelectedItemIndex (crate.stems, juce::dontSendNotification);
    dialog.getComboBoxComponent ("vocals")->setSelectedItemIndex (crate.vocals, juce::dontSendNotification);

    dialog.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The dialog belongs to this state: while it exists, so does the state.
    juce::Component::SafePointer<juce::AlertWindow> shown (&dialog);
    // Returns at once; the answer arrives later in the callback. The last argument is false
    // because smartCrateDialog owns the window, and deleting it on dismissal too would free it
    // twice.
    dialog.enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [this, shown, crate] (int result)
                                {
                                    if (shown == nullptr)
                                        return; // replaced by a newer dialog, or the state is gone

                                    if (result == 1)
                                    {
                                        auto edited = readDialog (*shown.getComponent(), crate);
                                        if (edited.id.isNotEmpty())
                                        {
                                            // Looked up again by id, since the list may have
                                            // changed or moved in memory while the dialog was
                                            // open.
                                            for (auto& existing : smartCrates)
                                                if (existing.id == edited.id)
                                                    existing = edited;
                                        }
                                        else
                                        {
                                            // The id is given here and not on opening, so a
                                            // cancelled new crate leaves no trace.
                                            edited.id = tunelark::newRecordId();
                                            smartCrates.push_back (edited);
                                            if (Analytics::isEnabled())
                                                Analytics::send ("smart_crate", {});
                                        }

                                        // Both "With vocals" and "Instrumental" depend on measured
                                        // vocals, so the whole library's ids are handed over,
                                        // whatever the crate's other rules.
                                        if (edited.vocals != 0)
                                        {
                                            juce::StringArray ids;
                                            for (const auto& track : library.tracks)
                                                ids.add (track.id);
                                            stems.measureVocals (ids);
                                        }

                                        librarySelection = edited.id;
                                        findMusicSelected = false;
                                        saveSmartCrates();
                                    }

                                    // Runs after Cancel as well. The window is destroyed in a
                                    // later message because this callback is still part of its
                                    // dismissal.
                                    juce::MessageManager::callAsync (
                                        [this, shown]
                                        {
                                            // The order matters: a null pointer can mean the state
                                            // is gone, so it is tested before any member is
                                            // touched. The second test spares a newer dialog.
                                            if (shown != nullptr && smartCrateDialog.get() == shown.getComponent())
                                                smartCrateDialog.reset();
                                        });
                                }),
                            false);
}

// Call after any change to smartCrates: the whole list is written each time, then listeners of
// both this state and the library are told.
void AppState::saveSmartCrates()
{
    settings().setValue ("library.smartCrates", SmartCrate::listToSetting (smartCrates));
    sendChangeMessage();
    library.sendChangeMessage();
}
