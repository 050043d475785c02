// Where the track info sheet puts its children and what it paints itself:
// the header, captions, the first-beat line, the stem summary and the boxes
// behind its text fields.

#include "libraryui/TrackInfoSheet.h"

#include "app/AppState.h"
#include "library/ArtworkCache.h"
#include "library/StemKind.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

using tunelark::StemKind;
using tunelark::Track;

namespace
{
const juce::Colour textColour{ 0xffc4c7cd };
const juce::Colour dimColour{ 0xff8a8e96 };
const juce::Colour lightAccent{ 0xff8cc9f2 };
const juce::Colour accentColour{ 0xff2f7cf6 };

juce::Colour stemColour (StemKind kind)
{
    // Indexed by the enum's numeric value, in step with the label table in stemLabel. A value
    // outside 0 to 5 falls back to entry 3 here and there, so an unknown kind gets the "Other"
    // label with its matching dot.
    static const juce::uint32 colours[] = { 0xffffd14c, 0xff8cc9f2, 0xffff6138, 0xff7de678, 0xfff578c7, 0xffa88fff };
    const auto k = (int) kind;
    return juce::Colour (colours[k >= 0 && k < 6 ? k : 3]);
}

const char* stemLabel (StemKind kind)
{
    static const char* labels[] = { "Vox", "Drums", "Bass", "Other", "Guitar", "Piano" };
    const auto k = (int) kind;
    return labels[k >= 0 && k < 6 ? k : 3];
}

// stemSummary measures the labels with this font and paint draws them with it. If the two
// differed, the reserved widths would no longer fit and labels would be cut or spaced unevenly.
juce::Font summaryFont()
{
    return Theme::font (11.0f, 0);
}

// The rounded box behind an editor, with the focus outline when it is being typed in.
void drawEditorBox (juce::Graphics& g, const juce::TextEditor& editor, bool alwaysDim)
{
    // Passing true also counts focus held by a child of the editor.
    const bool focused = editor.hasKeyboardFocus (true);
    const auto r = editor.getBounds().toFloat();
    // alwaysDim holds back only the brighter fill; the focus outline below is drawn either way.
    g.setColour (juce::Colour (!alwaysDim && focused ? 0x1affffffu : 0x0fffffffu));
    g.fillRoundedRectangle (r, 5.0f);
    if (focused)
    {
        g.setColour (accentColour);
        g.drawRoundedRectangle (
            { r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) }, 5.0f, 2.0f);
    }
}
} // namespace

// Slices the content area from the top down, so the order of the removeFrom calls is the layout,
// and a changed height moves everything below it. The slices above the buttons add up to 702; with
// 30 for the button row and 48 for the margins the sheet needs a height of 780. A taller sheet
// gets its spare space above the buttons, while a shorter one squeezes the button row first. The
// areas kept in members are where paint later puts its captions and texts.
void TrackInfoSheet::resized()
{
    const int W = std::max (0, getWidth() - 48), H = std::max (0, getHeight() - 48);
    juce::Rectangle<int> content (24, 24, W, H);

    content.removeFromTop (78); // the header is painted
    beatGridEditor.setBounds (content.removeFromTop (180));
    content.removeFromTop (16);

    auto tempoRow = content.removeFromTop (66);
    const int y0 = tempoRow.getY();
    tempoArea = tempoRow.removeFromLeft (290);
    // The 20 above the controls leaves room for the 12 high caption that paint draws at the top of
    // each area.
    bpmEditor.setBounds (24, y0 + 20, 80, 28);
    for (int i = 0; i < 4; ++i)
        tempoButtons[(size_t) i].setBounds (110 + 48 * i, y0 + 20, 42, 28);
    tempoRow.removeFromLeft (20);
    downbeatArea = tempoRow.removeFromLeft (200);
    for (int i = 0; i < 4; ++i)
        downbeatButtons[(size_t) i].setBounds (downbeatArea.getX() + 48 * i, y0 + 20, 42, 28);
    tempoRow.removeFromLeft (20);
    // The key area gets whatever width is left: 290, 20, 200 and 20 go first, so a W of 672 leaves
    // 142 and the box takes its full 140.
    keyArea = tempoRow;
    keyBox.setBounds (keyArea.getX(), y0 + 20, std::min (keyArea.getWidth(), 140), 28);

    content.removeFromTop (14);
    infoRow = content.removeFromTop (12);
    content.removeFromTop (12);

    const auto block = content.removeFromTop (216);
    const int u = block.getY();
    // Two equal columns with a gap of 12 between them.
    const int A = (W - 12) / 2;
    for (auto& field : fields)
    {
        // The 92 is the label strip left of each editor, where paint draws the label 84 wide with
        // a gap of 8. With W at 672, A is 330, so an editor in column 1 starts at 458, is 238 wide
        // and ends at 696, the right edge of the content. A field spanning both columns takes the
        // full width, and the year gets a fixed 70. Rows are 36 apart, so the block of 216 holds
        // six.
        const int width = field->span == 2 ? W - 92 : (field->text == nullptr ? 70 : A - 92);
        field->editor.setBounds (116 + (A + 12) * field->column, u + 36 * field->row, std::max (width, 0), 28);
    }

    const auto link = content.removeFromTop (22);
    sourceLink.setBounds (116, link.getY(), std::max (W - 92, 0), link.getHeight());
    content.removeFromTop (12);
    hotCuesRow = content.removeFromTop (12);
    content.removeFromTop (8);
    hotCuePads.setBounds (content.removeFromTop (44));
    content.removeFromTop (10);

    auto buttons = content.removeFromBottom (30);
    // "Done" is cut off first, so it keeps its width when space is short. The row needs 638 in
    // all; below that the last button placed, the fixed grid one, shrinks first.
    doneButton.setBounds (buttons.removeFromRight (70));
    redetectButton.setBounds (buttons.removeFromLeft (190));
    buttons.removeFromLeft (10);
    rereadButton.setBounds (buttons.removeFromLeft (124));
    buttons.removeFromLeft (10);
    helpButton.setBounds (buttons.removeFromLeft (30));
    buttons.removeFromLeft (10);
    autoCuesButton.setBounds (buttons.removeFromLeft (90));
    buttons.removeFromLeft (8);
    fixedGridButton.setBounds (buttons.removeFromLeft (96));
}

void TrackInfoSheet::focusOfChildComponentChanged (FocusChangeType)
{
    // The focus outlines are painted by the sheet, not by the editors, so a focus change has to
    // redraw the sheet.
    repaint();
}

std::vector<TrackInfoSheet::SummaryPiece> TrackInfoSheet::stemSummary (const Track& track, juce::Rectangle<int> row)
{
    std::vector<SummaryPiece> pieces;
    const auto r = row.toFloat();
    // The text boxes are 14 high and centred on the row, so on the 12 high info row they stick out
    // by 1 above and below.
    const auto textY = r.getY() + (r.getHeight() - 14.0f) / 2.0f;
    const int n = track.stemCount;
    // A track marked ready but with no stems counts as not split.
    if (track.stemStatus != tunelark::StemStatus::ready || n <= 0)
    {
        const auto text = track.stemStatus == tunelark::StemStatus::splitting
                              ? juce::String (juce::CharPointer_UTF8 ("Splitting stems\xe2\x80\xa6"))
                              : juce::String ("Stems not split");
        pieces.push_back ({ text, { r.getX(), textY, r.getWidth(), 14.0f }, dimColour });
        return pieces;
    }

    const auto font = summaryFont();
    auto right = r.getRight();
    // Reads right by reference, so it gives the space still free after each piece. Capping widths
    // with it keeps the labels from running past the row's left edge.
    const auto room = [&] { return std::max (right - r.getX(), 0.0f); };
    const auto kinds = tunelark::stemKindsFor (n);
    // Placed from the right edge inwards, so walking the kinds backwards makes them read in their
    // own order from left to right, each dot just before its label.
    for (auto k = kinds.rbegin(); k != kinds.rend(); ++k)
    {
        const juce::String label (stemLabel (*k));
        const auto L = std::min (room(), font.getStringWidthFloat (label) + 2.0f);
        pieces.push_back ({ label, { right - L, textY, L, 14.0f }, textColour });
        right -= L;
        const auto slot = std::min (room(), 10.0f);
        // The 7 wide dot is centred in a slot of 10, leaving 1.5 on each side.
        pieces.push_back ({ {}, { right - slot + (slot - 7.0f) / 2.0f, r.getY() + 3.5f, 7.0f, 7.0f }, stemColour (*k) });
        right -= slot;
        right -= std::min (room(), 8.0f);
    }
    // Comes last because it takes what the stems left over. paint aligns it right, so it ends
    // beside the first dot.
    pieces.push_back ({ juce::String (n) + " stems:", { r.getX(), textY, room(), 14.0f }, dimColour });
    return pieces;
}

void TrackInfoSheet::paint (juce::Graphics& g)
{
    // Looked up afresh on each paint, since the track may have left the library; then nothing is
    // drawn.
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr)
        return;
    const int w = getWidth();
    const int W = std::max (0, w - 48), H = std::max (0, getHeight() - 48);

    // Header: artwork, then the text column with the key badge at its right end.
    auto* cache = ArtworkCache::getInstance();
    drawArtwork (g, juce::Rectangle<int> (24, 24, std::min (W, 64), std::min (H, 64)).toFloat(),
                 cache != nullptr ? cache->forTrack (trackId) : juce::Image());
    const int x = 24 + std::min (W, 64) + 14;
    const int rest = std::max (0, 24 + W - x);
    // The badge's space is set aside even for a track without a key, so the title's width doesn't
    // depend on it. At a sheet width of 720, x is 102 and rest is 594, which leaves 494 for the
    // text.
    const int badge = std::min (rest, 100);
    const int textWidth = rest - badge;
    if (track->camelotKey())
        Theme::drawKeyBadge (g, track->key, juce::Rectangle<int> (x + textWidth, 24, badge, 34).toFloat(),
                             juce::Justification::centredRight);

    // Lies inside the box set aside for the badge: at a width of 720 the button spans 606 to 632
    // and the box 596 to 696, with the badge aligned to its right end.
    const juce::Rectangle<float> button ((float) w - 114.0f, 28.0f, 26.0f, 26.0f);
    const bool playing = state.preview.currentTrackId() == trackId && state.preview.isPlaying();
    const bool over = isMouseOver (true) && button.contains (getMouseXYRelative().toFloat());
    g.setColour (lightAccent.withAlpha (playing ? 1.0f : (over ? 0.7f : 0.55f)));
    g.fillEllipse (button);
    const auto icon = button.reduced (0.3f * 26.0f);
    Theme::drawIcon (g, playing ? Theme::Icon::pause : Theme::Icon::play, playing ? icon : icon.translated (1.0f, 0.0f),
                     juce::Colour (0xb2000000), 1.5f);

    // The three header lines share the artwork's height of 64: 30 for the title, 20 for the artist
    // line and the remaining 14 for the licence. On a very low sheet the lower lines shrink to
    // nothing first.
    const int t = std::min (H, 30), m = std::min (H, 64);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 4));
    // Kept for getTooltipAt, which finds no header, and so gives no tooltip, until the first paint
    // has set these boxes.
    headerTitle = { x, 24, textWidth, t };
    tunelark::drawText (g, track->title, headerTitle, juce::Justification::bottomLeft, true);
    const int a = std::min (m - t, 20);
    g.setColour (textColour);
    g.setFont (Theme::font (14.0f, 0));
    headerByLine = { x, 24 + t, textWidth, a };
    tunelark::drawText (g, track->artistAndAlbum(), headerByLine, juce::Justification::centredLeft, true);
    if (track->license.isNotEmpty())
    {
        g.setColour (lightAccent);
        g.setFont (Theme::font (11.5f, 2));
        g.drawText (track->license, juce::Rectangle<int> (x, 24 + t + a, textWidth, std::min (m - t - a, 16)),
                    juce::Justification::centredLeft, true);
    }

    const auto caption = [&g] (const juce::String& text, juce::Rectangle<int> area)
    {
        Theme::drawCaption (g, text, area.withHeight (std::min (area.getHeight(), 12)).toFloat(), juce::Justification::centredLeft,
                            textColour, 9.0f);
    };
    caption ("Tempo", tempoArea);
    caption ("Downbeat", downbeatArea);
    caption ("Key", keyArea);

    g.setColour (dimColour);
    g.setFont (Theme::font (11.5f, 0));
    // Starts 4 below the downbeat buttons, which end at 48, and reaches 68, so it uses 2 of the
    // gap of 14 under the 66 high row.
    g.drawText ("First beat at " + juce::String (track->firstBeat, 3) + " s",
                juce::Rectangle<int> (downbeatArea.getX(), downbeatArea.getY() + 52, downbeatArea.getWidth(), 16),
                juce::Justification::centredLeft, true);

    caption ("Info", infoRow);
    g.setFont (summaryFont());
    for (const auto& piece : stemSummary (*track, infoRow))
    {
        g.setColour (piece.colour);
        if (piece.text.isEmpty())
            g.fillEllipse (piece.bounds);
        else
            tunelark::drawText (g, piece.text, piece.bounds, juce::Justification::centredRight, true);
    }

    for (const auto& field : fields)
    {
        // Drawn from the editor's current bounds, so box and label follow whatever resized set.
        drawEditorBox (g, field->editor, false);
        const auto e = field->editor.getBounds();
        g.setColour (dimColour);
        g.setFont (Theme::font (14.0f, 0));
        g.drawText (field->label, juce::Rectangle<int> (e.getX() - 92, e.getY(), 84, e.getHeight()), juce::Justification::centredRight,
                    true);
    }
    drawEditorBox (g, bpmEditor, true);

    caption ("Hot cues", hotCuesRow);
    g.setColour (dimColour);
    g.setFont (Theme::font (11.0f, 0));
    // Shares its row with the caption, which is aligned left while this is aligned right.
    g.drawText ("Click to set or jump, right-click to rename or clear", hotCuesRow, juce::Justification::centredRight, true);
}

juce::String TrackInfoSheet::getTooltipAt (juce::Point<int> position)
{
    const auto* track = state.library.findTrack (trackId);
    if (track == nullptr || !headerTitle.getUnion (headerByLine).contains (position))
        return {};
    const auto by = track->artistAndAlbum();
    // The fonts must match those paint uses for the two lines, or the tooltip would misjudge
    // whether a line is cut. One cut line is enough to show both.
    if (tunelark::showsWhole (track->title, Theme::font (22.0f, 4), (float) headerTitle.getWidth()) &&
        tunelark::showsWhole (by, Theme::font (14.0f, 0), (float) headerByLine.getWidth()))
        return {};
    return track->title + (by.isNotEmpty() ? "\n" + by : juce::String());
}
