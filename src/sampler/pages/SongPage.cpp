/*
 * Shows the kit's song as a grid of cards beside a column of buttons, and turns clicks into song
 * edits and playback. Adding a bank, looping and choosing a card's bank change the kit here, then
 * push the song to the engine, mark the kit dirty and send the change message; repeats, moves and
 * removals go through the studio's own methods. The cards are not components: paint() and
 * mouseDown() each work out the same geometry, so a size or offset changed in one has to change in
 * the other.
 */
#include "sampler/pages/SongPage.h"

#include "app/AppState.h"
#include "sampler/pages/PageHelpers.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"
#include "ui/Theme.h"

namespace samplerui
{
namespace
{
    const juce::Colour raised{ 0xff25272b }, raisedHi{ 0xff303238 };

    juce::String letter (int bank)
    {
        return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank)));
    }

    void setButton (ChromeButton& b, const juce::String& text, std::optional<int> icon)
    {
        // Touches the button only on a real difference, so a refresh that finds nothing new causes
        // no button repaint.
        if (b.label != text || b.icon != icon)
        {
            b.label = text;
            b.icon = icon;
            b.setName (text);
            b.repaint();
        }
    }
} // namespace

SongPage::SongPage (SamplerStudio& s) : studio (s)
{
    playButton.caps = false;
    playButton.setTooltip ("Play the song from its first entry (Space stops it). Record in the Pattern tab records it.");
    addButton.caps = false;
    addButton.setTooltip ("Add the selected bank at the end of the song");
    loopKey.setTooltip ("Loop the song (off: it stops at the end)");
    status.setFont (Theme::font (11.0f, 2));
    status.setColour (juce::Label::textColourId, Theme::textFaint);
    status.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (playButton);
    addAndMakeVisible (addButton);
    addAndMakeVisible (loopKey);
    addAndMakeVisible (status);
    playButton.onClick = [this] { play(); };
    addButton.onClick = [this] { addBank(); };
    loopKey.onClick = [this] { toggleLoop(); };
}

SongPage::~SongPage() = default;

int SongPage::columns (int width)
{
    // Cards start at 186 and repeat every 140 px; the 8 added back is the gap the last column does
    // not need. A width of 598 gives (412 + 8) / 140 = 3 columns, 597 gives 2. The minimum of 1
    // also keeps the callers from dividing by zero.
    return juce::jmax (1, (juce::jmax (width - 186, 0) + 8) / 140);
}

int SongPage::playingEntry() const
{
    const auto& e = studio.padEngine;
    // Both flags are needed, since a pattern can play outside song mode; -1 matches no card, so
    // paint() lights none.
    return e.playing.load() && e.songMode.load() ? (int) e.songIndex.load() : -1;
}

juce::String SongPage::statusText() const
{
    const auto& kit = studio.kit;
    if (kit.song.empty())
        return "Add banks to play them in order. Each plays its pattern as many times as its repeats.";
    long long steps = 0;
    for (const auto& entry : kit.song)
    {
        // An entry naming a bank the kit lacks is counted as 16 steps.
        const int length = entry.bank >= 0 && entry.bank < (int) kit.banks.size() ? kit.banks[(size_t) entry.bank].length : 16;
        steps += (long long) length * entry.repeats;
    }
    // A step is a quarter of a beat and 16 steps are a bar. 32 steps played 3 times plus 16 played
    // once make 112 steps: 7 bars, and at 120 BPM 112 * 60 / 120 * 0.25 = 14 s, shown as 0:14.
    // Unfinished bars and seconds are cut off, and a tempo of 0 shows 0:00.
    const long long bars = steps / 16;
    const long long seconds = kit.bpm > 0 ? (long long) ((double) steps * 60.0 / kit.bpm * 0.25) : 0;
    const int n = (int) kit.song.size();
    return juce::String (n) + (n == 1 ? " entry, " : " entries, ") + juce::String (bars) + " bars, " + juce::String (seconds / 60) + ":" +
           juce::String (seconds % 60).paddedLeft ('0', 2) + " at " + juce::String (juce::roundToInt (kit.bpm)) + " BPM";
}

void SongPage::refresh()
{
    setButton (addButton, "Add bank " + letter (studio.currentBank), 0);
    pages::setLit (loopKey, studio.kit.songLoop);
    const bool songPlays = studio.padEngine.playing.load() && studio.padEngine.songMode.load();
    setButton (playButton, songPlays ? "Stop" : "Play song", songPlays ? 7 : 5);
    const auto text = statusText();
    if (status.getText() != text)
        status.setText (text, juce::dontSendNotification);
    repaint();
}

void SongPage::play()
{
    auto& engine = studio.padEngine;
    // Stops only a playing song. If a pattern plays outside song mode, the click falls through and
    // switches to the song.
    if (engine.playing.load() && engine.songMode.load())
        studio.stopPattern();
    else if (studio.kit.song.empty())
    {
        // Nothing went wrong: the song is only empty, and says how to fill it.
        if (SamplerStudio::showNotice)
            SamplerStudio::showNotice ("Song", "Add a bank to the song first.");
    }
    else
    {
        studio.pendingBank = -1;
        engine.queuedBanks = 0;
        engine.queueQuantum = 16;
        studio.pushSongToEngine();
        engine.songMode = true;
        // A first entry naming a bank the kit lacks starts on the last bank, so the current bank stays one the kit has.
        const int first = juce::jlimit (0, 25, studio.kit.song.front().bank);
        const int bank = first < (int) studio.kit.banks.size() ? first : (int) studio.kit.banks.size() - 1;
        // The limit of 0 to 25 on first keeps this shift inside the 32-bit mask; a first bank of 2
        // gives 4.
        engine.activeBanks = 1u << (unsigned) first;
        studio.currentBank = juce::jmax (0, bank);
        engine.countInStart = -1;
        auto& settings = studio.state.settings();
        const int metronome = juce::jlimit (0, 2, settings.getIntValue ("pads.metronome", 0));
        // Setting 1 turns the metronome on, 2 does so only while recording is armed, and 0 leaves
        // it off. Stored values outside 0 to 2 were clamped above.
        engine.metronome = metronome == 1 || (metronome == 2 && studio.recordArmed);
        const auto bar = settings.getBoolValue ("pads.follow", true) ? studio.deckBeatInfo() : std::optional<std::int64_t>();
        // With following off, or no beat to follow, the start is put 1024 samples ahead of the
        // engine's counter, so that it does not already lie in the past: a counter of 48000 asks
        // for 49024.
        engine.startRequest = bar.has_value() ? *bar : (std::int64_t) studio.state.engine.sampleCounter.load() + 1024;
        // Raised after the song, mode, bank, metronome and start are written, so code that sees it
        // set finds them in place. Keep it last of the engine writes.
        engine.playing = true;
        sendStudioUsage ("pads_song", { { "entries", (int) studio.kit.song.size() } });
        studio.sendChangeMessage();
    }
    refresh();
}

void SongPage::addBank()
{
    auto& kit = studio.kit;
    if (studio.currentBank >= 0 && studio.currentBank < (int) kit.banks.size() && (int) kit.song.size() < 64)
    {
        tunelark::sampler::SongStep step;
        step.bank = studio.currentBank;
        step.repeats = 1;
        kit.song.push_back (step);
        studio.pushSongToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
    }
    refresh();
}

void SongPage::toggleLoop()
{
    studio.kit.songLoop = !studio.kit.songLoop;
    studio.pushSongToEngine();
    studio.dirty = true;
    studio.sendChangeMessage();
    refresh();
}

void SongPage::paint (juce::Graphics& g)
{
    const auto& song = studio.kit.song;
    const int cols = columns (getWidth());
    const int playing = playingEntry();
    for (int i = 0; i < (int) song.size(); ++i)
    {
        const float x = 186.0f + (float) (i % cols) * 140.0f, y = (float) (i / cols) * 66.0f;
        // Later cards lie in the same row or lower, so the first one that does not fit ends the
        // drawing.
        if (y + 58 > (float) getHeight() + 1)
            break;
        const bool lit = i == playing;
        g.setColour (lit ? raisedHi : raised);
        g.fillRoundedRectangle (x, y, 132, 58, 6.0f);
        if (lit)
        {
            g.setColour (Theme::red);
            g.drawRoundedRectangle (x + 0.75f, y + 0.75f, 130.5f, 56.5f, 6.0f, 1.5f);
        }
        g.setColour (lit ? Theme::red : Theme::bg);
        g.fillRoundedRectangle (x + 6, y + 6, 30, 24, 4.0f);
        g.setColour (Theme::text);
        g.setFont (Theme::font (13.0f, 4));
        g.drawText (letter (song[(size_t) i].bank), juce::Rectangle<float> (x + 6, y + 6, 30, 24), juce::Justification::centred);
        g.setFont (Theme::font (10.0f, 2));
        // The left arrow is faded on the first card and the right arrow on the last, where there
        // is no neighbour to swap with.
        g.setColour (i == 0 ? Theme::textFaint.withAlpha ((juce::uint8) 0x59) : Theme::textDim);
        g.drawText ("<", juce::Rectangle<float> (x + 40, y + 6, 20, 24), juce::Justification::centred);
        g.setColour (i == (int) song.size() - 1 ? Theme::textFaint.withAlpha ((juce::uint8) 0x59) : Theme::textDim);
        g.drawText (">", juce::Rectangle<float> (x + 60, y + 6, 20, 24), juce::Justification::centred);
        g.setColour (Theme::textDim);
        g.drawText ("x", juce::Rectangle<float> (x + 106, y + 6, 20, 24), juce::Justification::centred);
        for (auto [kx, text] : { std::pair{ 6.0f, "-" }, { 104.0f, "+" } })
        {
            g.setColour (Theme::bg);
            g.fillRoundedRectangle (x + kx, y + 34, 22, 18, 3.0f);
            g.setColour (Theme::textDim);
            g.setFont (Theme::font (11.0f, 4));
            g.drawText (text, juce::Rectangle<float> (x + kx, y + 34, 22, 18), juce::Justification::centred);
        }
        const int repeats = song[(size_t) i].repeats;
        g.setColour (Theme::text);
        g.setFont (Theme::font (11.0f, 2));
        g.drawText (juce::String (repeats) + (repeats == 1 ? " time" : " times"), juce::Rectangle<float> (x + 28, y + 34, 76, 18),
                    juce::Justification::centred);
    }
}

void SongPage::mouseDown (const juce::MouseEvent& e)
{
    const auto& song = studio.kit.song;
    if (song.empty())
        return;
    const float x = e.position.x, y = e.position.y;
    // Tested before the casts below, which cut toward zero and would turn a point slightly above
    // or left of the grid into row or column 0.
    if (x < 186 || y < 0)
        return;
    const int cols = columns (getWidth());
    const int col = (int) ((x - 186) / 140), row = (int) (y / 66);
    const float cx = 186.0f + (float) col * 140.0f, cy = (float) row * 66.0f;
    const int i = row * cols + col;
    // Refuses the 8 px gaps, the space right of the last column and the places after the last
    // entry. With 3 columns, a click at (440, 80) falls in column 1, row 1, so i = 4; inside that
    // card it is at (114, 14), on the remove mark.
    if (col >= cols || x >= cx + 132 || y >= cy + 58 || i >= (int) song.size())
        return;
    // Half-open ranges keep neighbours apart: x = 60 belongs to the right arrow alone.
    const auto in = [&] (float x0, float x1, float y0, float y1) { return cx + x0 <= x && x < cx + x1 && cy + y0 <= y && y < cy + y1; };
    if (in (6, 28, 34, 52))
        studio.setSongStepRepeats (i, song[(size_t) i].repeats - 1);
    else if (in (104, 126, 34, 52))
        studio.setSongStepRepeats (i, song[(size_t) i].repeats + 1);
    else if (in (40, 60, 6, 30))
        studio.moveSongStep (i, -1);
    else if (in (60, 80, 6, 30))
        studio.moveSongStep (i, 1);
    else if (in (106, 126, 6, 30))
        studio.removeSongStep (i);
    else if (in (6, 36, 6, 30))
    {
        juce::Component::SafePointer<SongPage> self (this);
        bankMenu (i).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                    [self, i] (int r)
                                    {
                                        if (self != nullptr)
                                            self->applyBank (i, r);
                                    });
    }
    refresh();
}

juce::PopupMenu SongPage::bankMenu (int entry) const
{
    juce::PopupMenu menu;
    const int current = entry >= 0 && entry < (int) studio.kit.song.size() ? studio.kit.song[(size_t) entry].bank : -1;
    // Item ids start at 1 because a menu closed without a choice returns 0; applyBank takes the 1
    // off again.
    for (int j = 0; j < (int) studio.kit.banks.size(); ++j)
        menu.addItem (j + 1, "Bank " + letter (j), true, j == current);
    return menu;
}

void SongPage::applyBank (int entry, int r)
{
    // The menu answers later, when the song or the banks may have changed, so entry and result are
    // checked again here. A result of 3 sets bank 2, shown as C.
    if (r > 0 && entry >= 0 && entry < (int) studio.kit.song.size() && r <= (int) studio.kit.banks.size())
    {
        studio.kit.song[(size_t) entry].bank = r - 1;
        studio.pushSongToEngine();
        studio.dirty = true;
        studio.sendChangeMessage();
    }
    refresh();
}

void SongPage::resized()
{
    // At most 170 wide, which leaves 16 px before the cards at 186. The status text takes whatever
    // height the buttons leave.
    const int a = juce::jmin (getWidth(), 170);
    int left = getHeight(), y = 0;
    const auto place = [&] (juce::Component& c, int want)
    {
        const int h = pages::take (left, want);
        c.setBounds (0, y, a, h);
        y += h;
    };
    place (playButton, 36);
    y += pages::take (left, 6);
    place (addButton, 28);
    y += pages::take (left, 6);
    place (loopKey, 24);
    y += pages::take (left, 6);
    status.setBounds (0, y, a, left);
}
} // namespace samplerui
