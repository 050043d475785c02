// Stand-in: the track picker's list is still to come.
#include "sampler/ui/TrackPicker.h"

namespace samplerui
{
TrackPicker::TrackPicker (AppState& s) : state (s) {}
} // namespace samplerui
