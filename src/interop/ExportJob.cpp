/*
 * Holds what the export dialogs share: the dialog base, the choice of destination, the check for
 * free space and the naming of files. addDestinationBox fills the "dest" box, which chosenDrive
 * and exportToChoice later read, so it must run first and with the same drive list. exportToChoice
 * then calls the export at once for a drive, or after the folder chooser for anything else.
 */
#include "interop/ExportJob.h"

#include "platform/Launcher.h"
#include "ui/ErrorBox.h"

#include <sys/statvfs.h>

namespace tunelark::Interop
{
ExportDialog::ExportDialog (const juce::String& title, AppState& state, const juce::StringArray& ids)
    : juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, boxHost()), app (&state), trackIds (ids)
{
}

ExportDialog::~ExportDialog()
{
    // The boxes hold a plain pointer to this listener, so it is taken out before the dialog goes;
    // entries that read null are skipped.
    for (auto& box : heard)
        if (box != nullptr)
            box->removeListener (this);
}

void ExportDialog::listenTo (juce::ComboBox& box)
{
    box.addListener (this);
    heard.emplace_back (&box);
}

void addNote (juce::AlertWindow& window, juce::Label& note, int width, int height)
{
    // The size is set first because the window lays itself out from it when the note is added. The
    // window doesn't own the note, so the caller must keep it alive.
    note.setSize (width, height);
    note.setJustificationType (juce::Justification::topLeft);
    note.setFont (juce::Font (13.0f));
    window.addCustomComponent (&note);
}

void showExportResult (const juce::String& title, const juce::String& text, const juce::File& folder)
{
    showBox (juce::MessageBoxOptions()
                 .withIconType (juce::MessageBoxIconType::InfoIcon)
                 .withTitle (title)
                 .withMessage (text)
                 .withButton ("Show files")
                 .withButton ("OK"),
             [folder] (int result)
             {
                 if (result != 1)
                     return;
                 if (const auto opened = Launcher::showFile (folder); !opened.ok)
                     showError (opened.message);
             });
}

juce::ComboBox& addDestinationBox (juce::AlertWindow& window, const std::vector<ExportDrive>& drives, const juce::String& prefix,
                                   const juce::String& lastDrive)
{
    // Item i stands for drives[i], and the folder choice comes last: with two drives it is index
    // 2. If lastDrive isn't mounted, index 0 stays selected, which is the first drive, or the
    // folder choice when there are no drives.
    juce::StringArray items;
    int selected = 0;
    for (size_t i = 0; i < drives.size(); ++i)
    {
        items.add (prefix + drives[i].label);
        if (drives[i].root.getFullPathName() == lastDrive)
            selected = (int) i;
    }
    items.add (juce::String::fromUTF8 ("Choose a folder\xe2\x80\xa6"));
    window.addComboBox ("dest", items, "Save to");
    auto& box = *window.getComboBoxComponent ("dest");
    box.setSelectedItemIndex (selected, juce::dontSendNotification);
    return box;
}

std::optional<juce::File> chosenDrive (juce::AlertWindow& window, const std::vector<ExportDrive>& drives)
{
    const auto choice = window.getComboBoxComponent ("dest")->getSelectedItemIndex();
    if (choice >= 0 && choice < (int) drives.size())
        return drives[(size_t) choice].root;
    return std::nullopt;
}

void exportToChoice (juce::AlertWindow& window, const std::vector<ExportDrive>& drives, juce::PropertiesFile& settings,
                     const juce::String& prefix, const juce::String& chooserTitle, std::function<void (const juce::File& dest)> exportTo)
{
    if (const auto drive = chosenDrive (window, drives))
    {
        settings.setValue (prefix + "lastDrive", drive->getFullPathName());
        exportTo (*drive);
        return;
    }
    // The callback runs after this function has returned, so it captures no reference to the
    // window; settings is kept by pointer and must outlive the chooser. A cancelled choice stores
    // nothing.
    chooseFolder (chooserTitle, juce::File (settings.getValue (prefix + "lastFolder")),
                  [store = &settings, prefix, exportTo = std::move (exportTo)] (const juce::File& folder)
                  {
                      store->setValue (prefix + "lastFolder", folder.getFullPathName());
                      exportTo (folder);
                  });
}

void chooseFolder (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> picked)
{
    // The callback holds a share of the chooser, which would otherwise be destroyed on return,
    // while its dialog is still open.
    auto chooser = std::make_shared<juce::FileChooser> (title, start, "");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [chooser, picked = std::move (picked)] (const juce::FileChooser& done)
                          {
                              const auto folder = done.getResult();
                              if (folder != juce::File() && folder.isDirectory())
                                  picked (folder);
                          });
}

juce::String stemLabel (StemKind kind)
{
    switch (kind)
    {
        case StemKind::vocals: return "Vocals";
        case StemKind::drums: return "Drums";
        case StemKind::bass: return "Bass";
        case StemKind::other: return "Other";
        case StemKind::guitar: return "Guitar";
        case StemKind::piano: return "Piano";
    }
    return "Stem";
}

juce::String countOf (int n, const char* one, const char* many)
{
    // The words bring their own leading space: 3 with " track" and " tracks" gives "3 tracks". 0
    // takes the plural.
    return juce::String (n) + (n == 1 ? one : many);
}

juce::int64 bytesFreeAt (const juce::File& folder)
{
    // The destination may not exist yet, so the nearest existing parent is measured. The file
    // system root is its own parent, which ends the walk.
    auto at = folder;
    while (!at.isDirectory() && at.getParentDirectory() != at)
        at = at.getParentDirectory();
    struct statvfs info;
    if (::statvfs (at.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
}

juce::String roomProblem (const juce::File& dest, juce::int64 needed, juce::int64 free)
{
    // bytesFreeAt returns 0 when it can't tell, so 0 raises no complaint here. Gigabytes in this
    // message are 10^9 bytes, while formatGigabytes uses 2^30: 15032385536 bytes read as 15.0 here
    // and 14 there.
    if (free <= 0 || free >= needed)
        return {};
    return "Not enough room on " + dest.getFullPathName() + ": the export needs about " + juce::String ((double) needed / 1e9, 1) +
           " GB and " + juce::String ((double) free / 1e9, 1) + " GB is free.";
}

juce::String NameClaims::claim (const juce::String& name, const std::function<juce::String (int)>& variant, const juce::String& owner)
{
    // Names are compared in lower case but returned as spelled. If A holds "Intro", B asking for
    // "INTRO" moves on to variant (2), and gets that same name when it asks again. An empty owner
    // never shares a name. variant must reach a free name in the end, or the loop doesn't finish.
    auto candidate = name;
    for (int n = 2;; ++n)
    {
        const auto taken = owners.find (candidate.toLowerCase());
        if (taken == owners.end() || (owner.isNotEmpty() && taken->second == owner))
            break;
        candidate = variant (n);
    }
    owners[candidate.toLowerCase()] = owner;
    return candidate;
}

juce::String numberedName (const juce::String& name, int n, int maxLength)
{
    // The suffix is counted before the cut: "Night Drive - Live" with n 2 and maxLength 15 is cut
    // to "Night Drive -", trimmed to "Night Drive" and becomes "Night Drive 2". The trimming also
    // applies to names that weren't cut, so "Mr." gives "Mr 2".
    const auto suffix = " " + juce::String (n);
    auto base = name.substring (0, std::max (0, maxLength - suffix.length()));
    while (base.isNotEmpty() && juce::String (" .-").containsChar (base.getLastCharacter()))
        base = base.dropLastCharacters (1);
    return base + suffix;
}
} // namespace tunelark::Interop
