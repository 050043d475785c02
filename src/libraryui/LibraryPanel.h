#pragma once

#include "libraryui/EmptyLibrary.h"
#include "libraryui/PreviewBar.h"
#include "libraryui/TrackTable.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AppState;

// The library screen's main area: a toolbar with the search field and the
// "New mix" and "Split stems" actions for the selection, the track table (or,
// while the library is empty, the invitation to add music), and the preview
// bar at the foot while a library track is previewed. Files and folders
// dropped on it are imported. Message thread only.
class LibraryPanel : public juce::Component, public juce::FileDragAndDropTarget, public CoveredArea
{
public:
    explicit LibraryPanel (AppState& state);

    AppState& state;
    TrackTable table;
    SearchField searchField{ "Search title, artist, album, label, genre, ISRC or key (8A)" };
    ChromeButton newMixButton{ "New mix", Theme::Icon::magicWand, juce::Colour (0xfffaa63d) };
    ChromeButton splitButton{ "Split stems", Theme::Icon::quarters, juce::Colour (0xffebebeb) };
    EmptyLibrary emptyLibrary;
    PreviewBar previewBar;
    bool fileDragOver = false;

    // Reads the library again: the table or the empty state, the preview bar
    // and the actions for the selection.
    void refresh();
    // Makes a mix of these tracks (none for an empty one), named after the
    // mixes there are, and opens it.
    void createMix (const juce::StringArray& trackIds);
    // Follows the preview player: the bar shows while a library track is
    // previewed, and it and the previewed row repaint.
    void updatePreviewBar();
    // The actions follow the selected tracks.
    void selectionChanged();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    // Its body between the rounded corners' bands is opaque and painted
    // whole (but where the table's rows cover it, as they cover the rest of
    // their part), at whole-number scales.
    juce::RectangleList<int> areaCovered (juce::Graphics&) const override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The toolbar's part of the panel between its rounded corners, where
    // its body is opaque: put down from a picture of it.
    juce::Rectangle<int> toolbarBand() const;
    // How many times that picture was drawn (once for each size and scale).
    int toolbarPicturesDrawn = 0;

private:
    static constexpr float panelRadius = 22.0f;
    static constexpr int toolbarHeight = 48;
    bool previewShown() const;
    // Puts down what the clip reaches of the toolbar's band and leaves it out
    // of the clip; at a scale between whole pixels, nothing.
    void putDownToolbarBand (juce::Graphics& g);
    juce::Image toolbarPicture;
    int toolbarPictureScale = 0;
    juce::Rectangle<int> toolbarPictureOf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};
