#pragma once

#include "interop/FileNames.h"
#include "interop/RekordboxXml.h"
#include "mix/MixExporter.h"
#include "mix/MixTimeline.h"
#include "mix/Tracklist.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class MixEditorController;

namespace tunelark
{
struct Mix;
}

// The export sheet: renders a stored mix, or one entry of it as a mix of its
// own, into an audio file on a thread of its own ("Tunelark export"), and on
// request writes beside it the CUE sheet and tracklist, rekordbox XML and
// M3U8 playlists and a folder with the tracks' stems, then opens upload
// pages with a description on the clipboard.
class ExportDialog : public juce::Component, public juce::Timer, public juce::Thread
{
public:
    struct StemSource
    {
        juce::String trackId;
        juce::String title;
    };

    // A snapshot of what an export renders, so the render thread never
    // touches the library.
    struct Job
    {
        Job();

        tunelark::MixTimeline timeline;
        std::map<std::string, juce::File> entryFiles;    // entry id -> its track's file
        std::map<std::string, juce::String> entryTitles; // entry id -> its track's title, for what can't be read
        // Entry id -> the stem files its track was split into, which the render plays.
        std::map<std::string, std::vector<tunelark::StemFile>> entryStems;
        // Entry id -> the stamp of the file its track was analysed from, where the library keeps one.
        std::map<std::string, tunelark::FileStamp> entryStamps;
        std::vector<tunelark::TracklistRow> tracklistRows;
        juce::String title;
        std::vector<StemSource> stemSources;
        std::vector<tunelark::Interop::RekordboxTrack> rekordboxTracks; // one per distinct file, in order of first use
        double startSeconds = 0;
        double endSeconds = -1; // the whole mix

        // Fills the job from a mix, or from one entry of it (a non-empty
        // entry id) over the span in which it sounds. Reads the library only.
        static void prepare (Job& job, MixEditorController& controller, const tunelark::Mix& mix, const juce::String& entryId);

        // The options' span and what the export checks its sources against, from this job.
        void fillIn (MixExporter::Options& options) const;
    };

    // The on/off switch of an option row.
    class Switch : public juce::ToggleButton
    {
    public:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Opens the sheet over the window that holds `anyComponent`: the whole
    // mix when the entry id is empty, else that entry alone. The sheet's
    // dialog (nothing when there is no window to put it in).
    static ExportDialog* show (MixEditorController& controller, juce::Component& anyComponent, const juce::String& entryId);

    // Closes at once every sheet that exports with this controller, each
    // export stopped and waited for, so that nothing of it is left: for the
    // controller's owner as it goes (a quit among the ways), when a posted
    // close would no longer run.
    static void closeAllFor (const MixEditorController& controller);

    // Exports without any window, reporting "[export] " lines on standard
    // output. Returns at once with the export's thread (nothing when there is
    // no mix); deleting it stops the export and waits for it to end, with no
    // half-written file left.
    [[nodiscard]] static std::unique_ptr<juce::Thread> exportInBackground (MixEditorController& controller, const juce::File& output,
                                                                           const MixExporter::Options& options, bool stems,
                                                                           const juce::String& entryId);

    // Copies each source's stem folder into "<audio name> stems/NN title"
    // beside the audio file, replacing an earlier folder of that name only
    // once the new one is whole. The number of sources copied; `failed`
    // (when given) gets the number that had stems but couldn't be copied.
    static int copyStems (const std::vector<StemSource>& sources, const juce::File& audioFile, int* failed = nullptr);

    // The rekordbox XML and M3U8 beside the audio file, named after it
    // ("Vol. 2.xml" and "Vol. 2.m3u8" for "Vol. 2.wav"). True when both
    // were written; the M3U8 isn't tried when the XML fails.
    static bool writePlaylists (const Job& job, const juce::File& audioFile);

    // The M3U8 playlist's text.
    static juce::String m3u8Text (const Job& job);

    // The integrated loudness of an audio file in LUFS with two decimals, read
    // through the formats the library plays; "n/a" when it can't be read.
    static juce::String measureLoudness (const juce::File& file);

    // What the summary says of the file's loudness and true peak, measured
    // on the file as written: "-14.1 LUFS, true peak -1.0 dBTP" ("silent"
    // when nothing passed the gates), and,
    // when normalising landed more than 1 LU under the target because the
    // peaks held it, a sentence saying so after " · ".
    static juce::String loudnessSummary (const MixExporter::Result& result, const MixExporter::Options& options);

    // The text put on the clipboard for an upload page.
    static juce::String uploadDescription (const Job& job);

    // How the save file is picked: the title, the proposed file, the
    // pattern, and what to do with the file chosen (an empty file when the
    // user cancelled). Replaceable, so tests pick without a file dialog.
    using FileChoice = std::function<void (const juce::String& title, const juce::File& proposed, const juce::String& pattern,
                                           std::function<void (const juce::File&)> chosen)>;
    static FileChoice chooseFile;

    // Asked before an existing file is replaced; answers through the callback.
    using ReplaceQuestion = std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)>;
    static ReplaceQuestion confirmReplace;

    // Where the upload pages are: settings, defaulting to the services' own pages.
    static constexpr const char* mixcloudUploadKey = "export.mixcloudUploadUrl";
    static constexpr const char* soundCloudUploadKey = "export.soundCloudUploadUrl";
    static juce::String uploadPage (MixEditorController& controller, bool mixcloud);

    ExportDialog (MixEditorController& controller, const juce::String& entryId);
    ~ExportDialog() override;

    // Closes the sheet that holds the dialog (posted, so it is safe from its own buttons).
    void close();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void run() override;

    MixEditorController& controller;
    juce::String mixId;
    juce::String entryId;
    juce::ComboBox mixChoice, formatChoice, rateChoice;
    Switch normaliseSwitch, tracklistSwitch, soundCloudSwitch, mixcloudSwitch, playlistsSwitch, stemsSwitch;
    HelpButton helpButton{ "export-a-mix" };
    juce::TextButton cancelButton{ "Cancel" }, exportButton{ juce::String (juce::CharPointer_UTF8 ("Export\xe2\x80\xa6")) };
    std::unique_ptr<juce::FileChooser> chooser;
    Job job;
    juce::File output;
    MixExporter::Options options;
    std::atomic<double> progress{ -1.0 };
    std::atomic<bool> finished{ false };
    juce::CriticalSection lock;
    std::optional<MixExporter::Result> result;
    int stemsCopied = -1;
    int stemsFailed = 0;
    bool tracklistSaved = true;
    juce::String error;
    juce::String status;
    bool failed = false;
    juce::Rectangle<int> optionsArea, statusArea;

    static constexpr int width = 480, shortHeight = 552, tallHeight = 596;

    // Texts of the format list, in order, and their extensions.
    static juce::String formatExtension (int format);

    // Starts an export to this file as if the user had chosen it (the
    // extension is put right first, the replace question asked when needed).
    void startWith (const juce::File& chosen, int format);

    // Asks for the file and starts the export ("Export…").
    void start();

    // Brings the controls, the stems row, the height and the buttons up to date.
    void refresh();

private:
    void complete();
    void exportTo (const juce::File& file, int format);
    bool singleTrack() const { return entryId.isNotEmpty(); }
    int rows() const { return stemsSwitch.isVisible() ? 9 : 8; }

    bool tracklistChoice = true, stemsChoice = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportDialog)
};

// Dims the window and holds the dialog in its centre; eats every key.
class ExportSheetOverlay : public juce::Component
{
public:
    ExportSheetOverlay (MixEditorController& controller, const juce::String& entryId);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

    ExportDialog dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportSheetOverlay)
};
