/*
 * Lays out and paints a settings page as a stack of rows: labelled controls, live values, wide
 * controls and wrapped notes. The add methods only append rows, and resized() then places the
 * controls while paint() draws the text and lines. Both walk the same rows with the same
 * Row::heightFor, so a height changed in one place only would part the text from its controls.
 * Rows added after the form has its size need another resized().
 */
#include "settings/SettingsForm.h"

#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
// Used for both measuring and drawing, so the height reserved for a note fits the text painted in
// it.
juce::TextLayout noteLayout (const juce::String& note, int width)
{
    juce::AttributedString text;
    text.append (note, Theme::font (12.0f, 0), Theme::textMuted);
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // A form too narrow for any text still lays it out, a letter a line.
    tunelark::createLayout (layout, text, (float) juce::jmax (1, width - 2 * SettingsForm::margin));
    return layout;
}
} // namespace

int SettingsForm::Row::heightFor (int width) const
{
    if (note.isEmpty())
        return height;
    // A note's height depends on the width. A layout 30.4 high is rounded up to 31 and becomes 47
    // with its padding.
    return (int) std::ceil (noteLayout (note, width).getHeight()) + 16;
}

// Controls that are members of a derived section are already destroyed here, so the pointers in
// the rows must not be followed.
SettingsForm::~SettingsForm()
{
    // The kept components go first, in the order they came; the rows only point at them.
    for (auto& component : owned)
        component.reset();
    owned.clear();
    rows.clear();
}

void SettingsForm::addRow (const juce::String& label, juce::Component* control, int controlWidth, int height)
{
    Row row;
    row.label = label;
    row.control = control;
    row.controlWidth = controlWidth;
    row.height = height;
    rows.push_back (std::move (row));
    if (control != nullptr)
        addAndMakeVisible (*control);
}

void SettingsForm::addActionRow (const juce::String& label, std::function<juce::String()> action, juce::Colour colour)
{
    Row row;
    row.label = label;
    row.height = 44;
    row.action = std::move (action);
    row.actionColour = colour;
    rows.push_back (std::move (row));
}

void SettingsForm::addWideRow (juce::Component* control, int height, int width)
{
    Row row;
    row.control = control;
    row.controlWidth = width;
    row.height = height;
    row.fullWidth = true;
    rows.push_back (std::move (row));
    if (control != nullptr)
        addAndMakeVisible (*control);
}

void SettingsForm::addNote (const juce::String& text)
{
    Row row;
    row.note = text;
    rows.push_back (std::move (row));
}

// This only takes ownership; the component is shown by passing it to addRow or addWideRow as well.
void SettingsForm::keepComponent (std::unique_ptr<juce::Component> component)
{
    owned.push_back (std::move (component));
}

int SettingsForm::heightFor (int width) const
{
    int total = 0;
    for (const auto& row : rows)
        total += row.heightFor (width);
    return total;
}

void SettingsForm::resized()
{
    const int width = getWidth();
    const int d = width - 2 * margin;
    int y = 0;
    for (const auto& row : rows)
    {
        const int rowHeight = row.heightFor (width);
        if (row.control != nullptr)
        {
            if (row.fullWidth)
            {
                // With d at 260, a width of 200 is kept, while 300 or 0 fills the whole 260.
                const int w = row.controlWidth > 0 && row.controlWidth <= d ? row.controlWidth : juce::jmax (0, d);
                row.control->setBounds (margin, y + 4, w, juce::jmax (0, row.height - 8));
            }
            else
            {
                // With d at 400 a control gets at most 260, and 200 if it names no width.
                const int e = row.controlWidth <= 0 ? d / 2 : juce::jmin (row.controlWidth, d / 2 + 60);
                const int f = row.height >= 42 ? 30 : row.height - 12;
                // Controls sit at the right edge. In a form so narrow that the control is wider
                // than d, it is centred over the content instead.
                const int x = e <= d ? width - margin - e : margin + (d - e) / 2;
                row.control->setBounds (x, y + (row.height - f) / 2, juce::jmax (0, e), juce::jmax (0, f));
            }
        }
        y += rowHeight;
    }
}

void SettingsForm::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int d = width - 2 * margin;
    int y = 0;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int rowHeight = row.heightFor (width);

        // Notes get no line above them, so they read as part of the row before.
        if (i > 0 && row.note.isEmpty())
        {
            g.setColour (Theme::hairline);
            g.fillRect (margin, y, juce::jmax (0, d), 1);
        }

        if (row.note.isNotEmpty())
        {
            noteLayout (row.note, width)
                .draw (g, juce::Rectangle<int> (margin, y + 4, juce::jmax (0, d), juce::jmax (0, rowHeight - 4)).toFloat());
        }
        else
        {
            if (row.label.isNotEmpty())
            {
                // Uses the width resized() gave the control: with d at 400, a 44 wide switch
                // leaves the label 346.
                int w = d - (row.control != nullptr ? row.control->getWidth() + 10 : 0);
                if (w < 1)
                    w = 0;
                g.setColour (juce::Colours::white);
                g.setFont (Theme::font (14.0f, 0));
                g.drawText (row.label, margin, y, w, rowHeight, juce::Justification::centredLeft, true);
            }
            if (row.action)
            {
                g.setColour (row.actionColour);
                g.setFont (Theme::font (14.0f, 0));
                // The value is asked for at each paint, so it is current but should be cheap to
                // get.
                tunelark::drawText (g, row.action(), juce::Rectangle<int> (margin, y, juce::jmax (0, d), rowHeight),
                                    juce::Justification::centredRight, true);
            }
        }
        y += rowHeight;
    }
}
