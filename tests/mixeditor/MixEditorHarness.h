#pragma once

// The mix editor over the program's real state: library tracks made as
// plain records or as sox-made files the program analyses itself, mixes
// made from them, and the controller or the whole screen on top.

#include "app/AppState.h"
#include "library/DataFolder.h"
#include "mixeditor/MixEditorScreen.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace mixtest
{
// A mouse event on this component, as JUCE would deliver it.
inline juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::Point<float> pressedAt, juce::ModifierKeys mods = {},
                               bool dragged = false, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             pressedAt, now, clicks, dragged);
}

// Counts the library's change messages, which every commit sends.
struct Commits : juce::ChangeListener
{
    explicit Commits (tunelark::Library& l) : library (l) { library.addChangeListener (this); }
    ~Commits() override { library.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int settle()
    {
        testsupport::pumpFor (60);
        return count;
    }
    tunelark::Library& library;
    int count = 0;
};

// An overview of this many seconds whose low band thumps on every beat at 120 BPM.
inline tunelark::Waveform beatWaveform (double seconds)
{
    tunelark::Waveform w;
    const auto n = (int) (seconds * w.pointsPerSecond);
    for (int i = 0; i < n; ++i)
    {
        const auto phase = std::fmod (i / w.pointsPerSecond, 0.5) / 0.5;
        w.low.push_back ((float) (0.2 + 0.7 * std::exp (-6 * phase)));
        w.mid.push_back (0.3f);
        w.high.push_back ((float) (0.15 + 0.1 * std::sin (i * 0.7)));
    }
    return w;
}

// A music file made by sox at this tempo from 8-bar phrases: "L" a loud
// phrase (kick, a bass note and hats on the beats), "Q" a quiet one (hats
// only). Empty when sox is missing or fails.
inline juce::File soxPhrases (const juce::File& file, double bpm, const juce::String& phrases, double bassHz = 55)
{
    if (!testsupport::haveProgram ("sox"))
        return {};
    const auto folder = file.getParentDirectory().getChildFile (file.getFileNameWithoutExtension() + "-parts");
    folder.createDirectory();
    const auto part = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const auto beat = juce::String (60.0 / bpm, 6);
    const auto hat = juce::String (60.0 / bpm - 0.03, 6);
    const juce::StringArray base{ "sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16" };
    const auto run = [] (juce::StringArray args) { return testsupport::runProgram (args); };

    auto kick = base, hats = base, bass = base;
    kick.addArray ({ part ("kick.wav"), "synth", beat, "sine", "150-45", "fade", "q", "0.002", beat, "0.40", "gain", "-3" });
    hats.addArray ({ part ("hat.wav"), "synth", "0.03", "whitenoise", "highpass", "7000", "fade", "q", "0.001", "0.03", "0.028", "gain",
                     "-14", "pad", "0", hat });
    bass.addArray ({ part ("bass.wav"), "synth", beat, "square", juce::String (bassHz, 2), "lowpass", "300", "fade", "q", "0.01", beat,
                     "0.2", "gain", "-16" });
    if (!run (kick) || !run (hats) || !run (bass) ||
        !run ({ "sox", "-q", "-m", part ("kick.wav"), part ("hat.wav"), part ("bass.wav"), part ("loudbeat.wav") }) ||
        !run ({ "sox", "-q", part ("loudbeat.wav"), part ("L.wav"), "repeat", "31" }) ||
        !run ({ "sox", "-q", part ("hat.wav"), part ("Q.wav"), "repeat", "31" }))
        return {};

    juce::StringArray join{ "sox", "-q" };
    for (auto c : phrases)
        join.add (part (c == 'L' ? "L.wav" : "Q.wav"));
    join.add (file.getFullPathName());
    const auto made = run (join);
    folder.deleteRecursively();
    return made ? file : juce::File();
}

// Mouse events sent through a component's own window, as the window system
// would: the framework turns them into presses, drags, double clicks and
// drags and drops. The component must be on the desktop.
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& c) : component (c) {}

    void move (juce::Point<float> p) { send (p, {}); }
    void down (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void drag (juce::Point<float> p) { send (p, juce::ModifierKeys::leftButtonModifier); }
    void up (juce::Point<float> p) { send (p, {}); }

    void click (juce::Point<float> p)
    {
        down (p);
        up (p);
    }

    // Lets time pass, so the next press starts a new click count.
    void pause (int ms) { time += ms; }

    // Time between events; a double click needs its two clicks close together.
    int stepMs = 30;

private:
    void send (juce::Point<float> p, juce::ModifierKeys buttons)
    {
        time += stepMs;
        // Buttons ask where the pointer really is, so it goes there too.
        testsupport::holdThePointer();
        juce::Desktop::setMousePosition (component.localPointToGlobal (p).roundToInt());
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, buttons, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& component;
    juce::int64 time = juce::Time::currentTimeMillis();
};

class MixEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { state = std::make_unique<AppState>(); }

    tunelark::Library& library() { return state->library; }

    // A library track as the analysis leaves it, without reading any audio.
    tunelark::Track& addTrack (const juce::String& id, double seconds, std::optional<double> bpm = 120.0, const juce::String& key = {},
                               const juce::String& title = {})
    {
        tunelark::Track t;
        t.id = id;
        t.title = title.isNotEmpty() ? title : "Track " + id;
        t.artist = "Artist " + id;
        t.path = temp.file (id + ".wav").getFullPathName();
        t.duration = seconds;
        t.bpm = bpm;
        t.key = key;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        library().tracks.push_back (t);
        library().waveforms[id] = std::make_shared<const tunelark::Waveform> (beatWaveform (seconds));
        return library().tracks.back();
    }

    // A stored mix of these tracks, in this order, and open.
    tunelark::Mix& addMix (const juce::String& name, const juce::StringArray& trackIds)
    {
        tunelark::Mix mix;
        mix.id = tunelark::newRecordId();
        mix.name = name;
        library().mixes.push_back (mix);
        auto& stored = library().mixes.back();
        for (const auto& id : trackIds)
            library().appendEntry (stored, id);
        state->openMixId = stored.id;
        return stored;
    }

    // Imports files and waits for the program's own analysis of them.
    bool importAndAnalyse (const juce::Array<juce::File>& files)
    {
        library().importFiles (files);
        return testsupport::pumpUntil ([&] { return library().analysesRunning == 0; }, 120000);
    }

    tunelark::Track* trackAt (const juce::File& file)
    {
        for (auto& t : library().tracks)
            if (juce::File (t.path) == file)
                return &t;
        return nullptr;
    }

    MixEditorController& controller()
    {
        if (controllerPtr == nullptr)
            controllerPtr = std::make_unique<MixEditorController> (*state);
        return *controllerPtr;
    }

    MixEditorScreen& makeScreen (int w = 1440, int h = 820)
    {
        screen = std::make_unique<MixEditorScreen> (*state);
        screen->stopTimer();
        screen->setSize (w, h);
        return *screen;
    }

    // The screen in a window of its own, for events through the window system.
    bool putOnDesktop()
    {
        if (testsupport::processDisplay().isEmpty())
            return false;
        window.setSize (screen->getWidth(), screen->getHeight());
        window.addAndMakeVisible (*screen);
        window.addToDesktop (0);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        return window.getPeer() != nullptr;
    }

    // A short real WAV for a track that is to be previewed.
    void writeAudio (const juce::String& id)
    {
        testsupport::writeWav (juce::File (library().findTrack (id)->path), testsupport::makeSines (44100, 44100 * 4, { 220, 330 }, 0.2f),
                               44100);
    }

    testsupport::ScopedDataFolder data;
    testsupport::TempFolder temp;
    std::unique_ptr<AppState> state;
    std::unique_ptr<MixEditorController> controllerPtr;
    std::unique_ptr<MixEditorScreen> screen;
    juce::Component window; // holds the screen on the desktop
};
} // namespace mixtest
