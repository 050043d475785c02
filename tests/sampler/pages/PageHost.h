#pragma once

// The pads screen's part for the sampler pages, in small: one of each page
// over a real studio (on a data folder of its own, its sentences caught),
// refreshed after every change message of the studio as the pads screen
// refreshes them, and a clock the test moves.

#include "sampler/pages/ArpPage.h"
#include "sampler/pages/ModPage.h"
#include "sampler/pages/ShapePage.h"
#include "sampler/pages/StepDetailRow.h"
#include "sampler/pages/SynthPage.h"
#include "sampler/studio/ShapingRig.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <memory>

namespace pagetest
{
// Paints the page on the panel colour, as the pads screen shows it, and saves
// the picture when TUNELARK_PICTURES names a folder.
inline juce::Image shoot (juce::Component& page, int w, int h, const juce::String& name)
{
    page.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w + 24, h + 24, true);
    {
        juce::Graphics g (image);
        g.fillAll (Theme::panel);
        g.setOrigin (12, 12);
        page.paintEntireComponent (g, true);
    }
    uitest::savePicture (image, name);
    return image;
}

class PageHost : public juce::Component, private juce::ChangeListener
{
public:
    PageHost()
    {
        studio = &rig.start();
        studio->clock = [this] { return ms; };
        arp = std::make_unique<samplerui::ArpPage> (*studio);
        mod = std::make_unique<samplerui::ModPage> (*studio);
        shape = std::make_unique<samplerui::ShapePage> (*studio);
        synth = std::make_unique<samplerui::SynthPage> (*studio);
        row = std::make_unique<samplerui::StepDetailRow> (*studio);
        for (juce::Component* page : std::initializer_list<juce::Component*>{ arp.get(), mod.get(), shape.get(), synth.get(), row.get() })
            addAndMakeVisible (page);
        arp->setBounds (0, 0, 320, 300);
        mod->setBounds (0, 0, 900, 260);
        shape->setBounds (0, 0, 320, 258);
        synth->setBounds (0, 0, 360, 484);
        row->setBounds (0, 0, 500, 60);
        studio->addChangeListener (this);
    }

    ~PageHost() override { studio->removeChangeListener (this); }

    // Delivers the studio's pending change message, which refreshes the pages.
    void settle() { studio->dispatchPendingMessages(); }

    // Refreshes as the pads screen does after a change message.
    void refreshPages()
    {
        arp->refresh();
        mod->refresh();
        shape->refresh();
        row->repaint();
    }

    // Gives pad p of bank b a sound (a sample name; nothing need be on disk).
    tunelark::sampler::Pad& soundOn (int b, int p, const juce::String& sample = "hit.wav")
    {
        while ((int) studio->kit.banks.size() <= b)
            studio->kit.banks.emplace_back();
        auto& pad = studio->kit.banks[(size_t) b].pads[(size_t) p];
        pad.sample = sample;
        return pad;
    }

    // Selects a pad of a bank and refreshes the pages, as the pads screen does.
    void select (int b, int p)
    {
        studio->currentBank = b;
        studio->selectedPad = p;
        refreshPages();
    }

    tunelark::sampler::Pad& pad() { return studio->kit.banks[(size_t) studio->currentBank].pads[(size_t) studio->selectedPad]; }
    tunelark::sampler::Bank& bank() { return studio->kit.banks[(size_t) studio->currentBank]; }

    // A drag of a knob or a box: pressed at y0, moved to y, in the control's own coordinates.
    static void press (juce::Component& c, float y = 30.0f) { c.mouseDown (uitest::mouseAt (c, { 10.0f, y })); }
    static void dragTo (juce::Component& c, float y, float y0 = 30.0f) { c.mouseDrag (uitest::mouseAt (c, { 10.0f, y }, { 10.0f, y0 })); }

    shaping::StudioRig rig;
    SamplerStudio* studio = nullptr;
    juce::uint32 ms = 1000000;
    std::unique_ptr<samplerui::ArpPage> arp;
    std::unique_ptr<samplerui::ModPage> mod;
    std::unique_ptr<samplerui::ShapePage> shape;
    std::unique_ptr<samplerui::SynthPage> synth;
    std::unique_ptr<samplerui::StepDetailRow> row;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshPages(); }
};
// The lit key of a choice: -1 for none, -2 when more than one is lit.
inline int litIndex (const samplerui::Choice& c)
{
    int lit = -1, count = 0;
    for (int i = 0; i < c.buttons.size(); ++i)
        if (c.buttons[i]->on)
        {
            lit = i;
            ++count;
        }
    return count > 1 ? -2 : lit;
}
} // namespace pagetest
