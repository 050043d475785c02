/*
 * Draws the invitation for an empty library around the component's centre and keeps a sound
 * warning under it up to date. The warning's text is worked out from the engine's output problem
 * and the number of output devices, then cached in shownNoSound, which is all that painting reads.
 * While the component is showing, a one-second timer compares a fresh text with the cached one and
 * repaints when they differ.
 */
#include "libraryui/EmptyLibrary.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "ui/Theme.h"

EmptyLibrary::EmptyLibrary (AppState& s) : state (s)
{
    setComponentID ("EmptyLibrary");
    importButton.setTooltip ("Add music files or folders to the library");
    importButton.onClick = [this] { state.chooseImport(); };
    addAndMakeVisible (importButton);
    shownNoSound = noSoundText (state.engine);
}

juce::String EmptyLibrary::noSoundText (DeckEngine& engine)
{
    const auto problem = engine.outputProblem();
    if (problem.isEmpty())
        return {};
    // Names are summed over all device types, so a device offered by two types counts twice; the
    // text depends only on whether the sum is zero.
    int devices = 0;
    for (auto* type : engine.deviceManager.getAvailableDeviceTypes())
        devices += type->getDeviceNames (false).size();
    return noSoundText (problem, devices);
}

juce::String EmptyLibrary::noSoundText (const juce::String& problem, int devicesFound)
{
    if (problem.isEmpty() || devicesFound > 0)
        return problem;
    // With no card, a JACK server can only run on its dummy driver: silent, but the program works.
    return problem + "\nNo sound card or JACK server was found on this computer. Connect a sound card, or to use Brindlemix "
                     "without sound start a JACK server on its dummy driver (jackd -d dummy), then choose it under Speakers.";
}

void EmptyLibrary::visibilityChanged()
{
    // The device can come and go while the invitation shows.
    if (isShowing())
        startTimer (1000);
    else
        stopTimer();
    // Brings the text up to date at once instead of up to a second after the component appears.
    timerCallback();
}

void EmptyLibrary::timerCallback()
{
    if (const auto text = noSoundText (state.engine); text != shownNoSound)
    {
        shownNoSound = text;
        repaint();
    }
}

// Starts 14 pixels below the import button, which ends 96 below the centre. The height shrinks
// from 64 to what is left: a component 300 high leaves 300 - 260 = 40, a very low one 0.
juce::Rectangle<int> EmptyLibrary::noSoundArea() const
{
    const int w = juce::jmin (getWidth() - 24, 520);
    return { getWidth() / 2 - w / 2, getHeight() / 2 + 110, w, juce::jmax (0, juce::jmin (64, getHeight() - (getHeight() / 2 + 110))) };
}

void EmptyLibrary::resized()
{
    const int w = importButton.getIdealWidth();
    // The offset of 64 leaves room for the text block that paint() ends 48 below the centre; move
    // them together.
    importButton.setBounds (getWidth() / 2 - w / 2, getHeight() / 2 + 64, w, 32);
}

void EmptyLibrary::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float cx = (float) W / 2.0f, cy = (float) H / 2.0f;
    const juce::Colour orange (0xffff713b);

    g.setColour (orange);
    g.drawRoundedRectangle ({ cx - 19.0f, cy - 75.0f, 38.0f, 24.0f }, 6.0f, 2.6f);
    Theme::drawIcon (g, Theme::Icon::arrowDown, { cx - 15.0f, cy - 91.0f, 30.0f, 30.0f }, orange, 1.7f);

    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (22.0f, 4));
    g.drawText ("Add your music", juce::Rectangle<float> (0.0f, cy - 32.0f, (float) W, 30.0f), juce::Justification::centred, true);

    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14.0f));
    g.drawFittedText (juce::String ("Drop audio files or folders here, or press ") + "Ctrl+O" +
                          ". BPM, key and beat grid are detected automatically.",
                      juce::Rectangle<int> ((int) cx - 180, (int) cy + 4, 360, 44), juce::Justification::centredTop, 3, 1.0f);

    if (shownNoSound.isNotEmpty())
    {
        g.setColour (Theme::warning);
        g.setFont (Theme::font (13.0f));
        g.drawFittedText (shownNoSound, noSoundArea(), juce::Justification::centredTop, 4, 1.0f);
    }
}
