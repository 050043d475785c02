/*
 * Shows a proposed track order in a call-out box and changes the mix only when Apply is clicked.
 * The constructor fetches the proposal once and counts the positions that differ from the current
 * mix; that count picks the wording and the buttons, and the number of entries sets the height.
 * Painting uses the stored proposal but looks up the current mix and the track details afresh.
 * Both buttons end in dismiss().
 */
#include "mixeditor/AutoOrderPreview.h"

#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour orange{ 0xfff5811f };
}

AutoOrderPreview::AutoOrderPreview (MixEditorController& c)
    : controller (c), applyButton ("Apply", Theme::Icon::check, orange), cancelButton ("Cancel", std::nullopt, juce::Colour (0xffebebeb))
{
    for (auto* b : { &applyButton, &cancelButton })
    {
        b->textHeight = 13.0f;
        b->caps = false;
        addAndMakeVisible (*b);
    }

    proposal = controller.autoOrderProposal();
    // Compares ids position by position, so one relocated track also counts the tracks it shifts:
    // A B C D becoming A C D B gives 3. Without a current mix the count stays 0.
    if (const auto* mix = controller.currentMix())
        for (size_t i = 0; i < proposal.entries.size(); ++i)
            if (i >= mix->entries.size() || proposal.entries[i].id != mix->entries[i].id)
                ++moved;

    applyButton.setVisible (moved > 0);
    cancelButton.label = moved > 0 ? "Cancel" : "OK";
    cancelButton.setTitle (cancelButton.label);

    applyButton.onClick = [this]
    {
        // Passes on the stored proposal rather than asking for a new one, so the mix gets the
        // order that was on show.
        controller.applyOrder (proposal.entries, proposal.masterBpm);
        dismiss();
    };
    cancelButton.onClick = [this] { dismiss(); };

    // Comes last because setting the size runs resized(), which asks the buttons for their ideal
    // widths; their labels and text height have to be in place by then.
    setSize (360, heightFor ((int) proposal.entries.size()));
}

int AutoOrderPreview::heightFor (int n)
{
    // 122 is 72 above the rows, a gap of 6, the 32 button row and the 12 margin below it; past
    // maxRows, 18 more holds the "and ... more" line. Five entries give 242, and thirteen or more
    // give 428.
    return n > maxRows ? 140 + 24 * maxRows : 122 + 24 * juce::jmax (n, 0);
}

void AutoOrderPreview::open (MixEditorController& controller, juce::Rectangle<int> screenArea)
{
    const auto* mix = controller.currentMix();
    if (mix == nullptr || mix->entries.size() < 2)
        return;
    // The call-out box owns the preview and deletes it when it closes.
    juce::CallOutBox::launchAsynchronously (std::make_unique<AutoOrderPreview> (controller), screenArea, nullptr);
}

void AutoOrderPreview::dismiss()
{
    // CallOutBox::dismiss() only posts a message, so the button whose onClick led here still
    // exists when its handler returns.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void AutoOrderPreview::paint (juce::Graphics& g)
{
    const auto W = (float) juce::jmax (getWidth() - 28, 0);
    const auto H = (float) juce::jmax (getHeight() - 24, 0);
    const auto n = (int) proposal.entries.size();

    g.setColour (Theme::text);
    g.setFont (Theme::font (15.0f, 2));
    g.drawText (moved > 0 ? "Auto order" : "Already in the best order", juce::Rectangle<float> (14, 12, W, 20),
                juce::Justification::centredLeft, true);

    g.setColour (Theme::textDim);
    g.setFont (Theme::font (12.0f, 0));
    const auto description = moved > 0 ? juce::String (moved) + " of " + juce::String (n) +
                                             " tracks move, for smooth key and tempo changes. The first stays first."
                                       : juce::String ("Each track already leads into a compatible key and tempo.");
    g.drawFittedText (description, juce::Rectangle<float> (14, 32, W, 34).toNearestInt(), juce::Justification::centredLeft, 2, 1.0f);

    const auto* mix = controller.currentMix();
    auto y = 72.0f;
    const auto bottom = 12.0f + H;
    for (int i = 0; i < juce::jmin (n, maxRows); ++i)
    {
        // Rows shrink to nothing at the bottom margin instead of being drawn past it when the
        // component is shorter than heightFor() asks.
        const auto rowHeight = juce::jlimit (0.0f, 24.0f, bottom - y);
        const auto& entry = proposal.entries[(size_t) i];
        // The same test as the constructor's count, but against the mix as it is at this repaint;
        // with no mix, each row is marked.
        const auto changed = mix == nullptr || (size_t) i >= mix->entries.size() || mix->entries[(size_t) i].id != entry.id;
        const auto* track = controller.library.findTrack (entry.track);
        const juce::Rectangle<float> row (14, y, W, rowHeight);

        if (changed)
        {
            g.setColour (juce::Colour (0x1ff5811f));
            g.fillRect (row);
            g.setColour (orange);
            g.fillRect (row.withWidth (2.0f));
        }
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (16, y, 24, rowHeight), juce::Justification::centred, false);

        // Columns are measured from the right edge. At width 360 the key takes 302 to 346, the
        // tempo 256 to 302 and the title 44 to 252, so the 124 taken off the title's width has to
        // follow any change to these.
        const auto keyColumn = juce::Rectangle<float> (row.getRight() - 44, y, 44, rowHeight);
        Theme::drawKeyBadge (g, track != nullptr ? track->key : juce::String(),
                             juce::Rectangle<float> (40, 16).withCentre (keyColumn.getCentre()), juce::Justification::centred);

        g.setColour (Theme::textDim);
        g.setFont (Theme::font (12.0f, 0));
        const auto tempo = track != nullptr && track->bpm.has_value() ? juce::String (*track->bpm, 1)
                                                                      : juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
        g.drawText (tempo, juce::Rectangle<float> (keyColumn.getX() - 46, y, 46, rowHeight), juce::Justification::centredRight, false);

        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f, changed ? 2 : 0));
        tunelark::drawText (g, track != nullptr ? track->title : juce::String ("Missing"),
                            juce::Rectangle<float> (44, y, juce::jmax (W - 124, 0.0f), rowHeight), juce::Justification::centredLeft, true);
        y += rowHeight;
    }

    if (n > maxRows)
    {
        g.setColour (Theme::textFaint);
        g.setFont (Theme::font (12.0f, 0));
        g.drawText ("and " + juce::String (n - maxRows) + " more", juce::Rectangle<float> (14, y, W, 18), juce::Justification::centredLeft,
                    true);
    }
}

void AutoOrderPreview::resized()
{
    auto content = getLocalBounds().reduced (14, 12);
    auto row = content.removeFromBottom (juce::jmin (content.getHeight(), 32));
    const auto place = [&row] (ChromeButton& b)
    {
        const auto w = juce::jmin (b.getIdealWidth() + 12, row.getWidth());
        b.setBounds (row.removeFromRight (w));
    };
    // Placed from the right, so Cancel or OK keeps the corner whether or not Apply is visible.
    place (cancelButton);
    row.removeFromRight (juce::jmin (8, row.getWidth()));
    place (applyButton);
}
