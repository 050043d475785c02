#pragma once

#include "sampler/pages/SamplerControls.h"
#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

class SamplerStudio;

namespace samplerui
{
// The kit's song: banks in order with their repeats, played, looped or
// stopped by the pad engine; one card per entry, the playing one lit.
class SongPage : public juce::Component
{
public:
    explicit SongPage (SamplerStudio& studio);
    ~SongPage() override;

    void refresh();
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void resized() override;

    // Cards per row at a page width; the status text of the song.
    static int columns (int width);
    juce::String statusText() const;
    // The play button's click, and a bank menu's result for entry i.
    void play();
    void addBank();
    void toggleLoop();
    juce::PopupMenu bankMenu (int entry) const;
    void applyBank (int entry, int result);

    SamplerStudio& studio;
    ChromeButton playButton{ "Play song", 5, juce::Colour (0xffe53935) };
    ChromeButton addButton{ "Add bank A", 0, juce::Colour (0xffebebeb) };
    Toggle loopKey{ "Loop", juce::Colour (0xff40d77a) };
    juce::Label status;
    int shownEntry = -2; // written by the screen's timer

private:
    int playingEntry() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SongPage)
};
} // namespace samplerui
