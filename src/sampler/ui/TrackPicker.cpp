// Stand-in: the track picker's list is still to come.
#include "sampler/ui/TrackPicker.h"

namespace samplerui
{
TrackPicker::TrackPicker (AppState& s) : state (s) {}

bool parseTrackDrag (const juce::var& description, juce::String& trackId, std::optional<tunelark::StemKind>& stem)
{
    // A drag of "track:42:full" gives the ID "42" and no stem, which stands for the whole track.
    const auto text = description.toString();
    if (!text.startsWith ("track:"))
        return false;
    const auto rest = text.substring (6);
    if (rest.isEmpty())
        return false;
    juce::StringArray pieces;
    pieces.addTokens (rest, ":", {});
    trackId = pieces[0];
    stem.reset();
    // A missing second piece also means the whole track, so only another name is looked up as a
    // stem.
    if (pieces.size() > 1 && pieces[1] != "full")
        stem = tunelark::stemKindFromName (pieces[1].toStdString());
    return trackId.isNotEmpty();
}
} // namespace samplerui
