#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>

namespace testsupport
{
// A small HTTP/1.1 server on 127.0.0.1 and a free port, answering one
// connection at a time from a handler, for tests that must not leave the machine.
class LocalHttpServer : private juce::Thread
{
public:
    struct Answer
    {
        int status = 200;
        juce::MemoryBlock body;
        int announcedLength = -1; // Content-Length to claim; -1 = the body's size
        int delayMs = 0;          // silence before anything is sent
        juce::String headers;     // more header lines, each ending in CR LF
    };

    using Handler = std::function<Answer (const juce::String& path)>;

    explicit LocalHttpServer (Handler handler);
    ~LocalHttpServer() override;

    bool isListening() const { return port > 0; }

    // "http://127.0.0.1:<port>" followed by the path.
    juce::String url (const juce::String& path) const;

    // Requests read so far.
    int requests() const { return requestCount.load(); }

private:
    void run() override;
    void answer (juce::StreamingSocket& client);
    void send (juce::StreamingSocket& client, const void* data, size_t size);

    Handler handler;
    juce::StreamingSocket listener;
    int port = 0;
    std::atomic<int> requestCount{ 0 };
    juce::WaitableEvent stopping;
};

// A PNG of this size in one colour.
juce::MemoryBlock pngOf (int width, int height, juce::Colour colour);

juce::MemoryBlock textBody (const juce::String& text);
} // namespace testsupport
