/*
 * Builds, lays out and paints the panels that ask for a watched folder, a licence agreement, a
 * client ID or a store sign-in, and the row of store filters. State lives mainly in the shared
 * AppState and StoreAccount: the controls write to it, and the panels that listen to a broadcaster
 * update themselves when its change message arrives. In several panels resized() stores rectangles
 * that paint() then draws into, so a change of state has to run resized() before repaint().
 * Results go to the owner through optional callbacks, which are tested before each call. The
 * filter bar does not register itself as a listener, so its owner has to call refresh() after the
 * account changes.
 */
#include "findmusic/FindMusicPanels.h"

#include "app/AppState.h"
#include "findmusic/FindMusicView.h"
#include "findmusic/WatchFolderChooser.h"
#include "library/DownloadsWatcher.h"
#include "online/StoreAccount.h"
#include "ui/RightToLeftText.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour soft (0xffc4c7cd);
const juce::Colour muted (0xff8a8e96);
const juce::Colour green (0xff40d77a);
const juce::Colour tick (0xff4cf259);
const juce::Colour quietButton (0x14ffffff);
const juce::Colour lineColour (0x1affffff);
// 0xff40d77a darkened by 0.1 and 0xff2f7cf6 brightened by 0.35, as the buttons show them.
const juce::Colour primaryColour (0xff3ac36e);
const juce::Colour linkColour (0xff649df8);

// The literals passed here hold escaped UTF-8 bytes above 127, which juce::String's plain char
// pointer constructor does not accept as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Lets resized() reserve space before the text is drawn. The font and width must be the ones
// paint() uses, or the wrapped lines and the space kept for them will differ.
float paragraphHeight (const juce::String& text, const juce::Font& font, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::horizontallyCentred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout.getHeight();
}

// Link labels take the domain from the same constant that the link opens, so label and target
// can't drift apart.
juce::String hostOf (const juce::String& url)
{
    return juce::URL (url).getDomain();
}

// Sets both text colours, so the label looks the same whether the button's toggle state is on or
// off.
void colourButton (juce::TextButton& b, juce::Colour button, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, button);
    b.setColour (juce::TextButton::textColourOffId, text);
    b.setColour (juce::TextButton::textColourOnId, text);
}

// The sign-in panel refreshes every second while it shows, so a label is written only when its
// text differs.
void setLabel (juce::Button& b, const juce::String& text)
{
    if (b.getButtonText() != text)
    {
        b.setButtonText (text);
        b.repaint();
    }
}
} // namespace

//==============================================================================
const juce::String FMAPanel::paragraph{
    "FMA doesn't let apps search its catalogue, so Brindlemix opens FMA's own search in your browser. Download tracks there and "
    "they'll land in your library automatically when the folder below is being watched."
};

FMAPanel::FMAPanel (AppState& s) : state (s)
{
    watchSwitch.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (watchSwitch);
    addAndMakeVisible (changeButton);
    // The switch writes to the watcher and keeps no setting of its own; changeListenerCallback()
    // copies the watcher's state back.
    watchSwitch.onClick = [this] { state.downloadsWatcher().setEnabled (watchSwitch.getToggleState()); };
    changeButton.onClick = [this] { chooseFolder(); };
    auto& watcher = state.downloadsWatcher();
    watcher.addChangeListener (this);
    watchSwitch.setToggleState (watcher.isEnabled(), juce::dontSendNotification);
    resized();
    repaint();
}

FMAPanel::~FMAPanel()
{
    state.downloadsWatcher().removeChangeListener (this);
    // Drops the dialog object with the panel. The callback in chooseFolder() also checks its
    // SafePointer, in case it runs after the panel is gone.
    chooser.reset();
}

void FMAPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Without dontSendNotification this would run onClick, which calls setEnabled() again from
    // inside the watcher's own change message.
    watchSwitch.setToggleState (state.downloadsWatcher().isEnabled(), juce::dontSendNotification);
    // The number of recent imports moves everything vertically, so the layout is worked out again
    // and not just repainted.
    resized();
    repaint();
}

void FMAPanel::chooseFolder()
{
    // launchAsync() returns at once, so the chooser is kept in a member to outlive this call.
    // Opening another one replaces and destroys the previous chooser.
    chooser = makeWatchFolderChooser (state.downloadsWatcher().getFolder());
    juce::Component::SafePointer<FMAPanel> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [self] (const juce::FileChooser& c) {
                              if (self == nullptr)
                                  return;
                              const auto picked = c.getResults();
                              // A cancelled dialog gives an empty result, and anything that isn't
                              // a folder is ignored; both leave the watched folder as it was.
                              if (! picked.isEmpty() && picked[0].isDirectory())
                                  self->state.downloadsWatcher().setFolder (picked[0]);
                          });
}

void FMAPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The same limit of six appears in paint(); the two must stay equal or rows will be drawn
    // outside the space kept for them.
    const int n = std::min (state.downloadsWatcher().recent.size(), 6);
    const int cw = std::min (w, 500);
    const int e = cw - 40;
    // Rounds up so that a fractional text height is never cut, and gives the text layout at least
    // one pixel of width when the panel is still tiny.
    const int ph = (int) std::ceil (paragraphHeight (paragraph, Theme::font (14), (float) std::max (e, 1)));
    const int x = (w - e) / 2;
    // Centres the whole column: 200 px of fixed parts, the paragraph, and 18 px per import plus 38
    // (a 22 px caption band and a 16 px gap). With h = 700, ph = 40 and n = 3, top is (700 - 92 -
    // 40 - 200) / 2 = 184; the tip then ends at 516, which leaves 184 below it too. Changing an
    // offset further down means changing the 200 as well.
    int top = (h + (n > 0 ? -18 * n - 38 : 0) - ph - 200) / 2;
    // A panel that is too short keeps a 10 px margin at the top and lets the bottom run over.
    if (top < 11)
        top = 10;
    paragraphArea = { x, top + 90, e, ph + 4 };

    const int y1 = top + ph + 108;
    const int sw = std::min (e, 44);
    // The switch keeps its full 44 px; in a column narrower than that, it is centred on the
    // smaller slot.
    watchSwitch.setBounds (x - (44 - sw) / 2, y1, 44, 26);
    // The gap and the text shrink to zero before they go negative. With e = 460 the text starts 52
    // px in and is 408 px wide.
    const int lineX = x + sw + std::min (e - sw, 8);
    importLine = { lineX, y1, std::max (x + e - lineX, 0), 26 };

    const int y2 = top + ph + 144;
    const int bw = std::min (e, 84);
    changeButton.setBounds (x + e - bw, y2, bw, 24);
    const int left = e - bw;
    // The path ends 8 px before the button: with e = 460 and an 84 px button, it gets 368 px.
    folderLine = { x, y2, left - std::min (left, 8), 24 };

    // An empty rectangle is how paint() knows that there is no list to draw.
    recentList = n > 0 ? juce::Rectangle<int> (x, top + ph + 184, e, 18 * n + 22) : juce::Rectangle<int>();
    // The tip reaches 40 px beyond the column on both sides, because cw + 40 equals e + 80.
    tipLine = { x - 40, y1 + 74 + (n > 0 ? 18 * n + 22 + 16 : 0), cw + 40, 18 };
}

void FMAPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    // Recovers the column's top from paragraphArea, which resized() places 90 px below it. The two
    // 90s must change together.
    const auto base = (float) paragraphArea.getY() - 90;
    Theme::drawIcon (g, 11, { w / 2 - 18, base + 2, 36, 36 }, green, 1.6f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15, 2));
    g.drawText ("Find music on Free Music Archive", juce::Rectangle<float> (0, base + 54, w, 22), juce::Justification::centred);
    drawParagraph (g, paragraph, Theme::font (14), soft, paragraphArea.getPosition().toFloat(), (float) paragraphArea.getWidth());

    const auto& watcher = state.downloadsWatcher();
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14));
    tunelark::drawText (g, utf8 ("Import audio downloaded to \xe2\x80\x9c") + watcher.getFolder().getFileName() + utf8 ("\xe2\x80\x9d"),
                        importLine, juce::Justification::centredLeft, true);
    g.setColour (muted);
    g.setFont (Theme::monoFont (11.5f));
    tunelark::drawText (g, watcher.getFolder().getFullPathName(), folderLine, juce::Justification::centredRight, true);

    if (! recentList.isEmpty())
    {
        const auto list = recentList.toFloat();
        Theme::drawCaption (g, "Imported from downloads", list.withHeight (std::min (list.getHeight(), 16.0f)),
                            juce::Justification::centredLeft, soft, 9);
        // The first row starts 22 px below the list's top, matching the 22 that resized() adds to
        // the 18 px per row.
        auto row = juce::Rectangle<float> (list.getX(), list.getY() + 16 + 6, list.getWidth(), 18);
        for (int i = 0; i < std::min (watcher.recent.size(), 6); ++i, row.translate (0, 18))
        {
            const auto markW = std::min (row.getWidth(), 16.0f);
            Theme::drawIcon (g, 19, juce::Rectangle<float> (11, 11).withCentre (row.withWidth (markW).getCentre()), tick, 1.8f);
            g.setColour (tick);
            g.setFont (Theme::font (11.5f));
            tunelark::drawText (g, FindMusicResults::drawable (watcher.recent[i]), row.withTrimmedLeft (markW),
                                juce::Justification::centredLeft, true);
        }
    }

    g.setColour (muted);
    g.setFont (Theme::font (11.5f));
    g.drawText (utf8 ("Tip: note each track's licence on FMA (shown on its page) and add it under Get Info \xe2\x86\x92 Licence."), tipLine,
                juce::Justification::centred, true);
}

//==============================================================================
const juce::String BBCLicencePanel::licencePage{ "https://sound-effects.bbcrewind.co.uk/licensing" };

BBCLicencePanel::BBCLicencePanel() : licenceLink ("Read the full RemArc licence on " + hostOf (licencePage), juce::URL (licencePage))
{
    licenceLink.setJustificationType (juce::Justification::centred);
    colourButton (agreeButton, juce::Colour (0xffd99035), juce::Colours::white);
    addAndMakeVisible (licenceLink);
    addAndMakeVisible (agreeButton);
    // The panel records nothing itself; what agreeing leads to is left to onAccepted.
    agreeButton.onClick = [this] {
        if (onAccepted)
            onAccepted();
    };
}

void BBCLicencePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Below 580 px the card keeps 20 px margins, and from there on it stays 540 wide. Both
    // formulas give 540 at 580, so the width doesn't jump while resizing.
    const int c = w < 580 ? w - 40 : 540;
    int y = (h - 320) / 2;
    if (y <= 10)
        y = 10;
    card = { (w - c) / 2, y, c, 320 };
    // The link and the button sit in gaps that paint() leaves: the three points end at y + 212,
    // the link takes 226 to 246, the button 260 to 290, and the last line ends at 320, the card's
    // height.
    licenceLink.setBounds (card.getX(), y + 226, c, 20);
    agreeButton.setBounds (card.getX() + c / 2 - 120, y + 260, 240, 30);
}

void BBCLicencePanel::paint (juce::Graphics& g)
{
    const auto x = (float) card.getX(), y = (float) card.getY(), c = (float) card.getWidth();
    Theme::drawIcon (g, 27, { x + c / 2 - 17, y, 34, 34 }, green, 1.6f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15, 2));
    g.drawText ("BBC Sound Effects", juce::Rectangle<float> (x, y + 50, c, 22), juce::Justification::centred);
    drawParagraph (g, "More than 30,000 recordings from the BBC's archive, free under the BBC's RemArc licence.", Theme::font (14), soft,
                   { x, y + 86 }, c);

    const char* const points[] = { "Personal, educational or research use only",
                                   "Not for anything commercial: no selling, monetising, sponsored or ad-funded mixes",
                                   "Credit the BBC when you share something that uses a sound" };
    const auto markW = std::min (c, 18.0f);
    // The index chooses the marker inside the circle: a tick for what is allowed, a cross for what
    // is not, and a quotation mark for crediting. Reordering the points means reordering these
    // cases.
    for (int i = 0; i < 3; ++i)
    {
        const juce::Rectangle<float> row (x, y + 140 + 24.0f * (float) i, c, 24);
        const auto centre = juce::Point<float> (x + markW / 2, row.getCentreY());
        g.setColour (soft);
        g.drawEllipse (juce::Rectangle<float> (13.6f, 13.6f).withCentre (centre), 1.3f);
        if (i == 0)
            Theme::drawIcon (g, 19, juce::Rectangle<float> (8, 8).withCentre (centre), soft, 1.5f);
        else if (i == 1)
        {
            const auto box = juce::Rectangle<float> (6, 6).withCentre (centre);
            g.drawLine ({ box.getTopLeft(), box.getBottomRight() }, 1.4f);
            g.drawLine ({ box.getTopRight(), box.getBottomLeft() }, 1.4f);
        }
        else
        {
            g.setFont (Theme::font (12, 2));
            g.drawText (utf8 ("\xe2\x80\x9c"), juce::Rectangle<float> (15, 15).withCentre (centre), juce::Justification::centred);
        }
        g.setColour (soft);
        g.setFont (Theme::font (13));
        const auto textX = x + markW + std::min (c - markW, 8.0f);
        g.drawText (points[i], row.withLeft (textX), juce::Justification::centredLeft, true);
    }

    g.setColour (muted);
    g.setFont (Theme::font (11.5f));
    g.drawText ("For commercial use, the BBC sells licences through Pro Sound Effects.", juce::Rectangle<float> (x - 40, y + 304, c + 80, 16),
                juce::Justification::centred);
}

//==============================================================================
const juce::String JamendoKeyPanel::portal{ "https://devportal.jamendo.com" };

JamendoKeyPanel::JamendoKeyPanel (AppState& s) : state (s), portalLink ("Open " + hostOf (portal), juce::URL (portal))
{
    portalLink.setJustificationType (juce::Justification::centred);
    // Passing false fills in the stored value without a text-change message.
    keyField.setText (state.settings().getValue ("jamendoClientID", {}), false);
    addAndMakeVisible (portalLink);
    addAndMakeVisible (keyField);
    keyField.onReturnKey = [this] { save(); };
    // Saving on lost focus keeps a key that was pasted without pressing Return. Pressing Return
    // and then leaving the field saves twice, so onSaved has to cope with repeated calls.
    keyField.onFocusLost = [this] { save(); };
}

void JamendoKeyPanel::save()
{
    // Trims the spaces that often come along with pasted text. Clearing the field stores an empty
    // value.
    state.settings().setValue ("jamendoClientID", keyField.getText().trim());
    if (onSaved)
        onSaved();
}

void JamendoKeyPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    portalLink.setBounds (w / 2 - 200, h / 2 + 20, 400, 20);
    keyField.setBounds (w / 2 - 130, h / 2 + 50, 260, 28);
}

void JamendoKeyPanel::paint (juce::Graphics& g)
{
    // Halves as integers before converting, as resized() does, so the painted parts line up with
    // the controls at odd sizes: a width of 401 gives 200 in both places, not 200.5 here.
    const auto cx = (float) (getWidth() / 2), cy = (float) (getHeight() / 2);
    Theme::drawIcon (g, 24, { cx - 15, cy - 91, 30, 30 }, juce::Colour (0xfffaa63d), 1.7f);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (15, 2));
    g.drawText ("Jamendo needs a free client ID", juce::Rectangle<float> (0, cy - 54, (float) getWidth(), 22), juce::Justification::centred);
    drawParagraph (g, "Create an app at the Jamendo developer portal, then paste its client ID here (also in Settings).", Theme::font (14),
                   soft, { cx - 190, cy - 26 }, 380);
}

//==============================================================================
StoreSignInPanel::StoreSignInPanel (StoreAccount& a)
    : account (a), privacyLink ("Privacy", juce::URL (Theme::siteUrl + "/privacy"))
{
    emailField.setText (account.settings.getValue ("storeEmail", {}), false);
    // Seven characters leave room for six digits and one space or hyphen between them; codeOf()
    // removes the separator.
    codeField.setInputRestrictions (7, "0123456789 -");
    colourButton (primaryButton, primaryColour, juce::Colour (0xcc000000));
    for (auto* b : { &browserButton, &cancelButton, &notNowButton })
        colourButton (*b, quietButton, juce::Colours::white);
    for (auto* b : { &anotherEmailButton, &resendButton })
        colourButton (*b, juce::Colour (0x00000000), linkColour);
    privacyLink.setJustificationType (juce::Justification::centredLeft);

    // The list's type is spelled out because pointers to different component classes have no
    // common type to deduce.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &emailField, &codeField, &primaryButton, &browserButton,
                                                                        &anotherEmailButton, &resendButton, &cancelButton, &notNowButton,
                                                                        &privacyLink })
        addAndMakeVisible (c);

    emailField.onReturnKey = [this] { sendCode(); };
    resendButton.onClick = [this] { sendCode(); };
    // Goes through the button, not straight to checkCode(), so that Return does nothing while the
    // button is disabled during a request.
    codeField.onReturnKey = [this] { primaryButton.triggerClick(); };
    // One button serves both steps, and codeSent decides which one a click performs.
    primaryButton.onClick = [this] {
        if (! codeSent)
            sendCode();
        else
            checkCode();
    };
    // codeSent must be cleared before refresh(), which enables the email field from it; a disabled
    // field could not take the keyboard focus requested last.
    anotherEmailButton.onClick = [this] {
        codeSent = false;
        codeField.clear();
        account.statusText = {};
        refresh();
        emailField.grabKeyboardFocus();
    };
    browserButton.onClick = [this] {
        account.signInWithBrowser();
        refresh();
    };
    // No refresh is needed here: while the panel shows, the next one-second tick swaps the buttons
    // back at the latest.
    cancelButton.onClick = [this] { account.cancelBrowserSignIn(); };
    // Leaving also cancels a browser sign-in that is still pending, since the panel that shows its
    // code is going away.
    notNowButton.onClick = [this] {
        account.cancelBrowserSignIn();
        if (onDone)
            onDone();
    };

    // Registers once all controls and callbacks are set up; the refresh that follows hides the
    // code controls and sets the first labels and layout.
    account.addChangeListener (this);
    refresh();
}

StoreSignInPanel::~StoreSignInPanel()
{
    account.removeChangeListener (this);
    // Turns the weak references held by pending requests to null, so a reply that arrives later
    // finds no panel.
    masterReference.clear();
}

// A loose check against slips, not a full validation: there must be an @ and a dot somewhere after
// the first one. A dot that stands only before the @ is not enough.
bool StoreSignInPanel::isAcceptedEmail (const juce::String& email)
{
    return email.containsChar ('@') && email.fromFirstOccurrenceOf ("@", false, false).containsChar ('.');
}

// Returns the six bare digits, or an empty string for anything else. "123-456" and "123 456" both
// give 123456, while "12345" gives an empty string, which checkCode() reports.
juce::String StoreSignInPanel::codeOf (const juce::String& typed)
{
    const auto code = typed.removeCharacters (" -").trim();
    return code.length() == 6 && code.containsOnly ("0123456789") ? code : juce::String();
}

// Shows the first eight characters of the claim in two groups, so "ab12cd34ef" becomes
// "AB12-CD34".
juce::String StoreSignInPanel::claimCode (const juce::String& claimId)
{
    const auto first = claimId.substring (0, 8).toUpperCase();
    return first.substring (0, 4) + "-" + first.substring (4);
}

// Gives the button's label and whether it can be pressed. The time is passed in, so the result
// depends on nothing but the arguments.
std::pair<juce::String, bool> StoreSignInPanel::resendState (juce::int64 resendAtMs, juce::int64 now, bool busy)
{
    // Adding 999 rounds up to whole seconds: 30000 ms left shows 0:30, 1 ms left still shows 0:01,
    // and 0 ms left gives 999 / 1000 = 0, which ends the wait.
    const auto seconds = (resendAtMs - now + 999) / 1000;
    if (seconds <= 0)
        return { "Resend code", ! busy };
    // The minutes are a fixed 0, so this label suits waits of less than a minute, such as the 30
    // seconds set in sendCode().
    return { "Resend in 0:" + juce::String (seconds).paddedLeft ('0', 2), false };
}

// Serves the first request and the resend button alike. On a resend the email field is locked, so
// the new code goes to the same address.
void StoreSignInPanel::sendCode()
{
    const auto email = emailField.getText().trim();
    if (! isAcceptedEmail (email))
    {
        account.statusText = "Enter your email address.";
        // The message travels through the account, so this panel's own listener refreshes and
        // paints the new status text.
        account.sendChangeMessage();
        return;
    }
    // The reply may come after the panel has been deleted, so the callback holds a weak reference
    // and tests it before touching a member.
    juce::WeakReference<StoreSignInPanel> self (this);
    account.requestCode (email, [self] (bool ok) {
        if (! ok || self == nullptr)
            return;
        // Order matters: refresh() shows the code field because codeSent is true, and a hidden
        // field could not take the focus on the last line.
        self->codeSent = true;
        self->resendAt = self->nowMs() + 30000;
        self->refresh();
        self->codeField.grabKeyboardFocus();
    });
}

void StoreSignInPanel::checkCode()
{
    const auto code = codeOf (codeField.getText());
    if (code.isEmpty())
    {
        account.statusText = "Enter the 6-digit code from the email.";
        account.sendChangeMessage();
        return;
    }
    // The email field has been locked since the code was sent, so this is the address the code
    // belongs to. No callback is passed; the panel sees the outcome in the account's fields when
    // refresh() runs.
    account.verifyCode (emailField.getText().trim(), code, nullptr);
}

// Derives every label, enabled state and visibility from codeSent, resendAt and the account. It
// can therefore run at any moment and any number of times, from a button, the timer or a change
// message.
void StoreSignInPanel::refresh()
{
    const bool pending = account.browserClaim().isNotEmpty();
    emailField.setEnabled (! codeSent);
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &codeField, &anotherEmailButton, &resendButton })
        c->setVisible (codeSent);

    const auto [resendLabel, resendEnabled] = resendState (resendAt, nowMs(), account.busy);
    resendButton.setEnabled (resendEnabled);
    setLabel (resendButton, resendLabel);

    // A busy account takes priority over the step, and shows an ellipsis on the disabled button.
    setLabel (primaryButton, account.busy ? utf8 ("\xe2\x80\xa6") : codeSent ? juce::String ("SIGN IN") : juce::String ("SEND CODE"));
    primaryButton.setEnabled (! account.busy);

    // The browser button and the cancel button are never visible together, because resized() gives
    // them the same band of the panel.
    browserButton.setVisible (! pending);
    cancelButton.setVisible (pending);
    resized();
    repaint();
}

void StoreSignInPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// The timer is needed for the resend countdown, which changes without any message from the
// account. It stops while the panel is hidden.
void StoreSignInPanel::visibilityChanged()
{
    if (isShowing())
    {
        startTimer (1000);
        refresh();
    }
    else
        stopTimer();
}

void StoreSignInPanel::timerCallback()
{
    refresh();
}

void StoreSignInPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int d = std::min (w, 440) - 40;
    const int x = (w - d) / 2;
    // The column is 430 px tall with the code row and 68 less without it. At h = 600 it starts at
    // 85 with the row and at 119 without; a short panel keeps a top margin of 10.
    const int top = std::max ((h + (codeSent ? 0 : 68) - 430) / 2, 10);
    content = { x, top, d, codeSent ? 430 : 362 };
    emailField.setBounds (x, top + 104, d, 32);
    // Everything below the code row hangs from f, which moves from top + 144 to top + 212 when the
    // row appears. That step of 68 is the same 68 as in the height, so the last button ends
    // exactly at the bottom of content in both states.
    int f = top + 144;
    if (codeSent)
    {
        codeField.setBounds (x, f, d, 32);
        anotherEmailButton.setBounds (x - 6, top + 182, 140, 22);
        resendButton.setBounds (x + d - 120, top + 182, 126, 22);
        f = top + 212;
    }
    messageArea = { x, f, d, 20 };
    primaryButton.setBounds (x, f + 28, d, 34);
    orDivider = { x, f + 74, d, 16 };
    browserButton.setBounds (x, f + 102, d, 34);
    // Shares its position with the browser button and stops 10 px before the cancel button, which
    // begins 90 px from the right edge.
    browserCodeArea = { x, f + 102, d - 100, 34 };
    cancelButton.setBounds (x + d - 90, f + 104, 90, 30);
    privacyLink.setBounds (x + d - 60, f + 156, 60, 18);
    notNowButton.setBounds (x + d / 2 - 60, f + 190, 120, 28);
}

void StoreSignInPanel::paint (juce::Graphics& g)
{
    const auto c = content.toFloat();
    Theme::drawCaption (g, "BRINDLEMIX STORE", c.withHeight (16), juce::Justification::centred, soft, 9);
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (17, 2));
    g.drawText ("Sign in to get and buy tracks", c.withY (c.getY() + 24).withHeight (24), juce::Justification::centred);
    drawParagraph (g, "Your purchases follow your account, so you can download them again on any computer.", Theme::font (13), soft,
                   { c.getX(), c.getY() + 54 }, c.getWidth());

    if (account.statusText.isNotEmpty())
    {
        // The wording picks the colour: a status that begins with "We sent" is neutral and all
        // others are shown in red. A new message that isn't an error has to start the same way or
        // be added here.
        g.setColour (account.statusText.startsWith ("We sent") ? soft : juce::Colour (0xffff291f));
        g.setFont (Theme::font (12));
        tunelark::drawFittedText (g, FindMusicResults::drawable (account.statusText), messageArea, juce::Justification::centred, 2);
    }

    const auto divider = orDivider.toFloat();
    g.setColour (muted);
    g.setFont (Theme::font (12));
    g.drawText ("or", divider, juce::Justification::centred);
    g.setColour (lineColour);
    const auto mid = divider.getCentreX();
    const auto lineY = divider.getCentreY();
    // The rule is drawn in two pieces that stop 20 px either side of the centre, leaving 40 px for
    // the word. A 400 px divider gives two lines of 180.
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (divider.getX(), lineY, mid - 20, lineY + 1));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (mid + 20, lineY, divider.getRight(), lineY + 1));

    const auto claim = account.browserClaim();
    if (claim.isNotEmpty())
    {
        const auto area = browserCodeArea.toFloat();
        g.setColour (soft);
        g.setFont (Theme::font (12));
        g.drawText ("Approve in your browser. Code", area.withHeight (16), juce::Justification::centredLeft);
        g.setColour (juce::Colours::white);
        g.setFont (Theme::monoFont (15));
        g.drawText (claimCode (claim), area.withTrimmedTop (16), juce::Justification::centredLeft);
    }

    g.setColour (muted);
    g.setFont (Theme::font (11.5f));
    // Stops 4 px before the 60 px privacy link at the right end, and takes its height on the panel
    // from that link.
    g.drawText ("Browsing and 15-second previews work without an account.",
                juce::Rectangle<float> (c.getX(), (float) privacyLink.getY(), c.getWidth() - 64, 18), juce::Justification::centredLeft, true);
}

//==============================================================================
const StoreFilterBar::TempoRange StoreFilterBar::tempos[7] = {
    { "BPM: any", 0, 0 },   { "Up to 100", 0, 100 }, { "100-118", 100, 118 }, { "118-126", 118, 126 },
    { "126-135", 126, 135 }, { "135-150", 135, 150 }, { "150+", 150, 0 },
};

StoreFilterBar::StoreFilterBar (StoreAccount& a) : account (a)
{
    // Item IDs start at 1 because JUCE's ComboBox reserves 0 for no selection; the index is thus
    // one less than the ID, and matches the row in tempos.
    for (int i = 0; i < 7; ++i)
        bpmBox.addItem (tempos[i].item, i + 1);
    keyBox.addItem ("Key: any", 1);
    for (int n = 1; n <= 12; ++n)
        for (const auto* letter : { "A", "B" })
            keyBox.addItem (juce::String (n) + letter, keyBox.getNumItems() + 1);
    // filters() translates these entries by index, so their order must match the tests there.
    sortBox.addItem ("Sort: New releases", 1);
    sortBox.addItem ("Sort: Popular", 2);
    sortBox.addItem ("Sort: BPM", 3);
    genreBox.addItem ("Genre: any", 1);
    priceTabs.items = { "All", "Free", "Paid" };
    priceTabs.selected = 0;

    for (auto* box : { &genreBox, &bpmBox, &keyBox, &sortBox })
    {
        // Silent, and done before onChange is set, so building the bar doesn't report a change of
        // filters.
        box->setSelectedItemIndex (0, juce::dontSendNotification);
        // A narrow bar shortens the choice shown; the tooltip keeps the whole of it.
        box->setTooltip (box->getText());
        // Captures the pointer by value, as the loop variable is gone by the time a choice is
        // made.
        box->onChange = [this, box] {
            box->setTooltip (box->getText());
            if (onChange)
                onChange();
        };
        addAndMakeVisible (box);
    }
    priceTabs.onChange = [this] (int) {
        if (onChange)
            onChange();
    };
    for (auto* b : { &myPurchasesButton, &signButton })
    {
        colourButton (*b, quietButton, juce::Colours::white);
        addAndMakeVisible (b);
    }
    myPurchasesButton.onClick = [this] {
        if (onMyPurchases)
            onMyPurchases();
    };
    signButton.onClick = [this] {
        if (onSignInOut)
            onSignInOut();
    };
    addAndMakeVisible (priceTabs);
    refresh();
}

tunelark::OnlineMusic::TunelarkFilters StoreFilterBar::filters() const
{
    tunelark::OnlineMusic::TunelarkFilters f;
    juce::StringArray slugs;
    account.genreSlugs (slugs);
    const int genre = genreBox.getSelectedItemIndex();
    // Index 0 stands for any genre and -1 for no selection; for these, and for an index beyond the
    // list, no genre is set.
    if (genre > 0 && genre <= slugs.size())
        f.genre = slugs[genre - 1];
    // With nothing selected the index is -1, which is limited to 0 and so means any tempo. A 0
    // marks an open end: "150+" gives 150 and 0, "Up to 100" gives 0 and 100.
    const auto& tempo = tempos[juce::jlimit (0, 6, bpmBox.getSelectedItemIndex())];
    f.bpmMin = tempo.lowest;
    f.bpmMax = tempo.highest;
    if (keyBox.getSelectedItemIndex() > 0)
        f.key = keyBox.getText();
    f.price = priceTabs.selected == 1 ? "free" : priceTabs.selected == 2 ? "paid" : "";
    const int sort = sortBox.getSelectedItemIndex();
    // Index 0 and a missing selection both fall back to the newest first.
    f.sort = sort == 1 ? "popular" : sort == 2 ? "bpm" : "new";
    return f;
}

void StoreFilterBar::refresh()
{
    juce::StringArray slugs;
    account.genreSlugs (slugs);
    // The version is part of the signature because genre names can change while the slugs stay the
    // same. An equal signature leaves the box alone, so frequent refreshes don't rebuild it.
    const auto signature = slugs.joinIntoString (",") + juce::String (account.genreVersion);
    if (signature != genreSignature)
    {
        genreSignature = signature;
        const int kept = genreBox.getSelectedItemIndex();
        genreBox.clear (juce::dontSendNotification);
        genreBox.addItem ("Genre: any", 1);
        for (const auto& slug : slugs)
        {
            const auto named = account.genreNames.find (slug);
            // Prefers the account's own name for a genre, and falls back to the built-in one when
            // it is absent or empty.
            const auto name = named != account.genreNames.end() && named->second.isNotEmpty() ? named->second
                                                                                               : tunelark::OnlineMusic::genreName (slug);
            if (name.isNotEmpty())
                genreBox.addItem (name, genreBox.getNumItems() + 1);
        }
        // A missing selection (-1) becomes the first entry. Nothing is notified, so refreshing
        // doesn't start a new search by itself.
        genreBox.setSelectedItemIndex (kept < 1 ? 0 : kept, juce::dontSendNotification);
    }

    // The count appears once the library has loaded; until then a number would wrongly suggest
    // that nothing was bought.
    setLabel (myPurchasesButton,
              account.libraryLoaded ? "My purchases (" + juce::String ((int) account.library.size()) + ")" : juce::String ("My purchases"));
    if (myPurchases)
        colourButton (myPurchasesButton, primaryColour, juce::Colour (0xcc000000));
    else
        colourButton (myPurchasesButton, quietButton, juce::Colours::white);
    setLabel (signButton, account.token().isNotEmpty() ? "Sign out" : "Sign in");
    // The filters stay in place but are disabled while the purchases are shown.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &genreBox, &bpmBox, &keyBox, &sortBox, &priceTabs })
        c->setEnabled (! myPurchases);
    resized();
    repaint();
}

// Used by both resized() and paint(), so space for the email is kept exactly when it is drawn.
bool StoreFilterBar::showsAccount() const
{
    return account.isSignedIn() && account.settings.getValue ("storeEmail", {}).isNotEmpty();
}

// Fills the row from the right, then shares what is left among the filters. room is a width
// measured from the 12 px left margin, hence the + 12 in each position. With w = 1000 and no
// account shown, room starts at 976, sign-in takes 912 to 988, purchases 764 to 904, and 740 px
// remain. Each width and gap is limited to the room left, so a narrow bar squeezes the controls
// and doesn't overlap them.
void StoreFilterBar::resized()
{
    const int w = getWidth(), h = getHeight();
    const int ch = std::max (h - 16, 0);
    int room = std::max (w - 24, 0);
    const int sw = std::min (room, 76);
    signButton.setBounds (room - sw + 12, 8, sw, ch);
    room -= sw;
    room -= std::min (room, 8);

    accountLine = {};
    if (showsAccount())
    {
        const auto textW = Theme::font (11.5f).getStringWidthFloat (account.settings.getValue ("storeEmail", {}));
        // The extra 28 px cover the 24 that paint() uses for the dot and its gaps, with 4 to
        // spare. The width stops at 180, which 152 + 28 also gives, so there is no jump at the
        // limit.
        const int t = textW < 152 ? (int) textW + 28 : 180;
        const int taken = std::min (room, t);
        accountLine = { room - taken + 12, 0, taken, h };
        room -= taken;
    }

    const int pw = std::min (room, 140);
    myPurchasesButton.setBounds (room - pw + 12, 8, pw, ch);
    room -= pw;
    room -= std::min (room, 12);

    int x = 12, rest = room;
    const auto place = [&] (juce::Component& c, int width, bool gapAfter) {
        c.setBounds (x, 8, width, ch);
        x += width;
        rest -= width;
        if (gapAfter)
        {
            const int gap = std::min (rest, 6);
            x += gap;
            rest -= gap;
        }
    };
    // The divisors 5, 4, 3 and 2 count the controls still to be placed, so none takes more than an
    // equal share, and space that one leaves unused goes to those after it. With 740 px, genre
    // gets 148 of its possible 170; after the gap 586 remain, and BPM reaches its full 110.
    place (genreBox, std::min (rest / 5, 170), true);
    place (bpmBox, std::min (rest / 4, 110), true);
    place (keyBox, std::min (rest / 3, 100), true);
    place (priceTabs, std::min (rest / 2, 150), true);
    place (sortBox, std::min (rest, 170), false);
}

void StoreFilterBar::paint (juce::Graphics& g)
{
    g.setColour (lineColour);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    if (! showsAccount())
        return;
    // Placed from the two buttons' bounds, so it follows whatever resized() decided: the dot is
    // centred 14 px after the purchases button and the text runs from 24 px after it to 8 px
    // before sign-in.
    const auto purchases = myPurchasesButton.getBounds().toFloat();
    const auto midY = (float) getHeight() / 2;
    g.setColour (tick);
    g.fillEllipse (juce::Rectangle<float> (7, 7).withCentre ({ purchases.getRight() + 14, midY }));
    g.setColour (soft);
    g.setFont (Theme::font (11.5f));
    g.drawText (account.settings.getValue ("storeEmail", {}),
                juce::Rectangle<float>::leftTopRightBottom (purchases.getRight() + 24, 0, (float) signButton.getX() - 8, (float) getHeight()),
                juce::Justification::centredLeft, true);
}
