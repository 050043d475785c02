#pragma once

// The program's real state for the library screen's tests, on a private X
// display with a fresh data folder and stand-in model files, so splits can
// be queued without a real model.

#include "app/AppState.h"
#include "support/AudioFixtures.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace testsupport
{
class LibraryStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String noDisplay;
        if (processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        data = std::make_unique<ScopedDataFolder>();
        const auto models = data->folder().getChildFile ("Models");
        models.createDirectory();
        for (const auto* name : { "htdemucs.onnx", "htdemucs_6s.onnx" })
            models.getChildFile (name).replaceWithText ("a model");
        modelEnv = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL", models.getChildFile ("htdemucs.onnx").getFullPathName());
        model6Env = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL_6S", models.getChildFile ("htdemucs_6s.onnx").getFullPathName());
        state = std::make_unique<AppState>();
        // The model files above are stand-ins: a split asked for ends at once,
        // as a stopped one, instead of failing with a warning box over the screen.
        StemServiceProbe::onSplitStarting (state->stems, [] (const juce::String&, const juce::File&, int) {});
    }

    void TearDown() override
    {
        release();
        state.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // What a test builds over the state goes before it.
    virtual void release() {}

    tunelark::Track& add (const juce::String& id, const juce::String& title, std::function<void (tunelark::Track&)> more = {})
    {
        tunelark::Track t;
        t.id = id;
        t.title = title;
        t.analysis = tunelark::AnalysisState::done;
        t.addedAt = juce::Time (1700000000000 + 1000 * (juce::int64) state->library.tracks.size());
        if (more)
            more (t);
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    // A readable file of this length for the track; the transport learns a
    // device rate, as no audio device runs here.
    void giveAudio (tunelark::Track& t, double seconds = 2.0, double rate = 44100.0)
    {
        const auto file = temp.file (t.id + ".wav");
        const int frames = (int) (seconds * rate);
        EXPECT_TRUE (writeWav (file, makeSines (rate, frames, { 330.0 }), rate));
        t.path = file.getFullPathName();
        t.duration = seconds;
        state->preview.getTransport().prepareToPlay (512, 44100.0);
    }

    TunelarkLookAndFeel lookAndFeel;
    TempFolder temp;
    std::unique_ptr<ScopedEnv> modelEnv, model6Env;
    std::unique_ptr<ScopedDataFolder> data;
    std::unique_ptr<AppState> state;
};
} // namespace testsupport
