#pragma once

// What the tests of the track info sheet, its beat-grid editor and its hot-cue
// pads share: the program's real state over a private data folder and an Xvfb
// display, a track to edit, synthetic mouse events, and a way to tell whether
// library.json was written.

#include "app/AppState.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace infosheet
{
class Harness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String noDisplay;
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        data = std::make_unique<testsupport::ScopedDataFolder>();
        state = std::make_unique<AppState>();
        state->library.flushSaves();
    }

    void TearDown() override
    {
        state.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // A track at 120 BPM with its first beat at 0.3 s, one minute long, analysed.
    tunelark::Track& add (const juce::String& id, std::function<void (tunelark::Track&)> more = {})
    {
        tunelark::Track t;
        t.id = id;
        t.title = "Track " + id;
        t.duration = 60;
        t.bpm = 120.0;
        t.firstBeat = 0.3;
        t.analysis = tunelark::AnalysisState::done;
        if (more)
            more (t);
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    tunelark::Track* track (const juce::String& id = "t") { return state->library.findTrack (id); }

    // Forgets library.json, so that wroteLibrary() tells whether anything wrote it since.
    void forgetLibraryFile()
    {
        state->library.flushSaves();
        tunelark::libraryFile().deleteFile();
    }

    // Whether library.json was written since forgetLibraryFile(); forgets it again.
    bool wroteLibrary()
    {
        state->library.flushSaves();
        const bool wrote = tunelark::libraryFile().existsAsFile();
        tunelark::libraryFile().deleteFile();
        return wrote;
    }

    // What library.json holds for a track's field, after the saves so far.
    juce::var stored (const juce::String& id, const char* field)
    {
        state->library.flushSaves();
        const auto json = juce::JSON::parse (tunelark::libraryFile());
        if (const auto* tracks = json["tracks"].getArray())
            for (const auto& t : *tracks)
                if (t["id"].toString() == id)
                    return t[field];
        return {};
    }

    TunelarkLookAndFeel lookAndFeel;
    testsupport::TempFolder temp;
    std::unique_ptr<testsupport::ScopedDataFolder> data;
    std::unique_ptr<AppState> state;
};

// A mouse event on a component at a point, pressed at another.
inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods = {},
                               int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, down, now, clicks, dragged);
}

// A press at one point, drags through the others, and a release at the last.
inline void pressDragRelease (juce::Component& c, juce::Point<float> down, std::initializer_list<juce::Point<float>> through,
                              juce::ModifierKeys mods = {})
{
    const auto left = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouse (c, down, down, left));
    auto last = down;
    for (const auto p : through)
    {
        c.mouseDrag (mouse (c, p, down, left, 1, true));
        last = p;
    }
    c.mouseUp (mouse (c, last, down, left, 1, through.size() > 0));
}
} // namespace infosheet
