#pragma once

// The pads screen's part for the mix pages, in small: the pages over a real
// studio, refreshed after each change message and fed meters by tick() as the
// pads screen's 33 ms timer feeds them.

#include "sampler/pages/BusPage.h"
#include "sampler/pages/MixerPage.h"
#include "sampler/pages/PageHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace pagetest
{
class MixPagesHost : public PageHost
{
public:
    MixPagesHost()
    {
        mixer = std::make_unique<samplerui::MixerPage> (*studio);
        addAndMakeVisible (*mixer);
        mixer->setBounds (0, 0, 960, 300);
        bus = std::make_unique<samplerui::BusPage> (*studio);
        addAndMakeVisible (*bus);
        bus->setBounds (0, 0, 960, 300);
        studio->addChangeListener (&refresher);
    }

    ~MixPagesHost() override { studio->removeChangeListener (&refresher); }

    // Refreshes the mix pages as the pads screen does after a change message.
    void refreshMixPages() { bus->refresh(); }

    // One tick of the pads screen's timer.
    void tick()
    {
        for (int p = 0; p < 16; ++p)
        {
            const int slot = studio->currentBank * 16 + p;
            mixer->levels[p] = std::max (mixer->levels[p] * 0.82f, slot < 416 ? studio->padEngine.padPeak (slot) : 0.0f);
        }
        mixer->repaint();
        for (int k = 0; k < 4; ++k)
        {
            auto& meter = *bus->meters[k];
            meter.level = std::max (studio->padEngine.busPeaks[(size_t) k].exchange (0.0f), meter.level * 0.85f);
            meter.repaint();
        }
    }

    // A sine at half scale on pad p of the current bank, through the studio.
    void sineOn (int p, int bus, const juce::String& name = "Tone")
    {
        tunelark::sampler::Audio audio;
        audio.sampleRate = 48000;
        audio.buffer.setSize (2, 96000);
        for (int i = 0; i < 96000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
        const auto file = studio->saveSample (audio, "sine");
        studio->editPad (p,
                         [&] (tunelark::sampler::Pad& pad)
                         {
                             pad.sample = file;
                             pad.name = name;
                             pad.bus = bus;
                             pad.gain = 1;
                             pad.shape.decay = 4;
                         });
        settle();
    }

    std::unique_ptr<samplerui::MixerPage> mixer;
    std::unique_ptr<samplerui::BusPage> bus;

private:
    struct Refresher : juce::ChangeListener
    {
        explicit Refresher (MixPagesHost& h) : host (h) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { host.refreshMixPages(); }
        MixPagesHost& host;
    } refresher{ *this };
};
} // namespace pagetest
