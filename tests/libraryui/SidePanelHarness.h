#pragma once

// The deck-side panel over the live decks controller of the program's real
// state, with library records made in code (no audio files unless a test
// loads a deck).

#include "decks/PanelsHarness.h"
#include "libraryui/DeckSidePanel.h"
#include "ui/UiTestSupport.h"

#include <optional>

namespace sidepanel
{
struct TrackRow
{
    juce::String id;
    juce::String title;
    juce::String artist = {};
    juce::String genre = {};
    std::optional<double> bpm = std::nullopt;
    juce::String key = {};
    double duration = 240;
    int rating = 0;
    double energy = 0.5;
};

class SidePanelTest : public deckstest::PanelsTest
{
protected:
    void TearDown() override
    {
        panel.reset();
        PanelsTest::TearDown();
    }

    // A library record without an audio file.
    tunelark::Track& record (const TrackRow& s)
    {
        tunelark::Track t;
        t.id = s.id;
        t.title = s.title;
        t.artist = s.artist;
        t.genre = s.genre;
        t.bpm = s.bpm;
        t.key = s.key;
        t.duration = s.duration;
        t.rating = s.rating;
        t.energy = s.energy;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed;
        state->library.tracks.push_back (t);
        return state->library.tracks.back();
    }

    void records (std::initializer_list<TrackRow> rows)
    {
        for (const auto& s : rows)
            record (s);
    }

    tunelark::Mix& addMix (const juce::String& id, const juce::String& name, const juce::StringArray& trackIds)
    {
        tunelark::Mix mix;
        mix.id = id;
        mix.name = name;
        mix.masterBPM = 124;
        for (const auto& t : trackIds)
        {
            tunelark::MixEntry entry;
            entry.id = id + "-" + t;
            entry.track = t;
            mix.entries.push_back (entry);
        }
        state->library.mixes.push_back (mix);
        return state->library.mixes.back();
    }

    SmartCrate& addCrate (const juce::String& id, const juce::String& name)
    {
        SmartCrate crate;
        crate.id = id;
        crate.name = name;
        state->smartCrates.push_back (crate);
        return state->smartCrates.back();
    }

    juce::PropertiesFile& settings() { return state->settings(); }

    DeckSidePanel& build (int width = 900, int height = 420)
    {
        panel = std::make_unique<DeckSidePanel> (*decks);
        panel->setSize (width, height);
        return *panel;
    }

    // The library list's ids as one text, "a b c".
    juce::String listed() const { return panel->libraryList->ids.joinIntoString (" "); }

    // The text, tick, enabled state and action of each item of a menu, in order.
    struct MenuItem
    {
        juce::String text;
        bool ticked = false, enabled = true;
        std::function<void()> action;
    };
    static std::vector<MenuItem> items (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                continue;
            out.push_back ({ item.text, item.isTicked, item.isEnabled, item.action });
        }
        return out;
    }

    // Chooses the item with this text.
    static bool choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (auto& item : items (menu))
            if (item.text == text && item.action)
            {
                item.action();
                return true;
            }
        return false;
    }

    std::unique_ptr<DeckSidePanel> panel;
};
} // namespace sidepanel
