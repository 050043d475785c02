#pragma once

// Ingest servers of a test's own on 127.0.0.1: nginx with its RTMP module
// recording what it receives, Icecast, stunnel as a TLS front with a
// self-signed certificate, and a listener that accepts and never answers.
// Plus what the broadcast tests read the results with.

#include "online/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace ingest
{
// A port nothing listens on right now.
int freePort();

// An HTTP answer of 403 to everything: nginx's on_publish refusing every key.
testsupport::LocalHttpServer::Answer refuseAll (const juce::String& path);

// A server program a test starts, owned by this object and stopped by its
// process id: when the object goes, when the test program exits or dies of
// a fatal signal, and when the test program is killed outright, by a
// watcher that outlives it (testsupport::endWithThisProgram). A server that still outlived its test program is found by its pid
// file at the next start and stopped then.
// Stops what earlier test programs' servers left running, as the first
// start of a server in this program does.
void reapStaleServers();

// Where a running server's pid file is kept.
juce::File serverPidFile (int pid);

class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();

    // Starts the program (looked up in PATH) with its standard streams on
    // /dev/null; a server this object runs already is stopped first.
    bool start (const juce::StringArray& command);
    // The same, true once it accepts connections on the port; stopped again if it never does.
    bool startListening (const juce::StringArray& command, int port);
    void stop(); // SIGKILL, then waits for it
    bool isRunning();
    int pid() const { return child; }

    // SIGSTOP and SIGCONT: a server that hangs, and comes back.
    void pause();
    void resume();

private:
    int child = -1;
    juce::File pidFile;

    void forget(); // once it has ended and been waited for

    JUCE_DECLARE_NON_COPYABLE (ServerProcess)
};

// True once something accepts connections on the port.
bool waitForPort (int port, int timeoutMs);

class Nginx
{
public:
    // With an on_publish address, nginx asks it before accepting a stream.
    explicit Nginx (const juce::String& onPublish = {});
    ~Nginx();

    bool start(); // does nothing while it runs
    void kill();  // at once, like a crash: no goodbye to connected clients
    bool isUp() const { return up; }
    ServerProcess& server() { return process; }

    // "rtmp://127.0.0.1:<port>/live" (no key).
    juce::String app() const;
    juce::File recording (const juce::String& key) const;
    // The recording once nginx has closed it, its stream ended: on a busy
    // machine the server writes the last of it well after the sender is
    // done. Waits at most timeoutMs; the file as it is then.
    juce::File finishedRecording (const juce::String& key, int timeoutMs = 20000);

    const int port;

private:
    testsupport::TempFolder dir;
    juce::String onPublishUrl;
    ServerProcess process;
    bool up = false;
};

class Icecast
{
public:
    explicit Icecast (const juce::String& sourcePassword);
    bool start(); // does nothing while it runs
    void kill();
    bool isUp() const { return up; }
    juce::String listenUrl (const juce::String& mount) const;
    // The server's status page as JSON (sources with their titles).
    juce::var status() const;
    const int port;

private:
    testsupport::TempFolder dir;
    ServerProcess process;
    bool up = false;
};

// TLS on its own port in front of a plain one, with a self-signed
// certificate for localhost and 127.0.0.1.
class TlsFront
{
public:
    explicit TlsFront (int plainPort);
    bool isUp() const { return up; }
    juce::File certificate() const { return dir.file ("cert.pem"); }
    const int port;

private:
    testsupport::TempFolder dir;
    ServerProcess process;
    bool up = false;
};

// Accepts connections into its backlog and never says a word.
class SilentListener
{
public:
    SilentListener();
    int port() const { return socket.getBoundPort(); }

private:
    juce::StreamingSocket socket;
};

// Everything this process writes to standard output and standard error
// while it lives, read back with text().
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();
    juce::String text(); // ends the capture on its first call

private:
    testsupport::TempFolder dir;
    int savedOut = -1, savedErr = -1;
    bool ended = false;
    juce::String captured;
};

// ffprobe's JSON answer for a file or address with these extra arguments.
juce::var probe (const juce::String& input, const juce::StringArray& arguments);
} // namespace ingest
