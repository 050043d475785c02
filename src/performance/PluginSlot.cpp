/*
 * Shows one deck's insert as a button with a remove cross and a menu, and passes the user's
 * choices to the plug-in host. The slot keeps no copy of the insert's state: name, bypass and
 * loading are read from the host whenever they are needed. A click goes to unload or opens the
 * menu, whose items call the host; the host's change message then brings the tooltip and the
 * picture up to date.
 */
#include "performance/PluginSlot.h"

#include "performance/BuiltinEffects.h"
#include "performance/PluginHost.h"
#include "performance/TunelarkZimo.h"
#include "ui/Theme.h"

#include <map>

namespace ZimoUI
{
namespace
{
    juce::String utf8 (const char* text)
    {
        // The plain char constructor of juce::String is meant for ASCII, so texts with multi-byte
        // characters come through here.
        return juce::String (juce::CharPointer_UTF8 (text));
    }
} // namespace

PluginSlot::PluginSlot (TunelarkZimo& h, int d) : deck (d), hub (h)
{
    host().addChangeListener (this);
}

PluginSlot::~PluginSlot()
{
    // The host is still used here, so it must outlive the slot.
    host().removeChangeListener (this);
}

PluginHost& PluginSlot::host() const
{
    return hub.host;
}

juce::String PluginSlot::pluginName() const
{
    const auto& insert = host().inserts[(size_t) deck];
    return insert != nullptr ? insert->getName() : juce::String();
}

void PluginSlot::refresh()
{
    const auto name = pluginName();
    if (name.isEmpty())
        setTooltip ("Insert an effect plug-in");
    else
        setTooltip ("Plug-in: " + name + (host().bypassed[(size_t) deck] ? " (bypassed)" : ""));
}

juce::Rectangle<int> PluginSlot::removeBounds() const
{
    if (pluginName().isEmpty() || getWidth() < 60)
        return {};
    // As wide as the slot is high, within 18 to 26 pixels: a slot of 120 by 22 gives a box from x
    // 98, 22 wide. Empty or narrow slots get an empty rectangle, which contains no point, so
    // clicks there open the menu.
    const int e = juce::jmin (getWidth(), juce::jmax (18, juce::jmin (getHeight(), 26)));
    return { getWidth() - e, 0, e, getHeight() };
}

juce::String PluginSlot::labelText() const
{
    // Comes before the name, since a plug-in being replaced stays on the deck until the new one
    // has loaded.
    if (host().loading[(size_t) deck])
        return utf8 ("LOADING\xe2\x80\xa6");
    const auto name = pluginName();
    return name.isEmpty() ? juce::String ("PLUG-IN") : name.toUpperCase();
}

void PluginSlot::mouseMove (const juce::MouseEvent& e)
{
    const bool over = removeBounds().contains (e.getPosition());
    if (over != overRemove)
    {
        overRemove = over;
        repaint();
    }
    if (over)
        setTooltip ("Remove " + pluginName() + " from this deck");
    else
        refresh();
}

void PluginSlot::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void PluginSlot::mouseExit (const juce::MouseEvent&)
{
    overRemove = false;
    refresh();
    repaint();
}

void PluginSlot::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
    repaint();
}

void PluginSlot::mouseDown (const juce::MouseEvent& e)
{
    if (removeBounds().contains (e.getPosition()))
    {
        host().unload (deck);
        return;
    }
    // Until a scan has completed, a click asks for one; startScan does nothing while one runs.
    if (!host().scanComplete)
        host().startScan();
    showMenu();
}

void PluginSlot::showMenu()
{
    // Returns at once. The items capture the host and the deck number, not the slot, so choosing
    // one doesn't need this component.
    makeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));
}

juce::PopupMenu PluginSlot::makeMenu()
{
    auto& h = host();
    const int d = deck;
    juce::PopupMenu menu;
    const auto& insert = h.inserts[(size_t) d];
    const bool loaded = insert != nullptr && insert->plugin != nullptr;
    const auto openAfterLoad = [&h, d] { h.openEditor (d); };

    if (loaded)
    {
        menu.addItem (utf8 ("Open editor\xe2\x80\xa6"), [&h, d] { h.openEditor (d); });
        menu.addItem (h.bypassed[(size_t) d] ? "Turn on" : "Bypass", [&h, d] { h.toggleBypass (d); });
        menu.addItem ("Remove", [&h, d] { h.unload (d); });
        menu.addSeparator();
    }

    menu.addSectionHeader ("Brindlemix effects");
    juce::PluginDescription loadedDescription;
    if (loaded)
        insert->plugin->fillInPluginDescription (loadedDescription);
    for (const auto& description : builtin::describeEffects())
    {
        // Name and format must both match, so an installed plug-in that shares a built-in effect's
        // name doesn't tick it.
        const bool ticked =
            loaded && insert->getName() == description.name && loadedDescription.pluginFormatName == description.pluginFormatName;
        menu.addItem (description.name, true, ticked, [&h, d, description, openAfterLoad] { h.load (description, d, openAfterLoad); });
    }

    menu.addSeparator();
    menu.addSectionHeader ("Plug-ins");
    const auto plugins = h.effectPlugins();
    const bool scanning = h.isScanning();
    for (size_t i = 0; i < plugins.size();)
    {
        const auto manufacturer = plugins[i].manufacturerName;
        size_t end = i;
        // One submenu per run of equal manufacturers, which relies on effectPlugins keeping them
        // together. For makers X, X, Y the runs are 0 to 2 and 2 to 3.
        while (end < plugins.size() && plugins[end].manufacturerName == manufacturer)
            ++end;
        std::map<juce::String, int> names;
        for (size_t k = i; k < end; ++k)
            ++names[plugins[k].name];
        juce::PopupMenu group;
        for (size_t k = i; k < end; ++k)
        {
            const auto& p = plugins[k];
            // The format is added only where a name occurs twice within the group.
            const auto label = names[p.name] > 1 ? p.name + " (" + p.pluginFormatName + ")" : p.name;
            group.addItem (label, [&h, d, p, openAfterLoad] { h.load (p, d, openAfterLoad); });
        }
        menu.addSubMenu (manufacturer.isEmpty() ? juce::String ("Other") : manufacturer, group);
        i = end;
    }
    if (plugins.empty())
        menu.addItem (scanning ? utf8 ("Looking for plug-ins\xe2\x80\xa6") : juce::String ("No effect plug-ins installed"), false, false,
                      std::function<void()>());
    else if (scanning)
        menu.addItem (utf8 ("Looking for more plug-ins\xe2\x80\xa6"), false, false, std::function<void()>());

    menu.addSeparator();
    menu.addItem ("Rescan plug-ins", !scanning, false, [&h] { h.rescan(); });
    return menu;
}

void PluginSlot::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = 0, y = 0, w = bounds.getWidth(), h = bounds.getHeight();
    const bool loaded = pluginName().isNotEmpty();
    const bool active = loaded && !host().bypassed[(size_t) deck];
    const auto fill =
        active ? juce::Colour (0xff8cc9f2) : (isMouseOver (true) ? juce::Colour (0xff25272b).brighter (0.12f) : juce::Colour (0xff25272b));
    const auto ink = active ? juce::Colour (0xff000000) : juce::Colour (0xffc4c7cd);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 5.0f);

    const auto label = labelText();
    const auto box = removeBounds().toFloat();
    float m = w;
    if (!box.isEmpty())
    {
        // The cast picks the byte overload of withAlpha, giving about a quarter opacity; a bare
        // int would be ambiguous with the float one.
        g.setColour (ink.withAlpha ((juce::uint8) 0x40));
        g.fillRect (box.getX(), y + 5, 1.0f, h - 10);
        g.setColour (ink.withAlpha (isMouseOver (true) && overRemove ? 1.0f : 0.7f));
        const float x0 = box.getX() + (box.getWidth() - 7) / 2, y0 = (box.getHeight() - 7) / 2;
        g.drawLine (x0, y0, x0 + 7, y0 + 7, 1.6f);
        g.drawLine (x0 + 7, y0, x0, y0 + 7, 1.6f);
        m = w - box.getWidth();
    }

    const auto font = Theme::font (10.0f, 4);
    const float tw = font.getStringWidthFloat (label);
    // Icon and gap take 15 pixels and the margins 14, so a long label is cut to m - 29. With m 98
    // and text 40 wide, lw is 42 and left 20.5, which leaves 20.5 on the right as well.
    const float lw = juce::jmin (m - 29, tw + 2);
    const float left = m / 2 + x - (15 + lw) / 2;
    const float cy = y + h / 2;

    g.setColour (ink);
    g.drawRoundedRectangle (left, cy - 4, 8, 8, 1.5f, 1.0f);
    g.fillEllipse (left + 6, cy - 2.5f, 5, 5);
    g.fillEllipse (left + 1.5f, cy - 6.5f, 5, 5);

    g.setFont (font);
    g.drawText (label, juce::Rectangle<float> (left + 15, y, lw, h), juce::Justification::centredLeft, true);
}
} // namespace ZimoUI
