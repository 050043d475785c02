#include "controllers/MidiSettings.h"

#include "settings/SettingsWindow.h"

namespace MidiSettings
{
void registerSections()
{
    // The sections' pages come with the controller settings; until then the
    // tab lists them with nothing inside.
    const std::pair<const char*, int> groups[]{
        { "Controllers", 0 }, { "Deck A", 10 }, { "Deck B", 20 }, { "Mixer and library", 30 }, { "Mapping", 40 }
    };
    for (const auto& [group, order] : groups)
    {
        SettingsWindow::Section s;
        s.tab = "MIDI";
        s.group = group;
        s.order = order;
        s.factory = [] (AppState&) -> std::unique_ptr<juce::Component> { return nullptr; };
        SettingsWindow::addSection (std::move (s));
    }
}
} // namespace MidiSettings
