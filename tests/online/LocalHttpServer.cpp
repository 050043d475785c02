/*
 * Accepts connections on a loopback port and serves each one on its own thread: read the head and
 * the body, log the request, ask the handler, send the reply. run() is the accept loop, answer()
 * carries one connection from start to finish, and send() writes to the socket. They share the
 * stopping event, which the destructor signals so that waiting workers give up and can be joined.
 * The lock guards the log alone and is not held while the handler runs.
 */
#include "online/LocalHttpServer.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace testsupport
{
namespace
{
    // queryKeys() and queryValues() both build on this list, so their indices line up. "/a?x=1&&y"
    // gives "x=1" and "y"; a path without "?" gives nothing.
    juce::StringArray queryPairs (const juce::String& path)
    {
        juce::StringArray pairs;
        pairs.addTokens (path.fromFirstOccurrenceOf ("?", false, false), "&", {});
        pairs.removeEmptyStrings();
        return pairs;
    }
} // namespace

juce::StringArray LocalHttpServer::Request::queryKeys() const
{
    juce::StringArray keys;
    // Decoding comes after the split, so an escaped "&" or "=" stays inside its key or value.
    for (const auto& pair : queryPairs (path))
        keys.add (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)));
    return keys;
}

juce::StringArray LocalHttpServer::Request::queryValues() const
{
    juce::StringArray values;
    // A pair without "=", such as "y", has the key "y" and an empty value.
    for (const auto& pair : queryPairs (path))
        values.add (juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));
    return values;
}

juce::String LocalHttpServer::Request::query (const juce::String& key) const
{
    const auto keys = queryKeys();
    const auto index = keys.indexOf (key);
    // A missing key and a key with an empty value both come back as an empty string.
    return index < 0 ? juce::String() : queryValues()[index];
}

LocalHttpServer::LocalHttpServer (Handler h) : juce::Thread ("Test HTTP server"), handler (std::move (h))
{
    // Port 0 lets the system choose a free one. If listening fails, port stays 0, no thread starts
    // and isListening() is false.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LocalHttpServer::LocalHttpServer (PathHandler h)
    : LocalHttpServer (Handler ([h = std::move (h)] (const Request& request) { return h (request.path); }))
{
}

LocalHttpServer::~LocalHttpServer()
{
    // The order matters: the event wakes workers out of their delays, and once the accept loop has
    // stopped, no worker can be added while the list is being joined.
    stopping.signal();
    signalThreadShouldExit();
    stopThread (5000);
    listener.close();
    for (auto& worker : workers)
        worker.join();
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::received() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return log;
}

void LocalHttpServer::run()
{
    while (!threadShouldExit())
    {
        // Waiting 50 ms at a time lets the loop notice a request to exit.
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        // The worker's lambda shares ownership, so the socket outlives this iteration and lasts as
        // long as the worker needs it.
        std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client != nullptr)
            workers.emplace_back ([this, client] { answer (*client); });
    }
}

void LocalHttpServer::answer (juce::StreamingSocket& client)
{
    // The request head, up to its blank line.
    juce::MemoryOutputStream headBytes;
    char c = 0;
    auto ended = [&headBytes]
    {
        const auto size = headBytes.getDataSize();
        return size >= 4 && std::memcmp (static_cast<const char*> (headBytes.getData()) + size - 4, "\r\n\r\n", 4) == 0;
    };
    while (!ended() && headBytes.getDataSize() < 65536)
    {
        // Reading one byte at a time leaves the body's bytes in the socket. A client that is
        // silent for two seconds or hangs up ends the worker before anything is logged.
        if (stopping.wait (0) || client.waitUntilReady (true, 2000) != 1 || client.read (&c, 1, false) != 1)
            return;
        headBytes.writeByte (c);
    }
    const auto head = headBytes.toString();
    const auto requestLine = head.upToFirstOccurrenceOf ("\r\n", false, false);

    Request request;
    request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
    request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
    juce::StringArray lines;
    lines.addLines (head.fromFirstOccurrenceOf ("\r\n", false, false));
    for (const auto& line : lines)
        if (line.containsChar (':'))
            request.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                 line.fromFirstOccurrenceOf (":", false, false).trim());

    // Such a client may hold back its body until it gets this interim reply, and the read below
    // would then time out.
    if (request.headers["Expect"].equalsIgnoreCase ("100-continue"))
        send (client, "HTTP/1.1 100 Continue\r\n\r\n", 25);

    // The body, as long as Content-Length says.
    const auto length = request.headers["Content-Length"].getLargeIntValue();
    juce::HeapBlock<char> buffer (4096);
    // Without a Content-Length the length is 0 and the body stays empty.
    while ((juce::int64) request.body.getSize() < length)
    {
        if (stopping.wait (0) || client.waitUntilReady (true, 2000) != 1)
            return;
        // Asks for no more than is left: with 5000 bytes announced, at most 4096 and then the
        // rest.
        const auto n = client.read (buffer.get(), (int) std::min<juce::int64> (4096, length - (juce::int64) request.body.getSize()), false);
        if (n <= 0)
            return;
        request.body.append (buffer.get(), (size_t) n);
    }

    // Logged before the handler is called and with the lock released again, so a handler can call
    // received() and find its own request there.
    ++requestCount;
    {
        const std::lock_guard<std::mutex> guard (lock);
        log.push_back (request);
    }

    const auto reply = handler (request);
    // The event stays signalled once set, so a true result means shutdown and the reply is
    // dropped.
    if (reply.delayMs > 0 && stopping.wait (reply.delayMs))
        return;

    juce::String header;
    // A claimed length may differ from the body: 100 announced over 10 bytes sent looks to the
    // client like a broken transfer.
    header << (reply.statusLine.isNotEmpty() ? reply.statusLine : "HTTP/1.1 " + juce::String (reply.status) + " Test") << "\r\n"
           << (reply.announcedLength == noLength
                   ? juce::String()
                   : "Content-Length: " +
                         juce::String (reply.announcedLength >= 0 ? reply.announcedLength : (juce::int64) reply.body.getSize()) + "\r\n")
           << reply.headers << "Connection: close\r\n\r\n";
    if (send (client, header.toRawUTF8(), header.getNumBytesAsUTF8()) && send (client, reply.body.getData(), reply.body.getSize()) &&
        reply.holdMs > 0)
        stopping.wait (reply.holdMs);
}

bool LocalHttpServer::send (juce::StreamingSocket& client, const void* data, size_t size)
{
    // Raw sends: no SIGPIPE when a client hangs up early, and a full socket
    // buffer is waited out rather than taken for an error.
    const auto* bytes = static_cast<const char*> (data);
    for (size_t sent = 0; sent < size;)
    {
        if (stopping.wait (0))
            return false;
        // Short waits, so that a client that stops reading can't keep the destructor from joining
        // this worker.
        const auto ready = client.waitUntilReady (false, 100);
        if (ready < 0)
            return false;
        if (ready == 0)
            continue;
        const auto n = ::send (client.getRawSocketHandle(), bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        // The system may take fewer bytes than offered; the next round goes on from there.
        sent += (size_t) n;
    }
    return true;
}

juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock textBody (const juce::String& text)
{
    // The size is in bytes without the closing zero, so "é" counts as two.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace testsupport
