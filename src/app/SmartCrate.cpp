#include "app/SmartCrate.h"

std::vector<SmartCrate> SmartCrate::listFromSetting (const juce::String& json)
{
    std::vector<SmartCrate> crates;
    const auto parsed = juce::JSON::parse (json);
    if (const auto* array = parsed.getArray())
        for (const auto& element : *array)
        {
            SmartCrate c;
            c.id = element.getProperty ("id", {}).toString();
            c.name = element.getProperty ("name", {}).toString();
            c.bpmMin = element.getProperty ("bpmMin", 0.0);
            c.bpmMax = element.getProperty ("bpmMax", 0.0);
            c.key = element.getProperty ("key", {}).toString();
            c.genre = element.getProperty ("genre", {}).toString();
            c.text = element.getProperty ("text", {}).toString();
            c.addedDays = element.getProperty ("addedDays", 0);
            c.stems = element.getProperty ("stems", 0);
            c.vocals = element.getProperty ("vocals", 0);
            crates.push_back (c);
        }
    return crates;
}

juce::String SmartCrate::listToSetting (const std::vector<SmartCrate>& crates)
{
    juce::Array<juce::var> array;
    for (const auto& c : crates)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", c.id);
        object->setProperty ("name", c.name);
        object->setProperty ("bpmMin", c.bpmMin);
        object->setProperty ("bpmMax", c.bpmMax);
        object->setProperty ("key", c.key);
        object->setProperty ("genre", c.genre);
        object->setProperty ("text", c.text);
        object->setProperty ("addedDays", c.addedDays);
        object->setProperty ("stems", c.stems);
        object->setProperty ("vocals", c.vocals);
        array.add (juce::var (object));
    }
    return juce::JSON::toString (juce::var (array), true, 15);
}
