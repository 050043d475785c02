/*
 * Builds the chooser only; the caller owns it and launches it.
 */
#include "findmusic/WatchFolderChooser.h"

std::unique_ptr<juce::FileChooser> makeWatchFolderChooser (const juce::File& startFolder)
{
    return std::make_unique<juce::FileChooser> ("Watch this folder for downloads", startFolder, juce::String());
}
