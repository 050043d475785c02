#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport
{
// A small HTTP/1.1 server on 127.0.0.1 and a free port, answering every
// connection on its own thread from a handler, for tests that must not leave
// the machine. Handlers may be called on several threads at once.
class LocalHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method;           // "GET", "POST", ...
        juce::String path;             // as sent, query included
        juce::StringPairArray headers; // keys compared without case
        juce::MemoryBlock body;

        // The query's keys and values in order, decoded.
        juce::StringArray queryKeys() const;
        juce::StringArray queryValues() const;
        juce::String query (const juce::String& key) const; // the first value of key
        juce::String pathOnly() const { return path.upToFirstOccurrenceOf ("?", false, false); }
    };

    static constexpr juce::int64 noLength = -2;

    struct Answer
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::int64 announcedLength = -1; // Content-Length to claim; -1 = the body's size; noLength: none, the body ends at the close
        int delayMs = 0;                  // silence before anything is sent
        int holdMs = 0;                   // silence after the body, before the connection closes
        juce::String headers;             // more header lines, each ending in CR LF
        juce::String statusLine;          // replaces "HTTP/1.1 <status> Test" when set
    };

    using Handler = std::function<Answer (const Request& request)>;
    using PathHandler = std::function<Answer (const juce::String& path)>;

    explicit LocalHttpServer (Handler handler);
    explicit LocalHttpServer (PathHandler handler);
    ~LocalHttpServer() override;

    bool isListening() const { return port > 0; }

    // "http://127.0.0.1:<port>" followed by the path.
    juce::String url (const juce::String& path) const;

    // Requests read so far.
    int requests() const { return requestCount.load(); }

    // The requests read so far, in the order they arrived.
    std::vector<Request> received() const;

private:
    void run() override;
    void answer (juce::StreamingSocket& client);
    bool send (juce::StreamingSocket& client, const void* data, size_t size);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<int> requestCount{ 0 };
    juce::WaitableEvent stopping{ true };
    mutable std::mutex lock;
    std::vector<Request> log;
    std::vector<std::thread> workers;
};

// A PNG of this size in one colour.
juce::MemoryBlock pngOf (int width, int height, juce::Colour colour);

juce::MemoryBlock textBody (const juce::String& text);
} // namespace testsupport
