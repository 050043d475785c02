#pragma once

#include "interop/ExportDrives.h"
#include "library/StemKind.h"
#include "ui/ProgressJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>

class AppState;

// What the hardware exports (CDJ, Denon, SP) share: the progress window their
// thread runs behind, the parts of their dialogs and result boxes, and the
// rules for names and room on the drive.
namespace tunelark::Interop
{
// A progress window with a bar and "Cancel" whose thread writes an export.
// Its job deletes itself: threadComplete ends by posting deleteLater.
class ExportJob : public tunelark::ProgressJob
{
public:
    using ProgressJob::ProgressJob;
};

// An export's dialog: an alert window with the tracks it exports and the
// drives it offers, which may listen to its combo boxes.
class ExportDialog : public juce::AlertWindow, public juce::ComboBox::Listener
{
public:
    ExportDialog (const juce::String& title, AppState& state, const juce::StringArray& ids);
    ~ExportDialog() override;

    // Runs comboBoxChanged whenever the box changes, until the dialog goes.
    void listenTo (juce::ComboBox& box);
    void comboBoxChanged (juce::ComboBox*) override {}

    AppState* app;
    juce::StringArray trackIds;
    std::vector<ExportDrive> drives;

private:
    std::vector<juce::Component::SafePointer<juce::ComboBox>> heard;
};

// Adds a note to a dialog: a label of this size, its text top-left in plain 13-point type.
void addNote (juce::AlertWindow& window, juce::Label& note, int width, int height);

// The box a finished export shows: the information icon, the text, "Show
// files" (which shows the folder in the file manager) and "OK".
void showExportResult (const juce::String& title, const juce::String& text, const juce::File& folder);

// The "dest" box of an export dialog: prefix + label per drive, then "Choose a
// folder…"; the entry whose root is lastDrive is selected, else the first.
juce::ComboBox& addDestinationBox (juce::AlertWindow& window, const std::vector<ExportDrive>& drives, const juce::String& prefix,
                                   const juce::String& lastDrive);

// Exports to the drive chosen in the "dest" box, remembered under prefix +
// "lastDrive", or for "Choose a folder…" to the folder the user then picks,
// remembered under prefix + "lastFolder"; a dismissed chooser does nothing.
void exportToChoice (juce::AlertWindow& window, const std::vector<ExportDrive>& drives, juce::PropertiesFile& settings,
                     const juce::String& prefix, const juce::String& chooserTitle, std::function<void (const juce::File& dest)> exportTo);

// Shows an export dialog modally; its answer goes to its finish (result, parent)
// and the dialog is deleted on a later turn of the message loop.
template <typename Dialog>
void showModally (Dialog* dialog, juce::Component* parent)
{
    juce::Component::SafePointer<juce::Component> safeParent (parent);
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [dialog, safeParent] (int result)
                                 {
                                     dialog->finish (result, safeParent.getComponent());
                                     juce::MessageManager::callAsync ([dialog] { delete dialog; });
                                 }),
                             false);
}

// The root of the drive chosen in the "dest" box; none for "Choose a folder…".
std::optional<juce::File> chosenDrive (juce::AlertWindow& window, const std::vector<ExportDrive>& drives);

// An asynchronous folder chooser starting at start; picked gets the folder
// unless the user cancelled.
void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> picked);

// "Vocals", "Drums", "Bass", "Other", "Guitar", "Piano".
juce::String stemLabel (StemKind kind);

// n and the word for one or many: "1 track", "2 tracks".
juce::String countOf (int n, const char* one, const char* many);

// The bytes free on the volume holding the folder (or the nearest folder
// above it that exists); 0 when that can't be told.
juce::int64 bytesFreeAt (const juce::File& folder);

// "Not enough room on " + path + ": the export needs about x GB and y GB is
// free." when the known free space is below what is needed, else empty.
juce::String roomProblem (const juce::File& dest, juce::int64 needed, juce::int64 free);

// Names given out in one export, compared ignoring case as FAT does, so that
// no file of the export replaces another. An owner may take its own name
// again (the same track twice shares its folder); other names get the
// variant of the first free number from 2 up.
class NameClaims
{
public:
    juce::String claim (const juce::String& name, const std::function<juce::String (int)>& variant, const juce::String& owner = {});

private:
    std::map<juce::String, juce::String> owners; // lower-case name -> owner
};

// The name with " " + n after it, cut first so that the whole fits in
// maxLength, ending in neither a space, a dot nor a dash.
juce::String numberedName (const juce::String& name, int n, int maxLength);
} // namespace tunelark::Interop
