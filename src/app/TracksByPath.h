#pragma once

#include "library/Library.h"
#include "library/PathIndex.h"

namespace tunelark
{
// The library tracks by the exact path of their file, the first track of a
// path winning: made once for an import and kept up with the tracks it
// brings, since looking through every track again for each list or slice
// would make a large import cost more the further it gets. Made a slice at
// a time. Message thread only, as the library is.
class TracksByPath
{
public:
    // Takes in the tracks added at the end of the list since the last look,
    // or starts again when the list changed some other way (tracks removed
    // or moved). False when the time (message-thread milliseconds) ran out
    // before it was whole.
    bool catchUp (const Library& library, double until);

    // The first library track at exactly this path; nullptr when there is
    // none. Tracks added since the last catchUp aren't found, nor one whose
    // path was changed to this one since; one removed or moved to another
    // file since is never given.
    Track* find (Library& library, const juce::String& path);

private:
    PathIndex places;
    size_t indexed = 0;  // tracks taken in, from the front of the list
    juce::String lastId; // the id of the last of them, sharing its text

    // Whether the tracks taken in are still at their places.
    bool holds (const Library& library) const;
};
} // namespace tunelark
