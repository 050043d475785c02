#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SamplerStudio;

// The groove exported once as a WAV into the library, and missing phrase
// files relinked from a file the user picks (with the missing siblings
// found beside it). Message thread only.
namespace grooveexport
{
// "Groove " + tempo rounded + " BPM " + the local time as %Y-%m-%d %H.%M.%S + ".wav".
juce::String exportFileName (double bpm, juce::Time when);

// The file a new export is written to: the name itself, or, when a file of
// that name is there already (an export made in the same second), the
// first free "name (2).wav", "name (3).wav"...
juce::File freshFile (const juce::File& folder, const juce::String& name);

// Without the limiter a render that peaks above 0.98 is scaled down to 0.98;
// with it the render is left as the limiter made it.
void holdPeak (juce::AudioBuffer<float>& audio, bool limiterOn);

// Renders the whole groove with its master section, writes it into the
// export folder and imports it into the library; the file written, or a
// default File when nothing was (the user told).
juce::File exportGroove (SamplerStudio& studio);

// The export's completion: an information box for a file that is there.
void tellExported (const juce::File& file);

// Relinks the phrase from the chosen file and any other missing phrase whose
// file lies beside it; the number of phrases that play again (0 when the
// phrase or the file was refused). Tells the outcome.
int relinkFrom (SamplerStudio& studio, const juce::String& phraseId, const juce::File& chosen);

// The relink chooser of a screen: at most one, replaced by the next relink.
class Relinker
{
public:
    explicit Relinker (SamplerStudio& studio);
    ~Relinker();

    // Opens the chooser for the phrase; returns at once.
    void relink (const juce::String& phraseId);

    // What the chooser's completion does with its results.
    void complete (const juce::String& phraseId, const juce::Array<juce::File>& results);

    // Launches a chooser with its completion; tests replace it to stand in for the user.
    static std::function<void (juce::FileChooser&, std::function<void (const juce::FileChooser&)>)> launch;

    std::unique_ptr<juce::FileChooser> chooser;
    juce::String title; // the open chooser's

private:
    SamplerStudio& studio;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (Relinker)
};
} // namespace grooveexport
