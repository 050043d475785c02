#include "libraryui/LibraryPanel.h"

#include "app/AppState.h"
#include "ui/CoveredArea.h"
#include "ui/Theme.h"

#include <cmath>

LibraryPanel::LibraryPanel (AppState& s) : state (s), table (s), emptyLibrary (s), previewBar (s)
{
    setComponentID ("LibraryPanel");
    newMixButton.setTooltip ("Order the selected tracks for a smooth, in-key mix and open it in the Mix editor");
    splitButton.setTooltip ("Separate vocals, drums, bass and other for the selected tracks");

    addAndMakeVisible (searchField);
    addChildComponent (newMixButton);
    addChildComponent (splitButton);
    addAndMakeVisible (table);
    addChildComponent (emptyLibrary);
    addChildComponent (previewBar);

    searchField.onChange = [this] (const juce::String& text)
    {
        table.search = text.trim();
        table.refresh();
    };
    newMixButton.onClick = [this] { createMix (table.selectedIds()); };
    splitButton.onClick = [this] { state.stems.split (table.selectedIds(), state.stems.stemCount(), false); };
    table.onSelectionChanged = [this] { selectionChanged(); };
    table.onNewMix = [this] (const juce::StringArray& ids) { createMix (ids); };
}

void LibraryPanel::refresh()
{
    const bool empty = state.library.tracks.empty();
    table.setVisible (!empty);
    emptyLibrary.setVisible (empty);
    table.refresh();
    updatePreviewBar();
    selectionChanged();
}

void LibraryPanel::createMix (const juce::StringArray& trackIds)
{
    const auto name = "Mix " + juce::String ((int) state.library.mixes.size() + 1);
    const auto mix = state.library.createMix (name, trackIds);
    if (mix.id.isNotEmpty())
        state.openMix (mix.id);
}

bool LibraryPanel::previewShown() const
{
    const auto& id = state.preview.currentTrackId();
    return id.isNotEmpty() && state.library.findTrack (id) != nullptr;
}

void LibraryPanel::updatePreviewBar()
{
    const bool show = previewShown();
    if (show != previewBar.isVisible())
    {
        previewBar.setVisible (show);
        resized();
    }
    previewBar.repaint();
    table.repaintPreviewRow();
}

void LibraryPanel::selectionChanged()
{
    const auto ids = table.selectedIds();
    const bool wasShown = newMixButton.isVisible(), splitWasShown = splitButton.isVisible();
    newMixButton.setVisible (!ids.isEmpty());
    // Moving the selection (Page Down) mostly keeps the count: the button is
    // repainted, and the toolbar laid out, only when something changed.
    const auto label = "New mix from " + juce::String (ids.size());
    const bool relabelled = label != newMixButton.label;
    if (relabelled)
    {
        newMixButton.label = label;
        newMixButton.repaint();
    }

    bool anyToSplit = false;
    for (const auto& id : ids)
        if (const auto* track = state.library.findTrack (id))
            if (track->stemStatus != tunelark::StemStatus::ready && !state.stems.isSplitting (id))
            {
                anyToSplit = true;
                break;
            }
    splitButton.setVisible (anyToSplit);
    if (relabelled || wasShown != newMixButton.isVisible() || splitWasShown != anyToSplit)
        resized();
}

void LibraryPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int toolbar = juce::jmin (H, toolbarHeight);
    int left = 14;
    int right = 14 + juce::jmax (W - 28, 0); // the usable width's right end

    for (auto* button : { &newMixButton, &splitButton })
    {
        if (!button->isVisible())
            continue;
        const int w = juce::jmin (button->getIdealWidth(), right - left);
        button->setBounds (right - w, (toolbar - 30) / 2, w, 30);
        right -= w;
        right -= juce::jmin (10, right - left);
    }
    searchField.setBounds (left, (toolbar - 26) / 2, right - left, 26);

    auto content = juce::Rectangle<int> (0, 0, W, H).withTrimmedTop (juce::jmin (H, toolbar + 1));
    if (previewBar.isVisible())
        previewBar.setBounds (content.removeFromBottom (juce::jmin (content.getHeight(), 48)));
    content.removeFromBottom (juce::jmin (content.getHeight(), 12));
    table.setBounds (content);
    emptyLibrary.setBounds (content);

    // The panel's edge and rounded corners lie under the table's sides and
    // foot; its rows are painted over them as they always were. In a corner
    // that is only where the rounding and its edge line reach on each line,
    // so a row whose foot lies in the corner's plain body is still put down
    // from its picture.
    const int r = (int) std::ceil (panelRadius) + 2;
    juce::RectangleList<int> edge;
    const auto add = [&] (juce::Rectangle<int> part) { edge.add (part.getIntersection (content).translated (-content.getX(), -content.getY())); };
    for (const auto& part : { juce::Rectangle<int> (0, 0, 2, H), { W - 2, 0, 2, H }, { 0, 0, W, 2 }, { 0, H - 2, W, 2 } })
        add (part);
    for (int line = 0; line < r; ++line)
    {
        // Where the edge line's inner side is at its farthest from the side
        // on this line (the rounding's centre is a radius in from both sides).
        const float dy = juce::jmax (0.0f, panelRadius - (float) line), edgeRadius = panelRadius - 0.5f;
        const float inner = panelRadius + 0.5f - std::sqrt (juce::jmax (0.0f, edgeRadius * edgeRadius - dy * dy));
        const int width = juce::jlimit (2, r, (int) std::ceil (inner + 0.01f));
        for (const int y : { line, H - 1 - line })
        {
            add ({ 0, y, width, 1 });
            add ({ W - width, y, width, 1 });
        }
    }
    table.setAreaPaintedFresh (edge);
}

void LibraryPanel::paint (juce::Graphics& g)
{
    Theme::setPanelRadius (*this, panelRadius);
    {
        // Rows put down from their pictures cover the body under them whole.
        const juce::Graphics::ScopedSaveState saved (g);
        excludeCoveredAreas (g, *this);
        putDownToolbarBand (g);
        if (!g.isClipEmpty())
            Theme::drawPanel (g, getLocalBounds().toFloat(), panelRadius);
    }
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, toolbarHeight, getWidth(), 1);
}

juce::Rectangle<int> LibraryPanel::toolbarBand() const
{
    const int corners = (int) std::ceil (panelRadius) + 1;
    if (getWidth() < 2 * corners + 8 || getHeight() < toolbarHeight + corners)
        return {};
    return { corners, 0, getWidth() - 2 * corners, toolbarHeight };
}

// When the split button comes or goes with the selection (as it does while
// Page Down moves it), the search field is laid out again and the panel is
// repainted under it: there its body has a sheen and an edge, a gradient and
// two paths to draw, where a picture of it is only copied.
void LibraryPanel::putDownToolbarBand (juce::Graphics& g)
{
    const auto band = toolbarBand();
    const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int scale = juce::roundToInt (physical);
    if (band.isEmpty() || scale < 1 || std::abs (physical - (float) scale) > 1.0e-4f || !g.getClipBounds().intersects (band))
        return;

    // The edge's shade runs down the panel's height: the picture is of one size.
    if (toolbarPictureScale != scale || toolbarPictureOf != getLocalBounds())
    {
        // A pixel wider all round than what is put down: a shape cut by a
        // clip loses a little of its last pixel there.
        const auto drawn = band.expanded (1);
        toolbarPicture = juce::Image (juce::Image::RGB, drawn.getWidth() * scale, drawn.getHeight() * scale, true);
        toolbarPictureScale = scale;
        toolbarPictureOf = getLocalBounds();
        const auto context = getLookAndFeel().createGraphicsContext (toolbarPicture, {}, toolbarPicture.getBounds());
        juce::Graphics pg (*context);
        pg.addTransform (juce::AffineTransform::translation ((float) -drawn.getX(), (float) -drawn.getY()).scaled ((float) scale));
        Theme::drawPanel (pg, getLocalBounds().toFloat(), panelRadius);
        ++toolbarPicturesDrawn;
    }
    {
        const juce::Graphics::ScopedSaveState saved (g);
        if (g.reduceClipRegion (band))
        {
            g.setOpacity (1.0f);
            g.drawImageTransformed (toolbarPicture, juce::AffineTransform::scale (1.0f / (float) scale)
                                                        .translated ((float) band.getX() - 1.0f, (float) band.getY() - 1.0f));
        }
    }
    g.excludeClipRegion (band);
}

juce::RectangleList<int> LibraryPanel::areaCovered (juce::Graphics& g) const
{
    // At a scale between whole pixels its sides fall between pixels and blend.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale < 1.0f || std::abs (scale - std::round (scale)) > 1.0e-4f)
        return {};
    // The renderer leaves the body's last column on the right a level short
    // of opaque.
    const int corners = (int) std::ceil (panelRadius) + 1;
    juce::RectangleList<int> covered (getLocalBounds().reduced (0, corners).withTrimmedRight (1));
    if (table.isVisible())
        for (const auto& r : table.areaCovered (g))
            covered.add ((r + table.getPosition()).getIntersection (table.getBounds()));
    return covered;
}

void LibraryPanel::paintOverChildren (juce::Graphics& g)
{
    if (!fileDragOver)
        return;
    g.setColour (juce::Colour (0xff40d77a));
    g.drawRoundedRectangle ({ 1.5f, 1.5f, juce::jmax ((float) getWidth() - 3.0f, 0.0f), juce::jmax ((float) getHeight() - 3.0f, 0.0f) },
                            panelRadius, 2.0f);
}

bool LibraryPanel::isInterestedInFileDrag (const juce::StringArray&)
{
    return true;
}

void LibraryPanel::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void LibraryPanel::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void LibraryPanel::filesDropped (const juce::StringArray& files, int, int)
{
    fileDragOver = false;
    repaint();
    juce::Array<juce::File> items;
    for (const auto& path : files)
        if (juce::File::isAbsolutePath (path))
            items.add (juce::File (path));
    // The import flow, so a dropped rekordbox XML, playlist or Serato folder is read as such.
    state.importFiles (items);
}
