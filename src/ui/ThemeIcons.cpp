/*
 * Turns an icon's kind number into a vector path and paints it at the size of the caller's
 * rectangle. iconPath picks a case and chains Pen calls that append to one juce::Path, on a grid
 * where y points down. drawIcon scales and centres that path, then asks isFilledIcon whether to
 * fill or stroke it. All three take the same kind number, so a new kind needs a case in iconPath,
 * and one in isFilledIcon too if it is a solid shape. Nothing is cached: the path is built anew at
 * each draw.
 */
#include "ui/Theme.h"

#include <cmath>

namespace Theme
{
namespace
{
    // Small builder so each icon reads like its drawing: move, line, curves,
    // shapes, all in grid units.
    struct Pen
    {
        // Open strokes and whole shapes gather in this single path, so an icon is transformed once
        // and painted in one go, in one colour.
        juce::Path p;

        // Starts a new stroke and leaves the last one open. L, Q and C carry on from wherever the
        // path ended, so a run of lines has to begin with M, while E, R, RR and T bring their own
        // closed outline and need none.
        Pen& M (float x, float y)
        {
            p.startNewSubPath (x, y);
            return *this;
        }
        Pen& L (float x, float y)
        {
            p.lineTo (x, y);
            return *this;
        }
        // The control point comes first and the end point last, as in C. After M (15, 9), Q (17,
        // 12, 15, 15) bows out to x = 16, half way to its control point, and ends at (15, 15).
        Pen& Q (float cx, float cy, float x, float y)
        {
            p.quadraticTo (cx, cy, x, y);
            return *this;
        }
        Pen& C (float c1x, float c1y, float c2x, float c2y, float x, float y)
        {
            p.cubicTo (c1x, c1y, c2x, c2y, x, y);
            return *this;
        }
        // Joins the stroke back to its M, so the meeting point becomes a corner instead of two
        // loose ends.
        Pen& Z()
        {
            p.closeSubPath();
            return *this;
        }
        Pen& E (float x, float y, float w, float h)
        {
            p.addEllipse (x, y, w, h);
            return *this;
        }
        Pen& R (float x, float y, float w, float h)
        {
            p.addRectangle (x, y, w, h);
            return *this;
        }
        Pen& RR (float x, float y, float w, float h, float corner)
        {
            p.addRoundedRectangle (x, y, w, h, corner);
            return *this;
        }
        Pen& T (float x1, float y1, float x2, float y2, float x3, float y3)
        {
            p.addTriangle (x1, y1, x2, y2, x3, y3);
            return *this;
        }
        // Eight strokes around the centre, every 45 degrees from 3 o'clock clockwise.
        Pen& ticks (float inner, float outer)
        {
            // k = 2 is 90 degrees, which points down because y grows downwards: with inner 6 and
            // outer 9.5 that stroke runs from (12, 18) to (12, 21.5). Each stroke opens with M, so
            // ticks can follow any shape in a chain.
            for (int k = 0; k < 8; ++k)
            {
                const auto a = juce::degreesToRadians ((float) k * 45.0f);
                M (12.0f + inner * std::cos (a), 12.0f + inner * std::sin (a));
                L (12.0f + outer * std::cos (a), 12.0f + outer * std::sin (a));
            }
            return *this;
        }
    };
} // namespace

// The kinds listed are built from closed shapes alone. A kind made of bare lines, such as plus,
// encloses no area and would vanish if it were filled, so anything not listed here is stroked.
bool isFilledIcon (int kind)
{
    switch (kind)
    {
        case Icon::play:
        case Icon::pause:
        case Icon::stop:
        case Icon::backToStart:
        case Icon::dot:
        case Icon::star:
        case Icon::skipToEnd: return true;
        default: return false;
    }
}

// drawIcon puts grid point (12, 12) in the middle of its area, so a drawing looks centred only if
// it balances around that point; plus, for one, runs from 5 to 19 both ways.
juce::Path iconPath (int kind)
{
    Pen d;
    switch (kind)
    {
        case Icon::plus: d.M (12, 5).L (12, 19).M (5, 12).L (19, 12); break;
        case Icon::import: d.RR (4, 9, 16, 11, 2).M (12, 3).L (12, 14).M (8.5f, 10.5f).L (12, 14).L (15.5f, 10.5f); break;
        case Icon::playlist:
            d.M (4, 7).L (15, 7).M (4, 12).L (15, 12).M (4, 17).L (11, 17).M (18, 5).L (18, 17).E (14.5f, 15.5f, 4, 4);
            break;
        case Icon::grooveTab: d.RR (6, 6, 12, 12, 1.5f).M (2, 9).L (2, 15).M (22, 9).L (22, 15); break;
        case Icon::dial: d.E (6, 6, 12, 12).M (12, 12).L (12, 8).ticks (8.5f, 10.5f); break;
        // The box of the triangle sits right of centre (x 8 to 19), but its centroid is at (8 + 8
        // + 19) / 3 = 11.67, close to the middle.
        case Icon::play: d.T (8, 5, 8, 19, 19, 12); break;
        case Icon::pause: d.R (7, 5, 3.5f, 14).R (13.5f, 5, 3.5f, 14); break;
        case Icon::stop: d.RR (6, 6, 12, 12, 1.5f); break;
        // The mirror image of skipToEnd, each x being 24 minus the other's, so a change to one
        // belongs in both.
        case Icon::backToStart: d.R (5, 5, 2.5f, 14).T (19, 5, 19, 19, 8.5f, 12); break;
        case Icon::search: d.E (4, 4, 12, 12).M (14.5f, 14.5f).L (20, 20); break;
        case Icon::help: d.M (8.5f, 9).C (8.5f, 4.5f, 15.5f, 4.5f, 15.5f, 9).C (15.5f, 12, 12, 12, 12, 15).E (11, 18, 2, 2); break;
        case Icon::globe: d.E (3, 3, 18, 18).E (8, 3, 8, 18).M (3, 12).L (21, 12); break;
        case Icon::libraryTab: d.M (9, 17).L (9, 5).L (19, 3).L (19, 15).E (4.5f, 15, 5, 4).E (14.5f, 13, 5, 4); break;
        case Icon::magicWand:
            d.M (4, 20).L (15, 9);
            d.M (16.5f, 4).L (19.5f, 4).M (18, 2.5f).L (18, 5.5f);
            d.M (18.5f, 9).L (21.5f, 9).M (20, 7.5f).L (20, 10.5f);
            d.M (11.5f, 3).L (14.5f, 3).M (13, 1.5f).L (13, 4.5f);
            break;
        case Icon::quarters: d.RR (4, 4, 16, 16, 2).M (12, 4).L (12, 20).M (4, 12).L (20, 12); break;
        case Icon::speaker:
            d.M (4, 9).L (8, 9).L (12, 5).L (12, 19).L (8, 15).L (4, 15).Z();
            d.M (15, 9).Q (17, 12, 15, 15).M (18, 6.5f).Q (22, 12, 18, 17.5f);
            break;
        case Icon::chevronsUpDown: d.M (8, 9.5f).L (12, 5.5f).L (16, 9.5f).M (8, 14.5f).L (12, 18.5f).L (16, 14.5f); break;
        case Icon::arrowDown: d.M (12, 4).L (12, 20).M (6, 14).L (12, 20).L (18, 14); break;
        // The dot is a small ring of radius 0.8. It looks solid because the stroke is wide enough
        // to close the hole: at 24 pixels and stroke width 1.8, half the stroke is 0.9.
        case Icon::warning: d.M (12, 3).L (22, 20).L (2, 20).Z().M (12, 9).L (12, 14).E (11.2f, 16.2f, 1.6f, 1.6f); break;
        case Icon::check: d.M (5, 12.5f).L (10, 17.5f).L (19, 7); break;
        case Icon::ring: d.E (4, 4, 16, 16); break;
        case Icon::bin: d.M (4, 6).L (20, 6).M (9, 6).L (9, 3.5f).L (15, 3.5f).L (15, 6).M (6, 6).L (7, 20).L (17, 20).L (18, 6); break;
        case Icon::headphones: d.M (4, 15).C (4, 2, 20, 2, 20, 15).RR (3, 13, 4, 7, 1.5f).RR (17, 13, 4, 7, 1.5f); break;
        case Icon::gear: d.E (8, 8, 8, 8).ticks (6, 9.5f); break;
        case Icon::padlock: d.RR (5, 11, 14, 10, 2).M (8, 11).C (8, 3, 16, 3, 16, 11); break;
        case Icon::dot: d.E (5, 5, 14, 14); break;
        case Icon::link: d.RR (3, 9, 10, 6, 3).RR (11, 9, 10, 6, 3); break;
        case Icon::mixEditorTab:
            d.M (3, 10).L (3, 14).M (6, 7).L (6, 17).M (9, 4).L (9, 20).M (12, 8).L (12, 16);
            d.M (15, 5).L (15, 19).M (18, 9).L (18, 15).M (21, 10.5f).L (21, 13.5f);
            break;
        case Icon::arrowRight: d.M (4, 12).L (20, 12).M (14, 6).L (20, 12).L (14, 18); break;
        case Icon::liveDecksTab:
            d.E (10, 10, 4, 4);
            d.M (7.5f, 7.5f).Q (4.5f, 12, 7.5f, 16.5f).M (16.5f, 7.5f).Q (19.5f, 12, 16.5f, 16.5f);
            // The control points at -0.5 and 24.5 lie off the grid, but the curves reach only half
            // way to them: 0.5 * 4.5 + 0.5 * -0.5 = 2 on the left, and 22 on the right.
            d.M (4.5f, 4.5f).Q (-0.5f, 12, 4.5f, 19.5f).M (19.5f, 4.5f).Q (24.5f, 12, 19.5f, 19.5f);
            break;
        case Icon::heart:
            // One closed loop from the bottom tip, up the left side to the notch at (12, 8) and
            // down the right. The right half repeats the left with x turned into 24 - x, so the
            // two lines have to change together.
            d.M (12, 20).C (2, 13, 3, 4, 8, 4.5f).C (10.5f, 4.8f, 12, 7, 12, 8);
            d.C (12, 7, 13.5f, 4.8f, 16, 4.5f).C (21, 4, 22, 13, 12, 20).Z();
            break;
        case Icon::person: d.E (8.5f, 3.5f, 7, 7).M (4.5f, 20.5f).C (4.5f, 12, 19.5f, 12, 19.5f, 20.5f).Z(); break;
        case Icon::knob: d.E (3.5f, 3.5f, 17, 17).E (10.5f, 10.5f, 3, 3).M (12, 3.5f).L (12, 7); break;
        case Icon::padsTab: d.RR (4, 4, 7, 7, 1.5f).RR (13, 4, 7, 7, 1.5f).RR (4, 13, 7, 7, 1.5f).RR (13, 13, 7, 7, 1.5f); break;
        case Icon::download: d.M (12, 3).L (12, 15).M (7, 10).L (12, 15).L (17, 10).M (4, 15).L (4, 20).L (20, 20).L (20, 15); break;
        case Icon::megaphone:
            d.M (3, 10).L (8, 10).L (19, 4).L (19, 20).L (8, 14).L (3, 14).Z().M (7, 14).L (9, 20).L (12, 20).L (11, 15.5f);
            break;
        case Icon::beacon:
            d.M (6, 19).L (6, 12).C (6, 5, 18, 5, 18, 12).L (18, 19).Z().M (3, 20.5f).L (21, 20.5f);
            d.M (12, 1.5f).L (12, 3).M (3.5f, 5).L (5, 6.5f).M (20.5f, 5).L (19, 6.5f);
            break;
        case Icon::sun: d.E (8, 8, 8, 8).ticks (6.5f, 10.5f); break;
        case Icon::arrowUp: d.M (12, 21).L (12, 4).M (5, 11).L (12, 4).L (19, 11); break;
        case Icon::bomb: d.E (3.5f, 7.5f, 14, 14).M (14, 9).L (17, 6).M (17, 6).Q (19, 2, 22, 3); break;
        case Icon::folder: d.M (3, 6).L (9, 6).L (11, 8).L (21, 8).L (21, 19).L (3, 19).Z(); break;
        case Icon::star:
            // The top point, which is also what i = 0 would give: radius 10 straight up from the
            // star's centre at (12, 12.5). The loop can therefore start at 1 and leave the last
            // edge to Z.
            d.M (12, 2.5f);
            for (int i = 1; i <= 9; ++i)
            {
                // Odd steps are the inner corners and even ones the tips, 36 degrees apart. i = 5
                // gives 5 * 36 - 90 = 90 degrees at radius 4.2, the inner corner straight below
                // the centre at (12, 16.7).
                const auto r = (i % 2 == 1) ? 4.2f : 10.0f;
                const auto a = juce::degreesToRadians ((float) i * 36.0f - 90.0f);
                d.L (12.0f + r * std::cos (a), 12.5f + r * std::sin (a));
            }
            d.Z();
            break;
        case Icon::vocals:
            d.RR (9, 2.5f, 6, 11, 3).M (6, 10.5f).C (6, 18, 18, 18, 18, 10.5f).M (12, 16.5f).L (12, 21).M (8.5f, 21).L (15.5f, 21);
            break;
        case Icon::drums:
            d.E (3.5f, 8, 17, 6).M (3.5f, 11).L (3.5f, 17).C (3.5f, 21.5f, 20.5f, 21.5f, 20.5f, 17).L (20.5f, 11);
            d.M (6, 2.5f).L (11, 9).M (18, 2.5f).L (13, 9);
            break;
        case Icon::bass:
            d.M (4.5f, 8.5f).C (4.5f, 2.5f, 15.5f, 1.5f, 15.5f, 9).C (15.5f, 15, 10.5f, 19, 4, 21.5f);
            d.E (4, 7, 3, 3).E (18.5f, 5.5f, 2.2f, 2.2f).E (18.5f, 11, 2.2f, 2.2f);
            break;
        case Icon::guitar: d.E (2.5f, 11.5f, 10, 10).E (6.5f, 15.5f, 2, 2).M (10.5f, 13.5f).L (19, 5).RR (17.5f, 1.5f, 5, 5, 1.2f); break;
        case Icon::piano:
            d.RR (2.5f, 4.5f, 19, 15, 2).M (7.25f, 13).L (7.25f, 19.5f).M (12, 13).L (12, 19.5f).M (16.75f, 13).L (16.75f, 19.5f);
            // Each short key is centred on a dividing line, as in 5.6 + 3.3 / 2 = 7.25, and ends
            // at y = 4.5 + 8.5 = 13, where the lines begin.
            d.R (5.6f, 4.5f, 3.3f, 8.5f).R (10.4f, 4.5f, 3.3f, 8.5f).R (15.1f, 4.5f, 3.3f, 8.5f);
            break;
        case Icon::sparkle: d.M (12, 2.5f).Q (13, 11, 21.5f, 12).Q (13, 13, 12, 21.5f).Q (11, 13, 2.5f, 12).Q (11, 11, 12, 2.5f).Z(); break;
        case Icon::chevronDown: d.M (7, 10).L (12, 15).L (17, 10); break;
        case Icon::skipToEnd: d.R (16.5f, 5, 2.5f, 14).T (5, 5, 5, 19, 15.5f, 12); break;
        case Icon::minus: d.M (6, 12).L (18, 12); break;
        case Icon::fitWidth:
            d.M (4, 6).L (4, 18).M (20, 6).L (20, 18).M (7.5f, 12).L (16.5f, 12);
            d.M (10.5f, 9).L (7.5f, 12).L (10.5f, 15).M (13.5f, 9).L (16.5f, 12).L (13.5f, 15);
            break;
        // Icon::count and any number outside the list end here with the path still empty, which
        // drawIcon takes as nothing to draw.
        default: break;
    }
    return d.p;
}

void drawIcon (juce::Graphics& g, int kind, juce::Rectangle<float> area, juce::Colour colour, float strokeWidth)
{
    auto path = iconPath (kind);
    if (path.isEmpty())
        return;

    // The smaller side decides, so an icon never spreads past the short side of a long area: 40 x
    // 18 gives 18 / 24 = 0.75 and an 18 pixel icon in the middle.
    const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;
    // Scaling comes first and the shift second, so the shift is in target units: x = 12 becomes 12
    // * s, and adding centre - 12 * s lands it on the centre.
    path.applyTransform (juce::AffineTransform::scale (s).translated (area.getCentreX() - 12.0f * s, area.getCentreY() - 12.0f * s));
    g.setColour (colour);
    // The path is already at its final size, so the stroke is scaled separately, with a floor that
    // keeps small icons from turning faint. At 18 pixels 0.9 * 0.75 is raised to 1 and strokeWidth
    // counts as pixels; at 48 it is multiplied by 1.8. Filled kinds ignore strokeWidth.
    if (isFilledIcon (kind))
        g.fillPath (path);
    else
        g.strokePath (path, juce::PathStrokeType (juce::jmax (0.9f * s, 1.0f) * strokeWidth, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
}
} // namespace Theme
