// The live broadcast's controller, made when something first needs it.

#include "decks/LiveDecks.h"

#include "app/AppState.h"
#include "broadcast/Controller.h"

::broadcast::Controller& LiveDecks::broadcastController()
{
    if (broadcast != nullptr)
        return *broadcast;

    auto controller = std::make_unique<::broadcast::Controller> (this);
    controller->credentials = std::make_unique<CredentialStore> (CredentialStore::programServiceId);
    controller->camera = std::make_unique<::broadcast::CameraSource> (1280, 720);

    auto& settings = appState.settings();
    auto& s = controller->settings;
    auto& dest = s.destination;
    const auto& words = ::broadcast::destinationKeywords();

    const auto destName = settings.getValue ("broadcast.dest", "twitch");
    dest.destination = 0;
    for (size_t i = 0; i < words.size(); ++i)
        if (destName == words[i])
            dest.destination = (int) i;
    dest.server = settings.getValue (juce::String ("broadcast.server.") + words[(size_t) dest.destination]);
    dest.host = settings.getValue ("broadcast.icecast.host");
    dest.port = settings.getIntValue ("broadcast.icecast.port", 8000);
    dest.mount = settings.getValue ("broadcast.icecast.mount", "/stream");
    dest.user = settings.getValue ("broadcast.icecast.user", "source");
    dest.name = settings.getValue ("broadcast.icecast.name");
    dest.genre = settings.getValue ("broadcast.icecast.genre");
    dest.tls = settings.getBoolValue ("broadcast.icecast.tls", false);

    const auto scene = settings.getValue ("broadcast.scene", "card");
    s.scene = scene == "camera"        ? 0
              : scene == "camera_wave" ? 1
              : scene == "camera_deck" ? 2
              : scene == "deck_camera" ? 3
              : scene == "deck"        ? 5
                                       : 4;
    s.quality480p = settings.getValue ("broadcast.quality", "720p") == "480p";
    s.camera = settings.getValue ("broadcast.camera");
    s.cameraName = settings.getValue ("broadcast.cameraName");
    s.djName = settings.getValue ("broadcast.djName");

    broadcast = std::move (controller);
    return *broadcast;
}
