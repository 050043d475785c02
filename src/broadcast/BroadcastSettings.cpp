/*
 * Turns a typed destination into the address to stream to, or into a sentence saying what is still
 * wrong with it. outputUrl() runs destinationError() first and builds an address only when there
 * is no complaint, so it can rely on the checked fields. The lookups between numbers and stored
 * names fall back to a fixed entry instead of failing, so a damaged setting still gives a usable
 * value. serverKeyPart() and serverWithoutKey() cut an address at the same place, found by
 * keyPartStart(). Nothing here keeps state; the functions work from their arguments and the
 * constant tables.
 */
#include "broadcast/BroadcastSettings.h"

namespace broadcast
{
// A row's position must equal its kind: destinationInfo() indexes by position while
// destinationFromId() returns kind. Rows with serverEditable set leave fixedServer empty, since
// outputUrl() takes the typed server for them.
const std::array<DestinationInfo, 6> destinations{ {
    { 0, "twitch", "Twitch", "rtmps://live.twitch.tv/app", "", "Twitch: Creator Dashboard > Settings > Stream > Primary Stream key", false,
      true },
    { 1, "youtube", "YouTube", "rtmps://a.rtmps.youtube.com/live2", "", "YouTube Studio > Go live > Stream > Stream key", false, true },
    { 2, "kick", "Kick", "", "rtmps://ingest-host.global-contribute.live-video.net:443/app/",
      "Kick: Settings > Stream URL & Key (copy both)", true, true },
    { 3, "mixcloud", "Mixcloud Live", "", "rtmp://rtmp.mixcloud.com/broadcast",
      "Mixcloud: Go live > Live stream with OBS or other software (Mixcloud Pro)", true, false },
    { 4, "custom", "Custom RTMP", "", "rtmp://host/app", "Any RTMP or RTMPS server; the key is added to the end", true, false },
    { 5, "icecast", "Icecast radio", "", "", "Your Icecast server's source login", false, false },
} };

const std::array<const char*, 6> sceneNames{ "camera", "camera_wave", "camera_deck", "deck_camera", "card", "deck" };

const DestinationInfo& destinationInfo (int dest)
{
    return destinations[dest >= 0 && dest < (int) destinations.size() ? (size_t) dest : 0];
}

int destinationFromId (const juce::String& id)
{
    for (const auto& row : destinations)
        if (id == row.id)
            return row.kind;
    return 0;
}

juce::String sceneName (int scene)
{
    return sceneNames[scene >= 0 && scene < (int) sceneNames.size() ? (size_t) scene : 4];
}

int sceneFromName (const juce::String& name)
{
    for (size_t i = 0; i < sceneNames.size(); ++i)
        if (name == sceneNames[i])
            return (int) i;
    return 4;
}

juce::String percentEncode (const juce::String& text)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::String out;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        // The test against 128 keeps the bytes of multi-byte characters from passing as letters: é
        // is the bytes C3 A9 and becomes %C3%A9.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 128)
            out << (char) c;
        else if (c == '_' || c == '-' || c == '.' || c == '~' || c == '(' || c == ')')
            out << (char) c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

namespace
{
    // Where in the trimmed address the key part starts (after the slash that
    // ends the application), or -1.
    int keyPartStart (const juce::String& server)
    {
        const auto scheme = server.indexOf ("://");
        if (scheme < 0)
            return -1;
        const auto hostEnd = server.indexOfChar (scheme + 3, '/');
        if (hostEnd < 0)
            return -1;
        const auto appEnd = server.indexOfChar (hostEnd + 1, '/');
        return appEnd < 0 ? -1 : appEnd + 1;
    }

    juce::String withoutTrailingSlashes (juce::String text)
    {
        while (text.endsWith ("/"))
            text = text.dropLastCharacters (1);
        return text;
    }
} // namespace

juce::String serverKeyPart (const juce::String& server)
{
    const auto trimmed = server.trim();
    const auto start = keyPartStart (trimmed);
    return start < 0 ? juce::String() : withoutTrailingSlashes (trimmed.substring (start));
}

juce::String serverWithoutKey (const juce::String& server)
{
    const auto trimmed = server.trim();
    const auto start = keyPartStart (trimmed);
    if (start < 0 || serverKeyPart (trimmed).isEmpty())
        return server;
    return trimmed.substring (0, start - 1);
}

juce::String destinationError (const Destination& d)
{
    if (d.dest == 5)
    {
        if (d.host.trim().isEmpty())
            return "Enter the Icecast server's host name.";
        if (d.host.containsAnyOf ("/:@ "))
            return "Enter just the host name (no http:// or port).";
        if (d.port < 1 || d.port > 65535)
            return "Enter a port between 1 and 65535.";
        const auto mount = d.mount.trim();
        if (mount.isEmpty() || mount == "/")
            return "Enter the mount point, like /live.";
        if (d.password.isEmpty())
            return "Enter the source password.";
        return {};
    }

    const auto& row = destinationInfo (d.dest);
    if (row.serverEditable)
    {
        const auto server = d.server.trim();
        if (server.isEmpty())
            return juce::String ("Paste the server URL for ") + row.label + ".";
        const auto lower = server.toLowerCase();
        if (!lower.startsWith ("rtmp://") && !lower.startsWith ("rtmps://"))
            return "The server URL starts with rtmp:// or rtmps://.";
        // Caught here, since FFmpeg would only say it couldn't connect.
        if (server.containsAnyOf (" \t\r\n"))
            return "The server URL has a space in it; paste it again.";
        if (server.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false).isEmpty())
            return "The server URL needs the server's name after " + server.upToFirstOccurrenceOf ("://", true, false).toLowerCase() + ".";
    }
    // Blanks around a pasted key are forgiven here and in outputUrl(); only those inside it are
    // refused. Custom RTMP may go without a key, since its address can already contain one.
    const auto key = d.key.trim();
    if (key.isEmpty() && d.dest != 4)
        return "Paste your stream key.";
    if (key.containsAnyOf (" \t\r\n"))
        return "The stream key has spaces in it; paste it again.";
    return {};
}

juce::String outputUrl (const Destination& d)
{
    if (destinationError (d).isNotEmpty())
        return {};

    if (d.dest == 5)
    {
        const auto user = d.user.trim().isEmpty() ? juce::String ("source") : d.user.trim();
        auto mount = d.mount.trim();
        if (!mount.startsWith ("/"))
            mount = "/" + mount;
        // User and password are encoded so that a ":" or "@" in them can't be read as a separator:
        // "p@ss" goes in as "p%40ss".
        return "icecast://" + percentEncode (user) + ":" + percentEncode (d.password) + "@" + d.host.trim() + ":" + juce::String (d.port) +
               mount;
    }

    const auto& row = destinationInfo (d.dest);
    auto base = row.serverEditable ? d.server.trim() : juce::String (row.fixedServer);
    while (base.endsWith ("/"))
        base = base.dropLastCharacters (1);
    const auto key = d.key.trim();
    return key.isNotEmpty() ? base + "/" + key : base;
}
} // namespace broadcast
