// The groove screen's re-sync from the studio and its 33 ms live status.
#include "sampler/groove/GrooveScreen.h"

#include "app/AppState.h"
#include "sampler/groove/GrooveClipEditor.h"
#include "sampler/groove/GrooveLanes.h"
#include "sampler/groove/GrooveMasterStrip.h"
#include "sampler/groove/GroovePhraseList.h"
#include "sampler/studio/SamplerStudio.h"
#include "ui/Theme.h"

namespace
{
// Accent of the record and take buttons while idle; timerCallback swaps it for red and back.
const juce::Colour neutral{ 0xffebebeb };

// Repaints only on a real change, because timerCallback calls this on every tick.
void setLit (PadButton& b, bool lit)
{
    if (b.on != lit)
    {
        b.on = lit;
        b.repaint();
    }
}
} // namespace

int GrooveScreen::barsChoiceIndex (int bars)
{
    // A length outside the list gives -1, so a groove of 12 bars selects none of the choices.
    switch (bars)
    {
        case 4: return 0;
        case 8: return 1;
        case 16: return 2;
        case 32: return 3;
        case 64: return 4;
        default: return -1;
    }
}

int GrooveScreen::loopBarsChoiceIndex (int loopBars)
{
    // This one has an index for every input: 1 gives 0, 2 and 3 give 1, 4 to 7 give 2, and 8 and
    // above give 3. A stored 6 therefore shows as index 2, which storeRecordOptions turns back
    // into 4.
    const int b = juce::jlimit (1, 16, loopBars);
    return b == 1 ? 0 : b < 4 ? 1 : b < 8 ? 2 : 3;
}

// Copies state one way, from the studio and the settings into the controls. The defaults given to
// the settings here must match those in takePressed, or the screen would show other options than a
// take uses.
void GrooveScreen::refresh()
{
    auto& s = *studio;
    auto& settings = state.settings();
    const auto& groove = s.groove;

    tempoBox.setValue (groove.bpm);
    setLit (followToggle, settings.getBoolValue ("groove.follow", true));
    barsChoice.setSelected (barsChoiceIndex (groove.bars));

    auto& list = phraseList->list;
    // The list has to learn its new row count before a row is selected, since a row past the old
    // count can't be. The selection doesn't scroll the list, so a refresh leaves the user's scroll
    // position alone.
    list.updateContent();
    for (size_t i = 0; i < groove.phrases.size(); ++i)
        if (groove.phrases[i].id == s.selectedPhrase)
            list.selectRow ((int) i, true, true);
    list.repaint();
    phraseList->repaint();

    const int missing = (int) s.missingPhrases.size();
    missingNotice.setText (missing == 0   ? juce::String()
                           : missing == 1 ? juce::String ("1 phrase file is missing: right-click it to relink")
                                          : juce::String (missing) + " phrase files are missing: right-click it to relink",
                           juce::dontSendNotification);

    // The limits of 8 ordinary and 4 recording lanes are the ones addLane and addRecordingLane
    // check, so a button disappears once its press would be refused.
    int ordinary = 0, recording = 0;
    for (const auto& t : groove.tracks)
        (t.recording ? recording : ordinary)++;
    addTrackButton.setVisible (ordinary < 8);
    addRecordingTrackButton.setVisible (recording < 4);

    takeStartChoice.setSelected (settings.getBoolValue ("groove.rec.now", false) ? 1 : 0);
    setLit (loopToggle, settings.getBoolValue ("groove.rec.loop", false));
    setLit (overdubToggle, settings.getBoolValue ("groove.rec.overdub", false));
    loopBarsChoice.setSelected (loopBarsChoiceIndex (settings.getIntValue ("groove.rec.loopBars", 4)));

    const bool clip = selectedClipExists();
    if (clip)
        clipEditor->load();
    // Layout is redone only when the editor's visibility disagrees with whether a clip is
    // selected, not on each refresh.
    if (clip != clipEditor->isVisible())
        resized();

    lanes->repaint();
    timerCallback();
}

// Covers four states in order: no take, a take waiting for its start, a looped take, and a plain
// one.
juce::String GrooveScreen::takeStatusText() const
{
    const auto& s = *studio;
    const auto& tracks = s.groove.tracks;
    const auto* take = s.grooveEngine.takeSlot.owned.get();
    if (take == nullptr)
    {
        // The armed index is -1 when nothing is armed, so it is checked against the lanes before
        // it is used.
        if (s.armedTrack >= 0 && s.armedTrack < (int) tracks.size())
            return "Armed: " + tracks[(size_t) s.armedTrack].name;
        return armHint;
    }

    const int lane = s.takeContext.track;
    const auto name = lane >= 0 && lane < (int) tracks.size() ? tracks[(size_t) lane].name : juce::String();
    // takePressed sets progress to the take's start, so elapsed stays 0 until recording has moved
    // on. Bars are stored from 0 and shown from 1.
    const auto elapsed = take->progress.load() - take->start;
    if (elapsed <= 0)
        return "Waiting for bar " + juce::String (s.takeContext.bar + 1) + " to record " + name + juce::String::fromUTF8 ("\xe2\x80\xa6");
    // The take's passLength is the distance between pass starts. With 88200, an elapsed 100000
    // gives 100000 / 88200 + 1, which is pass 2. The lower bound of 1 prevents a division by zero.
    if (s.takeContext.loop)
        return "Recording " + name + "  pass " + juce::String (elapsed / std::max<std::int64_t> (take->passLength, 1) + 1);
    // Whole seconds, rounded down: 3000000 samples at 48000 Hz are 62.5 s and show as "1:02".
    const auto seconds = (std::int64_t) ((double) elapsed / std::max (s.grooveEngine.sampleRate.load(), 1.0));
    return "Recording " + name + "  " + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}

// Runs on each tick and at the end of refresh, so costly work such as repainting is done only
// where something shown has changed.
void GrooveScreen::timerCallback()
{
    auto& s = *studio;
    auto& engine = s.grooveEngine;
    const bool takeExists = s.grooveTakeExists();

    lanes->repaintChanged();

    // Master strip: the limit light and the level.
    auto& strip = *masterStrip;
    const bool limiterOn = s.groove.limiter;
    setLit (strip.limit, limiterOn);
    // A gain between 0.99 and 1 doesn't light the warning, and a switched-off limiter never does,
    // whatever gain the engine last reported.
    const bool limiting = limiterOn && engine.limiterGain.load() < 0.99f;
    strip.limit.colour = limiting ? Theme::warning : Theme::deckB;
    const float level = engine.masterMeter.load();
    // strip.level is the level last drawn, not the last one read, so a slow drift adds up until it
    // passes 0.002 and is drawn.
    if (std::abs (level - strip.level) > 0.002f || limiting != strip.limiting || strip.shownVolume != s.groove.masterVolume)
    {
        strip.level = level;
        strip.limiting = limiting;
        strip.repaint();
        strip.limit.repaint();
    }

    const bool playing = engine.playing.load();
    // The caption doubles as the record of the state last shown: while it matches, the title, icon
    // and repaint are skipped. The record and take buttons below work the same way.
    if (const juce::String caption = playing ? "Stop" : "Play"; playButton.label != caption)
    {
        playButton.label = caption;
        playButton.setTitle (caption);
        playButton.icon = playing ? Theme::Icon::stop : Theme::Icon::play;
        playButton.repaint();
    }

    // These setters ignore an unchanged value themselves, so they need no comparison first.
    undoButton.setEnabled (!s.grooveUndo.empty() && !takeExists);
    redoButton.setEnabled (!s.grooveRedo.empty() && !takeExists);

    const bool recording = s.isRecording (true);
    if (const juce::String caption = recording ? "Stop recording" : "Record"; recordButton.label != caption)
    {
        recordButton.label = caption;
        recordButton.setTitle (caption);
        recordButton.accent = recording ? Theme::red : neutral;
        recordButton.repaint();
    }

    const auto status = s.recordingStatus();
    recordingStatus.setText (status, juce::dontSendNotification);

    if (const juce::String caption = takeExists ? "Stop take" : "Record take"; takeButton.label != caption)
    {
        takeButton.label = caption;
        takeButton.setTitle (caption);
        takeButton.repaint();
        takeButton.icon = takeExists ? Theme::Icon::stop : Theme::Icon::dot;
        takeButton.accent = takeExists ? Theme::red : neutral;
        takeButton.repaint();
    }

    takeStatus.setText (takeStatusText(), juce::dontSendNotification);
    takeStatus.setColour (juce::Label::textColourId, takeExists ? Theme::red : Theme::textFaint);

    tipLabel.setText (status.isNotEmpty() ? juce::String()
                                          : juce::String ("Tip: drag a phrase onto a track, or select it and click a bar. "
                                                          "Double-click a clip to remove it."),
                      juce::dontSendNotification);

    // Keeps the box in step with a followed tempo between refreshes. Differences up to 0.05 are
    // ignored: from 120.00, a groove at 120.04 leaves the box alone and 120.06 updates it. With
    // following off, the box is left to the user.
    if (state.settings().getBoolValue ("groove.follow", true) && std::abs (tempoBox.value - s.groove.bpm) > 0.05)
        tempoBox.setValue (s.groove.bpm);
}
