/*
 * Runs a small HTTP server on a thread of its own, so a test can make real requests and then look
 * at what arrived. The thread takes one connection, reads and stores its request, asks the handler
 * for a reply, sends it and only then takes the next. The stored requests are shared with the
 * test's thread under a mutex, and readers get copies.
 */
#include "app/RecordingHttpServer.h"

#include <sys/socket.h>

namespace testsupport
{
juce::String RecordingHttpServer::Request::query (const juce::String& name) const
{
    juce::StringArray pairs;
    // For "/v?a=1&b=x%20y", asking for "b" gives "x y". The first match wins, and a missing name
    // reads the same as an empty value.
    pairs.addTokens (target.fromFirstOccurrenceOf ("?", false, false), "&", {});
    for (const auto& pair : pairs)
        if (pair.upToFirstOccurrenceOf ("=", false, false) == name)
            return juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false));
    return {};
}

RecordingHttpServer::RecordingHttpServer (Handler h) : juce::Thread ("Test HTTP recorder"), handler (std::move (h))
{
    // Port 0 lets the system pick a free port. On failure the port stays 0 and no thread starts.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

RecordingHttpServer::~RecordingHttpServer()
{
    // Wakes an answer held back by its delay, so the thread can end without sitting it out.
    stopping.signal();
    signalThreadShouldExit();
    stopThread (5000);
    listener.close();
}

juce::String RecordingHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<RecordingHttpServer::Request> RecordingHttpServer::requests() const
{
    const std::lock_guard<std::mutex> held (lock);
    return received;
}

int RecordingHttpServer::requestCount() const
{
    const std::lock_guard<std::mutex> held (lock);
    return (int) received.size();
}

bool RecordingHttpServer::waitForRequests (int count, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (requestCount() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void RecordingHttpServer::run()
{
    while (!threadShouldExit())
    {
        // The short wait lets the loop notice a request to exit while no client connects.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client != nullptr)
            answer (*client);
    }
}

void RecordingHttpServer::answer (juce::StreamingSocket& client)
{
    const auto readByte = [&client] (char& c) { return client.waitUntilReady (true, 2000) == 1 && client.read (&c, 1, false) == 1; };

    juce::String head;
    char c = 0;
    // Reading byte by byte stops right at the blank line, leaving the body for the later loop.
    while (!head.endsWith ("\r\n\r\n") && head.length() < 65536)
    {
        if (!readByte (c))
            return;
        head << c;
    }

    Request request;
    juce::StringArray lines;
    lines.addLines (head.trimEnd());
    request.method = lines[0].upToFirstOccurrenceOf (" ", false, false);
    // "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
    request.target = lines[0].fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    for (int i = 1; i < lines.size(); ++i)
        request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase(),
                             lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    juce::MemoryBlock body;
    // Without a content-length header this is 0 and the body stays empty.
    for (int left = request.headers["content-length"].getIntValue(); left > 0; --left)
    {
        if (!readByte (c))
            return;
        body.append (&c, 1);
    }
    request.body = body.toString();

    {
        // Stored before the handler and the delay, so a waiting test sees the request while its
        // reply is still pending.
        const std::lock_guard<std::mutex> held (lock);
        received.push_back (request);
    }

    const auto reply = handler ? handler (request) : Answer{};
    if (reply.delayMs > 0 && stopping.wait (reply.delayMs))
        return;

    juce::String text;
    text << "HTTP/1.1 " << reply.status
         << " Test\r\nContent-Type: application/json\r\nContent-Length: " << (int) reply.body.getNumBytesAsUTF8()
         << "\r\nConnection: close\r\n\r\n"
         << reply.body;
    ::send (client.getRawSocketHandle(), text.toRawUTF8(), text.getNumBytesAsUTF8(), MSG_NOSIGNAL);
}
} // namespace testsupport
