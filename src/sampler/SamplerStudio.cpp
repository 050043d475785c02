#include "sampler/SamplerStudio.h"

SamplerStudio::SamplerStudio (AppState& s) : state (s) {}

SamplerStudio::~SamplerStudio() = default;
