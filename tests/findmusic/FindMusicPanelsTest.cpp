/*
 * Drives the download, licence, key, sign-in and filter components directly and compares their
 * pixel bounds, texts and stored values with worked-out numbers. Clicks and key presses are
 * delivered through JUCE's message queue, so the tests pump that queue before reading an outcome.
 * The sign-in panel and filter bar work on a store account whose requests a fake store answers,
 * which is why a reply is registered before the action that asks for it. The address, code and
 * countdown rules need none of that and are checked as static calls.
 */
#include "findmusic/FindMusicPanels.h"
#include "app/AppState.h"
#include "library/DownloadsWatcher.h"
#include "libraryui/LibraryStateHarness.h"
#include "online/FakeStore.h"
#include "online/StoreAccount.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace testsupport;
using storetest::FakeStore;
using storetest::json;

namespace
{
using R = juce::Rectangle<int>;

// Marks the bytes as UTF-8, since a juce::String built straight from a char pointer expects plain
// ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The account and the components built on it live in the fixture rather than in the test body, so
// release() can take them down in a fixed order even when an ASSERT ends a test early.
class FindMusicPanelsTest : public LibraryStateTest
{
protected:
    // The panel and the bar were given a reference to the account, so they go first; resetting the
    // account before them would leave them pointing at a destroyed object.
    void release() override
    {
        signInPanel.reset();
        filterBar.reset();
        account.reset();
    }

    // An account of its own over the fake store, its secrets under an id of its own.
    StoreAccount& makeAccount()
    {
        // The random id keeps one run's secrets apart from another's. Assigning here destroys any
        // earlier account, so call this before building a panel or bar, not while one is alive.
        account = std::make_unique<StoreAccount> (state->settings(), "test." + juce::Uuid().toDashedString());
        return *account;
    }

    // Needs makeAccount() first, as it dereferences the account. The address is pasted into the
    // JSON text unescaped, so it must hold no quotes or backslashes. A failed ASSERT in here
    // leaves only this helper, and the calling test carries on.
    void signIn (const juce::String& email = "dj@example.com")
    {
        // Registered before completeSignIn(), because finishing the sign-in leads to the library
        // being loaded. The two tracks are what later appear as "My purchases (2)".
        store.on ("GET /me/library",
                  json (200, R"({"items": [{"track": {"id": "a", "title": "One"}}, {"track": {"id": "b", "title": "Two"}}]})"));
        account->completeSignIn (juce::JSON::parse (R"({"token": "tok", "user": {"email": ")" + email + R"("}})"), "email");
        ASSERT_TRUE (pumpUntil ([&] { return account->libraryLoaded; }, 5000));
    }

    TempFolder folder;
    FakeStore store;
    std::unique_ptr<StoreAccount> account;
    std::unique_ptr<StoreSignInPanel> signInPanel;
    std::unique_ptr<StoreFilterBar> filterBar;
};
} // namespace

TEST_F (FindMusicPanelsTest, TheFmaPanelMirrorsTheWatcherAndMakesRoomForSixRecentImports)
{
    auto& watcher = state->downloadsWatcher();
    watcher.setFolder (folder.folder());
    // Set before the panel exists, so the first check shows that the panel takes its switch
    // position from the watcher when it is built.
    watcher.setEnabled (false);
    FMAPanel panel (*state);
    panel.setSize (980, 600);
    EXPECT_FALSE (panel.watchSwitch.getToggleState());

    // No recent imports: no list, the tip 74 pixels under the switch row.
    const int ph = panel.paragraphArea.getHeight() - 4;
    // The paragraph's height depends on how its text wraps, so it is read from the panel and the
    // rest is derived from it. The fixed 200 is the 108 pixels from the block's top to the switch
    // row, less the paragraph, plus 74 down to the tip and the tip's own 18.
    const int top = (600 - ph - 200) / 2;
    EXPECT_EQ (panel.paragraphArea, R (260, top + 90, 460, ph + 4));
    EXPECT_EQ (panel.watchSwitch.getBounds(), R (260, top + ph + 108, 44, 26));
    EXPECT_EQ (panel.importLine, R (312, top + ph + 108, 408, 26));
    // The button's right edge, 636 + 84 = 720, meets that of the 460-pixel column starting at 260.
    // The folder line ends 8 pixels before the button, at 628.
    EXPECT_EQ (panel.changeButton.getBounds(), R (636, top + ph + 144, 84, 24));
    EXPECT_EQ (panel.folderLine, R (260, top + ph + 144, 368, 24));
    EXPECT_TRUE (panel.recentList.isEmpty());
    EXPECT_EQ (panel.tipLine, R (220, top + ph + 108 + 74, 540, 18));

    // Nine imports: six rows, and the block centred for six.
    for (int i = 0; i < 9; ++i)
        watcher.recent.insert (0, "Track " + juce::String (i));
    // The list was changed behind the panel's back, so this message is what makes it lay out
    // again. It is delivered asynchronously, hence the wait.
    watcher.sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return !panel.recentList.isEmpty(); }, 2000));
    // Six rows of 18 plus 38 more make the block 146 pixels taller, so its top moves up by about
    // half of that. The 38 is the list's extra 22 pixels and the 16 added before the tip.
    const int top6 = (600 - 18 * 6 - 38 - ph - 200) / 2;
    EXPECT_EQ (panel.paragraphArea.getY(), top6 + 90);
    EXPECT_EQ (panel.recentList, R (260, top6 + ph + 184, 460, 18 * 6 + 22));
    EXPECT_EQ (panel.tipLine.getY(), top6 + ph + 108 + 74 + 18 * 6 + 22 + 16);

    // A short window never starts the block above 10 pixels.
    panel.setSize (300, 200);
    // The block's top stops at 10 and the paragraph sits 90 below it, giving 100. The width is 300
    // less 20 on each side.
    EXPECT_EQ (panel.paragraphArea.getY(), 100);
    EXPECT_EQ (panel.paragraphArea.getWidth(), 260);

    // The switch writes the watcher's setting on every click; a change made
    // elsewhere (the settings window) moves the switch without a click.
    panel.watchSwitch.triggerClick();
    pumpFor (50);
    // The fallback passed here, and in the opposite check below, is the reverse of the expected
    // value, so a setting that was never written fails the test.
    EXPECT_TRUE (state->settings().getBoolValue ("watchFolderEnabled", false));
    EXPECT_TRUE (watcher.isWatching());
    panel.watchSwitch.triggerClick();
    pumpFor (50);
    EXPECT_FALSE (state->settings().getBoolValue ("watchFolderEnabled", true));
    watcher.setEnabled (true);
    ASSERT_TRUE (pumpUntil ([&] { return panel.watchSwitch.getToggleState(); }, 2000));
    watcher.setEnabled (false);
    ASSERT_TRUE (pumpUntil ([&] { return !panel.watchSwitch.getToggleState(); }, 2000));
}

TEST_F (FindMusicPanelsTest, TheBbcCardAndTheJamendoField)
{
    BBCLicencePanel bbc;
    // The card is 540 wide or the panel's width less 40, whichever is smaller, and is centred but
    // never higher than 10 pixels from the top. At 400 x 100 that gives a width of 360 and y = 10,
    // where plain centring would give -110; the height stays 320 and runs past the panel.
    for (auto [w, h, card] : { std::tuple{ 980, 600, R (220, 140, 540, 320) }, std::tuple{ 500, 600, R (20, 140, 460, 320) },
                               std::tuple{ 580, 340, R (20, 10, 540, 320) }, std::tuple{ 400, 100, R (20, 10, 360, 320) } })
    {
        bbc.setSize (w, h);
        EXPECT_EQ (bbc.card, card) << w << "x" << h;
        EXPECT_EQ (bbc.licenceLink.getBounds(), R (card.getX(), card.getY() + 226, card.getWidth(), 20));
        EXPECT_EQ (bbc.agreeButton.getBounds(), R (card.getX() + card.getWidth() / 2 - 120, card.getY() + 260, 240, 30));
    }
    EXPECT_EQ (bbc.licenceLink.getButtonText(), "Read the full RemArc licence on sound-effects.bbcrewind.co.uk");
    EXPECT_EQ (bbc.agreeButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffd99035));
    // The callback may only run once the queued click is delivered, so the count is read after
    // pumping.
    int accepted = 0;
    bbc.onAccepted = [&] { ++accepted; };
    bbc.agreeButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (accepted, 1);

    // Stored before the panel is built, which is when the field picks it up.
    state->settings().setValue ("jamendoClientID", "stored-id");
    JamendoKeyPanel jamendo (*state);
    jamendo.setSize (980, 600);
    EXPECT_EQ (jamendo.keyField.getText(), "stored-id");
    EXPECT_EQ (jamendo.portalLink.getBounds(), R (290, 320, 400, 20));
    EXPECT_EQ (jamendo.keyField.getBounds(), R (360, 350, 260, 28));
    int saved = 0;
    jamendo.onSaved = [&] { ++saved; };
    // Return and leaving the field both store the trimmed text.
    jamendo.keyField.setText ("  pasted-id \t");
    jamendo.keyField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (50);
    EXPECT_EQ (state->settings().getValue ("jamendoClientID"), "pasted-id");
    jamendo.keyField.setText (" other ");
    // Called directly to stand for the user clicking elsewhere, so the test does not depend on
    // real keyboard focus.
    jamendo.keyField.focusLost (juce::Component::focusChangedByMouseClick);
    pumpFor (50);
    EXPECT_EQ (state->settings().getValue ("jamendoClientID"), "other");
    jamendo.keyField.setText ("   ");
    jamendo.keyField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (50);
    // Blank text is stored as an empty value rather than ignored. The "unset" fallback tells that
    // apart from a missing key.
    EXPECT_EQ (state->settings().getValue ("jamendoClientID", "unset"), "");
    // One notice for each of the three stores, the blank one included.
    EXPECT_EQ (saved, 3);
}

// Covers the sign-in panel's static rules, which need neither an account nor a message loop.
TEST (StoreSignInChecks, AddressesCodesClaimsAndTheCountdown)
{
    // A dot has to come after the @: "a.b@c" fails because its only dot comes before. What stands
    // in front of the @ is not examined, so "@x.y" passes.
    for (auto [email, ok] : { std::pair{ "dj@example.com", true }, std::pair{ "dj@example", false }, std::pair{ "dj.example.com", false },
                              std::pair{ "a.b@c", false }, std::pair{ "@x.y", true }, std::pair{ "", false } })
        EXPECT_EQ (StoreSignInPanel::isAcceptedEmail (email), ok) << email;

    // Blanks and dashes are dropped, and anything that does not then come to exactly six digits
    // gives an empty string, which callers can treat as "no code".
    for (auto [typed, code] :
         { std::pair{ "123456", "123456" }, std::pair{ "123 456", "123456" }, std::pair{ "123-456", "123456" },
           std::pair{ " 123456 ", "123456" }, std::pair{ "12345", "" }, std::pair{ "1234567", "" }, std::pair{ "12a456", "" } })
        EXPECT_EQ (StoreSignInPanel::codeOf (typed), juce::String (code)) << typed;

    // The first eight characters of the claim, in capitals and split by a dash; the rest is not
    // shown.
    EXPECT_EQ (StoreSignInPanel::claimCode ("abcdef0123456789abcdef0123456789"), "ABCD-EF01");

    // The moment from which a resend is allowed. Remaining time is rounded up to whole seconds, so
    // 29001 ms still reads 0:30 and 1 ms reads 0:01, and the label never shows 0:00 while the
    // button is disabled. Once the time is reached, a busy account keeps the button disabled under
    // its final label.
    const juce::int64 at = 1'000'000;
    for (auto [now, busy, label, enabled] :
         { std::tuple{ at - 30000, false, "Resend in 0:30", false }, std::tuple{ at - 29001, false, "Resend in 0:30", false },
           std::tuple{ at - 9000, false, "Resend in 0:09", false }, std::tuple{ at - 1, false, "Resend in 0:01", false },
           std::tuple{ at, false, "Resend code", true }, std::tuple{ at + 5000, true, "Resend code", false } })
    {
        const auto [l, e] = StoreSignInPanel::resendState (at, now, busy);
        EXPECT_EQ (l, juce::String (label)) << now;
        EXPECT_EQ (e, enabled) << now;
    }
}

// Walks one panel through both steps in order; each part relies on the state the previous one left
// behind.
TEST_F (FindMusicPanelsTest, SignInByCodeStepByStep)
{
    auto& a = makeAccount();
    state->settings().setValue ("storeEmail", "old@example.com");
    signInPanel = std::make_unique<StoreSignInPanel> (a);
    auto& p = *signInPanel;
    juce::int64 now = 5'000'000;
    // Replaces the panel's clock with a variable, so the countdown is moved by hand and does not
    // depend on how long the test takes.
    p.nowMs = [&] { return now; };
    p.setSize (980, 600);
    EXPECT_EQ (p.emailField.getText(), "old@example.com");

    // The e-mail step.
    EXPECT_EQ (p.content, R (290, 119, 400, 362));
    EXPECT_EQ (p.emailField.getBounds(), R (290, 223, 400, 32));
    EXPECT_EQ (p.messageArea, R (290, 263, 400, 20));
    EXPECT_EQ (p.primaryButton.getBounds(), R (290, 291, 400, 34));
    EXPECT_EQ (p.browserButton.getBounds(), R (290, 365, 400, 34));
    // Lies over the right end of the browser button, which works because the two are not shown at
    // the same time.
    EXPECT_EQ (p.cancelButton.getBounds(), R (600, 367, 90, 30));
    EXPECT_EQ (p.notNowButton.getBounds(), R (430, 453, 120, 28));
    EXPECT_FALSE (p.codeField.isVisible());
    EXPECT_EQ (p.primaryButton.getButtonText(), "SEND CODE");

    // A malformed address never reaches the store.
    p.emailField.setText ("dj@example");
    p.primaryButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (a.statusText, "Enter your email address.");
    EXPECT_TRUE (store.received ("POST /auth/code").empty());

    store.on ("POST /auth/code", json (200, "{}", 300));
    p.emailField.setText ("  dj@example.com ");
    p.emailField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Catches the account while the request is still open, since the button's busy label and
    // disabled state can be seen only then.
    ASSERT_TRUE (pumpUntil ([&] { return a.busy; }, 2000));
    EXPECT_EQ (p.primaryButton.getButtonText(), utf8 ("\xe2\x80\xa6"));
    EXPECT_FALSE (p.primaryButton.isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return p.codeSent; }, 5000));
    ASSERT_EQ (store.received ("POST /auth/code").size(), 1u);
    // The quotes sit tight against the address, which proves that the blanks typed around it were
    // trimmed before sending.
    EXPECT_TRUE (FakeStore::bodyOf (store.received ("POST /auth/code")[0]).contains ("\"dj@example.com\""));

    // The code step.
    EXPECT_EQ (p.content, R (290, 85, 400, 430));
    EXPECT_EQ (p.codeField.getBounds(), R (290, 229, 400, 32));
    EXPECT_EQ (p.anotherEmailButton.getBounds(), R (284, 267, 140, 22));
    EXPECT_EQ (p.resendButton.getBounds(), R (570, 267, 126, 22));
    EXPECT_EQ (p.primaryButton.getBounds(), R (290, 325, 400, 34));
    EXPECT_FALSE (p.emailField.isEnabled());
    EXPECT_TRUE (p.codeField.isVisible());
    EXPECT_EQ (p.primaryButton.getButtonText(), "SIGN IN");
    EXPECT_EQ (p.resendButton.getButtonText(), "Resend in 0:30");
    EXPECT_FALSE (p.resendButton.isEnabled());
    // Leaves 500 ms of the 30 seconds, which rounds up to 0:01. The next 500 ms bring it to zero
    // and free the button.
    now += 29500;
    p.refresh();
    EXPECT_EQ (p.resendButton.getButtonText(), "Resend in 0:01");
    now += 500;
    p.refresh();
    EXPECT_EQ (p.resendButton.getButtonText(), "Resend code");
    EXPECT_TRUE (p.resendButton.isEnabled());

    // The field takes digits, blanks and dashes, seven at most.
    p.codeField.setText ({});
    // Goes through the field's input filter as typing does, whereas setText() bypasses it. The
    // letter is dropped, leaving "123-45678", and the limit of seven characters cuts that to
    // "123-456".
    p.codeField.insertTextAtCaret ("12a3-45678");
    EXPECT_EQ (p.codeField.getText(), "123-456");
    p.codeField.setText ("12345");
    p.primaryButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (a.statusText, "Enter the 6-digit code from the email.");
    EXPECT_TRUE (store.received ("POST /auth/verify").empty());
    store.on ("POST /auth/verify", json (401, R"({"error_code": "invalid_code", "message": "That code is wrong."})"));
    p.codeField.setText ("123 456");
    p.codeField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits for the request before waiting for the account to be idle. The return key is handled
    // asynchronously, so the account is still idle at first and the second wait alone could pass
    // too early.
    ASSERT_TRUE (pumpUntil ([&] { return store.received ("POST /auth/verify").size() == 1; }, 5000));
    EXPECT_TRUE (FakeStore::bodyOf (store.received ("POST /auth/verify")[0]).contains ("\"123456\""));
    ASSERT_TRUE (pumpUntil ([&] { return !a.busy; }, 5000));
    EXPECT_FALSE (a.isSignedIn());

    // Back to the e-mail step, keeping the address.
    a.statusText = "We sent a 6-digit code to dj@example.com";
    p.anotherEmailButton.triggerClick();
    pumpFor (50);
    EXPECT_FALSE (p.codeSent);
    EXPECT_TRUE (p.codeField.getText().isEmpty());
    EXPECT_TRUE (a.statusText.isEmpty());
    // The field keeps the text exactly as typed; trimming applies to what is sent.
    EXPECT_EQ (p.emailField.getText(), "  dj@example.com ");
    EXPECT_TRUE (p.emailField.isEnabled());

    // A narrow panel keeps 20 pixels each side.
    p.setSize (300, 300);
    // The width shrinks to 300 - 40 = 260 but the height stays 362, so the top is held at 10 where
    // centring would give -31.
    EXPECT_EQ (p.content, R (20, 10, 260, 362));
}

// The request belongs to the account and outlives the panel. The account still finishes and sets
// its status, while the reply must not touch the destroyed panel.
TEST_F (FindMusicPanelsTest, AnAnswerAfterThePanelIsGoneChangesNothing)
{
    auto& a = makeAccount();
    store.on ("POST /auth/code", json (200, "{}", 400));
    signInPanel = std::make_unique<StoreSignInPanel> (a);
    signInPanel->emailField.setText ("dj@example.com");
    signInPanel->primaryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return a.busy; }, 2000));
    // Destroyed only after the account is seen busy, so the reply is certain to arrive with no
    // panel there.
    signInPanel.reset();
    ASSERT_TRUE (pumpUntil ([&] { return !a.busy; }, 5000));
    EXPECT_TRUE (a.statusText.startsWith ("We sent"));
}

TEST_F (FindMusicPanelsTest, ABrowserSignInShowsItsCodeAndCancel)
{
    auto& a = makeAccount();
    // Stands in for launching a real browser and reports success, so the sign-in goes on to wait
    // with a claim.
    a.openBrowser = [] (const juce::URL&) { return true; };
    signInPanel = std::make_unique<StoreSignInPanel> (a);
    auto& p = *signInPanel;
    p.setSize (980, 600);
    EXPECT_TRUE (p.browserButton.isVisible());
    EXPECT_FALSE (p.cancelButton.isVisible());
    p.browserButton.triggerClick();
    pumpFor (50);
    ASSERT_TRUE (a.browserClaim().isNotEmpty());
    EXPECT_FALSE (p.browserButton.isVisible());
    EXPECT_TRUE (p.cancelButton.isVisible());
    // The code takes the browser button's place, narrowed to 300 to leave a gap of 10 before the
    // cancel button at 600.
    EXPECT_EQ (p.browserCodeArea, R (290, 365, 300, 34));
    p.cancelButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return p.browserButton.isVisible(); }, 2000));
    EXPECT_TRUE (a.browserClaim().isEmpty());

    int done = 0;
    p.onDone = [&] { ++done; };
    p.browserButton.triggerClick();
    pumpFor (50);
    // Leaving the panel during a browser sign-in has to drop the pending claim as well as report
    // that the user is done.
    p.notNowButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (done, 1);
    EXPECT_TRUE (a.browserClaim().isEmpty());
}

TEST_F (FindMusicPanelsTest, FilterBarFiltersAndLayout)
{
    auto& a = makeAccount();
    filterBar = std::make_unique<StoreFilterBar> (a);
    auto& bar = *filterBar;
    bar.setSize (980, 44);
    int changes = 0;
    bar.onChange = [&] { ++changes; };

    const auto defaults = bar.filters();
    EXPECT_EQ (defaults.genre, "");
    EXPECT_EQ (defaults.bpmMin, 0);
    EXPECT_EQ (defaults.bpmMax, 0);
    EXPECT_EQ (defaults.key, "");
    EXPECT_EQ (defaults.price, "");
    EXPECT_EQ (defaults.sort, "new");
    EXPECT_EQ (changes, 0);

    EXPECT_EQ (bar.bpmBox.getNumItems(), 7);
    // One "any" entry, then 24 keys in pairs: index n gives number (n + 1) / 2, with A for odd n
    // and B for even. Index 15 is therefore 8A and index 24 is 12B.
    EXPECT_EQ (bar.keyBox.getNumItems(), 25);
    EXPECT_EQ (bar.keyBox.getItemText (1), "1A");
    EXPECT_EQ (bar.keyBox.getItemText (2), "1B");
    EXPECT_EQ (bar.keyBox.getItemText (24), "12B");

    juce::StringArray slugs;
    a.genreSlugs (slugs);
    ASSERT_GT (slugs.size(), 1);
    EXPECT_EQ (bar.genreBox.getNumItems(), slugs.size() + 1);
    EXPECT_EQ (bar.genreBox.getItemText (0), "Genre: any");

    // The first five numbers are the chosen indexes, the rest the filters expected from them. A
    // tempo bound of 0 means that end is open: 0 to 100 has no lower limit, 150 to 0 no upper one.
    struct Case
    {
        int genre, bpm, key, price, sort;
        int bpmMin, bpmMax;
        const char *keyText, *priceText, *sortText;
    };
    for (const auto& c : { Case{ 1, 1, 0, 1, 1, 0, 100, "", "free", "popular" }, Case{ 2, 2, 15, 2, 2, 100, 118, "8A", "paid", "bpm" },
                           Case{ 0, 6, 24, 0, 0, 150, 0, "12B", "", "new" }, Case{ 0, 4, 1, 0, 0, 126, 135, "1A", "", "new" } })
    {
        bar.genreBox.setSelectedItemIndex (c.genre);
        bar.bpmBox.setSelectedItemIndex (c.bpm);
        bar.keyBox.setSelectedItemIndex (c.key);
        // Sets the field directly, unlike the boxes, whose selection calls also queue a change
        // notice.
        bar.priceTabs.selected = c.price;
        bar.sortBox.setSelectedItemIndex (c.sort);
        const auto f = bar.filters();
        // Index 0 is "any", so the genre at index n is slug n - 1.
        EXPECT_EQ (f.genre, c.genre > 0 ? slugs[c.genre - 1] : juce::String());
        EXPECT_EQ (f.bpmMin, c.bpmMin);
        EXPECT_EQ (f.bpmMax, c.bpmMax);
        EXPECT_EQ (f.key, juce::String (c.keyText));
        EXPECT_EQ (f.price, juce::String (c.priceText));
        EXPECT_EQ (f.sort, juce::String (c.sortText));
    }
    pumpFor (50);
    // Box notices are asynchronous and several can merge into one, so the exact count is not
    // checked.
    EXPECT_GT (changes, 0) << "each box tells the screen";

    // Signed out at 980 pixels.
    EXPECT_EQ (bar.signButton.getButtonText(), "Sign in");
    // The right-hand buttons are placed from the right edge: 892 + 76 = 968 leaves a margin of 12,
    // and the purchases button ends 8 pixels before. The filters run from the left with gaps of 6.
    EXPECT_EQ (bar.signButton.getBounds(), R (892, 8, 76, 28));
    EXPECT_EQ (bar.myPurchasesButton.getBounds(), R (744, 8, 140, 28));
    EXPECT_EQ (bar.genreBox.getBounds(), R (12, 8, 144, 28));
    EXPECT_EQ (bar.bpmBox.getBounds(), R (162, 8, 110, 28));
    EXPECT_EQ (bar.keyBox.getBounds(), R (278, 8, 100, 28));
    EXPECT_EQ (bar.priceTabs.getBounds(), R (384, 8, 150, 28));
    EXPECT_EQ (bar.sortBox.getBounds(), R (540, 8, 170, 28));
    bar.setSize (60, 10); // no room: nothing gets a negative size
    for (auto* c : bar.getChildren())
        EXPECT_GE (c->getWidth(), 0);
    bar.setSize (980, 44);

    // Signed in with a stored address: the account line between the two buttons.
    bar.genreBox.setSelectedItemIndex (3);
    signIn ("dj@example.com");
    bar.refresh();
    EXPECT_EQ (bar.signButton.getButtonText(), "Sign out");
    EXPECT_EQ (bar.myPurchasesButton.getButtonText(), "My purchases (2)");
    // The line is as wide as its text, cut to whole pixels, plus 28. The purchases button moves
    // left by exactly that width.
    const auto t = (int) Theme::font (11.5f).getStringWidthFloat ("dj@example.com") + 28;
    EXPECT_EQ (bar.accountLine.getWidth(), t);
    EXPECT_EQ (bar.myPurchasesButton.getBounds(), R (744 - t, 8, 140, 28));

    // The store's genre list arrives: rebuilt, same index.
    a.genreNames["zouk"] = "Zouk Love";
    // The version tells the bar that the names have changed; refresh() then rebuilds the box and
    // has to put the selection back.
    ++a.genreVersion;
    bar.refresh();
    // The slugs counted earlier, plus the "any" entry and the new genre.
    EXPECT_EQ (bar.genreBox.getNumItems(), slugs.size() + 2);
    EXPECT_EQ (bar.genreBox.getItemText (bar.genreBox.getNumItems() - 1), "Zouk Love");
    EXPECT_EQ (bar.genreBox.getSelectedItemIndex(), 3);

    // "My purchases" disables the filters and keeps their choices.
    bar.myPurchases = true;
    bar.refresh();
    EXPECT_FALSE (bar.genreBox.isEnabled());
    EXPECT_FALSE (bar.priceTabs.isEnabled());
    EXPECT_EQ (bar.myPurchasesButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff3ac36e));
    bar.myPurchases = false;
    bar.refresh();
    EXPECT_TRUE (bar.genreBox.isEnabled());
    EXPECT_EQ (bar.genreBox.getSelectedItemIndex(), 3);
    EXPECT_EQ (bar.myPurchasesButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0x14ffffff));
}
