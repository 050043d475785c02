#pragma once

#include "app/AppState.h"
#include "app/TopBar.h"
#include "ui/PanelShadow.h"
#include "ui/Theme.h"
#include "ui/TunelarkLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class LibraryScreen;
class MixEditorScreen;
class LiveDecksScreen;
class PadsScreen;
class GrooveScreen;

// The main window's content and the owner of everything the user sees: the
// look and feel, the application state, the top bar and the five screens, of
// which exactly the one the state selects is shown. It answers the global
// shortcuts, imports dropped files and draws the backdrop with every panel's
// shadow and glow. Members are built in declaration order and go in the
// reverse, so each part can still use the ones it depends on.
class RootComponent : public juce::Component, public juce::FileDragAndDropTarget, public juce::ChangeListener
{
public:
    RootComponent();
    ~RootComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override {}
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray&) override {}
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The screen with this index (0 Library .. 4 Groove), or nullptr.
    juce::Component* screenAt (int index) const;

    TunelarkLookAndFeel lookAndFeel;
    AppState state;
    TopBar topBar;

private:
    // A focused text field would type the window's shortcuts (X11 gives
    // Ctrl+comma a comma to insert); this hands them on first. A field of
    // the screen on show or the top bar hands on all of them; every other
    // field of the program (on a sheet, in a dialog, in a window of its own)
    // hands on Ctrl+comma, so Settings opens from wherever the user types.
    // Declared before the screens, so it outlives every field that holds it.
    // A field is told of the shortcuts whenever it takes the keyboard, also
    // from a sibling (the window's content keeps a focused child throughout,
    // and hears of no change then).
    struct FieldShortcuts : juce::KeyListener, juce::FocusChangeListener
    {
        explicit FieldShortcuts (RootComponent& r);
        ~FieldShortcuts() override;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
        void globalFocusChanged (juce::Component* focused) override;
        RootComponent& root;
        std::vector<juce::Component::SafePointer<juce::Component>> heard;
    };
    FieldShortcuts fieldShortcuts{ *this };

public:
    std::unique_ptr<LibraryScreen> libraryScreen;
    std::unique_ptr<MixEditorScreen> mixEditorScreen;
    std::unique_ptr<LiveDecksScreen> liveDecksScreen;
    std::unique_ptr<PadsScreen> padsScreen;
    std::unique_ptr<GrooveScreen> grooveScreen;

private:
    void showSelectedScreen();
    // Opens Settings unless it is open already (a field on it typed the key).
    void openSettingsOnce();
    void demoScroll();

    // The backdrop: the panel layer rendered once at the display's pixel
    // scale, redrawn only when the size, the scale or the panels change.
    juce::Image backdrop;
    float backdropScale = 0.0f;
    std::vector<Theme::PanelRecord> backdropPanels;
    // Each panel's blurred shadow and glow masks, kept while the panel stays
    // as it is, so a change to one panel (a deck's glow) blurs only its own.
    struct PanelShadows
    {
        Theme::PanelRecord panel;
        tunelark::drawing::Shadow shadow, wideGlow, narrowGlow;
    };
    std::vector<PanelShadows> panelShadows;

    juce::TooltipWindow tooltipWindow{ this, 600 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};
