/*
 * Writes and reads the text that carries a track, and optionally one of its stems, through a drag;
 * the two functions must agree on the prefix and the colons.
 */
#include "sampler/pages/TrackDrag.h"

namespace samplerui
{
juce::String trackDragText (const juce::String& trackId, std::optional<tunelark::StemKind> stem)
{
    return "track:" + trackId + ":" + (stem.has_value() ? tunelark::stemName (*stem) : juce::String ("full"));
}

bool parseTrackDrag (const juce::var& description, juce::String& trackId, std::optional<tunelark::StemKind>& stem)
{
    if (!description.isString())
        return false;
    const auto text = description.toString();
    if (!text.startsWith ("track:"))
        return false;
    const auto rest = text.substring (6);
    if (rest.isEmpty())
        return false;
    juce::StringArray pieces;
    pieces.addTokens (rest, ":", {});
    if (pieces.isEmpty())
        return false;
    trackId = pieces[0];
    stem.reset();
    if (pieces.size() > 1 && pieces[1] != "full")
        stem = tunelark::stemKindFromName (pieces[1].toStdString());
    // "track::full" has an empty first piece, so the outputs are already overwritten when this
    // returns false.
    return trackId.isNotEmpty();
}
} // namespace samplerui
