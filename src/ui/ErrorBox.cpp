#include "ui/ErrorBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

void showError (const juce::String& message)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Something went wrong", message);
}
