#pragma once

// Until the texture maker exists, "Make texture" only counts its presses.
namespace samplerui
{
extern int textureStandInPresses;
}
