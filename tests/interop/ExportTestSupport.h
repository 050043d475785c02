#pragma once

#include "app/AppState.h"
#include "support/TestSupport.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

// What the tests of the hardware exports share: finding and reading their
// boxes, fixtures of split tracks, and a library with a display.
namespace exporttest
{
juce::AlertWindow* findBox (const juce::String& title);
bool anyWindowNamed (const juce::String& title);

// A box's text: it describes itself as its title, ". " and its text.
juce::String textOf (juce::AlertWindow& box);

// A dialog's text block, which stands apart from the box's message.
juce::String textBlockOf (juce::AlertWindow& box);

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate);

// A program's output, trimmed; a failing run fails the test.
juce::String run (const juce::StringArray& arguments);

// A picture of a box for TUNELARK_SNAPSHOTS, when it is set.
void saveSnapshot (juce::Component& component, const char* name);

// Every file below a folder, hidden ones too, as paths relative to it.
juce::StringArray filesBelow (const juce::File& folder);

// A reader of a sine at any rate, fractional ones too (which no file format
// JUCE reads here keeps), with silence past its end.
class ToneReader : public juce::AudioFormatReader
{
public:
    ToneReader (double rate, juce::int64 frames, int channels, double frequency);
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;
    float sampleAt (juce::int64 frame) const;

private:
    double frequency;
};

// The folder chooser's window of this title, once it shows; null after 5 s.
juce::Component* waitForWindow (const juce::String& title);

// A library of split tracks in a data folder of its own, and a display for
// the progress window and the boxes. The model files are missing unless a
// test puts them in place.
class ExportTest : public ::testing::Test
{
protected:
    explicit ExportTest (juce::StringArray boxTitlesToClose) : boxTitles (std::move (boxTitlesToClose)) {}

    void SetUp() override;
    void TearDown() override;

    // A library track with this many stems (0, 4 or 6) of the given length,
    // and its own audio file at the given rate and channel count.
    tunelark::Track& addTrack (const juce::String& id, const juce::String& artist, const juce::String& title, int stems,
                               double seconds = 1.0, double fullRate = 44100, int fullChannels = 2);

    // Waits for the box that ends an export, or fails with the error box's text.
    juce::AlertWindow& waitForBox (const char* boxTitle);

    void close (juce::AlertWindow& box, int result = 0);

    // The model files in the data folder, so the separation service queues splits.
    void installModels();

    TunelarkLookAndFeel lookAndFeel;
    testsupport::TempFolder temp;
    std::unique_ptr<testsupport::ScopedDataFolder> data;
    std::unique_ptr<testsupport::ScopedEnv> modelEnv, model6Env;
    std::unique_ptr<AppState> state;

private:
    juce::StringArray boxTitles;
};
} // namespace exporttest
