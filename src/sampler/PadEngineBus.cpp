#include "sampler/PadEngineBus.h"

namespace tunelark::sampler
{
} // namespace tunelark::sampler
