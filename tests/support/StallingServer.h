#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace testsupport
{
// A server on 127.0.0.1 that accepts every connection and then stalls:
// silent says nothing and reads nothing; otherwise it reads the request and
// sends `prefix` (nothing, or the start of an answer) and then nothing more.
// Connections stay open until the server goes.
class StallingServer : private juce::Thread
{
public:
    explicit StallingServer (bool readsRequest, juce::String prefixToSend = {})
        : juce::Thread ("stalling server"), reads (readsRequest), prefix (std::move (prefixToSend))
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~StallingServer() override
    {
        signalThreadShouldExit();
        listener.close();
        waitForThreadToExit (-1);
    }

    juce::String url (const juce::String& path = {}) const { return "http://127.0.0.1:" + juce::String (port()) + path; }
    int port() const { return listener.getBoundPort(); }
    int connections() const { return accepted.load(); }
    bool answered() const { return sent.load(); } // the prefix went out

private:
    void run() override
    {
        std::vector<std::unique_ptr<juce::StreamingSocket>> clients;
        while (!threadShouldExit())
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            ++accepted;
            if (reads)
            {
                juce::MemoryOutputStream request;
                char c = 0;
                while (!threadShouldExit() && !request.toString().endsWith ("\r\n\r\n"))
                    if (client->waitUntilReady (true, 50) == 1 && client->read (&c, 1, false) == 1)
                        request.writeByte (c);
                if (prefix.isNotEmpty())
                    client->write (prefix.toRawUTF8(), (int) prefix.getNumBytesAsUTF8());
                sent = true;
            }
            clients.push_back (std::move (client));
        }
    }

    juce::StreamingSocket listener;
    const bool reads;
    const juce::String prefix;
    std::atomic<int> accepted{ 0 };
    std::atomic<bool> sent{ false };
};
} // namespace testsupport
