#pragma once

// The generate page in a small host over a real studio in a data folder of
// its own, on a kit of named drum pads (WAVs made by sox), a melodic pad and
// a locked one. Menus, seeds, errors and outcome boxes are caught here.

#include "sampler/studio/StudioHarness.h"

#include "library/DataFolder.h"
#include "sampler/pages/GeneratePage.h"
#include "ui/TunelarkLookAndFeel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace generatetest
{
// The backdrop the pads screen gives its pages and panels, for pictures.
struct Backdrop : juce::Component
{
    static inline const juce::Colour colour{ 0xFF141518 };
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
};

inline juce::File samplesFolder()
{
    return tunelark::appDataFolder().getChildFile ("Sampler").getChildFile ("Samples");
}

class GeneratePageTest : public studiotest::StudioTest
{
protected:
    void SetUp() override
    {
        // The process's display, and JUCE's forgiving X error handlers: on a
        // server without a window manager the window atoms don't exist yet.
        juce::String noDisplay;
        const bool haveDisplay = testsupport::processDisplay (&noDisplay).isNotEmpty();
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        StudioTest::SetUp();
        savedRandom = samplerui::GeneratePage::nextRandom;
        savedMenu = samplerui::GeneratePage::showMenu;
        savedMessage = SamplerStudio::showMessage;
        savedNotice = SamplerStudio::showNotice;
        samplerui::GeneratePage::nextRandom = [this]
        {
            const auto v = randoms.empty() ? 12345u : randoms.front();
            if (!randoms.empty())
                randoms.pop_front();
            return v;
        };
        samplerui::GeneratePage::showMenu = [this] (juce::PopupMenu& menu, juce::Component& anchor, std::function<void (int)> answer)
        {
            lastMenu = menu;
            menuAnchor = &anchor;
            pendingAnswer = std::move (answer);
        };
        SamplerStudio::showMessage = [this] (const juce::String& m) { errors.add (m); };
        SamplerStudio::showNotice = [this] (const juce::String& title, const juce::String& text) { notices.add (title + ": " + text); };
        if (!haveDisplay)
            GTEST_SKIP() << noDisplay;
    }

    void TearDown() override
    {
        page.reset();
        samplerui::GeneratePage::nextRandom = savedRandom;
        samplerui::GeneratePage::showMenu = savedMenu;
        SamplerStudio::showMessage = savedMessage;
        SamplerStudio::showNotice = savedNotice;
        StudioTest::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // A WAV made by sox in the samples folder; false when sox isn't there.
    static bool soxSound (const juce::String& name, const juce::StringArray& synth)
    {
        samplesFolder().createDirectory();
        juce::StringArray args{ "sox",  "-n", "-r", "48000", "-c", "2", "-b", "16", samplesFolder().getChildFile (name).getFullPathName(),
                                "synth" };
        args.addArray (synth);
        return testsupport::runProgram (args);
    }

    // Pads 1..3 drums (kick, snare, hat), pad 4 a melodic instrument, pad 6
    // a sound the generator is told to leave alone; the rest empty.
    void makeKit()
    {
        ASSERT_TRUE (soxSound ("kick.wav", { "0.3", "sine", "60", "fade", "0", "0.3", "0.25" }));
        ASSERT_TRUE (soxSound ("snare.wav", { "0.25", "whitenoise", "fade", "0", "0.25", "0.2" }));
        ASSERT_TRUE (soxSound ("hat.wav", { "0.06", "whitenoise", "highpass", "8000" }));
        ASSERT_TRUE (soxSound ("perc.wav", { "0.2", "square", "800" }));
        auto& pads = bank().pads;
        const char* names[] = { "Kick", "Snare", "Hat" };
        const char* files[] = { "kick.wav", "snare.wav", "hat.wav" };
        for (int p = 0; p < 3; ++p)
        {
            pads[(size_t) p].name = names[p];
            pads[(size_t) p].sample = files[p];
        }
        pads[3].name = "Keys";
        pads[3].instrument = tunelark::sampler::Instrument{ 1, {} };
        pads[3].sourceKey = "5A";
        pads[5].name = "Perc";
        pads[5].sample = "perc.wav";
        studio->generateOptions.lockedPads = 1u << 5;
        studio->pushSamplesToEngine();
        studio->pushPatternToEngine();
        studio->pushMixToEngine();
    }

    samplerui::GeneratePage& makePage (int width = 900, int height = 130)
    {
        page = std::make_unique<samplerui::GeneratePage> (*studio);
        page->setSize (width, height);
        return *page;
    }

    // Answers the menu shown last, as the user would pick (0: dismissed).
    void answerMenu (int id)
    {
        ASSERT_TRUE (pendingAnswer != nullptr);
        auto answer = std::move (pendingAnswer);
        pendingAnswer = nullptr;
        answer (id);
    }

    // The items of the menu shown last: id, text, ticked, enabled.
    struct Item
    {
        int id;
        juce::String text;
        bool ticked, enabled;
    };
    std::vector<Item> menuItems() const
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (lastMenu); it.next();)
        {
            const auto& i = it.getItem();
            if (!i.isSeparator)
                items.push_back ({ i.itemID, i.text, i.isTicked, i.isEnabled });
        }
        return items;
    }

    void deliver()
    {
        changes();
        testsupport::pumpFor (20);
    }

    TunelarkLookAndFeel lookAndFeel;
    std::unique_ptr<testsupport::ScopedEnv> displayEnv;
    std::unique_ptr<samplerui::GeneratePage> page;
    std::deque<std::uint32_t> randoms;
    juce::PopupMenu lastMenu;
    juce::Component* menuAnchor = nullptr;
    std::function<void (int)> pendingAnswer;
    juce::StringArray errors, notices;

private:
    std::function<std::uint32_t()> savedRandom;
    std::function<void (juce::PopupMenu&, juce::Component&, std::function<void (int)>)> savedMenu;
    std::function<void (const juce::String&)> savedMessage;
    std::function<void (const juce::String&, const juce::String&)> savedNotice;
};
} // namespace generatetest
