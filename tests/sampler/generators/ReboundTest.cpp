#include "sampler/generators/Rebound.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tunelark::sampler;

namespace
{
Rebound::Settings still (double speed = 0.0)
{
    Rebound::Settings s;
    s.ballCount = 1;
    s.zones = 16;
    s.gravity = 0;
    s.speed = speed;
    return s;
}

// One ball placed by hand, stepped once.
std::vector<Rebound::Hit> hitsOf (Rebound::Settings settings, Rebound::Ball ball, Rebound* out = nullptr)
{
    Rebound r (settings);
    r.balls = { ball };
    std::vector<Rebound::Hit> hits;
    r.step (hits);
    if (out != nullptr)
        *out = r;
    return hits;
}
} // namespace

TEST (Rebound, SeedMakesTheSameBalls)
{
    Rebound::Settings s;
    s.ballCount = 3;
    s.speed = 0.5;
    s.seed = 1;
    const Rebound a (s), b (s);
    ASSERT_EQ (a.balls.size(), 3u);
    EXPECT_NEAR (a.balls[0].x, 0.539937, 5e-7);
    EXPECT_NEAR (a.balls[0].y, 0.448313, 5e-7);
    EXPECT_NEAR (a.balls[0].vx, 0.983448, 5e-7);
    EXPECT_NEAR (a.balls[0].vy, -0.181189, 5e-7);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (a.balls[k].x, b.balls[k].x);
        EXPECT_EQ (a.balls[k].vy, b.balls[k].vy);
        EXPECT_GE (a.balls[k].x, 0.2);
        EXPECT_LT (a.balls[k].x, 0.8);
        EXPECT_GE (a.balls[k].y, 0.15);
        EXPECT_LT (a.balls[k].y, 0.55);
        EXPECT_NEAR (std::hypot (a.balls[k].vx, a.balls[k].vy), 1.0, 1e-12);
    }

    for (const auto& [asked, made] : { std::pair{ 0, 1 }, { -5, 1 }, { 20, 8 }, { 8, 8 }, { 3, 3 } })
    {
        s.ballCount = asked;
        EXPECT_EQ (Rebound (s).balls.size(), (size_t) made) << asked;
    }
}

TEST (Rebound, ZoneCountIsClamped)
{
    // A left-wall contact near the top (p = 0.9925) and a top-wall one at x = 0.5 (p = 0.125).
    for (const auto& [zones, top, side] : { std::tuple{ 0, 0, 3 }, { 4, 0, 3 }, { 40, 2, 15 }, { 8, 1, 7 } })
    {
        auto s = still();
        s.zones = zones;
        const auto leftHits = hitsOf (s, { 0.026, 0.03, -1, 0 });
        ASSERT_EQ (leftHits.size(), 1u);
        EXPECT_EQ (leftHits[0].zone, side) << zones;
        const auto topHits = hitsOf (s, { 0.5, 0.026, 0, -1 });
        ASSERT_EQ (topHits.size(), 1u);
        EXPECT_EQ (topHits[0].zone, top) << zones;
    }
}

TEST (Rebound, CornersCountAsTheEndsOfTheirEdges)
{
    struct Case
    {
        Rebound::Ball ball;
        int zone;
    };
    // 16 zones; without the corner rules these would give 15, 12, 4 and 8.
    const Case cases[] = {
        { { 0.026, 0.025, -1, 0 }, 0 },  // left wall, top corner: the start of the top edge
        { { 0.026, 0.975, -1, 0 }, 11 }, // left wall, bottom corner: the end of the bottom edge
        { { 0.974, 0.025, 1, 0 }, 3 },   // right wall, top corner: the end of the top edge
        { { 0.975, 0.974, 0, 1 }, 7 },   // bottom wall, right corner: the end of the right edge
    };
    for (const auto& c : cases)
    {
        const auto hits = hitsOf (still(), c.ball);
        ASSERT_EQ (hits.size(), 1u);
        EXPECT_EQ (hits[0].zone, c.zone) << c.ball.x << ", " << c.ball.y;
    }
}

TEST (Rebound, TwoWallsInOneStepSideWallFirst)
{
    // speed 1: full velocity at 1.98 box/s of wall-normal speed.
    const auto left = hitsOf (still (1.0), { 0.027, 0.027, -1.0, -1.5 });
    ASSERT_EQ (left.size(), 2u);
    EXPECT_EQ (left[0].zone, 0);
    EXPECT_NEAR (left[0].velocity, 1.0 / 1.98, 1e-12);
    EXPECT_EQ (left[1].zone, 0);
    EXPECT_NEAR (left[1].velocity, 1.5 / 1.98, 1e-12);

    const auto right = hitsOf (still (1.0), { 0.973, 0.973, 1.0, 1.5 });
    ASSERT_EQ (right.size(), 2u);
    EXPECT_EQ (right[0].zone, 7);
    EXPECT_NEAR (right[0].velocity, 1.0 / 1.98, 1e-12);
    EXPECT_EQ (right[1].zone, 7);
    EXPECT_NEAR (right[1].velocity, 1.5 / 1.98, 1e-12);
}

TEST (Rebound, BouncesNeverDieAndSpeedIsCapped)
{
    // Slowest settings: 0.35 box/s, head on, is a hit of 0.35 / 0.42.
    Rebound r (still());
    auto hits = hitsOf (still(), { 0.026, 0.5, -0.35, 0 }, &r);
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_NEAR (hits[0].velocity, 0.35 / 0.42, 1e-12);
    EXPECT_EQ (r.balls[0].vx, 0.4); // 0.96 x 0.35 is below the 0.4 minimum
    EXPECT_EQ (r.balls[0].x, 0.025);

    // A ball lying on the floor under full gravity keeps bouncing.
    auto heavy = still();
    heavy.gravity = 1;
    Rebound floor (heavy);
    floor.balls = { { 0.5, 0.975, 0, 0 } };
    int floorHits = 0;
    for (int i = 0; i < 240 * 4; ++i)
    {
        std::vector<Rebound::Hit> h;
        floor.step (h);
        floorHits += (int) h.size();
    }
    EXPECT_GE (floorHits, 4);
    EXPECT_LE (floor.balls[0].y, 0.975);

    // A ball thrown too fast is slowed to 2.2 x 0.35 in its first step, direction kept.
    hitsOf (still(), { 0.5, 0.5, 3, 4 }, &r);
    EXPECT_NEAR (std::hypot (r.balls[0].vx, r.balls[0].vy), 0.77, 1e-12);
    EXPECT_NEAR (r.balls[0].vy / r.balls[0].vx, 4.0 / 3.0, 1e-12);
}

TEST (Rebound, StepAppendsAndCopiesRunOnAlike)
{
    Rebound::Settings s;
    s.ballCount = 8;
    s.gravity = 0.7;
    s.speed = 0.8;
    s.seed = 99;
    Rebound a (s);
    std::vector<Rebound::Hit> hits{ { 5, 0.25 } };
    for (int i = 0; i < 240; ++i)
        a.step (hits);
    ASSERT_GT (hits.size(), 1u);
    EXPECT_EQ (hits[0].zone, 5);
    EXPECT_EQ (hits[0].velocity, 0.25);

    auto b = a;
    std::vector<Rebound::Hit> ha, hb;
    for (int i = 0; i < 480; ++i)
    {
        a.step (ha);
        b.step (hb);
    }
    ASSERT_EQ (ha.size(), hb.size());
    for (size_t i = 0; i < ha.size(); ++i)
    {
        EXPECT_EQ (ha[i].zone, hb[i].zone);
        EXPECT_EQ (ha[i].velocity, hb[i].velocity);
        EXPECT_GE (ha[i].zone, 0);
        EXPECT_LT (ha[i].zone, 8);
        EXPECT_GE (ha[i].velocity, 0.0);
        EXPECT_LE (ha[i].velocity, 1.0);
    }
    for (const auto& ball : a.balls)
    {
        EXPECT_GE (ball.x, 0.025);
        EXPECT_LE (ball.x, 0.975);
        EXPECT_GE (ball.y, 0.025);
        EXPECT_LE (ball.y, 0.975);
    }
}
