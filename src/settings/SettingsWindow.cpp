#include "settings/SettingsWindow.h"

#include "settings/SheetOverlay.h"

#include <memory>

namespace
{
std::unique_ptr<SheetOverlay>& openSheet()
{
    static std::unique_ptr<SheetOverlay> sheet;
    return sheet;
}
} // namespace

SettingsWindow::SettingsWindow (AppState& s) : state (s)
{
    setComponentID ("SettingsWindow");
    setSize (760, 640);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::show (juce::Component& root, AppState& state, const juce::String&)
{
    close();
    auto& sheet = openSheet();
    sheet = std::make_unique<SheetOverlay> (root, std::make_unique<SettingsWindow> (state));
    juce::Component::SafePointer<SheetOverlay> overlay (sheet.get());
    // Closed from the message loop, not from inside the overlay's own key handler.
    sheet->onEscapeKey = [overlay]
    {
        juce::MessageManager::callAsync (
            [overlay]
            {
                if (overlay != nullptr && openSheet().get() == overlay.getComponent())
                    close();
            });
    };
}

void SettingsWindow::close()
{
    // Emptied first, so nothing the sheet does while it goes sees it still open.
    auto old = std::move (openSheet());
    old.reset();
}

bool SettingsWindow::isOpen()
{
    return openSheet() != nullptr;
}
