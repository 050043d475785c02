/*
 * Draws and edits the mixer: four buses with EQ, level, pan, ducking and a three-slot effect
 * chain, plus a master view. The kit held by the studio is the source of truth: control callbacks
 * send edits to the studio, and refresh() copies the kit's values back into the controls. The
 * selected index ties it together, 0 to 3 for a bus and 4 for the master, and callbacks read it
 * when they fire, so one set of knobs serves four buses. Selecting a bus runs refresh() and then
 * resized(), which shows the controls that belong to the view. Menus open asynchronously and hand
 * their result number to an apply method that decodes it.
 */
#include "sampler/pages/BusPage.h"

#include "sampler/EffectVocabulary.h"
#include "sampler/pages/Learnable.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    const juce::Colour amber{ 0xfffaa63d }, plainAccent{ 0xffebebeb }, green{ 0xff40d77a };

    // Indexed by effect kind, so the order must match the rows of the table in pickedEffect() and
    // the kind numbers used by the menus. applyKind() sends these strings as usage data.
    const char* const effectKeys[] = { "none",  "filter", "drive",   "compressor", "chorus", "phaser",
                                       "crush", "wobble", "stutter", "echo",       "reverb" };

    // Amount, tone and mix an effect gets when its kind is picked.
    Effect pickedEffect (int kind)
    {
        // One row per effect kind, with amount, tone and mix as the columns. Kind 9 (echo), for
        // example, starts at 0.45, 0.4 and 0.35, so most of the dry sound stays.
        static const double values[11][3] = { { 0.5, 0.5, 1 },   { 0.3, 0.3, 1 },     { 0.4, 0.6, 1 },   { 0.5, 0.4, 1 },
                                              { 0.5, 0.3, 0.5 }, { 0.6, 0.3, 0.6 },   { 0.5, 0.3, 1 },   { 0.4, 0.3, 1 },
                                              { 0.7, 0.3, 1 },   { 0.45, 0.4, 0.35 }, { 0.5, 0.4, 0.35 } };
        Effect e;
        // The clamp must come before the lookups below, which use e.kind as the row index: a kind
        // of 12 would become 10 and stay inside the table.
        e.kind = juce::jlimit (0, 10, kind);
        e.amount = values[e.kind][0];
        e.tone = values[e.kind][1];
        e.mix = values[e.kind][2];
        e.on = true;
        return e;
    }

    // Builds a switched-on effect from explicit values, for the presets and for cleared slots.
    // Unlike pickedEffect() it doesn't clamp the kind, so callers must pass 0 to 10.
    Effect fx (int kind, double amount, double tone, double mix = 1.0)
    {
        Effect e;
        e.kind = kind;
        e.amount = amount;
        e.tone = tone;
        e.mix = mix;
        e.on = true;
        return e;
    }

    // A tempo-synced tone as a length in beats (stutter and echo only).
    juce::String lengthText (int kind, double tone)
    {
        tone = juce::jlimit (0.0, 1.0, tone);
        if (kind == 8)
        {
            static const double beats[] = { 0.125, 0.25, 0.5, 1, 2 };
            // The tone range is cut into five equal steps, so 0.3 gives index 1 and a quarter of a
            // beat. A tone of exactly 1.0 would give index 5, one past the end, hence the cap at
            // 4.
            return beatLengthText (beats[juce::jmin ((int) (5 * tone), 4)]);
        }
        static const double beats[] = { 0.25, 0.5, 0.75, 1, 1.5, 2 };
        // The same for echo with six steps: a tone of 0.4 gives 2.4, index 2, which is 0.75 beats.
        // The cap at 5 catches a tone of 1.0.
        return beatLengthText (beats[juce::jmin ((int) (6 * tone), 5)]);
    }

    juce::String percent (double v)
    {
        return juce::String (juce::roundToInt (100.0 * v)) + "%";
    }

    void setLabelText (juce::Label& label, const juce::String& text)
    {
        // Label::setText closes an open text editor, so skipping an unchanged text lets a refresh
        // pass without ending a rename in progress. The notification is suppressed so that a
        // refresh doesn't fire onTextChange and call rename().
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
    }

    void setCaption (ChromeButton& b, const juce::String& text, juce::Colour accent)
    {
        // Both text and accent are compared, because the Duck button can change colour along with
        // its caption and refresh() runs often enough that needless repaints are worth avoiding.
        if (b.label != text || b.accent != accent)
        {
            b.label = text;
            b.accent = accent;
            b.setName (text);
            b.repaint();
        }
    }

    void setToggleCaption (Toggle& t, const juce::String& text)
    {
        if (t.caption != text)
        {
            t.caption = text;
            t.repaint();
        }
    }

    void setCaption (Knob& k, const juce::String& text)
    {
        if (k.label != text)
        {
            k.label = text;
            k.repaint();
        }
    }
} // namespace

//==============================================================================
void Meter::show (float newLevel)
{
    // A bar under a hundredth of a pixel shows nothing.
    level = std::sqrt (juce::jmax (newLevel, 0.0f)) * (float) getHeight() < 0.01f ? 0.0f : newLevel;
    // The square root lifts quiet levels into view: a level of 0.25 fills half the height. paint()
    // computes the bar with the same formula, and the two must stay equal or the repaint test
    // below would judge a different bar from the one drawn.
    const float f = juce::jlimit (0.0f, 1.0f, std::sqrt (juce::jmax (level, 0.0f))) * (float) getHeight();
    // Heights are compared as whole 256ths of a pixel, which gives a stable integer to test
    // instead of comparing floats for equality.
    const int height = juce::roundToInt (f * 256.0f);
    const bool red = level > 0.89f;
    // Crossing the red threshold forces a repaint even if the height has hardly moved. The new
    // level is already stored by now, so a paint triggered by something else still draws the
    // current value.
    if (height == shownHeight && red == shownRed)
        return;
    shownHeight = height;
    shownRed = red;
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (Theme::bg);
    g.fillRoundedRectangle (0, 0, w, h, 2.0f);
    const float f = juce::jlimit (0.0f, 1.0f, std::sqrt (juce::jmax (level, 0.0f))) * h;
    g.setColour (level > 0.89f ? Theme::red : colour);
    g.fillRoundedRectangle (0, h - f, w, f, 2.0f);
}

//==============================================================================
juce::String BusPage::frequencyText (double hz)
{
    // Three ranges, three precisions: 440 reads "440 Hz", 2500 reads "2.5 kHz", and from 10000 up
    // the stream drops trailing zeros, so 20000 reads "20 kHz" and 12500 reads "12.5 kHz".
    if (hz < 1000)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    if (hz < 10000)
        return juce::String (hz / 1000.0, 1) + " kHz";
    std::ostringstream out;
    // The classic locale fixes the decimal point as a dot, whatever global locale the host process
    // has set.
    out.imbue (std::locale::classic());
    out << hz / 1000.0;
    return juce::String (out.str()) + " kHz";
}

juce::String BusPage::dbText (double db)
{
    // Negative numbers bring their own sign, so a plus is added just for positive ones: 3 gives
    // "+3.0 dB" and 0 gives "0.0 dB".
    return (db > 0 ? "+" : "") + juce::String (db, 1) + " dB";
}

std::vector<StoredChain> BusPage::chainPresets()
{
    // Kind 0 marks a slot with no effect. It pads the shorter presets to three entries, so loading
    // one also replaces whatever the third slot held before.
    const Effect empty = fx (0, 0.5, 0.5);
    return {
        { "Dusty", { fx (6, 0.35, 0.25), fx (1, 0.32, 0.2), fx (3, 0.5, 0.4) } },
        { "Dub echo", { fx (1, 0.62, 0.3), fx (9, 0.6, 0.4, 0.45), fx (10, 0.6, 0.5, 0.3) } },
        { "Tape", { fx (7, 0.35, 0.25), fx (2, 0.3, 0.4), fx (1, 0.4, 0.1) } },
        { "Stutter", { fx (8, 0.85, 0.3), fx (1, 0.55, 0.3), empty } },
        { "Space", { fx (4, 0.5, 0.25, 0.5), fx (10, 0.85, 0.3, 0.45), empty } },
        { "Grit", { fx (2, 0.6, 0.6), fx (3, 0.6, 0.3), fx (5, 0.5, 0.2, 0.4) } },
    };
}

BusPage::BusPage (SamplerStudio& s) : studio (s)
{
    // Editing starts on a double-click, not a single click, and the last false means that losing
    // focus keeps the typed text instead of discarding it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setFont (Theme::font (15.0f, 3));
    nameLabel.setColour (juce::Label::textColourId, Theme::text);
    nameLabel.setTooltip ("Double-click to rename the bus");
    nameLabel.onTextChange = [this] { rename(); };
    addAndMakeVisible (nameLabel);
    infoLabel.setFont (Theme::font (11.5f, 2));
    infoLabel.setColour (juce::Label::textColourId, Theme::textDim);
    addAndMakeVisible (infoLabel);

    for (auto* k : busKnobs())
    {
        k->maxDiameter = 26.0f;
        k->arcColour = amber;
        addAndMakeVisible (*k);
    }
    // Set after the loop above, so these two keep the dim colour rather than the amber it assigns.
    levelKnob.arcColour = Theme::textDim;
    panKnob.arcColour = Theme::textDim;
    // Defaults are knob positions, not units: 0 for low cut and 1 for high cut are the "off" ends,
    // and 0.5 for the mid frequency is 200 * 25^0.5 = 1000 Hz.
    lowCutKnob.defaultValue = 0.0;
    lowKnob.defaultValue = 0.0;
    midKnob.defaultValue = 0.0;
    midHzKnob.defaultValue = 0.5;
    highKnob.defaultValue = 0.0;
    highCutKnob.defaultValue = 1.0;
    levelKnob.defaultValue = 1.0;
    panKnob.defaultValue = 0.0;

    // Maps 0..1 to 20..20000 Hz on a logarithmic scale, so 0.5 is about 632 Hz. The lowest
    // hundredth snaps to exactly 20, which refresh() shows as "off"; position 0.01 itself already
    // gives about 21.4 Hz, above its 20.5 limit.
    lowCutKnob.onChange = [this] (double x) { editSelected ([x] (Bus& b) { b.lowCut = x < 0.01 ? 20.0 : 20.0 * std::pow (1000.0, x); }); };
    // Logarithmic from 200 to 5000 Hz. refresh() holds the inverse formula, so a change to either
    // constant must be made in both places.
    midHzKnob.onChange = [this] (double x) { editSelected ([x] (Bus& b) { b.midHz = 200.0 * std::pow (25.0, x); }); };
    // Same curve as the low cut, with the top hundredth snapped to exactly 20000 so that refresh()
    // reads it as "off" (19999 and above).
    highCutKnob.onChange = [this] (double x)
    { editSelected ([x] (Bus& b) { b.highCut = x > 0.99 ? 20000.0 : 20.0 * std::pow (1000.0, juce::jlimit (0.0, 1.0, x)); }); };
    // Rounds a gain to the nearest half decibel: 2.3 becomes 4.6, then 5, then 2.5.
    const auto half = [] (double x) { return std::round (x * 2.0) / 2.0; };
    // Returns a function instead of a finished target, so the bus is looked up when the target is
    // asked for. A target built here would stay tied to the bus selected during construction.
    const auto busTarget = [this] (ModTargetKind kind) { return [this, kind] { return ModTarget{ kind, selectedBus }; }; };
    learnable (lowKnob, studio, busTarget (ModTargetKind::busLow),
               [this, half] (double x) { editSelected ([=] (Bus& b) { b.low = half (x); }); });
    learnable (midKnob, studio, busTarget (ModTargetKind::busMid),
               [this, half] (double x) { editSelected ([=] (Bus& b) { b.mid = half (x); }); });
    learnable (highKnob, studio, busTarget (ModTargetKind::busHigh),
               [this, half] (double x) { editSelected ([=] (Bus& b) { b.high = half (x); }); });
    learnable (levelKnob, studio, busTarget (ModTargetKind::busLevel), [this] (double x) { editSelected ([x] (Bus& b) { b.level = x; }); });
    // Positions within 0.03 of the middle snap to exact centre, since a drag rarely lands on 0;
    // refresh() tests for exactly 0 to show "Pan centre". 0.02 becomes 0, while 0.04 is kept.
    learnable (panKnob, studio, busTarget (ModTargetKind::busPan),
               [this] (double x) { editSelected ([x] (Bus& b) { b.pan = std::abs (x) <= 0.03 ? 0.0 : x; }); });

    for (int j = 0; j < 3; ++j)
    {
        auto& slot = slots[(size_t) j];
        slot.kindButton.textHeight = 11.5f;
        slot.kindButton.caps = false;
        slot.kindButton.setTooltip ("Effect " + juce::String (j + 1) + " of the chain: click to pick one");
        slot.kindButton.onClick = [this, j] { showKindMenu (j); };
        slot.onSwitch.setTooltip ("Switch this effect on or off");
        // The slot number is copied into the lambda because the loop variable is gone by the time
        // of the click, while the bus is read at that moment through the captured page.
        slot.onSwitch.onClick = [this, j] { studio.editEffect (selectedBus, j, [] (Effect& e) { e.on = !e.on; }); };
        for (auto* k : { &slot.amountKnob, &slot.toneKnob, &slot.mixKnob })
        {
            k->maxDiameter = 26.0f;
            k->arcColour = amber;
        }
        slot.mixKnob.arcColour = Theme::textDim;
        slot.amountKnob.defaultValue = 0.5;
        slot.toneKnob.defaultValue = 0.5;
        slot.mixKnob.defaultValue = 1.0;
        learnable (
            slot.amountKnob, studio,
            [this, j] {
                // Slots are numbered across the four buses as three per bus, so slot 1 of bus 2 is
                // 7 and the range is 0 to 11. applyKind() uses the same formula to find
                // modulations of a removed effect.
                return ModTarget{ ModTargetKind::effectAmount, 3 * selectedBus + j };
            },
            [this, j] (double x) { studio.editEffect (selectedBus, j, [x] (Effect& e) { e.amount = x; }); });
        slot.toneKnob.onChange = [this, j] (double x) { studio.editEffect (selectedBus, j, [x] (Effect& e) { e.tone = x; }); };
        slot.mixKnob.onChange = [this, j] (double x) { studio.editEffect (selectedBus, j, [x] (Effect& e) { e.mix = x; }); };
        addAndMakeVisible (slot.kindButton);
        addAndMakeVisible (slot.onSwitch);
        addAndMakeVisible (slot.amountKnob);
        addAndMakeVisible (slot.toneKnob);
        addAndMakeVisible (slot.mixKnob);
    }

    chainButton.caps = false;
    chainButton.setTooltip ("Chain presets, your saved chains, and resampling a pad through this chain");
    chainButton.onClick = [this] { showChainMenu(); };
    addAndMakeVisible (chainButton);
    duckButton.caps = false;
    duckButton.setTooltip ("Sidechain: turn this bus down while another bus or a pad plays");
    duckButton.onClick = [this] { openDuck(); };
    addAndMakeVisible (duckButton);

    glueToggle.setTooltip ("Glue: a gentle compressor on the whole kit");
    glueToggle.onClick = [this] { studio.editMaster ([] (Master& m) { m.glue = !m.glue; }); };
    limiterToggle.setTooltip ("Limiter: the kit never goes past -1 dBFS");
    limiterToggle.onClick = [this] { studio.editMaster ([] (Master& m) { m.limiter = !m.limiter; }); };
    glueKnob.maxDiameter = 30.0f;
    glueKnob.arcColour = amber;
    glueKnob.defaultValue = 0.5;
    glueKnob.onChange = [this] (double x) { studio.editMaster ([x] (Master& m) { m.glueAmount = x; }); };
    volumeKnob.maxDiameter = 30.0f;
    volumeKnob.arcColour = Theme::textDim;
    volumeKnob.defaultValue = 0.85;
    volumeKnob.onChange = [this] (double x) { studio.setKitVolume (x); };
    // The list type is spelled out because toggles and knobs are different classes, and a plain
    // braced list of mixed pointers has no common type to deduce.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &glueToggle, &limiterToggle, &glueKnob, &volumeKnob })
        addAndMakeVisible (c);

    // Indices 0 to 3 get a tab, a mute and a meter; index 4 gets a tab alone. So there are five
    // tabs but four mutes and meters, which is why loops elsewhere treat the fifth row apart.
    for (int k = 0; k <= 4; ++k)
    {
        if (k < 4)
        {
            auto* tab = tabs.add (new Toggle (studio.kit.buses[(size_t) k].name, Theme::red));
            tab->setTooltip ("Show bus " + juce::String (k + 1));
            tab->onClick = [this, k] { select (k); };
            addAndMakeVisible (tab);
            auto* mute = muteToggles.add (new Toggle ("M", Theme::red));
            mute->setTooltip ("Mute this bus");
            // Acts on the bus of its own row, so a bus can be muted without being selected first.
            mute->onClick = [this, k] { studio.editBus (k, [] (Bus& b) { b.mute = !b.mute; }); };
            addAndMakeVisible (mute);
            auto* meter = meters.add (new Meter());
            meter->colour = green;
            addAndMakeVisible (meter);
        }
        else
        {
            auto* tab = tabs.add (new Toggle ("Master", Theme::red));
            tab->setTooltip ("The master: glue compressor and limiter");
            tab->onClick = [this] { select (4); };
            addAndMakeVisible (tab);
        }
    }
    // Must come after the loop, because refresh() dereferences the tabs and mutes created there.
    refresh();
}

BusPage::~BusPage() = default;

// Takes 0 to 3 for a bus or 4 for the master. Both calls are needed: resized() swaps the visible
// controls and places them, but it calls refresh() itself just for a bus, so the master's values
// depend on the call here.
void BusPage::select (int bus)
{
    selectedBus = bus;
    refresh();
    resized();
}

void BusPage::editSelected (std::function<void (Bus&)> edit)
{
    studio.editBus (selectedBus, edit);
}

void BusPage::rename()
{
    // Trimmed first, then cut to 24 characters. A name that is blank after trimming is not stored,
    // so the bus keeps its old one.
    const auto name = nameLabel.getText().trim().substring (0, 24);
    if (selectedBus >= 0 && selectedBus <= 3 && name.isNotEmpty())
        studio.editBus (selectedBus, [name] (Bus& b) { b.name = name; });
}

void BusPage::openDuck()
{
    if (selectedBus < 0 || selectedBus > 3)
        return;
    auto* top = getTopLevelComponent();
    // The call-out box gets the top-level component as its parent, so the button's bounds have to
    // be converted from page coordinates to that component's.
    const auto area = top->getLocalArea (this, duckButton.getBounds());
    // The box takes ownership of its content and deletes itself when dismissed, so nothing is kept
    // here.
    juce::CallOutBox::launchAsynchronously (makeDuckBox (studio, selectedBus), area, top);
}

// Copies the kit into the controls without editing it, and may run at any time after construction.
// It doesn't call resized(), which matters because resized() calls it.
void BusPage::refresh()
{
    const auto& kit = studio.kit;
    if (selectedBus >= 0 && selectedBus <= 3)
    {
        const auto& duck = kit.buses[(size_t) selectedBus].duck;
        // A source alone isn't enough: with the amount at 0 the bus isn't turned down, so the
        // button keeps its plain look.
        const bool ducking = duck.fromKind != 0 && duck.amount > 0;
        setCaption (duckButton, ducking ? "Ducking" : "Duck", ducking ? amber : plainAccent);
    }
    for (int k = 0; k < 4; ++k)
    {
        pages::setLit (*tabs[k], selectedBus == k);
        setToggleCaption (*tabs[k], kit.buses[(size_t) k].name);
        pages::setLit (*muteToggles[k], kit.buses[(size_t) k].mute);
    }
    pages::setLit (*tabs[4], selectedBus == 4);

    if (selectedBus >= 0 && selectedBus <= 3)
    {
        const auto& b = kit.buses[(size_t) selectedBus];
        setLabelText (nameLabel, b.name);
        juce::StringArray numbers;
        // The bank index is checked before use; outside the range the list stays empty and the
        // label says that there are no pads.
        if (studio.currentBank >= 0 && studio.currentBank < (int) kit.banks.size())
            for (int p = 0; p < 16; ++p)
            {
                const auto& pad = kit.banks[(size_t) studio.currentBank].pads[(size_t) p];
                // Pads are listed if they have a sound and play into this bus, numbered from 1, so
                // index 4 appears as 5.
                if (pages::hasSound (pad) && pad.bus == selectedBus)
                    numbers.add (juce::String (p + 1));
            }
        setLabelText (infoLabel, numbers.isEmpty() ? juce::String ("No pads of this bank") : "Pads " + numbers.joinIntoString (" "));

        // Inverse of the cut knobs' curve: 632 Hz gives about 0.5. The clamp keeps the logarithm's
        // argument at 1 or more, so the position stays within 0..1.
        const auto cutPosition = [] (double hz) { return std::log (juce::jlimit (20.0, 20000.0, hz) / 20.0) / std::log (1000.0); };
        pages::setKnob (lowCutKnob, b.lowCut <= 20.5 ? 0.0 : cutPosition (b.lowCut));
        lowCutKnob.setTooltip ("Low cut " + (b.lowCut <= 20.5 ? juce::String ("off") : frequencyText (b.lowCut)));
        pages::setKnob (highCutKnob, b.highCut >= 19999 ? 1.0 : cutPosition (b.highCut));
        highCutKnob.setTooltip ("High cut " + (b.highCut >= 19999 ? juce::String ("off") : frequencyText (b.highCut)));
        pages::setKnob (lowKnob, b.low);
        lowKnob.setTooltip ("Low (120 Hz) " + dbText (b.low));
        pages::setKnob (midKnob, b.mid);
        midKnob.setTooltip ("Mid " + dbText (b.mid) + " at " + frequencyText (b.midHz));
        // Inverse of the mid frequency curve, so 1000 Hz gives log 5 / log 25 = 0.5. The tiny
        // lower bound keeps a frequency of zero or less out of the logarithm.
        pages::setKnob (midHzKnob, std::log (juce::jmax (b.midHz, 1.0e-9) / 200.0) / std::log (25.0));
        midHzKnob.setTooltip ("Mid frequency " + frequencyText (b.midHz));
        pages::setKnob (highKnob, b.high);
        highKnob.setTooltip ("High (8 kHz) " + dbText (b.high));
        pages::setKnob (levelKnob, b.level);
        levelKnob.setTooltip ("Level " + percent (b.level));
        pages::setKnob (panKnob, b.pan);
        // The sign picks the side and the size becomes a percentage: -0.25 reads "Pan 25 L".
        panKnob.setTooltip (b.pan == 0 ? juce::String ("Pan centre")
                                       : "Pan " + juce::String (juce::roundToInt (100.0 * std::abs (b.pan))) + (b.pan > 0 ? " R" : " L"));

        for (int j = 0; j < 3; ++j)
        {
            const auto& e = b.chain[(size_t) j];
            auto& slot = slots[(size_t) j];
            setCaption (slot.kindButton, juce::String (j + 1) + "  " + effectKindName (e.kind), plainAccent);
            const auto names = effectKnobNames (e.kind);
            // For stutter (8) and echo (9) the tone is a length tied to the tempo, so the knob is
            // captioned with the length itself and the parameter's name moves to the tooltip.
            const bool synced = e.kind == 8 || e.kind == 9;
            setCaption (slot.amountKnob, names.first);
            setCaption (slot.toneKnob, synced ? lengthText (e.kind, e.tone) : names.second);
            pages::setKnob (slot.amountKnob, juce::jlimit (0.0, 1.0, e.amount));
            pages::setKnob (slot.toneKnob, juce::jlimit (0.0, 1.0, e.tone));
            pages::setKnob (slot.mixKnob, juce::jlimit (0.0, 1.0, e.mix));
            slot.amountKnob.setTooltip (names.first + " " + percent (e.amount));
            slot.toneKnob.setTooltip (synced ? names.second + " " + lengthText (e.kind, e.tone) + " (follows the tempo)"
                                             : names.second + " " + percent (e.tone));
            slot.mixKnob.setTooltip ("Mix " + percent (e.mix));
            // The kind is tested too, because empty slots built by fx() carry on = true and would
            // otherwise light up.
            pages::setLit (slot.onSwitch, e.kind != 0 && e.on);
            // Repeated from resized(), since picking or removing an effect changes which controls
            // are wanted without changing the page's size.
            for (juce::Component* c :
                 std::initializer_list<juce::Component*>{ &slot.onSwitch, &slot.amountKnob, &slot.toneKnob, &slot.mixKnob })
                c->setVisible (e.kind != 0);
        }
    }
    else
    {
        pages::setLit (glueToggle, kit.master.glue);
        pages::setLit (limiterToggle, kit.master.limiter);
        pages::setKnob (glueKnob, kit.master.glueAmount);
        glueKnob.setTooltip ("Glue amount " + percent (kit.master.glueAmount));
        pages::setKnob (volumeKnob, kit.volume);
        // The label is shared between the views: for a bus it lists pads, here it explains the
        // master.
        setLabelText (infoLabel,
                      "Every bus plays into the master. Glue gently compresses the whole kit; the limiter keeps it under -1 dBFS.");
    }
}

void BusPage::resized()
{
    const int W = getWidth(), H = getHeight();
    // Width of the tab column: a sixth of the page up to 190 on pages at least 780 wide, otherwise
    // 130, and not more than the page itself. A width of 900 gives 150.
    const int L = juce::jmin (W >= 780 ? juce::jmin (W / 6, 190) : 130, W);
    int left = H;
    for (int row = 0; row < 5; ++row)
    {
        // The row's top is the height already used up by the rows above, as left shrinks with each
        // take.
        const int y = H - left;
        const int rh = pages::take (left, juce::jmin (H / 5, 30));
        const int inner = juce::jmax (0, rh - 2);
        if (row < 4)
        {
            // The row is laid out from its right edge. With L = 150 the mute covers 122 to 150,
            // the meter 113 to 118, and the tab ends at 109, leaving 4 pixels between them.
            muteToggles[row]->setBounds (L - 28, y + 1, 28, inner);
            meters[row]->setBounds (L - 37, y + 4, 5, juce::jmax (0, rh - 8));
            tabs[row]->setBounds (0, y + 1, juce::jmax (0, L - 41), inner);
        }
        else
            tabs[row]->setBounds (0, y + 1, L, inner);
    }
    const int x0 = L + 16, C = juce::jmax (0, W - L - 16);
    const bool bus = selectedBus >= 0 && selectedBus <= 3;
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &nameLabel, &chainButton, &duckButton })
        c->setVisible (bus);
    for (auto* k : busKnobs())
        k->setVisible (bus);
    for (auto& slot : slots)
    {
        slot.kindButton.setVisible (bus);
        // The slot's number is recovered from its address within the array. Testing bus first
        // means that the master view doesn't look at a chain.
        const bool shown =
            bus && studio.kit.buses[(size_t) juce::jlimit (0, 3, selectedBus)].chain[(size_t) (&slot - slots.data())].kind != 0;
        for (juce::Component* c :
             std::initializer_list<juce::Component*>{ &slot.onSwitch, &slot.amountKnob, &slot.toneKnob, &slot.mixKnob })
            c->setVisible (shown);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &glueToggle, &limiterToggle, &glueKnob, &volumeKnob })
        c->setVisible (!bus);

    if (bus)
    {
        const int T = H / 2;
        const int colW = juce::jmin (84, C);
        // Right-aligns the 84-pixel column. If the space is narrower, the last term is negative
        // and centres the buttons over it: with C = 60 they start 12 pixels left of x0.
        const int colX = x0 + C - colW + (colW - 84) / 2;
        // Each button is centred in its own half of the top area. With T = 100 the halves are 50
        // high, putting Chain at 12 and Duck at 62.
        chainButton.setBounds (colX, (T / 2 - 26) / 2, 84, 26);
        duckButton.setBounds (colX, T / 2 + (T - T / 2 - 26) / 2, 84, 26);
        refresh(); // the Duck caption
        int w = juce::jmax (0, C - colW - 8);
        // Name column: a seventh of the width up to 150 when there is room, otherwise 96. With w =
        // 700 it is 100.
        const int N = juce::jmin (w >= 672 ? juce::jmin (w / 7, 150) : 96, w);
        const int nameH = juce::jmin (26, T);
        nameLabel.setBounds (x0, 0, N, nameH);
        infoLabel.setBounds (x0, nameH, N, juce::jmax (0, juce::jmin (34, H - nameH)));
        int x = x0 + N + 8;
        int rest = juce::jmax (0, w - N - 8);
        // Worked out once for the eight knobs before rest starts to shrink, so they are given an
        // equal share, up to 58 pixels.
        const int kw = juce::jmin (rest / 8, 58);
        for (auto* k : { &lowCutKnob, &lowKnob, &midKnob, &midHzKnob, &highKnob, &highCutKnob })
        {
            const int ww = pages::take (rest, kw);
            k->setBounds (x, 0, ww, T);
            x += ww;
        }
        x += pages::take (rest, juce::jmin (rest / 10, 24));
        for (auto* k : { &levelKnob, &panKnob })
        {
            const int ww = pages::take (rest, kw);
            k->setBounds (x, 0, ww, T);
            x += ww;
        }

        const int y0 = T + 4, Bh = juce::jmax (0, H - y0);
        for (int j = 0; j < 3; ++j)
        {
            auto& slot = slots[(size_t) j];
            const int s = C / 3, sx = x0 + j * s;
            const int u = juce::jmax (0, s - 10);
            // Width of the slot's left part, with the kind button above the switch. For C = 900, s
            // is 300, u is 290 and b is 96; slots narrower than 220 use 70, limited to u.
            const int b = juce::jmin (s < 220 ? 70 : juce::jmin (u / 3, 104), u);
            const int h2 = juce::jmin (Bh / 2 + 2, Bh);
            slot.kindButton.setBounds (sx, y0 + 4, b, juce::jmax (0, h2 - 4));
            slot.onSwitch.setBounds (sx, y0 + h2 + 3, juce::jmin (b, 48), juce::jmax (0, Bh - h2 - 6));
            const int k = u - b;
            slot.amountKnob.setBounds (sx + b, y0, k / 3, Bh);
            slot.toneKnob.setBounds (sx + b + k / 3, y0, k / 3, Bh);
            // The mix knob takes what integer division leaves over: with k = 194 the knobs are 64,
            // 64 and 66 wide, so the slot is filled exactly.
            slot.mixKnob.setBounds (sx + b + 2 * (k / 3), y0, k - 2 * (k / 3), Bh);
        }
    }
    else
    {
        const int S = juce::jmin (64, H);
        int rest = C, x = x0;
        // Both helpers advance x and rest through their captures, so the order of the calls below
        // is the left-to-right order on screen.
        const auto toggleAt = [&] (Toggle& t, int width)
        {
            const int room = pages::take (rest, width);
            t.setBounds (x + (room - width) / 2, (S - 26) / 2, width, 26);
            x += room;
        };
        const auto knobAt = [&] (Knob& k)
        {
            const int room = pages::take (rest, 64);
            k.setBounds (x, 0, room, S);
            x += room;
        };
        toggleAt (glueToggle, 72);
        knobAt (glueKnob);
        x += pages::take (rest, 16);
        toggleAt (limiterToggle, 80);
        x += pages::take (rest, 16);
        knobAt (volumeKnob);
        infoLabel.setBounds (x0, S, C, juce::jmax (0, juce::jmin (40, H - S)));
    }
}

//==============================================================================
juce::PopupMenu BusPage::kindMenu (int j) const
{
    juce::PopupMenu menu;
    // The slot's current kind, used for the tick and for enabling Remove. An index outside the
    // buses or slots counts as empty.
    const int c =
        selectedBus >= 0 && selectedBus <= 3 && j >= 0 && j <= 2 ? studio.kit.buses[(size_t) selectedBus].chain[(size_t) j].kind : 0;
    // Item numbers are kind + 1, because a popup menu reports 0 when dismissed and 1 is taken by
    // Remove, which is kind 0. applyKind() undoes this by subtracting 1.
    for (int kind = 1; kind <= 10; ++kind)
        menu.addItem (kind + 1, effectKindName (kind), true, kind == c);
    menu.addSeparator();
    menu.addItem (100, "Move left", j > 0);
    menu.addItem (101, "Move right", j < 2);
    menu.addItem (1, "Remove", c != 0);
    return menu;
}

void BusPage::applyKind (int j, int r)
{
    const int B = selectedBus;
    if (B < 0 || B > 3 || j < 0 || j > 2)
        return;
    // The moves are handled before the range test below, which would reject 100 and 101.
    if (r == 101)
        return studio.moveEffect (B, j, j + 1);
    if (r == 100)
        return studio.moveEffect (B, j, j - 1);
    if (r < 1 || r > 11)
        return;
    const int kind = r - 1;
    // Replaces the whole effect, so amount, tone and mix go back to the new kind's starting
    // values, even if the same kind is picked again. For r = 8 the kind is 7.
    studio.kit.buses[(size_t) B].chain[(size_t) j] = pickedEffect (kind);
    if (kind == 0)
    {
        // Modulations of the removed effect's amount are detached; left alone, they would act on
        // whichever effect is put in this slot next. Swapping one kind for another keeps them.
        for (auto& m : studio.kit.mods)
            if (m.target.kind == ModTargetKind::effectAmount && m.target.index == 3 * B + j)
                m.target = ModTarget{ ModTargetKind::none, -1 };
    }
    else
        sendStudioUsage ("pads_effect", { { "kind", effectKeys[kind] } });
    // The kit was changed directly above, not through one of the studio's edit calls, so the
    // engine update, the unsaved mark and the message to listeners are issued here.
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();
}

void BusPage::showKindMenu (int j)
{
    // The menu answers later, when the page may have been deleted; the safe pointer is then null
    // and the choice is dropped.
    juce::Component::SafePointer<BusPage> self (this);
    kindMenu (j).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slots[(size_t) j].kindButton),
                                [self, j] (int r)
                                {
                                    if (self != nullptr)
                                        self->applyKind (j, r);
                                });
}

BusPage::ChainMenu BusPage::chainMenu() const
{
    // The result carries the preset and saved lists along with the menu, because the item numbers
    // are positions in exactly these lists.
    ChainMenu m;
    m.presets = chainPresets();
    m.saved = SamplerStudio::loadChains();
    juce::PopupMenu presets, yours, remove;
    for (int i = 0; i < (int) m.presets.size(); ++i)
        presets.addItem (i + 1, m.presets[(size_t) i].name);
    // Every saved chain gets two numbers, one to load and one to delete. applyChain() decodes them
    // from 1000 up, so any change to the numbering has to be made on both sides.
    for (int i = 0; i < (int) m.saved.size(); ++i)
    {
        yours.addItem (loadChainId (i), m.saved[(size_t) i].name);
        remove.addItem (deleteChainId (i), m.saved[(size_t) i].name);
    }
    if (!m.saved.empty())
    {
        yours.addSeparator();
        yours.addSubMenu ("Delete", remove);
    }
    m.menu.addSubMenu ("Presets", presets);
    m.menu.addSubMenu ("Your chains", yours, !m.saved.empty());
    m.menu.addItem (200, juce::String::fromUTF8 ("Save this chain\xe2\x80\xa6"));
    m.menu.addItem (201, "Clear the chain");
    m.menu.addSeparator();
    const auto* pad = pages::selectedPad (studio);
    // The label limits the pad to 1..16 so it stays readable for any selection; whether the item
    // can be chosen depends on there being a pad with a sound.
    m.menu.addItem (202, "Resample pad " + juce::String (juce::jlimit (0, 15, studio.selectedPad) + 1) + " through its bus",
                    pad != nullptr && pages::hasSound (*pad));
    return m;
}

void BusPage::applyChain (int r, const std::vector<StoredChain>& presets, const std::vector<StoredChain>& saved)
{
    const int B = selectedBus;
    // Preset numbers start at 1, so 3 picks index 2, "Tape". A dismissed menu gives 0, which
    // matches none of the cases here.
    if (r >= 1 && r <= (int) presets.size())
        return studio.loadChain (B, presets[(size_t) r - 1].chain);
    if (r == 201)
        return studio.loadChain (B, { fx (0, 0.5, 0.5), fx (0, 0.5, 0.5), fx (0, 0.5, 0.5) });
    // Works from the selected pad rather than from B, so the bus on show doesn't matter.
    if (r == 202)
        return studio.resampleThroughChain (studio.selectedPad);
    if (r == 200)
    {
        if (B < 0 || B > 3)
            return;
        const auto& name = studio.kit.buses[(size_t) B].name;
        auto* window =
            new juce::AlertWindow ("Save chain", "A name for " + name + "'s chain:", juce::MessageBoxIconType::NoIcon, tunelark::boxHost());
        window->addTextEditor ("name", name + " chain");
        window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        juce::Component::SafePointer<BusPage> self (this);
        juce::Component::SafePointer<juce::AlertWindow> dialog (window);
        // The final true makes the window delete itself once dismissed, so there is no delete
        // here. The bus is captured as B on opening, so selecting another tab meanwhile doesn't
        // change which chain is saved.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [self, B, dialog] (int result)
                                     {
                                         const auto typed = dialog != nullptr ? dialog->getTextEditorContents ("name") : juce::String();
                                         answerSaveChain (self, B, result, typed);
                                     }),
                                 true);
        return;
    }
    if (r >= 1000)
    {
        // Numbers come in pairs: an even offset loads and an odd one deletes. 1005 has offset 5,
        // so it deletes the saved chain at index 2.
        const int i = (r - 1000) / 2;
        if (i >= (int) saved.size())
            return;
        if ((r - 1000) % 2 == 0)
            return studio.loadChain (B, saved[(size_t) i].chain);
        const auto name = saved[(size_t) i].name;
        // The stored list is read again and matched by name, because it may have changed since the
        // menu was built and an old position could hit another chain.
        auto chains = SamplerStudio::loadChains();
        chains.erase (std::remove_if (chains.begin(), chains.end(), [&] (const StoredChain& c) { return c.name == name; }), chains.end());
        SamplerStudio::saveChains (chains);
        studio.sendChangeMessage();
    }
}

void BusPage::answerSaveChain (juce::Component::SafePointer<BusPage> page, int B, int result, const juce::String& typed)
{
    // Anything but Save (1) ends here, as does a page deleted while the dialog was open. This test
    // must precede the use of page below.
    if (result != 1 || page == nullptr || B < 0 || B > 3)
        return;
    const auto trimmed = typed.trim();
    if (trimmed.isEmpty())
        return;
    const auto name = trimmed.substring (0, 40);
    auto& studio = page->studio;
    auto chains = SamplerStudio::loadChains();
    // Removing the same name first makes saving under an existing name replace that chain, and the
    // new version goes to the end of the list. The comparison uses the name as cut to 40
    // characters.
    chains.erase (std::remove_if (chains.begin(), chains.end(), [&] (const StoredChain& c) { return c.name == name; }), chains.end());
    // The chain is read now, not when the dialog opened, so edits made in between are included.
    chains.push_back ({ name, studio.kit.buses[(size_t) B].chain });
    SamplerStudio::saveChains (chains);
    studio.logFeature ("chain_save");
    studio.sendChangeMessage();
}

void BusPage::showChainMenu()
{
    auto m = chainMenu();
    juce::Component::SafePointer<BusPage> self (this);
    // The lists are copied into the callback because m is gone when the answer arrives, and the
    // chosen number must be looked up in the lists the menu was built from.
    m.menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chainButton),
                          [self, presets = m.presets, saved = m.saved] (int r)
                          {
                              if (self != nullptr)
                                  self->applyChain (r, presets, saved);
                          });
}
} // namespace samplerui
