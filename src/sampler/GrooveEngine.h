#pragma once

#include <atomic>

namespace tunelark::sampler
{
// Plays the groove's arrangement on the audio thread. For now only its playing flag.
class GrooveEngine
{
public:
    std::atomic<bool> playing{ false };
};
} // namespace tunelark::sampler
