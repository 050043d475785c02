#pragma once

// The audio output section of the settings window: the speakers' device, the
// headphone pair of that device, the headphone level, whether library
// previews play in the headphones only, and the device dialog.
namespace AudioSettings
{
// Registers the section on the "General" tab as "Audio", first of the tab.
// Registering again replaces the record instead of adding another.
void registerSection();
} // namespace AudioSettings
