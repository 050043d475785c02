/*
 * Sorts tracks by whether stem files exist for them, asks for the rest to be split, and turns that
 * same result into the message for an export with nothing ready.
 */
#include "interop/StemReadiness.h"

#include "app/AppState.h"
#include "library/DataFolder.h"

namespace tunelark::Interop
{
StemReadiness queueUnsplit (AppState& app, const juce::StringArray& trackIds)
{
    StemReadiness found;
    for (const auto& id : trackIds)
    {
        if (app.library.findTrack (id) == nullptr)
            continue;
        const auto kinds = availableStemKinds (id);
        if (kinds.empty())
            found.unsplit.add (id);
        else
        {
            found.ready.add (id);
            // Counts kinds, not tracks: two tracks with four kinds each give 8, and an id listed
            // twice counts twice.
            found.stems += (int) kinds.size();
        }
    }

    // Without the model nothing can be queued; the user is told what is missing instead.
    if (!found.unsplit.isEmpty())
    {
        const auto count = app.stems.stemCount();
        found.modelMissing = StemService::checkModel (count);
        if (found.modelMissing.isEmpty())
        {
            app.stems.split (found.unsplit, count, false);
            // Asked only after the split call, whose outcome shows here; one track under way is
            // enough.
            for (const auto& id : found.unsplit)
                found.splitting = found.splitting || app.stems.isSplitting (id);
        }
    }
    return found;
}

juce::String nothingSplitText (const StemReadiness& found, const juce::String& otherwise)
{
    if (found.unsplit.isEmpty())
        return "Nothing to export.";
    if (found.splitting)
        return "These tracks aren't split into stems yet. They're splitting now: export them when they're ready.";
    if (found.modelMissing.isNotEmpty())
        return "These tracks aren't split into stems yet. " + found.modelMissing;
    // Reached when the model is there, yet no unsplit track was splitting after the request.
    return otherwise;
}
} // namespace tunelark::Interop
