/*
 * Keeps the single list of registered settings sections, which addSection extends or edits in
 * place and the window reads whenever it builds a page.
 */
#include "settings/SettingsWindow.h"

namespace
{
std::vector<SettingsWindow::Section>& registry()
{
    // Built on the first call, so sections can be registered even during static initialisation.
    static std::vector<SettingsWindow::Section> list;
    return list;
}
} // namespace

void SettingsWindow::addSection (Section section)
{
    auto& list = registry();
    for (auto& existing : list)
    {
        if (existing.tab == section.tab && existing.group == section.group)
        {
            existing.order = section.order;
            existing.factory = std::move (section.factory);
            return;
        }
    }
    list.push_back (std::move (section));
}

const std::vector<SettingsWindow::Section>& SettingsWindow::sections()
{
    return registry();
}
