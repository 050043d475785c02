#pragma once

#include "online/OnlineMusic.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DownloadsWatcher;
class StoreAccount;

// The panels that stand in place of the result list for sources that need
// something first, and the store's sign-in panel and filter bar.

// The Free Music Archive offers programs no search: the site opens instead.
class FMAPanel : public juce::Component
{
public:
    explicit FMAPanel (DownloadsWatcher& watcher);
    void paint (juce::Graphics&) override;

    DownloadsWatcher& watcher;
};

// BBC sound effects are searched only once their licence is accepted.
class BBCLicencePanel : public juce::Component
{
public:
    BBCLicencePanel();
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onAccepted;
    juce::TextButton acceptButton{ "ACCEPT AND CONTINUE" };
};

// Jamendo needs a client ID of the user's own.
class JamendoKeyPanel : public juce::Component
{
public:
    explicit JamendoKeyPanel (juce::PropertiesFile& settings);
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onSaved;
    juce::PropertiesFile& settings;
    juce::TextEditor keyField;
    juce::TextButton saveButton{ "SAVE" };
};

class StoreSignInPanel : public juce::Component
{
public:
    explicit StoreSignInPanel (StoreAccount& account);
    void paint (juce::Graphics&) override;

    std::function<void()> onDone;
    StoreAccount& account;
};

class StoreFilterBar : public juce::Component
{
public:
    explicit StoreFilterBar (StoreAccount& account);
    void paint (juce::Graphics&) override;

    // The store search filters as the controls stand.
    tunelark::OnlineMusic::TunelarkFilters filters() const;
    // Reads the account's state into the controls.
    void refresh();

    std::function<void()> onChange, onSignInOut, onMyPurchases;
    StoreAccount& account;
    bool myPurchases = false;
};
