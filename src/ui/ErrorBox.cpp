#include "ui/ErrorBox.h"

#include "ui/DelayedCalls.h"

#include <algorithm>
#include <vector>

namespace
{
juce::Component::SafePointer<juce::Component> host;
std::vector<juce::Component::SafePointer<juce::AlertWindow>> notices;

// Runs show once the main window is up. Only the program's start waits: with
// no application (tests, tools) or no host there is nothing to wait for.
void whenHostShows (std::function<void()> show, int triesLeft = 100)
{
    const bool starting = juce::JUCEApplicationBase::getInstance() != nullptr && host != nullptr && !host->isShowing();
    if (!starting || triesLeft <= 0)
    {
        show();
        return;
    }
    tunelark::callAfterDelay (100, [show = std::move (show), triesLeft]() mutable { whenHostShows (std::move (show), triesLeft - 1); });
}

juce::MessageBoxOptions overHost (juce::MessageBoxOptions options)
{
    if (options.getAssociatedComponent() == nullptr && host != nullptr)
        return options.withAssociatedComponent (host.getComponent());
    return options;
}

// The box juce::AlertWindow::showAsync would make of these options, not shown yet.
juce::AlertWindow* makeBox (const juce::MessageBoxOptions& options)
{
    auto* parent = options.getAssociatedComponent();
    auto& look = parent != nullptr ? parent->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return look.createAlertWindow (options.getTitle(), options.getMessage(), options.getButtonText (0), options.getButtonText (1),
                                   options.getButtonText (2), options.getIconType(), options.getNumButtons(), parent);
}
} // namespace

void showError (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    tunelark::showBox (juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle ("Something went wrong")
                           .withMessage (message)
                           .withButton ("OK"));
}

namespace tunelark
{
void setBoxHost (juce::Component* newHost)
{
    host = newHost;
    if (newHost == nullptr)
    {
        // Notices don't outlive the window they sat over.
        for (auto& n : notices)
            delete n.getComponent();
        notices.clear();
    }
}

juce::Component* boxHost()
{
    return host.getComponent();
}

void showBox (juce::MessageBoxOptions options, std::function<void (int)> answer)
{
    whenHostShows ([options = std::move (options), answer = std::move (answer)]
                   { juce::AlertWindow::showAsync (overHost (options), answer ? juce::ModalCallbackFunction::create (answer) : nullptr); });
}

void showBox (juce::MessageBoxOptions options, std::function<void (int)> answer, BoxKeys keys)
{
    whenHostShows (
        [options = overHost (std::move (options)), answer = std::move (answer), keys = std::move (keys)]
        {
            // As juce::AlertWindow::showAsync shows its box, with the keys replaced.
            auto* box = makeBox (options);
            if (box == nullptr)
                return;
            box->setEscapeKeyCancels (false);
            juce::Button* returnButton = nullptr;
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                {
                    button->clearShortcuts();
                    if (button->getButtonText() == keys.onReturn)
                    {
                        button->addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
                        returnButton = button;
                    }
                    if (button->getButtonText() == keys.onEscape)
                        button->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
                }
            box->enterModalState (true, answer ? juce::ModalCallbackFunction::create (answer) : nullptr, true);
            // A focused button takes Return itself: let that be Return's own.
            if (returnButton != nullptr)
                returnButton->grabKeyboardFocus();
        });
}

void showNoticeBox (juce::MessageBoxOptions options, std::function<void (int)> answer)
{
    whenHostShows (
        [options = overHost (std::move (options)), answer = std::move (answer)]
        {
            auto* parent = options.getAssociatedComponent();
            auto* box = makeBox (options);
            if (box == nullptr)
                return;
            // The buttons close the box themselves: it is never modal, so
            // JUCE's way (ending its modal state) would leave it standing.
            const juce::Component::SafePointer<juce::AlertWindow> safe (box);
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    button->onClick = [safe, answer, result = button->getCommandID()]
                    {
                        juce::MessageManager::callAsync (
                            [safe, answer, result]
                            {
                                if (safe == nullptr)
                                    return;
                                delete safe.getComponent();
                                if (answer)
                                    answer (result);
                            });
                    };
            notices.erase (std::remove_if (notices.begin(), notices.end(), [] (const auto& n) { return n == nullptr; }), notices.end());
            notices.push_back (safe);
            if (parent != nullptr)
            {
                // Inside the window, so a click on it can't bury the box
                // behind it, and the keyboard stays with the screen.
                box->removeFromDesktop();
                parent->addAndMakeVisible (box);
                box->setCentrePosition (parent->getLocalBounds().getCentre());
            }
            else
            {
                box->setVisible (true);
                box->toFront (false);
            }
        });
}
} // namespace tunelark
