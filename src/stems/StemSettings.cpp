/*
 * Builds the settings form for stem separation and registers a factory that creates it for the
 * settings window. The constructor adds the rows from top to bottom and sets the boxes from the
 * service's current values without notification, so opening the form changes no setting. A later
 * choice goes to the service, where it takes effect at once, and to the stored settings. Clearing
 * the cache works in a fixed order: stop the splits, delete the files, reset the tracks, then save
 * and tell the library's listeners.
 */
#include "stems/StemSettings.h"

#include "app/AppState.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWindow.h"
#include "stems/OnnxRuntime.h"
#include "stems/StemFolders.h"
#include "stems/StemService.h"
#include "ui/Theme.h"

namespace
{
class StemSettings : public SettingsForm
{
public:
    explicit StemSettings (AppState& state) : app (state)
    {
        const auto fourProblem = StemService::checkModel (4);
        // The status text is a function that looks at the file when called, while the colour and
        // the note below are settled once, when the form is built.
        addActionRow (
            "Model", [] { return StemService::modelFile (4).existsAsFile() ? "HTDemucs v4 installed" : "Not installed"; },
            fourProblem.isEmpty() ? Theme::success : Theme::warning);
        if (fourProblem.isNotEmpty())
            addNote (fourProblem);

        // The item ids are the stem counts themselves, so the selected id can be used as a count.
        stemsBox.addItem ("6 (vocals, drums, bass, guitar, piano, other)", 6);
        stemsBox.addItem ("4 (vocals, drums, bass, other; faster)", 4);
        // A configured value other than 4 shows as 6.
        stemsBox.setSelectedId (app.stems.defaultCount == 4 ? 4 : 6, juce::dontSendNotification);
        stemsBox.onChange = [this] { stemCountChosen(); };
        addRow ("Stems", &stemsBox, 260, 44);

        const auto sixModel = StemService::modelFile (6);
        const bool sixInstalled = sixModel.existsAsFile();
        addActionRow (
            "6-stem model", [] { return StemService::modelFile (6).existsAsFile() ? "HTDemucs 6s installed" : "Not installed"; },
            sixInstalled ? Theme::success : Theme::textFaint);
        if (sixInstalled)
            addNote ("New splits use this. Split a track again with the other number of stems from its menu in the Library.");
        else
            addNote (
                "New splits use this. Six stems need " + sixModel.getFileName() + " in " + sixModel.getParentDirectory().getFullPathName() +
                " (the \"Stem models\" section of the README says where to get it). Split a track again from its menu in the Library.");

        computeBox.addItem ("CPU", 1);
        // Id 2 exists only when there is an accelerator to offer.
        if (StemService::acceleratorName().isNotEmpty())
            computeBox.addItem (StemService::acceleratorName(), 2);
        const bool choosable = computeBox.getNumItems() > 1;
        // Falls back to the CPU when the accelerated choice is set but can't be offered here,
        // since selecting a missing id would leave the box blank.
        computeBox.setSelectedId (choosable && app.stems.accelerated.load() == 1 ? 2 : 1, juce::dontSendNotification);
        computeBox.setEnabled (choosable);
        computeBox.onChange = [this] { deviceChosen(); };
        addRow ("Compute", &computeBox, 260, 44);

        // Asking for the runtime opens it when nothing has used it yet, so the note tells whether
        // it can really be loaded.
        const auto& runtime = app.stems.modelRuntime();
        addNote (runtime.api() != nullptr ? "ONNX Runtime " + runtime.version() + "."
                                          : "ONNX Runtime wasn't found. " + runtime.problem());

        // Kept in a member that the row's text reads, so clearCache only has to measure again and
        // repaint.
        cacheBytes = tunelark::stemCacheBytes();
        addActionRow ("Stem cache", [this] { return juce::File::descriptionOfSizeInBytes (cacheBytes); }, Theme::textFaint);
        clearButton.setButtonText ("Clear stem cache");
        clearButton.onClick = [this] { clearCache(); };
        addWideRow (&clearButton, 34, 150);

        addNote ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, Copyright (c) Meta Platforms, "
                 "Inc. and affiliates. The model is released under the MIT licence.");
    }

private:
    void stemCountChosen()
    {
        // Queued and running splits keep the count they were asked with.
        const int count = stemsBox.getSelectedId() < 6 ? 4 : 6;
        // The service's value counts for the next split; the stored one is for later runs.
        app.stems.defaultCount = count;
        app.settings().setValue ("stems.count", count);
        // The choice of six stands even without its model; the user is only told what's missing.
        if (count == 6)
            if (const auto problem = StemService::checkModel (6); problem.isNotEmpty())
                StemService::reportError (problem);
    }

    void deviceChosen()
    {
        const bool acceleratedChosen = computeBox.getSelectedId() == 2;
        // The worker compares this with the cached model's key when it next prepares a model, and
        // loads again when they differ. A split already past that point keeps the model it has.
        app.stems.accelerated = acceleratedChosen ? 1 : 0;
        app.settings().setValue ("stems.device", acceleratedChosen ? "accelerated" : "cpu");
    }

    // Blocks the message thread while it waits for the running split.
    void clearCache()
    {
        auto& library = app.library;
        juce::StringArray ids;
        // Every track's id is passed, so this empties the queue as well as stopping the split in
        // progress.
        for (const auto& track : library.tracks)
            ids.add (track.id);
        app.stems.cancel (ids);

        // The running split stops at its next check; about a second at most.
        for (int i = 0; i < 50 && app.stems.currentTrackId().isNotEmpty(); ++i)
            juce::Thread::sleep (20);

        tunelark::deleteAllStems();
        for (auto& track : library.tracks)
        {
            // Only the split's own fields are reset; a vocal presence measured earlier stays with
            // its track.
            track.stemStatus = tunelark::StemStatus::notSplit;
            track.stemProgress = 0.0;
            track.stemCount = 0;
        }
        library.rebuildPathIndex();
        library.save();
        library.sendChangeMessage();

        // Measured again rather than set to zero, so files that couldn't be deleted still show.
        cacheBytes = tunelark::stemCacheBytes();
        repaint();
    }

    // Held by reference, so the app state must outlive the form.
    AppState& app;
    juce::ComboBox computeBox;
    juce::ComboBox stemsBox;
    juce::TextButton clearButton;
    juce::int64 cacheBytes = 0;
};
} // namespace

void registerStemSettings()
{
    SettingsWindow::Section section;
    section.tab = "General";
    section.group = "Stem separation";
    section.order = 20;
    // Captures nothing: the state arrives when the window asks for the form, so registering needs
    // no app state yet.
    section.factory = [] (AppState& state) -> std::unique_ptr<juce::Component> { return std::make_unique<StemSettings> (state); };
    SettingsWindow::addSection (std::move (section));
}
