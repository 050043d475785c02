/*
 * Derives values from a Track's stored fields: its working grid, its key, the text shown for it,
 * and whether its audio file still matches the analysis. checkAnalysedFile compares the stored
 * stamp with a fresh one from fileStampOf. Nothing here changes the track.
 */
#include "library/Track.h"

namespace tunelark
{
std::optional<BeatGrid> Track::beatGrid() const
{
    if (!bpm.has_value())
        return std::nullopt;
    BeatGrid grid;
    grid.bpm = *bpm;
    grid.firstBeat = firstBeat;
    grid.anchors = gridAnchors;
    return grid;
}

std::optional<MusicalKey> Track::camelotKey() const
{
    if (key.isEmpty())
        return std::nullopt;
    return keyFromCamelot (key.toStdString());
}

juce::String Track::artistAndAlbum() const { return tunelark::artistAndAlbum (artist, album); }

juce::String artistAndAlbum (const juce::String& artist, const juce::String& album)
{
    juce::StringArray parts;
    for (const auto& part : { artist, album })
        if (part.isNotEmpty())
            parts.add (part);
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::String formatDuration (double seconds)
{
    // The fraction is cut off, not rounded, and minutes run on past an hour: 3725.9 becomes 3725,
    // then 62 and 5, shown as "62:05".
    const auto whole = (juce::int64) seconds;
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

std::optional<FileStamp> fileStampOf (const juce::File& file)
{
    if (!file.existsAsFile())
        return std::nullopt;
    return FileStamp{ file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

AnalysedFile checkAnalysedFile (const Track& track)
{
    const auto now = fileStampOf (juce::File (track.path));
    // Looked at first, so a file that is gone reports missing even when the track has no stored
    // stamp.
    if (!now)
        return AnalysedFile::missing;
    if (!track.fileSize || !track.fileModified)
        return AnalysedFile::unknown;
    return *now == FileStamp{ *track.fileSize, *track.fileModified } ? AnalysedFile::same : AnalysedFile::changed;
}

juce::String newRecordId()
{
    return juce::Uuid().toDashedString().toUpperCase();
}
} // namespace tunelark
