#pragma once

#include "sampler/groove/GrooveScreen.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class SamplerStudio;

// The groove's phrases, one row each: selecting a row picks the phrase a click
// on an empty bar places, dragging it carries "phrase:" + its id to the lanes,
// and a right-click renames, relinks or deletes it.
class GrooveScreen::PhraseList : public juce::Component, public juce::ListBoxModel
{
public:
    explicit PhraseList (SamplerStudio& studio);
    ~PhraseList() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // The phrase menu of a phrase id, and what its items do.
    juce::PopupMenu phraseMenu (const juce::String& phraseId) const;
    void phraseMenuChosen (int result, const juce::String& phraseId);
    // The edits behind the menu's Rename and Delete.
    void renamePhrase (const juce::String& phraseId, const juce::String& text);
    void deletePhrase (const juce::String& phraseId);
    // The second line of a row: bars and tempo, or the missing-file notice.
    juce::String rowDetail (int row) const;

    std::function<void (juce::String)> onRelink;
    SamplerStudio& studio;
    juce::ListBox list;

    // How the menu and the rename window are put on screen (asynchronously);
    // tests answer them themselves.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> showMenu;
    std::function<void (const juce::String& phraseId)> askForName;

private:
    void openRenameWindow (const juce::String& phraseId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhraseList)
};
