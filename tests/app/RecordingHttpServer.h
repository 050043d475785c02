#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <vector>

namespace testsupport
{
// An HTTP/1.1 server on 127.0.0.1 that keeps every request it reads, body
// included, and answers one connection at a time: a fake usage-report
// collector or update host for tests that must not leave the machine.
class RecordingHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, target;   // target: path and query
        juce::StringPairArray headers; // names in lower case
        juce::String body;

        juce::String path() const { return target.upToFirstOccurrenceOf ("?", false, false); }
        juce::String query (const juce::String& name) const;
    };

    struct Answer
    {
        int status = 200;
        juce::String body;
        int delayMs = 0; // silence after the request was read
    };

    using Handler = std::function<Answer (const Request&)>;

    explicit RecordingHttpServer (Handler handler = {});
    ~RecordingHttpServer() override;

    bool isListening() const { return port > 0; }

    // "http://127.0.0.1:<port>" followed by the path.
    juce::String url (const juce::String& path) const;

    std::vector<Request> requests() const;
    int requestCount() const;

    // Waits (pumping nothing) until this many requests were read.
    bool waitForRequests (int count, int timeoutMs) const;

private:
    void run() override;
    void answer (juce::StreamingSocket& client);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    mutable std::mutex lock;
    std::vector<Request> received;
    juce::WaitableEvent stopping;
};
} // namespace testsupport
