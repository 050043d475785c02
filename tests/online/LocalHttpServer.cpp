#include "online/LocalHttpServer.h"

#include <cerrno>
#include <sys/socket.h>

namespace testsupport
{
LocalHttpServer::LocalHttpServer (Handler h) : juce::Thread ("Test HTTP server"), handler (std::move (h))
{
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LocalHttpServer::~LocalHttpServer()
{
    stopping.signal();
    signalThreadShouldExit();
    stopThread (5000);
    listener.close();
}

juce::String LocalHttpServer::url (const juce::String& path) const
{
    return "http://127.0.0.1:" + juce::String (port) + path;
}

void LocalHttpServer::run()
{
    while (!threadShouldExit())
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client != nullptr)
            answer (*client);
    }
}

void LocalHttpServer::answer (juce::StreamingSocket& client)
{
    // The request head, up to its blank line.
    juce::String head;
    char c = 0;
    while (!head.endsWith ("\r\n\r\n") && head.length() < 16384)
    {
        if (client.waitUntilReady (true, 2000) != 1 || client.read (&c, 1, false) != 1)
            return;
        head << c;
    }
    ++requestCount;
    const auto path = head.upToFirstOccurrenceOf ("\r\n", false, false)
                          .fromFirstOccurrenceOf (" ", false, false)
                          .upToLastOccurrenceOf (" ", false, false);

    const auto reply = handler (path);
    if (reply.delayMs > 0 && stopping.wait (reply.delayMs))
        return;

    juce::String header;
    header << "HTTP/1.1 " << reply.status << " Test\r\n"
           << "Content-Length: " << (reply.announcedLength >= 0 ? reply.announcedLength : (int) reply.body.getSize()) << "\r\n"
           << reply.headers << "Connection: close\r\n\r\n";
    juce::MemoryOutputStream bytes;
    bytes << header;
    bytes << reply.body;
    send (client, bytes.getData(), bytes.getDataSize());
}

void LocalHttpServer::send (juce::StreamingSocket& client, const void* data, size_t size)
{
    // Raw sends: no SIGPIPE when a client hangs up early, and a full socket
    // buffer is waited out rather than taken for an error.
    const auto* bytes = static_cast<const char*> (data);
    for (size_t sent = 0; sent < size && !threadShouldExit();)
    {
        if (client.waitUntilReady (false, 2000) != 1)
            return;
        const auto n = ::send (client.getRawSocketHandle(), bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return;
        sent += (size_t) n;
    }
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
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace testsupport
