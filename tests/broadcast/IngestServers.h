#pragma once

// Ingest servers of a test's own on 127.0.0.1: nginx with its RTMP module
// recording what it receives, Icecast, stunnel as a TLS front with a
// self-signed certificate, and a listener that accepts and never answers.
// Plus what the broadcast tests read the results with.

#include "support/TestSupport.h"

#include <juce_core/juce_core.h>

namespace ingest
{
// A port nothing listens on right now.
int freePort();

// True once something accepts connections on the port.
bool waitForPort (int port, int timeoutMs);

class Nginx
{
public:
    // With an on_publish address, nginx asks it before accepting a stream.
    explicit Nginx (const juce::String& onPublish = {});
    ~Nginx();

    bool start();
    void kill(); // at once, like a crash: no goodbye to connected clients
    bool isUp() const { return up; }

    // "rtmp://127.0.0.1:<port>/live" (no key).
    juce::String app() const;
    juce::File recording (const juce::String& key) const;

    const int port;

private:
    testsupport::TempFolder dir;
    juce::String onPublishUrl;
    juce::ChildProcess process;
    bool up = false;
};

class Icecast
{
public:
    explicit Icecast (const juce::String& sourcePassword);
    ~Icecast();
    bool isUp() const { return up; }
    juce::String listenUrl (const juce::String& mount) const;
    const int port;

private:
    testsupport::TempFolder dir;
    juce::ChildProcess process;
    bool up = false;
};

// TLS on its own port in front of a plain one, with a self-signed
// certificate for localhost and 127.0.0.1.
class TlsFront
{
public:
    explicit TlsFront (int plainPort);
    ~TlsFront();
    bool isUp() const { return up; }
    juce::File certificate() const { return dir.file ("cert.pem"); }
    const int port;

private:
    testsupport::TempFolder dir;
    juce::ChildProcess process;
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
