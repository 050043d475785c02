// The "Stem separation" settings section over the program's real state: its
// texts and colours, the choices it stores, the CPU fallback, the cache size
// and clearing the cache while a split runs.

#include "app/AppState.h"
#include "app/SettingsStore.h"
#include "decks/SectionsHarness.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWindow.h"
#include "stems/OnnxRuntime.h"
#include "stems/StemFilesLookup.h"
#include "stems/StemFolders.h"
#include "stems/StemsFixture.h"
#include "ui/Theme.h"

using namespace stemstest;

namespace
{
// Runs the section over a real AppState whose data folder and model paths are temporary. Tests
// install or remove the model files first and then call build(), because the section takes its
// colours and notes when it's made.
class StemSettingsTest : public ::testing::Test
{
protected:
    // Finds the section through the registered list, as tab and group, and not by its class, so a
    // section that was no longer registered would fail here too.
    std::unique_ptr<juce::Component> build()
    {
        for (const auto& s : SettingsWindow::sections())
            if (s.tab == "General" && s.group == "Stem separation")
            {
                EXPECT_EQ (s.order, 20);
                auto section = s.factory (*state);
                // The height is asked for the same width that is set, 560, since a form's height
                // can depend on how its notes wrap. The cast to a reference throws if the section
                // isn't a SettingsForm.
                section->setSize (560, dynamic_cast<SettingsForm&> (*section).heightFor (560));
                return section;
            }
        ADD_FAILURE() << "no stem section";
        return {};
    }

    // The reference points into the section's own rows, so it's valid just as long as the section.
    // An unknown label fails the test but still returns an empty row.
    static const SettingsForm::Row& row (juce::Component& section, const juce::String& label)
    {
        for (const auto& r : dynamic_cast<SettingsForm&> (section).getRows())
            if (r.label == label)
                return r;
        ADD_FAILURE() << "no row " << label;
        static SettingsForm::Row none;
        return none;
    }

    // Leaves out rows without a note and keeps the form's order, so that a whole list can be
    // compared and an extra or missing note shows up.
    static juce::StringArray notes (juce::Component& section)
    {
        juce::StringArray out;
        for (const auto& r : dynamic_cast<SettingsForm&> (section).getRows())
            if (r.note.isNotEmpty())
                out.add (r.note);
        return out;
    }

    template <typename T>
    static T& control (juce::Component& section, const juce::String& label)
    {
        auto* c = dynamic_cast<T*> (row (section, label).control);
        EXPECT_NE (c, nullptr) << label;
        return *c;
    }

    // Takes the first row whose control is a text button, whatever its label.
    static juce::TextButton& clearButton (juce::Component& section)
    {
        for (const auto& r : dynamic_cast<SettingsForm&> (section).getRows())
            if (auto* button = dynamic_cast<juce::TextButton*> (r.control))
                return *button;
        ADD_FAILURE() << "no button";
        // There's no button to return a reference to, so the throw ends the test.
        throw std::runtime_error ("no button");
    }

    // The files hold just the word "model", which is enough for texts that depend on whether the
    // file is there. A test that loads a model needs a real one.
    void install (bool four, bool six)
    {
        for (auto [file, wanted] : { std::pair{ models.file ("four.onnx"), four }, std::pair{ models.file ("six.onnx"), six } })
            wanted ? (void) file.replaceWithText ("model") : (void) file.deleteFile();
    }

    // Before anything connects to the display, so a box can open safely.
    const bool haveDisplay = openDisplay();
    // Members are built in this order and destroyed in reverse, so the order matters. The model
    // folder precedes the variables that point into it, and the state comes last, so it starts
    // with folders and variables set and is gone before they are.
    testsupport::ScopedDataFolder data;
    testsupport::TempFolder models;
    testsupport::ScopedEnv fourEnv{ "TUNELARK_STEM_MODEL", models.file ("four.onnx").getFullPathName() };
    testsupport::ScopedEnv sixEnv{ "TUNELARK_STEM_MODEL_6S", models.file ("six.onnx").getFullPathName() };
    std::unique_ptr<AppState> state = std::make_unique<AppState>();
};

// The colours expected for the status texts: green for an installed model, amber for the missing
// model that splitting into 4 needs, grey for the missing 6-stem model and for the cache size.
const juce::Colour green (0xff4cf259), amber (0xfffaa63d), grey (0xff8a8e96);
} // namespace

TEST_F (StemSettingsTest, TextsAndColoursFollowTheInstalledModels)
{
    const auto folder = models.folder().getFullPathName();
    const auto missingFour =
        "Splitting needs the stem separation model, which isn't installed. Copy the model file four.onnx into the folder " + folder +
        ", then split the track again. The model doesn't come with Brindlemix; the \"Stem models\" section of its README says where to "
        "get it.";
    const juce::String sixThere = "New splits use this. Split a track again with the other number of stems from its menu in the Library.";
    const auto sixMissing =
        "New splits use this. Six stems need six.onnx in " + folder +
        " (the \"Stem models\" section of the README says where to get it). Split a track again from its menu in the Library.";
    // The version is asked from the loaded library, so the expected note follows whichever runtime
    // is installed.
    const auto runtimeNote = "ONNX Runtime " + tunelark::onnx::Runtime::shared().version() + ".";
    const juce::String credit = "Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Meta AI Research, Copyright (c) Meta "
                                "Platforms, Inc. and affiliates. The model is released under the MIT licence.";

    // The four combinations of the two files. A missing 4-stem model adds a note of its own,
    // making four in place of three, while a missing 6-stem model just changes the wording of the
    // first note about splits.
    const struct
    {
        bool four, six;
        const char* model;
        juce::Colour modelColour;
        const char* sixModel;
        juce::Colour sixColour;
        juce::StringArray notes;
    } cases[]{
        { true, true, "HTDemucs v4 installed", green, "HTDemucs 6s installed", green, { sixThere, runtimeNote, credit } },
        { true, false, "HTDemucs v4 installed", green, "Not installed", grey, { sixMissing, runtimeNote, credit } },
        { false, true, "Not installed", amber, "HTDemucs 6s installed", green, { missingFour, sixThere, runtimeNote, credit } },
        { false, false, "Not installed", amber, "Not installed", grey, { missingFour, sixMissing, runtimeNote, credit } },
    };
    for (const auto& c : cases)
    {
        install (c.four, c.six);
        auto section = build();
        const auto& model = row (*section, "Model");
        const auto& six = row (*section, "6-stem model");
        const auto where = juce::String (c.four ? "four" : "no four") + ", " + (c.six ? "six" : "no six");
        EXPECT_EQ (model.action(), c.model) << where;
        EXPECT_EQ (model.actionColour, c.modelColour) << where;
        EXPECT_EQ (six.action(), c.sixModel) << where;
        EXPECT_EQ (six.actionColour, c.sixColour) << where;
        EXPECT_EQ (notes (*section), c.notes) << where;
        EXPECT_EQ (row (*section, "Stem cache").actionColour, grey);

        // The texts are read at every paint; colours and notes stay as built.
        install (!c.four, c.six);
        // With both models installed at first, the text turns to "Not installed" here while the
        // colour stays green, because the text is a function called anew and the colour a stored
        // value.
        EXPECT_EQ (model.action(), juce::String (c.four ? "Not installed" : "HTDemucs v4 installed")) << where;
        EXPECT_EQ (model.actionColour, c.modelColour) << where;
    }
}

TEST_F (StemSettingsTest, TheStemChoiceIsStoredAndComesBack)
{
    install (true, false);
    {
        auto section = build();
        auto& box = control<juce::ComboBox> (*section, "Stems");
        ASSERT_EQ (box.getNumItems(), 2);
        EXPECT_EQ (box.getItemText (0), "6 (vocals, drums, bass, guitar, piano, other)");
        // The item ids are the stem counts themselves, so the selected id can be compared directly
        // with the stored count.
        EXPECT_EQ (box.getItemId (0), 6);
        EXPECT_EQ (box.getItemText (1), "4 (vocals, drums, bass, other; faster)");
        EXPECT_EQ (box.getItemId (1), 4);
        EXPECT_EQ (box.getSelectedId(), 6);

        // The synchronous notification runs the change handler before returning, so the state and
        // the settings can be checked at once without pumping messages.
        box.setSelectedId (4, juce::sendNotificationSync);
        EXPECT_EQ (state->stems.defaultCount, 4);
        EXPECT_EQ (state->settings().getIntValue ("stems.count"), 4);

        // Six without its model: the choice stands and the user is told.
        if (haveDisplay)
        {
            // Opens a message box, because just the 4-stem model was installed above; hence the
            // condition on the display.
            box.setSelectedId (6, juce::sendNotificationSync);
            EXPECT_EQ (state->stems.defaultCount, 6);
            EXPECT_EQ (state->settings().getIntValue ("stems.count"), 6);
            EXPECT_EQ (takeStemBoxes (1), juce::StringArray (StemService::checkModel (6)));
            // Goes back to 4 so that the test arrives at the restart below with the same choice,
            // with or without a display. 4 also differs from the 6 selected at first, so a lost
            // setting would be noticed.
            box.setSelectedId (4, juce::sendNotificationSync);
        }
    }

    // The old state has to be gone before the new one is made. Assigning directly would build the
    // new one first, and it would read the settings before they were written.
    state.reset(); // quitting writes the settings
    state = std::make_unique<AppState>();
    EXPECT_EQ (state->stems.defaultCount, 4);
    auto section = build();
    EXPECT_EQ (control<juce::ComboBox> (*section, "Stems").getSelectedId(), 4);
}

TEST_F (StemSettingsTest, AStoredAcceleratorChoiceStillRunsOnTheCpu)
{
    // Ends the running state before the file is edited by hand, so that its own save on quitting
    // can't replace the value written below.
    state.reset();
    {
        auto store = tunelark::makeSettingsStore (data.folder().getChildFile ("settings.xml"));
        store->setValue ("stems.device", "accelerated");
        // Writes the value out now, before the new state reads the file.
        store->saveIfNeeded();
    }
    state = std::make_unique<AppState>();
    EXPECT_EQ (state->stems.accelerated.load(), 0);

    auto section = build();
    auto& compute = control<juce::ComboBox> (*section, "Compute");
    // One entry, and the box disabled: the stored choice neither appears in the list nor leaves
    // the box without a selection.
    ASSERT_EQ (compute.getNumItems(), 1);
    EXPECT_EQ (compute.getItemText (0), "CPU");
    EXPECT_EQ (compute.getSelectedId(), 1);
    EXPECT_FALSE (compute.isEnabled());
    EXPECT_EQ (row (*section, "Compute").controlWidth, 260);
    EXPECT_EQ (row (*section, "Stems").controlWidth, 260);

    juce::String output;
    const auto model = models.file ("functions.onnx");
    // Builds a model with the project's own Python script, since prepareModel below needs more
    // than the placeholder text that install() writes. The script's path is joined as adjacent
    // literals, so TUNELARK_SOURCE_DIR has to be a string literal.
    ASSERT_TRUE (testsupport::runProgram (
        { "/usr/bin/python3", TUNELARK_SOURCE_DIR "/tools/make_stem_test_model", "functions", model.getFullPathName() }, &output))
        << output;
    testsupport::ScopedEnv env ("TUNELARK_STEM_MODEL", model.getFullPathName());
    // Checks the device that is really used when a model is prepared, not just what the box shows.
    EXPECT_EQ (StemServiceProbe::prepareModel (state->stems, 4).deviceLabel, "CPU");
}

TEST_F (StemSettingsTest, TheCacheSizeCountsEveryFileBelowStems)
{
    {
        auto section = build();
        EXPECT_EQ (row (*section, "Stem cache").action(), "0 bytes") << "no Stems folder";
    }
    writeStems ("a", 4);
    auto section = build();
    EXPECT_EQ (row (*section, "Stem cache").action(), "16 bytes") << "four files of four bytes";

    tunelark::stemsFolder().getChildFile ("a").getChildFile ("vocals.flac").replaceWithText (juce::String::repeatedString ("x", 1024));
    // A folder within the work folder, so that a count which looked at just one level would miss
    // the 524 bytes.
    const auto work = tunelark::stemWorkFolderFor ("b").getChildFile ("deep");
    work.createDirectory();
    work.getChildFile ("drums.flac").replaceWithText (juce::String::repeatedString ("y", 524));
    section = build();
    // The sum is 1560 bytes, and 1560 / 1024 = 1.52, shown as 1.5 KB. Had the 524 bytes been
    // missed, 1036 bytes would give 1.0 KB.
    EXPECT_EQ (row (*section, "Stem cache").action(), "1.5 KB") << "1024 + 3 x 4 + 524 bytes, work folders included";
}

TEST_F (StemSettingsTest, ClearingTheCacheStopsTheSplitAndForgetsEveryStem)
{
    install (true, true);
    auto& library = state->library;
    // One track for each situation that clearing has to handle: stems on disk, a split on the
    // worker and a place in the queue.
    for (auto* id : { "split", "running", "waiting" })
    {
        tunelark::Track t;
        t.id = id;
        t.path = models.file (juce::String (id) + ".wav").getFullPathName();
        library.tracks.push_back (t);
    }
    writeStems ("split", 6);
    // Set by hand because the state was built before these tracks were added, so its start-up
    // check hasn't seen them.
    library.findTrack ("split")->stemStatus = StemStatus::ready;
    library.findTrack ("split")->stemCount = 6;
    // The tracks were pushed straight into the list, so the index doesn't know their paths yet.
    // Without this the lookup below could come back empty for that reason and would say nothing
    // about the clearing.
    library.rebuildPathIndex();

    testsupport::SplitHold hold (state->stems);
    hold.setWhileHeld ([] (const juce::String& id) { tunelark::stemWorkFolderFor (id).createDirectory(); });
    state->stems.split ({ "running", "waiting" }, 4, false);
    ASSERT_TRUE (hold.waitForStarts (1, 5000));

    auto section = build();
    EXPECT_NE (row (*section, "Stem cache").action(), "0 bytes");
    // Calls the handler directly, so everything it does has happened by the next line.
    clearButton (*section).onClick();

    // The hold was not released and no messages were pumped, so the handler itself stopped the
    // split and waited for it. Deleting the folder before that would leave a worker that could
    // still write into it.
    EXPECT_EQ (hold.finished(), 1) << "the running split was asked to stop and did";
    EXPECT_FALSE (tunelark::stemsFolder().exists());
    // The section wasn't rebuilt: the size is worked out at each call, so the row is right
    // straight after the clearing.
    EXPECT_EQ (row (*section, "Stem cache").action(), "0 bytes");
    EXPECT_EQ (state->stems.queueState().waiting, 0);
    for (const auto& t : library.tracks)
    {
        EXPECT_EQ (t.stemStatus, StemStatus::notSplit) << t.id;
        EXPECT_EQ (t.stemCount, 0) << t.id;
        EXPECT_EQ (t.stemProgress, 0.0) << t.id;
    }
    // The lookup works apart from the tracks' states, so it has to be checked separately.
    EXPECT_FALSE (tunelark::stemFilesLookup (models.file ("split.wav")).has_value());

    // What the stopped split posts afterwards agrees.
    testsupport::pumpFor (100);
    EXPECT_EQ (library.findTrack ("running")->stemStatus, StemStatus::notSplit);
    // Stopping the running split must not let the worker move on to "waiting".
    EXPECT_EQ (hold.started(), juce::StringArray ({ "running" }));

    tunelark::Library reread;
    reread.load();
    // Stops the test if the track wasn't saved, since the next line uses the pointer.
    ASSERT_NE (reread.findTrack ("split"), nullptr);
    EXPECT_EQ (reread.findTrack ("split")->stemStatus, StemStatus::notSplit) << "saved";
}

TEST_F (StemSettingsTest, WithoutTheRuntimeTheNoteSaysItWasntFound)
{
    tunelark::onnx::Runtime missing ({ "/nonexistent/libonnxruntime.so.1" });
    // Has to come before build(), because the note is made with the section.
    StemServiceProbe::useRuntime (state->stems, &missing);
    auto section = build();
    EXPECT_TRUE (notes (*section).contains (
        "ONNX Runtime wasn't found. The ONNX Runtime library libonnxruntime.so.1 isn't installed: it belongs beside the program (the \"Stem models\" section of the README says how to get it)."));
    // The runtime above is a local object and is destroyed before the fixture's state, so the
    // service must let go of the pointer first.
    StemServiceProbe::useRuntime (state->stems, nullptr);
}

TEST_F (StemSettingsTest, Pictures)
{
    // Where a user keeps the models: the data folder's "Models".
    testsupport::ScopedEnv noFour ("TUNELARK_STEM_MODEL", {});
    testsupport::ScopedEnv noSix ("TUNELARK_STEM_MODEL_6S", {});
    const auto modelsFolder = data.folder().getChildFile ("Models");
    for (const bool withModels : { true, false })
    {
        // Both passes share one data folder. Without this cleaning the second would find the
        // models and stems of the first and paint the wrong picture.
        modelsFolder.deleteRecursively();
        tunelark::deleteAllStems();
        if (withModels)
        {
            modelsFolder.createDirectory();
            modelsFolder.getChildFile ("htdemucs.onnx").replaceWithText ("model");
            modelsFolder.getChildFile ("htdemucs_6s.onnx").replaceWithText ("model");
            writeStems ("a", 6);
            // 3 << 20 is 3,145,728 bytes, which gives the picture a cache size in megabytes in
            // place of a few bytes.
            tunelark::stemFileFor ("a", tunelark::StemKind::vocals).replaceWithText (juce::String::repeatedString ("x", 3 << 20));
        }
        auto section = build();
        const auto image = sectionstest::snapshot (*section, withModels ? "stem-settings-models" : "stem-settings-no-models");
        EXPECT_EQ (image.getWidth(), 560);
        EXPECT_GT (image.getHeight(), 300);
        // The status text is painted in its colour at the right of its row.
        const auto& rows = dynamic_cast<SettingsForm&> (*section).getRows();
        // The two colours differ mostly in red, 76 for green against 250 for amber. With a
        // tolerance of 40 for blended text edges, neither can pass for the other.
        const auto colour = withModels ? green : amber;
        bool found = false;
        // Looks at the right half of the first row and stops at the first pixel that fits. The
        // green channel must exceed 150, which both colours do, at 242 and 166, while the grey of
        // the other texts, at 142, does not.
        for (int y = 0; y < rows.front().height && !found; ++y)
            for (int x = image.getWidth() / 2; x < image.getWidth() && !found; ++x)
                found = image.getPixelAt (x, y).getGreen() > 150 && std::abs ((int) image.getPixelAt (x, y).getRed() - colour.getRed()) < 40 &&
                        std::abs ((int) image.getPixelAt (x, y).getBlue() - colour.getBlue()) < 40;
        EXPECT_TRUE (found) << (withModels ? "green" : "amber") << " model status";
    }
}
