/*
 * Draws a gain curve and lets the mouse reshape it, in coordinates where x and gain both run from
 * 0 to 1. A drag works on a copy, dragCurve, which paint() shows in place of the curve; mouseUp()
 * commits it, so onChange fires once per drag and not at each move. Alt+click and double-click
 * edit the curve directly and notify at once.
 */
#include "mixeditor/CurveEditor.h"

#include <algorithm>
#include <cmath>

CurveEditor::CurveEditor (juce::Colour c) : colour (c)
{
    curve.points = { { 0.0, 1.0 }, { 1.0, 1.0 } };
    setTooltip (juce::String (
        juce::CharPointer_UTF8 ("Drag to shape \xc2\xb7 double-click to add a point \xc2\xb7 Alt+click a point to delete it")));
}

juce::Point<double> CurveEditor::normalised (juce::Point<float> p) const
{
    // The inverse of toScreen in paint(), with the same 3 pixel margin above and below: at height
    // 66, y = 3 is gain 1 and y = 63 is gain 0. The result isn't clamped, so a pointer outside the
    // component gives values beyond 0 to 1.
    const auto nx = p.x / (float) std::max (getWidth(), 1);
    const auto ny = 1.0f - (p.y - 3.0f) / (float) std::max (getHeight() - 6, 1);
    return { (double) nx, (double) ny };
}

std::optional<std::pair<int, double>> CurveEditor::nearest (const tunelark::GainCurve& c, juce::Point<double> at)
{
    std::optional<std::pair<int, double>> best;
    for (size_t i = 0; i < c.points.size(); ++i)
    {
        // Distance is in normalised units, so a hit radius is an ellipse on screen: 0.15 in a 200
        // by 66 editor reaches 30 pixels sideways but 9 up or down.
        const auto d = std::hypot (c.points[i].x - at.x, c.points[i].gain - at.y);
        if (!best.has_value() || d < best->second)
            best = std::make_pair ((int) i, d);
    }
    return best;
}

double CurveEditor::valueAt (const tunelark::GainCurve& c, double x)
{
    // A curve that yields no value is shown at full gain.
    return c.valueAt (x).value_or (1.0);
}

void CurveEditor::notify()
{
    repaint();
    if (onChange)
        onChange (curve);
}

void CurveEditor::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void CurveEditor::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // Drops what an earlier gesture may have left, so the next drag picks its point anew.
    dragIndex.reset();
    dragCurve.reset();
    if (!e.mods.isAltDown())
        return;

    const auto hit = nearest (curve, normalised (e.position));
    if (!hit.has_value() || hit->second > 0.15)
        return;
    // The end points stay, so the curve always spans the whole transition.
    if (hit->first != 0 && hit->first != (int) curve.points.size() - 1)
        curve.points.erase (curve.points.begin() + hit->first);
    notify();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isAltDown() || e.getDistanceFromDragStart() < 1)
        return;

    // Later moves go on from the working copy, which keeps a point added by this drag and the
    // index that refers to it.
    auto copy = dragCurve.has_value() ? *dragCurve : curve;
    if (!dragIndex.has_value())
    {
        // The point is chosen by where the button went down, not where the pointer is now, so a
        // fast first move still grabs the point that was pressed.
        const auto press = normalised (e.mouseDownPosition);
        const auto hit = nearest (copy, press);
        if (hit.has_value() && hit->second <= 0.18)
            dragIndex = hit->first;
        else
            dragIndex = copy.addPoint (press.x);
    }

    const auto n = (int) copy.points.size();
    if (*dragIndex >= 0 && *dragIndex < n)
    {
        const auto i = *dragIndex;
        const auto at = normalised (e.position);
        auto& p = copy.points[(size_t) i];
        p.gain = std::clamp (at.y, 0.0, 1.0);
        // The ends move only in gain. An inner point stops at its neighbours, so the points stay
        // sorted and dragIndex stays valid: between 0.25 and 0.75, a pointer at 0.9 gives 0.75.
        // Sharing a neighbour's x is allowed and makes a step.
        if (i == 0)
            p.x = 0.0;
        else if (i == n - 1)
            p.x = 1.0;
        else
            p.x = std::clamp (at.x, copy.points[(size_t) i - 1].x, copy.points[(size_t) i + 1].x);
    }
    dragCurve = std::move (copy);
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent&)
{
    // Without a drag there is no working copy, and a plain click changes and reports nothing.
    if (dragCurve.has_value())
    {
        curve = std::move (*dragCurve);
        dragCurve.reset();
        dragIndex.reset();
        notify();
    }
    dragIndex.reset();
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto at = normalised (e.position);
    // A double-click close to an existing point adds none, which avoids stacking points on one
    // another.
    if (const auto hit = nearest (curve, at); hit.has_value() && hit->second <= 0.12)
        return;
    curve.addPoint (at.x, at.y);
    notify();
}

void CurveEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (hover ? 0x17ffffffu : 0x0dffffffu));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (juce::Colour (0x0fffffffu));
    g.fillRect (0.0f, h / 2, w, 1.0f);

    const auto& shown = dragCurve.has_value() ? *dragCurve : curve;
    const auto toScreen = [&] (double x, double gain) { return juce::Point<float> ((float) x * w, (h - 6) * (float) (1 - gain) + 3); };

    juce::Path path;
    // Sampled at 61 places and joined by straight lines, so a step appears as a slope one sixtieth
    // of the width wide.
    for (int i = 0; i <= 60; ++i)
    {
        const auto x = i / 60.0;
        const auto p = toScreen (x, valueAt (shown, x));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (hover || dragIndex.has_value())
        for (size_t i = 0; i < shown.points.size(); ++i)
        {
            const auto p = toScreen (shown.points[i].x, shown.points[i].gain);
            const auto dragged = dragIndex.has_value() && *dragIndex == (int) i;
            const auto r = dragged ? 4.5f : 3.5f;
            g.setColour (dragged ? juce::Colours::white : colour);
            g.fillEllipse (p.x - r, p.y - r, 2 * r, 2 * r);
        }
}
