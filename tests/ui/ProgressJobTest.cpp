// Jobs behind a progress window at quit: each is asked to stop and waited
// for, and its cancelled completion runs before the quit goes on, so it can
// clean up; one that deletes itself is deleted then, and only once.

#include "ui/ProgressJob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
struct Seen
{
    std::atomic<bool> started{ false }, deleted{ false };
    int completions = 0;
    bool cancelled = false;
    bool threadGoneAtCompletion = false;
};

// A job whose thread ends only when asked, as one stuck in a long render.
class WaitingJob : public tunelark::ProgressJob
{
public:
    WaitingJob (Seen& s, bool deletesItself) : ProgressJob ("Waiting", nullptr), seen (s), selfDeleting (deletesItself) {}
    ~WaitingJob() override { seen.deleted = true; }

    void run() override
    {
        seen.started = true;
        while (!threadShouldExit())
            wait (5);
    }

    void threadComplete (bool userPressedCancel) override
    {
        ++seen.completions;
        seen.cancelled = userPressedCancel;
        seen.threadGoneAtCompletion = !isThreadRunning();
        if (selfDeleting)
            deleteLater();
    }

private:
    Seen& seen;
    const bool selfDeleting;
};
} // namespace

TEST (ProgressJob, StopAllEndsEveryRunningJobAndRunsItsCancelledCompletionAtOnce)
{
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    ASSERT_TRUE (testsupport::ignoreXErrors());

    Seen owned, own, idle;
    const WaitingJob neverLaunched (idle, false);
    auto kept = std::make_unique<WaitingJob> (owned, false);
    kept->launchThread();
    (new WaitingJob (own, true))->launchThread(); // deletes itself when done
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return owned.started && own.started; }, 5000));

    tunelark::ProgressJob::stopAll();
    for (const auto* seen : { &owned, &own })
    {
        EXPECT_EQ (seen->completions, 1);
        EXPECT_TRUE (seen->cancelled);
        EXPECT_TRUE (seen->threadGoneAtCompletion);
    }
    EXPECT_TRUE (own.deleted) << "a job that deletes itself is deleted before the quit goes on";
    EXPECT_FALSE (owned.deleted);
    EXPECT_FALSE (kept->isThreadRunning());
    EXPECT_EQ (idle.completions, 0) << "a job never launched has nothing to stop";

    // Neither the window's timer nor the posted deletion does anything more.
    testsupport::pumpFor (400);
    EXPECT_EQ (owned.completions, 1);
    EXPECT_EQ (own.completions, 1);
    kept.reset();
    EXPECT_TRUE (owned.deleted);
}
