#pragma once

// A library in a fresh data folder, model files named by the environment,
// and a stem service built over the library when the test is ready.

#include "library/DataFolder.h"
#include "library/Library.h"
#include "stems/StemService.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace stemstest
{
using tunelark::StemStatus;

// Stem files for a track: the service only asks whether they exist.
inline void writeStems (const juce::String& trackId, int count)
{
    for (auto kind : tunelark::stemKindsFor (count))
    {
        const auto file = tunelark::stemFileFor (trackId, kind);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("stem");
    }
}

// Counts a broadcaster's change messages.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

// The process's display, on which message boxes can open. False without one.
inline bool openDisplay()
{
    if (testsupport::processDisplay().isEmpty())
        return false;
    // Without an application object JUCE leaves Xlib's fatal error handler in
    // place, and a window-manager-less Xvfb lacks atoms JUCE sets on windows.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}

// Waits for the "Stem separation" boxes to open, closes them and gives their
// messages. Only as many as are open after the wait, so a test sees extra ones.
inline juce::StringArray takeStemBoxes (int expected, int timeoutMs = 5000)
{
    const auto open = []
    {
        std::vector<juce::AlertWindow*> boxes;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (alert->getName() == "Stem separation")
                    boxes.push_back (alert);
        return boxes;
    };
    testsupport::pumpUntil ([&] { return (int) open().size() >= expected; }, timeoutMs);
    testsupport::pumpFor (50);
    juce::StringArray messages;
    for (auto* box : open())
    {
        EXPECT_EQ (box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box->getNumButtons(), 1);
        messages.add (box->getDescription().fromFirstOccurrenceOf ("Stem separation. ", false, false));
        box->exitModalState (0);
    }
    testsupport::pumpUntil ([&] { return open().empty(); }, timeoutMs);
    return messages;
}

class StemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        models.file ("four.onnx").replaceWithText ("model");
        models.file ("six.onnx").replaceWithText ("model");
    }

    void TearDown() override { service.reset(); }

    // A library track whose audio file lies in the temporary folder.
    tunelark::Track& add (const juce::String& id, StemStatus status = StemStatus::notSplit)
    {
        tunelark::Track track;
        track.id = id;
        track.title = "Track " + id;
        track.path = models.file (id + ".wav").getFullPathName();
        track.stemStatus = status;
        library.tracks.push_back (track);
        return library.tracks.back();
    }

    tunelark::Track& track (const juce::String& id)
    {
        auto* found = library.findTrack (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    void start()
    {
        library.rebuildPathIndex();
        service = std::make_unique<StemService> (library);
    }

    testsupport::ScopedDataFolder data;
    testsupport::TempFolder models;
    testsupport::ScopedEnv four{ "TUNELARK_STEM_MODEL", models.file ("four.onnx").getFullPathName() };
    testsupport::ScopedEnv six{ "TUNELARK_STEM_MODEL_6S", models.file ("six.onnx").getFullPathName() };
    tunelark::Library library;
    std::unique_ptr<StemService> service;
};
} // namespace stemstest
