/*
 * Takes a broadcast from its saved settings to its closing summary. toggle() and goLive() check
 * the destination and show a notice until it has been accepted once; start() builds overlay,
 * session and audio tap anew. A 100 ms timer then reads the session's status, passes on track
 * changes and, once the session has ended, takes the tap and pictures down and reports. The tap
 * points into the session, so removeTap() must come before a session is let go. Plain settings go
 * to the properties file, while keys and passwords pass through secret() and keepSecret(). Title
 * requests run on threads of their own.
 */
#include "broadcast/Controller.h"

#include "app/AppState.h"
#include "decks/LiveDecks.h"

#include "app/Analytics.h"
#include "engine/DeckEngine.h"
#include "library/ArtworkCache.h"
#include "ui/ErrorBox.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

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

    // The entry in the settings file, such as "broadcast.server.kick", which holds the address
    // without its key part. serverKeyName() below names the keyring entry for the part cut off;
    // the two must not be mixed up.
    juce::String serverKey (int dest)
    {
        return juce::String ("broadcast.server.") + destinationInfo (dest).id;
    }

    // The keyring's name for the key part of a typed server address.
    juce::String serverKeyName (int dest)
    {
        return juce::String ("broadcast.serverKey.") + destinationInfo (dest).id;
    }
} // namespace

const char* const keyNotKeptNotice = "The stream key can't be kept on this computer: enter it each time.";
const char* const passwordNotKeptNotice = "The source password can't be kept on this computer: enter it each time.";

// Every title thread holds this, so it outlives a controller that stopped waiting.
struct Controller::TitleRequests
{
    // Guards the other fields, and is the mutex finished is waited on with.
    std::mutex lock;
    std::condition_variable finished;
    // Raised before a thread is launched and lowered as its last step, so zero means that no title
    // thread is still using the network library.
    int running = 0;
    bool cancelled = false;
    // These point at streams on the title threads' own stacks. Each thread adds its stream and
    // takes it out again under the lock before the stream is destroyed, so cancel() can't reach a
    // dead one.
    std::vector<juce::WebInputStream*> streams;
};

Controller::Controller (LiveDecks* decksToUse) : decks (decksToUse), titleRequests (std::make_shared<TitleRequests>())
{
    instance = this;
    credentials = std::make_unique<CredentialStore> (CredentialStore::programServiceId);
    cameraSource = std::make_unique<CameraSource>();
    // Reads only the settings file. Secrets wait for loadSecrets(), so creating a controller
    // doesn't touch the keyring.
    readSettings();
}

Controller::~Controller()
{
    // The timer goes first so that the end of the session isn't handled as a normal ending, with
    // its summary and tracklist, while the controller is being destroyed.
    stopTimer();
    removeTap();
    if (session != nullptr)
        session->stop();
    stopPictures();

    // A title request must not be inside the network library while the
    // program tears it down: cancel them all and give them a moment.
    {
        std::unique_lock<std::mutex> held (titleRequests->lock);
        // A thread that hasn't registered its stream yet finds this flag set and never connects;
        // those already registered are cancelled one by one below.
        titleRequests->cancelled = true;
        for (auto* stream : titleRequests->streams)
            stream->cancel();
        // The wait gives up the lock while it sleeps, which lets the threads remove their streams
        // and count themselves out.
        if (!titleRequests->finished.wait_for (held, std::chrono::milliseconds (2000), [this] { return titleRequests->running == 0; }))
            std::printf ("[broadcast] %d title request%s didn't end within 2 s; left to end on its own\n", titleRequests->running,
                         titleRequests->running == 1 ? "" : "s");
    }

    // A later controller may have taken the pointer over; it is then left alone.
    if (instance == this)
        instance = nullptr;
    // Users go before what they use: the session holds a plain pointer to the overlay, and the
    // overlay one to the camera source.
    session.reset();
    previewOverlay.reset();
    overlay.reset();
    cameraSource.reset();
}

double Controller::now() const
{
    // Milliseconds, from a replacement clock too: start() and the tracklist divide differences by
    // 1000. BroadcastSession's own clock counts in seconds.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void Controller::removeTap()
{
    if (decks == nullptr)
        return;
    decks->engine.setTap (1, {});
    // The session the tap pointed to may go only once no callback can still run it.
    while (!decks->engine.waitForCallbacks())
        std::printf ("[broadcast] the audio device is stuck in a callback; waiting before letting the stream go\n");
}

void Controller::stopPictures()
{
    if (overlay != nullptr)
    {
        // Only the thread ends here. The overlay object stays until start() or the destructor lets
        // it go, because the session may still point to it.
        overlay->signalThreadShouldExit();
        overlay->waitForThreadToExit (2000);
    }
    cameraSource->stop (3000);
}

juce::PropertiesFile* Controller::store() const
{
    // Null when there are no decks; callers then work with defaults and save nothing to the file.
    return decks != nullptr ? &decks->appState.settings() : nullptr;
}

void Controller::readSettings()
{
    current = Settings();
    auto* s = store();
    if (s == nullptr)
        return;
    // The destination has to be known before the server is read, since each destination has its
    // own server entry. The address may still lack its key part, which restoreServerKey() adds
    // later.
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
    // keyCache and passwordCache hold what was last read or stored, so saveSettings() can tell an
    // edited secret from an unchanged one and leave the keyring alone.
    current.key = keyCache = secret (keyName (current.dest));
    current.password = passwordCache = secret (passwordName);
    restoreServerKey();
}

void Controller::restoreServerKey()
{
    const auto& row = destinationInfo (current.dest);
    auto* s = store();
    if (!row.serverEditable || s == nullptr)
        return;
    const auto stored = s->getValue (serverKey (current.dest));
    if (serverKeyPart (stored).isNotEmpty())
    {
        // Written in clear before keys in addresses were kept apart: move it now.
        current.server = stored;
        keepServer();
        return;
    }
    const auto part = secret (serverKeyName (current.dest));
    current.server = part.isNotEmpty() ? serverWithoutKey (stored).trim() + "/" + part : stored;
}

void Controller::keepServer()
{
    const auto& row = destinationInfo (current.dest);
    auto* s = store();
    if (!row.serverEditable || s == nullptr)
        return;
    s->setValue (serverKey (current.dest), serverWithoutKey (current.server));
    const auto name = serverKeyName (current.dest);
    // An unchanged part isn't written again. A part the user removed is: the empty text differs
    // from the stored key and replaces it.
    if (const auto part = serverKeyPart (current.server); part != secret (name))
        keepSecret (name, part);
}

Settings Controller::settings()
{
    // The first call may read the keyring; later ones return the copy in memory.
    loadSecrets();
    return current;
}

void Controller::saveSettings (const Settings& edited)
{
    // Must come before current is replaced: loading later would overwrite the key and password
    // just edited with the stored ones.
    loadSecrets();
    const bool destinationChanged = edited.dest != current.dest;
    const bool cameraChanged = edited.camera != current.camera;
    const bool sceneChanged = edited.scene != current.scene;

    current = edited;
    ++settingsRevision;

    auto* s = store();
    // The server and key that came with the edit belong to the destination being left, so they are
    // dropped for those stored under the new one. Going from Twitch to Kick, for example, brings
    // back Kick's own address and key.
    if (destinationChanged)
    {
        // Each destination keeps its own server and key.
        current.server = s != nullptr ? s->getValue (serverKey (current.dest)) : juce::String();
        current.key = keyCache = secret (keyName (current.dest));
        restoreServerKey();
    }

    const auto& row = destinationInfo (current.dest);
    if (s != nullptr)
        s->setValue ("broadcast.dest", row.id);
    // Needs the server restored above; run earlier, it would file the previous destination's
    // address under the new one.
    keepServer();
    if (current.dest != 5 && current.key != keyCache)
    {
        keepSecret (keyName (current.dest), current.key);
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
    // The password is stored only while Icecast is chosen, just as a stream key is stored only for
    // the other destinations.
    if (current.dest == 5 && current.password != passwordCache)
    {
        keepSecret (passwordName, current.password);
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

    // What the dialog's preview shows is what the audience gets.
    if (isLive (session.get()))
        showOnStream (cameraChanged);
}

void Controller::showOnStream (bool cameraChanged)
{
    if (overlay == nullptr)
        return;
    // Scenes 0 to 3 show the camera; 4 and 5, the card and the deck, do without one.
    const bool cameraShown = current.scene >= 0 && current.scene <= 3 && current.camera.isNotEmpty();
    {
        // The overlay's thread is running by now, so scene, name and camera change together under
        // its lock.
        const std::lock_guard<std::mutex> held (overlay->lock);
        overlay->scene = current.scene;
        overlay->djName = current.djName;
        overlay->camera = cameraShown ? cameraSource.get() : nullptr;
    }
    // A camera that is already running and hasn't changed is left alone, so going from one camera
    // scene to another doesn't interrupt the picture.
    if (cameraShown && (cameraChanged || !cameraSource->isThreadRunning()))
        cameraSource->open (current.camera);
    else if (!cameraShown && cameraSource->isThreadRunning())
        cameraSource->stop (3000);
}

void Controller::startPreview()
{
    // Remembered even while live, when the method does nothing more because the stream already
    // controls the camera. saveSettings() restarts the preview only while this is set.
    previewWanted = true;
    if (isLive (session.get()))
        return;
    if (current.scene >= 0 && current.scene <= 3 && current.camera.isNotEmpty())
    {
        if (previewWanted && !isLive (session.get()))
            cameraSource->open (current.camera);
    }
    else
        cameraSource->stop (3000);
}

juce::String Controller::secret (const juce::String& name)
{
    // What this run wrote may still be on its way to the keyring.
    if (const auto known = secrets.find (name); known != secrets.end())
        return known->second;
    // Once a read has failed, the keyring isn't asked again in this run. The empty result is
    // stored like a found one, so later lookups end at the first test.
    if (keyringMissing)
        return secrets[name] = {};
    bool failed = false;
    auto value = credentials->read (name, &failed);
    if (failed)
        keyringMissing = true;
    return secrets[name] = value;
}

void Controller::keepSecret (const juce::String& name, const juce::String& value)
{
    // The secret works for this run either way; without a keyring the panel
    // says it won't be kept, and nothing more is asked of a keyring that isn't there.
    secrets[name] = value;
    if (keyringMissing)
        return;
    // Off the message thread, since a keyring may first ask for its password.
    juce::WeakReference<Controller> weak (this);
    credentials->writeLater (name, value,
                             [weak] (bool kept)
                             {
                                 // A failed write counts as a missing keyring from then on, which
                                 // is what makes secretsNotice() return its text.
                                 if (auto* c = weak.get(); c != nullptr && !kept)
                                     c->keyringMissing = true;
                             });
}

juce::String Controller::secretsNotice() const
{
    if (!keyringMissing)
        return {};
    return current.dest == 5 ? passwordNotKeptNotice : keyNotKeptNotice;
}

void Controller::ask (const Box& box, std::function<void (Controller&, int)> then)
{
    // The box may outlive the controller; its answer then goes nowhere.
    juce::WeakReference<Controller> weak (this);
    // The answer is skipped when the controller has gone or when the box was only a message, with
    // an empty then.
    auto answer = [weak, then = std::move (then)] (int result)
    {
        if (auto* c = weak.get())
            if (then)
                then (*c, result);
    };
    // A replacement gets the same box and the same answer function, so the code behind the answer
    // runs as it would with a real box.
    if (showBox)
    {
        showBox (box, std::move (answer));
        return;
    }
    auto options = juce::MessageBoxOptions().withIconType (box.icon).withTitle (box.title).withMessage (box.message);
    for (const auto& b : box.buttons)
        options = options.withButton (b);
    if (box.buttons.isEmpty())
        options = options.withButton (TRANS ("OK"));
    tunelark::showBox (options, std::move (answer));
}

void Controller::toggle()
{
    if (isLive (session.get()))
    {
        confirmStop();
        return;
    }
    loadSecrets();
    // With an incomplete destination the button only opens the panel; the box naming the problem
    // comes from goLive().
    if (destinationError (current).isNotEmpty())
    {
        if (onOpenPanel)
            onOpenPanel();
        return;
    }
    goLive();
}

void Controller::goLive()
{
    if (isLive (session.get()))
        return;
    loadSecrets();
    const auto problem = destinationError (current);
    if (problem.isNotEmpty())
    {
        if (onOpenPanel)
            onOpenPanel();
        ask ({ juce::MessageBoxIconType::WarningIcon, "Can't go live yet", problem, {} }, nullptr);
        return;
    }

    const auto& row = destinationInfo (current.dest);
    auto* s = store();
    // Without a settings file nothing counts as seen, so the notice comes up at each start.
    const auto seen = [s] (const char* key) { return s != nullptr && s->getBoolValue (key, false); };
    juce::String notice, key;
    if (row.copyrightNotice && !seen ("broadcast.noticeSeen.copyright"))
    {
        notice = juce::String (row.label) +
                 juce::String::fromUTF8 (
                     " can mute a stream or strike a channel for playing commercial music without a licence. Brindlemix Store "
                     "tracks with the Tunelark DJ licence and Creative Commons tracks from Find music are safe to stream; the "
                     "Licence check on the Broadcast tab lists the others in your mix.\n\nMixcloud Live licenses DJ mixes for "
                     "you, if you'd rather play commercial tracks.");
        key = "broadcast.noticeSeen.copyright";
    }
    else if (current.dest == 3 && !seen ("broadcast.noticeSeen.mixcloud"))
    {
        notice = "Mixcloud licenses the music in DJ mixes, so commercial tracks are fine there. Live streaming needs a Mixcloud Pro "
                 "account; the "
                 "server and stream key are under Go live > Live stream with OBS or other software.";
        key = "broadcast.noticeSeen.mixcloud";
    }

    if (notice.isEmpty())
    {
        start();
        return;
    }
    ask ({ juce::MessageBoxIconType::InfoIcon, "Before you go live", notice, { "Go live", "Cancel" } },
         [key] (Controller& c, int result)
         {
             // Only result 1 starts the stream and marks the notice as seen; after any other
             // answer it is shown again next time.
             if (result != 1)
                 return;
             if (auto* st = c.store())
                 st->setValue (key, true);
             c.start();
         });
}

namespace
{
    const Box endBox{ juce::MessageBoxIconType::QuestionIcon,
                      "End the broadcast?",
                      "Your stream ends for everyone watching.",
                      { "End broadcast", "Keep streaming" } };
} // namespace

void Controller::confirmStop()
{
    if (!isLive (session.get()))
        return;
    ask (endBox,
         [] (Controller& c, int result)
         {
             // The broadcast may have changed while the box was open, so the session is looked up
             // again now instead of being captured.
             if (result != 1 || c.session == nullptr)
                 return;
             c.session->stop();
             // stop() has waited for the session's thread, so the ending is handled right away and
             // not at the next tick. lastState keeps it from being handled twice.
             c.timerCallback();
         });
}

void Controller::confirmQuit (std::function<void()> quit)
{
    // With nothing on air there is nothing to ask, and quit runs at once. While live it runs only
    // after result 1; any other answer leaves both the stream and the program going.
    if (!isLive (session.get()))
    {
        quit();
        return;
    }
    ask (endBox,
         [quit = std::move (quit)] (Controller& c, int result)
         {
             if (result != 1)
                 return;
             c.endForQuit();
             quit();
         });
}

void Controller::endForQuit()
{
    // The stream may have ended by itself while the question was on screen; quitting then goes on
    // without this step.
    if (session == nullptr || !isLive (session.get()))
        return;
    // Ended as Stop ends it: trailer, tracklist and usage events, but no
    // summary box for a window that is going away.
    quitting = true;
    session->stop();
    timerCallback();
}

void Controller::start()
{
    previewWanted = false;
    quitting = false;
    // Ends a capture left over from the preview; the camera is opened again below if the chosen
    // scene shows it.
    if (!isLive (session.get()))
        cameraSource->stop (3000);

    // The order matters: the tap writes into the session and the session points to the overlay, so
    // each is gone before what it refers to.
    removeTap();
    session.reset();
    overlay.reset();

    bool cameraShown = false;
    // Icecast gets sound only, so there is no overlay and the session is given a null pointer.
    if (current.dest != 5)
    {
        overlay = std::make_unique<OverlayRenderer> (current.quality == 1 ? 854 : 1280, current.quality == 1 ? 480 : 720);
        {
            const std::lock_guard<std::mutex> held (overlay->lock);
            overlay->scene = current.scene;
        }
        {
            const std::lock_guard<std::mutex> held (overlay->lock);
            overlay->djName = current.djName;
        }
        if (current.scene != 4 && current.scene != 5 && current.camera.isNotEmpty())
        {
            const std::lock_guard<std::mutex> held (overlay->lock);
            overlay->camera = cameraSource.get();
            cameraShown = true;
        }
        if (!overlay->isThreadRunning())
            overlay->startThread();
    }

    session = std::make_unique<BroadcastSession> (overlay.get());
    BroadcastSession::Config config;
    // Copies just the Destination part of the settings; quality is passed separately, and scene
    // and camera reach the session only through the overlay.
    config.destination = current;
    config.quality = current.quality;
    // Stands when there are no decks, no open device or a device that reports no rate.
    config.inputSampleRate = 44100.0;
    if (decks != nullptr)
        if (auto* device = decks->engine.deviceManager.getCurrentAudioDevice(); device != nullptr && device->getCurrentSampleRate() > 0)
            config.inputSampleRate = device->getCurrentSampleRate();

    if (decks != nullptr)
        decks->engine.setTap (1, streamTap (*session));
    session->start (config);

    // Opened after the session has started, so a session that isn't live doesn't switch the camera
    // on.
    if (cameraShown && isLive (session.get()) && !cameraSource->isThreadRunning())
        cameraSource->open (current.camera);

    played.clear();
    nowPlayingId = {};
    titleSong = {};
    // No connection has the number -1, so the first one to go live is sent the current title.
    titleSentForConnection = -1;
    startMs = now();
    // Noted now because the recording may be finished before the broadcast is; the summary can
    // then still name the file.
    recordingFile = decks != nullptr && decks->isRecording() ? decks->recordingFile.getFullPathName() : juce::String();
    lastState = 1;

    // Called once before the timer runs, so a track already playing is entered at the very start
    // of the tracklist.
    sendIcecastTitle();

    if (Analytics::isEnabled())
    {
        juce::NamedValueSet params;
        params.set ("dest", juce::String (destinationInfo (current.dest).id));
        params.set ("scene", current.dest == 5 ? juce::String ("audio") : sceneName (current.scene));
        params.set ("quality", current.dest == 5 ? juce::String ("audio") : juce::String (current.quality == 1 ? "480p" : "720p"));
        Analytics::send ("broadcast_start", params);
    }

    startTimer (100);
}

std::vector<std::pair<juce::String, juce::NamedValueSet>> Controller::endEvents (const BroadcastSession::Status& status)
{
    std::vector<std::pair<juce::String, juce::NamedValueSet>> events;
    // Written as "not above zero" so that an elapsed time that isn't a number counts as a failed
    // connection too.
    const bool connectFailure = !(status.elapsed > 0) || juce::StringArray{ "connect",      "header",  "connect_timeout",  "key_refused",
                                                                            "unknown_host", "bad_url", "password_refused", "mount" }
                                                             .contains (status.errorCode);
    if (status.state == 5)
    {
        juce::NamedValueSet p;
        p.set ("code", status.errorCode.isNotEmpty() ? status.errorCode : juce::String ("unknown"));
        events.emplace_back ("broadcast_error", p);
    }
    // A failed connection reports only its error, a broadcast that broke later reports the error
    // and the end, and one ended on request reports just the end.
    if (!(status.state == 5 && connectFailure))
    {
        juce::NamedValueSet p;
        // Rounded to the nearest minute: 89 seconds count as 1 and 90 as 2.
        p.set ("minutes", juce::String ((juce::int64) std::round (status.elapsed / 60.0)));
        p.set ("reconnects", juce::String (status.reconnects));
        p.set ("ended", juce::String (status.endReason == 3 ? "error" : "user"));
        events.emplace_back ("broadcast_end", p);
    }
    return events;
}

void Controller::timerCallback()
{
    if (session == nullptr)
    {
        stopTimer();
        return;
    }
    // One copy serves the whole tick, so its decisions agree even if the session moves on
    // meanwhile.
    const auto status = session->status();
    if (status.state >= 1 && status.state <= 3)
        sendIcecastTitle();
    // A title sent before the server had the stream, or to a connection
    // since lost, is gone: every connection gets the current one.
    if (status.state == 2 && titleSong.isNotEmpty() && status.reconnects != titleSentForConnection)
    {
        // The reconnect count tells connections apart: 0 for the first, 1 after the first
        // reconnect. Noted before sending, it allows this resend once per connection.
        titleSentForConnection = status.reconnects;
        sendTitle (titleSong);
    }

    if ((status.state == 4 || status.state == 5) && status.state != lastState)
    {
        // Handled once: lastState is set before anything below can call back in.
        lastState = status.state;
        stopTimer();
        // The session object stays after this, so its status can still be read; start() or the
        // destructor lets it go.
        removeTap();
        stopPictures();

        Summary summary;
        // Time spent reconnecting isn't counted as live: 3600 seconds with 120 of outage give
        // 3480. The lower limit keeps the result from going negative.
        summary.liveSeconds = std::max (0.0, status.elapsed - status.outage);
        summary.reconnects = status.reconnects;
        summary.endReason = status.endReason;
        summary.message = status.message;

        // A session that never got through (its first connection failed and
        // nothing reconnected) didn't broadcast, whatever was heard meanwhile.
        const bool neverLive = status.state == 5 && status.reconnects == 0 && status.errorCode != "reconnect_gave_up";
        summary.tracklist = neverLive ? juce::String() : tracklistText();

        // A recording running now is preferred. Otherwise the one noted at the start is used,
        // provided its file still exists.
        if (decks != nullptr && decks->isRecording())
            summary.recordingFile = decks->recordingFile.getFullPathName();
        else if (recordingFile.isNotEmpty() && juce::File (recordingFile).existsAsFile())
            summary.recordingFile = recordingFile;

        if (summary.tracklist.isNotEmpty())
            summary.tracklistFile = saveTracklist (summary.tracklist);

        if (Analytics::isEnabled())
            for (const auto& [name, params] : endEvents (status))
                Analytics::send (name, params);

        // A program that is quitting has saved the tracklist; nobody is left to tell.
        if (!quitting)
        {
            if (neverLive)
                ask ({ juce::MessageBoxIconType::WarningIcon, "Couldn't go live", status.message, {} }, nullptr);
            else if (onSummary)
                onSummary (summary);
        }
    }
    lastState = status.state;
}

juce::File Controller::saveTracklist (const juce::String& text) const
{
    const auto folder = LiveDecks::recordingsFolder();
    if (!folder.isDirectory() && !folder.createDirectory())
        return {};
    const auto name = "Tunelark broadcast " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    const auto file = folder.getNonexistentChildFile (name, ".txt", false);
    // Whole or not at all: written beside it, then moved into place.
    const juce::TemporaryFile temp (file);
    // A failure at either step returns an empty File, so the summary then has the text but no
    // file.
    if (!temp.getFile().replaceWithText (text, false, false, "\r\n") || !temp.overwriteTargetFileWithTemporary())
        return {};
    return file;
}

juce::String Controller::tracklistText() const
{
    juce::String text;
    if (decks == nullptr)
        return text;
    const auto& library = decks->appState.library;
    for (const auto& p : played)
    {
        const auto* track = library.findTrack (p.trackId);
        // A track that has since left the library has no title to show and is left out.
        if (track == nullptr)
            continue;
        const auto s = (juce::int64) juce::jmax (0.0, p.secondsFromStart);
        // Under an hour the minutes are padded, so 65 seconds read "01:05"; from an hour on
        // formatClock() takes over and 3725 seconds read "1:02:05".
        const auto time = s < 3600 ? juce::String (s / 60).paddedLeft ('0', 2) + ":" + juce::String (s % 60).paddedLeft ('0', 2)
                                   : formatClock ((double) s);
        text << time << " " << track->artist << juce::String::fromUTF8 (" \xe2\x80\x93 ") << track->title << "\n";
    }
    return text;
}

juce::StringArray Controller::unclearedTracks() const
{
    juce::StringArray result;
    if (decks == nullptr)
        return result;
    auto& app = decks->appState;
    juce::StringArray ids;
    // Looks at the loaded decks first and then at the open mix; a track found in both is listed
    // once.
    for (const auto& d : decks->decks)
        if (d.trackId.isNotEmpty())
            ids.addIfNotAlreadyThere (d.trackId);
    if (app.openMixId.isNotEmpty())
        if (const auto* mix = app.library.findMix (app.openMixId))
            for (const auto& e : mix->entries)
                if (e.track.isNotEmpty())
                    ids.addIfNotAlreadyThere (e.track);
    for (const auto& id : ids)
    {
        const auto* track = app.library.findTrack (id);
        if (track == nullptr)
            continue;
        // Compared trimmed and in lower case, so " CC BY" counts as cleared. A track with no
        // licence text isn't cleared, and its line has no brackets.
        const auto lic = track->license.trim().toLowerCase();
        const bool cleared =
            lic.isNotEmpty() && (lic == "tunelark_dj" || lic == "dj licence" || lic.contains ("tunelark dj") || lic.startsWith ("cc") ||
                                 lic.contains ("creative commons") || lic.contains ("public domain"));
        if (cleared)
            continue;
        auto line = track->artist.isNotEmpty() ? track->artist + " - " + track->title : track->title;
        if (track->license.isNotEmpty())
            line << " (" << track->license << ")";
        result.add (line);
    }
    return result;
}

std::vector<float> waveformStrip (const tunelark::Waveform& waveform, double position)
{
    std::vector<float> values (240, 0.0f);
    const double rate = waveform.pointsPerSecond;
    const auto n = (juce::int64) waveform.size();
    for (int r = 0; r < 240; ++r)
    {
        // The strip covers 12 seconds in 240 columns of 0.05 s, from 6 seconds before the position
        // to 6 after it; column 120 starts at the position itself.
        const double w = position - 6.0 + 12.0 * r / 240.0;
        // Both ends are limited to the waveform, so a column outside the track has an empty range
        // and stays 0. At position 0, column 0 starts at -6 s: first becomes 0 while end is
        // negative.
        const auto first = juce::jmax ((juce::int64) 0, (juce::int64) std::floor (w * rate));
        const auto end = juce::jmin (n, (juce::int64) std::ceil ((w + 0.05) * rate));
        float v = 0;
        // Takes the highest value of the three bands within the column, so a short peak isn't
        // averaged away.
        for (auto i = first; i < end; ++i)
            v = juce::jmax (v, waveform.low[(size_t) i], waveform.mid[(size_t) i], waveform.high[(size_t) i]);
        values[(size_t) r] = v;
    }
    return values;
}

std::pair<juce::URL, juce::String> Controller::titleRequest (const Destination& d, const juce::String& song)
{
    // The same slash rule as in outputUrl(), so the title names the mount the stream was sent to.
    auto mount = d.mount.trim();
    if (!mount.startsWith ("/"))
        mount = "/" + mount;
    // Encoding keeps a title from adding parameters of its own: "A & B" is sent as "A%20%26%20B".
    const auto address = juce::String (d.tls ? "https://" : "http://") + d.host.trim() + ":" + juce::String (d.port) + "/admin/metadata" +
                         "?mount=" + percentEncode (mount) + "&mode=updinfo&charset=UTF-8&song=" + percentEncode (song);
    const auto user = d.user.trim().isNotEmpty() ? d.user.trim() : juce::String ("source");
    const auto credentials = (user + ":" + d.password).toStdString();
    const auto headers =
        "Authorization: Basic " + juce::Base64::toBase64 (credentials.data(), credentials.size()) + "\r\nUser-Agent: Tunelark";
    return { juce::URL (address), headers };
}

void Controller::sendTitle (const juce::String& song)
{
    // Everything the thread needs is built here and moved into it, so it never touches the
    // controller, which may be gone before the request ends.
    const auto request = titleRequest (current, song);
    auto url = request.first;
    auto headers = request.second;
    auto requests = titleRequests;
    bool launch = false;
    {
        // The flag is tested and the count raised under one lock. The destructor therefore either
        // sees this request in the count or has already kept it from starting.
        const std::lock_guard<std::mutex> held (requests->lock);
        if (!requests->cancelled)
        {
            ++requests->running;
            launch = true;
        }
    }
    if (launch && !juce::Thread::launch (
                      [requests, url = std::move (url), headers = std::move (headers)]
                      {
                          {
                              // Redirects are never followed: one could take the
                              // password to another host or to plain http.
                              juce::WebInputStream stream (url, false);
                              stream.withExtraHeaders (headers).withConnectionTimeout (8000).withNumRedirectsToFollow (0);
                              bool go = false;
                              {
                                  // Tested again because the controller may have cancelled between
                                  // the launch and this point. Once registered, the stream can be
                                  // reached by cancel().
                                  const std::lock_guard<std::mutex> held (requests->lock);
                                  if (!requests->cancelled)
                                  {
                                      requests->streams.push_back (&stream);
                                      go = true;
                                  }
                              }
                              if (go)
                              {
                                  if (stream.connect (nullptr))
                                      stream.readEntireStreamAsString();
                                  // Must happen before the stream's scope ends, or the list would
                                  // keep a pointer to a destroyed object.
                                  const std::lock_guard<std::mutex> held (requests->lock);
                                  requests->streams.erase (std::find (requests->streams.begin(), requests->streams.end(), &stream));
                              }
                          }
                          // The stream is already destroyed here, so a count of zero also covers
                          // its clean-up.
                          const std::lock_guard<std::mutex> held (requests->lock);
                          --requests->running;
                          requests->finished.notify_all();
                      }))
    {
        // No thread was started, so nobody else would take this request out of the count.
        const std::lock_guard<std::mutex> held (requests->lock);
        --requests->running;
    }
}

void Controller::sendIcecastTitle()
{
    if (decks == nullptr)
        return;
    auto& library = decks->appState.library;
    // Runs for each kind of destination, not just Icecast: the audible track also goes into the
    // tracklist and onto the overlay. A negative number means no deck is heard.
    const int heard = decks->audibleDeck();
    const auto id = heard >= 0 ? decks->decks[(size_t) heard].trackId : juce::String();

    // Silence leaves nowPlayingId as it is, so a track that comes back after a gap isn't announced
    // again.
    if (id.isNotEmpty() && id != nowPlayingId)
    {
        nowPlayingId = id;
        // A track is listed once, at the time it was first heard. If A, B and A play in turn, A is
        // announced twice but keeps its first entry.
        if (std::none_of (played.begin(), played.end(), [&id] (const PlayedTrack& p) { return p.trackId == id; }))
            played.push_back ({ id, (now() - startMs) / 1000.0 });
        if (const auto* track = library.findTrack (id))
        {
            NowPlaying playing;
            playing.title = track->title;
            playing.artist = track->artist;
            playing.artwork = ArtworkCache::getInstance()->forTrack (id);
            if (overlay != nullptr)
                overlay->setNowPlaying (playing);
            if (current.dest == 5)
            {
                titleSong = track->artist.isNotEmpty() ? track->artist + " - " + track->title : track->title;
                const auto status = session != nullptr ? session->status() : BroadcastSession::Status();
                // Sent while live, the title counts as delivered to this connection. Otherwise -1
                // makes timerCallback() send it again once the server has the stream.
                titleSentForConnection = status.state == 2 ? status.reconnects : -1;
                sendTitle (titleSong);
            }
        }
    }

    if (overlay == nullptr)
        return;
    // These scenes show the decks, whose picture keeps changing, so it is fetched on each call and
    // not only when the track changes.
    if ((current.scene == 2 || current.scene == 3 || current.scene == 5) && deckImage)
        overlay->setArtwork (deckImage (overlay->width));
    if (current.scene == 1 && heard >= 0 && id.isNotEmpty())
    {
        const auto& waveform = library.waveform (id);
        // Also refreshed on each call, since the strip moves with the playing position. With an
        // empty waveform the overlay keeps what it had.
        if (!waveform.empty())
            overlay->setWaveform (waveformStrip (waveform, decks->engine.decks[(size_t) heard]->shownPosition()));
    }
}

juce::String formatClock (double seconds)
{
    // Negative, huge and not-a-number values become 0, which keeps the conversion to an integer
    // within range. Fractions are cut off: 59.9 reads "0:59".
    const auto s = seconds > 0 && seconds < 1.0e12 ? (juce::int64) std::floor (seconds) : (juce::int64) 0;
    const auto two = [] (juce::int64 n) { return juce::String (n).paddedLeft ('0', 2); };
    if (s < 3600)
        return juce::String (s / 60) + ":" + two (s % 60);
    return juce::String (s / 3600) + ":" + two (s / 60 % 60) + ":" + two (s % 60);
}
} // namespace broadcast
