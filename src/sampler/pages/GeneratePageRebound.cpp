// The Rebound window: balls bouncing in a box whose edge zones play pads,
// thrown by dragging, and captured for a few bars into the pattern.

#include "sampler/pages/GeneratePage.h"

#include "sampler/generators/GenVocabulary.h"
#include "sampler/generators/PatternGenerator.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
namespace
{
    bool hasSound (const Pad& pad)
    {
        return pad.sample.isNotEmpty() || pad.instrument.has_value();
    }

    // A point of the box's edge: 0..1 the top left to right, 1..2 the right side
    // down, 2..3 the bottom right to left, 3..4 the left side up.
    juce::Point<float> edgePoint (juce::Rectangle<float> box, double e)
    {
        // The whole part of e picks the side and the rest is how far along it to go: 2.25 is side
        // 2 (the bottom) and t 0.25, a quarter of the way from right to left. An e of exactly 4
        // clamps to side 3 with t 1, the top left corner, so the last zone meets the first.
        const auto side = std::clamp ((int) std::floor (e), 0, 3);
        const auto t = (float) std::clamp (e - side, 0.0, 1.0);
        switch (side)
        {
            case 0: return { box.getX() + t * box.getWidth(), box.getY() };
            case 1: return { box.getRight(), box.getY() + t * box.getHeight() };
            case 2: return { box.getRight() - t * box.getWidth(), box.getBottom() };
            default: return { box.getX(), box.getBottom() - t * box.getHeight() };
        }
    }
} // namespace

// The starting values go in before any handler is attached, and the closing restart() builds the
// simulation from all of them at once.
GeneratePage::ReboundView::ReboundView (SamplerStudio& s) : studio (s)
{
    for (auto* c : std::initializer_list<juce::Component*>{ &ballsBox, &zonesBox, &gravityBox, &speedBox, &thinOutBox, &notesToggle,
                                                            &hearToggle, &captureLength, &captureButton, &newThrowButton, &hint })
        addAndMakeVisible (c);

    ballsBox.setValue (3);
    zonesBox.setValue (8);
    gravityBox.setValue (50);
    speedBox.setValue (50);
    thinOutBox.setValue (0);
    hearToggle.on = true;
    captureLength.setSelected (1);
    captureButton.setTooltip ("Write the next bars of the bouncing into the bank's pattern");
    hint.setText ("Each part of the edge plays a pad (or, with Notes, the selected pad at a scale note). Drag in the box to throw a ball.",
                  juce::dontSendNotification);
    hint.setFont (Theme::font (10.5f, 2, false));
    hint.setColour (juce::Label::textColourId, juce::Colour (0xFF8A8E96));
    hint.setJustificationType (juce::Justification::centredLeft);

    // Thin out is left out of this list because only capture() reads it; moving it must not throw
    // away the bouncing on screen.
    for (auto* box : { &ballsBox, &zonesBox, &gravityBox, &speedBox })
        box->onChange = [this] (double) { restart(); };
    notesToggle.onClick = [this]
    {
        notesToggle.on = !notesToggle.on;
        notesToggle.repaint();
        restart();
    };
    // Hear is read afresh on each tick, so unlike Notes it needs no restart.
    hearToggle.onClick = [this]
    {
        hearToggle.on = !hearToggle.on;
        hearToggle.repaint();
    };
    newThrowButton.onClick = [this]
    {
        ++seed;
        restart();
    };
    captureButton.onClick = [this] { capture(); };

    restart();
}

GeneratePage::ReboundView::~ReboundView()
{
    // Nothing the window played may go on sounding once it is gone.
    releaseHeld();
    stopTimer();
}

// The keys are engine slots (bank * 16 + pad) fixed when the note started, so the right pads are
// released even if the current bank has changed since.
void GeneratePage::ReboundView::releaseHeld()
{
    for (const auto& [slot, ticks] : heldSlots)
        studio.padEngine.release (slot);
    heldSlots.clear();
}

// Replaces the simulation as a whole, so balls thrown by hand lose their paths. Sounding notes are
// released first. The percent boxes become fractions: a gravity of 50 is passed on as 0.5.
void GeneratePage::ReboundView::restart()
{
    releaseHeld();
    Rebound::Settings settings;
    settings.ballCount = (int) ballsBox.value;
    settings.zones = (int) zonesBox.value;
    settings.gravity = gravityBox.value / 100;
    settings.speed = speedBox.value / 100;
    settings.notes = notesToggle.on;
    settings.seed = (std::uint32_t) seed;
    rebound = Rebound (settings);
    repaint();
}

// Lists the pads that zones may play, in ascending order, which fixes the zone each one answers
// to. Locked pads are left out only for a capture, since hearing a pad changes nothing in the
// pattern. With notes on, the selected pad is the one possible entry. The list is empty when the
// bank index is out of range or no pad qualifies.
std::vector<int> GeneratePage::ReboundView::candidates (bool forCapture, bool notes) const
{
    std::vector<int> pads;
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
        return pads;
    const auto& bank = studio.kit.banks[(size_t) studio.currentBank];
    const auto locked = studio.generateOptions.lockedPads;
    // Bit p of the mask stands for pad p, so a mask of 5 locks pads 0 and 2.
    auto usable = [&] (int p) { return hasSound (bank.pads[(size_t) p]) && !(forCapture && ((locked >> p) & 1) != 0); };
    if (notes)
    {
        const int selected = juce::jlimit (0, 15, studio.selectedPad);
        if (usable (selected))
            pads.push_back (selected);
        return pads;
    }
    for (int p = 0; p < 16; ++p)
        if (usable (p))
            pads.push_back (p);
    return pads;
}

GeneratePage::ReboundView::Target GeneratePage::ReboundView::zoneTarget (const std::vector<int>& candidates, bool notes, int scale,
                                                                         int zone)
{
    Target t;
    if (candidates.empty())
        return t;
    if (!notes)
    {
        const int n = (int) candidates.size();
        // Zones wrap round the candidates, and the second modulo keeps a negative zone in range.
        // With pads 2, 5 and 9, zone 4 gives index 1, which is pad 5.
        t.pad = candidates[(size_t) (((zone % n) + n) % n)];
        return t;
    }
    t.pad = candidates.front();
    // Folded downwards only, so the top of the scale keeps its octave.
    int pitch = scaleNote (scale, zone);
    // A pitch of 12 stays as it is, 19 becomes 7 and 24 becomes 12.
    while (pitch > 12)
        pitch -= 12;
    t.pitch = pitch;
    return t;
}

// Old flashes and notes age before the simulation moves, so whatever this tick starts gets its
// full time. Erasing hands back the next iterator, which keeps both loops valid while entries go.
void GeneratePage::ReboundView::timerCallback()
{
    for (auto it = flashes.begin(); it != flashes.end();)
    {
        // A full flash of 1.0 is gone on the 13th tick, about 0.2 s at the 16 ms the window's
        // timer is set to.
        it->second -= 0.08f;
        it = it->second <= 0.0f ? flashes.erase (it) : std::next (it);
    }
    for (auto it = heldSlots.begin(); it != heldSlots.end();)
    {
        if (it->second <= 1)
        {
            studio.padEngine.release (it->first);
            it = heldSlots.erase (it);
        }
        else
        {
            --it->second;
            ++it;
        }
    }

    std::vector<Rebound::Hit> hits;
    // The number of steps per tick is fixed and does not follow the clock, so a late timer slows
    // the balls down but never makes them jump.
    for (int i = 0; i < 4; ++i)
        rebound.step (hits);

    // Asked for on each tick, so a change of bank, selected pad or sounds is heard without a
    // restart.
    const auto live = candidates (false, notesToggle.on);
    for (const auto& hit : hits)
    {
        // Set before the Hear test, so the edge lights up even when nothing is to sound.
        flashes[hit.zone] = 1.0f;
        if (!hearToggle.on || live.empty())
            continue;
        const auto target = zoneTarget (live, notesToggle.on, studio.generateOptions.scale, hit.zone);
        // A non-empty candidate list means the bank index is in range, so the slot is valid: bank
        // 1, pad 3 is slot 19.
        const int slot = studio.currentBank * 16 + target.pad;
        // Even the softest hit is played at 0.35, and a velocity of 1 gives 1.0.
        studio.padEngine.trigger (slot, (float) (0.35 + 0.65 * hit.velocity), target.pitch);
        // The note is released on the eighth tick from now, roughly 130 ms. Another hit on the
        // same slot starts the count again, so a slot has one entry however often it is struck.
        heldSlots[slot] = 8;
    }
    repaint();
}

void GeneratePage::ReboundView::mouseDown (const juce::MouseEvent& e)
{
    dragStart = e.position;
}

void GeneratePage::ReboundView::mouseUp (const juce::MouseEvent& e)
{
    // Only the start of the drag has to lie in the box; letting go outside it is a harder throw.
    // The limit of 8 matches the top of the Balls box, and the size tests keep the divisions below
    // from dividing by zero.
    if (!boxArea.contains (dragStart) || rebound.balls.size() >= 8 || boxArea.getWidth() <= 0 || boxArea.getHeight() <= 0)
        return;
    const auto w = (double) boxArea.getWidth(), h = (double) boxArea.getHeight();
    Rebound::Ball ball;
    // Positions are fractions of the box, as paint() expects, and speed grows with the drag: half
    // a box width to the right gives a vx of 1.5.
    ball.x = (dragStart.x - boxArea.getX()) / w;
    ball.y = (dragStart.y - boxArea.getY()) / h;
    ball.vx = 3.0 * (e.position.x - dragStart.x) / w;
    ball.vy = 3.0 * (e.position.y - dragStart.y) / h;
    // Added to the running simulation, so the other balls carry on undisturbed. The Balls box then
    // takes the new count, which the next restart() will use.
    rebound.balls.push_back (ball);
    ballsBox.setValue ((double) rebound.balls.size());
    ballsBox.repaint();
}

void GeneratePage::ReboundView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF191A1D));
    g.setColour (juce::Colour (0xFF25272B));
    g.fillRoundedRectangle (boxArea, 6.0f);

    // Taken from the running simulation and not from the box, so the arcs match the zone numbers
    // its hits carry.
    const int zones = rebound.settings.zones;
    for (int i = 0; i < zones; ++i)
    {
        // The edge is 4 units long. With 8 zones each takes 0.5, so zone 0 is the left half of the
        // top; with 5 zones, zone 1 runs from 0.8 to 1.6 and bends round a corner.
        const double e0 = 4.0 * i / zones, e1 = 4.0 * (i + 1) / zones;
        juce::Path path;
        path.startNewSubPath (edgePoint (boxArea, e0));
        // Short pieces of 0.02 let the line follow a corner, where one straight stroke between the
        // ends would cut across the box.
        for (int k = 1; e0 + 0.02 * k < e1; ++k)
            path.lineTo (edgePoint (boxArea, e0 + 0.02 * k));
        path.lineTo (edgePoint (boxArea, e1));
        const auto found = flashes.find (i);
        const float t = found != flashes.end() ? found->second : 0.0f;
        const auto colour = juce::Colour ((i % 2) == 0 ? 0xFF40D77A : 0xFFFF713B);
        // A resting zone has an alpha of 153 and a 5 pixel line; a fresh hit has 255 and 9 pixels.
        g.setColour (colour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * (0.6f + 0.4f * t))));
        g.strokePath (path, juce::PathStrokeType (5.0f + 4.0f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (juce::Colour (0xFFF2F3F5));
    for (const auto& ball : rebound.balls)
    {
        const auto cx = boxArea.getX() + (float) ball.x * boxArea.getWidth();
        const auto cy = boxArea.getY() + (float) ball.y * boxArea.getHeight();
        g.fillEllipse (cx - 7.0f, cy - 7.0f, 14.0f, 14.0f);
    }
}

void GeneratePage::ReboundView::resized()
{
    auto area = getLocalBounds().reduced (14);
    if (area.getWidth() < 0 || area.getHeight() < 0)
        area = {};
    // Never takes more than is left, so in a narrow window the later controls shrink to nothing
    // instead of overlapping the earlier ones.
    auto take = [] (juce::Rectangle<int>& r, int w, bool fromRight)
    {
        const int n = std::min (w, r.getWidth());
        return fromRight ? r.removeFromRight (n) : r.removeFromLeft (n);
    };

    auto bottom = area.removeFromBottom (std::min (30, area.getHeight()));
    captureButton.setBounds (take (bottom, 110, true));
    take (bottom, 6, true);
    captureLength.setBounds (take (bottom, 150, true));
    take (bottom, 10, true);
    thinOutBox.setBounds (take (bottom, 80, true));
    take (bottom, 10, true);
    newThrowButton.setBounds (take (bottom, 80, false));
    take (bottom, 8, false);
    hearToggle.setBounds (take (bottom, 60, false));
    take (bottom, 6, false);
    notesToggle.setBounds (take (bottom, 60, false));

    area.removeFromBottom (std::min (8, area.getHeight()));
    auto top = area.removeFromTop (std::min (34, area.getHeight()));
    for (auto* box : { &ballsBox, &zonesBox, &gravityBox, &speedBox })
    {
        box->setBounds (take (top, 84, false));
        take (top, 8, false);
    }
    hint.setBounds (top);

    area.removeFromTop (std::min (8, area.getHeight()));
    // The box is a centred square, so equal shares of the edge are equally long on every side.
    const int side = std::min (area.getWidth(), area.getHeight());
    boxArea = juce::Rectangle<int> (area.getX() + (area.getWidth() - side) / 2, area.getY() + (area.getHeight() - side) / 2, side, side)
                  .toFloat();
}

// Sorts its own copy and returns the value at the cut. For 0.2, 0.4, 0.6 and 0.8 with a fraction
// of 0.5 the index is 2, so 0.6 and up stay. The index stops at the last entry, so the strongest
// hit always survives, and hits equal to the threshold are all kept.
double GeneratePage::ReboundView::thinThreshold (std::vector<double> velocities, double fraction)
{
    if (velocities.empty() || fraction <= 0)
        return 0;
    std::sort (velocities.begin(), velocities.end());
    const auto count = velocities.size();
    return velocities[std::min (count - 1, (size_t) ((double) count * std::min (fraction, 1.0)))];
}

std::uint8_t GeneratePage::ReboundView::stepByte (double velocity)
{
    // A velocity of 0.5 gives 88.5, rounded to 89, and 1 gives 127. The result is never 0, the
    // value capture() clears steps with.
    return (std::uint8_t) std::clamp<long> (std::lround (77.0 * velocity + 50.0), 1, 127);
}

// Plays a copy of the simulation ahead from where the balls are now, gathers the strongest hit per
// step and pad, thins these out and writes them into a copy of the bank. The studio receives that
// copy only if at least one hit was kept, so an empty capture leaves the pattern as it was.
void GeneratePage::ReboundView::capture()
{
    GeneratedKit result;
    if (studio.currentBank < 0 || studio.currentBank >= (int) studio.kit.banks.size())
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage ("No hits in that capture: add balls or speed them up.");
        return;
    }
    const auto& current = studio.kit.banks[(size_t) studio.currentBank];
    const int wanted = captureLength.selected == 0 ? 16 : captureLength.selected == 1 ? 32 : 64;
    // The capture never runs past the pattern or 64 steps: two bars over a 24 step pattern give
    // 24.
    const int steps = current.length <= 0 ? 1 : std::min (wanted, std::min (current.length, 64));

    auto options = studio.generateOptions;
    options.mode = modeRebound;
    options.pad = juce::jlimit (0, 15, studio.selectedPad);
    result.bank = current;

    // Stepping a copy leaves the balls on screen where they are.
    auto sim = rebound;
    const bool notes = sim.settings.notes;
    const auto pads = candidates (true, notes);
    if (pads.empty())
    {
        result.message = "Rebound needs a pad with a sound";
    }
    else
    {
        // Clears the candidates' whole rows, also beyond the captured steps, so one bar captured
        // into a two bar pattern leaves the second bar of those pads empty. Locked and soundless
        // pads keep their steps.
        for (const int p : pads)
        {
            result.bank.steps[(size_t) p].fill (0);
            result.bank.locks[(size_t) p].fill (StepLock{});
        }

        const double bpm = studio.kit.bpm > 0 ? studio.kit.bpm : 120.0;
        // Simulation steps per sixteenth note, which lasts 0.125 s at 120 BPM. At least one, so
        // the balls move at any tempo.
        const int k = std::max (1, (int) std::lround ((60.0 / bpm / 4.0) / Rebound::dt));

        struct Cell
        {
            double velocity = 0;
            int zone = 0;
        };
        std::vector<Cell> grid ((size_t) steps * 16);
        std::vector<Rebound::Hit> hits;
        for (int s = 0; s < steps; ++s)
        {
            hits.clear();
            for (int i = 0; i < k; ++i)
                sim.step (hits);
            for (const auto& hit : hits)
            {
                const auto target = zoneTarget (pads, notes, options.scale, hit.zone);
                auto& cell = grid[(size_t) (s * 16 + target.pad)];
                // The zone is kept along with the velocity because it decides the pitch in Notes
                // mode. Of two equally strong hits the earlier one stays.
                if (hit.velocity > cell.velocity)
                    cell = { hit.velocity, hit.zone };
            }
        }

        std::vector<double> velocities;
        for (const auto& cell : grid)
            if (cell.velocity > 0)
                velocities.push_back (cell.velocity);
        const double threshold = thinThreshold (std::move (velocities), thinOutBox.value / 100);

        for (int s = 0; s < steps; ++s)
            for (int p = 0; p < 16; ++p)
            {
                const auto& cell = grid[(size_t) (s * 16 + p)];
                // The first test is needed because a threshold of 0 would let the empty cells
                // through.
                if (cell.velocity <= 0 || cell.velocity < threshold)
                    continue;
                result.bank.steps[(size_t) p][(size_t) s] = stepByte (cell.velocity);
                if (notes)
                    result.bank.locks[(size_t) p][(size_t) s].pitch = (int) zoneTarget (pads, true, options.scale, cell.zone).pitch;
                ++result.hits;
            }
        result.message = "Rebound: " + juce::String (result.hits) + " hits over " + juce::String (steps) + " steps";
    }

    if (result.hits > 0)
        studio.applyGenerated (result, options);
    else if (SamplerStudio::showMessage)
        SamplerStudio::showMessage (result.message.isNotEmpty() ? result.message
                                                                : juce::String ("No hits in that capture: add balls or speed them up."));
}

//==============================================================================
void GeneratePage::openRebound()
{
    // There is one Rebound window per page; asking again brings it forward with its balls still
    // moving.
    if (reboundWindow != nullptr)
    {
        reboundWindow->toFront (true);
        return;
    }

    struct Window : public juce::DocumentWindow
    {
        explicit Window (GeneratePage& p)
            : juce::DocumentWindow ("Rebound", juce::Colour (0xFF101113), juce::DocumentWindow::closeButton, false), page (&p)
        {
        }

        void closeButtonPressed() override
        {
            // The page may be gone by the time the posted call runs.
            auto alive = page;
            // Resetting the pointer deletes this window, which must not happen while its own
            // method is still running, so it waits for the message loop.
            juce::MessageManager::callAsync (
                [alive]
                {
                    if (alive != nullptr)
                        alive->reboundWindow.reset();
                });
        }

        juce::Component::SafePointer<GeneratePage> page;
    };

    auto window = std::make_unique<Window> (*this);
    window->setUsingNativeTitleBar (true);
    auto view = std::make_unique<ReboundView> (studio);
    // The view does not start its own timer; without this call the balls would stand still.
    view->startTimer (16);
    // The window takes ownership of the view and deletes it. Passing false keeps the window from
    // sizing itself to the content, as its size is set below.
    window->setContentOwned (view.release(), false);
    window->setResizable (true, false);
    window->setResizeLimits (560, 520, 2000, 2000);
    window->centreWithSize (720, 700);
    // Put on the desktop once finished, so one window appears, not one
    // replaced by the next at each setting.
    window->addToDesktop();
    window->setVisible (true);
    reboundWindow = std::move (window);
}
} // namespace samplerui
