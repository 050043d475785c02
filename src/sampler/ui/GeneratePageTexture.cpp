// A placeholder for the texture maker: it counts the presses that reach it.

#include "sampler/ui/GeneratePageTexture.h"

#include "sampler/ui/GeneratePage.h"

namespace samplerui
{
int textureStandInPresses = 0;

void GeneratePage::makeTexture()
{
    ++textureStandInPresses;
}
} // namespace samplerui
