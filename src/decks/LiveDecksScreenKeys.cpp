// The live decks screen's keyboard: deck A under the left hand, deck B under
// the right, the crossfader on the arrows, the microphone and talk on Q and T,
// and the shortcut sheet on "?".

#include "decks/LiveDecksScreen.h"

#include "app/AppState.h"
#include "engine/DeckEngine.h"
#include "ui/Theme.h"

namespace
{
// A character's place in its string is the pad index the decks get: '1' is pad 0 on deck A and '7'
// is pad 0 on deck B. The shifted strings follow the same order, so '&' sits at index 0 like '7'.
// Reordering one string means reordering its partner.
const juce::String deckAPads ("123456"), deckBPads ("7890-="), deckAShifted ("!@#$%^"), deckBShifted ("&*()_+");

// Asks for both cases because the key may be reported under either code. An empty function counts
// as not held, which lets keyStateChanged end the talk.
bool talkKeyHeld (const std::function<bool (int)>& keyIsDown)
{
    return keyIsDown && (keyIsDown ('T') || keyIsDown ('t'));
}
} // namespace

// Text for the sheet only: keyPressed decides what the keys do, so a changed binding has to be
// changed here as well. The count is part of the array's type and must match the declaration in
// the header.
const std::array<std::pair<const char*, const char*>, 17> LiveDecksScreen::shortcutRows{ {
    { "F  /  J", "Play or pause deck A / B (Space also plays deck A)" },
    { "D  /  K", "Cue: back to the cue point (keeps playing if playing)" },
    { "Shift D  /  Shift K", "Set cue: make where the deck is now the cue point" },
    { "S  /  L", "Sync to the other deck" },
    { "Shift S  /  Shift L", "Sync lock: stays on and follows the other deck" },
    { "V  /  M", "Play on the other deck's next beat" },
    { "Shift V  /  Shift M", "Play on the other deck's next downbeat (bar)" },
    { "G  /  H", "Loop 4 beats on / off" },
    { "Z X  /  , .", "Nudge back / forward while playing (scrub when paused)" },
    { "C  /  /", "Headphone cue on / off" },
    { "1-4  /  7-0", "Hot cues 1-4 (set, or jump when set)" },
    { "Shift 1-6  /  Shift 7 8 9 0 - =", "Mute or unmute stem pads 1-6" },
    { "Left / Right", "Crossfader towards A / B" },
    { "Down", "Crossfader to the centre" },
    { "Q", "Microphone on / off" },
    { "T (hold)", "Talk: lower the music while held" },
    { "?", "Show or hide these shortcuts" },
} };

bool LiveDecksScreen::firstPress (int keyCode)
{
    // The keyboard's auto-repeat arrives as more presses of a key that never
    // came up; a toggle answers only the first, or it would flap on and off.
    if (heldToggleKeys.contains (keyCode))
        return false;
    heldToggleKeys.add (keyCode);
    return true;
}

// Returns true when the key is used up, auto-repeats included, and false to let it travel on to
// other handlers. The order of the tests matters, since an earlier match hides a later one.
bool LiveDecksScreen::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown())
        return false;
    const bool shift = mods.isShiftDown();
    const int code = key.getKeyCode();

    // Tested by the typed character and before the letter switch: where the key code for "?" is
    // '/', it would otherwise reach the '/' case and flip deck B's headphone cue.
    if (key.getTextCharacter() == '?')
    {
        if (firstPress (code))
        {
            showShortcuts = !showShortcuts;
            repaint();
        }
        return true;
    }
    // Escape is taken only while the sheet is open; at other times it goes on unhandled.
    if (code == juce::KeyPress::escapeKey && showShortcuts)
    {
        showShortcuts = false;
        repaint();
        return true;
    }
    if (code == juce::KeyPress::spaceKey && !shift)
    {
        if (firstPress (code))
            decks.togglePlay (0);
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey || code == juce::KeyPress::downKey)
    {
        // Auto-repeat is let through here, so holding an arrow keeps moving the fader by 0.1 a
        // press. The limit below stops it at the ends: 0.95 plus 0.1 becomes 1.0, not 1.05.
        const double x = code == juce::KeyPress::downKey ? 0.0 : decks.crossfader + (code == juce::KeyPress::leftKey ? -0.1 : 0.1);
        decks.crossfader = juce::jlimit (-1.0, 1.0, x);
        decks.applyCrossfader();
        return true;
    }
    // Named keys (arrows, function keys...) carry codes beyond the characters.
    if (code <= 0 || code > 0xffff)
        return false;

    // Upper case makes 'f' and 'F' one key; whether Shift is down comes from the modifiers
    // instead.
    const auto c = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    // Reports the key as handled even when firstPress refuses it, so that a repeat of a held
    // toggle doesn't travel on to another handler.
    const auto toggle = [this, code] (auto action)
    {
        if (firstPress (code))
            action();
        return true;
    };

    // Some key codes arrive already shifted: '@' is index 1 and toggles stem 1 on deck A. Codes
    // that stay digits under Shift are caught in the loop below.
    if (const int i = deckAShifted.indexOfChar (c); i >= 0)
        return toggle ([this, i] { decks.toggleStem (0, i); });
    if (const int i = deckBShifted.indexOfChar (c); i >= 0)
        return toggle ([this, i] { decks.toggleStem (1, i); });
    for (int d = 0; d < 2; ++d)
        if (const int i = (d == 0 ? deckAPads : deckBPads).indexOfChar (c); i >= 0)
        {
            if (shift)
                return toggle ([this, d, i] { decks.toggleStem (d, i); });
            // Only the first four pads have hot cues, so a plain '5' (index 4) is left unhandled.
            if (i > 3)
                return false;
            decks.hotCue (d, i);
            return true;
        }

    switch (c)
    {
        case 'F':
        case 'J': return toggle ([this, c] { decks.togglePlay (c == 'F' ? 0 : 1); });
        case 'D':
        case 'K':
        {
            const int d = c == 'D' ? 0 : 1;
            if (shift)
                decks.setCue (d);
            else
                decks.cue (d);
            return true;
        }
        case 'S':
        case 'L':
        {
            const int d = c == 'S' ? 0 : 1;
            // The lock state is read when the action runs, so a repeat that firstPress refuses
            // leaves it alone.
            if (shift)
                return toggle ([this, d] { decks.setSyncLock (d, !decks.decks[(size_t) d].syncLock); });
            decks.matchTempo (d);
            return true;
        }
        case 'V':
        case 'M':
            // Arming and cancelling alternate, so this is a toggle too.
            return toggle ([this, c, shift] { decks.startOnNextBeat (c == 'V' ? 0 : 1, shift); });
        case 'G':
        case 'H': return toggle ([this, c] { decks.toggleLoop (c == 'G' ? 0 : 1, 4); });
        // The nudges skip firstPress on purpose of repetition: holding the key sends another step
        // with each auto-repeat.
        case 'Z': decks.jog (0, -12); return true;
        case 'X': decks.jog (0, 12); return true;
        case ',': decks.jog (1, -12); return true;
        case '.': decks.jog (1, 12); return true;
        case 'C':
        case '/': return toggle ([this, c] { decks.toggleHeadphoneCue (c == 'C' ? 0 : 1); });
        case 'Q': return toggle ([this] { decks.setMicOn (0, !decks.mics[0].on); });
        case 'T':
            // If talk is already held by something other than this key, talkKeyDown stays false,
            // and letting go of T then doesn't end that talk.
            if (!decks.talkHeld)
            {
                decks.talkHeld = true;
                appState.engine.talkoverHeld = true;
                talkKeyDown = true;
            }
            return true;
        default: return false;
    }
}

bool LiveDecksScreen::keyStateChanged (bool isKeyDown)
{
    // Held toggle keys are let go by the tick, not here: an auto-repeat's
    // release can reach us just before its next press, and the key must
    // still count as held then.
    if (isKeyDown)
        return false;
    // The callback doesn't say which key changed, so T itself is asked for.
    if (!talkKeyDown || talkKeyHeld (keyIsDown))
        return false; // another key came up
    endTalk();
    return true;
}

// Undoes the three flags the T key sets together. Clearing talkKeyDown also keeps later key
// releases from ending the talk a second time.
void LiveDecksScreen::endTalk()
{
    decks.talkHeld = false;
    appState.engine.talkoverHeld = false;
    talkKeyDown = false;
}

void LiveDecksScreen::paintOverChildren (juce::Graphics& g)
{
    if (!showShortcuts)
        return;
    const int w = getWidth(), h = getHeight();
    const int n = (int) shortcutRows.size();
    g.fillAll (juce::Colour (0x8c000000));
    // Grows with the table: 17 rows give 17 * 26 + 96 = 538 pixels.
    const int ph = n * 26 + 96;
    const int px = (w - 640) / 2, py = (h - ph) / 2;
    Theme::drawPanel (g, juce::Rectangle<int> (px, py, 640, ph).toFloat(), 16.0f);

    const int x0 = px + 24;
    int y = py + 18;
    int r = juce::jmax (ph - 36, 0);
    // Hands out the next strip down as its top and height, cut to what is left. Of 502 pixels the
    // title, hint and gap take 50, leaving 452 for rows that need 442.
    const auto take = [&r, &y] (int want)
    {
        const int got = juce::jmin (r, want);
        const int at = y;
        y += got;
        r -= got;
        return std::make_pair (at, got);
    };

    auto [ty, th] = take (24);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15.0f, 4));
    g.drawText ("Keyboard shortcuts", x0, ty, 592, th, juce::Justification::centredLeft, true);

    auto [sy, sh] = take (20);
    g.setColour (juce::Colour (0xff8a8e96));
    g.setFont (Theme::font (11.0f, 0));
    g.drawText ("Deck A on the left hand, deck B on the right. Press ? or Esc to close.", x0, sy, 592, sh, juce::Justification::centredLeft,
                true);
    take (6);

    for (const auto& [keys, what] : shortcutRows)
    {
        auto [ry, rh] = take (26);
        if (rh <= 0)
            continue;
        g.setColour (juce::Colour (0xff8cc9f2));
        g.setFont (Theme::monoFont (12.0f, 3));
        g.drawText (keys, x0, ry, 250, rh, juce::Justification::centredLeft, true);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::font (13.0f, 0));
        g.drawText (what, x0 + 250, ry, 342, rh, juce::Justification::centredLeft, true);
    }
}
