#pragma once

// The audio and microphone settings sections over the program's real state,
// its device manager switched to a fake device type whose devices the test
// describes, with or without a live decks controller.

#include "app/AppState.h"
#include "app/Env.h"
#include "decks/AudioSettings.h"
#include "decks/LiveDecks.h"
#include "decks/MicSettings.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "support/FakeDeviceType.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace sectionstest
{
using Spec = testsupport::FakeDeviceType::Spec;

inline std::vector<Spec> fakeDevices()
{
    return {
        { "Two", 2, { "In L", "In R" }, {} },       { "Three", 3, { "A", "B", "C" }, {} },
        { "Four", 4, { "A", "B", "C", "D" }, {} },  { "Five", 5, {}, {} },
        { "Eight", 8, { "A", "B", "C", "D" }, {} }, { "Busy", 8, {}, "The device is in use by another program." },
    };
}

// The texts of a combo box's items and headings, in order; headings in [brackets].
inline juce::StringArray entries (juce::ComboBox& box)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            out.add ("[" + item.text + "]");
        else if (item.itemID != 0)
            out.add (item.text);
    }
    return out;
}

template <typename T>
T& control (juce::Component& section, size_t row)
{
    auto* form = dynamic_cast<SettingsForm*> (&section);
    EXPECT_NE (form, nullptr);
    auto* c = dynamic_cast<T*> (form->getRows().at (row).control);
    EXPECT_NE (c, nullptr) << "row " << row;
    return *c;
}

class SectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state = std::make_unique<AppState>();
        auto& manager = state->engine.deviceManager;
        auto type = std::make_unique<testsupport::FakeDeviceType> (fakeDevices());
        fakeType = type.get();
        manager.addAudioDeviceType (std::move (type));
        manager.setCurrentAudioDeviceType ("Fake", true);
        AudioSettings::registerSection();
        AudioSettings::registerMicSection();
    }

    void TearDown() override
    {
        decks.reset();
        state.reset();
    }

    void makeController()
    {
        decks = std::make_unique<LiveDecks> (*state);
        decks->stopTimer();
    }

    // Opens a fake device with all its outputs, as the user chose it.
    void open (const juce::String& name)
    {
        auto& manager = state->engine.deviceManager;
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = name;
        setup.inputDeviceName = fakeType->getDeviceNames (true).contains (name) ? name : juce::String();
        setup.outputChannels.setRange (0, 8, true);
        setup.useDefaultOutputChannels = false;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    }

    std::unique_ptr<juce::Component> build (const juce::String& group)
    {
        for (const auto& s : SettingsWindow::sections())
            if (s.tab == "General" && s.group == group)
                return s.factory (*state);
        ADD_FAILURE() << "no section " << group;
        return {};
    }

    juce::PropertiesFile& settings() { return state->settings(); }

    testsupport::ScopedDataFolder data;
    std::unique_ptr<AppState> state;
    testsupport::FakeDeviceType* fakeType = nullptr;
    std::unique_ptr<LiveDecks> decks;
};

// Paints a section into an image (no display needed) and, when
// TUNELARK_SNAPSHOTS names a folder, saves it there for a person to look at.
inline juce::Image snapshot (juce::Component& section, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, section.getWidth(), section.getHeight(), true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff191a1d));
        section.paintEntireComponent (g, true);
    }
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    if (folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return image;
}
} // namespace sectionstest
