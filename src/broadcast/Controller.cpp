#include "broadcast/Controller.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"

#include <cmath>

namespace broadcast
{
Controller* Controller::instance = nullptr;

namespace
{
    const char* const passwordName = "broadcast.icecast.password";

    juce::String keyName (int dest)
    {
        return juce::String ("broadcast.key.") + destinationInfo (dest).id;
    }

    juce::String serverKey (int dest)
    {
        return juce::String ("broadcast.server.") + destinationInfo (dest).id;
    }
} // namespace

Controller::Controller (LiveDecks* decksToUse) : decks (decksToUse)
{
    instance = this;
    credentials = std::make_unique<CredentialStore> (CredentialStore::programServiceId);
    cameraSource = std::make_unique<CameraSource> (1280, 720);
    readSettings();
}

Controller::~Controller()
{
    stopTimer();
    if (session != nullptr)
        session->stop();
    session.reset();
    if (cameraSource != nullptr)
        cameraSource->stopThread (3000);
    if (instance == this)
        instance = nullptr;
}

juce::PropertiesFile* Controller::store() const
{
    return decks != nullptr ? &decks->appState.settings() : nullptr;
}

void Controller::readSettings()
{
    current = Settings();
    auto* s = store();
    if (s == nullptr)
        return;
    current.dest = destinationFromId (s->getValue ("broadcast.dest", "twitch"));
    current.server = s->getValue (serverKey (current.dest));
    current.host = s->getValue ("broadcast.icecast.host");
    current.port = s->getIntValue ("broadcast.icecast.port", 8000);
    current.mount = s->getValue ("broadcast.icecast.mount", "/stream");
    current.user = s->getValue ("broadcast.icecast.user", "source");
    current.name = s->getValue ("broadcast.icecast.name");
    current.genre = s->getValue ("broadcast.icecast.genre");
    current.tls = s->getBoolValue ("broadcast.icecast.tls", false);
    current.scene = sceneFromName (s->getValue ("broadcast.scene", "card"));
    current.quality = s->getValue ("broadcast.quality", "720p") == "480p" ? 1 : 0;
    current.camera = s->getValue ("broadcast.camera");
    current.cameraName = s->getValue ("broadcast.cameraName");
    current.djName = s->getValue ("broadcast.djName");
}

void Controller::loadSecrets()
{
    if (secretsLoaded)
        return;
    secretsLoaded = true;
    current.key = keyCache = credentials->read (keyName (current.dest));
    current.password = passwordCache = credentials->read (passwordName);
}

Settings Controller::settings()
{
    loadSecrets();
    return current;
}

void Controller::saveSettings (const Settings& edited)
{
    loadSecrets();
    const bool destinationChanged = edited.dest != current.dest;
    const bool cameraChanged = edited.camera != current.camera;
    const bool sceneChanged = edited.scene != current.scene;

    current = edited;
    ++settingsRevision;

    auto* s = store();
    if (destinationChanged)
    {
        // Each destination keeps its own server and key.
        current.server = s != nullptr ? s->getValue (serverKey (current.dest)) : juce::String();
        current.key = keyCache = credentials->read (keyName (current.dest));
    }

    const auto& row = destinationInfo (current.dest);
    if (s != nullptr)
    {
        s->setValue ("broadcast.dest", row.id);
        if (row.serverEditable)
            s->setValue (serverKey (current.dest), current.server);
    }
    if (current.dest != 5 && current.key != keyCache)
    {
        credentials->write (keyName (current.dest), current.key);
        keyCache = current.key;
    }
    if (s != nullptr)
    {
        s->setValue ("broadcast.icecast.host", current.host);
        s->setValue ("broadcast.icecast.port", current.port);
        s->setValue ("broadcast.icecast.mount", current.mount);
        s->setValue ("broadcast.icecast.user", current.user);
        s->setValue ("broadcast.icecast.name", current.name);
        s->setValue ("broadcast.icecast.genre", current.genre);
        s->setValue ("broadcast.icecast.tls", current.tls);
    }
    if (current.dest == 5 && current.password != passwordCache)
    {
        credentials->write (passwordName, current.password);
        passwordCache = current.password;
    }
    if (s != nullptr)
    {
        s->setValue ("broadcast.scene", sceneName (current.scene));
        s->setValue ("broadcast.quality", current.quality == 1 ? "480p" : "720p");
        s->setValue ("broadcast.camera", current.camera);
        s->setValue ("broadcast.cameraName", current.cameraName);
        s->setValue ("broadcast.djName", current.djName);
    }

    if ((cameraChanged || sceneChanged) && previewWanted)
        startPreview();
}

void Controller::startPreview()
{
    previewWanted = true;
    if (isLive (session.get()))
        return;
    if (current.scene >= 0 && current.scene <= 3 && current.camera.isNotEmpty())
        cameraSource->open (current.camera);
    else
        cameraSource->stopThread (3000);
}

void Controller::toggle()
{
    if (!isLive (session.get()) && onOpenPanel)
        onOpenPanel();
}

juce::String formatClock (double seconds)
{
    const auto s = seconds > 0 && seconds < 1.0e12 ? (juce::int64) std::floor (seconds) : (juce::int64) 0;
    const auto two = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    if (s < 3600)
        return juce::String (s / 60) + ":" + two (s % 60);
    return juce::String (s / 3600) + ":" + two (s / 60 % 60) + ":" + two (s % 60);
}

// Nothing can be broadcast yet, so there is no dialog and no summary to show.
void showDialog (Controller&, juce::Component&) {}

void showSummary (const Summary&, juce::Component*) {}
} // namespace broadcast
