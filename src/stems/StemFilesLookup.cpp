/*
 * Defines the one shared lookup; calling it while empty throws std::bad_function_call.
 */
#include "stems/StemFilesLookup.h"

namespace tunelark
{
StemFilesLookup stemFilesLookup;
}
