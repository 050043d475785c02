/*
 * Edits the arpeggiator settings of the selected pad and can print what the arpeggiator plays into
 * the pad's steps. Controls change the settings through studio.editArp, and refresh reads them
 * back from the kit into the controls. Menus open asynchronously and deliver their choice to
 * menuClosed. Printing gathers the notes, clears the pad's rows, asks arp::noteAt for each note in
 * turn, snaps it to the scale, places it on the nearest step and then hands the result to the
 * engine.
 */
#include "sampler/pages/ArpPage.h"

#include "sampler/instruments/Arpeggiator.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"

#include <array>
#include <cmath>

using tunelark::sampler::Bank;
using tunelark::sampler::StepLock;
namespace arp = tunelark::sampler::arp;

namespace samplerui
{
using namespace pages;

namespace
{
    const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    struct Scale
    {
        const char* name;
        std::initializer_list<int> notes;
    };

    // Semitones above the root. The settings store a scale as its index here, so reordering rows
    // would change what existing settings mean, and the limits of 11 and menu loops of 12
    // elsewhere rely on there being twelve rows.
    const Scale scales[] = {
        { "Chromatic", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "Major", { 0, 2, 4, 5, 7, 9, 11 } },
        { "Minor", { 0, 2, 3, 5, 7, 8, 10 } },
        { "Dorian", { 0, 2, 3, 5, 7, 9, 10 } },
        { "Phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
        { "Lydian", { 0, 2, 4, 6, 7, 9, 11 } },
        { "Mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
        { "Minor pentatonic", { 0, 3, 5, 7, 10 } },
        { "Major pentatonic", { 0, 2, 4, 7, 9 } },
        { "Blues", { 0, 3, 5, 6, 7, 10 } },
        { "Harmonic minor", { 0, 2, 3, 5, 7, 8, 11 } },
        { "Melodic minor", { 0, 2, 3, 5, 7, 9, 11 } },
    };

    int pitchClass (int n)
    {
        // The remainder of a negative number is negative in C++, so -1 would stay -1; adding 12
        // and reducing again gives 11.
        return ((n % 12) + 12) % 12;
    }

    enum Menu
    {
        modeMenu = 0,
        scaleMenu,
        rootMenu
    };
} // namespace

juce::String arpScaleName (int scale)
{
    return scales[juce::jlimit (0, 11, scale)].name;
}

int arpScaleMask (int scale)
{
    // Bit n stands for n semitones above the root. Minor pentatonic becomes 1 + 8 + 32 + 128 +
    // 1024 = 1193.
    int mask = 0;
    for (int n : scales[juce::jlimit (0, 11, scale)].notes)
        mask |= 1 << n;
    return mask;
}

double arpRateSteps (int rate)
{
    // Steps from one arpeggiator note to the next, so larger is slower. The thirds are triplets:
    // 8/3 puts three notes in eight steps.
    switch (rate)
    {
        case 0: return 4.0;
        case 1: return 2.0;
        case 2: return 1.0;
        case 3: return 0.5;
        case 4: return 8.0 / 3.0;
        case 5: return 4.0 / 3.0;
        case 6: return 2.0 / 3.0;
        default: return 1.0;
    }
}

int snapToScale (int n, int padPitch, int root, int scale)
{
    const int mask = arpScaleMask (scale);
    // The scale is judged on the pitch that sounds, so the pad's own pitch is added here, while
    // the value returned remains an offset from the pad.
    const auto fits = [&] (int note) { return (mask >> pitchClass (note + padPitch - root)) & 1; };
    // Searches outwards and tries the lower note first, so ties go down: in major with root and
    // pad pitch 0, 1 becomes 0 although 2 is as near. In blues, 9 becomes 10 because 8 doesn't
    // fit. Every scale contains its root, so a match is found within the loop.
    for (int d = 0; d < 12; ++d)
    {
        if (fits (n - d))
            return n - d;
        if (fits (n + d))
            return n + d;
    }
    return n;
}

//==============================================================================
ArpPage::ArpPage (SamplerStudio& s) : studio (s)
{
    arpKey.setTooltip ("The arpeggiator for this pad");
    holdKey.setTooltip ("Hold: the last chord keeps playing after you let go");
    gateBox.suffix = "%";
    gateBox.setTooltip ("How long each note plays, as a share of the rate");
    printButton.setTooltip ("Write what the arpeggiator plays into the pad's pattern (steps, pitch, length), then turn it off");
    for (auto* b : { &modeButton, &scaleButton, &rootButton, &printButton })
        b->caps = false;

    patternCaption.setText ("PATTERN", juce::dontSendNotification);
    rateCaption.setText ("RATE, GATE AND OCTAVES", juce::dontSendNotification);
    scaleCaption.setText ("SCALE", juce::dontSendNotification);
    helpText.setText (
        "Plays the notes you hold in 16 levels or on a MIDI keyboard, or the pad's step notes. Hold keeps the last chord going.",
        juce::dontSendNotification);
    for (auto* label : { &patternCaption, &rateCaption, &scaleCaption, &helpText })
    {
        label->setFont (Theme::font (10.5f, 2));
        label->setColour (juce::Label::textColourId, Theme::textFaint);
    }
    helpText.setJustificationType (juce::Justification::topLeft);
    // Keeps the text from being squeezed sideways to fit.
    helpText.setMinimumHorizontalScale (1.0f);

    // The selected pad is read when a control is used, not here, so the handlers follow the
    // selection. They hold copies of this lambda because the local one ends with the constructor.
    const auto editArp = [this] (std::function<void (arp::Settings&)> change) { studio.editArp (studio.selectedPad, change); };
    arpKey.onClick = [this, editArp]
    {
        editArp ([] (arp::Settings& a) { a.on = !a.on; });
        refresh();
    };
    holdKey.onClick = [this, editArp]
    {
        editArp ([] (arp::Settings& a) { a.hold = !a.hold; });
        refresh();
    };
    modeButton.onClick = [this] { showMenu (modeMenu); };
    scaleButton.onClick = [this] { showMenu (scaleMenu); };
    rootButton.onClick = [this] { showMenu (rootMenu); };
    rateChoice.onChange = [editArp] (int i) { editArp ([i] (arp::Settings& a) { a.rate = i; }); };
    // The choice counts from 0 and the setting from 1; refresh takes the 1 off again.
    octaveChoice.onChange = [editArp] (int i) { editArp ([i] (arp::Settings& a) { a.octaves = i + 1; }); };
    gateBox.onChange = [editArp] (double v) { editArp ([g = juce::roundToInt (v)] (arp::Settings& a) { a.gate = g; }); };
    printButton.onClick = [this] { printToPattern(); };

    for (juce::Component* c :
         std::initializer_list<juce::Component*>{ &arpKey, &holdKey, &modeButton, &scaleButton, &rootButton, &rateChoice, &octaveChoice,
                                                  &gateBox, &patternCaption, &rateCaption, &scaleCaption, &helpText, &printButton })
        addAndMakeVisible (c);
    refresh();
}

ArpPage::~ArpPage() = default;

void ArpPage::refresh()
{
    const auto* pad = selectedPad (studio);
    // Without a pad the controls show default settings, and the last line of this method disables
    // the page.
    const arp::Settings a = pad != nullptr ? pad->arp : arp::Settings{};

    setLit (arpKey, a.on);
    setLit (holdKey, a.hold);

    const auto relabel = [] (ChromeButton& b, const juce::String& text)
    {
        b.label = text;
        b.setName (text);
        b.repaint();
    };
    relabel (modeButton, arp::modeName (a.pattern));
    relabel (scaleButton, arpScaleName (a.scale));
    relabel (rootButton, juce::String ("Root ") + noteNames[juce::jlimit (0, 11, a.root)]);
    // Chromatic allows all twelve pitch classes, so the root makes no difference there.
    rootButton.setEnabled (a.scale != 0);

    if (a.rate >= 0 && a.rate <= 6)
        rateChoice.setSelected (a.rate);
    octaveChoice.setSelected (a.octaves - 1);
    gateBox.setValue (a.gate);

    // Disabling the page disables its child controls with it.
    setEnabled (pad != nullptr && hasSound (*pad));
}

void ArpPage::showMenu (int menu)
{
    const auto* pad = selectedPad (studio);
    const arp::Settings a = pad != nullptr ? pad->arp : arp::Settings{};
    juce::PopupMenu m;
    juce::Component* button = &modeButton;
    if (menu == modeMenu)
        for (int i = 0; i < arp::modeCount; ++i)
            m.addItem (i + 1, arp::modeName (i), true, a.pattern == i);
    else if (menu == scaleMenu)
    {
        button = &scaleButton;
        for (int i = 0; i < 12; ++i)
            m.addItem (i + 1, arpScaleName (i), true, a.scale == i);
    }
    else
    {
        button = &rootButton;
        for (int i = 0; i < 12; ++i)
            m.addItem (i + 1, noteNames[i], true, a.root == i);
    }
    // The page can be destroyed while the menu is open, so the callback checks a safe pointer
    // before using it.
    m.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button),
                     [safe = juce::Component::SafePointer<ArpPage> (this), menu] (int result)
                     {
                         if (safe != nullptr)
                             safe->menuClosed (menu, result);
                     });
}

void ArpPage::menuClosed (int menu, int result)
{
    if (result > 0)
    {
        const int v = result - 1;
        studio.editArp (studio.selectedPad,
                        [menu, v] (arp::Settings& a)
                        {
                            if (menu == modeMenu)
                                a.pattern = v;
                            else if (menu == scaleMenu)
                                a.scale = v;
                            else
                                a.root = v;
                        });
    }
    refresh();
}

void ArpPage::printToPattern()
{
    // The indexes are not checked again below: a pad returned by selectedPad is what vouches for
    // them.
    const int p = studio.selectedPad, b = studio.currentBank;
    auto* pad = selectedPad (studio);
    if (pad == nullptr || !hasSound (*pad))
    {
        refresh();
        return;
    }

    // Collected before anything is cleared, since the pad's own steps can be the source. Held
    // notes take precedence; otherwise the distinct pitches of the on steps are used in step
    // order, so 0, 7, 0, 3 gives 0, 7, 3. At most 16 are kept.
    std::array<std::int32_t, 16> notes{};
    int count = 0;
    {
        const auto& bank = studio.kit.banks[(size_t) b];
        if (!studio.heldNotes.empty())
            for (int n : studio.heldNotes)
            {
                if (count == 16)
                    break;
                notes[(size_t) count++] = n;
            }
        else
            for (int s = 0; s < juce::jlimit (0, Bank::maxSteps, bank.length) && count < 16; ++s)
                if (bank.steps[(size_t) p][(size_t) s] != 0)
                {
                    const int n = bank.locks[(size_t) p][(size_t) s].pitch;
                    if (std::find (notes.begin(), notes.begin() + count, n) == notes.begin() + count)
                        notes[(size_t) count++] = n;
                }
    }
    if (count == 0)
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage (
                "Play a chord into the arpeggiator first (16 levels or a MIDI keyboard), or give the pad some steps.");
        refresh();
        return;
    }

    // Comes after the early returns, so a refused print adds no undo entry, and before the first
    // change, so the old pattern can be restored.
    studio.pushUndo ({});
    auto& bank = studio.kit.banks[(size_t) b];
    auto& steps = bank.steps[(size_t) p];
    auto& locks = bank.locks[(size_t) p];
    // Whole rows are cleared, beyond the bank's length too, so no old step or lock turns up when
    // the bank is made longer.
    steps.fill (0);
    locks.fill (StepLock{});
    for (auto& knobs : bank.knobLocks[(size_t) p])
        knobs.fill (Bank::knobUnlocked);

    auto& settings = bank.pads[(size_t) p].arp;
    const double f = arpRateSteps (settings.rate);
    const int w = (int) std::lround (bank.pads[(size_t) p].pitch);
    const int scale = juce::jlimit (0, 11, settings.scale);
    const int L = juce::jlimit (0, Bank::maxSteps, bank.length);
    // Lengths and times are counted in 24ths of a step. A rate of 2 steps with a gate of 50 gives
    // 24, one full step. The cap of 384 is 16 steps, and results below 2, even 0, become 1.
    int len = juce::jmin (384, (int) std::lround (24.0 * f * settings.gate / 100.0));
    if (len < 2)
        len = 1;
    // Depends only on bank and pad, so printing the same pad again passes noteAt the same seed.
    // Bank 1, pad 2 gives 18 * 7919 + 1 = 142543.
    const auto seed = (std::uint32_t) (b * 16 + p) * 7919u + 1u;

    int written = 0, collisions = 0;
    // The small margin absorbs rounding in the thirds: at 4/3 over 16 steps, note 12 falls exactly
    // on the end and must not be let in as an extra note. A length of 0 writes nothing.
    for (int i = 0; i * f < L - 1e-9; ++i)
    {
        std::array<std::int32_t, 16> out{};
        if (arp::noteAt (notes.data(), count, settings.pattern, settings.octaves, i, seed, out.data()) == 0)
            continue;
        // A step holds one pitch, so only the first note returned is used.
        int n = snapToScale (out[0], w, settings.root, scale);

        const int t = (int) std::lround (i * f * 24.0);
        // At 4/3, note 1 has t = 32, giving step 1 with nudge 8, and note 2 has t = 64, giving
        // step 3 with nudge -8.
        const int nearestStep = (t + 12) / 24;
        // A late note can round up past the end: with 5 steps at 2/3, note 7 has t = 112 and
        // nearest step 5, which wraps to step 0.
        const int s = nearestStep % juce::jmax (L, 1);
        const int o = juce::jlimit (-11, 11, t - 24 * nearestStep);
        // The first note to reach a step keeps it; later ones are counted for the notice and
        // dropped.
        if (steps[(size_t) s] != 0)
        {
            ++collisions;
            continue;
        }
        // Folds by whole octaves into -12 to 12, so 19 becomes 7 and -15 becomes -3. The pitch
        // class is unchanged, so the note still fits the scale it was snapped to.
        while (n > 12)
            n -= 12;
        while (n < -12)
            n += 12;
        steps[(size_t) s] = 100;
        auto& lock = locks[(size_t) s];
        lock.pitch = n;
        lock.nudge = o;
        lock.len = len;
        ++written;
    }
    // The arpeggiator also plays from the pad's step notes, so left on it would arpeggiate the
    // printed steps again.
    settings.on = false;

    // The kit was changed directly rather than through editArp, so the engine, the dirty flag and
    // the listeners are updated here.
    studio.pushPatternToEngine();
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();

    auto text = juce::String (written) + " notes are in pad " + juce::String (p + 1) +
                "'s pattern; its arpeggiator is off now so they play as written.";
    if (collisions > 0)
        text << " " << collisions << " fell on a step that had one already (1/32 is finer than the steps).";
    if (SamplerStudio::showNotice)
        SamplerStudio::showNotice ("Printed", text);
    refresh();
}

void ArpPage::resized()
{
    const int W = getWidth();
    int left = getHeight(), y = 0;
    // Rows are handed out from the top down through the shared left and y, so the order of the
    // calls is the layout. A call whose result is ignored leaves a gap.
    const auto row = [&] (int n)
    {
        const int top = y;
        const int h = take (left, n);
        y += h;
        return juce::Rectangle<int> (0, top, W, h);
    };

    auto top = row (26);
    // Half the width less half the gap of 6: at 206 pixels both keys are 100 wide.
    const int arpWidth = juce::jmin (W, W / 2 - 3);
    arpKey.setBounds (top.removeFromLeft (arpWidth));
    top.removeFromLeft (juce::jmin (6, top.getWidth()));
    holdKey.setBounds (top);

    row (10);
    patternCaption.setBounds (row (14));
    modeButton.setBounds (row (28));

    row (10);
    rateCaption.setBounds (row (14));
    rateChoice.setBounds (row (24));

    row (6);
    auto gateRow = row (40);
    gateBox.setBounds (gateRow.removeFromLeft (juce::jmin (W, 90)));
    gateRow.removeFromLeft (juce::jmin (8, gateRow.getWidth()));
    // Centres the 24 pixel choice beside the taller gate box: in a full row of 40 it starts 8
    // down.
    octaveChoice.setBounds (gateRow.getX(), gateRow.getY() + (gateRow.getHeight() - 24) / 2, gateRow.getWidth(), 24);

    row (10);
    scaleCaption.setBounds (row (14));
    auto scaleRow = row (28);
    // The root button and its gap are taken off first, and the scale button gets what is left: 110
    // of 206 pixels.
    rootButton.setBounds (scaleRow.removeFromRight (juce::jmin (W, 90)));
    scaleRow.removeFromRight (juce::jmin (6, scaleRow.getWidth()));
    scaleButton.setBounds (scaleRow);

    row (12);
    printButton.setBounds (row (30));
    row (8);
    helpText.setBounds (row (48));
}
} // namespace samplerui
