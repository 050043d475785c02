#pragma once

// Usage reporting switched on for a scope and pointed at a local collector
// that records what reaches it.

#include "app/Analytics.h"
#include "app/RecordingHttpServer.h"
#include "support/TestSupport.h"

#include <memory>

namespace testsupport
{
class ScopedAnalytics
{
public:
    // Starts reporting with these settings; Analytics::isEnabled() tells whether it did.
    explicit ScopedAnalytics (juce::PropertiesFile& settings)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("collectorUrl", collector.url ("/"));
        object->setProperty ("measurementId", "G-TEST123456");
        object->setProperty ("apiSecret", "abcdefghijKLMNOPQRST12");
        const auto file = installation.file ("installation.json");
        file.replaceWithText (juce::JSON::toString (juce::var (object)));
        installed = std::make_unique<ScopedEnv> ("TUNELARK_INSTALLATION", file.getFullPathName());
        Analytics::start (settings);
    }

private:
    ScopedEnv allow{ "TUNELARK_ANALYTICS", "1" };

public:
    RecordingHttpServer collector;

private:
    TempFolder installation;
    std::unique_ptr<ScopedEnv> installed;
};
} // namespace testsupport
