/*
 * Loads the Installation record from JSON and derives the manifest address from it. read() picks
 * one file and hands it to fromFile(), which fills the fields; manifestUrl() works from updateHost
 * on demand. A problem with the file leaves fields empty and reaches the caller in no other way.
 */
#include "app/Installation.h"

#include "app/Env.h"

namespace tunelark
{
namespace
{
    // A missing key and a non-string value, such as a number, both give an empty string.
    juce::String textOf (const juce::var& object, const char* name)
    {
        const auto value = object.getProperty (name, {});
        return value.isString() ? value.toString().trim() : juce::String();
    }
} // namespace

juce::Array<juce::File> programFiles (const juce::String& fileName)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    return { folder.getChildFile (fileName), folder.getParentDirectory().getChildFile ("Resources").getChildFile (fileName) };
}

juce::String Installation::manifestUrl() const
{
    if (updateHost.isEmpty())
        return {};
    auto host = updateHost;
    // Strips repeated slashes too: "host//" becomes "host/downloads/tunelark/latest.json".
    while (host.endsWithChar ('/'))
        host = host.dropLastCharacters (1);
    return host + "/downloads/tunelark/latest.json";
}

Installation Installation::fromFile (const juce::File& file)
{
    Installation installation;
    if (!file.existsAsFile())
        return installation;
    const auto json = juce::JSON::parse (file.loadFileAsString());
    if (!json.isObject())
    {
        std::printf ("[app] ignoring %s: it is not a JSON object\n", file.getFullPathName().toRawUTF8());
        return installation;
    }
    installation.collectorUrl = textOf (json, "collectorUrl");
    installation.measurementId = textOf (json, "measurementId");
    installation.apiSecret = textOf (json, "apiSecret");
    installation.updateHost = textOf (json, "updateHost");
    installation.downloadPage = textOf (json, "downloadPage");

    // Reached only with a parsed object, so a missing or damaged file leaves collectorUrl empty.
    if (installation.collectorUrl.isEmpty())
        installation.collectorUrl = defaultCollectorUrl;
    if (!installation.collectorUrl.endsWithChar ('/'))
        installation.collectorUrl << "/";
    return installation;
}

Installation Installation::read()
{
    // A named file that doesn't exist still ends the search, with an empty result.
    if (const auto named = getEnv ("TUNELARK_INSTALLATION").trim(); named.isNotEmpty())
        return fromFile (juce::File::getCurrentWorkingDirectory().getChildFile (named));
    for (const auto& file : programFiles ("installation.json"))
        if (file.existsAsFile())
            return fromFile (file);
    return {};
}
} // namespace tunelark
