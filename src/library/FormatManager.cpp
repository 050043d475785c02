#include "library/FormatManager.h"

#include "platform/FFmpegAudioFormat.h"

namespace tunelark
{
std::unique_ptr<juce::AudioFormatManager> makeFormatManager()
{
    auto manager = std::make_unique<juce::AudioFormatManager>();
    manager->registerBasicFormats();
    manager->registerFormat (new FFmpegAudioFormat(), false);
    return manager;
}

juce::AudioFormatManager& sharedFormatManager()
{
    // A function-local static is made exactly once even under racing first
    // calls; it is leaked on purpose so threads running at exit still find it.
    static juce::AudioFormatManager* const manager = makeFormatManager().release();
    return *manager;
}
} // namespace tunelark
