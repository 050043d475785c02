#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SamplerStudio;

// Exporting the groove into the library, and relinking a phrase's missing file.
namespace grooveexport
{
// Renders the groove once into a WAV in the library; the file, or none on failure.
juce::File exportGroove (SamplerStudio& studio);
// Tells the user where the export went (nothing for none).
void tellExported (const juce::File& file);

// Asks for a replacement file of a missing phrase and takes it over.
class Relinker
{
public:
    explicit Relinker (SamplerStudio& studio);
    ~Relinker();
    void relink (const juce::String& phraseId);

    SamplerStudio& studio;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace grooveexport
