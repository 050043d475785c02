// The instrument page's print to sample and its drum-kit menu.

#include "sampler/pages/InstrumentPage.h"

#include "sampler/instruments/DrumStyles.h"
#include "sampler/instruments/InstrumentVoice.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/ErrorBox.h"

#include <cmath>

using namespace tunelark::sampler;

namespace samplerui
{
// Kept as a replaceable static function, so a caller can answer without opening a menu. The
// default returns at once and passes the chosen id on later; JUCE gives 0 when the menu is
// dismissed.
std::function<void (juce::PopupMenu&, juce::Component*, std::function<void (int)>)> InstrumentPage::showMenu =
    [] (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> answer)
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [answer] (int id) { answer (id); });
};

// The default question box is asynchronous too, so its answer arrives after the caller has
// returned.
std::function<void (const juce::String&, const juce::String&, juce::Component*, std::function<void (bool)>)> InstrumentPage::askToLoad =
    [] (const juce::String& title, const juce::String& message, juce::Component* target, std::function<void (bool)> answer)
{
    // Only result 1, the first button added, becomes true. Every other result reaches the caller
    // as false, so the button order matters here.
    tunelark::showBox (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::QuestionIcon)
                           .withTitle (title)
                           .withMessage (message)
                           .withButton ("Load")
                           .withButton ("Cancel")
                           .withAssociatedComponent (target),
                       [answer] (int result) { answer (result == 1); });
};

double InstrumentPage::printSeconds (int engine, const std::array<float, 8>& p)
{
    switch (engine)
    {
        case engineBass: return 1.08;
        case enginePoly:
        case engineFm: return p[5] * 3.0 + 1.02;
        case engineWave: return p[4] * 3.0 + 1.02;
        case engineMallet: return (p[2] * 2.5 + 0.08) * 6;
        case enginePerc: return (p[2] * 0.5 + 0.02) * 7;
        case engineKick: return (p[2] * 1.2 + 0.08) * 7;
        case engineSnare: return (p[2] * 0.4 + 0.06) * 7;
        case engineClap: return (p[0] * 0.012 + 0.006) * 3 + (p[1] * 0.4 + 0.05) * 7;
        case engineHats: return (p[0] * 0.12 + 0.02) * (p[2] * 6 + 1) * 7;
        case engineRim: return (p[1] * 0.05 + 0.008) * 8;
        case engineTom: return (p[1] * 0.8 + 0.08) * 7;
        case engineBell: return (p[1] * 3 + 0.2) * 6;
        default: return 1.0;
    }
}

std::vector<float> InstrumentPage::renderPrint (int engine, const std::array<float, 8>& params)
{
    // The message thread flushes no subnormals of its own; decaying levels reach them.
    const juce::ScopedNoDenormals noDenormals;
    // The length is capped at 30 seconds, so a print holds at most 1,440,000 samples plus the 64
    // extra ones. An engine that falls to the default of one second gets 48,064.
    const int n = (int) std::ceil (std::min (printSeconds (engine, params), 30.0) * 48000.0);
    const int total = n + 64;
    std::vector<float> out ((size_t) total, 0.0f);
    auto voice = InstrumentVoice::start (engine, params, 48000.0, 48.0, 1.0f, 12345u);
    constexpr int held = 48000; // the note is held for one second
    // Ends early once the voice reports it has finished; the rest of the buffer keeps the zeros it
    // was created with, so the print's length does not depend on when the voice stops.
    for (int at = 0; at < total && !voice.finished;)
    {
        if (at == held)
            voice.release();
        int block = std::min (256, total - at);
        // Cuts the block that would cross the release point, so that `at` lands exactly on 48000
        // and the test above can match. 187 blocks of 256 reach 47,872, and the next is cut to
        // 128. A print shorter than a second ends before the release.
        if (at < held)
            block = std::min (block, held - at);
        voice.render (out.data() + at, block);
        at += block;
    }
    return out;
}

float InstrumentPage::levelPrint (std::vector<float>& samples)
{
    float peak = 0;
    for (auto v : samples)
        peak = std::max (peak, std::abs (v));
    // Loud prints are only turned down and quiet ones stay as they are. A peak of 1.782 scales
    // every sample by 0.5. The return value is the peak before scaling, which printToSample uses
    // to recognise silence.
    if (peak > 0.891f)
        for (auto& v : samples)
            v *= 0.891f / peak;
    return peak;
}

// Renders, levels and saves first, and changes the pad only once the file exists. Each early
// return therefore leaves the kit and the undo history as they were.
void InstrumentPage::printToSample()
{
    const int bankIndex = studio.currentBank, padIndex = studio.selectedPad;
    if (padIndex < 0 || padIndex > 15 || bankIndex < 0 || bankIndex >= (int) studio.kit.banks.size())
        return;
    // A copy, so the engine, parameters and name read below stay those of the pad at the start;
    // the pad to be changed is looked up again after the undo step.
    const Pad pad = studio.kit.banks[(size_t) bankIndex].pads[(size_t) padIndex];
    if (!pad.instrument)
        return;
    const int engine = pad.instrument->engine;

    auto samples = renderPrint (engine, pad.instrument->params);
    const float peak = levelPrint (samples);
    const auto tellError = [] (const juce::String& text)
    {
        if (SamplerStudio::showMessage)
            SamplerStudio::showMessage (text);
    };
    if (!(peak >= 1e-6f)) // also a note that went to NaN
    {
        tellError ("This instrument's note is silent.");
        return;
    }

    Audio audio;
    audio.sampleRate = 48000;
    // The voice renders one channel, which is copied to both sides of a stereo sample.
    audio.buffer.setSize (2, (int) samples.size());
    for (int ch = 0; ch < 2; ++ch)
        audio.buffer.copyFrom (ch, 0, samples.data(), (int) samples.size());
    const auto file = studio.saveSample (audio, pad.name + " print");
    if (file.isEmpty())
    {
        tellError ("Couldn't save the printed sound.");
        return;
    }

    // The undo step has to come before the first change to the pad, or undoing would not bring the
    // instrument back.
    studio.pushUndo ({});
    auto& target = studio.kit.banks[(size_t) bankIndex].pads[(size_t) padIndex];
    target.instrument.reset();
    target.sample = file;
    target.start = 0;
    target.end = 1;
    target.reverse = false;
    target.sync = false;
    target.sourceKey = "8B"; // C major
    // These are the engines whose print includes the held second; the other engines leave the
    // pad's mode as it was.
    if (engine == engineBass || engine == enginePoly || engine == engineFm || engine == engineWave)
        target.mode = 1; // Gate
    auto& bank = studio.kit.banks[(size_t) bankIndex];
    // Overwrites this pad's knob locks in every step, so no value locked while it was an
    // instrument carries over to the sample.
    for (auto& step : bank.knobLocks[(size_t) padIndex])
        step.fill (0xFF);
    // The kit may have more banks than the engine has slots for, hence the check. Slots run
    // through the banks sixteen at a time: bank 2, pad 5 (both from zero) is slot 37.
    if (bankIndex < PadEngine::numBanks)
        studio.padEngine.setSample (bankIndex * 16 + padIndex, studio.makePadSample (target, studio.padEngine.deviceRate.load()));
    studio.pushPatternToEngine();
    studio.pushMixToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();
    if (SamplerStudio::showNotice)
        SamplerStudio::showNotice ("Printed", "Pad " + juce::String (padIndex + 1) + " now plays a sample of its instrument.");
}

void InstrumentPage::showKitMenu (SamplerStudio& studio, juce::Component* target)
{
    const auto letter = juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, studio.currentBank)));
    juce::PopupMenu menu;
    menu.addSectionHeader ("Load a kit into bank " + letter);
    const auto& styles = drumStyles();
    // Item ids start at 1, because JUCE reserves 0 for a dismissed menu; the answer subtracts 1 to
    // get back to the row.
    for (int row = 0; row < (int) styles.size(); ++row)
        menu.addItem (row + 1, styles[(size_t) row].name);

    juce::Component::SafePointer<juce::Component> weak (target);
    auto* s = &studio;
    showMenu (menu, target,
              [s, weak, letter] (int id)
              {
                  // The target's owner (the page or screen) going away takes the studio with it.
                  if (weak == nullptr)
                      return;
                  const auto& all = drumStyles();
                  if (id < 1 || id > (int) all.size())
                      return;
                  const int row = id - 1;
                  auto& studioRef = *s;
                  // The bank is checked again because the menu is answered later, when the kit may
                  // have changed.
                  if (studioRef.currentBank < 0 || studioRef.currentBank >= (int) studioRef.kit.banks.size())
                      return;
                  const auto& style = all[(size_t) row];
                  const int n = (int) style.pads.size();
                  const auto& pads = studioRef.kit.banks[(size_t) studioRef.currentBank].pads;
                  int d = 0;
                  // Counts only the pads the kit would replace, so sounds beyond the kit's own
                  // length do not raise the question.
                  for (int k = 0; k < std::min (n, 16); ++k)
                      if (pads[(size_t) k].sample.isNotEmpty() || pads[(size_t) k].instrument.has_value())
                          ++d;
                  if (d == 0)
                  {
                      studioRef.loadKitPreset (row);
                      return;
                  }
                  const auto message = juce::String (d) + (d == 1 ? " pad" : " pads") + " of bank " + letter +
                                       " have a sound now. The kit replaces pads 1 to " + juce::String (n) +
                                       " (the pattern stays; Undo brings them back).";
                  // The question is asynchronous as well, so the target is tested a second time
                  // before the studio pointer is used.
                  askToLoad ("Load " + style.name + "?", message, weak.getComponent(),
                             [s, weak, row] (bool load)
                             {
                                 if (load && weak != nullptr)
                                     s->loadKitPreset (row);
                             });
              });
}
} // namespace samplerui
