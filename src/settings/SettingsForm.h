#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The base of almost every settings section: rows of a label and a control,
// label and value rows, full-width rows and wrapped notes, stacked and drawn
// by one set of rules so sections written by different parts look alike.
class SettingsForm : public juce::Component
{
public:
    struct Row
    {
        juce::String label;                   // empty for wide rows and notes
        juce::Component* control = nullptr;   // not owned by the row
        int controlWidth = 0;                 // 0 or less: the default
        int height = 44;                      // ignored for notes
        std::function<juce::String()> action; // value rows: the text at the right, asked at every paint
        juce::Colour actionColour;
        juce::String note; // notes: the wrapped text
        bool fullWidth = false;

        // The row's height in a form this wide.
        int heightFor (int width) const;
    };

    SettingsForm() = default;
    ~SettingsForm() override;

    // A label at the left and the control at the right; the control becomes a visible child.
    void addRow (const juce::String& label, juce::Component* control, int controlWidth = 0, int height = 44);

    // A 44-high row with the label at the left and the function's current text at the right.
    void addActionRow (const juce::String& label, std::function<juce::String()> action, juce::Colour colour);

    // A control from the left margin; width 0 or less spans the form.
    void addWideRow (juce::Component* control, int height, int width = 0);

    // A wrapped explanatory note.
    void addNote (const juce::String& text);

    // The form owns the component from now on (a row or the section adds it as a child).
    void keepComponent (std::unique_ptr<juce::Component> component);

    // The sum of the rows' heights in a form this wide.
    int heightFor (int width) const;

    const std::vector<Row>& getRows() const { return rows; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The side margins.
    static constexpr int margin = 14;

private:
    std::vector<Row> rows;
    std::vector<std::unique_ptr<juce::Component>> owned;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsForm)
};
