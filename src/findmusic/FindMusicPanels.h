#pragma once

#include "online/OnlineMusic.h"
#include "settings/SettingsWidgets.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AppState;
class StoreAccount;

// The panels that stand in place of the result list for sources that need
// something first, and the store's sign-in panel and filter bar.

// The Free Music Archive offers programs no search: its site opens instead,
// and what is downloaded there comes in through the watched downloads folder.
class FMAPanel : public juce::Component, private juce::ChangeListener
{
public:
    explicit FMAPanel (AppState& state);
    ~FMAPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Lets the user pick another folder to watch.
    void chooseFolder();

    AppState& state;
    SettingsSwitch watchSwitch;
    juce::TextButton changeButton{ juce::CharPointer_UTF8 ("Change\xe2\x80\xa6") };
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> paragraphArea, importLine, folderLine, recentList, tipLine;

    static const juce::String paragraph;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
};

// BBC sound effects are searched only once their licence is accepted.
class BBCLicencePanel : public juce::Component
{
public:
    BBCLicencePanel();

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onAccepted;
    SettingsLink licenceLink;
    juce::TextButton agreeButton{ "I agree to the RemArc licence" };
    juce::Rectangle<int> card;

    static const juce::String licencePage;
};

// Jamendo needs a client ID of the user's own.
class JamendoKeyPanel : public juce::Component
{
public:
    explicit JamendoKeyPanel (AppState& state);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Stores the field's trimmed text as the client ID.
    void save();

    std::function<void()> onSaved;
    AppState& state;
    SettingsLink portalLink;
    SettingsTextField keyField{ "Client ID" };

    static const juce::String portal;
};

// Signs in to the store by a code sent by e-mail, or in the browser.
class StoreSignInPanel : public juce::Component, private juce::ChangeListener, private juce::Timer
{
public:
    explicit StoreSignInPanel (StoreAccount& account);
    ~StoreSignInPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // Reads the account's state and the countdown into the controls.
    void refresh();

    // An address is sent only with a dot after its first at sign.
    static bool isAcceptedEmail (const juce::String& email);
    // The code as the store takes it: blanks and dashes removed, or nothing
    // when that isn't six digits.
    static juce::String codeOf (const juce::String& typed);
    // The pending browser claim as the user compares it: "ABCD-1234".
    static juce::String claimCode (const juce::String& claimId);
    // The Resend label and whether it may be clicked, at nowMs.
    static std::pair<juce::String, bool> resendState (juce::int64 resendAtMs, juce::int64 nowMs, bool busy);

    std::function<void()> onDone;
    StoreAccount& account;
    SettingsTextField emailField{ "Email address" };
    SettingsTextField codeField{ "6-digit code" };
    juce::TextButton primaryButton{ "SEND CODE" };
    juce::TextButton browserButton{ "Continue in browser (Google)" };
    juce::TextButton anotherEmailButton{ "Use another email" };
    juce::TextButton resendButton{ "Resend code" };
    juce::TextButton cancelButton{ "Cancel" };
    juce::TextButton notNowButton{ "Not now" };
    SettingsLink privacyLink;
    bool codeSent = false;
    juce::int64 resendAt = 0; // ms since 1970
    juce::Rectangle<int> content, messageArea, orDivider, browserCodeArea;
    // The clock; tests replace it.
    std::function<juce::int64()> nowMs = [] { return juce::Time::currentTimeMillis(); };

private:
    void sendCode();
    void checkCode();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StoreSignInPanel)
};

// The store's filters above its results, "My purchases" and the account.
class StoreFilterBar : public juce::Component
{
public:
    explicit StoreFilterBar (StoreAccount& account);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The store search filters as the controls stand.
    tunelark::OnlineMusic::TunelarkFilters filters() const;
    // Reads the account's state into the controls.
    void refresh();

    struct TempoRange
    {
        const char* item;
        int lowest, highest; // 0: no bound
    };
    static const TempoRange tempos[7];

    bool myPurchases = false;
    std::function<void()> onChange, onSignInOut, onMyPurchases;
    StoreAccount& account;
    juce::ComboBox genreBox, bpmBox, keyBox, sortBox;
    Segmented priceTabs;
    juce::TextButton myPurchasesButton{ "My purchases" };
    juce::TextButton signButton{ "Sign in" };
    juce::String genreSignature;
    juce::Rectangle<int> accountLine;

private:
    bool showsAccount() const;
};
