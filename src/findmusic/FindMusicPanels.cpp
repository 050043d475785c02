#include "findmusic/FindMusicPanels.h"

#include "findmusic/FindMusicView.h"
#include "online/StoreAccount.h"
#include "ui/Theme.h"

FMAPanel::FMAPanel (DownloadsWatcher& w) : watcher (w) {}

void FMAPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14));
    g.drawText ("Free Music Archive", b.withHeight (22).withY (b.getCentreY() - 60), juce::Justification::centred);
    drawParagraph (g,
                   "The Free Music Archive offers no search to programs: Open FMA searches it in your browser. Tracks you "
                   "download there land in your library through the watched downloads folder.",
                   Theme::font (11.5f), juce::Colour (0xff8a8e96), { b.getCentreX() - 230, b.getCentreY() - 30 }, 460);
}

BBCLicencePanel::BBCLicencePanel()
{
    addAndMakeVisible (acceptButton);
    acceptButton.onClick = [this] {
        if (onAccepted)
            onAccepted();
    };
}

void BBCLicencePanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14));
    g.drawText ("BBC Sound Effects licence", b.withHeight (22).withY (b.getCentreY() - 70), juce::Justification::centred);
    drawParagraph (g,
                   "BBC sound effects are for personal, educational or research use only under the RemArc licence. Accept it "
                   "to search the catalogue.",
                   Theme::font (11.5f), juce::Colour (0xff8a8e96), { b.getCentreX() - 230, b.getCentreY() - 40 }, 460);
}

void BBCLicencePanel::resized()
{
    acceptButton.setBounds (getWidth() / 2 - 110, getHeight() / 2 + 10, 220, 30);
}

JamendoKeyPanel::JamendoKeyPanel (juce::PropertiesFile& s) : settings (s)
{
    addAndMakeVisible (keyField);
    addAndMakeVisible (saveButton);
    keyField.setTextToShowWhenEmpty ("Jamendo client ID", juce::Colour (0xff8a8e96));
    saveButton.onClick = [this] {
        settings.setValue ("jamendoClientID", keyField.getText().trim());
        if (onSaved)
            onSaved();
    };
}

void JamendoKeyPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14));
    g.drawText ("Jamendo needs a client ID", b.withHeight (22).withY (b.getCentreY() - 70), juce::Justification::centred);
}

void JamendoKeyPanel::resized()
{
    keyField.setBounds (getWidth() / 2 - 180, getHeight() / 2 - 20, 260, 28);
    saveButton.setBounds (getWidth() / 2 + 90, getHeight() / 2 - 20, 90, 28);
}

StoreSignInPanel::StoreSignInPanel (StoreAccount& a) : account (a) {}

void StoreSignInPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffc4c7cd));
    g.setFont (Theme::font (14));
    g.drawText ("Sign in to the Brindlemix Store", getLocalBounds().withHeight (22).withY (getHeight() / 2 - 40),
                juce::Justification::centred);
}

StoreFilterBar::StoreFilterBar (StoreAccount& a) : account (a) {}

void StoreFilterBar::paint (juce::Graphics&) {}

tunelark::OnlineMusic::TunelarkFilters StoreFilterBar::filters() const { return {}; }

void StoreFilterBar::refresh() { repaint(); }
