#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace broadcast
{
// Where and how to stream. Plain value, copied freely; the key and the
// password live in the keyring, never in the settings file.
struct Destination
{
    int dest = 0;        // 0 Twitch, 1 YouTube, 2 Kick, 3 Mixcloud Live, 4 Custom RTMP, 5 Icecast
    juce::String server; // RTMP(S) address typed by the user (rows with serverEditable only)
    juce::String key;    // stream key of an RTMP destination
    juce::String host;   // Icecast host name
    juce::String mount = "/stream";
    juce::String user = "source";
    juce::String password; // Icecast source password
    juce::String name;     // Icecast station name
    juce::String genre;    // Icecast genre
    int port = 8000;       // Icecast port
    bool tls = false;      // Icecast over HTTPS
};

// A destination plus what the picture shows.
struct Settings : Destination
{
    int scene = 4;   // index into sceneNames; 4 "card"
    int quality = 0; // 0 "720p" (1280 x 720), 1 "480p" (854 x 480)
    juce::String camera;
    juce::String cameraName;
    juce::String djName;
};

struct DestinationInfo
{
    int kind;
    const char* id;    // used in settings values and key names
    const char* label; // what the user sees
    const char* fixedServer;
    const char* serverHint;
    const char* keyHelp;
    bool serverEditable;
    bool copyrightNotice;
};

extern const std::array<DestinationInfo, 6> destinations;

// The row of a destination number; numbers outside 0..5 use Twitch's.
const DestinationInfo& destinationInfo (int dest);

// The destination number a stored id names; anything else is Twitch.
int destinationFromId (const juce::String& id);

extern const std::array<const char*, 6> sceneNames;

// The stored name of a scene index; indexes outside 0..5 are "card".
juce::String sceneName (int scene);

// The scene index a stored name gives; anything unknown is 4 ("card").
int sceneFromName (const juce::String& name);

// The first problem that keeps this destination from going live, as a
// sentence for the user, or empty when it is complete.
juce::String destinationError (const Destination& d);

// The address the stream goes to, or empty while destinationError has a complaint.
juce::String outputUrl (const Destination& d);

// What follows the application in an RTMP server address ("KEY" of
// "rtmp://host/app/KEY", "a/KEY" of "rtmp://host/app/a/KEY"): services put
// the stream key there, so it is kept like one. Empty when the address ends
// at its application.
juce::String serverKeyPart (const juce::String& server);

// The address without that part, as the settings file may keep it.
juce::String serverWithoutKey (const juce::String& server);

// Percent-encoding of the UTF-8 bytes: letters, digits and _ - . ~ ( ) stay,
// every other byte becomes % and two upper-case hex digits.
juce::String percentEncode (const juce::String& text);
} // namespace broadcast
