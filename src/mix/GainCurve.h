#pragma once

#include <optional>
#include <vector>

namespace tunelark
{
// A gain over a position: a list of (x, gain) points kept in order of x.
// Points with equal x keep their order and make a step from the first gain to
// the second. In a transition x runs 0..1 over its length; in stem automation
// and automation lanes x is in bars from the entry's start. Gains run 0..1.
struct GainCurve
{
    struct Point
    {
        double x = 0;
        double gain = 1;
        bool operator== (const Point& other) const { return x == other.x && gain == other.gain; }
    };

    std::vector<Point> points;

    GainCurve() = default;
    // The points, stable-sorted by x; no value is changed.
    explicit GainCurve (std::vector<Point> unsorted);

    // The curve's gain at x: the first gain at or before the first point, the
    // last at or after the last, straight lines between; at a step the later
    // point's gain. Nothing for a curve without points (callers use 1).
    std::optional<double> valueAt (double x) const;

    // Inserts a point for the transition curve editor, never exactly at 0 or 1;
    // without a gain it takes the curve's value there. Gives the new index.
    int addPoint (double x, std::optional<double> gain = std::nullopt);

    // Draws one point of a lane: points closer than the tolerance in x go.
    int setPoint (double x, double gain, double tolerance);

    // One step of freehand drawing: what lies strictly between the two
    // positions goes, then a point is set at toX.
    int erasePointsBetween (double fromX, double toX, double gain, double tolerance);

    // Drags a point, keeping it at least `gap` from its neighbours in x.
    static void movePoint (std::vector<Point>& points, int index, double x, double gain, double gap);

    // A cleaned copy: stable-sorted by x, x at least 0, gains within 0..1.
    static GainCurve sanitised (std::vector<Point> points);

    bool operator== (const GainCurve& other) const { return points == other.points; }
    bool operator!= (const GainCurve& other) const { return !operator== (other); }

private:
    int insertSorted (Point point);
};
} // namespace tunelark
