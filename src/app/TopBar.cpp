/*
 * Builds the application's top bar, with its name, version, screen tabs and action buttons, in a
 * full and a collapsed form. The collapsed flag lives in the collapse button; layout and painting
 * both read it, and toggling it runs both again. In the full form the right-hand controls take
 * their room first and the tabs are fitted into what is left. An update check answers later and
 * widens the version label, which needs a new layout as well.
 */
#include "app/TopBar.h"

#include "app/Analytics.h"
#include "app/AppState.h"
#include "app/AppVersion.h"
#include "app/UpdateChecker.h"
#include "broadcast/Controller.h"
#include "decks/LiveDecks.h"
#include "platform/Launcher.h"
#include "ui/DrawingHelpers.h"
#include "ui/ErrorBox.h"

#include <cmath>

namespace
{
constexpr const char* productName = "Brindlemix";
constexpr int tabGap = 6, compactTabWidth = 52, pillWidth = 190;

juce::String siteDomain()
{
    return juce::URL (Theme::siteUrl).getDomain();
}

juce::String collapseTooltip (bool collapsed)
{
    return collapsed ? "Show the full top bar" : "Minimise the top bar";
}

// What is left of a row of pieces laid out from its right end.
struct Run
{
    // x stays put while width shrinks, so the pieces stack up from the right end. From { 16, 968
    // }, take (30) leaves a width of 938 and returns a left edge of 954.
    int x, width;

    // Takes up to w from the right; returns the piece's left edge and width.
    std::pair<int, int> take (int w)
    {
        const int taken = juce::jmin (w, width);
        width -= taken;
        return { x + width, taken };
    }

    void gap (int g) { width -= juce::jmin (g, width); }
    int right() const { return x + width; }
};
} // namespace

TopBar::TopBar (AppState& s) : state (s)
{
    // A tab's index is also its screen number, both for setScreen() and for the page names in
    // updateHelpTarget(), so the three orders must stay the same.
    const struct
    {
        const char* caption;
        int icon;
        juce::Colour accent;
    } tabInfo[]{ { "Library", 12, Theme::deckA },
                 { "Mix Editor", 27, Theme::deckA },
                 { "Live Decks", 29, Theme::deckB },
                 { "Pads", 33, Theme::deckA },
                 { "Groove", 3, Theme::deckB } };
    for (int i = 0; i < 5; ++i)
        tabs[(size_t) i] = std::make_unique<ScreenTab> (tabInfo[i].caption, tabInfo[i].icon, tabInfo[i].accent);

    versionLabel.setTooltip (juce::String (productName) + " " + tunelark::applicationVersion);
    addAndMakeVisible (versionLabel);

    if (UpdateChecker::shouldCheck())
    {
        // The answer can arrive after the bar has been destroyed; the weak pointer is then null
        // and the answer is dropped, as is one that holds no version.
        juce::Component::SafePointer<TopBar> weak (this);
        UpdateChecker::checkAsync (
            [weak] (std::optional<UpdateChecker::Latest> latest)
            {
                if (auto* bar = weak.getComponent(); bar != nullptr && latest)
                    bar->updateFound (latest->version, latest->url, latest->notes);
            });
    }

    for (int i = 0; i < 5; ++i)
    {
        tabs[(size_t) i]->onClick = [this, i] { state.setScreen (i); };
        addAndMakeVisible (*tabs[(size_t) i]);
    }

    addAndMakeVisible (help);
    addAndMakeVisible (settings);
    settings.setTooltip ("Settings (Ctrl+,)");
    settings.setTitle ("Settings");
    settings.onClick = [this]
    {
        if (state.openSettings)
            state.openSettings();
    };

    for (auto* chrome : { &importButton, &exportButton, &broadcastButton })
    {
        chrome->textHeight = 14.0f;
        chrome->caps = false;
    }
    addAndMakeVisible (importButton);
    addAndMakeVisible (exportButton);
    addAndMakeVisible (broadcastButton);
    broadcastButton.setTooltip ("Stream your set live to Twitch, YouTube, Kick, Mixcloud, an Icecast radio or any RTMP server");
    broadcastButton.onClick = [this]
    {
        if (auto* decks = LiveDecks::instance)
            broadcast::showDialog (decks->broadcastController(), *getTopLevelComponent());
    };
    // Added hidden. While it is visible it stands in for the broadcast button: resized() shows one
    // of the two in the full bar, never both.
    addChildComponent (livePill);
    importButton.setTooltip ("Add music files or folders to the library");
    exportButton.setTooltip ("Render the open mix to an audio file");
    importButton.onClick = [this] { state.chooseImport(); };

    collapseButton.collapsed = state.settings().getBoolValue ("ui.topBarCollapsed", false);
    collapseButton.onClick = [this] { toggleCollapsed(); };
    collapseButton.setTooltip (collapseTooltip (collapseButton.collapsed));
    collapseButton.setTitle ("Minimise the top bar");
    addAndMakeVisible (collapseButton);
    Theme::setPanelRadius (*this, collapseButton.collapsed ? 12.0f : 16.0f);

    exportButton.onClick = [this]
    {
        if (state.exportMix)
            state.exportMix();
    };
    updateHelpTarget();
}

TopBar::~TopBar() = default;

void TopBar::updateHelpTarget()
{
    // The selection is copied from state.screen at this call; a click on a tab only asks for the
    // screen and doesn't mark the tab itself.
    for (int i = 0; i < 5; ++i)
    {
        tabs[(size_t) i]->selected = state.screen == i;
        tabs[(size_t) i]->repaint();
    }
    static const char* const pages[]{ "library", "mix-editor", "live-decks", "pads", "groove" };
    if (state.screen == 0 && state.findMusicSelected)
        help.helpPath = "find-music";
    else if (state.screen >= 0 && state.screen < 5)
        help.helpPath = pages[state.screen];
    else
        help.helpPath = "getting-started";
    help.setTooltip ("Open help for this screen on " + siteDomain());
}

void TopBar::toggleCollapsed()
{
    collapseButton.collapsed = !collapseButton.collapsed;
    state.settings().setValue ("ui.topBarCollapsed", collapseButton.collapsed);
    collapseButton.setTooltip (collapseTooltip (collapseButton.collapsed));
    Theme::setPanelRadius (*this, collapseButton.collapsed ? 12.0f : 16.0f);
    // The flag has already changed when the listener runs, and the layout comes after it, so a
    // height set there is the one resized() works with. The direct call is needed because an
    // unchanged size triggers no layout.
    if (onCollapseChanged)
        onCollapseChanged();
    resized();
    repaint();
}

void TopBar::updateFound (const juce::String& version, const juce::String& url, const juce::String& notes)
{
    versionLabel.latestVersion = version;
    versionLabel.downloadUrl = url;

    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("new_version", version);
        Analytics::send ("update_available", params);
    }

    const juce::String running = tunelark::applicationVersion;
    versionLabel.setTooltip (juce::String (productName) + " " + version + " is available (you have " + running +
                             "). Click to download it.");
    versionLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // In the full bar this widens the label from 46 to 146 pixels, which makes room for the badge.
    resized();
    repaint();

    auto& settingsFile = state.settings();
    // A version equal to the last one asked about stops here, with the badge already in place.
    if (settingsFile.getValue ("update.asked") == version)
        return;
    // Recorded before the box opens, so the answer given, or none at all, makes no difference to
    // whether this version is asked about again.
    settingsFile.setValue ("update.asked", version);
    if (settingsFile.needsToBeSaved())
        settingsFile.saveIfNeeded();

    auto message = "You have " + running + ". Download the new version from " + siteDomain() + "?";
    if (notes.isNotEmpty())
        message << "\n\n" << notes;
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle (juce::String (productName) + " " + version + " is available")
                             .withMessage (message)
                             .withButton ("Download")
                             .withButton ("Later")
                             .withAssociatedComponent (this);
    // The link is captured by value: the box may be answered after this method has returned, when
    // the reference is no longer good.
    tunelark::showBox (options,
                       [url] (int result)
                       {
                           if (result == 1)
                               tunelark::Launcher::openLink (url);
                       });
}

void TopBar::setCompact (ScreenTab& tab, bool compact)
{
    if (tab.compact == compact)
        return;
    tab.compact = compact;
    tab.setTooltip (compact ? tab.caption : juce::String());
    tab.repaint();
}

int TopBar::tabWidth (const ScreenTab& tab) const
{
    // The answer depends on the tab's present form, so setCompact() has to come before any
    // measuring.
    if (tab.compact)
        return compactTabWidth;
    return (int) (Theme::font (15.0f, 2).getStringWidthFloat (tab.caption) + 66.0f);
}

void TopBar::layOutTabs (int x, int y, int height, int total, std::optional<int> width)
{
    // total is a budget that tabs and gaps use up from the left; whatever comes after it is spent
    // gets width 0. With total 20 and a tab width of 0, the gaps become 6, 6, 6 and 2.
    int left = total;
    for (size_t i = 0; i < tabs.size(); ++i)
    {
        const int w = juce::jmin (width ? *width : tabWidth (*tabs[i]), left);
        tabs[i]->setBounds (x, y, w, height);
        x += w;
        left -= w;
        if (i + 1 < tabs.size())
        {
            const int g = juce::jmin (tabGap, left);
            x += g;
            left -= g;
        }
    }
}

void TopBar::resized()
{
    const int W = getWidth(), H = getHeight();

    if (collapseButton.collapsed)
    {
        for (auto* c :
             std::initializer_list<juce::Component*>{ &versionLabel, &help, &settings, &importButton, &exportButton, &broadcastButton })
            c->setVisible (false);

        Run run{ 10, juce::jmax (0, W - 20) };
        const int C = juce::jmax (0, H - 8);
        const auto [cx, cw] = run.take (30);
        // The button keeps its 30 pixels even when cw is less, centred on the piece it was given:
        // at W = 30 the piece runs from 10 to 20 and the button from 0 to 30.
        collapseButton.setBounds (cx - (30 - cw) / 2, 4 + (C - 26) / 2, 30, 26);
        if (livePill.isVisible())
        {
            run.gap (8);
            const auto [px, pw] = run.take (pillWidth);
            livePill.setBounds (px - (pillWidth - pw) / 2, 4 + (C - 26) / 2, pillWidth, 26);
        }

        for (auto& tab : tabs)
            setCompact (*tab, true);
        // 5 * 52 + 4 * 6 = 284, so in a bar 1000 wide the tabs start at 358.
        const int total = 5 * compactTabWidth + 4 * tabGap;
        layOutTabs (W / 2 - total / 2, 4, C, total, {});
        return;
    }

    for (auto* c : std::initializer_list<juce::Component*>{ &versionLabel, &help, &settings, &importButton, &exportButton })
        c->setVisible (true);

    const auto nameWidth = (int) std::ceil (Theme::font (24.0f, 5, true).getStringWidthFloat (productName));
    // paint() starts the full-size name at 18 + 32 = 50, so the label stands 30 pixels after the
    // name's end. L, 12 past the label, is the furthest left a tab may go.
    versionLabel.setBounds (nameWidth + 80, H / 2 - 6, versionLabel.latestVersion ? 146 : 46, 20);
    const int L = versionLabel.getRight() + 12;
    const int bandA = juce::jmax (0, H - 20), bandB = juce::jmax (0, H - 22);

    // Lays out everything right of the tabs; returns the tab area's right limit.
    const auto layOutRight = [&] (bool captions)
    {
        // Captions are set before the ideal widths are asked for. This can run up to four times in
        // one layout, and the last run stands.
        setCaption (importButton, captions ? "Import" : "");
        setCaption (exportButton, captions ? "Export" : "");
        setCaption (broadcastButton, captions ? "Broadcast Live" : "");

        Run run{ 16, juce::jmax (0, W - 32) };
        const auto [cx, cw] = run.take (30);
        collapseButton.setBounds (cx - (30 - cw) / 2, 10 + (bandA - 30) / 2, 30, 30);

        run.gap (10);
        const auto [ex, ew] = run.take (exportButton.getIdealWidth());
        exportButton.setBounds (ex, 11, ew, bandB);

        run.gap (10);
        broadcastButton.setVisible (!livePill.isVisible());
        if (broadcastButton.isVisible())
        {
            const auto [bx, bw] = run.take (broadcastButton.getIdealWidth());
            broadcastButton.setBounds (bx, 11, bw, bandB);
            run.gap (10);
        }

        const auto [ix, iw] = run.take (importButton.getIdealWidth());
        importButton.setBounds (ix, 11, iw, bandB);

        run.gap (10);
        const auto [hx, hw] = run.take (32);
        help.setBounds (hx, 10, hw, bandA);
        run.gap (6);
        const auto [sx, sw] = run.take (32);
        settings.setBounds (sx, 10, sw, bandA);

        if (livePill.isVisible())
        {
            run.gap (10);
            const auto [px, pw] = run.take (pillWidth);
            livePill.setBounds (px, 10, pw, bandA);
        }
        return run.right() - juce::jmin (12, run.width);
    };

    int A = juce::jmax (0, layOutRight (true) - L);

    // Names are put back first, or a tab left compact by an earlier layout would be measured at 52
    // and stay an icon.
    for (auto& tab : tabs)
        setCompact (*tab, false);
    int total = 4 * tabGap;
    for (auto& tab : tabs)
        total += tabWidth (*tab);

    // The screens' names matter more than the action buttons' captions (their
    // tooltips say what they do): those go first, then the names.
    std::optional<int> narrowed;
    // Say the names need 620: with 500 free beside captioned buttons and 650 beside plain ones,
    // this step is enough and the names stay.
    if (A < total)
        A = juce::jmax (0, layOutRight (false) - L);
    if (A < total)
    {
        // Icon tabs need only 284, so the captions are tried again: the 500 from before is now
        // enough.
        A = juce::jmax (0, layOutRight (true) - L);
        for (auto& tab : tabs)
            setCompact (*tab, true);
        total = 5 * compactTabWidth + 4 * tabGap;

        // Even icon tabs would run under the buttons: the action buttons keep
        // only their icons, and if that is not room enough the icon tabs
        // narrow to what there is.
        if (A < total)
        {
            A = juce::jmax (0, layOutRight (false) - L);
            if (A < total)
            {
                // With A = 270, each tab gets (270 - 24) / 5 = 49 and total is 269. When A is
                // below 24 the tabs get 0 and total is held to A.
                narrowed = juce::jmax (0, (A - 4 * tabGap) / 5);
                total = juce::jmin (A, 5 * *narrowed + 4 * tabGap);
            }
        }
    }

    // Centred on the whole bar, then pushed into the free stretch. With W = 1000, total = 284, L =
    // 268 and A = 300, the centre gives 358, but the right limit of 268 + 300 - 284 = 284 wins.
    int x = W / 2 - total / 2;
    if (x < L)
        x = L;
    else
        x = juce::jmin (x, juce::jmax (L, L + A - total));
    layOutTabs (x, 10, juce::jmax (0, H - 20), total, narrowed);
}

void TopBar::setCaption (ChromeButton& button, const juce::String& caption)
{
    if (button.label == caption)
        return;
    button.label = caption;
    button.repaint();
}

void TopBar::paint (juce::Graphics& g)
{
    const bool collapsed = collapseButton.collapsed;
    const float f = collapsed ? 0.66f : 1.0f;
    const float e = collapsed ? 14.0f : 18.0f;
    const float h = (float) getHeight();
    const float radius = collapsed ? 12.0f : 16.0f;

    Theme::setPanelRadius (*this, radius);
    Theme::drawPanel (g, getLocalBounds().toFloat(), radius);

    // The mark: seven level bars.
    static const float heights[]{ 0.35f, 0.65f, 1.0f, 0.75f, 0.95f, 0.5f, 0.3f };
    for (int k = 0; k < 7; ++k)
    {
        // Bars are 2.4 wide and start 3.6 apart, so seven span 6 * 3.6 + 2.4 = 24 at full size,
        // which leaves 8 before the name at 32.
        const float barHeight = 24.0f * f * heights[k];
        g.setColour (k == 2 || k == 4 ? Theme::red.brighter (0.15f) : Theme::red);
        g.fillRoundedRectangle (e + 3.6f * f * (float) k, h / 2.0f - barHeight / 2.0f, 2.4f * f, barHeight, 1.2f * f);
    }

    const float x0 = 32.0f * f + e;
    // The name may run to the right inset: 1000 - 18 - 50 = 932 in a full bar 1000 wide, and 0
    // when the bar is too narrow.
    const float width = juce::jmax (0.0f, juce::jmax (0.0f, (float) getWidth() - 2.0f * e) + e - x0);
    const juce::Rectangle<float> box (x0, 0.0f, width, h);
    g.setFont (Theme::font (24.0f * f, 5, true));
    // The black copy, one pixel down and right, goes first so that the white text covers it and
    // leaves a shadow.
    g.setColour (juce::Colours::black);
    g.drawText (productName, box.translated (1.0f, 1.0f), juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::white);
    g.drawText (productName, box, juce::Justification::centredLeft, true);
}

void TopBar::CollapseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const float d = down ? 1.5f : 1.0f;
    const auto body = tunelark::drawing::rect (d, d, (float) getWidth() - 2.0f * d, (float) getHeight() - 2.0f * d);
    g.setColour (highlighted ? Theme::controlHover : Theme::control.darker (0.15f));
    g.fillRoundedRectangle (body, 8.0f);

    g.setColour (tunelark::drawing::whiteAlpha (highlighted ? 0x29 : 0x17));
    g.drawRoundedRectangle (
        tunelark::drawing::rect (body.getX() + 0.5f, body.getY() + 0.5f, body.getWidth() - 1.0f, body.getHeight() - 1.0f), 8.0f, 1.0f);

    const auto c = body.getCentre();
    // y grows downwards, so a positive o puts the middle point lowest: the chevron points down
    // when collapsed and up when full.
    const float o = collapsed ? 2.5f : -2.5f;
    juce::Path chevron;
    chevron.startNewSubPath (c.x - 5.0f, c.y - o);
    chevron.lineTo (c.x, c.y + o);
    chevron.lineTo (c.x + 5.0f, c.y - o);
    g.setColour (Theme::text);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void TopBar::VersionLabel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (Theme::textMuted);
    g.setFont (Theme::monoFont (11.0f, 2));
    g.drawText (juce::String ("v") + tunelark::applicationVersion, 0, 0, juce::jmin (w, 46), h, juce::Justification::centredLeft, true);

    if (!latestVersion)
        return;
    // 46 matches the label's plain width in resized(); the badge gets what lies beyond it, 100 of
    // 146.
    const int x = juce::jmin (w, 46);
    const auto badge = tunelark::drawing::rect ((float) x, (float) (h - 18) / 2.0f, (float) (w - x), 18.0f);
    g.setColour (isMouseOver() ? Theme::warning.brighter (0.2f) : Theme::warning);
    g.fillRoundedRectangle (badge, 9.0f);
    g.setColour (juce::Colours::black);
    g.setFont (Theme::font (9.0f, 4));
    Theme::drawTrackedText (g, "UPDATE " + *latestVersion, badge, juce::Justification::centred, 0.6f);
}

void TopBar::VersionLabel::mouseUp (const juce::MouseEvent& e)
{
    // Before an update is known a click does nothing; afterwards the whole label reacts, not just
    // the badge. A press that turned into a drag isn't taken as a click.
    if (latestVersion && !e.mouseWasDraggedSinceMouseDown())
        tunelark::Launcher::openLink (downloadUrl);
}
