/*
 * Checks the broadcast pill and the small functions that word its state. The pill test drives one
 * pill through a whole life: no controller, a controller without a session, a session in each of
 * six states, a click, and the controller's end. It hands over each state by publishing a status
 * and calling refresh(), so the steps build on one another and their order matters. The other two
 * tests are plain tables of inputs and expected results.
 */
#include "broadcast/LivePill.h"
#include "broadcast/Controller.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Fractions are cut off, not rounded, so 59.9 stays "0:59". Hours appear from 3600 on: 3723.4 is 1
// hour, 2 minutes and 3 seconds, "1:02:03". Negative and NaN times read as zero.
TEST (Broadcast, FormatsTheClock)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[]{ { -5.0, "0:00" },      { 0.0, "0:00" },       { 59.9, "0:59" },        { 187.0, "3:07" },        { 3599.0, "59:59" },
               { 3600.0, "1:00:00" }, { 3723.4, "1:02:03" }, { 36000.0, "10:00:00" }, { std::nan (""), "0:00" } };
    for (const auto& c : cases)
        EXPECT_EQ (broadcast::formatClock (c.seconds), c.text) << c.seconds;
}

TEST (Broadcast, ThePillShowsItselfOnlyWhileABroadcastRunsAndAsksForALayout)
{
    struct Parent : juce::Component
    {
        int layouts = 0;
        // Counts the layouts the pill asks of its parent.
        void resized() override { ++layouts; }
    } parent;
    broadcast::LivePill pill;
    // Unlike addAndMakeVisible, this leaves the pill hidden, so any later visibility is its own
    // doing.
    parent.addChildComponent (pill);
    EXPECT_FALSE (pill.isVisible());
    EXPECT_EQ (pill.getTooltip(), "Live broadcast: click for the Broadcast tab");

    pill.refresh();
    EXPECT_FALSE (pill.isVisible()) << "no controller";

    auto controller = std::make_unique<broadcast::Controller>();
    EXPECT_EQ (broadcast::Controller::instance, controller.get());
    pill.refresh();
    EXPECT_FALSE (pill.isVisible()) << "no session";

    controller->session = std::make_unique<broadcast::BroadcastSession>();
    const int states[]{ 0, 1, 2, 3, 4, 5 };
    // live[i] goes with states[i]: the pill shows in states 1 to 3 only.
    const bool live[]{ false, true, true, true, false, false };
    for (int i = 0; i < 6; ++i)
    {
        broadcast::BroadcastSession::Status status;
        status.state = states[i];
        controller->session->publish (status);
        // Both values are read before refresh(), since a layout is expected just when visibility
        // flips. That is once going from state 0 to 1 and once from 3 to 4; the other steps must
        // cause none.
        const bool wasVisible = pill.isVisible();
        const int before = parent.layouts;
        pill.refresh();
        EXPECT_EQ (pill.isVisible(), live[i]) << "state " << states[i];
        EXPECT_EQ (parent.layouts - before, wasVisible != live[i] ? 1 : 0) << "state " << states[i];
    }

    // Reconnecting says why, and the reason goes with the connection.
    {
        // The loop left the pill hidden in state 5, so this also brings it back.
        broadcast::BroadcastSession::Status status;
        status.state = 3;
        status.lost = 3;
        controller->session->publish (status);
        pill.refresh();
        EXPECT_EQ (pill.getTooltip(), "Reconnecting: the network is dropping what is sent. Click for the Broadcast tab.");
        status.state = 2;
        status.lost = 0;
        controller->session->publish (status);
        pill.refresh();
        EXPECT_EQ (pill.getTooltip(), "Live broadcast: click for the Broadcast tab");
    }

    // A click opens the broadcast panel through the controller's hook.
    int opened = 0;
    // This first click comes before any hook is set and must simply do nothing. The count of 1
    // further down therefore stems from the second click alone.
    pill.mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                    {},
                    {},
                    0.0f,
                    0.0f,
                    0.0f,
                    0.0f,
                    0.0f,
                    &pill,
                    &pill,
                    juce::Time::getCurrentTime(),
                    {},
                    juce::Time::getCurrentTime(),
                    1,
                    false });
    controller->onOpenPanel = [&] { ++opened; };
    pill.mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                    {},
                    {},
                    0.0f,
                    0.0f,
                    0.0f,
                    0.0f,
                    0.0f,
                    &pill,
                    &pill,
                    juce::Time::getCurrentTime(),
                    {},
                    juce::Time::getCurrentTime(),
                    1,
                    false });
    EXPECT_EQ (opened, 1);

    // The pill is still alive here; the controller must clear the shared pointer as it goes, or
    // the pill would be left with a dangling one.
    controller.reset();
    EXPECT_EQ (broadcast::Controller::instance, nullptr);
}

// A server that stops reading still answers, so it is stalled; sent data that
// nothing acknowledges for five seconds is a network dropping it, whatever
// the window shows.
TEST (Broadcast, AConnectionIsCalledStalledOrDroppedFromWhatItsSocketShows)
{
    using broadcast::BroadcastSession;
    const struct
    {
        // The time at which the server stopped reading, on the same clock as the 100.0 passed
        // below: 96 is 4 seconds ago, 95 is 5. In the rows with -1 no such stop is under way.
        double unreadSince;
        juce::uint32 unacknowledged, msSinceAcknowledged;
        int verdict;
    } cases[]{
        { -1, 0, 60000, 0 }, // idle: nothing waits for an answer
        { -1, 12, 4900, 0 }, // a slow answer, not yet a lost one
        { -1, 12, 5000, 3 }, // dropped
        { 96, 12, 5000, 3 }, // dropped, though the window also stopped moving
        { 96, 12, 20, 0 },   // the server read nothing for 4 s: not yet
        { 95, 12, 20, 2 },   // five seconds: stalled
    };
    // Both limits include their end: 4900 ms without an acknowledgement passes and 5000 doesn't,
    // and a window closed for exactly 5 seconds is stalled. The long 60000 in the first row
    // doesn't count, because nothing is unacknowledged.
    for (const auto& c : cases)
        EXPECT_EQ (BroadcastSession::connectionVerdict (100.0, c.unreadSince, c.unacknowledged, c.msSinceAcknowledged), c.verdict)
            << c.unreadSince << " " << c.unacknowledged << " " << c.msSinceAcknowledged;
    EXPECT_EQ (broadcast::lossWord (1), "refused");
    // No loss gives an empty word.
    EXPECT_EQ (broadcast::lossWord (0), "");
}
