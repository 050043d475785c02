// The bus page's duck box: the side-chain source and the five ducking
// values of one bus, with a live graph of the source level and the reduction.

#include "sampler/pages/BusPage.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/pages/SamplerControls.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Buttons.h"
#include "ui/Theme.h"

#include <array>

namespace samplerui
{
namespace
{
    // Used for the source-level line in the graph; the reduction is drawn in the theme's red.
    const juce::Colour green{ 0xff40d77a };

    // The studio a pop-up was made for, while it still exists.
    SamplerStudio* alive (SamplerStudio* studio)
    {
        // The stored pointer is only compared here, not followed, so the question can be asked
        // even when the studio it pointed to is gone. Code in this file follows the pointer
        // returned from here and not its own stored copy.
        return SamplerStudio::instance == studio ? studio : nullptr;
    }

    juce::String bankLetter (int bank)
    {
        // Clamped to one letter: bank 0 gives A, and bank 25 or anything above it gives Z.
        return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank)));
    }

    // " " + the pad's name when that pad exists and has a sound, else nothing.
    juce::String padPart (SamplerStudio& studio, int bank, int pad)
    {
        // A duck source is stored as a plain number, so it can name a bank the kit does not have.
        // The text then stops at the pad's letter and number instead of reading outside the banks.
        if (bank < 0 || bank >= (int) studio.kit.banks.size() || pad < 0 || pad > 15)
            return {};
        const auto& p = studio.kit.banks[(size_t) bank].pads[(size_t) pad];
        return pages::hasSound (p) ? " " + p.name : juce::String();
    }

    // Keeps the last 120 pairs of level and reduction in two rings that share one write index. A
    // pair comes in about every 33 ms, so the full width shows roughly four seconds, the oldest at
    // the left and the newest at the right.
    class DuckGraph : public juce::Component, private juce::Timer
    {
    public:
        DuckGraph (SamplerStudio& s, int b) : studio (&s), bus (b)
        {
            // A std::array of floats holds indeterminate values until it is filled, and paint()
            // reads all 120 entries from the first frame on.
            level.fill (0.0f);
            reduction.fill (0.0f);
            startTimer (33);
        }

        void timerCallback() override { sample(); }

        // Takes the engine's present level and reduction of the bus.
        void sample()
        {
            // Once the studio is gone the timer stops itself, and the graph stays as it was last
            // sampled.
            auto* s = alive (studio);
            if (s == nullptr)
                return stopTimer();
            const auto k = (size_t) juce::jlimit (0, 3, bus);
            // Both rings are written at the same index before it moves on, so one index always
            // names one sample's pair.
            level[(size_t) write] = s->padEngine.duckLevelDb[k].load();
            reduction[(size_t) write] = s->padEngine.duckReductionDb[k].load();
            // After this step the write index points at the oldest entry, which is the one the
            // next sample replaces.
            write = (write + 1) % 120;
            repaint();
        }

        void paint (juce::Graphics& g) override
        {
            const float w = (float) getWidth(), h = (float) getHeight();
            g.setColour (Theme::bg);
            g.fillRoundedRectangle (0, 0, w, h, 4.0f);
            auto* s = alive (studio);
            // Read from the kit at each paint, so the line follows an edit without the graph
            // keeping a copy. Without a studio it falls back to 0 dB, the top edge.
            const double threshold = s != nullptr ? s->kit.buses[(size_t) juce::jlimit (0, 3, bus)].duck.threshold : 0.0;
            if (w > 0)
            {
                g.setColour (Theme::textFaint.withAlpha ((juce::uint8) 0x99));
                // 0 dB is the top and -48 dB the bottom: a threshold of -24 in a graph 100 px high
                // gives y 50. The floor puts the one-pixel line on a whole pixel.
                g.fillRect (0.0f, std::floor ((float) juce::jlimit (0.0, 1.0, threshold / -48.0) * h), w, 1.0f);
            }
            juce::Path bars, line;
            for (int i = 0; i < 120; ++i)
            {
                // Starts at the oldest entry. With write at 5, i = 0 reads entry 5 and i = 119
                // reads entry 4, the newest.
                const auto at = (size_t) ((i + write) % 120);
                // 120 points have 119 steps between them, so the last point falls exactly on the
                // right edge.
                const float x = (float) i * w / 119.0f;
                // Same scale as the threshold line, so the two can be compared by eye: the source
                // is over the threshold where the curve is above the line.
                const float ly = juce::jlimit (0.0f, 1.0f, level[at] / -48.0f) * h;
                // Reduction is negative dB and hangs down from the top, reaching the full height
                // at -24, the Amount box's maximum. -6 dB in 100 px gives a bar of 25; zero or a
                // positive value gives none.
                const float ry = juce::jlimit (0.0f, 1.0f, reduction[at] / -24.0f) * h;
                if (ry > 0)
                    bars.addRectangle (x, 0, juce::jmax (w / 120.0f, 1.0f), ry);
                if (i == 0)
                    line.startNewSubPath (x, ly);
                else
                    line.lineTo (x, ly);
            }
            // The bars are filled first so that the level line stays visible on top of them.
            g.setColour (Theme::red.withAlpha ((juce::uint8) 0x8c));
            g.fillPath (bars);
            g.setColour (green);
            g.strokePath (line, juce::PathStrokeType (1.5f));

            const juce::Rectangle<float> text (6, 3, w - 12, h - 6);
            g.setFont (Theme::font (8.0f, 4));
            g.setColour (Theme::textFaint);
            g.drawText ("SOURCE", text, juce::Justification::bottomLeft, false);
            g.setColour (Theme::red);
            g.drawText (readout(), text, juce::Justification::topRight, false);
        }

        juce::String readout() const { return "REDUCTION " + juce::String (newestReduction(), 1) + " DB"; }

        // The reduction as a positive number of dB, for the readout.
        double newestReduction() const
        {
            // Adding 119 steps one entry back without a negative index: with write at 0 it reads
            // entry 119. The test below also turns a negated zero into a plain 0.0.
            const double r = -reduction[(size_t) ((write + 119) % 120)];
            return r > 0 ? r : 0.0;
        }

        SamplerStudio* studio;
        int bus;
        int write = 0;
        std::array<float, 120> level, reduction;
    };

    // Edits go out through the studio's editDuck, and refresh() reads the kit back into the
    // controls. The box holds no duck values of its own beyond what the controls show.
    class DuckBox : public juce::Component, public juce::ChangeListener
    {
    public:
        DuckBox (SamplerStudio& s, int b) : studio (&s), bus (b), graph (s, b)
        {
            title.setText (s.kit.buses[(size_t) juce::jlimit (0, 3, bus)].name + ": duck from", juce::dontSendNotification);
            title.setFont (Theme::font (12.0f, 3));
            title.setColour (juce::Label::textColourId, Theme::text);
            addAndMakeVisible (title);
            source.caps = false;
            source.onClick = [this] { showFrom(); };
            addAndMakeVisible (source);
            threshold.suffix = " dB";
            attack.suffix = " ms";
            release.suffix = " ms";
            amount.suffix = " dB";
            // Ties one value box to one field of Duck through a pointer to member, so a single
            // handler serves all five boxes.
            const auto hook = [this] (ValueBox& box, double tunelark::sampler::Duck::*member)
            {
                box.onChange = [this, member] (double v)
                {
                    // Checked at every change and not just once, since the box can still be open
                    // when the studio goes away.
                    if (auto* st = alive (studio))
                        st->editDuck (bus, [member, v] (tunelark::sampler::Duck& d) { d.*member = v; });
                };
                addAndMakeVisible (box);
            };
            hook (threshold, &tunelark::sampler::Duck::threshold);
            hook (ratio, &tunelark::sampler::Duck::ratio);
            hook (attack, &tunelark::sampler::Duck::attack);
            hook (release, &tunelark::sampler::Duck::release);
            hook (amount, &tunelark::sampler::Duck::amount);
            addAndMakeVisible (graph);
            refresh();
            s.addChangeListener (this);
            // A change of size calls resized(), which places the children, so the box is laid out
            // before any owner shows it.
            setSize (420, 200);
        }

        ~DuckBox() override
        {
            // With the studio gone there is no listener list left to leave, and following the old
            // pointer would read freed memory.
            if (auto* s = alive (studio))
                s->removeChangeListener (this);
        }

        // fromKind 1 is a bus and 2 is a pad; any other kind reads as "None", whatever fromIndex
        // holds.
        juce::String sourceText() const
        {
            auto* s = alive (studio);
            if (s == nullptr)
                return "None";
            const auto& d = s->kit.buses[(size_t) juce::jlimit (0, 3, bus)].duck;
            if (d.fromKind == 1)
                return s->kit.buses[(size_t) juce::jlimit (0, 3, d.fromIndex)].name + " bus";
            if (d.fromKind == 2)
            {
                // A pad source is one number, bank * 16 + pad. 18 splits into bank 1 and pad 2,
                // and reads "Pad B3" plus the pad's name if it has a sound.
                const int bank = d.fromIndex / 16, pad = d.fromIndex % 16;
                return "Pad " + bankLetter (bank) + juce::String (pad + 1) + padPart (*s, bank, pad);
            }
            return "None";
        }

        void refresh()
        {
            auto* s = alive (studio);
            if (s == nullptr)
                return;
            const auto& d = s->kit.buses[(size_t) juce::jlimit (0, 3, bus)].duck;
            const auto text = sourceText();
            // Change messages can come for reasons that have nothing to do with this bus, so the
            // button is repainted only when its text differs.
            if (source.label != text)
            {
                source.label = text;
                source.repaint();
            }
            threshold.setValue (d.threshold);
            ratio.setValue (d.ratio);
            attack.setValue (d.attack);
            release.setValue (d.release);
            amount.setValue (d.amount);
            // The threshold line may have moved, and the graph should not wait for its next tick
            // to show it.
            graph.repaint();
        }

        // The ids are a contract with choose(): 1 is none, 10 to 13 the buses, 100 to 115 the
        // pads. 0 stays free because a dismissed menu answers with it.
        juce::PopupMenu sourceMenu() const
        {
            juce::PopupMenu menu;
            auto* s = alive (studio);
            if (s == nullptr)
                return menu;
            menu.addItem (1, "None");
            // A bus is not offered as its own source. The ids keep the bus number, so for bus 1
            // the menu holds 10, 12 and 13.
            for (int b = 0; b < 4; ++b)
                if (b != bus)
                    menu.addItem (10 + b, s->kit.buses[(size_t) b].name + " bus");
            juce::PopupMenu pads;
            // Only the bank now open in the studio is listed; a source in another bank is reached
            // by switching to that bank first.
            const int bank = s->currentBank;
            for (int p = 0; p < 16; ++p)
            {
                const bool exists = bank >= 0 && bank < (int) s->kit.banks.size();
                const bool sound = exists && pages::hasSound (s->kit.banks[(size_t) bank].pads[(size_t) p]);
                // All sixteen pads are listed so that the numbering stays put, but one without a
                // sound is disabled. If the bank does not exist, all of them are.
                pads.addItem (100 + p, bankLetter (bank) + juce::String (p + 1) + padPart (*s, bank, p), sound, false);
            }
            menu.addSubMenu ("A pad of bank " + bankLetter (bank), pads);
            return menu;
        }

        // Takes a result of sourceMenu(). One outside the known ranges, such as 0 for a dismissed
        // menu, edits nothing.
        void choose (int r)
        {
            auto* s = alive (studio);
            if (s == nullptr)
                return;
            // Only the kind is cleared; fromIndex keeps its old number, which sourceText() ignores
            // for this kind.
            if (r == 1)
                s->editDuck (bus, [] (auto& d) { d.fromKind = 0; });
            else if (r >= 10 && r <= 13)
                s->editDuck (bus,
                             [r] (auto& d)
                             {
                                 d.fromKind = 1;
                                 d.fromIndex = r - 10;
                             });
            else if (r >= 100 && r < 116)
            {
                // The inverse of the split in sourceText(): result 102 with bank 1 open gives 1 *
                // 16 + 2 = 18.
                const int index = s->currentBank * 16 + (r - 100);
                s->editDuck (bus,
                             [index] (auto& d)
                             {
                                 d.fromKind = 2;
                                 d.fromIndex = index;
                             });
            }
            // Reads the kit back at once, without relying on a change message to arrive.
            refresh();
        }

        void showFrom()
        {
            // The menu answers later, and the call-out may have closed by then. A SafePointer
            // turns null when its component is deleted, where a captured this would dangle.
            juce::Component::SafePointer<DuckBox> self (this);
            sourceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&source),
                                        [self] (int r)
                                        {
                                            if (self != nullptr)
                                                self->choose (r);
                                        });
        }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }

        void resized() override
        {
            // Each size below is limited to what is still left, so a small box shrinks its parts
            // to zero and not below. At 420 x 200, a is 400 and b is 184, which leaves the graph
            // 184 - 26 - 8 - 40 - 8 = 102 px.
            const int a = juce::jmax (0, getWidth() - 20), b = juce::jmax (0, getHeight() - 16);
            const int tw = juce::jmin (a, 150), t = juce::jmin (b, 26);
            title.setBounds (10, 8, tw, t);
            source.setBounds (10 + tw, 8, a - tw, t);
            const int g = juce::jmin (b - t, 8), r = juce::jmin (b - t - g, 40), d = a / 5;
            int i = 0;
            // Five equal columns with 4 px between the boxes: at full size d is 80, so they are 76
            // wide and start at 12, 92, 172 and so on.
            for (auto* box : { &threshold, &ratio, &attack, &release, &amount })
                box->setBounds (12 + i++ * d, 8 + t + g, d > 4 ? d - 4 : 0, r);
            const int g2 = juce::jmin (b - t - g - r, 8);
            graph.setBounds (10, 8 + t + g + r + g2, a, b - t - g - r - g2);
        }

        // Can outlive the studio it points to; go through alive() before following it.
        SamplerStudio* studio;
        int bus;
        juce::Label title;
        ChromeButton source{ "None", std::nullopt, juce::Colour (0xffebebeb) };
        ValueBox threshold{ "Threshold", -40, 0, 0.5, 1 }, ratio{ "Ratio", 1, 20, 0.1, 1 }, attack{ "Attack", 0.1, 50, 0.1, 1 },
            release{ "Release", 10, 800, 5, 0 }, amount{ "Amount", 0, 24, 0.5, 1 };
        DuckGraph graph;
    };
} // namespace

// A bus out of range is clamped, so 7 opens the box of bus 3.
std::unique_ptr<juce::Component> makeDuckBox (SamplerStudio& studio, int bus)
{
    return std::make_unique<DuckBox> (studio, juce::jlimit (0, 3, bus));
}

namespace duckbox
{
    // DuckBox is local to this file, so these functions are the way in from outside. The cast is
    // to a reference and throws std::bad_cast when given any other component.
    juce::PopupMenu menuOf (juce::Component& box)
    {
        return dynamic_cast<DuckBox&> (box).sourceMenu();
    }
    void choose (juce::Component& box, int result)
    {
        dynamic_cast<DuckBox&> (box).choose (result);
    }
    juce::String sourceText (juce::Component& box)
    {
        return dynamic_cast<DuckBox&> (box).sourceText();
    }
    void sampleGraph (juce::Component& box)
    {
        // Takes one sample directly, without waiting for the timer.
        dynamic_cast<DuckBox&> (box).graph.sample();
    }
    juce::Component& graphOf (juce::Component& box)
    {
        return dynamic_cast<DuckBox&> (box).graph;
    }
    juce::String readout (juce::Component& box)
    {
        return dynamic_cast<DuckBox&> (box).graph.readout();
    }
} // namespace duckbox
} // namespace samplerui
