#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The folder chooser of the watched downloads folder, titled "Watch this
// folder for downloads", opening at startFolder, with no file patterns. The
// caller launches it (open mode, folders selectable) and keeps it while open.
std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder);
