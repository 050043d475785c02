#include "ui/LayoutCheck.h"

#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace uitest
{
namespace
{
    using Box = juce::Rectangle<float>;

    // Paints like the software renderer and tells who is told to draw each glyph.
    class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

        std::function<void (int glyph, const juce::Font&, const juce::AffineTransform& user, const juce::AffineTransform& device,
                            juce::Rectangle<int> clip)>
            onGlyph;

        void drawGlyph (int glyph, const juce::AffineTransform& t) override
        {
            if (onGlyph)
                onGlyph (glyph, getFont(), t, toImage(), getClipBounds());
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
        }

        // A transparency layer draws into an image of its own, placed where the clip was.
        void beginTransparencyLayer (float opacity) override
        {
            const auto at = stack->clip != nullptr ? stack->clip->getClipBounds().getPosition() : juce::Point<int>();
            layers.push_back (layers.empty() ? at : layers.back() + at);
            juce::LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
        }

        void endTransparencyLayer() override
        {
            juce::LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();
            if (!layers.empty())
                layers.pop_back();
        }

    private:
        std::vector<juce::Point<int>> layers;

        juce::AffineTransform toImage() const
        {
            const auto t = stack->transform.getTransform();
            return layers.empty() ? t : t.translated (layers.back().toFloat());
        }
    };

    // Which character each glyph of a typeface stands for, for the texts of faults.
    juce::juce_wchar characterOf (const juce::Font& font, int glyph)
    {
        static std::map<juce::Typeface*, std::pair<juce::Typeface::Ptr, std::map<int, juce::juce_wchar>>> tables;
        auto face = font.getTypefacePtr();
        auto& entry = tables[face.get()];
        if (entry.first == nullptr)
        {
            entry.first = face;
            juce::Font f (face);
            std::vector<juce::juce_wchar> chars;
            for (juce::juce_wchar c = 33; c < 127; ++c)
                chars.push_back (c);
            for (juce::juce_wchar c : { 0xb7, 0x2026, 0xd7, 0x2022, 0x2013, 0x2014, 0xb0, 0x25b6, 0x2192, 0x2190, 0x266a })
                chars.push_back (c);
            // Hebrew and Arabic letters, so a right-to-left line reads as what it shows.
            for (juce::juce_wchar c = 0x5d0; c <= 0x5ea; ++c)
                chars.push_back (c);
            for (juce::juce_wchar c = 0x621; c <= 0x64a; ++c)
                chars.push_back (c);
            for (auto c : chars)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                f.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
                if (glyphs.size() == 1 && !entry.second.count (glyphs[0]))
                    entry.second[glyphs[0]] = c;
            }
        }
        const auto found = entry.second.find (glyph);
        return found == entry.second.end() ? juce::juce_wchar ('?') : found->second;
    }

    // A line of glyphs drawn by one component in one font.
    struct Run
    {
        const juce::Component* owner = nullptr;
        juce::String text;
        std::vector<Box> glyphs; // ink, in the root's pixels
        Box bounds;
        float height = 0.0f; // font height in the root's pixels
        float squeeze = 1.0f;
        bool clipped = false;
        bool listed = false; // a row of a list, which shortens long names by design and widens with its column
        bool cutInList = false; // a listed line cut by the top or bottom of the view it shows in
        juce::Typeface* face = nullptr;
        float baseline = 0.0f, end = 0.0f, pen = -1.0e9f;
        // The last piece of the line after a gap wider than a word space
        // (texts of neighbouring cells run on as one line): where it starts
        // in the text and where it shows.
        int lastPieceStart = 0;
        Box lastPiece;
    };

    struct Seen
    {
        juce::Component* component;
        juce::Rectangle<int> area; // what shows of it, in the root's pixels
        bool scrolled;             // inside a viewport's content, which may be cut at the viewport's edge
        juce::Rectangle<int> drawn = {}; // all of it as drawn, in the root's pixels (after every transform)
    };

    bool isViewedContent (const juce::Component& c)
    {
        auto* holder = c.getParentComponent();
        auto* viewport = holder != nullptr ? dynamic_cast<juce::Viewport*> (holder->getParentComponent()) : nullptr;
        return viewport != nullptr && viewport->getViewedComponent() == &c;
    }

    bool insideScrollBar (const juce::Component& c)
    {
        for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (dynamic_cast<const juce::ScrollBar*> (p) != nullptr)
                return true;
        return false;
    }

    bool isControl (const juce::Component& c)
    {
        return dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr ||
               dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr ||
               dynamic_cast<const juce::ListBox*> (&c) != nullptr;
    }

    juce::String tooltipOf (const juce::Component& c)
    {
        if (auto* client = dynamic_cast<const juce::TooltipClient*> (&c))
            return const_cast<juce::TooltipClient*> (client)->getTooltip();
        return {};
    }

    // The text a component means to show in full, where it says so.
    juce::String intendedText (const juce::Component& c)
    {
        if (auto* tab = dynamic_cast<const ScreenTab*> (&c))
            return tab->compact ? juce::String() : tab->caption;
        if (auto* chip = dynamic_cast<const ChromeButton*> (&c))
            return chip->label;
        if (auto* pad = dynamic_cast<const PadButton*> (&c))
            return pad->caption;
        if (auto* label = dynamic_cast<const juce::Label*> (&c))
            return label->isBeingEdited() ? juce::String() : label->getText();
        if (auto* box = dynamic_cast<const juce::ComboBox*> (&c))
            return box->getText();
        if (auto* button = dynamic_cast<const juce::Button*> (&c))
            return button->getButtonText();
        return {};
    }

    bool isRightToLeftLetter (juce::juce_wchar c)
    {
        return c >= 0x590 && c <= 0x6ff;
    }

    // Letters and digits only, in lower case: what a reader compares.
    juce::String letters (const juce::String& s)
    {
        juce::String out;
        for (auto c : s.toLowerCase())
            if (juce::CharacterFunctions::isLetterOrDigit (c) || isRightToLeftLetter (c))
                out << juce::String::charToString (c);
        return out;
    }

    // What a cut line shows of its text, without the marks of the cut.
    juce::String withoutEllipsis (const juce::String& s)
    {
        return s.replace ("...", " ").replace (juce::String::charToString (0x2026), " ");
    }

    bool isCut (const juce::String& shown)
    {
        return shown.endsWith ("...") || shown.startsWith ("...");
    }

    bool hasRightToLeft (const juce::String& s)
    {
        for (auto c : s)
            if (isRightToLeftLetter (c))
                return true;
        return false;
    }

    // Whether a tooltip tells the whole of what a cut line shows. A line
    // holding right-to-left letters is set in display order: its letters are
    // looked for whatever their order.
    bool tells (const juce::String& tooltip, const juce::String& shown)
    {
        const auto wanted = letters (withoutEllipsis (shown));
        if (tooltip.isEmpty())
            return false;
        if (!hasRightToLeft (wanted))
            return letters (tooltip).contains (wanted);
        std::map<juce::juce_wchar, int> left;
        for (auto c : letters (tooltip))
            ++left[c];
        for (auto c : wanted)
            if (--left[c] < 0)
                return false;
        return true;
    }

    // The line of a tooltip that tells what a cut line shows.
    juce::String lineTelling (const juce::String& tooltip, const juce::String& shown)
    {
        for (const auto& line : juce::StringArray::fromLines (tooltip))
            if (tells (line, shown))
                return line;
        return juce::StringArray::fromLines (tooltip)[0];
    }

    // The first letter of a text as it reads.
    juce::juce_wchar firstLetter (const juce::String& s)
    {
        const auto l = letters (s);
        return l.isEmpty() ? 0 : l[0];
    }

    // The framework shortens with three full stops; a written "…" is the author's.
    bool endsWithEllipsis (const juce::String& s)
    {
        return s.endsWith ("...");
    }

    bool isAncestor (const juce::Component* a, const juce::Component* b)
    {
        return a != nullptr && b != nullptr && a->isParentOf (b);
    }

    bool overlaps (Box a, Box b, float by = 1.0f)
    {
        const auto i = a.getIntersection (b);
        return i.getWidth() > by && i.getHeight() > by;
    }

    juce::String quoted (const juce::String& s)
    {
        return "\"" + s + "\"";
    }

    class Walker
    {
    public:
        Walker (juce::Component& r, const LayoutLimits& l, std::function<void (juce::Graphics&)> d = {})
            : root (r), limits (l), draw (std::move (d))
        {
        }

        LayoutCheck run()
        {
            LayoutCheck check;
            check.picture = juce::Image (juce::Image::ARGB, juce::jmax (1, root.getWidth()), juce::jmax (1, root.getHeight()), true);
            picture = &check.picture;
            {
                RecordingContext context (check.picture);
                context.onGlyph = [this] (int glyph, const juce::Font& font, const juce::AffineTransform& user,
                                          const juce::AffineTransform& device, juce::Rectangle<int> clip)
                { addGlyph (glyph, font, user, device, clip); };
                juce::Graphics g (context);
                if (draw)
                {
                    seen.push_back ({ &root, root.getLocalBounds(), false });
                    painting = &root;
                    draw (g);
                }
                else
                    paintTree (root, g, root.getLocalBounds(), false);
            }
            checkControls();
            checkTexts();
            check.faults = faults;
            for (const auto& r : runs)
            {
                check.texts.add (r.text);
                check.painters.push_back (r.owner);
                if (r.listed && !r.glyphs.empty())
                    check.listed.push_back ({ r.text, r.owner, !r.cutInList });
            }
            return check;
        }

    private:
        juce::Component& root;
        LayoutLimits limits;
        std::function<void (juce::Graphics&)> draw;
        juce::Component* painting = nullptr;
        const juce::Image* picture = nullptr;
        bool paintingScrolled = false;
        std::vector<Seen> seen;
        std::vector<Run> runs;
        juce::StringArray faults;

        void fault (const juce::String& s) { faults.addIfNotAlreadyThere (s); }

        // The tooltip over a line where it is drawn, as the tooltip window
        // finds it (the component under the pointer, no parent of it): one
        // that depends on the point, a list row's (a table's for the cell's
        // column), or the drawing component's own.
        juce::String tooltipAt (const Run& r, bool atLastPiece = false) const
        {
            const auto centre = (atLastPiece && !r.lastPiece.isEmpty() ? r.lastPiece : r.bounds).getCentre().roundToInt();
            if (auto* pointed = dynamic_cast<const TooltipAtPoint*> (r.owner))
                return const_cast<TooltipAtPoint*> (pointed)->getTooltipAt (r.owner->getLocalPoint (&root, centre));
            for (auto* c = r.owner; c != nullptr; c = c->getParentComponent())
                if (auto* list = dynamic_cast<const juce::ListBox*> (c))
                {
                    const auto at = c->getLocalPoint (&root, centre);
                    const int row = list->getRowContainingPosition (at.x, at.y);
                    if (row < 0)
                        return {};
                    if (auto* table = dynamic_cast<const juce::TableListBox*> (list))
                    {
                        const int column = table->getHeader().getColumnIdAtX (at.x);
                        return table->getModel() != nullptr && column != 0 ? table->getModel()->getCellTooltip (row, column)
                                                                           : juce::String();
                    }
                    auto* model = list->juce::ListBox::getModel();
                    return model != nullptr ? model->getTooltipForRow (row) : juce::String();
                }
            return tooltipOf (*r.owner);
        }

        // Lines earlier components drew that this one may paint over: their
        // pixels as they were before it paints.
        struct Under
        {
            size_t run;
            juce::Rectangle<int> area;
            juce::Image before;
        };

        std::vector<Under> linesUnder (const juce::Component& c, juce::Rectangle<int> area, const juce::Image& picture) const
        {
            std::vector<Under> under;
            // A veil over everything (a sheet's) dims what it covers on purpose.
            if (&c == &root || area.contains (root.getLocalBounds()))
                return under;
            for (size_t i = 0; i < runs.size(); ++i)
            {
                const auto& r = runs[i];
                if (r.owner == &c || r.glyphs.empty())
                    continue;
                const auto where = r.bounds.getSmallestIntegerContainer().getIntersection (area).getIntersection (picture.getBounds());
                if (!where.isEmpty())
                    under.push_back ({ i, where, picture.getClippedImage (where).createCopy() });
            }
            return under;
        }

        void checkPaintedOver (const juce::Component& c, const std::vector<Under>& under, const juce::Image& picture)
        {
            for (const auto& u : under)
            {
                const auto& r = runs[u.run];
                int inked = 0, changed = 0;
                const juce::Image::BitmapData before (u.before, juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData after (picture, u.area.getX(), u.area.getY(), u.area.getWidth(), u.area.getHeight());
                for (int y = 0; y < u.area.getHeight(); ++y)
                    for (int x = 0; x < u.area.getWidth(); ++x)
                    {
                        const juce::Point<float> p ((float) (u.area.getX() + x) + 0.5f, (float) (u.area.getY() + y) + 0.5f);
                        bool onGlyph = false;
                        for (const auto& glyph : r.glyphs)
                            onGlyph = onGlyph || glyph.contains (p);
                        if (!onGlyph)
                            continue;
                        ++inked;
                        const auto a = before.getPixelColour (x, y), b = after.getPixelColour (x, y);
                        const int d = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                                      std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha());
                        changed += d > 60 ? 1 : 0;
                    }
                if (inked > 0 && changed * 5 > inked)
                    fault (quoted (r.text) + " (" + describe (*r.owner) + ") is painted over by " + describe (c));
            }
        }

        void paintTree (juce::Component& c, juce::Graphics& g, juce::Rectangle<int> area, bool scrolled)
        {
            seen.push_back ({ &c, area, scrolled, root.getLocalArea (&c, c.getLocalBounds()) });
            {
                const auto under = linesUnder (c, area, *picture);
                {
                    juce::Graphics::ScopedSaveState state (g);
                    painting = &c;
                    paintingScrolled = scrolled;
                    c.paint (g);
                }
                checkPaintedOver (c, under, *picture);
            }
            for (auto* child : c.getChildren())
            {
                if (!child->isVisible())
                    continue;
                const bool viewed = isViewedContent (*child);
                // A list's rows run on past the part of its content that shows.
                const auto inParent = child->getBoundsInParent();
                if (!viewed && !scrolled && !inParent.isEmpty() && !c.getLocalBounds().contains (inParent))
                    fault (describe (*child) + " at " + inParent.toString() + " sticks out of its parent, " + juce::String (c.getWidth()) +
                           " x " + juce::String (c.getHeight()));
                const auto childArea = area.getIntersection (root.getLocalArea (child, child->getLocalBounds()));
                juce::Graphics::ScopedSaveState state (g);
                if (child->isTransformed())
                    g.addTransform (child->getTransform());
                if (g.reduceClipRegion (child->getBounds()))
                {
                    g.setOrigin (child->getPosition());
                    paintTree (*child, g, childArea, scrolled || viewed);
                }
                else
                    seen.push_back ({ child, {}, scrolled || viewed });
            }
            {
                juce::Graphics::ScopedSaveState state (g);
                painting = &c;
                paintingScrolled = scrolled;
                c.paintOverChildren (g);
            }
        }

        void addGlyph (int glyph, const juce::Font& font, const juce::AffineTransform& user, const juce::AffineTransform& device,
                       juce::Rectangle<int> clip)
        {
            juce::Path outline;
            auto face = font.getTypefacePtr();
            face->getOutlineForGlyph (glyph, outline);
            if (outline.isEmpty())
                return;
            const auto toUser =
                juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy (user);
            const auto ink = outline.getBoundsTransformed (toUser);
            const auto inRoot = ink.transformedBy (device);
            const float scaleY = std::hypot (device.mat01, device.mat11) * std::hypot (user.mat01, user.mat11);
            const float scaleX = std::hypot (device.mat00, device.mat10) * std::hypot (user.mat00, user.mat10);
            const float height = font.getHeight() * scaleY;
            const float squeeze = font.getHorizontalScale() * (scaleY > 0.0f ? scaleX / scaleY : 1.0f);
            juce::Point<float> origin (user.getTranslationX(), user.getTranslationY());
            origin.applyTransform (device);

            // Italic glyphs reach back over their neighbours: a line goes on
            // while the pen moves right.
            const bool sameRun = !runs.empty() && runs.back().owner == painting && runs.back().face == face.get() &&
                                 std::abs (runs.back().height - height) < 0.1f && std::abs (runs.back().baseline - origin.y) < 0.5f &&
                                 origin.x > runs.back().pen && inRoot.getX() - runs.back().end < 2.0f * height &&
                                 !runs.back().text.endsWith ("..."); // a cut ends its line
            if (!sameRun)
            {
                Run r;
                r.owner = painting;
                r.face = face.get();
                r.height = height;
                r.squeeze = squeeze;
                r.baseline = origin.y;
                r.listed = paintingScrolled;
                runs.push_back (r);
            }
            auto& r = runs.back();
            if (sameRun && inRoot.getX() - r.end > 0.7f * height)
            {
                r.text << " ";
                r.lastPieceStart = r.text.length();
                r.lastPiece = {};
            }
            else if (sameRun && inRoot.getX() - r.end > 0.2f * height)
                r.text << " ";
            r.text << juce::String::charToString (characterOf (font, glyph));
            r.end = inRoot.getRight();
            r.pen = origin.x;
            if (!paintingScrolled && !clip.toFloat().expanded (1.0f).contains (ink))
                r.clipped = true;
            // What the clip hides is not there to print over anything.
            const auto shown = ink.getIntersection (clip.toFloat()).transformedBy (device);
            if (paintingScrolled && !shown.isEmpty() &&
                (ink.getY() < (float) clip.getY() - 1.0f || ink.getBottom() > (float) clip.getBottom() + 1.0f))
                r.cutInList = true;
            if (!shown.isEmpty())
            {
                r.glyphs.push_back (shown);
                r.bounds = r.glyphs.size() == 1 ? shown : r.bounds.getUnion (shown);
                r.lastPiece = r.lastPiece.isEmpty() ? shown : r.lastPiece.getUnion (shown);
            }
        }

        void checkControls()
        {
            for (const auto& s : seen)
            {
                const auto& c = *s.component;
                if (!isControl (c) || insideScrollBar (c))
                    continue;
                // What a pointer has to hit is the control as drawn, scaled or not.
                const auto size = s.drawn.isEmpty() ? c.getLocalBounds() : s.drawn;
                if (size.getHeight() < limits.minControlSize || size.getWidth() < limits.minControlSize)
                    fault (describe (c) + " is drawn " + juce::String (size.getWidth()) + " x " + juce::String (size.getHeight()) +
                           ", under " + juce::String (limits.minControlSize) + " px");
            }
            // A list to choose from shows two rows at least, when it has them.
            for (const auto& s : seen)
            {
                const auto* list = dynamic_cast<const juce::ListBox*> (s.component);
                if (list == nullptr || s.area.isEmpty() || list->getRowHeight() <= 0 || list->getViewport() == nullptr)
                    continue;
                auto* model = list->juce::ListBox::getModel();
                const int rows = model != nullptr ? model->getNumRows() : 0;
                const int shown = list->getViewport()->getViewHeight() / list->getRowHeight();
                if (rows >= 2 && shown < 2)
                    fault (describe (*list) + " shows " + juce::String (shown) + " of its " + juce::String (rows) + " rows whole");
            }
            // A knob is turned by its face, which may be much smaller than its bounds.
            for (const auto& s : seen)
            {
                const auto* knob = dynamic_cast<const Knob*> (s.component);
                if (knob == nullptr || s.area.isEmpty() || knob->getHeight() <= 0)
                    continue;
                const auto scale = (float) s.drawn.getHeight() / (float) knob->getHeight();
                // The face as the knob paints it: at most its diameter, inside the
                // knob less a 3 px rim, above a 14 px caption when it has one.
                const auto W = (float) knob->getWidth(), H = (float) knob->getHeight();
                const auto d = knob->label.isEmpty() ? H : juce::jmax (H - 14.0f, 0.0f);
                const auto face = juce::jmax (juce::jmin (knob->maxDiameter, W - 6.0f, d - 6.0f), 0.0f) * scale;
                if (face < (float) limits.minControlSize)
                    fault (describe (*knob) + " is drawn with a face of " + juce::String (face, 1) + " px, under " +
                           juce::String (limits.minControlSize) + " px");
            }
        }

        void checkTexts()
        {
            std::map<const juce::Component*, juce::String> drawn;
            for (const auto& r : runs)
            {
                const auto who = describe (*r.owner);
                drawn[r.owner] << r.text << " ";
                if (r.height < limits.minTextHeight)
                    fault (quoted (r.text) + " is drawn " + juce::String (r.height, 1) + " px high by " + who);
                if (r.squeeze < 0.7f)
                    fault (quoted (r.text) + " is squeezed to " + juce::String (juce::roundToInt (r.squeeze * 100)) + " % by " + who);
                if (r.clipped)
                    fault (quoted (r.text) + " is cut off at the edge of " + who);
                const auto whole = intendedText (*r.owner);
                // A line the view hides entirely is no one's to read.
                if (isCut (r.text) && !endsWithEllipsis (whole.trim()) && !r.glyphs.empty())
                {
                    // A cut at the end is the last piece's; one at the start, the line's.
                    const bool atEnd = r.text.endsWith ("...");
                    const auto cut = atEnd ? r.text.substring (r.lastPieceStart) : r.text;
                    const auto tip = tooltipAt (r, atEnd);
                    if (!tells (tip, cut))
                        fault (quoted (r.text) +
                               (tip.isEmpty() ? " is cut short with no tooltip by "
                                              : " is cut short and its tooltip doesn't tell the rest, by ") +
                               who);
                    // A right-to-left line is cut at its end as it reads, its start kept.
                    const auto full = lineTelling (tip.isNotEmpty() ? tip : whole, cut);
                    const auto first = firstLetter (full);
                    // The faces set a mixed line in pieces: the line is all of them.
                    juce::String line;
                    for (const auto& q : runs)
                        if (q.owner == r.owner && std::abs (q.baseline - r.baseline) < 0.5f && !q.glyphs.empty() &&
                            std::abs (q.bounds.getCentreX() - r.bounds.getCentreX()) <
                                (q.bounds.getWidth() + r.bounds.getWidth()) / 2.0f + 2.0f * r.height)
                            line << q.text;
                    if (isRightToLeftLetter (first) && !letters (line).containsChar (first))
                        fault (quoted (r.text) + " is the right-to-left " + quoted (full) + " cut at its start, by " + who);
                }
            }

            // Glyphs dropped without an ellipsis: what shows lacks part of the text.
            for (const auto& [owner, text] : drawn)
            {
                const auto whole = intendedText (*owner);
                if (whole.isEmpty() || tooltipOf (*owner).isNotEmpty())
                    continue;
                auto shown = text;
                shown = shown.replace ("...", " ").replace (juce::String::charToString (0x2026), " ");
                if (!letters (shown).contains (letters (whole)) && letters (whole).isNotEmpty())
                    fault (describe (*owner) + " shows " + quoted (text.trim()) + " of " + quoted (whole));
            }

            // Two texts over each other; a shadow or outline (the same text again)
        // is not two. Lines of different components may not even touch
        // boxes; lines of one component may sit close but no glyph on another.
        for (size_t i = 0; i < runs.size(); ++i)
            for (size_t j = i + 1; j < runs.size(); ++j)
            {
                const auto& a = runs[i];
                const auto& b = runs[j];
                if (a.glyphs.empty() || b.glyphs.empty() || !overlaps (a.bounds, b.bounds) ||
                    (a.text == b.text && std::abs (a.height - b.height) < 0.1f))
                    continue;
                bool hit = a.owner != b.owner;
                for (size_t ga = 0; ga < a.glyphs.size() && !hit; ++ga)
                    for (size_t gb = 0; gb < b.glyphs.size() && !hit; ++gb)
                        hit = overlaps (a.glyphs[ga], b.glyphs[gb], 0.5f);
                if (hit)
                    fault (quoted (a.text) + " (" + describe (*a.owner) + ") and " + quoted (b.text) + " (" + describe (*b.owner)
                           + ") print over each other");
            }

        // Controls that carry text lie side by side, never one over another.
        std::vector<std::pair<const juce::Component*, juce::Rectangle<int>>> bearers;
        for (const auto& s : seen)
        {
            const auto* c = s.component;
            const bool text = drawn.count (c) > 0 || intendedText (*c).isNotEmpty();
            if (!text || s.area.isEmpty() || !(isControl (*c) || dynamic_cast<const juce::Label*> (c) != nullptr))
                continue;
            auto area = s.area;
            if (auto* label = dynamic_cast<const juce::Label*> (c))
                area = area.getIntersection (label->getBorderSize().subtractedFrom (label->getLocalBounds())
                                             + root.getLocalPoint (c, juce::Point<int>()));
            bearers.emplace_back (c, area);
        }
        for (size_t i = 0; i < bearers.size(); ++i)
            for (size_t j = i + 1; j < bearers.size(); ++j)
            {
                const auto& [a, areaA] = bearers[i];
                const auto& [b, areaB] = bearers[j];
                if (isAncestor (a, b) || isAncestor (b, a))
                    continue;
                if (overlaps (areaA.toFloat(), areaB.toFloat()))
                    fault (describe (*a) + " " + areaA.toString() + " and " + describe (*b) + " " + areaB.toString()
                           + " overlap, both carrying text");
            }
    }
};

juce::String className (const juce::Component& c)
    {
        int status = 0;
        std::unique_ptr<char, void (*) (void*)> name (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), std::free);
        juce::String s = status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (c).name());
        return s;
    }

    juce::String nameOf (const juce::Component& c)
    {
        auto s = className (c);
        if (c.getName().isNotEmpty())
            s << " " << quoted (c.getName());
        else if (const auto text = intendedText (c); text.isNotEmpty())
            s << " " << quoted (text);
        return s;
    }
} // namespace

juce::String describe (const juce::Component& c)
{
    juce::StringArray chain;
    for (auto* p = &c; p != nullptr && chain.size() < 4; p = p->getParentComponent())
        chain.insert (0, nameOf (*p));
    return chain.joinIntoString (" > ");
}

LayoutCheck checkLayout (juce::Component& root, const LayoutLimits& limits)
{
    return Walker (root, limits).run();
}

LayoutCheck checkDrawing (juce::Component& owner, const std::function<void (juce::Graphics&)>& draw, const LayoutLimits& limits)
{
    return Walker (owner, limits, draw).run();
}
} // namespace uitest
