/*
 * Builds the "General" sections of the settings window and the small answers they display. Each
 * section is a SettingsForm that adds its rows in its constructor, fills its controls from the
 * current settings or services, and writes changes back from the controls' callbacks. The watched
 * folder and Find music sections also listen for outside changes, and stop listening before they
 * are destroyed. The functions in the BuiltInSections namespace do the text and number work apart
 * from the components. Registration at the end hands the window factories, so a section is built
 * when its factory is called.
 */
#include "settings/BuiltInSections.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/TunelarkApplication.h"
#include "findmusic/WatchFolderChooser.h"
#include "library/AutoHotCues.h"
#include "library/DownloadsWatcher.h"
#include "online/OnlineMusic.h"
#include "platform/Launcher.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsWidgets.h"
#include "settings/SettingsWindow.h"
#include "ui/Controls.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

// FFmpeg's headers are plain C and declare no C++ linkage of their own. Without this block the
// compiler would mangle the function names and the program would not link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include <cmath>
#include <cstdio>

namespace BuiltInSections
{
juce::String watchedFolderLabel (const juce::File& folder)
{
    // The curly quotes are UTF-8 bytes, so they must pass through fromUTF8; a juce::String made
    // straight from a char pointer expects ASCII. The folder /data/Downloads puts just "Downloads"
    // between the quotes.
    return juce::String::fromUTF8 ("Import audio files downloaded to \xe2\x80\x9c") + folder.getFileName() +
           juce::String::fromUTF8 ("\xe2\x80\x9d");
}

bool useChosenWatchFolder (DownloadsWatcher& watcher, const juce::File& chosen)
{
    // A cancelled chooser arrives here as an empty file. The directory test also stops a plain
    // file, or a folder deleted while the chooser was open, from reaching the watcher.
    if (chosen == juce::File() || !chosen.isDirectory())
        return false;
    watcher.setFolder (chosen);
    return true;
}

int interfaceSizeIndex (const juce::String& storedScale)
{
    // getIntValue reads the leading number: "125" matches the second entry and gives 1, while
    // "110" matches none and falls through to 0.
    const int percent = storedScale.getIntValue();
    for (int i = 0; i < (int) std::size (interfaceSizes); ++i)
        if (interfaceSizes[i] == percent)
            return i;
    return 0;
}

int reportedInterfaceSize (int percent)
{
    // The limits apply before the arithmetic, so 400 is reported as 300 and 20 as 50. A size
    // between them comes out unchanged: 125 becomes 1.25, then 125 again after rounding.
    return juce::roundToInt (juce::jlimit (50, 300, percent) / 100.0 * 100.0);
}

juce::String channelDisplayName (const juce::String& channel)
{
    // The left name is compared exactly with the channel and the right one is shown to the user. A
    // new store needs only a new pair here.
    static const std::pair<const char*, const char*> stores[]{
        { "macappstore", "Mac App Store" }, { "msstore", "Microsoft Store" }, { "flathub", "Flathub" }, { "snap", "Snap Store" },
        { "steam", "Steam" },               { "itch", "itch.io" },            { "winget", "winget" },   { "homebrew", "Homebrew" },
        { "aur", "the AUR" },               { "scoop", "Scoop" },             { "chocolatey", "Chocolatey" },
    };
    for (const auto& [name, shown] : stores)
        if (channel == name)
            return shown;
    // versionText relies on this empty answer to leave out the "from" part.
    return {};
}

juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type)
{
    using S = juce::SystemStats;
    switch (type)
    {
        case S::Win2000: return "Windows 2000";
        case S::WinXP: return "Windows XP";
        case S::WinVista: return "Windows Vista";
        case S::Windows7: return "Windows 7";
        case S::Windows8_0: return "Windows 8.0";
        case S::Windows8_1: return "Windows 8.1";
        case S::Windows10: return "Windows 10";
        case S::Windows11: return "Windows 11";
        case S::Linux: return "Linux";
        default: return "Unknown OS";
    }
}

juce::String versionText (const juce::String& version, juce::SystemStats::OperatingSystemType type, const juce::String& channel)
{
    // Version "1.4" on Linux from "flathub" gives "1.4 (Linux) · from Flathub". With "direct" the
    // store is empty and the text stops at "1.4 (Linux)".
    const auto store = channelDisplayName (channel);
    return version + " (" + operatingSystemName (type) + ")" +
           (store.isNotEmpty() ? juce::String::fromUTF8 (" \xc2\xb7 from ") + store : juce::String());
}

juce::String ffmpegVersion()
{
    // The call asks the loaded library itself, so the text follows the installed FFmpeg and not
    // the headers this was built with.
    return juce::String::fromUTF8 (av_version_info());
}

juce::String ffmpegLicence()
{
    // This is libavcodec's own answer, which depends on how that library was configured when it
    // was built.
    return juce::String::fromUTF8 (avcodec_license());
}
} // namespace BuiltInSections

namespace
{
const juce::Colour valueGrey{ 0xff8a8e96 };

void styleSwitch (SettingsSwitch& s)
{
    s.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The label of a section's first row, whose control is a switch at the right.
void paintSwitchLabel (juce::Graphics& g, int width, const juce::String& text)
{
    // The text sits at y 0 and is 44 high, so it lines up only with a first row of that height. A
    // form 400 wide leaves the text 312 pixels, and one of 88 or less leaves it none.
    g.setColour (juce::Colours::white);
    g.setFont (Theme::font (14.0f, 0));
    g.drawText (text, SettingsForm::margin, 0, juce::jmax (0, width - 88), 44, juce::Justification::centredLeft, true);
}

//==============================================================================
class WatchedFolderSection : public SettingsForm, private juce::ChangeListener
{
public:
    // The section reads the watcher's state after its rows exist and then depends on change
    // messages to stay current. The AppState is held by reference and must outlive the section.
    explicit WatchedFolderSection (AppState& s) : state (s)
    {
        styleSwitch (watchSwitch);
        // The click only asks the watcher to start or stop. Whether it really did is read back in
        // changeListenerCallback.
        watchSwitch.onClick = [this] { state.downloadsWatcher().setEnabled (watchSwitch.getToggleState()); };
        changeButton.onClick = [this] { chooseFolder(); };

        // The label is left empty because it contains the folder's name, which can change; paint()
        // draws it afresh each time.
        addRow ({}, &watchSwitch, 44, 44);
        // The form calls this function on every paint, so a repaint is enough to show a newly
        // chosen path.
        addActionRow (
            "Folder", [this] { return state.downloadsWatcher().getFolder().getFullPathName(); }, valueGrey);
        addWideRow (&changeButton, 40, 110);
        addNote (juce::String::fromUTF8 ("Use with Find music \xe2\x86\x92 FMA (or any site you download from). Only files that arrive "
                                         "after you turn this on are imported."));

        auto& watcher = state.downloadsWatcher();
        watcher.addChangeListener (this);
        // dontSendNotification keeps this from running onClick, which would pass the state just
        // read back to the watcher as if the user had pressed the switch.
        watchSwitch.setToggleState (watcher.isWatching(), juce::dontSendNotification);
        repaint();
    }

    ~WatchedFolderSection() override
    {
        // The watcher keeps a plain pointer to its listeners, so a section left registered would
        // be called after its destruction.
        state.downloadsWatcher().removeChangeListener (this);
        // A chooser still open goes with the section; its answer is not used.
        chooser.reset();
    }

    void paint (juce::Graphics& g) override
    {
        // The form paints its rows first; the switch's label then goes into the space its empty
        // row label left free.
        SettingsForm::paint (g);
        paintSwitchLabel (g, getWidth(), BuiltInSections::watchedFolderLabel (state.downloadsWatcher().getFolder()));
    }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        // The switch shows whether the watcher really watches: it springs back
        // when the folder is missing or isn't a folder.
        watchSwitch.setToggleState (state.downloadsWatcher().isWatching(), juce::dontSendNotification);
        repaint();
    }

    void chooseFolder()
    {
        auto& watcher = state.downloadsWatcher();
        // An earlier chooser is destroyed before the next one is made, so two are not open at
        // once. The new one is kept in a member because launchAsync returns at once and the
        // chooser must live until it answers.
        chooser.reset();
        chooser = makeWatchFolderChooser (watcher.getFolder());
        // The answer arrives later, on the message thread. The SafePointer turns null if the
        // section is destroyed first, and the callback then returns without touching it.
        juce::Component::SafePointer<WatchedFolderSection> self (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [self] (const juce::FileChooser& done)
                              {
                                  if (self == nullptr)
                                      return;
                                  const auto results = done.getResults();
                                  // No results means the chooser was cancelled. The empty file
                                  // passed in that case makes useChosenWatchFolder leave the
                                  // folder as it is.
                                  BuiltInSections::useChosenWatchFolder (self->state.downloadsWatcher(),
                                                                         results.isEmpty() ? juce::File() : results.getFirst());
                              });
    }

    AppState& state;
    SettingsSwitch watchSwitch;
    juce::TextButton changeButton{ juce::String::fromUTF8 ("Change folder\xe2\x80\xa6") };
    std::unique_ptr<juce::FileChooser> chooser;
};

//==============================================================================
class FindMusicSection : public SettingsForm, private juce::ChangeListener
{
public:
    // Fills the controls from the settings and wires each one to write its own key. The licence
    // button is enabled only while an acceptance is stored, since otherwise there is nothing to
    // withdraw.
    explicit FindMusicSection (AppState& s) : state (s)
    {
        auto& settings = state.settings();
        // The stored ID goes in without a change message and before onTextChange is set, so
        // opening the section does not write the setting back.
        clientId.setText (settings.getValue ("jamendoClientID"), false);
        // This runs on each edit, so the ID is stored as it is typed. Spaces around a pasted ID
        // are dropped from the stored value but stay visible in the field.
        clientId.onTextChange = [this] { state.settings().setValue ("jamendoClientID", clientId.getText().trim()); };
        askAgain.setTooltip ("Show the RemArc licence again before the next BBC search");
        // An empty value reads as false: the licence is shown again.
        askAgain.onClick = [this] { state.settings().setValue ("bbcLicenceAccepted", juce::var()); };
        showFolder.onClick = [this] { showDownloadsFolder(); };

        addRow ("Jamendo client ID", &clientId, 260, 44);
        addWideRow (&portalLink, 28, 300);
        addActionRow (
            "BBC Sound Effects licence (RemArc)",
            [this] { return state.settings().getBoolValue ("bbcLicenceAccepted", false) ? "Accepted" : "Not accepted yet"; },
            valueGrey);
        addWideRow (&askAgain, 40, 170);
        addActionRow (
            "Downloads", [] { return tunelark::OnlineMusic::downloadsFolder().getFullPathName(); }, valueGrey);
        addWideRow (&showFolder, 40, 150);
        addNote ("Imports from the Internet Archive, Jamendo and BBC Sound Effects go into a folder per catalogue and keep their "
                 "licence and source page (see Get Info).");

        settings.addChangeListener (this);
        // The listener reacts only to later changes, so the button's first state has to be set
        // here.
        askAgain.setEnabled (settings.getBoolValue ("bbcLicenceAccepted", false));
        repaint();
    }

    ~FindMusicSection() override { state.settings().removeChangeListener (this); }

private:
    // The settings send the same message whichever key changed, so the licence is simply read
    // again. The repaint refreshes the "Accepted" text, which the form asks for while painting.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        askAgain.setEnabled (state.settings().getBoolValue ("bbcLicenceAccepted", false));
        repaint();
    }

    static void showDownloadsFolder()
    {
        const auto folder = tunelark::OnlineMusic::downloadsFolder();
        // The folder may not exist before the first import, and the file manager needs one to
        // open. The result is not read here, because the isDirectory test below covers a folder
        // that was already there as well as one just made.
        folder.createDirectory();
        if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        {
            std::printf ("[ui] couldn't make the downloads folder %s\n", folder.getFullPathName().toRawUTF8());
            return;
        }
        // The path comes from the environment: it goes to the file manager as
        // one argument, never through a shell.
        if (const auto result = tunelark::Launcher::openFolder (folder); !result.ok)
            showError (result.message);
    }

    AppState& state;
    SettingsTextField clientId{ "Client ID" };
    SettingsLink portalLink{ "Get a free client ID at devportal.jamendo.com", juce::URL ("https://devportal.jamendo.com/") };
    juce::TextButton askAgain{ "Ask again before BBC search" };
    juce::TextButton showFolder{ "Show downloads folder" };
};

//==============================================================================
// The size segments. A press on the segment on show applies it too when the
// stored size is another (a size these segments don't offer shows as "100%").
class SizeSegments : public Segmented
{
public:
    // Tells whether the size at a segment index is other than the stored one. Left unset, every
    // press goes to Segmented.
    std::function<bool (int)> differsFromStored;

    void mouseDown (const juce::MouseEvent& e) override
    {
        const auto i = segmentAt (e.position.x);
        // With "110" stored, segment 0 is on show. A press on it finds that "110" is not "100" and
        // calls onChange (0), which stores 100. With "100" stored the test fails and the press
        // takes the ordinary path.
        if (i && *i == selected && differsFromStored && differsFromStored (*i))
        {
            if (onChange)
                onChange (selected);
            // The selection already is this segment, so the base class has nothing to move.
            return;
        }
        Segmented::mouseDown (e);
    }
};

// Offers the interface sizes and applies a choice at once to all the open windows. The choice is
// stored and saved first, then reported if statistics are on, and the rescaling follows in a later
// message.
class InterfaceSection : public SettingsForm
{
public:
    explicit InterfaceSection (AppState& s) : state (s)
    {
        // These labels must match interfaceSizes in order and number, because the segment's index
        // picks the percent. The limit of 2 in onChange also counts on three sizes.
        sizes.items = { "100%", "125%", "150%" };
        sizes.selected = BuiltInSections::interfaceSizeIndex (state.settings().getValue ("ui.scale", "100"));
        // The comparison is between texts, so a stored "100.0" counts as different from "100"
        // although both show the first segment.
        sizes.differsFromStored = [this] (int index)
        { return state.settings().getValue ("ui.scale", "100") != juce::String (BuiltInSections::interfaceSizes[index]); };
        sizes.onChange = [this] (int index) { changeSize (BuiltInSections::interfaceSizes[juce::jlimit (0, 2, index)]); };

        addRow ("Interface size", &sizes, 240, 44);
        addNote ("Makes text and controls larger, e.g. on a small screen such as a Steam Deck's. The Live decks always fit the window "
                 "(on narrow screens the Mix and Library panel folds away behind a tab), so 100% gives them the most room.");
    }

private:
    // Called with an entry of interfaceSizes. A press on the segment already on show gets here too
    // when the stored size is another.
    void changeSize (int percent)
    {
        auto& settings = state.settings();
        settings.setValue ("ui.scale", percent);
        // Writes the settings file now, so the new size is kept even if the program ends before
        // its next regular save.
        settings.saveIfNeeded();

        if (Analytics::isEnabled())
        {
            juce::NamedValueSet params;
            params.set ("percent", BuiltInSections::reportedInterfaceSize (percent));
            Analytics::send ("interface_size", params);
        }

        // Applied after the click has returned: every window is laid out anew.
        juce::MessageManager::callAsync (
            [percent]
            {
                // A percent of zero or less means the normal scale; anything else is held to
                // 50..300 before dividing, so 125 gives 1.25. The function captures only this
                // number, so it can still run when the section has been destroyed in the meantime.
                const float scale = percent <= 0 ? 1.0f : (float) juce::jlimit (50, 300, percent) / 100.0f;
                auto& desktop = juce::Desktop::getInstance();
                // Floats are compared with a small tolerance, so choosing the scale already in use
                // does not set it again.
                if (std::abs (desktop.getGlobalScaleFactor() - scale) > 0.001f)
                    desktop.setGlobalScaleFactor (scale);
                // The windows are fitted after the scale is set, and also when it did not change.
                // Desktop components that are not resizable windows are passed over.
                for (int i = desktop.getNumComponents(); --i >= 0;)
                    if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
                    {
                        // A window without a peer has no native frame to ask about, and a peer may
                        // not know its frame yet. Both cases count as a frame of zero thickness
                        // below.
                        const auto frame = window->getPeer() != nullptr ? window->getPeer()->getFrameSizeIfPresent()
                                                                         : juce::ComponentPeer::OptionalBorderSize();
                        fitWindowToDisplay (percent, *window, frame ? *frame : juce::BorderSize<int>());
                    }
            });
    }

    AppState& state;
    SizeSegments sizes;
};

//==============================================================================
class LibrarySection : public SettingsForm
{
public:
    explicit LibrarySection (AppState& s) : state (s)
    {
        styleSwitch (autoCues);
        // The default of true means automatic cues are on until the user has stored a choice.
        autoCues.setToggleState (state.settings().getBoolValue (tunelark::autoCuesSettingKey, true), juce::dontSendNotification);
        // The change goes through setAutoHotCues and not straight to the key, so that turning the
        // option on or off has one way in.
        autoCues.onClick = [this] { tunelark::setAutoHotCues (state.settings(), autoCues.getToggleState()); };

        addRow ({}, &autoCues, 44, 44);
        addNote ("New tracks get hot cues 1-4 on the intro, the drop, a breakdown and the outro, found from the music. Tracks that "
                 "already have cues keep theirs; Get Info > Auto cues adds them to one track.");
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, getWidth(), "Set hot cues automatically");
    }

private:
    AppState& state;
    SettingsSwitch autoCues;
};

//==============================================================================
class PrivacySection : public SettingsForm
{
public:
    // The switch shows the state at the time the section is built; nothing here listens for later
    // changes. It can be pressed only when the build has analytics configured, and the note below
    // it is chosen by the same test.
    PrivacySection()
    {
        styleSwitch (share);
        share.setToggleState (Analytics::isEnabled(), juce::dontSendNotification);
        share.setEnabled (Analytics::isConfigured());
        share.onClick = [this] { Analytics::setEnabled (share.getToggleState()); };

        addRow ({}, &share, 44, 44);
        if (Analytics::isConfigured())
            addNote ("Brindlemix sends anonymous statistics of which features you use (stem splits, exports, the decks, effects, the "
                     "Find music sources and the performance add-ons), with the program's version, your system and a random install "
                     "ID. Your name, e-mail address, music, file names and track titles are never sent. The statistics go to Google "
                     "Analytics; the privacy policy is on " +
                     juce::URL (Theme::siteUrl).getDomain() + ".");
        else
            addNote ("This build doesn't send usage statistics.");
        addWideRow (&policy, 28, 220);
    }

    void paint (juce::Graphics& g) override
    {
        SettingsForm::paint (g);
        paintSwitchLabel (g, getWidth(), "Share anonymous usage statistics");
    }

private:
    SettingsSwitch share;
    SettingsLink policy{ "Privacy policy", juce::URL (Theme::siteUrl + "/privacy") };
};

//==============================================================================
class AboutSection : public SettingsForm
{
public:
    // Everything here is fixed text or links apart from the version row and the FFmpeg details,
    // which are asked for while the program runs.
    AboutSection()
    {
        addActionRow (
            "Version",
            []
            {
                // There is no application object when the form is made outside a running JUCE
                // application, as a test might do. The version is then empty and the row shows
                // only the system and any store.
                auto* app = juce::JUCEApplicationBase::getInstance();
                return BuiltInSections::versionText (app != nullptr ? app->getApplicationVersion() : juce::String(),
                                                     juce::SystemStats::getOperatingSystemType(), Analytics::installChannel());
            },
            valueGrey);
        addWideRow (&website, 28, 300);
        addWideRow (&gettingStarted, 28, 300);
        addNote (juce::String::fromUTF8 ("Stem separation uses Demucs v4 (Hybrid Transformer Demucs) by Simon Rouard, Francisco Massa "
                                         "and Alexandre D\xc3\xa9"
                                         "fossez; the model is released under the MIT licence."));
        addWideRow (&demucs, 28, 200);
        addNote ("Find music searches the Internet Archive and Jamendo (each track keeps its own licence: check it before publishing a "
                 "mix), BBC Sound Effects (RemArc licence), Apple Music for previews and iTunes Store purchases, and Deezer for "
                 "previews. Built with JUCE and SDL2 (game controllers, zlib licence); the time-stretching is the program's own.");
        addNote ("Live broadcasting uses this computer's FFmpeg libraries, version " + BuiltInSections::ffmpegVersion() +
                 ", licensed under the " + BuiltInSections::ffmpegLicence() +
                 ". They are the shared libraries of the operating system's FFmpeg packages, linked dynamically, so updating "
                 "those packages (or installing another build of the same version) replaces them. Their source code comes with the "
                 "operating system's FFmpeg source packages, and FFmpeg's own releases are at ffmpeg.org.");
        addWideRow (&ffmpeg, 28, 260);
    }

private:
    SettingsLink website{ juce::URL (Theme::siteUrl).getDomain(), juce::URL (Theme::siteUrl) };
    SettingsLink gettingStarted{ "Help: getting started", juce::URL (Theme::siteUrl + "/getting-started") };
    SettingsLink demucs{ "Demucs on GitHub", juce::URL ("https://github.com/facebookresearch/demucs") };
    // The link's text is made once, when the section is built, and names the same licence as the
    // note above it.
    SettingsLink ffmpeg{ "FFmpeg licence (" + BuiltInSections::ffmpegLicence() + ")", juce::URL ("https://ffmpeg.org/legal.html") };
};

// Wraps the construction of T in a function the window can keep and call later. T must have a
// constructor taking an AppState&, and the caller owns the component it gets back.
template <typename T>
std::function<std::unique_ptr<juce::Component> (AppState&)> factoryWithState()
{
    return [] (AppState& state) -> std::unique_ptr<juce::Component> { return std::make_unique<T> (state); };
}

// Gives sections that need no AppState the same function type, so addSection takes both kinds; the
// argument is ignored.
template <typename T>
std::function<std::unique_ptr<juce::Component> (AppState&)> factoryWithoutState()
{
    return [] (AppState&) -> std::unique_ptr<juce::Component> { return std::make_unique<T>(); };
}
} // namespace

void SettingsWindow::registerBuiltInSections()
{
    // The factory is only stored in the entry here, so its section's listeners and controls do not
    // exist until it is called.
    addSection ({ "General", "Watched folder", 30, factoryWithState<WatchedFolderSection>() });
    addSection ({ "General", "Find music", 40, factoryWithState<FindMusicSection>() });
    addSection ({ "General", "Interface", 50, factoryWithState<InterfaceSection>() });
    addSection ({ "General", "Library", 52, factoryWithState<LibrarySection>() });
    addSection ({ "General", "Privacy", 55, factoryWithoutState<PrivacySection>() });
    addSection ({ "General", "About", 60, factoryWithoutState<AboutSection>() });
}
