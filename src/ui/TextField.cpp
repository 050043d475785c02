/*
 * Lays right-to-left text out afresh from the editor's own caret rectangles and draws it over the
 * editor, whose text is made transparent meanwhile. shownLines() builds that layout on each call,
 * and the caret, mouse, arrow keys and painting all read it, so they agree on where a character
 * stands. An empty layout means the editor's own drawing and places apply. paint() switches
 * between the two ways through showOwnWay(), which stores the field's colours and gives them back,
 * and paintOverChildren() then draws with the stored ones.
 */
#include "ui/TextField.h"

#include "ui/FallbackTypeface.h"

#include <cmath>

namespace
{
// Also serves as a mark: colourChanged() takes a colour that differs from this one as newly given.
const juce::Colour invisible{ 0x00000000 };

// Beyond this the editor's own drawing stays: placing each character asks the
// editor for its place, which takes longer the longer the text.
constexpr int longestShownText = 500;

// A shown position holding this has no glyph of its own: shownLines() leaves it out of the
// measured string and gives its stored character zero width, so that character can still be found
// by index.
constexpr juce::juce_wchar mergedLetter = 0xfeff;

class FieldCaret : public juce::CaretComponent
{
public:
    FieldCaret (juce::Component* keyFocusOwner, TextField& f) : juce::CaretComponent (keyFocusOwner), field (&f) {}

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override
    {
        auto area = characterArea;
        if (auto* f = field.getComponent())
        {
            const int index = f->getCaretPosition();
            // Only x moves; line and height stay the editor's. With the editor's place at 40 and
            // the shown one at 72, the area shifts by 32.
            area.translate (f->shownCaretX (index) - f->getCaretRectangleForCharIndex (index).getX(), 0);
        }
        juce::CaretComponent::setCaretPosition (area);
    }

private:
    // Becomes null when the field is deleted, and the caret then goes where the editor asks.
    juce::Component::SafePointer<TextField> field;
};
} // namespace

juce::CaretComponent* TextField::createCaret (juce::Component* keyFocusOwner)
{
    if (auto* field = dynamic_cast<TextField*> (keyFocusOwner))
        return new FieldCaret (keyFocusOwner, *field);
    return new juce::CaretComponent (keyFocusOwner);
}

std::vector<TextField::Line> TextField::shownLines() const
{
    const auto all = getText();
    const int n = all.length();
    // A password field must stay with the editor, since getText() holds the real letters and
    // drawing from it would reveal them.
    if (n == 0 || n > longestShownText || getPasswordCharacter() != 0 || !tunelark::containsRightToLeft (all))
        return {};

    // The editor's own places: each character's left edge and its line.
    std::vector<juce::Rectangle<int>> carets;
    carets.reserve ((size_t) n + 1);
    for (int i = 0; i <= n; ++i)
        carets.push_back (getCaretRectangleForCharIndex (i));

    const auto font = getFont();
    std::vector<Line> lines;
    for (int start = 0; start < n;)
    {
        // A line ends where the caret's y changes: tops of 4, 4, 4, 22, 22 give 0 to 3 and 3 to 5,
        // ends excluded. Starting one past `start` keeps a line from being empty, so the outer
        // loop always advances.
        int end = start + 1;
        while (end < n && carets[(size_t) end].getY() == carets[(size_t) start].getY())
            ++end;

        Line line;
        line.start = start;
        line.end = end;
        line.top = carets[(size_t) start].getY();
        line.height = carets[(size_t) start].getHeight();
        line.baseline = line.top + juce::roundToInt (font.getHeight() - font.getDescent());
        const auto shown = tunelark::showLine (all, start, end);
        line.rightToLeft = shown.paragraphRightToLeft;

        juce::String visible;
        for (auto c : shown.shown)
            if (c != mergedLetter)
                visible += juce::String::charToString (c);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        tunelark::getShownGlyphPositions (font, visible, glyphs, offsets);

        const auto x0 = (float) carets[(size_t) start].getX();
        // Counts glyphs while k counts shown positions; they part at a merged letter. For a
        // letter, a merged one and a letter with offsets 0, 9, 15, the spans are 0 to 9, 9 to 9
        // and 9 to 15.
        int g = 0;
        for (size_t k = 0; k < shown.shown.size(); ++k)
        {
            Placed p;
            p.stored = shown.stored[k];
            p.rightToLeft = shown.rightToLeft[k];
            const auto c = shown.shown[k];
            if (c == mergedLetter || g >= glyphs.size())
            {
                p.left = p.right = x0 + (g < offsets.size() ? offsets[g] : (offsets.isEmpty() ? 0.0f : offsets.getLast()));
            }
            else
            {
                p.left = x0 + offsets[g];
                p.right = x0 + offsets[g + 1];
                p.glyph = glyphs[g];
                // Whitespace keeps its width, for the selection and the mouse, but has nothing to
                // draw.
                p.drawn = !juce::CharacterFunctions::isWhitespace (c);
                ++g;
            }
            line.chars.push_back (p);
        }
        lines.push_back (std::move (line));
        start = end;
    }
    return lines;
}

// The result points into `lines`, so the caller must keep that vector alive while using it.
const TextField::Line* TextField::lineFor (int index, const std::vector<Line>& lines) const
{
    if (lines.empty())
        return nullptr;
    const int y = getCaretRectangleForCharIndex (index).getY();
    for (const auto& line : lines)
        if (line.top == y)
            return &line;
    return &lines.back();
}

int TextField::shownCaretX (int index) const
{
    const auto lines = shownLines();
    const auto* line = lineFor (index, lines);
    if (line == nullptr)
        return getCaretRectangleForCharIndex (index).getX();
    // The caret stands after the character before it, as that one reads: on
    // its left when it reads from the right. At a line's start it stands
    // before the line's first character, as that one reads.
    const auto find = [line] (int stored) -> const Placed*
    {
        for (const auto& p : line->chars)
            if (p.stored == stored)
                return &p;
        return nullptr;
    };
    // If character 4 reads from the right and spans 30 to 38, the caret for index 5 stands at 30.
    if (index > line->start)
        if (const auto* p = find (index - 1))
            return juce::roundToInt (p->rightToLeft ? p->left : p->right);
    if (const auto* p = find (index))
        return juce::roundToInt (p->rightToLeft ? p->right : p->left);
    return getCaretRectangleForCharIndex (index).getX();
}

int TextField::shownIndexAt (juce::Point<float> point) const
{
    const auto lines = shownLines();
    if (lines.empty())
        return getTextIndexAt (point.roundToInt());
    // Starting from the first line, a point above the text falls to it and one below falls to the
    // last.
    const Line* line = &lines.front();
    for (const auto& l : lines)
        if (point.y >= (float) l.top)
            line = &l;

    const Placed* hit = nullptr;
    bool beforeMiddle = false;
    for (const auto& p : line->chars)
    {
        if (p.right <= p.left)
            continue;
        // Relies on the characters running left to right as drawn. The first with any width is
        // taken even for a point left of it, and a point past the end keeps the last.
        if (hit == nullptr || point.x >= p.left)
        {
            hit = &p;
            beforeMiddle = point.x < (p.left + p.right) * 0.5f;
        }
    }
    if (hit == nullptr)
        return line->start;
    // The half of a character nearer its start puts the caret before it.
    const bool nearStart = hit->rightToLeft ? !beforeMiddle : beforeMiddle;
    // With character 7 spanning 20 to 30, a point at 22 gives 7 if it reads from the left and 8 if
    // from the right.
    return nearStart ? hit->stored : hit->stored + 1;
}

// The editor finds indexes by its own layout, so the event is moved to where the editor has the
// index drawn under the pointer.
juce::MouseEvent TextField::toStored (const juce::MouseEvent& e) const
{
    if (getPasswordCharacter() != 0 || !tunelark::containsRightToLeft (getText()))
        return e;
    const auto place = getCaretRectangleForCharIndex (shownIndexAt (e.position));
    return e.withNewPosition (juce::Point<float> ((float) place.getX(), (float) place.getCentreY()));
}

void TextField::showOwnWay (bool on)
{
    // Keeping the colours twice would store the transparent ones over the real ones.
    if (on == ownWay)
        return;
    // ownWay is still true while colours are given back, so without this flag colourChanged()
    // would take each as new and hide it again.
    changingColours = true;
    const auto keep = [this] (int id) { return Kept{ isColourSpecified (id), findColour (id) }; };
    const auto giveBack = [this] (int id, const Kept& kept)
    {
        // A colour the field never had set is removed rather than set, so it goes on following the
        // look and feel.
        if (kept.specified)
            setColour (id, kept.colour);
        else
            removeColour (id);
    };
    if (on)
    {
        text = keep (textColourId);
        highlight = keep (highlightColourId);
        highlightedText = keep (highlightedTextColourId);
        // Text already entered carries its own colour, so changing textColourId alone would leave
        // it visible.
        applyColourToAllText (invisible, true);
        setColour (highlightColourId, invisible);
        setColour (highlightedTextColourId, invisible);
    }
    else
    {
        applyColourToAllText (text.colour, true);
        giveBack (textColourId, text);
        giveBack (highlightColourId, highlight);
        giveBack (highlightedTextColourId, highlightedText);
    }
    ownWay = on;
    changingColours = false;
}

void TextField::colourChanged()
{
    juce::TextEditor::colourChanged();
    if (!ownWay || changingColours)
        return;
    // A colour given while the field draws its text itself is the one it draws with.
    changingColours = true;
    for (auto* kept : { &text, &highlight, &highlightedText })
    {
        const int id = kept == &text ? textColourId : kept == &highlight ? highlightColourId : highlightedTextColourId;
        if (findColour (id) != invisible)
        {
            *kept = Kept{ true, findColour (id) };
            if (id == textColourId)
                applyColourToAllText (invisible, true);
            else
                setColour (id, invisible);
        }
    }
    changingColours = false;
    repaint();
}

void TextField::paint (juce::Graphics& g)
{
    // Before the editor's text is painted, so it is hidden in the same paint.
    showOwnWay (!shownLines().empty());
    juce::TextEditor::paint (g);
}

void TextField::paintOverChildren (juce::Graphics& g)
{
    // paint() has already settled ownWay for this pass, and the editor's hidden text lies beneath.
    if (ownWay)
    {
        const auto lines = shownLines();
        const auto font = getFont();
        const auto selection = getHighlightedRegion();
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (getBorder().subtractedFrom (getLocalBounds()));
        for (const auto& line : lines)
        {
            g.setColour (highlight.colour.withMultipliedAlpha (hasKeyboardFocus (true) ? 1.0f : 0.5f));
            // The selection is a range of stored indexes, so in mixed text it may show as separate
            // blocks. All are filled before any glyph, so none covers a neighbour's overhang.
            for (const auto& p : line.chars)
                if (selection.contains (p.stored) && p.right > p.left)
                    g.fillRect (juce::Rectangle<float> (p.left, (float) line.top, p.right - p.left, (float) line.height));
            for (const auto& p : line.chars)
                if (p.drawn)
                {
                    g.setColour (selection.contains (p.stored) ? highlightedText.colour : text.colour);
                    // The glyph number picks the outline; the space is a filler, and the last
                    // argument keeps it from being skipped as whitespace.
                    juce::PositionedGlyph (font, ' ', p.glyph, p.left, (float) line.baseline, p.right - p.left, false).draw (g);
                }
        }
    }
    juce::TextEditor::paintOverChildren (g);
}

void TextField::mouseDown (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseDown (toStored (e));
}

void TextField::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseDrag (toStored (e));
}

void TextField::mouseUp (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseUp (toStored (e));
}

void TextField::mouseDoubleClick (const juce::MouseEvent& e)
{
    juce::TextEditor::mouseDoubleClick (toStored (e));
}

bool TextField::keyPressed (const juce::KeyPress& key)
{
    // In a line that reads from the right, the arrow keys move the caret the
    // way they point: left goes on through the text, right goes back.
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto lines = shownLines();
        // Modifiers go along unchanged, so extending a selection with shift follows the same swap.
        if (const auto* line = lineFor (getCaretPosition(), lines); line != nullptr && line->rightToLeft)
            return juce::TextEditor::keyPressed (
                juce::KeyPress (code == juce::KeyPress::leftKey ? juce::KeyPress::rightKey : juce::KeyPress::leftKey, key.getModifiers(),
                                key.getTextCharacter()));
    }
    return juce::TextEditor::keyPressed (key);
}
