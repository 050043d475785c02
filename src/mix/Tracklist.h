#pragma once

#include <string>
#include <vector>

namespace tunelark
{
// One track of an exported mix, in mix order, for its CUE sheet and tracklist.
struct TracklistRow
{
    std::string title;  // UTF-8
    std::string artist; // UTF-8
};

// The shareable tracklist: one line per row, "mm:ss" (or "h:mm:ss" from an
// hour on) of its start, then "artist – title". A row without a start time
// starts at 0. Line breaks inside a title or an artist become spaces, so each
// row stays one line. No rows give "\n".
std::string tracklistText (const std::vector<TracklistRow>& rows, const std::vector<double>& startTimes);

// The CUE sheet of a mix file with these tracks, lines ending in "\n".
// Double quotes in the texts become apostrophes and control characters
// spaces, so that no text can end its line and start a command of its own.
std::string cueSheetText (const std::string& fileName, const std::string& mixTitle, const std::vector<TracklistRow>& rows,
                          const std::vector<double>& startTimes);
} // namespace tunelark
