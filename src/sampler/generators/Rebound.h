#pragma once

#include <cstdint>
#include <vector>

namespace tunelark::sampler
{
// Balls flying under gravity in a unit box (y grows downwards), each wall
// contact a hit on one of the zones that run clockwise round the edge from
// the top-left corner. Fixed steps of 1/240 s; a plain value, and a copy
// runs on exactly as the original would.
class Rebound
{
public:
    struct Settings
    {
        std::int32_t ballCount = 3; // 1..8 made
        std::int32_t zones = 8;     // used as 4..16
        double gravity = 0.5;       // 0..1
        double speed = 0.5;         // 0..1
        bool notes = false;         // carried for the window; the simulation ignores it
        std::uint32_t seed = 1;
    };

    struct Ball
    {
        double x = 0, y = 0, vx = 0, vy = 0;
    };

    struct Hit
    {
        std::int32_t zone = 0;
        double velocity = 0; // 0..1
    };

    static constexpr double dt = 1.0 / 240.0;
    static constexpr double wallLow = 0.025;
    static constexpr double wallHigh = 0.975;

    explicit Rebound (const Settings& settings);

    // Advances every ball by dt and appends its wall contacts to `hits`
    // (ball by ball, a side wall before the top or bottom).
    void step (std::vector<Hit>& hits);

    Settings settings;
    std::vector<Ball> balls; // the owner may throw more in
};
} // namespace tunelark::sampler
