#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class DeckEngine;

// The effect plug-ins of the live decks: the list of plug-ins known on this
// computer, kept current by a background scan of the VST3 folders; one
// insert per deck with its bypass, stored state and editor window.
//
// Every operation runs on the message thread; only the scan's body runs on
// its own thread, and each unknown file is loaded in a child process there,
// so a plug-in that crashes or hangs while scanned is blacklisted instead of
// taking the program down.
class PluginHost : public juce::ChangeBroadcaster
{
public:
    // What a deck's insert point runs: the plug-in, fed the deck's left and
    // right (or half their sum for a mono plug-in) and written back.
    class Insert : public juce::AudioProcessor
    {
    public:
        explicit Insert (std::unique_ptr<juce::AudioPluginInstance> instance);
        ~Insert() override;

        const juce::String getName() const override;
        void prepareToPlay (double rate, int samplesPerBlock) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
        double getTailLengthSeconds() const override;
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock& data) override;
        void setStateInformation (const void* data, int size) override;

        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::atomic<bool> bypassed{ false };
        int numChannels = 2;
        juce::AudioBuffer<float> scratch;
        juce::MidiBuffer midi;
    };

    // An editor's desktop window; its close button asks the host to close it.
    class Window : public juce::DocumentWindow
    {
    public:
        Window (const juce::String& title, std::function<void()> onClose);
        ~Window() override;
        void closeButtonPressed() override;

        std::function<void()> closeCallback;
    };

    // settings: where each deck's insert is kept ("plugin0", "plugin1").
    // dataFolder: where "Plugins.xml" and "PluginScanCrash.txt" live.
    PluginHost (DeckEngine& engine, juce::PropertiesFile& settings, const juce::File& dataFolder);
    ~PluginHost() override;

    //==========================================================================
    // The scan

    // Starts a background scan unless one runs.
    void startScan();
    // A scan the user asked for: once it is done, scanReport says what it
    // found, what it set aside and why, or where it looked in vain.
    void rescan();
    bool isScanning() const { return scanThread != nullptr; }

    // The known effect plug-ins, filtered and sorted for the slot menus.
    std::vector<juce::PluginDescription> effectPlugins() const;
    // The same rule over any list of descriptions.
    static std::vector<juce::PluginDescription> effectPluginsOf (juce::Array<juce::PluginDescription> all);

    //==========================================================================
    // Inserts

    // Instantiates a plug-in for a deck and returns at once; onLoaded runs
    // after a successful load only.
    void load (const juce::PluginDescription& description, int deck, std::function<void()> onLoaded = {},
               const juce::MemoryBlock* state = nullptr, bool bypassed = false);
    void unload (int deck);
    void toggleBypass (int deck);
    void saveInsertState (int deck);
    // Reloads both decks from their stored entries.
    void restoreInserts();
    void openEditor (int deck);

    // Frees what the audio thread let go of since it stopped responding.
    void releaseStalled();
    int stalledCount() const { return (int) stalled.size(); }

    // The stored entry's key for a deck: "plugin0", "plugin1".
    static juce::String settingsKey (int deck) { return "plugin" + juce::String (deck); }

    //==========================================================================
    std::function<void()> onScanFinished;
    double lastScanSeconds = 0;
    juce::String lastError;
    // What the last rescan found, for the hub to show; empty otherwise.
    juce::String scanReport;

    DeckEngine& engine;
    juce::PropertiesFile& settings;
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    juce::File pluginsFile, crashFile;

    // The program that scans one file in a child process: this program,
    // started with scanSwitch, the format's name, the file and a result file.
    juce::File scannerProgram = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // How long one file may take in the child before it is killed and blacklisted.
    int scanTimeLimitMs = 20000;
    static constexpr const char* scanSwitch = "--tunelark-scan-plugin";

    class ScanThread;
    std::unique_ptr<ScanThread> scanThread;
    bool scanComplete = false;

    // What a scan the user asked for tells once it is done.
    bool reportNextScan = false;
    juce::Array<juce::PluginDescription> typesBeforeScan;
    juce::StringArray blacklistBeforeScan;
    // Written on the scan thread: each file set aside with why, each file
    // that gave no plug-in with why (looked at again by every scan), and the
    // folders looked in.
    juce::CriticalSection scanNotesLock;
    juce::StringArray scanProblems, scanUnusable, scanFolders;

    // The sentence a rescan ends with.
    static juce::String describeScan (const juce::StringArray& found, const juce::StringArray& problems, int installed,
                                      const juce::StringArray& folders, const juce::StringArray& unusable = {});

    std::array<std::unique_ptr<Insert>, 2> inserts;
    std::array<std::unique_ptr<Window>, 2> editorWindows;
    std::array<bool, 2> bypassed{ false, false };
    std::array<bool, 2> loading{ false, false };
    std::shared_ptr<bool> alive;

private:
    void completeLoad (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error, int deck,
                       const juce::PluginDescription& description, const std::function<void()>& onLoaded, const juce::MemoryBlock& state,
                       bool bypass, bool guarded);
    void scanFinished (double seconds);
    void closeEditor (int deck, bool writeEntry);
    // Hands a deck's insert point a new insert (or none) and lets go of the
    // old one, or keeps it until the audio thread has left it.
    void swapInsert (int deck, std::unique_ptr<Insert> fresh);
    bool isKnown (const juce::PluginDescription& description) const;
    juce::StringArray crashNames() const;
    void nameInCrashFile (const juce::String& fileOrIdentifier, bool add);
    void guardLifted (const juce::String& fileOrIdentifier);

    struct Stalled
    {
        std::unique_ptr<Insert> insert;
        juce::uint64 mark = 0;
    };
    std::vector<Stalled> stalled;
    bool guardNextLoad = false;
    // Restored plug-ins still taking their state while named in the crash
    // file; a scan started meanwhile would read that file and blacklist
    // them, so it waits for them.
    int guardedLoads = 0;
    bool scanWaiting = false;

    JUCE_DECLARE_NON_COPYABLE (PluginHost)
};

namespace tunelark
{
// The child side of the scan: loads one file with the named format and
// writes what it found as XML to the result file. Returns the exit code.
int runPluginScanChild (int argc, const char* const* argv);

// Parses a text as XML only when it is plain XML of a sane depth, since the
// framework's parser can hang on some damaged texts; null otherwise.
std::unique_ptr<juce::XmlElement> parsePlainXml (const juce::String& text);
} // namespace tunelark
