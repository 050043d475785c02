/*
 * Draws the looper's controls, turns clicks and menu choices into calls on the hub and its looper,
 * and saves the loop as a WAV file. The looper holds the real state; the strip remembers what it
 * drew last, and refresh() repaints when that differs. resized() sets the rectangles that paint(),
 * tooltipAt() and the mouse handlers share, so a control is hit where it is drawn. A save runs
 * from saveLoopToLibrary() through writeLoopFile() and ends with an import into the library. The
 * looper's plain fields are read without locks, so this belongs on the message thread.
 */
#include "performance/LooperStrip.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "library/DataFolder.h"
#include "performance/TunelarkZimo.h"
#include "ui/Theme.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace ZimoUI
{
namespace
{
    const juce::Colour cellColour{ 0xff25272b }, coverColour{ 0xff191a1d }, cellText{ 0xffc4c7cd }, green{ 0xff4cf259 }, red{ 0xffff291f },
        grey{ 0xff8a8e96 };
} // namespace

LooperStrip::LooperStrip (TunelarkZimo& h) : hub (h), knob ({}, { 0.0, 1.0 })
{
    // A face of 20, as the mixer's other compact knobs have.
    knob.maxDiameter = 20.0f;
    // Set before onChange is attached, so that taking over the looper's level can't write it back.
    knob.value = juce::jlimit (0.0, 1.0, (double) hub.looper.level.load());
    knob.setTooltip ("Loop level");
    knob.onChange = [this] (double v)
    {
        // Clamping doesn't stop a NaN, because its comparisons are false, and the audio thread
        // would multiply samples by it. The level is atomic, and the next rendered block ramps to
        // it.
        if (std::isfinite (v))
            hub.looper.level = (float) juce::jlimit (0.0, 1.0, v);
    };
    addAndMakeVisible (knob);
}

LooperStrip::~LooperStrip() = default;

// True from arming until the take is adopted or cancelled. The bar and source cells are veiled and
// ignore clicks for that time.
bool LooperStrip::takeBusy() const
{
    const auto state = hub.looper.state;
    return state == zimo::Looper::armed || state == zimo::Looper::recording;
}

// Shared by the main button and the progress bar, so the two always match.
juce::Colour LooperStrip::stateColour (int state)
{
    switch (state)
    {
        case zimo::Looper::playing: return green;
        case zimo::Looper::stopped: return juce::Colour (0xff8cc9f2);
        case zimo::Looper::armed:
        case zimo::Looper::recording: return red;
        default: return juce::Colour (0xffe6e6e6);
    }
}

//==============================================================================
void LooperStrip::resized()
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // From 50 pixels up there is room for a second row with the caption and the knob under the
    // progress bar.
    if (H >= 50)
    {
        for (int i = 0; i < 4; ++i)
            barCells[(size_t) i] = { 30.0f * (float) i, 6, 24, 22 };
        sourceCell = { 122, 6, 42, 22 };
        mainButton = { W - 56, 0, 34, 34 };
        clearButton = { W - 16, 9, 16, 16 };
        progressBar = { 0, 40, W, 4 };
        captionArea = { 0, 50, W - 30, 24 };
        knob.setBounds ((int) W - 26, 50, 26, 26);
    }
    else
    {
        // One low row: the knob takes the row's whole height at its right end,
        // so that its face stays large enough to turn where the decks are drawn
        // small; the progress bar runs under the cells and buttons beside it.
        const float c = H - 5;
        // With a strip of 260 by 30, c is 25 and k is 30: the main button spans 179..204, the
        // clear button 210..226 and the knob 230..260, while the progress bar is 226 wide and
        // fills the bottom 3 pixels.
        const int k = (int) H;
        const auto K = (float) k;
        for (int i = 0; i < 4; ++i)
            barCells[(size_t) i] = { 25.0f * (float) i, 0, 22, c };
        sourceCell = { 103, 0, 40, c };
        mainButton = { W - K - c - 26, 0, c, c };
        // Half the row less half the button's 16 pixels centres it on the cells.
        clearButton = { W - K - 20, c / 2 - 8, 16, 16 };
        progressBar = { 0, c + 2, juce::jmax (0.0f, W - K - 4), 3 };
        // An empty area tells paint() to leave the caption out.
        captionArea = {};
        knob.setBounds ((int) W - k, 0, k, k);
    }
}

// Meant to be called again and again: it compares the looper with what was drawn last and asks for
// a repaint on a difference, so an idle strip costs next to nothing.
void LooperStrip::refresh()
{
    const auto& looper = hub.looper;
    const int state = looper.state;
    const double progress = looper.progress();
    if (looper.layerCount != drawnLayers || looper.source != drawnSource || looper.overdubPending != drawnOverdub)
    {
        drawnLayers = looper.layerCount;
        drawnSource = looper.source;
        drawnOverdub = looper.overdubPending;
        repaint();
    }
    // On a bar 220 pixels wide a step of 0.002 is 0.44 of a pixel, so smaller moves wouldn't show.
    // The absolute difference also catches the jump back when the loop starts over.
    if (state != drawnState || std::abs (progress - drawnProgress) > 0.002 || hub.looperBars != drawnBars)
    {
        drawnState = state;
        drawnProgress = progress;
        drawnBars = hub.looperBars;
        repaint();
    }
}

//==============================================================================
void LooperStrip::paint (juce::Graphics& g)
{
    const auto& looper = hub.looper;
    const int state = looper.state;
    const bool busy = takeBusy();
    // Veils a cell that can't be changed during a take. It is drawn after the cell's text, so that
    // the text fades too.
    const auto cover = [&] (juce::Rectangle<float> r)
    {
        if (busy)
        {
            g.setColour (coverColour.withAlpha ((juce::uint8) 0x99));
            g.fillRoundedRectangle (r, 5.0f);
        }
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto r = barCells[(size_t) i];
        const bool current = hub.looperBars == barChoices[i];
        g.setColour (current ? green : cellColour);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (current ? juce::Colours::black : cellText);
        g.setFont (Theme::font (11.0f, 4));
        g.drawText (juce::String (barChoices[i]), r, juce::Justification::centred, false);
        cover (r);
    }

    const bool notMaster = looper.source != 0;
    g.setColour (notMaster ? red : cellColour);
    g.fillRoundedRectangle (sourceCell, 5.0f);
    g.setColour (notMaster ? juce::Colours::black : cellText);
    // 9.5 stays readable where the strip sits in the decks drawn small.
    g.setFont (Theme::font (9.5f, 4));
    const char* const sourceTexts[] = { "MASTER", "MIC", "BOTH" };
    // The clamp keeps the index inside the three texts whatever source holds.
    g.drawText (sourceTexts[juce::jlimit (0, 2, looper.source)], sourceCell, juce::Justification::centred, false);
    cover (sourceCell);

    // The main button: its colour and icon follow the state; a take waiting
    // for its beat shows faded.
    {
        const auto button = pressed ? mainButton.reduced (1.2f) : mainButton;
        const bool waiting = state == zimo::Looper::armed;
        // Has to be paired with the endTransparencyLayer() below under the same condition, or what
        // is drawn later would end up in the layer as well.
        if (waiting)
            g.beginTransparencyLayer (0.6f);
        g.setColour (stateColour (state));
        g.fillEllipse (button);
        g.setColour (juce::Colours::black);
        g.drawEllipse (button.reduced (0.75f), 1.5f);

        const auto square = juce::Rectangle<float> (15.0f, 15.0f).withCentre (button.getCentre());
        // White stands out on the red of a take, and a translucent black on the lighter colours of
        // the other states.
        const auto ink = busy ? juce::Colours::white : juce::Colours::black.withAlpha ((juce::uint8) 0xbf);
        switch (state)
        {
            case zimo::Looper::empty:
                g.setColour (ink);
                g.drawEllipse (square.getX() + 1, square.getY() + 1, 13, 13, 2.0f);
                // The dot is centred in the 15 pixel square: 4.5 + 6 + 4.5.
                g.fillEllipse (square.getX() + 4.5f, square.getY() + 4.5f, 6, 6);
                break;
            case zimo::Looper::playing: Theme::drawIcon (g, Theme::Icon::pause, square, ink, 1.5f); break;
            case zimo::Looper::stopped: Theme::drawIcon (g, Theme::Icon::play, square.translated (1.0f, 0.0f), ink, 1.5f); break;
            default: Theme::drawIcon (g, Theme::Icon::stop, square, ink, 1.5f); break;
        }
        if (waiting)
            g.endTransparencyLayer();
    }

    {
        // Faded while the looper is empty, when a click on it does nothing.
        const float alpha = state == zimo::Looper::empty ? 0.3f : 1.0f;
        g.setColour (grey.withMultipliedAlpha (alpha));
        g.fillEllipse (clearButton);
        const auto r = clearButton;
        // The cross keeps 5 pixels from the edges, which leaves arms 6 pixels wide in a 16 pixel
        // button. The lower limit of 0 keeps a smaller button from turning it inside out.
        const float w = std::max (r.getWidth() - 10, 0.0f), h = std::max (r.getHeight() - 10, 0.0f);
        juce::Path cross;
        cross.startNewSubPath (r.getX() + 5, r.getY() + 5);
        cross.lineTo (r.getX() + 5 + w, r.getY() + 5 + h);
        cross.startNewSubPath (r.getX() + 5 + w, r.getY() + 5);
        cross.lineTo (r.getX() + 5, r.getY() + 5 + h);
        g.setColour (coverColour.withMultipliedAlpha (alpha));
        g.strokePath (cross, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (cellColour);
    g.fillRoundedRectangle (progressBar, 2.0f);
    const double p = juce::jlimit (0.0, 1.0, looper.progress());
    if (p > 0)
    {
        g.setColour (stateColour (state));
        g.fillRoundedRectangle (progressBar.withWidth (progressBar.getWidth() * (float) p), 2.0f);
    }

    if (!captionArea.isEmpty())
    {
        const int bars = hub.looperBars;
        // The two character codes are a middle dot and an ellipsis. Four bars with two layers read
        // "Looper · 4 bars +2"; while a layer is pending, "· layer…" takes the place of the count.
        juce::String caption = "Looper " + juce::String::charToString (0x00b7) + " " + juce::String (bars) + (bars == 1 ? " bar" : " bars");
        if (looper.overdubPending)
            caption << " " << juce::String::charToString (0x00b7) << " layer" << juce::String::charToString (0x2026);
        else if (looper.layerCount > 0)
            caption << " +" << looper.layerCount;
        Theme::drawCaption (g, caption, captionArea, juce::Justification::centredLeft, cellText, 9.0f);
    }
}

//==============================================================================
juce::String LooperStrip::tooltipAt (juce::Point<float> point) const
{
    const auto& looper = hub.looper;
    if (mainButton.contains (point))
    {
        switch (looper.state)
        {
            case zimo::Looper::empty:
            {
                const int n = hub.looperBars;
                return "Record " + juce::String (n) + " bar" + (n == 1 ? "" : "s") + " from the next beat";
            }
            case zimo::Looper::armed: return "Waiting for the beat. Click to cancel";
            case zimo::Looper::recording: return "Recording. Click to cancel";
            case zimo::Looper::playing:
                return looper.overdubPending ? "Recording a layer from the loop's next start"
                                             : "Stop the loop. Shift-click: record a layer on top (overdub). Right-click for more";
            case zimo::Looper::stopped: return "Play the loop";
            default: return {};
        }
    }
    // Reaches 3 pixels past the drawn circle, making a 22 pixel target. mouseUp() uses the same
    // margin, so the tip and the click agree.
    if (clearButton.expanded (3.0f).contains (point))
        return "Clear the loop";
    if (sourceCell.contains (point))
        return "What the looper records: the master, your microphone (with talkover and the mic's effects) or both. Click to change";
    return {};
}

void LooperStrip::mouseMove (const juce::MouseEvent& e)
{
    // The cells are rectangles and not components of their own, so the strip's one tooltip is
    // changed as the mouse moves over them.
    setTooltip (tooltipAt (e.position));
}

void LooperStrip::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // The menu opens on the press; mouseUp() then ignores the release that belongs to it.
        showMenu();
        return;
    }
    if (mainButton.contains (e.position))
    {
        pressed = true;
        repaint();
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    const auto state = hub.looper.state;
    const bool wasPressed = pressed;
    // Cleared before the early returns below, so that the button can't stay drawn as pressed after
    // a drag or a menu click.
    pressed = false;
    repaint();
    if (e.mods.isPopupMenu())
        return;
    // A release more than 6 pixels from the press counts as a drag and triggers nothing.
    if (e.mouseWasDraggedSinceMouseDown() && e.getDistanceFromDragStart() > 6)
        return;

    const auto at = e.position;
    const bool busy = state == zimo::Looper::armed || state == zimo::Looper::recording;
    // The press must have begun on the button too; for the other cells the place of the release
    // decides.
    if (wasPressed && mainButton.contains (at))
    {
        if (state == zimo::Looper::playing && e.mods.isShiftDown())
            hub.overdubLoop();
        else
            hub.looperButton();
        refresh();
        return;
    }
    if (sourceCell.contains (at))
    {
        // Changing the source is refused during a take, but the click still ends here.
        if (!busy)
        {
            hub.cycleLooperSource();
            refresh();
        }
        return;
    }
    if (clearButton.expanded (3.0f).contains (at))
    {
        // Not blocked by a running take: clearing also cancels it.
        if (state != zimo::Looper::empty)
        {
            hub.looper.clear();
            refresh();
        }
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        if (barCells[(size_t) i].contains (at))
        {
            if (!busy)
            {
                // Sets the length on the hub; the loop that is playing isn't touched here.
                hub.looperBars = barChoices[i];
                refresh();
            }
            return;
        }
    }
}

//==============================================================================
juce::PopupMenu LooperStrip::makeMenu() const
{
    const auto& looper = hub.looper;
    juce::PopupMenu menu;
    // Enabled under the same state conditions that Looper::overdub() checks, though that can still
    // refuse if the captures can't be made.
    menu.addItem (overdubItem, "Record a layer on top (overdub)", looper.state == zimo::Looper::playing && !looper.overdubPending);
    menu.addItem (undoItem, "Undo last layer", looper.layerCount > 0);
    menu.addSeparator();
    juce::PopupMenu from;
    from.addItem (masterItem, "Master", true, looper.source == 0);
    from.addItem (microphoneItem, "Microphone", true, looper.source == 1);
    from.addItem (bothItem, "Master + microphone", true, looper.source == 2);
    menu.addSubMenu ("Record from", from);
    menu.addSeparator();
    // Also available while a new take waits or records, because the previous loop is kept until
    // the take replaces it.
    menu.addItem (saveItem, "Save loop to library", looper.hasLoop());
    return menu;
}

void LooperStrip::showMenu()
{
    // The menu returns at once and answers later, by which time the strip may be gone; the safe
    // pointer is then null and the choice is dropped.
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                              [safe = juce::Component::SafePointer<LooperStrip> (this)] (int item)
                              {
                                  if (safe != nullptr)
                                      safe->menuChosen (item);
                              });
}

void LooperStrip::menuChosen (int item)
{
    switch (item)
    {
        case overdubItem: hub.overdubLoop(); break;
        case undoItem: hub.looper.undoLayer(); break;
        case masterItem:
        case microphoneItem:
        case bothItem:
            // The three source items must have consecutive ids in source order, so that the item
            // less masterItem is the source wanted. The hub offers a step to the next source, so
            // it is stepped until they match, three times at most, which ends the loop even if the
            // source doesn't change.
            for (int i = 0; i < 3 && hub.looper.source != item - masterItem; ++i)
                hub.cycleLooperSource();
            break;
        // Saving changes nothing the strip shows, so it skips the refresh.
        case saveItem: saveLoopToLibrary(); return;
        default: return;
    }
    refresh();
}

//==============================================================================
bool LooperStrip::saveLoopToLibrary()
{
    const auto& looper = hub.looper;
    if (!looper.hasLoop())
        return false;
    const auto folder = tunelark::appDataFolder().getChildFile ("Loops");
    // Succeeds as well when the folder already exists.
    if (const auto made = folder.createDirectory(); made.failed())
    {
        hub.showMessage ("Couldn't save the loop: the folder " + folder.getFullPathName() + " can't be made (" + made.getErrorMessage() +
                         ").");
        return false;
    }
    // A second loop within the same second gets " (2)", then " (3)", ...
    const auto name = "Loop " + now().formatted ("%Y-%m-%d %H.%M.%S");
    auto target = folder.getChildFile (name + ".wav");
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (name + " (" + juce::String (n) + ").wav");
    // The error text is the end of a sentence, which the message below begins. The import is
    // reached only once the file is complete and in place.
    if (const auto error = writeLoopFile (*looper.loop, looper.sampleRate, target); error.isNotEmpty())
    {
        hub.showMessage ("Couldn't save the loop: " + error);
        return false;
    }
    hub.app.importFiles ({ target });
    if (Analytics::isEnabled())
        Analytics::send ("looper_save", {});
    return true;
}

// Writes stereo 24-bit and returns an empty string on success, or the rest of an error sentence.
// The data goes to a temporary file beside the target and is moved over it at the end, so a failed
// save doesn't leave half a loop under the final name.
juce::String writeLoopFile (const juce::AudioBuffer<float>& loop, double sampleRate, const juce::File& target)
{
    const int length = loop.getNumSamples();
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile); // deletes what is left of it
    const auto& file = temp.getFile();
    const auto refused = target.getParentDirectory().getFullPathName() + " took only part of it (is the disk full?).";
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
        if (stream->failedToOpen())
            return file.getParentDirectory().getFullPathName() + " can't be written to (" + stream->getStatus().getErrorMessage() + ").";
        // Kept because the stream is still flushed and asked for its status after ownership has
        // passed to the writer.
        auto* out = stream.get();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, sampleRate, 2, 24, {}, 0));
        // On this path the unique_ptr still owns the stream and closes it; that is why the release
        // comes after the check.
        if (writer == nullptr)
            return "a WAV file can't be made at " + juce::String (sampleRate, 0) + " Hz.";
        stream.release(); // the writer owns it now

        // A mono loop is written to both channels.
        const float* channels[2] = { loop.getReadPointer (0), loop.getReadPointer (std::min (1, loop.getNumChannels() - 1)) };
        const bool wrote = writer->writeFromFloatArrays (channels, 2, length);
        const bool flushed = writer->flush();
        out->flush();
        // A full disk may show up only when buffered data is flushed, so the stream's status
        // counts as well as the two results. Leaving this block closes the file, which has to
        // happen before it is read back.
        if (!wrote || !flushed || out->getStatus().failed())
            return refused;
    }
    // The header is rewritten as the writer closes: read back what is on the disk.
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        // The length in the header could be right while data is missing, so the size is checked
        // too: two channels of 3 bytes make 6 bytes per sample, at least 529200 for 88200 samples.
        if (reader == nullptr || reader->lengthInSamples != length || reader->numChannels != 2 || reader->bitsPerSample != 24 ||
            file.getSize() < (juce::int64) length * 6)
            return refused;
    }
    // The reader is closed by now; on Windows an open file could block the move. If the move
    // fails, temp deletes its file on return.
    if (!temp.overwriteTargetFileWithTemporary())
        return "it couldn't be moved into place as " + target.getFullPathName() + ".";
    return {};
}
} // namespace ZimoUI
