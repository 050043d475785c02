// A clip's right-click menu: the per-track commands of the mix editor.

#include "mixeditor/MixTimelineView.h"

#include "app/AppState.h"
#include "interop/CdjExport.h"
#include "interop/DenonExport.h"
#include "interop/SpExport.h"
#include "mix/Bounce.h"
#include "mixeditor/ExportDialog.h"
#include "mixeditor/MixEditorController.h"
#include "ui/ErrorBox.h"

#include <cmath>

namespace
{
using Canvas = MixTimelineView::Canvas;
using SafeCanvas = juce::Component::SafePointer<Canvas>;

// juce::String's plain char constructor doesn't decode multi-byte UTF-8, so a label with a
// non-ASCII character has to come through here. The bytes e2 80 a6, for instance, become the
// single ellipsis character.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// A key whose curve has no points doesn't count, so a lane that was drawn on and then cleared
// isn't taken for an edit.
template <typename Curves>
bool anyDrawn (const Curves& curves)
{
    for (const auto& [key, curve] : curves)
        if (!curve.points.empty())
            return true;
    return false;
}

juce::Component* topLevelOf (Canvas& canvas)
{
    return canvas.getTopLevelComponent();
}

Canvas::MenuItem item (juce::String text, bool enabled, std::function<void()> action)
{
    Canvas::MenuItem m;
    m.text = std::move (text);
    m.enabled = enabled;
    m.action = std::move (action);
    return m;
}

// addToPopup tests the separator flag first, so the text and action of such a row are never read
// and may stay empty.
Canvas::MenuItem separator()
{
    Canvas::MenuItem m;
    m.separator = true;
    m.enabled = false;
    return m;
}

// One of the three player and sampler exports, for a list of tracks.
using ExportShow = void (*) (AppState&, const juce::StringArray&, juce::Component*);

// Recurses into submenus. A row that has a submenu passes on only its text and enabled state; its
// own action and tick are ignored, which is why "Play twice" and "Automation lanes" are created
// with an empty action.
void addToPopup (juce::PopupMenu& menu, const std::vector<Canvas::MenuItem>& items)
{
    for (const auto& m : items)
    {
        if (m.separator)
            menu.addSeparator();
        else if (!m.submenu.empty())
        {
            juce::PopupMenu sub;
            addToPopup (sub, m.submenu);
            menu.addSubMenu (m.text, sub, m.enabled);
        }
        else
        {
            juce::PopupMenu::Item row (m.text);
            row.setEnabled (m.enabled).setTicked (m.ticked).setAction (m.action);
            menu.addItem (row);
        }
    }
}
} // namespace

// Builds the rows as plain data, which blockMenu then turns into a popup; a block without a track
// yields no rows. The actions run later, once the user chooses, so they capture ids, indices and
// numbers instead of the track pointer or the clip reference, which may no longer be valid by
// then.
std::vector<Canvas::MenuItem> Canvas::clipMenu (int clipIndex, float pointerX)
{
    std::vector<MenuItem> items;
    const auto* track = trackOfBlock (clipIndex);
    if (track == nullptr)
        return items;

    const auto& clip = timeline.clips[(size_t) clipIndex];
    const auto entryId = idOf (clip);
    const auto trackId = track->id;
    const auto hasTempo = track->bpm.has_value();
    // The tolerance keeps floating-point noise from offering a reset that would move nothing. The
    // action repeats the same test when it runs.
    const auto gridResettable = track->detectedFirstBeat.has_value() && std::abs (track->firstBeat - *track->detectedFirstBeat) > 0.000001;
    // Pixels become a timeline bar, then a bar counted from the track's own first beat. With
    // pointerX 300, 20 pixels per bar and originBar -4, pointerBar is 11; if firstBeatBar is 8, t
    // is 3.
    const auto pointerBar = timeline.originBar + pointerX / controller.pixelsPerBar;
    const auto t = pointerBar - clip.firstBeatBar;
    const auto b = std::round (t); // halves away from zero
    // A clip is trimmed when it sounds later than its full start or stops before its full end.
    // With startBar 0, lengthBars 64 and toBar 48, the end is cut by 16 bars, so this is true. The
    // margin keeps rounding errors from counting as a trim.
    const auto trimmed = clip.fromBar > clip.startBar + 0.000001 || clip.startBar + clip.lengthBars - 0.000001 > clip.toBar;
    const auto hasEdits = trimmed || !clip.stemGains.empty() || anyDrawn (clip.stemAutomation) || anyDrawn (clip.automation);
    const auto haveMix = !controller.library.mixes.empty();
    const auto* mix = controller.currentMix();
    const auto mixId = mix != nullptr ? mix->id : juce::String();
    // An empty string means the clip can be bounced. Any other text disables the rows that need a
    // bounce, and is also shown in brackets in the bounce row's label.
    const auto problem = haveMix ? Bounce::checkSource (controller.app, mixId, entryId) : juce::String();
    // Becomes null when the canvas is deleted, so every action tests it before touching the
    // controller.
    const SafeCanvas safe (this);

    items.push_back (item (utf8 ("Edit beat grid\xe2\x80\xa6"), true,
                           [safe, trackId]
                           {
                               if (safe == nullptr)
                                   return;
                               auto& app = safe->controller.app;
                               app.setScreen (0);
                               // The track info opens in a later message, after the screen switch
                               // has returned. The canvas can be gone by then, so it is tested a
                               // second time, along with the callback, which may be unset.
                               juce::MessageManager::callAsync (
                                   [safe, trackId]
                                   {
                                       if (safe != nullptr && safe->controller.app.showTrackInfo)
                                           safe->controller.app.showTrackInfo (trackId);
                                   });
                           }));
    items.push_back (item ("Reset beat grid to the detected beat", gridResettable,
                           [safe, clipIndex]
                           {
                               if (safe == nullptr)
                                   return;
                               const auto* found = safe->trackOfBlock (clipIndex);
                               // A grid that already sits on the detected beat leaves here, so
                               // choosing the row from an outdated menu doesn't save the library
                               // for nothing.
                               if (found == nullptr || !found->detectedFirstBeat.has_value() ||
                                   std::abs (found->firstBeat - *found->detectedFirstBeat) < 0.000001)
                                   return;
                               if (auto* stored = safe->controller.library.findTrack (found->id))
                               {
                                   stored->firstBeat = *stored->detectedFirstBeat;
                                   safe->controller.commit();
                               }
                           }));
    items.push_back (separator());

    // b counts from zero and the label from one: with t at 2.6, b is 3 and the row reads "bar 4",
    // while splitEntry still receives 3.
    items.push_back (item ("Split here (bar " + juce::String ((int) b + 1) + ")", hasTempo,
                           [safe, entryId, b]
                           {
                               // splitEntry returns an empty id when it refuses the bar, and then
                               // nothing is saved. It doesn't commit by itself, so that is done
                               // here.
                               if (safe != nullptr && safe->controller.splitEntry (entryId, b).isNotEmpty())
                                   safe->controller.commit();
                           }));

    auto twice = item ("Play twice", hasTempo, {});
    for (const int n : { 1, 2, 4, 8, 16 })
    {
        // Snaps the start down to a multiple of n, so the repeated piece lies on the phrase around
        // the pointer. With t at 10.3 and n at 4, s is 8 and the label says bars 9-12; with n at
        // 16, s is 0 and it says bars 1-16. floor also holds before the first beat, where t = -1
        // and n = 4 give -4, not 0.
        const auto s = std::floor (t / n) * n;
        const auto text = juce::String (n) + (n == 1 ? " bar" : " bars") + " (bars " + juce::String ((int) s + 1) + "-" +
                          juce::String ((int) s + n) + ")";
        twice.submenu.push_back (item (text, true,
                                       [safe, entryId, s, n]
                                       {
                                           if (safe != nullptr)
                                               safe->controller.playTwice (entryId, s, n);
                                       }));
    }
    // push_back copies the row, so the submenu has to be filled before this point.
    items.push_back (twice);

    // The first clip has no transition before it that the drop could be aligned with; alignDrop
    // likewise refuses an entry at index 0.
    if (clipIndex >= 1)
        items.push_back (item ("Mix in so the drop lands at the end of the transition", hasTempo,
                               [safe, entryId]
                               {
                                   // alignDrop commits its own change when it succeeds, so only
                                   // the failure is handled here.
                                   if (safe != nullptr && !safe->controller.alignDrop (entryId))
                                       showError (
                                           "Couldn't find a drop in this track (it needs a beat grid and a clear breakdown or intro).");
                               }));

    if (haveMix)
        items.push_back (item (utf8 ("Bounce to library with these edits\xe2\x80\xa6") + (problem.isNotEmpty() ? " (" + problem + ")" : ""),
                               problem.isEmpty(),
                               [safe, entryId, mixId]
                               {
                                   if (safe != nullptr)
                                       Bounce::start (safe->controller.app, mixId, entryId, topLevelOf (*safe));
                               }));

    items.push_back (item (utf8 ("Export this track as a mix\xe2\x80\xa6"), true,
                           [safe, entryId]
                           {
                               if (safe != nullptr)
                                   ExportDialog::show (safe->controller, *safe, entryId);
                           }));

    // The plain export of the track's file, and the one of a bounce that carries the mix's edits.
    const auto exportRows = [&] (const juce::String& plain, const juce::String& edited, ExportShow show)
    {
        // Needs no mix or bounce, so it is always enabled. show is a plain function pointer and is
        // copied into the action, which outlives this lambda's call.
        items.push_back (item (plain, true,
                               [safe, trackId, show]
                               {
                                   if (safe != nullptr)
                                       show (safe->controller.app, juce::StringArray (trackId), topLevelOf (*safe));
                               }));
        // Without edits this row would only repeat the plain export, so it is left out. With edits
        // but a bounce problem it stays visible and disabled.
        if (haveMix && hasEdits)
            items.push_back (item (edited, problem.isEmpty(),
                                   [safe, entryId, mixId, show]
                                   {
                                       if (safe == nullptr)
                                           return;
                                       auto& app = safe->controller.app;
                                       // The window can close before the bounce calls back, so it
                                       // is held by a SafePointer and the export then receives
                                       // null as its parent.
                                       juce::Component::SafePointer<juce::Component> top (topLevelOf (*safe));
                                       // Two stages: the bounce hands the id of its new track to
                                       // the callback, and the chosen export then runs on that
                                       // track instead of the original one.
                                       Bounce::start (app, mixId, entryId, top.getComponent(),
                                                      [&app, top, show] (const juce::String& newTrackId)
                                                      { show (app, juce::StringArray (newTrackId), top.getComponent()); });
                                   }));
    };
    exportRows (utf8 ("Export stems for CDJ\xe2\x80\xa6"), utf8 ("Export stems for CDJ with these edits\xe2\x80\xa6"), &CdjExport::show);
    exportRows (utf8 ("Export for Denon player\xe2\x80\xa6"), utf8 ("Export for Denon player with these edits\xe2\x80\xa6"),
                &DenonExport::show);
    exportRows (utf8 ("Export stems for SP sampler\xe2\x80\xa6"), utf8 ("Export stems for SP sampler with these edits\xe2\x80\xa6"),
                &SpExport::show);

    items.push_back (item ("Play the whole track (undo split / cue in / out)", trimmed,
                           [safe, entryId]
                           {
                               if (safe == nullptr)
                                   return;
                               auto& c = safe->controller;
                               auto* current = c.currentMix();
                               if (current == nullptr)
                                   return;
                               // Looked up when the row is chosen, because entries may have been
                               // reordered or removed while the menu was open.
                               const auto index = c.entryIndex (current->id, entryId);
                               if (index < 0)
                                   return;
                               auto& entry = current->entries[(size_t) index];
                               // Without cues the entry plays its track from start to end. joined
                               // has to go too, as it marks a piece that carries on from the one
                               // before it, which no longer holds once cueIn is cleared.
                               entry.cueIn.reset();
                               entry.cueOut.reset();
                               entry.joined = false;
                               c.commit();
                           }));
    items.push_back (separator());

    auto lanes = item ("Automation lanes", true, {});
    const auto shown = lanesFor (controller.automationLanes, entryId);
    for (int lane = 0; lane < 6; ++lane)
    {
        const auto curve = clip.automation.find (lane);
        const auto drawn = curve != clip.automation.end() && !curve->second.points.empty();
        // A lane with dots is ticked but disabled: it stays visible while it has points, so it can
        // be hidden only after they are cleared. An empty lane can be switched on and off freely.
        auto row = item (automationLaneName (lane) + (drawn ? " (has dots)" : ""), !drawn,
                         [safe, clipIndex, lane]
                         {
                             if (safe != nullptr)
                                 safe->toggleLane (clipIndex, lane);
                         });
        row.ticked = drawn || shown.count (lane) > 0;
        lanes.submenu.push_back (row);
    }
    items.push_back (lanes);
    return items;
}

void Canvas::blockMenu (int clipIndex)
{
    // Relies on mouseDown having stored lastMouse just before, so the bars named in the menu are
    // those under the press.
    const auto items = clipMenu (clipIndex, lastMouse.x);
    if (items.empty())
        return;
    juce::PopupMenu menu;
    addToPopup (menu, items);
    const auto at = juce::Desktop::getMousePosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 0, 0 }));
}

void Canvas::toggleLane (int clipIndex, int lane)
{
    if (clipIndex < 0 || clipIndex >= (int) timeline.clips.size())
        return;
    const auto entryId = idOf (timeline.clips[(size_t) clipIndex]);
    auto lanes = lanesFor (controller.automationLanes, entryId);
    // erase returns 0 when the lane wasn't in the set, which means it has to be switched on. With
    // {1, 3}, toggling 3 leaves {1}, and toggling 2 gives {1, 2, 3}.
    const auto added = lanes.erase (lane) == 0;
    if (added)
        lanes.insert (lane);
    controller.automationLanes[entryId] = lanes;
    // A lane switched on must be visible at once, so its entry is expanded. Hiding a lane leaves
    // the entry expanded.
    if (added)
        controller.expandedEntries.insert (entryId);
    // Which lanes are shown is view state, so listeners are told without a commit and the library
    // isn't saved.
    if (controller.onChange)
        controller.onChange();
}

std::vector<Canvas::MenuItem> Canvas::laneMenu (int clipIndex, int lane)
{
    std::vector<MenuItem> items;
    if (lane < 0 || lane >= laneCount (clipIndex))
        return items;
    const auto points = lanePoints (clipIndex, lane);
    // A clip's lanes are numbered with the stems first and the automation lanes after them, so an
    // index below the stem count is a stem.
    const auto isStem = lane < (int) stemLanes[(size_t) clipIndex].size();
    // A stem lane can't be hidden, so without dots there is nothing to offer, and the empty list
    // keeps clearDotsMenu from opening a popup.
    if (isStem && points.empty())
        return items;

    // Each row finds its entry and lane again when chosen: the mix may have changed under the open menu.
    SafeCanvas safe (this);
    const auto entryId = idOf (timeline.clips[(size_t) clipIndex]);
    const auto identity = laneIdentity (clipIndex, lane);
    const auto name = laneName (clipIndex, lane);
    items.push_back (item ("Clear " + name + " dots", !points.empty(),
                           [safe, entryId, identity]
                           {
                               if (safe == nullptr)
                                   return;
                               const auto c = safe->clipOfEntry (entryId);
                               const auto j = safe->laneWithIdentity (c, identity);
                               if (j >= 0)
                                   safe->setLanePoints (c, j, {});
                           }));
    if (!isStem)
    {
        // An automation lane's identity is its number plus 100, while toggleLane expects the bare
        // number: identity 103 is lane 3.
        const auto number = identity - 100;
        items.push_back (item ("Hide the " + name + " lane", true,
                               [safe, entryId, number]
                               {
                                   if (safe == nullptr)
                                       return;
                                   if (const auto c = safe->clipOfEntry (entryId); c >= 0)
                                       safe->toggleLane (c, number);
                               }));
    }
    return items;
}

void Canvas::clearDotsMenu (int clipIndex, int lane)
{
    const auto items = laneMenu (clipIndex, lane);
    if (items.empty())
        return;
    juce::PopupMenu menu;
    addToPopup (menu, items);
    const auto at = juce::Desktop::getMousePosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 0, 0 }));
}

// Presses: the right button opens the clip's or the lane's menu; the left
// one seeks on the ruler, takes hold of a beat grid or starts drawing on a
// lane. Everything else waits for the drag or the release.
void Canvas::mouseDown (const juce::MouseEvent& e)
{
    // Stored before anything else, since blockMenu reads it further down.
    lastMouse = e.position;
    pressed = hitTest (e.position);
    moved = false;
    gridDrag.reset();

    // Tested before the mouse button, so a right press on the ruler seeks as well.
    if (pressed.kind == Hit::Ruler)
    {
        controller.seek (timeline.timeAtBar (e.position.x / controller.pixelsPerBar + timeline.originBar));
        return;
    }

    if (e.mods.isPopupMenu())
    {
        if (pressed.kind == Hit::Clip || pressed.kind == Hit::GridLine)
        {
            blockMenu (pressed.index);
            // The press has been used up by the menu. Clearing it leaves the following drag or
            // release no clip to act on.
            pressed = Hit();
        }
        else if (pressed.kind == Hit::Lane)
        {
            clearDotsMenu (pressed.index, pressed.lane);
            pressed = Hit();
        }
        return;
    }

    if (pressed.kind == Hit::GridLine)
    {
        // Without a tempo there is no grid to drag. The first beat at the time of the press is
        // kept as the starting point for the drag.
        if (const auto* track = trackOfBlock (pressed.index); track != nullptr && track->bpm.has_value())
            gridDrag = GridDrag{ pressed.index, pressed.barIndex, track->firstBeat, 0.0 };
    }
    else if (pressed.kind == Hit::Lane)
    {
        // Leftovers of an earlier stroke must be gone before drawDots begins the new one.
        pendingPoints.reset();
        consumed = false;
        drawDots (e, false);
    }
}
