#pragma once

// A store web API on 127.0.0.1 for the account and beat-sale tests: answers
// by method and path (query left out), every request recorded, and
// TUNELARK_STORE_SERVER pointed at it for the scope.

#include "online/LocalHttpServer.h"
#include "online/StoreAccount.h"
#include "support/TestSupport.h"

#include <map>
#include <mutex>

namespace storetest
{
using testsupport::LocalHttpServer;

inline LocalHttpServer::Answer json (int status, const juce::String& body, int delayMs = 0)
{
    LocalHttpServer::Answer answer;
    answer.status = status;
    answer.body = testsupport::textBody (body);
    answer.delayMs = delayMs;
    return answer;
}

// Waits until the genre request a view makes when it opens on the store has
// come back. Tests change the environment afterwards, which must not happen
// while another thread reads it (curl does, for every request).
inline void waitForGenres (const StoreAccount& store)
{
    testsupport::pumpUntil ([&store] { return !store.genresLoaded || store.genreVersion > 0; }, 10000);
}

class FakeStore
{
public:
    FakeStore() : env ("TUNELARK_STORE_SERVER", server.url ("")) {}

    // "GET /me/library" (the path after "/api/qvlx", without its query).
    void on (const juce::String& route, LocalHttpServer::Answer answer)
    {
        const std::lock_guard<std::mutex> held (lock);
        answers[route] = std::move (answer);
    }

    std::vector<LocalHttpServer::Request> received (const juce::String& route = {}) const
    {
        std::vector<LocalHttpServer::Request> matching;
        for (const auto& request : server.received())
            if (route.isEmpty() || routeOf (request) == route)
                matching.push_back (request);
        return matching;
    }

    static juce::String routeOf (const LocalHttpServer::Request& request)
    {
        return request.method + " " + request.pathOnly().fromFirstOccurrenceOf ("/api/qvlx", false, false);
    }

    static juce::String bodyOf (const LocalHttpServer::Request& request) { return request.body.toString(); }

private:
    LocalHttpServer::Answer answer (const LocalHttpServer::Request& request)
    {
        const std::lock_guard<std::mutex> held (lock);
        const auto found = answers.find (routeOf (request));
        return found != answers.end() ? found->second : json (404, "{}");
    }

    mutable std::mutex lock;
    std::map<juce::String, LocalHttpServer::Answer> answers;

public:
    LocalHttpServer server{ LocalHttpServer::Handler ([this] (const LocalHttpServer::Request& r) { return answer (r); }) };

private:
    testsupport::ScopedEnv env;
};
} // namespace storetest
