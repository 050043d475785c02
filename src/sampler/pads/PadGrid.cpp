// The pad grid: its geometry, mouse, drops and drawing; the pad menu and
// putting a section of a library track on a pad.

#include "sampler/pads/PadGrid.h"

#include "app/AppState.h"
#include "library/BeatGrid.h"
#include "sampler/instruments/InstrumentEngines.h"
#include "sampler/pages/InstrumentPage.h"
#include "sampler/pages/TrackDrag.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

#include <cmath>

using tunelark::sampler::Bank;

namespace
{
// The computer key of each pad, in pad order.
const char* const padKeys = "1234qwerasdfzxcv";
// The extensions a file drag is taken for.
const char* const dropExtensions = "wav;aif;aiff;flac;mp3;ogg;m4a;caf";

// Numbered from 1 because JUCE reports 0 when a menu is dismissed without a choice.
enum MenuItem
{
    loadPickedItem = 1,
    sampleMasterItem = 2,
    resampleItem = 3,
    matchKeyItem = 4,
    clearItem = 5,
    chainItem = 6,
    muteItem = 7,
    resetDetailsItem = 8,
    kitItem = 9
};

// Checks only the bank; a pad number still has to be checked by whoever uses it as an index.
const Bank* currentBankOf (const SamplerStudio& studio)
{
    const int b = studio.currentBank;
    return b >= 0 && b < (int) studio.kit.banks.size() ? &studio.kit.banks[(size_t) b] : nullptr;
}

bool rowMuted (const Bank& bank, int pad)
{
    // One bit per pad, pad 0 lowest: a value of 5 mutes pads 0 and 2. The pad must be in range, as
    // the shift is not guarded.
    return ((bank.muted >> pad) & 1u) != 0;
}

// The bars of the screen's sampling-length choice.
int samplingBars (const samplerui::Choice& choice)
{
    static const int bars[] = { 1, 2, 4, 8 };
    return bars[juce::jlimit (0, 3, choice.selected)];
}

// Sizes stop at 0, so a pad smaller than twice the inset gives an empty rectangle instead of a
// negative one.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max (r.getWidth() - 2 * by, 0.0f), std::max (r.getHeight() - 2 * by, 0.0f) };
}

void outline (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawRoundedRectangle (r, corner, thickness);
}
} // namespace

// Shows a menu without blocking: the call returns at once and the chosen id reaches `answer`
// later, so whatever that callback uses must still exist by then or be checked. Being a variable,
// it can be replaced by another function that keeps to the same contract.
std::function<void (juce::PopupMenu&, juce::Component*, std::function<void (int)>)> PadsScreen::PadGrid::showMenu =
    [] (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> answer)
{ menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [answer] (int id) { answer (id); }); };

PadsScreen::PadGrid::PadGrid (SamplerStudio& s, PadsScreen& p) : studio (s), screen (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Gathers what decides a pad's appearance into one comparable value. Anything new that paint draws
// from changing state must be added here too, or repaintChanged won't notice when it changes.
// Without a valid bank or pad the default look is returned.
PadsScreen::PadGrid::Look PadsScreen::PadGrid::lookOf (int pad) const
{
    Look look;
    const auto* bank = currentBankOf (studio);
    if (bank == nullptr || pad < 0 || pad >= Bank::numPads)
        return look;
    look.sound = hasSound (*bank, pad);
    look.lit = isLit (pad);
    look.muted = rowMuted (*bank, pad);
    look.selected = pad == studio.selectedPad;
    look.solo = studio.soloHold;
    look.muteMode = studio.muteMode;
    look.dropTarget = pad == dropTargetPad;
    look.modes = studio.chromaticMode || studio.velocitiesMode;
    // In these modes paint shows only the mode value, so name and tag are left out and editing
    // them causes no needless repaint.
    if (look.modes)
        look.text = modeValue (pad);
    else
    {
        look.text = look.sound ? bank->pads[(size_t) pad].name : juce::String ("Empty");
        look.tag = tagLine (*bank, pad);
    }
    return look;
}

juce::Rectangle<int> PadsScreen::PadGrid::padArea (int pad) const
{
    // Outlines reach half their 2.5-pixel width past the pad; a pixel more for antialiasing.
    return padBounds (pad).getSmallestIntegerContainer().expanded (3).getIntersection (getLocalBounds());
}

// Compares each pad with the look last recorded and repaints only those that differ. When nothing
// valid is recorded, the first pass just fills in the looks and asks for one repaint of the whole
// grid.
void PadsScreen::PadGrid::repaintChanged()
{
    for (int i = 0; i < Bank::numPads; ++i)
    {
        const auto look = lookOf (i);
        if (shownKnown && look == shown[(size_t) i])
            continue;
        shown[(size_t) i] = look;
        if (shownKnown)
            repaint (padArea (i));
    }
    if (!shownKnown)
    {
        shownKnown = true;
        repaint();
    }
}

void PadsScreen::PadGrid::resized()
{
    // The recorded looks say nothing about position, so they are dropped and the next check
    // redraws the whole grid.
    shownKnown = false; // everything moved
}

//==============================================================================
juce::Rectangle<float> PadsScreen::PadGrid::padBounds (int pad) const
{
    // Four columns leave three gaps of 10 pixels, hence the 30. At a width of 430 each pad is 100
    // wide, and pad 5, in the second column of the second row, starts at x = 110.
    const float w = (float) (getWidth() - 30) / 4.0f;
    const float h = (float) (getHeight() - 30) / 4.0f;
    return { (float) (pad % 4) * (w + 10.0f), (float) (pad / 4) * (h + 10.0f), w, h };
}

int PadsScreen::PadGrid::padAt (juce::Point<float> position) const
{
    for (int i = 0; i < Bank::numPads; ++i)
    {
        const auto r = padBounds (i);
        // The right and bottom edges are excluded, and a point in a gap between pads belongs to
        // none, giving -1.
        if (position.x >= r.getX() && position.y >= r.getY() && position.x < r.getRight() && position.y < r.getBottom())
            return i;
    }
    return -1;
}

// A pad has a sound if it holds a sample or a built-in instrument. An out-of-range pad counts as
// empty, so callers may pass one unchecked.
bool PadsScreen::PadGrid::hasSound (const Bank& bank, int pad)
{
    if (pad < 0 || pad >= Bank::numPads)
        return false;
    const auto& p = bank.pads[(size_t) pad];
    return p.sample.isNotEmpty() || p.instrument.has_value();
}

bool PadsScreen::PadGrid::isLit (int pad) const
{
    if (studio.isPadSounding (pad))
        return true;
    // In these modes every pad plays the selected one.
    return (studio.chromaticMode || studio.velocitiesMode) && studio.isPadSounding (studio.selectedPad);
}

// Chromatic mode wins if both are on. Pads then show +0, +1 and so on; in velocity mode the first
// shows 8 (7.94 rounded) and the sixteenth 127.
juce::String PadsScreen::PadGrid::modeValue (int pad) const
{
    if (studio.chromaticMode)
        return "+" + juce::String (pad);
    if (studio.velocitiesMode)
        return juce::String ((int) std::lround ((pad + 1) * 127.0 / 16.0));
    return {};
}

// Builds the line of short words at the pad's foot, in a fixed order: a reversed gate pad with an
// active pattern reads "GATE REV SEQ". Each word brings its own trailing space, and the last one
// is trimmed at the end.
juce::String PadsScreen::PadGrid::tagLine (const Bank& bank, int pad)
{
    if (pad < 0 || pad >= Bank::numPads)
        return {};
    const auto& p = bank.pads[(size_t) pad];
    juce::String tag;
    if (hasSound (bank, pad))
    {
        if (p.instrument.has_value())
        {
            const int engine = p.instrument->engine;
            // An engine number outside the table adds no word, as it must not be used as an index.
            if (engine >= 0 && engine < tunelark::sampler::engineCount)
                tag << juce::String (tunelark::sampler::engineNames[(size_t) engine]).toUpperCase() << " ";
        }
        if (p.arp.on)
            tag << "ARP ";
        if (p.mode == 1)
            tag << "GATE ";
        else if (p.mode == 2)
            tag << "LOOP ";
        if (p.reverse)
            tag << "REV ";
        if (p.sync)
            tag << "SYNC ";
        if (p.choke > 0)
            tag << "C" << p.choke << " ";
        bool anyEffect = false;
        for (const auto& slot : p.fxRack.slots)
            anyEffect = anyEffect || slot.on;
        if (anyEffect)
            tag << "FX+ ";
    }
    // Only steps within the pattern's length count, so notes left beyond a shortened pattern don't
    // show SEQ. The clamp also keeps a bad length inside the step array.
    const int steps = juce::jlimit (0, Bank::maxSteps, bank.length);
    bool anyStep = false;
    for (int s = 0; s < steps && !anyStep; ++s)
        anyStep = bank.steps[(size_t) pad][(size_t) s] != 0;
    // Outside the sound test on purpose of display: an empty pad that still has steps is marked
    // too, while a muted row without steps shows nothing.
    if (anyStep)
        tag << (rowMuted (bank, pad) ? "MUTED" : "SEQ");
    return tag.trimEnd();
}

//==============================================================================
void PadsScreen::PadGrid::mouseDown (const juce::MouseEvent& e)
{
    const int pad = padAt (e.position);
    if (pad < 0)
        return;
    // The menu and Alt branches select the pad without playing it. Both return before pressedPad
    // is set, so the mouse release that follows has no pad to let go.
    if (e.mods.isPopupMenu())
    {
        studio.selectPad (pad);
        screen.showPadMenu (pad);
        return;
    }
    if (e.mods.isAltDown())
    {
        studio.selectPad (pad);
        return;
    }
    // Remembered because the pointer may be over another pad, or none, when the button comes up:
    // the release must reach the pad that was pressed.
    pressedPad = pad;
    studio.padDown (pad);
}

void PadsScreen::PadGrid::mouseUp (const juce::MouseEvent&)
{
    if (pressedPad >= 0)
        studio.padUp (pressedPad);
    pressedPad = -1;
}

//==============================================================================
void PadsScreen::PadGrid::setDropTarget (int pad)
{
    // Called for every move of a drag, so staying on the same pad costs nothing. Otherwise the old
    // and the new pad are both repainted, and -1 clears the highlight.
    if (pad == dropTargetPad)
        return;
    if (dropTargetPad >= 0)
        repaint (padArea (dropTargetPad));
    dropTargetPad = pad;
    if (pad >= 0)
        repaint (padArea (pad));
}

bool PadsScreen::PadGrid::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One file with a known extension is enough to accept the whole drag. Resolving against the
    // working directory leaves an absolute path as it is and also copes with a relative one.
    for (const auto& path : files)
        if (juce::File::getCurrentWorkingDirectory().getChildFile (path).hasFileExtension (dropExtensions))
            return true;
    return false;
}

void PadsScreen::PadGrid::fileDragMove (const juce::StringArray&, int x, int y)
{
    setDropTarget (padAt ({ (float) x, (float) y }));
}

void PadsScreen::PadGrid::fileDragExit (const juce::StringArray&)
{
    setDropTarget (-1);
}

void PadsScreen::PadGrid::filesDropped (const juce::StringArray& files, int x, int y)
{
    // The highlight is cleared first, so it goes away even when the drop lands in a gap and loads
    // nothing.
    setDropTarget (-1);
    const int hit = padAt ({ (float) x, (float) y });
    // Files fill consecutive pads from the one under the pointer, and those past the last pad are
    // ignored: three files dropped on the last pad but one load only two.
    if (hit < 0)
        return;
    // Every file is tried, one pad each, also one the studio can't read.
    for (int k = 0; k < files.size() && hit + k < Bank::numPads; ++k)
        studio.loadFile (hit + k, juce::File::getCurrentWorkingDirectory().getChildFile (files[k]));
}

bool PadsScreen::PadGrid::isInterestedInDragSource (const SourceDetails& details)
{
    juce::String id;
    std::optional<tunelark::StemKind> stem;
    // Only whether the description parses matters here; the track id and stem are read again when
    // the drop happens.
    return samplerui::parseTrackDrag (details.description, id, stem);
}

void PadsScreen::PadGrid::itemDragMove (const SourceDetails& details)
{
    setDropTarget (padAt (details.localPosition.toFloat()));
}

void PadsScreen::PadGrid::itemDragExit (const SourceDetails&)
{
    setDropTarget (-1);
}

void PadsScreen::PadGrid::itemDropped (const SourceDetails& details)
{
    setDropTarget (-1);
    const int pad = padAt (details.localPosition.toFloat());
    juce::String id;
    std::optional<tunelark::StemKind> stem;
    // Parsing must succeed again before the id is used, and a drop between pads does nothing.
    if (pad >= 0 && samplerui::parseTrackDrag (details.description, id, stem))
        screen.loadTrackOnPad (pad, id, stem);
}

//==============================================================================
void PadsScreen::PadGrid::paint (juce::Graphics& g)
{
    // Each pad is painted in layers: body, playing glow, edge, solo and mute marks, drop outline,
    // then text. The order matters, because the solo veil has to dim the body and edge but not the
    // captions, and the drop outline has to stay visible above the rest.
    const auto* bank = currentBankOf (studio);
    if (bank == nullptr)
        return;
    const bool modes = studio.chromaticMode || studio.velocitiesMode;

    for (int i = 0; i < Bank::numPads; ++i)
    {
        // A repaint of a few pads draws only those.
        if (!g.clipRegionIntersects (padArea (i)))
            continue;
        const auto r = padBounds (i);
        const bool sound = hasSound (*bank, i);
        const bool lit = isLit (i);
        const bool muted = rowMuted (*bank, i);
        const bool selected = i == studio.selectedPad;

        // Body: the pad's column tints it from orange towards green.
        juce::Colour body (0xff25272b);
        // The tint is the column divided by 6, so the last column is halfway to green. Playing
        // takes precedence over muted when the opacity is chosen, which lets a muted pad still
        // light up when it is hit.
        if (sound)
            body = juce::Colour (0xffff713b)
                       .interpolatedWith (juce::Colour (0xff40d77a), (float) (i % 4) / 6.0f)
                       .withAlpha ((juce::uint8) (lit     ? 0xf2
                                                  : muted ? 0x14
                                                          : 0x38));
        g.setColour (body);
        g.fillRoundedRectangle (r, 10.0f);

        if (lit && sound)
        {
            g.setColour (juce::Colour (0x40ffffff));
            g.fillRoundedRectangle (shrunk (r, 3.0f), 8.0f);
        }

        // Inset by half a pixel so that the one-pixel outline falls on whole pixels instead of
        // blurring over two.
        const juce::Rectangle<float> edge (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                           std::max (r.getHeight() - 1.0f, 0.0f));
        if (selected)
            outline (g, edge, 10.0f, juce::Colour (0xfff2f3f5), 2.0f);
        else
            outline (g, edge, 10.0f, juce::Colour (0x14ffffff), 1.0f);

        // While solo is held, the selected pad gets an orange ring and other pads with a sound are
        // veiled. Empty pads are left alone.
        if (studio.soloHold && sound)
        {
            if (selected)
                outline (g, shrunk (r, 3.0f), 8.0f, juce::Colour (0xfffaa63d), 2.5f);
            else
            {
                g.setColour (juce::Colour (0xff101113).withAlpha ((juce::uint8) 0x8c));
                g.fillRoundedRectangle (r, 10.0f);
                outline (g, shrunk (r, 3.0f), 8.0f, juce::Colour (0xff8a8e96), 1.2f);
            }
        }

        if (studio.muteMode)
            outline (g, shrunk (r, 3.0f), 8.0f, juce::Colour (muted ? 0xffe53935 : 0xff8a8e96), 1.2f);

        if (i == dropTargetPad)
            outline (g, shrunk (r, 2.0f), 9.0f, juce::Colour (0xffe53935), 2.5f);

        // Number and key letter along the top.
        const bool dark = lit && sound;
        const juce::Colour caption (dark ? 0xff101113 : 0xff8a8e96);
        // The caption strip is at most 14 pixels high and shrinks to nothing on a very short pad;
        // the area below it takes whatever height is left.
        const juce::Rectangle<float> top (r.getX() + 10.0f, r.getY() + 8.0f, std::max (r.getWidth() - 20.0f, 0.0f),
                                          std::min (std::max (r.getHeight() - 16.0f, 0.0f), 14.0f));
        g.setColour (caption);
        g.setFont (Theme::monoFont (11.0f, 4));
        g.drawText (juce::String (i + 1), top, juce::Justification::topLeft, false);
        g.setFont (Theme::monoFont (9.5f, 4));
        g.drawText (juce::String::charToString ((juce::juce_wchar) padKeys[i]).toUpperCase(), top, juce::Justification::topRight, false);

        const float th = top.getHeight();
        const juce::Rectangle<float> middle (r.getX() + 10.0f, r.getY() + 8.0f + th, std::max (r.getWidth() - 20.0f, 0.0f),
                                             std::max (std::max (r.getHeight() - 16.0f, 0.0f) - th, 0.0f));
        if (modes)
        {
            g.setColour (juce::Colour (0xfffaa63d));
            g.setFont (Theme::font (16.0f, 4));
            g.drawText (modeValue (i), middle, juce::Justification::centred, false);
            // The mode value replaces both name and tag, so the rest of the pad's text is skipped.
            continue;
        }

        const auto& pad = bank->pads[(size_t) i];
        g.setColour (dark    ? juce::Colour (0xff101113)
                     : sound ? juce::Colour (0xfff2f3f5)
                             : juce::Colour (0xff8a8e96).withAlpha ((juce::uint8) 0x99));
        g.setFont (Theme::font (12.5f, 2));
        // The name stays above the tag line, which a short pad would otherwise print it over.
        const auto tag = tagLine (*bank, i);
        auto nameArea = middle;
        // The bottom is raised by the tag font's height plus the 8-pixel margin. Taking the larger
        // of that and the top keeps the height from going negative on a pad too short for both
        // lines.
        if (tag.isNotEmpty())
            nameArea.setBottom (
                std::max (nameArea.getY(), std::min (nameArea.getBottom(), r.getBottom() - 8.0f - Theme::font (8.0f, 4).getHeight())));
        tunelark::drawFittedText (g, sound ? pad.name : juce::String ("Empty"), nameArea.toNearestInt(), juce::Justification::centredLeft,
                                  2);

        if (tag.isNotEmpty())
        {
            const juce::Rectangle<float> bottom (r.getX() + 10.0f, r.getY() + 7.0f, std::max (r.getWidth() - 20.0f, 0.0f),
                                                 std::max (r.getHeight() - 14.0f, 0.0f));
            g.setColour (dark ? juce::Colour (0xff101113) : juce::Colour (0xffa0a3aa));
            g.setFont (Theme::font (8.0f, 4));
            g.drawText (tag, bottom, juce::Justification::bottomLeft, false);
        }
    }
}

//==============================================================================
juce::PopupMenu PadsScreen::PadGrid::makePadMenu (PadsScreen& screen, int pad)
{
    const auto* bank = currentBankOf (screen.studio);
    const bool sound = bank != nullptr && hasSound (*bank, pad);
    const bool muted = bank != nullptr && pad >= 0 && pad < Bank::numPads && rowMuted (*bank, pad);

    juce::PopupMenu menu;
    menu.addItem (loadPickedItem, "Load the picked track here", screen.trackPicker.selectedId.isNotEmpty());
    menu.addItem (sampleMasterItem, "Sample the master here");
    menu.addItem (resampleItem, "Resample the pads here");
    menu.addSeparator();
    menu.addItem (matchKeyItem, "Match the playing deck's key", sound);
    menu.addItem (chainItem, "Resample through its bus's chain", sound);
    menu.addItem (muteItem, muted ? "Unmute its pattern row" : "Mute its pattern row");
    menu.addItem (resetDetailsItem, "Reset its step details");
    // The ellipsis is given as UTF-8 bytes, which a juce::String must be told to decode.
    menu.addItem (kitItem, juce::String::fromUTF8 ("Load a drum kit into this bank\xe2\x80\xa6"));
    menu.addItem (clearItem, "Clear pad", sound);
    return menu;
}

// Carries out the chosen entry. An id of 0, from a dismissed menu, matches no case and changes
// nothing.
void PadsScreen::PadGrid::padMenuChosen (PadsScreen& screen, int pad, int id)
{
    auto& studio = screen.studio;
    const auto* bank = currentBankOf (studio);
    // The menu may have stayed open over an edit: what needs a sound is
    // checked against the pad as it is now.
    const bool sound = bank != nullptr && hasSound (*bank, pad);
    switch (id)
    {
        case loadPickedItem:
            // The picked track is also looked up afresh, since the selection may have been cleared
            // while the menu was open.
            if (screen.trackPicker.selectedId.isNotEmpty())
                screen.loadTrackOnPad (pad, screen.trackPicker.selectedId, screen.trackPicker.pickedStem());
            break;
        // The number of bars is read now, at the choice, and not when the menu was opened.
        case sampleMasterItem: studio.sampleFromDeck (pad, samplingBars (screen.sampleBars)); break;
        case resampleItem: studio.resample (pad, samplingBars (screen.sampleBars)); break;
        case matchKeyItem:
            if (sound)
                studio.matchKey (pad);
            break;
        case chainItem:
            if (sound)
                studio.resampleThroughChain (pad);
            break;
        case muteItem: studio.toggleMute (pad); break;
        case resetDetailsItem:
        {
            // Tested before the undo call, so a reset that can't happen leaves no undo entry
            // behind.
            if (pad < 0 || pad >= Bank::numPads || bank == nullptr)
                break;
            // Has to come before the loop, while the bank still holds the details about to be
            // overwritten.
            studio.pushUndo ({});
            auto& b = studio.kit.banks[(size_t) studio.currentBank];
            // Covers every step the bank can hold, not just the pattern's current length, so no
            // old detail returns when the pattern is made longer. The `steps` values are not
            // touched: the notes stay, and only their locks go back to defaults.
            for (int s = 0; s < Bank::maxSteps; ++s)
            {
                b.knobLocks[(size_t) pad][(size_t) s].fill (Bank::knobUnlocked);
                b.locks[(size_t) pad][(size_t) s] = tunelark::sampler::StepLock{};
                // The engine is told about each step separately, so that playback and the kit hold
                // the same locks.
                studio.padEngine.setStep (studio.currentBank, pad, s, b.locks[(size_t) pad][(size_t) s]);
            }
            // The kit was changed directly here, so the unsaved mark and the change message have
            // to be sent by hand.
            studio.dirty = true;
            studio.sendChangeMessage();
            break;
        }
        case kitItem: samplerui::InstrumentPage::showKitMenu (studio, screen.padGrid.get()); break;
        case clearItem:
            if (sound)
                studio.clearPad (pad);
            break;
        default: break;
    }
}

// Opens the menu and acts on the answer later. The pad number is copied into the callback, so a
// selection change in the meantime does not redirect the choice.
void PadsScreen::showPadMenu (int pad)
{
    if (padGrid == nullptr)
        return;
    auto menu = PadGrid::makePadMenu (*this, pad);
    // These pointers turn null when their component is deleted, which lets the late answer notice
    // it. The grid is watched separately because it can go before the screen does.
    juce::Component::SafePointer<PadsScreen> alive (this);
    juce::Component::SafePointer<juce::Component> grid (padGrid.get());
    PadGrid::showMenu (menu, padGrid.get(),
                       [alive, grid, pad] (int id)
                       {
                           // Answered after the screen (or its grid) has gone: nothing to do.
                           if (alive == nullptr || grid == nullptr)
                               return;
                           PadGrid::padMenuChosen (*alive, pad, id);
                       });
}

// Shared by the drop and the menu entry. Works out which seconds of the track to use from the chop
// settings and the track's beat grid, then hands them to the studio. An unknown track id does
// nothing.
void PadsScreen::loadTrackOnPad (int pad, const juce::String& trackId, std::optional<tunelark::StemKind> stem)
{
    const auto* track = appState.library.findTrack (trackId);
    if (track == nullptr)
        return;

    // A track without a known tempo gives its first two seconds.
    double start = 0.0, end = 2.0;
    const auto grid = track->beatGrid();
    // A tempo that is zero, negative or not finite is treated like a missing one and keeps the
    // two-second default.
    if (grid.has_value() && std::isfinite (grid->bpm) && grid->bpm > 0.0)
    {
        static const double lengths[] = { 1.0, 2.0, 4.0, 8.0, 4.0 }; // "1 beat", "2 beats", "1 bar", "2 bars", "Hits"
        // Bars are counted from 1 and taken as four beats each. Starting at bar 3 with "1 bar"
        // chosen gives beats 8 to 12.
        const int fromBar = (int) juce::jlimit (1.0, 999.0, std::round (chopFromBar.value));
        const double startBeat = (fromBar - 1) * 4.0;
        // The clamp protects the table index: with nothing selected, a choice of -1 falls back to
        // one beat.
        const double endBeat = startBeat + lengths[juce::jlimit (0, 4, chopBy.selected)];
        // Both ends are looked up in the grid, so the section's edges sit on the grid's own beat
        // times.
        start = grid->timeAt (startBeat);
        end = grid->timeAt (endBeat);
    }
    studio.loadTrack (pad, trackId, stem, start, end);
}
