/*
 * Builds the window's content, switches between its screens and routes keys and dropped files. A
 * change of the state arrives at changeListenerCallback(), which shows the screen with the state's
 * index; that same index serves screenAt(), the titles and the number shortcuts, so their orders
 * must agree. Shortcuts typed in a text field come in through FieldShortcuts, the others through
 * keyPressed(). Painting reuses a cached picture of the panels' shadows until the size, scale or
 * panels differ. The destructor undoes the hooks to outside objects before it deletes the screens.
 */
#include "app/RootComponent.h"

#include "app/UpdateChecker.h"

#include "app/Analytics.h"
#include "app/Env.h"
#include "app/UpdateChecker.h"
#include "broadcast/Controller.h"
#include "decks/LiveDecks.h"
#include "decks/LiveDecksScreen.h"
#include "libraryui/LibraryScreen.h"
#include "mixeditor/MixEditorScreen.h"
#include "sampler/groove/GrooveScreen.h"
#include "sampler/pads/PadsScreen.h"
#include "settings/SettingsWindow.h"
#include "ui/DelayedCalls.h"
#include "ui/ErrorBox.h"
#include "ui/CoveredArea.h"
#include "ui/PanelShadow.h"

#include <algorithm>
#include <cstdio>
#include <typeinfo>

namespace
{
constexpr int marginX = 18, marginTop = 16, marginBottom = 18;
constexpr int barHeight = 56, collapsedBarHeight = 36, maxGap = 10;

// Compares exactly: a panel that moves by a fraction of a pixel counts as changed and gets new
// masks.
bool samePanel (const Theme::PanelRecord& x, const Theme::PanelRecord& y)
{
    return x.bounds == y.bounds && x.radius == y.radius && x.glow == y.glow;
}

// Order and length count too, so the same panels collected in another order lead to a new
// backdrop.
bool samePanels (const std::vector<Theme::PanelRecord>& a, const std::vector<Theme::PanelRecord>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), samePanel);
}

const char* const screenTitles[]{ "Library", "Mix Editor", "Live Decks", "Pads", "Groove" };
} // namespace

RootComponent::RootComponent() : state(), topBar (state)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    setLookAndFeel (&lookAndFeel);
    // Fonts looked up before our look and feel became the default would stay cached.
    juce::Typeface::clearTypefaceCache();

    // The hook and the delayed calls below can fire after this component is deleted; the weak
    // pointer then gives nullptr and they do nothing.
    juce::Component::SafePointer<RootComponent> weak (this);
    Theme::panelChanged = [weak]
    {
        if (auto* root = weak.getComponent())
            root->repaint();
    };

    // The backdrop covers the whole window, so the window needn't paint under it.
    setOpaque (true);
    addAndMakeVisible (topBar);
    // The bar's collapsed state decides its height, so the bar and the screens are laid out again.
    topBar.onCollapseChanged = [this] { resized(); };

    libraryScreen = std::make_unique<LibraryScreen> (state);
    // Added hidden, like the four screens after it; showSelectedScreen() reveals the selected one
    // further down.
    addChildComponent (*libraryScreen);
    mixEditorScreen = std::make_unique<MixEditorScreen> (state);
    addChildComponent (*mixEditorScreen);
    liveDecksScreen = std::make_unique<LiveDecksScreen> (state);
    addChildComponent (*liveDecksScreen);
    padsScreen = std::make_unique<PadsScreen> (state);
    addChildComponent (*padsScreen);
    grooveScreen = std::make_unique<GrooveScreen> (state);
    addChildComponent (*grooveScreen);
    tunelark::noteLifecycle ("screens built");

    if (auto* decks = LiveDecks::instance)
    {
        auto& broadcaster = decks->broadcastController();
        broadcaster.onOpenPanel = [this, &broadcaster] { broadcast::showDialog (broadcaster, *this); };
        broadcaster.onSummary = [this] (const broadcast::Summary& summary) { broadcast::showSummary (summary, this); };
    }

    state.addChangeListener (this);
    state.openSettings = [this] { SettingsWindow::show (*this, state, {}); };

    setWantsKeyboardFocus (true);
    // Calls resized() at once, which is why the screens are built before this line.
    setSize (1440, 900);
    tunelark::setBoxHost (this);

    showSelectedScreen();

    Analytics::start (state.settings());
    if (Analytics::isEnabled())
        Analytics::send ("app_open", {});

    // Opens Settings 800 ms after construction, with the variable's text in the argument where the
    // normal opener passes an empty value.
    if (const auto link = tunelark::getEnv ("TUNELARK_DEMO_SETTINGS"); link.isNotEmpty())
        tunelark::callAfterDelay (800,
                                  [weak, link]
                                  {
                                      if (auto* root = weak.getComponent())
                                          SettingsWindow::show (*root, root->state, link);
                                  });
    // Text that isn't a number reads as 0 and starts nothing; "1.5" starts the scroll run after
    // 1500 ms.
    if (const auto seconds = tunelark::getEnv ("TUNELARK_DEMO_SCROLL").getDoubleValue(); seconds > 0)
        tunelark::callAfterDelay ((int) (seconds * 1000),
                                  [weak]
                                  {
                                      if (auto* root = weak.getComponent())
                                          root->demoScroll();
                                  });
}

RootComponent::~RootComponent()
{
    tunelark::setBoxHost (nullptr);
    if (Analytics::isEnabled())
        Analytics::send ("app_quit", {});
    Analytics::waitForPending (1500);
    UpdateChecker::cancelPending (1500);

    // The weak pointer in this hook stays valid until the base class destructor runs. Without this
    // line, a panel change while the screens go would still repaint a component that is half taken
    // down.
    Theme::panelChanged = nullptr;
    SettingsWindow::closeNow();
    state.openSettings = nullptr;
    state.removeChangeListener (this);

    // The state still exists while the screens go.
    libraryScreen.reset();
    mixEditorScreen.reset();
    liveDecksScreen.reset();
    padsScreen.reset();
    grooveScreen.reset();
    tunelark::noteLifecycle ("screens deleted");

    // The look and feel is a member and dies before the Component base does, so neither this
    // component nor the global default may still point to it.
    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Gives nullptr for an index outside 0 to 4 and for a screen not yet built or already deleted, so
// callers check the result.
juce::Component* RootComponent::screenAt (int index) const
{
    switch (index)
    {
        case 0: return libraryScreen.get();
        case 1: return mixEditorScreen.get();
        case 2: return liveDecksScreen.get();
        case 3: return padsScreen.get();
        case 4: return grooveScreen.get();
        default: return nullptr;
    }
}

void RootComponent::showSelectedScreen()
{
    // Goes through all five, so the previous screen is hidden in the same pass. An index out of
    // range hides every one of them.
    for (int i = 0; i < 5; ++i)
        if (auto* screen = screenAt (i))
            screen->setVisible (i == state.screen);
    topBar.updateHelpTarget();
    if (state.screen >= 0 && state.screen < 5)
        std::printf ("[ui] showing %s\n", screenTitles[state.screen]);
    else
        std::printf ("[ui] showing no screen\n");
    std::fflush (stdout);
}

void RootComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    showSelectedScreen();
}

// The window hands the keyboard to its content when it is activated again,
// also after a screen grab held it a moment; the visible screen's keys
// (space, the pad keys) must not fall to the window in between.
void RootComponent::focusGained (FocusChangeType)
{
    // A component that isn't showing can't take the keyboard, hence the isShowing() test; the root
    // then keeps the focus itself.
    if (auto* screen = screenAt (state.screen); screen != nullptr && screen->isShowing() && screen->getWantsKeyboardFocus())
        screen->grabKeyboardFocus();
}

void RootComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // The desktop may report the same change to the listener as well. That does no harm, since a
    // field already in the list is skipped.
    fieldShortcuts.globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());
}

RootComponent::FieldShortcuts::FieldShortcuts (RootComponent& r) : root (r)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

RootComponent::FieldShortcuts::~FieldShortcuts()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // Fields hold a plain pointer to this listener, so those still alive must drop it; deleted
    // ones have become nullptr in the list.
    for (auto& field : heard)
        if (auto* f = field.getComponent())
            f->removeKeyListener (this);
}

void RootComponent::FieldShortcuts::globalFocusChanged (juce::Component* focused)
{
    auto* field = dynamic_cast<juce::TextEditor*> (focused);
    if (field == nullptr)
        return;
    // Drops deleted fields first, so the list doesn't grow with each dialog that comes and goes.
    heard.erase (std::remove_if (heard.begin(), heard.end(), [] (const auto& f) { return f == nullptr; }), heard.end());
    if (std::find (heard.begin(), heard.end(), juce::Component::SafePointer<juce::Component> (field)) != heard.end())
        return;
    // Added once per field and left there when the focus moves on. A second registration is ruled
    // out by the search above.
    field->addKeyListener (this);
    heard.emplace_back (field);
}

bool RootComponent::FieldShortcuts::keyPressed (const juce::KeyPress& key, juce::Component* field)
{
    const auto mods = key.getModifiers();
    // Plain and Shift keys are ordinary typing and go straight to the field.
    if (!mods.isCtrlDown() && !mods.isAltDown())
        return false;
    // The screen's own shortcuts belong to the screen's fields; a sheet or
    // a dialog over it keeps them from the screen behind.
    auto* screen = root.screenAt (root.state.screen);
    // isParentOf() looks through all levels, so a deeply nested field counts. A true result
    // consumes the key before the editor sees it; for a key the root doesn't know, false lets the
    // editor have it.
    if (field != nullptr && ((screen != nullptr && screen->isParentOf (field)) || root.topBar.isParentOf (field)))
        return root.keyPressed (key);
    if (mods.isCtrlDown() && (key.getTextCharacter() == ',' || key.getKeyCode() == ','))
    {
        root.openSettingsOnce();
        return true;
    }
    return false;
}

void RootComponent::openSettingsOnce()
{
    // openSettings is emptied during destruction, so it is tested before the call.
    if (!SettingsWindow::isOpen() && state.openSettings)
        state.openSettings();
}

bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    if (!key.getModifiers().isCtrlDown())
        return false;

    const int code = key.getKeyCode();
    if (code >= '1' && code <= '5')
    {
        // Ctrl+4 gives '4' - '1' = 3, the Pads screen.
        state.setScreen (code - '1');
        return true;
    }
    // X11 reports the letter key's lower-case code while Ctrl is held.
    if (code == 'O' || code == 'o')
    {
        state.chooseImport();
        return true;
    }
    // X11 types nothing for Ctrl+comma; its key code is the comma then.
    if (key.getTextCharacter() == ',' || code == ',')
    {
        openSettingsOnce();
        return true;
    }
    return false;
}

void RootComponent::resized()
{
    // The inner maximum keeps the width from going negative: 1440 gives 1422 - 18 = 1404, while a
    // window 30 wide gives 18 - 18 = 0. The height below works alike.
    const int a = juce::jmax (getWidth() - marginX, marginX) - marginX;
    const int b = juce::jmax (getHeight() - marginTop, marginBottom) - marginBottom;
    const int c = juce::jmin (topBar.collapseButton.collapsed ? collapsedBarHeight : barHeight, b);
    topBar.setBounds (marginX, marginTop, a, c);

    // The gap shrinks before anything turns negative. At a height of 900, b is 866, the bar takes
    // 56 and the gap 10, so the screens start at 82 and are 800 high, ending 18 above the bottom
    // edge. At a height of 80, b is 46: the bar takes it all, and gap and screen height are 0.
    const int g = juce::jmin (b - c, maxGap);
    // Hidden screens get their bounds too, so switching needs no new layout.
    for (int i = 0; i < 5; ++i)
        if (auto* screen = screenAt (i))
            screen->setBounds (marginX, marginTop + c + g, a, b - c - g);
}

bool RootComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Takes any drag; the sorting happens at the drop.
    return true;
}

void RootComponent::filesDropped (const juce::StringArray& paths, int, int)
{
    // Other DJ programs' libraries and playlists go through the import flow,
    // which reads them; everything else straight to the library, in one call.
    juce::Array<juce::File> djLibraries, rest;
    // An absolute path stays as it is, a relative one is resolved against the working directory. A
    // mixed drop ends in two import calls, one for each list.
    for (const auto& path : paths)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        (AppState::isDjLibraryItem (file) ? djLibraries : rest).add (file);
    }
    if (!djLibraries.isEmpty())
        state.importFiles (djLibraries);
    if (!rest.isEmpty())
        state.library.importFiles (rest);
}

void RootComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float s = juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);

    // Collected anew in each paint, because the comparison with backdropPanels decides whether the
    // cached picture still holds.
    std::vector<Theme::PanelRecord> panels;
    Theme::collectPanels (*this, *this, panels);

    // Physical pixels: 1440 by 900 at scale 1.5 makes a picture of 2160 by 1350. The minimum of 1
    // keeps the image valid, and the final division defined, for an empty window.
    const int imageW = juce::jmax (1, juce::roundToInt ((float) W * s));
    const int imageH = juce::jmax (1, juce::roundToInt ((float) H * s));

    const bool reusable = backdrop.isValid() && backdrop.getWidth() == imageW && backdrop.getHeight() == imageH &&
                          std::abs (backdropScale - s) <= 0.01f && samePanels (panels, backdropPanels);
    if (!reusable)
    {
        // Must be worked out before backdropPanels is overwritten below. It is false for the first
        // picture, which has no older one to differ from.
        const bool panelsChanged = backdrop.isValid() && !samePanels (panels, backdropPanels);
        const bool sizeKept = backdrop.isValid() && backdrop.getWidth() == imageW && backdrop.getHeight() == imageH &&
                              std::abs (backdropScale - s) <= 0.01f;
        // Opaque, in the pixels' format of a window on X11, so it is put down as a row copy.
        backdrop = juce::Image (juce::Image::ARGB, imageW, imageH, true);
        backdropScale = s;
        backdropPanels = panels;

        juce::Graphics ig (backdrop);
        // From here on drawing uses the window's logical units, the same as the panels' bounds.
        ig.addTransform (juce::AffineTransform::scale (s));
        juce::ColourGradient gradient (Theme::bg.brighter (0.08f), 0.0f, 0.0f, Theme::bg.darker (0.15f), 0.0f, (float) H, false);
        gradient.addColour (0.3, Theme::bg);
        ig.setGradientFill (gradient);
        ig.fillRect (0, 0, W, H);

        // Masks made for another size of the picture were cut to its edges.
        if (!sizeKept)
            panelShadows.clear();
        std::vector<PanelShadows> kept;
        kept.reserve (panels.size());
        const auto clip = ig.getClipBounds();
        for (const auto& panel : panels)
        {
            // Matches by value, not by position, so adding or removing one panel doesn't cost the
            // others their masks.
            const auto same = std::find_if (panelShadows.begin(), panelShadows.end(),
                                            [&] (const PanelShadows& p) { return samePanel (p.panel, panel); });
            if (same != panelShadows.end())
            {
                kept.push_back (std::move (*same));
                // Each stored entry is used up once, so two identical panels need an entry each.
                // Whatever is left over belongs to panels that are gone and is dropped after the
                // loop.
                panelShadows.erase (same);
            }
            else
            {
                juce::Path body;
                body.addRoundedRectangle (panel.bounds, panel.radius);
                // The glow masks stay empty for a panel without glow; the same test guards their
                // drawing below.
                PanelShadows made{ panel, tunelark::drawing::makeShadow (body, 18, { 0, 6 }, clip), {}, {} };
                if (panel.glow != 0)
                {
                    made.wideGlow = tunelark::drawing::makeShadow (body, 26, {}, clip);
                    made.narrowGlow = tunelark::drawing::makeShadow (body, 8, {}, clip);
                }
                kept.push_back (std::move (made));
            }
            const auto& shadows = kept.back();
            tunelark::drawing::drawShadow (ig, shadows.shadow, juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
            if (panel.glow != 0)
            {
                // Keeps the low 24 bits as the colour and sets a fixed alpha instead: a glow of
                // 0xff00aaff is drawn as 0x5200aaff (82 of 255) for the wide mask and 0x7300aaff
                // (115 of 255) for the narrow one.
                const auto rgb = (juce::uint32) panel.glow & 0xffffffu;
                tunelark::drawing::drawShadow (ig, shadows.wideGlow, juce::Colour (0x52000000u | rgb));
                tunelark::drawing::drawShadow (ig, shadows.narrowGlow, juce::Colour (0x73000000u | rgb));
            }
        }
        panelShadows = std::move (kept);

        // This paint may be clipped to a small area, while a changed shadow reaches beyond its
        // panel, so the whole window is painted once more. That pass finds the panels equal and
        // reuses the picture, which ends the cycle unless they have changed again.
        if (panelsChanged)
        {
            juce::Component::SafePointer<RootComponent> weak (this);
            juce::MessageManager::callAsync (
                [weak]
                {
                    if (auto* root = weak.getComponent())
                        root->repaint();
                });
        }
    }

    // Has to come before the picture is drawn, since it narrows the clip that drawing obeys.
    excludeCoveredAreas (g, *this);
    if (g.isClipEmpty())
        return;
    // Scales back to logical size: a picture 2160 wide in a window 1440 wide gets a factor of 2/3,
    // which the display's scale of 1.5 cancels, pixel for pixel.
    tunelark::drawing::drawImage (
        g, backdrop, juce::AffineTransform::scale ((float) W / (float) backdrop.getWidth(), (float) H / (float) backdrop.getHeight()),
        true);
}

void RootComponent::demoScroll()
{
    if (tunelark::getEnv ("TUNELARK_DEMO_SCROLL_PICK") == "1" && LiveDecks::instance != nullptr && !state.library.tracks.empty())
        LiveDecks::instance->browsedTrackId = state.library.tracks.front().id;

    std::vector<juce::Component::SafePointer<juce::Viewport>> lists;
    // A std::function, so that the lambda can call itself. Hidden branches are cut off whole, and
    // the walk goes on inside a viewport, so nested lists are found too.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (!c.isShowing())
            return;
        if (auto* viewport = dynamic_cast<juce::Viewport*> (&c))
            if (auto* viewed = viewport->getViewedComponent(); viewed != nullptr && viewed->getHeight() > viewport->getViewHeight())
                lists.emplace_back (viewport);
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (*this);

    std::printf ("[scroll] %d scrollable lists\n", (int) lists.size());
    for (auto& list : lists)
    {
        auto* viewport = list.getComponent();
        juce::String label;
        // Keeps just the letters of the type name, as a readable label: "13LibraryScreen" becomes
        // "LibraryScreen".
        if (auto* parent = viewport->getParentComponent())
            for (auto ch : juce::String (typeid (*parent).name()))
                if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))
                    label << juce::String::charToString (ch);
        std::printf ("[scroll] %s: before y=%d of %d (view %d)\n", label.toRawUTF8(), viewport->getViewPositionY(),
                     viewport->getViewedComponent()->getHeight(), viewport->getViewHeight());

        // Twenty steps 40 ms apart, the last one at 760 ms. The timers of all lists are set in
        // this one call, so the lists scroll side by side.
        for (int step = 0; step < 20; ++step)
            tunelark::callAfterDelay (step * 40,
                                      [list]
                                      {
                                          auto* v = list.getComponent();
                                          if (v == nullptr)
                                              return;
                                          const auto centre = v->getLocalBounds().getCentre();
                                          // The event goes to the innermost component at the
                                          // list's centre, as a real wheel's would, so a child
                                          // that swallows wheel events shows up as a list that
                                          // doesn't move.
                                          auto* target = v->getComponentAt (centre);
                                          if (target == nullptr)
                                              target = v;
                                          const auto at = target->getLocalPoint (v, centre).toFloat();
                                          const auto now = juce::Time::getCurrentTime();
                                          juce::MouseWheelDetails wheel{ 0.0f, -0.25f, false, false, false };
                                          target->mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                                                                    {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                                                                                    0.0f, 0.0f, target, target, now, at, now, 0, false),
                                                                  wheel);
                                      });
        // The first report, at 1000 ms, comes after the last wheel step; the second, at 2500 ms,
        // shows whether the position changed later without further wheel events.
        for (const auto& [delay, when] : { std::pair<int, const char*>{ 1000, "after" }, { 2500, "1.5 s later" } })
            tunelark::callAfterDelay (
                delay,
                [list, label, when = juce::String (when)]
                {
                    if (auto* v = list.getComponent())
                    {
                        std::printf ("[scroll] %s: %s y=%d of %d\n", label.toRawUTF8(), when.toRawUTF8(), v->getViewPositionY(),
                                     v->getViewedComponent() != nullptr ? v->getViewedComponent()->getHeight() : 0);
                        std::fflush (stdout);
                    }
                });
    }
    std::fflush (stdout);
}
