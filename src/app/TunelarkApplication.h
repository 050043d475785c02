#pragma once

#include "app/AppVersion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TunelarkApplication : public juce::JUCEApplication
{
public:
    TunelarkApplication() = default;
    ~TunelarkApplication() override;

    const juce::String getApplicationName() override { return "Brindlemix"; }
    const juce::String getApplicationVersion() override { return tunelark::applicationVersion; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    bool backButtonPressed() override { return false; }

    class MainWindow : public juce::DocumentWindow, private juce::Timer
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;

        // The window manager's frame is known only once the window shows:
        // until then (for a few seconds at most) the window is fitted again,
        // frame and all, as soon as the frame is known.
        void fitWithFrameOnceShown (int scalePercent);

        // The window takes the keyboard when it is activated; the shortcuts
        // live in its content, so the content gets it.
        void focusGained (FocusChangeType cause) override;

        // Keys that reach the window itself, while nothing inside it holds the
        // keyboard, are offered to the content's shortcuts.
        bool keyPressed (const juce::KeyPress& key) override;

        // Made off the desktop, so the settings made before it shows don't
        // each map a window and replace it: showing it puts it there.
        void setVisible (bool shouldBeVisible) override;

    private:
        void timerCallback() override;
        int fitScale = 100;
        juce::uint32 fitUntil = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;

    // The quit itself, once the library's last save is done or given up;
    // whether the user can be asked about a save that fails (not for a signal).
    void quitSaved (bool canAsk);
};

// Applies the scale, then fits the window to the display it overlaps most.
// The frame is what the window manager draws around the window.
void fitWindowToDisplay (int scalePercent, juce::ResizableWindow& window, juce::BorderSize<int> frame = {});
