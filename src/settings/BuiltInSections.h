#pragma once

#include <juce_core/juce_core.h>

class DownloadsWatcher;

// The pieces of the settings window's own sections that have an answer of
// their own, apart from the components that show them.
namespace BuiltInSections
{
// The watched-folder switch's label: Import audio files downloaded to "<name>"
// (curly quotes), with nothing between the quotes for a root folder.
juce::String watchedFolderLabel (const juce::File& folder);

// What a path picked in the folder chooser does: an existing folder becomes
// the watched one; a cancelled chooser (an empty file), a file or a missing
// folder changes nothing. True when the folder changed.
bool useChosenWatchFolder (DownloadsWatcher& watcher, const juce::File& chosen);

// The interface sizes offered, in percent, by segment.
inline constexpr int interfaceSizes[]{ 100, 125, 150 };

// The segment that shows a stored ui.scale: the one of that size, else the
// first ("100%"). Text that is no number reads as 0.
int interfaceSizeIndex (const juce::String& storedScale);

// The usage report's "percent" for a size: clamped to 50..300.
int reportedInterfaceSize (int percent);

// The store a distribution channel names ("steam" is "Steam"); empty for
// "direct" and any channel not in the table. Exact, case-sensitive.
juce::String channelDisplayName (const juce::String& channel);

// The operating system's name, "Unknown OS" for any the table lacks.
juce::String operatingSystemName (juce::SystemStats::OperatingSystemType type);

// "<version> (<system>)", then " · from <store>" when the channel names one.
juce::String versionText (const juce::String& version, juce::SystemStats::OperatingSystemType type, const juce::String& channel);

// The version and licence of the FFmpeg libraries this program runs with,
// as the libraries themselves report them.
juce::String ffmpegVersion();
juce::String ffmpegLicence();
} // namespace BuiltInSections
