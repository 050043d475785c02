/*
 * Lists the groove's phrases and carries out renaming, relinking and deleting from a right-click
 * menu. Rows are read straight from studio.groove.phrases, with no copy kept here, so a row number
 * is checked against that list before it is used. A click is turned into a phrase id at once, and
 * the menu, the rename window and the actions pass the id on, since rows may shift while one of
 * them is open. Renaming and deleting end by marking the studio dirty and sending its change
 * message.
 */
#include "sampler/groove/GroovePhraseList.h"

#include "sampler/studio/SamplerStudio.h"
#include "ui/ErrorBox.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <algorithm>

using namespace tunelark::sampler;

GrooveScreen::PhraseList::PhraseList (SamplerStudio& s) : studio (s)
{
    list.setModel (this);
    list.setRowHeight (42);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);

    // The two steps that wait for the user are held in replaceable functions, so another handler
    // can stand in for the menu or the window. The menu is copied because showing it needs a
    // non-const object.
    showMenu = [] (const juce::PopupMenu& menu, std::function<void (int)> chosen)
    {
        auto shown = menu;
        shown.showMenuAsync (juce::PopupMenu::Options(), std::move (chosen));
    };
    askForName = [this] (const juce::String& id) { openRenameWindow (id); };
}

GrooveScreen::PhraseList::~PhraseList()
{
    // The list keeps a raw pointer to this object as its model, so the link is cut before the
    // object goes.
    list.setModel (nullptr);
}

void GrooveScreen::PhraseList::resized()
{
    // The list ends at a row's end, so that no phrase shows cut at the bottom;
    // the hint of an empty list is drawn over the whole component.
    const int h = getHeight(), whole = h - h % std::max (1, list.getRowHeight());
    // A height of 200 with 42 px rows gives 168, four full rows; below one row the full height is
    // used, as a list of zero height would show nothing.
    list.setBounds (0, 0, getWidth(), whole > 0 ? whole : h);
}

void GrooveScreen::PhraseList::paint (juce::Graphics& g)
{
    if (!studio.groove.phrases.empty())
        return;
    g.setColour (Theme::textFaint);
    g.setFont (Theme::font (12.0f, 0));
    g.drawFittedText ("No phrases yet. Record the master or the pads, or add bars of a track from your library.",
                      juce::Rectangle<int> (10, 10, std::max (getWidth() - 20, 0), std::max (getHeight() - 20, 0)),
                      juce::Justification::centredTop, 4);
}

int GrooveScreen::PhraseList::getNumRows()
{
    return (int) studio.groove.phrases.size();
}

juce::String GrooveScreen::PhraseList::rowDetail (int row) const
{
    if (row < 0 || row >= (int) studio.groove.phrases.size())
        return {};
    const auto& p = studio.groove.phrases[(size_t) row];
    if (studio.missingPhrases.count (p.id) > 0)
        return "FILE MISSING  right-click to relink";
    return juce::String (p.bars) + (p.bars == 1 ? " bar" : " bars") + "  " + juce::String (p.bpm, 1) + " BPM";
}

void GrooveScreen::PhraseList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) studio.groove.phrases.size())
        return;
    const auto& p = studio.groove.phrases[(size_t) row];
    const float w = (float) width, h = (float) height;
    const float innerW = std::max (w - 4.0f, 0.0f), innerH = std::max (h - 2.0f, 0.0f);

    g.setColour (selected ? Theme::red.withAlpha ((juce::uint8) 0x38) : Theme::control.withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (2.0f, 1.0f, innerW, innerH, 6.0f);
    if (selected)
    {
        g.setColour (Theme::red);
        g.fillRoundedRectangle (2.0f, 1.0f, 3.0f, innerH, 1.5f);
    }

    const float tw = std::max (innerW - 20.0f, 0.0f);
    const float th = std::max (innerH - 8.0f, 0.0f);
    g.setColour (Theme::text);
    g.setFont (Theme::font (13.0f, 2));
    tunelark::drawText (g, p.name, juce::Rectangle<float> (12.0f, 5.0f, tw, 0.55f * th), juce::Justification::bottomLeft, true);

    const bool missing = studio.missingPhrases.count (p.id) > 0;
    g.setColour (missing ? Theme::red : Theme::textFaint);
    g.setFont (Theme::monoFont (11.0f, 0));
    g.drawText (rowDetail (row), juce::Rectangle<float> (12.0f, 5.0f + 0.55f * th, tw, 0.45f * th), juce::Justification::topLeft, true);
}

void GrooveScreen::PhraseList::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu() || row < 0 || row >= (int) studio.groove.phrases.size())
        return;
    const auto id = studio.groove.phrases[(size_t) row].id;
    // The menu answers later, when this component may already be deleted; the safe pointer is then
    // null and the choice is dropped.
    if (showMenu)
        showMenu (phraseMenu (id), [safe = juce::Component::SafePointer<PhraseList> (this), id] (int result)
                  {
                      if (auto* self = safe.getComponent())
                          self->phraseMenuChosen (result, id);
                  });
}

void GrooveScreen::PhraseList::selectedRowsChanged (int lastRowSelected)
{
    // Losing the selection reports -1, which leaves studio.selectedPhrase as it was.
    if (lastRowSelected >= 0 && lastRowSelected < (int) studio.groove.phrases.size())
        studio.selectedPhrase = studio.groove.phrases[(size_t) lastRowSelected].id;
}

juce::var GrooveScreen::PhraseList::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty())
        return {};
    const int row = rows[0];
    if (row < 0 || row >= (int) studio.groove.phrases.size())
        return {};
    // Just the first selected row is dragged, as text: the prefix, then the phrase's id.
    return juce::var ("phrase:" + studio.groove.phrases[(size_t) row].id);
}

juce::PopupMenu GrooveScreen::PhraseList::phraseMenu (const juce::String& id) const
{
    juce::PopupMenu menu;
    // The item numbers are the ones phraseMenuChosen tests for; a dismissed menu returns 0, which
    // matches none of them, so nothing happens.
    menu.addItem (1, juce::String::fromUTF8 ("Rename\xe2\x80\xa6"));
    menu.addItem (3, juce::String::fromUTF8 ("Relink the missing file\xe2\x80\xa6"), studio.missingPhrases.count (id) > 0);
    menu.addItem (2, "Delete phrase");
    return menu;
}

void GrooveScreen::PhraseList::phraseMenuChosen (int result, const juce::String& id)
{
    if (result == 1)
    {
        if (askForName)
            askForName (id);
    }
    else if (result == 3)
    {
        if (onRelink)
            onRelink (id);
    }
    else if (result == 2)
    {
        deletePhrase (id);
    }
}

void GrooveScreen::PhraseList::openRenameWindow (const juce::String& id)
{
    auto* window = new juce::AlertWindow ("Rename phrase", {}, juce::MessageBoxIconType::NoIcon, tunelark::boxHost());
    for (const auto& p : studio.groove.phrases)
        if (p.id == id)
        {
            window->addTextEditor ("name", p.name);
            break;
        }
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The closing true hands the window to the modal manager, which deletes it after the callback
    // has run, so the callback may still read the editor and nothing here should delete the
    // window.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [safe = juce::Component::SafePointer<PhraseList> (this), window, id] (int result)
                                       {
                                           auto* self = safe.getComponent();
                                           if (self == nullptr || result != 1)
                                               return;
                                           // If no phrase had this id, the window has no editor;
                                           // the empty text then leaves the names as they are.
                                           const auto* editor = window->getTextEditor ("name");
                                           self->renamePhrase (id, editor != nullptr ? editor->getText() : juce::String());
                                       }),
                             true);
}

void GrooveScreen::PhraseList::renamePhrase (const juce::String& id, const juce::String& text)
{
    studio.pushGrooveUndo ({});
    const auto name = text.trim();
    if (name.isNotEmpty())
        for (auto& p : studio.groove.phrases)
            if (p.id == id)
                p.name = name;
    studio.dirty = true;
    studio.sendChangeMessage();
}

void GrooveScreen::PhraseList::deletePhrase (const juce::String& id)
{
    auto& groove = studio.groove;
    if (const auto found = std::find_if (groove.phrases.begin(), groove.phrases.end(), [&id] (const Phrase& p) { return p.id == id; });
        found != groove.phrases.end())
    {
        // The undo step is taken first, while the phrase and its clips are still in the groove.
        // The files are handed over before the erase below, which invalidates found.
        studio.pushGrooveUndo ({});
        studio.trashPhraseFile (found->file);
        for (const auto& layer : found->layers)
            studio.trashPhraseFile (layer);
    }
    groove.phrases.erase (std::remove_if (groove.phrases.begin(), groove.phrases.end(), [&id] (const Phrase& p) { return p.id == id; }),
                          groove.phrases.end());
    // Clips that kept the id would stay in the lanes with no phrase behind them, drawn as "?".
    for (auto& track : groove.tracks)
        track.clips.erase (std::remove_if (track.clips.begin(), track.clips.end(), [&id] (const Clip& c) { return c.phrase == id; }),
                           track.clips.end());
    if (studio.selectedPhrase == id)
        studio.selectedPhrase = {};
    // Rebuilt after the phrase and its clips are gone, so that the arrangement is made from the
    // reduced groove.
    studio.rebuildArrangement();
    studio.dirty = true;
    studio.sendChangeMessage();
}
