#include "app/TunelarkApplication.h"

#include "app/Env.h"
#include "app/QuitSave.h"
#include "app/QuitSignals.h"
#include "app/RootComponent.h"
#include "app/WindowLayout.h"
#include "broadcast/Controller.h"
#include "engine/NamedThreadPool.h"
#include "ui/Theme.h"

namespace
{
void applyScale (int percent)
{
    const auto factor = tunelark::uiScaleFactor (percent);
    auto& desktop = juce::Desktop::getInstance();
    if (std::abs (desktop.getGlobalScaleFactor() - (float) factor) > 0.001f)
        desktop.setGlobalScaleFactor ((float) factor);
}
} // namespace

void fitWindowToDisplay (int scalePercent, juce::ResizableWindow& window, juce::BorderSize<int> frame)
{
    applyScale (scalePercent);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    std::vector<tunelark::DisplayArea> areas;
    for (const auto& display : displays.displays)
        areas.push_back ({ display.totalArea, display.userArea });

    std::optional<tunelark::DisplayArea> mainDisplay;
    if (const auto* primary = displays.getPrimaryDisplay())
        mainDisplay = tunelark::DisplayArea{ primary->totalArea, primary->userArea };

    const auto fit = tunelark::computeWindowFit (areas, mainDisplay, window.getScreenBounds(), frame);
    if (!fit)
        return;

    window.setResizeLimits (fit->minimumSize.x, fit->minimumSize.y, tunelark::maximumWindowWidth, tunelark::maximumWindowHeight);
    // The bounds are the client's; the framework moves the window by its
    // frame's corner (the client's less the frame), which is where the
    // window manager puts the frame.
    if (fit->bounds)
        window.setBounds (*fit->bounds);
}

TunelarkApplication::~TunelarkApplication()
{
    mainWindow.reset();
}

void TunelarkApplication::initialise (const juce::String&)
{
    // A logout or Ctrl+C quits as the close button does, so a set being
    // recorded is finished with its tracklist and the settings are written.
    tunelark::installQuitSignals ([this] { quitSaved (false); });

    // Everything inside the window is built before the window itself, so
    // the first window on the screen is the finished one and never an empty
    // square waiting for its content.
    auto root = std::make_unique<RootComponent>();

    const int scale = root->state.settings().getIntValue ("ui.scale", 100);
    applyScale (scale);

    auto window = std::make_unique<MainWindow> (getApplicationName());

    window->setContentOwned (root.release(), true);
    window->setResizable (true, true);
    window->setResizeLimits (tunelark::minimumWindowWidth, tunelark::minimumWindowHeight, tunelark::maximumWindowWidth,
                             tunelark::maximumWindowHeight);
    window->centreWithSize (window->getWidth(), window->getHeight());

    auto* content = dynamic_cast<RootComponent*> (window->getContentComponent());
    fitWindowToDisplay (content->state.settings().getIntValue ("ui.scale", 100), *window);

    const auto size = tunelark::parseWindowSize (tunelark::getEnv ("TUNELARK_WINDOW"));
    if (size)
        window->centreWithSize (size->x, size->y);

    window->setVisible (true);
    // A size asked for is kept as asked.
    if (!size)
        window->fitWithFrameOnceShown (content->state.settings().getIntValue ("ui.scale", 100));
    mainWindow = std::move (window);
}

void TunelarkApplication::shutdown()
{
    // A job blocked in something nothing can cancel is left behind rather
    // than waited for: the quit ends within seconds whatever runs.
    tunelark::NamedThreadPool::setQuitDeadline (3000);
    mainWindow.reset();
}

void TunelarkApplication::systemRequestedQuit()
{
    quitSaved (true);
}

void TunelarkApplication::quitSaved (bool canAsk)
{
    const auto quitNow = []
    {
        // Nobody can be asked now (a signal, a logout): a live broadcast ends as
        // Stop ends it, so its audience gets a proper end and its tracklist is kept.
        if (auto* broadcaster = broadcast::Controller::instance)
            broadcaster->endForQuit();
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->quit();
    };
    // What the user did must not vanish without a word: a library that
    // can't be saved is said so while the window is still there.
    auto* root = mainWindow != nullptr ? dynamic_cast<RootComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (root == nullptr)
        quitNow();
    else
        tunelark::quitOnceSaved (root->state.library, canAsk, quitNow);
}

TunelarkApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, Theme::bg, juce::DocumentWindow::allButtons, false)
{
    // Not on the desktop yet: each of these settings would otherwise map a
    // window and replace it with another, an empty window flashing up before
    // the real one (and a test's keys typed into the one that went).
    setUsingNativeTitleBar (true);
}

void TunelarkApplication::MainWindow::fitWithFrameOnceShown (int scalePercent)
{
    fitScale = scalePercent;
    fitUntil = juce::Time::getMillisecondCounter() + 5000;
    startTimer (50);
}

void TunelarkApplication::MainWindow::timerCallback()
{
    auto* peer = getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    const bool known = frame && (frame->getTopAndBottom() > 0 || frame->getLeftAndRight() > 0);
    if (juce::Time::getMillisecondCounter() > fitUntil)
    {
        stopTimer();
        return;
    }
    if (!known)
        return;
    stopTimer();
    fitWindowToDisplay (fitScale, *this, *frame);
}

void TunelarkApplication::MainWindow::setVisible (bool shouldBeVisible)
{
    if (shouldBeVisible && !isOnDesktop())
    {
        // A script keeps its window above the others (and above tooltips,
        // which its clicks go through). Set before the window is on the
        // desktop, this makes no second window where the window system
        // can't change it in place.
        if (tunelark::getEnv ("TUNELARK_DEMO_UI").isNotEmpty())
            setAlwaysOnTop (true);
        addToDesktop();
    }
    juce::DocumentWindow::setVisible (shouldBeVisible);
}

void TunelarkApplication::MainWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent(); content != nullptr && content->getWantsKeyboardFocus())
        content->grabKeyboardFocus();
}

bool TunelarkApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getContentComponent())
        return content->keyPressed (key);
    return false;
}

void TunelarkApplication::MainWindow::closeButtonPressed()
{
    const auto quit = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    // Closing the window while live asks first, as ending the broadcast does.
    if (auto* broadcaster = broadcast::Controller::instance)
        broadcaster->confirmQuit (quit);
    else
        quit();
}
