#include "libraryui/LibraryPanel.h"

#include "app/AppState.h"

LibraryPanel::LibraryPanel (AppState& s) : state (s), table (s)
{
    addAndMakeVisible (searchField);
    addAndMakeVisible (table);
    searchField.onChange = [this] (const juce::String& text) {
        table.search = text.trim();
        table.refresh();
    };
    table.onNewMix = [this] (const juce::StringArray& ids) { createMix (ids); };
}

void LibraryPanel::refresh() { table.refresh(); }

void LibraryPanel::createMix (const juce::StringArray& trackIds)
{
    const auto mix = state.library.createMix ("New mix", trackIds);
    if (mix.id.isNotEmpty())
        state.openMix (mix.id);
}

void LibraryPanel::updatePreviewBar() { table.repaintPreviewRow(); }

void LibraryPanel::resized()
{
    auto area = getLocalBounds();
    searchField.setBounds (area.removeFromTop (40).reduced (0, 4));
    table.setBounds (area);
}
