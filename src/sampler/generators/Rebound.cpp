/*
 * Simulates the balls and reports their wall contacts as zones with a velocity. The constructor
 * places the balls from the seed; each step then applies gravity, moves a ball, handles the side
 * walls, then top and bottom, and caps its speed. After construction nothing is random, so equal
 * state gives equal hits.
 */
#include "sampler/generators/Rebound.h"

#include "sampler/generators/GenVocabulary.h"

#include <algorithm>
#include <cmath>

namespace tunelark::sampler
{
namespace
{
    double baseSpeed (const Rebound::Settings& s)
    {
        return 0.35 + 1.3 * s.speed;
    }

    // Never slower than this off a wall, so a ball on the floor keeps bouncing.
    double bounce (double v, double away)
    {
        // A bounce loses 4 % of the speed. Coming in at -0.3 would leave 0.288, so the ball goes
        // off at 0.4 instead.
        const auto out = -0.96 * v;
        return std::abs (out) < 0.4 ? away * 0.4 : out;
    }
} // namespace

Rebound::Rebound (const Settings& s) : settings (s)
{
    GenRandom random{ (std::uint64_t) s.seed };
    const auto s0 = baseSpeed (s);
    const int count = std::max (1, std::min ((int) s.ballCount, 8));
    // Each ball takes three draws in turn, so a higher count keeps the earlier balls and adds to
    // them.
    for (int k = 0; k < count; ++k)
    {
        const auto u1 = random.uniform();
        const auto u2 = random.uniform();
        const auto u3 = random.uniform();
        const auto a = 2.0 * M_PI * u3;
        balls.push_back ({ 0.2 + 0.6 * u1, 0.15 + 0.4 * u2, s0 * std::cos (a), s0 * std::sin (a) });
    }
}

void Rebound::step (std::vector<Hit>& hits)
{
    const auto s0 = baseSpeed (settings);
    const auto hitScale = 1.2 * s0;
    const auto topSpeed = 2.2 * s0;
    const int n = std::clamp ((int) settings.zones, 4, 16);
    const auto addHit = [&] (double p, double v)
    {
        // p runs from 0 to 1 round the edge, a quarter per wall. The clamp keeps p = 1 in the last
        // zone.
        const auto zone = std::clamp ((int) (n * p), 0, n - 1);
        hits.push_back ({ zone, std::clamp (std::abs (v) / hitScale, 0.0, 1.0) });
    };

    for (auto& b : balls)
    {
        b.vy += 3 * settings.gravity * dt;
        b.x += b.vx * dt;
        b.y += b.vy * dt;

        // The corners count as the ends of the edges they close.
        const auto vx = b.vx;
        if (b.x < wallLow)
        {
            b.x = wallLow;
            b.vx = bounce (vx, 1.0);
            // Without the corner case, a ball in the top-left corner would hit the last zone here
            // and zone 0 at the top wall. The velocity comes from the speed before the bounce.
            addHit (b.y <= 0.025000001 ? 0.00625 : b.y >= 0.974999999 ? 0.74375 : (4 - b.y) / 4, vx);
        }
        else if (b.x > wallHigh)
        {
            b.x = wallHigh;
            b.vx = bounce (vx, -1.0);
            addHit (b.y <= 0.025000001 ? 0.24375 : (1 + b.y) / 4, vx);
        }

        const auto vy = b.vy;
        if (b.y < wallLow)
        {
            b.y = wallLow;
            b.vy = bounce (vy, 1.0);
            addHit (b.x / 4, vy);
        }
        else if (b.y > wallHigh)
        {
            b.y = wallHigh;
            b.vy = bounce (vy, -1.0);
            addHit (b.x >= 0.974999999 ? 0.49375 : (3 - b.x) / 4, vy);
        }

        // Scaling both parts by the same factor keeps the direction.
        const auto speed = std::hypot (b.vx, b.vy);
        if (speed > topSpeed)
        {
            const auto k = topSpeed / speed;
            b.vx *= k;
            b.vy *= k;
        }
    }
}
} // namespace tunelark::sampler
