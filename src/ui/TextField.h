#pragma once

// A text field that shows right-to-left text as it reads. JUCE's editor sets
// its text a word at a time from the left, so a Hebrew or Arabic line keeps
// its words in typed order and its caret moves the wrong way inside a word.
// While this field holds such text it draws each line itself, in display
// order, and puts the caret, the selection and the mouse where that order has
// them; left-to-right text is drawn by the editor exactly as before.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class TextField : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    // Where the caret for `index` goes: its x in this field, or the editor's
    // own place when the text holds no right-to-left letter.
    int shownCaretX (int index) const;
    // The text index a point of this field (as drawn) stands for.
    int shownIndexAt (juce::Point<float> point) const;
    // Whether the field draws its text itself now.
    bool showsItsOwnWay() const noexcept { return ownWay; }

    // The caret the look and feel makes for a field: it stands where the
    // field draws the caret's place.
    static juce::CaretComponent* createCaret (juce::Component* keyFocusOwner);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void colourChanged() override;

private:
    struct Placed
    {
        int stored = 0;
        float left = 0, right = 0;
        bool rightToLeft = false;
        int glyph = 0;
        bool drawn = false;
    };
    struct Line
    {
        int start = 0, end = 0;
        int top = 0, height = 0, baseline = 0;
        bool rightToLeft = false;
        std::vector<Placed> chars;
    };
    // The text's lines as the editor wrapped them, each in display order; empty
    // when the field draws nothing itself.
    std::vector<Line> shownLines() const;
    const Line* lineFor (int index, const std::vector<Line>&) const;
    juce::MouseEvent toStored (const juce::MouseEvent&) const;
    void showOwnWay (bool);

    bool ownWay = false, changingColours = false;
    struct Kept
    {
        bool specified = false;
        juce::Colour colour;
    };
    Kept text, highlight, highlightedText;
};
