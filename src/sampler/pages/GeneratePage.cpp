/*
 * Lets the user pick one of eight generator modes, set its values and write the result into the
 * kit. The settings live in the studio's generateOptions and not in the page: the controls write
 * to them, and refresh() copies them back whenever the studio reports a change. setMode() stores
 * the mode and then lays the page out, which also decides which controls are visible. generate()
 * makes sure there is a seed and then hands over to the studio, the texture button or the rebound
 * window; undoGeneration() puts back the banks from the studio's undo stack. The menus answer
 * later through a replaceable function, so their callbacks first check that the page still exists.
 */
#include "sampler/pages/GeneratePage.h"

#include "app/AppState.h"
#include "sampler/generators/GenVocabulary.h"
#include "sampler/generators/PatternGenerator.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <algorithm>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    const juce::Colour grey (0xFFA0A3AA);
    const juce::Colour dim (0xFF8A8E96);
    const juce::Colour divider (0xFF383A40);

    // In the order of the mode numbers. The constructor gives the first four to modesA and the
    // rest to modesB, so a new order here must follow the modes.
    const char* const modeTips[] = {
        "Drums: a beat in a style, from the pads' names and sounds",
        "Pulses: evenly spread hits on a few pads, each with its own cycle",
        "Melody or bassline: the selected pad at notes of a scale",
        "Chords: a progression on the selected pad and spare pads, or arpeggiated",
        "Variations: 1 to 3 versions of this bank's pattern on the next banks",
        "Vocal chops: a rhythm over chopped pads",
        "Rebound: bouncing balls play the pads; capture a few bars",
        "Texture: a new sound made of tiny grains of the selected pad",
    };

    // Either source counts, so a pad with an instrument and no sample is not listed as empty in
    // the lock menu.
    bool hasSound (const Pad& pad)
    {
        return pad.sample.isNotEmpty() || pad.instrument.has_value();
    }

    // A caption change, drawn at once.
    void setCaption (ChromeButton& button, const juce::String& text)
    {
        // refresh() sets every caption at each studio change, so an unchanged one returns here
        // without a repaint.
        if (button.label == text)
            return;
        button.label = text;
        // The component title is what screen readers announce, so it has to change together with
        // the visible label.
        button.setTitle (text);
        button.repaint();
    }

    // Two Choices acting as one list: a pick in one darkens the other.
    void link (Choice& first, Choice& second, std::function<void (int)> pick)
    {
        // Read once, so the first Choice must already have its buttons. Each callback also keeps a
        // reference to the other Choice, so both must live equally long.
        const int n = first.buttons.size();
        first.onChange = [&second, pick] (int i)
        {
            // -1 selects nothing, which leaves a single button lit across the pair.
            second.setSelected (-1);
            pick (i);
        };
        second.onChange = [&first, pick, n] (int i)
        {
            first.setSelected (-1);
            // The second list carries on where the first ends: with four buttons in the first,
            // index 2 in the second is reported as 6.
            pick (n + i);
        };
    }

    // Lights the pair from a value of the joined list; one outside it lights nothing.
    void lightPair (Choice& first, Choice& second, int value, int count)
    {
        const int n = first.buttons.size();
        // The unsigned cast turns a negative value into a huge one, which is then capped at count.
        // With four buttons in the first and a count of 8, value 5 lights button 1 of the second,
        // while -1 becomes 8 and asks for index 4, one past its last.
        const auto v = (int) std::min ((unsigned int) value, (unsigned int) count);
        first.setSelected (v < n ? v : -1);
        second.setSelected (v < n ? -1 : v - n);
    }

    // Lays controls left to right from the row's left, each at most `w` wide
    // with a gap of at most 8 after it.
    void placeRow (juce::Rectangle<int> row, std::initializer_list<juce::Component*> controls, int w)
    {
        // A narrow row serves the first controls first. In 200 px with w at 90 the widths are 90,
        // 90 and 4, and anything after that gets zero.
        for (auto* c : controls)
        {
            c->setBounds (row.removeFromLeft (std::min (w, row.getWidth())));
            row.removeFromLeft (std::min (8, row.getWidth()));
        }
    }

    // Takes a strip of height h off the top of the area and returns it. The area itself shrinks,
    // so the order of the calls is the order down the page.
    juce::Rectangle<int> cut (juce::Rectangle<int>& area, int h)
    {
        return area.removeFromTop (std::min (h, area.getHeight()));
    }

    // Like cut(), for a gap nobody needs the rectangle of.
    void skip (juce::Rectangle<int>& area, int h)
    {
        area.removeFromTop (std::min (h, area.getHeight()));
    }
} // namespace

// A replaceable function, so a fixed source of numbers can be put in to make the seeds repeatable.
std::function<std::uint32_t()> GeneratePage::nextRandom = [] { return (std::uint32_t) juce::Random::getSystemRandom().nextInt(); };

// Every menu of the page opens through this, so a replacement can look at the menu and answer
// without a screen. The default returns at once and calls the answer later, with 0 when the menu
// was dismissed.
std::function<void (juce::PopupMenu&, juce::Component&, std::function<void (int)>)> GeneratePage::showMenu =
    [] (juce::PopupMenu& menu, juce::Component& anchor, std::function<void (int)> answer)
{ menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor), std::move (answer)); };

// The result is never 0, because generate() takes 0 to mean that no seed was drawn yet. The shift
// leaves 30 bits and the added one makes the range 1 to 1073741824, which also fits a signed int.
std::uint32_t GeneratePage::drawSeed()
{
    return (nextRandom() >> 2) + 1u;
}

// Indexed by the style's place in the joined list of stylesA and stylesB; a style outside 0 to 7
// gets 120.
int GeneratePage::styleTempo (int style)
{
    static const int tempos[] = { 90, 124, 140, 142, 174, 80, 96, 108 };
    return style >= 0 && style < 8 ? tempos[style] : 120;
}

GeneratePage::GeneratePage (SamplerStudio& s) : studio (s)
{
    // Everything is made visible here; setMode() at the end of the constructor hides what the
    // current mode does not use.
    for (auto* c : std::initializer_list<juce::Component*>{ &modesA,
                                                            &modesB,
                                                            &generateButton,
                                                            &againButton,
                                                            &undoButton,
                                                            &lockButton,
                                                            &statusLabel,
                                                            &titleLabel,
                                                            &renderLabel,
                                                            &stylesA,
                                                            &stylesB,
                                                            &tempoButton,
                                                            &densityBox,
                                                            &complexityBox,
                                                            &pulsePadsBox,
                                                            &chopPadsBox,
                                                            &keyButton,
                                                            &progressionButton,
                                                            &scalesA,
                                                            &scalesB,
                                                            &octavesChoice,
                                                            &basslineToggle,
                                                            &chordStylesA,
                                                            &chordStylesB,
                                                            &voicesBox,
                                                            &variationsBox,
                                                            &amountBox,
                                                            &reboundButton,
                                                            &grainBox,
                                                            &grainRateBox,
                                                            &positionBox,
                                                            &sprayBox,
                                                            &pitchBox,
                                                            &lengthBox,
                                                            &textureButton,
                                                            &barsChoice,
                                                            &renderPatternButton,
                                                            &renderVariationsButton,
                                                            &renderChordsButton })
        addAndMakeVisible (c);

    auto& options = studio.generateOptions;
    // The mode is remembered by its key and not by its number. A key that matches none of the
    // eight leaves the mode already in the options.
    const auto stored = studio.state.settings().getValue ("pads.genMode", "drums");
    for (int m = 0; m < 8; ++m)
        if (generatorModeKey (m) == stored)
            options.mode = m;

    // The joined index of the two rows is the mode number itself.
    link (modesA, modesB, [this] (int i) { setMode (i); });
    for (int i = 0; i < 4; ++i)
    {
        modesA.buttons[i]->setTooltip (modeTips[i]);
        modesB.buttons[i]->setTooltip (modeTips[4 + i]);
    }

    generateButton.caps = false;
    generateButton.setTooltip ("Write the pattern into this bank (the locked pads keep theirs)");
    againButton.setTooltip ("The same settings with a new seed");
    undoButton.setTooltip ("Put the pattern (and any banks Generate changed) back");
    lockButton.setTooltip ("Pads whose pattern rows Generate leaves alone");
    generateButton.onClick = [this] { generate(); };
    againButton.onClick = [this] { again(); };
    undoButton.onClick = [this] { undoGeneration(); };
    lockButton.onClick = [this] { showLockMenu(); };

    statusLabel.setFont (Theme::font (11.0f, 2, false));
    statusLabel.setColour (juce::Label::textColourId, grey);
    statusLabel.setMinimumHorizontalScale (0.8f);
    renderLabel.setText ("RENDER TO PAD", juce::dontSendNotification);
    renderLabel.setFont (Theme::font (10.5f, 2, false));
    renderLabel.setColour (juce::Label::textColourId, dim);

    link (stylesA, stylesB,
          [this] (int i)
          {
              studio.generateOptions.style = i;
              // Needed for the tempo button, whose caption shows the tempo of the chosen style.
              refresh();
          });
    tempoButton.setTooltip ("Set the pads' tempo to suit the style");
    // Picking a style does not touch the tempo; it changes only when this button is pressed.
    tempoButton.onClick = [this] { studio.setBpm (styleTempo (studio.generateOptions.style)); };
    // The options hold fractions and the boxes show percent, so 0.35 appears as 35 and is divided
    // again on the way back. The values are set before the onChange handlers are attached, so
    // filling the boxes cannot write to the options.
    densityBox.setValue (options.density * 100);
    complexityBox.setValue (options.complexity * 100);
    pulsePadsBox.setValue (options.pulsePads);
    chopPadsBox.setValue (options.chops);
    densityBox.onChange = [this] (double v) { studio.generateOptions.density = v / 100; };
    complexityBox.onChange = [this] (double v) { studio.generateOptions.complexity = v / 100; };
    pulsePadsBox.onChange = [this] (double v) { studio.generateOptions.pulsePads = (int) v; };
    chopPadsBox.onChange = [this] (double v) { studio.generateOptions.chops = (int) v; };

    keyButton.setTooltip ("The key the selected pad plays in (Camelot). It starts from the pad's own key when known.");
    keyButton.onClick = [this] { showKeyMenu(); };
    progressionButton.onClick = [this] { showProgressionMenu(); };
    link (scalesA, scalesB,
          [this] (int i)
          {
              studio.generateOptions.scale = i;
              // A progression is an index into the table of one scale and would name a different
              // entry in another, so a new scale goes back to -1, any progression.
              studio.generateOptions.progression = -1;
              refresh();
          });
    // The buttons count from 0 and the option from 1; refresh() takes the one off again.
    octavesChoice.onChange = [this] (int i) { studio.generateOptions.octaves = i + 1; };
    basslineToggle.setTooltip ("Bassline: low notes, roots and fifths on the beat");
    basslineToggle.onClick = [this]
    {
        // Only the option is flipped here; refresh() then lights the toggle to match.
        studio.generateOptions.bassline = !studio.generateOptions.bassline;
        refresh();
    };
    link (chordStylesA, chordStylesB, [this] (int i) { studio.generateOptions.chordStyle = i; });
    voicesBox.setValue (options.voices);
    voicesBox.setTooltip ("Notes in each chord: the selected pad plus spare (empty) pads, which get a copy of its sound");
    variationsBox.setValue (options.variations);
    amountBox.setValue (options.amount * 100);
    voicesBox.onChange = [this] (double v) { studio.generateOptions.voices = (int) v; };
    variationsBox.onChange = [this] (double v) { studio.generateOptions.variations = (int) v; };
    amountBox.onChange = [this] (double v) { studio.generateOptions.amount = v / 100; };

    reboundButton.caps = false;
    reboundButton.onClick = [this] { openRebound(); };
    // The texture values start from constants and not from generateOptions, so a newly built page
    // begins with these again.
    grainBox.setValue (80);
    grainRateBox.setValue (20);
    positionBox.setValue (50);
    sprayBox.setValue (10);
    pitchBox.setValue (0);
    lengthBox.setValue (4);
    textureButton.caps = false;
    textureButton.setTooltip ("A new sound from the selected pad's grains, on the next empty pad");
    textureButton.onClick = [this] { makeTexture(); };
    barsChoice.setSelected (2);
    renderPatternButton.setTooltip ("This bank's pattern as a loop on the next empty pad, in time with the kit");
    renderVariationsButton.setTooltip ("This bank and the variations after it, each as a loop on the next empty pads");
    renderChordsButton.setTooltip ("Each bar's chord as its own pad, to play by hand");
    renderPatternButton.onClick = [this] { renderPattern(); };
    renderVariationsButton.onClick = [this] { renderVariations(); };
    renderChordsButton.onClick = [this] { renderChords(); };

    // The last two steps, once every control is set up: from here on a studio change can call
    // refresh(), and setMode() runs the first layout and the first refresh.
    studio.addChangeListener (this);
    setMode (options.mode);
}

GeneratePage::~GeneratePage()
{
    // Taken off the list first, so no change message can reach a page that is being torn down.
    studio.removeChangeListener (this);
    // Closed here, while the page's other members still exist, and not left to the order in which
    // members are destroyed.
    reboundWindow.reset();
}

int GeneratePage::currentMode() const
{
    return studio.generateOptions.mode;
}

// The option has to be written first, because resized() and refresh() both read the mode from
// there.
void GeneratePage::setMode (int mode)
{
    studio.generateOptions.mode = mode;
    studio.state.settings().setValue ("pads.genMode", generatorModeKey (mode));
    lightPair (modesA, modesB, mode, 8);
    // Called directly because the page's size has not changed, so JUCE would not call it. It
    // places the new mode's controls and hides the others.
    resized();
    refresh();
}

void GeneratePage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Copies the options into the controls. The key is the one value that goes the other way, from the
// selected pad into the options.
void GeneratePage::refresh()
{
    auto& options = studio.generateOptions;
    // Until the user picks a key, it follows the selected pad. A pad with no known key leaves the
    // last one standing.
    if (studio.currentBank >= 0 && studio.currentBank < (int) studio.kit.banks.size() && !keyChosen)
    {
        const auto& pad = studio.kit.banks[(size_t) studio.currentBank].pads[(size_t) juce::jlimit (0, 15, studio.selectedPad)];
        if (pad.sourceKey.isNotEmpty())
            options.key = pad.sourceKey;
    }
    setCaption (keyButton, "Key " + options.key);

    const auto& table = progressions (options.scale);
    // -1 stands for any progression; an index past the end of this scale's table is shown the same
    // way and does not read outside it.
    setCaption (progressionButton, options.progression >= 0 && options.progression < (int) table.size()
                                       ? juce::String (table[(size_t) options.progression].name)
                                       : juce::String ("Any progression"));

    // The last argument is the length of the joined list, which lightPair() needs to turn away
    // values outside it.
    lightPair (stylesA, stylesB, options.style, 8);
    lightPair (scalesA, scalesB, options.scale, 7);
    lightPair (chordStylesA, chordStylesB, options.chordStyle, 6);
    octavesChoice.setSelected (options.octaves - 1);
    if (basslineToggle.on != options.bassline)
    {
        basslineToggle.on = options.bassline;
        basslineToggle.repaint();
    }
    undoButton.setEnabled (!studio.generateUndo.empty());

    int locked = 0;
    // One bit per pad, bit 0 for pad 1. The sum counts the set bits: a mask of 5 has bits 0 and 2
    // set and shows "Locked: 2".
    for (int p = 0; p < 16; ++p)
        locked += (options.lockedPads >> p) & 1;
    setCaption (lockButton, locked != 0 ? "Locked: " + juce::String (locked) : juce::String ("Lock pads"));

    statusLabel.setText (generatorModeName (options.mode) + "  .  seed " + juce::String ((juce::uint64) options.seed),
                         juce::dontSendNotification);
    setCaption (tempoButton, "Tempo " + juce::String (styleTempo (options.style)));
}

//==============================================================================
void GeneratePage::generate()
{
    auto& options = studio.generateOptions;
    // An existing seed is kept, so pressing Generate again works from the same seed. again() is
    // what draws a new one.
    if (options.seed == 0)
        options.seed = drawSeed();
    const int mode = options.mode;
    if (mode == modeTexture)
    {
        // triggerClick() posts the click and returns, so the texture is made shortly after this
        // method has ended, by the same path as a press on the button.
        textureButton.triggerClick();
        return;
    }
    if (mode == modeRebound)
    {
        // Bouncing balls are played and captured in their own window, so studio.generate() is not
        // called for this mode.
        openRebound();
        return;
    }
    studio.generate();
    // Shows the seed that was used and brings the Undo button up to date with the stack.
    refresh();
}

void GeneratePage::again()
{
    // The new seed stays in the options, so a later Generate repeats this result's seed and not
    // the earlier one.
    studio.generateOptions.seed = drawSeed();
    generate();
}

void GeneratePage::undoGeneration()
{
    auto& stack = studio.generateUndo;
    if (stack.empty())
        return;
    // A copy and not a reference, because pop_back() destroys the entry on the stack. The entry is
    // used up even when the check below finds that it cannot be put back.
    const auto entry = stack.back();
    stack.pop_back();

    auto& banks = studio.kit.banks;
    // Banks were added or removed since that generation: the saved indices
    // no longer name the banks it wrote, so nothing is put back.
    if ((int) banks.size() != entry.bankCountAfter)
    {
        // The stack is one shorter and may now be empty, in which case the Undo button must go
        // grey.
        refresh();
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage ("The banks changed since that generation, so it can't be undone here; Undo on the pads may "
                                        "still bring it back.");
        return;
    }

    // Whole banks are put back, so any edit made to them since that generation goes as well.
    for (const auto& saved : entry.banks)
        if (saved.index >= 0 && saved.index < (int) banks.size())
            banks[(size_t) saved.index] = saved.bank;
    // Removes the banks the generation added at the end: with 2 before and 4 after, the kit
    // shrinks to 2 again. The lower bound of 1 keeps the kit from losing all its banks.
    if (entry.bankCount >= 1 && entry.bankCount < (int) banks.size())
        banks.resize ((size_t) entry.bankCount);
    // The open bank may have been one of those removed: bank 3 with two banks left becomes bank 1.
    studio.currentBank = std::min (studio.currentBank, (int) banks.size() - 1);

    // The engine is told only now, when the banks and the current bank are final, so it is not
    // handed a half-restored kit.
    studio.pushSamplesToEngine();
    studio.pushPatternToEngine();
    studio.pushMixToEngine();
    studio.dirty = true;
    // Reaches this page too, as a listener, so refresh() need not be called here.
    studio.sendChangeMessage();
}

//==============================================================================
void GeneratePage::showKeyMenu()
{
    juce::PopupMenu menu;
    // Ids 1 to 12 are 1A to 12A and 13 to 24 are 1B to 12B. They start at 1 because 0 is the
    // answer of a dismissed menu.
    for (int i = 0; i < 24; ++i)
    {
        const auto text = juce::String (i % 12 + 1) + (i < 12 ? "A" : "B");
        menu.addItem (i + 1, text, true, text == studio.generateOptions.key);
    }
    // The answer can come after the page was closed; the SafePointer is null by then, where a
    // captured this would dangle.
    juce::Component::SafePointer<GeneratePage> alive (this);
    showMenu (menu, keyButton,
              [alive] (int id)
              {
                  if (alive == nullptr || id <= 0 || id > 24)
                      return;
                  // Undoes the numbering above: id 15 gives 14 % 12 + 1 = 3 and the letter B, so
                  // "3B".
                  alive->studio.generateOptions.key = juce::String ((id - 1) % 12 + 1) + (id <= 12 ? "A" : "B");
                  // Must be set before the refresh, which would otherwise put the selected pad's
                  // own key back over the choice.
                  alive->keyChosen = true;
                  alive->refresh();
              });
}

void GeneratePage::showProgressionMenu()
{
    const auto& options = studio.generateOptions;
    juce::PopupMenu menu;
    // Random takes id 1 and the table starts at 2, so that id - 2 in the answer gives -1 for
    // Random and the table index for the rest: id 5 is entry 3.
    menu.addItem (1, "Random", true, options.progression < 0);
    const auto& table = progressions (options.scale);
    for (int i = 0; i < (int) table.size(); ++i)
        menu.addItem (i + 2, table[(size_t) i].name, true, i == options.progression);
    juce::Component::SafePointer<GeneratePage> alive (this);
    showMenu (menu, progressionButton,
              [alive] (int id)
              {
                  if (alive == nullptr || id <= 0)
                      return;
                  alive->studio.generateOptions.progression = id - 2;
                  alive->refresh();
              });
}

void GeneratePage::showLockMenu()
{
    const auto& options = studio.generateOptions;
    juce::PopupMenu menu;
    // With no valid bank open, the menu holds only "Unlock all".
    if (studio.currentBank >= 0 && studio.currentBank < (int) studio.kit.banks.size())
    {
        const auto& pads = studio.kit.banks[(size_t) studio.currentBank].pads;
        // n is both the pad number the user sees and the menu id; the pad's index and its lock bit
        // are n - 1.
        for (int n = 1; n <= 16; ++n)
        {
            const auto& pad = pads[(size_t) (n - 1)];
            menu.addItem (n, juce::String (n) + "  " + (hasSound (pad) ? pad.name : juce::String ("(empty)")), true,
                          ((options.lockedPads >> (n - 1)) & 1) != 0);
        }
    }
    menu.addSeparator();
    // Its id lies well clear of the pad ids 1 to 16, and it can be chosen only while something is
    // locked.
    menu.addItem (100, "Unlock all", options.lockedPads != 0, false);
    juce::Component::SafePointer<GeneratePage> alive (this);
    showMenu (menu, lockButton,
              [alive] (int id)
              {
                  if (alive == nullptr)
                      return;
                  // Refers to the options as they are when the answer comes, not as they were when
                  // the menu opened. A pad's id flips its one bit: id 3 turns a mask of 5 into 1,
                  // and the same choice again restores it. A dismissed menu's 0 matches neither
                  // branch.
                  auto& locked = alive->studio.generateOptions.lockedPads;
                  if (id == 100)
                      locked = 0;
                  else if (id >= 1 && id <= 16)
                      locked = (std::uint16_t) (locked ^ (1u << (id - 1)));
                  alive->refresh();
              });
}

//==============================================================================
std::vector<juce::Component*> GeneratePage::switchable() const
{
    // The page's own controls are handed out as changeable pointers from a const method, hence the
    // cast. The list must hold every control that shownIn() can return: resized() shows and hides
    // only what is listed here, so one left out would stay visible in all modes.
    auto* self = const_cast<GeneratePage*> (this);
    return { &self->stylesA,      &self->stylesB,       &self->tempoButton,    &self->densityBox,        &self->complexityBox,
             &self->pulsePadsBox, &self->chopPadsBox,   &self->keyButton,      &self->progressionButton, &self->scalesA,
             &self->scalesB,      &self->octavesChoice, &self->basslineToggle, &self->chordStylesA,      &self->chordStylesB,
             &self->voicesBox,    &self->variationsBox, &self->amountBox,      &self->reboundButton,     &self->grainBox,
             &self->grainRateBox, &self->positionBox,   &self->sprayBox,       &self->pitchBox,          &self->lengthBox,
             &self->textureButton };
}

// The controls of one mode. Only membership counts, as resized() does the placing, so a control
// added here needs a place in that mode's case there as well. An unknown mode shows none.
std::vector<juce::Component*> GeneratePage::shownIn (int mode) const
{
    auto* self = const_cast<GeneratePage*> (this);
    switch (mode)
    {
        case modeDrums: return { &self->stylesA, &self->stylesB, &self->densityBox, &self->complexityBox, &self->tempoButton };
        case modePulses: return { &self->pulsePadsBox, &self->densityBox };
        case modeMelody:
            return { &self->scalesA, &self->scalesB, &self->keyButton, &self->octavesChoice, &self->basslineToggle, &self->densityBox };
        case modeChords:
            return { &self->scalesA,   &self->chordStylesA,      &self->scalesB,   &self->chordStylesB,
                     &self->keyButton, &self->progressionButton, &self->voicesBox, &self->densityBox };
        case modeVariations: return { &self->variationsBox, &self->amountBox };
        case modeVocalChops: return { &self->chopPadsBox, &self->densityBox, &self->complexityBox };
        case modeRebound: return { &self->reboundButton };
        case modeTexture:
            return { &self->grainBox, &self->grainRateBox, &self->positionBox,  &self->sprayBox,
                     &self->pitchBox, &self->lengthBox,    &self->textureButton };
        default: return {};
    }
}

void GeneratePage::resized()
{
    // Rebuilt at each layout, or the lines of earlier sizes would still be drawn.
    dividers.clear();
    const int W = getWidth(), H = getHeight();

    // Left column.
    const int L = std::min (W / 3, 330);
    auto left = juce::Rectangle<int> (0, 0, L, H);
    modesA.setBounds (cut (left, 24));
    skip (left, 4);
    modesB.setBounds (cut (left, 24));
    skip (left, 8);
    auto actions = cut (left, 30);
    // The three buttons before the lock button have fixed limits and it takes the rest: a column
    // of 330 leaves 330 - 118 - 64 - 58 - 18 = 72.
    generateButton.setBounds (actions.removeFromLeft (std::min (std::min (W / 3, 118), actions.getWidth())));
    actions.removeFromLeft (std::min (6, actions.getWidth()));
    againButton.setBounds (actions.removeFromLeft (std::min (64, actions.getWidth())));
    actions.removeFromLeft (std::min (6, actions.getWidth()));
    undoButton.setBounds (actions.removeFromLeft (std::min (58, actions.getWidth())));
    actions.removeFromLeft (std::min (6, actions.getWidth()));
    lockButton.setBounds (actions);
    skip (left, 4);
    statusLabel.setBounds (cut (left, 20));

    // Columns and their dividers.
    dividers.push_back (L + 12);
    // Each divider has 12 px on either side, hence the 24s. At a width of 1200, L is 330, M is
    // 846, R is 200 and C is 622; the dividers are at 342 and 988, and the middle column runs from
    // 354 to 976.
    const int M = std::max (0, W - L - 24);
    const int R = std::min (M / 3, 200);
    dividers.push_back (W - R - 12);
    const int C = std::max (0, M - R - 24);
    const int mx = L + 24;

    // Render column.
    auto render = juce::Rectangle<int> (W - R, 0, R, H);
    renderLabel.setBounds (cut (render, 16));
    barsChoice.setBounds (cut (render, 22));
    skip (render, 6);
    // Three buttons with two gaps of 4 share the height that is left, hence the 8. With 80 px left
    // each is 24 high; the limits keep them between 22 and 28.
    const int E = juce::jlimit (22, 28, (render.getHeight() - 8) / 3);
    renderPatternButton.setBounds (cut (render, E));
    skip (render, 4);
    renderVariationsButton.setBounds (cut (render, E));
    skip (render, 4);
    renderChordsButton.setBounds (cut (render, E));

    // Middle column.
    const int mode = currentMode();
    auto middle = juce::Rectangle<int> (mx, 0, C, H);
    titleLabel.setBounds (cut (middle, 16));
    titleLabel.setText (generatorModeName (mode).toUpperCase(), juce::dontSendNotification);
    titleLabel.setFont (Theme::font (10.5f, 2, false));
    titleLabel.setColour (juce::Label::textColourId, dim);
    // The three rows of the middle column are cut for every mode, used or not, so row3 starts at
    // the same height, 74, in all of them.
    auto row1 = cut (middle, 24);
    skip (middle, 4);
    auto row2 = cut (middle, 24);
    skip (middle, 6);
    auto row3 = cut (middle, 34);
    // Can be under 34 in a low page; the texture button is centred on the height that is really
    // there.
    const int h3 = row3.getHeight();

    // Two Choices side by side: the first `a` wide, then a gap, the second with the rest.
    auto pair = [] (juce::Rectangle<int> row, juce::Component& a, int width, juce::Component& b)
    {
        a.setBounds (row.removeFromLeft (std::min (width, row.getWidth())));
        row.removeFromLeft (std::min (8, row.getWidth()));
        b.setBounds (row);
    };

    // Places the controls of the current mode only. The others keep their old bounds, which does
    // no harm because they are hidden below.
    switch (mode)
    {
        case modeDrums:
            stylesA.setBounds (row1);
            stylesB.setBounds (row2);
            placeRow (row3, { &densityBox, &complexityBox, &tempoButton }, 100);
            break;
        case modePulses: placeRow (row3, { &pulsePadsBox, &densityBox }, 90); break;
        case modeMelody:
            scalesA.setBounds (row1);
            scalesB.setBounds (row2.withWidth (std::min (C, 3 * C / 4)));
            placeRow (row3, { &keyButton, &octavesChoice, &basslineToggle, &densityBox }, 110);
            break;
        case modeChords:
        {
            // Half the column less half the 8 px gap, so both sides come out equal: 622 gives 307,
            // the gap and 307.
            const int a = std::max (0, std::min (C, C / 2 - 4));
            pair (row1, scalesA, a, chordStylesA);
            pair (row2, scalesB, a, chordStylesB);
            placeRow (row3, { &keyButton, &progressionButton, &voicesBox, &densityBox }, 128);
            break;
        }
        case modeVariations: placeRow (row3, { &variationsBox, &amountBox }, 90); break;
        case modeVocalChops: placeRow (row3, { &chopPadsBox, &densityBox, &complexityBox }, 90); break;
        case modeRebound: reboundButton.setBounds (row3.withWidth (std::min (C, 160))); break;
        case modeTexture:
        {
            // Texture has six boxes and no lists, so it puts a second line of boxes over the space
            // of the first two rows. At full height it ends at 50, clear of row3.
            auto top = juce::Rectangle<int> (mx, 16, C, std::max (0, std::min (34, H - 16)));
            placeRow (top, { &grainBox, &grainRateBox, &positionBox }, 84);
            placeRow (row3, { &sprayBox, &pitchBox, &lengthBox }, 84);
            const int S = std::min (C, 130);
            // Always 130 x 30, at the right end of the third row. In a column narrower than 130 it
            // is centred on the column and overhangs both sides equally; with the row at its full
            // 34 px, y is 76.
            textureButton.setBounds (mx + C - S - (130 - S) / 2, 74 + (h3 - 30) / 2, 130, 30);
            break;
        }
        default: break;
    }

    titleLabel.setVisible (true);
    const auto shown = shownIn (mode);
    // Runs over all the controls that depend on the mode, so those of the previous mode are hidden
    // in the same pass that shows the new ones.
    for (auto* c : switchable())
        c->setVisible (std::find (shown.begin(), shown.end(), c) != shown.end());
    // The dividers are painted by the page itself and not by a child, so a mode change at the same
    // size needs an explicit repaint.
    repaint();
}

void GeneratePage::paint (juce::Graphics& g)
{
    g.setColour (divider);
    // The positions come from the last resized(); before the first one there is nothing to draw.
    for (const int x : dividers)
        g.fillRect (x, 0, 1, getHeight());
}
} // namespace samplerui
