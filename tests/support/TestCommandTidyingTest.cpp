#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

// The test command tidies up what killed test runs leave behind, and only
// that: on a shared machine other people's servers and memory are theirs.
TEST (TestCommandTidying, RemovesOnlyTheSharedPicturesOfProcessesItRecorded)
{
    if (!testsupport::haveProgram ("python3") || !testsupport::haveProgram ("ipcs") || !testsupport::haveProgram ("ipcrm"))
        GTEST_SKIP() << "needs python3, ipcs and ipcrm";
    const testsupport::TempFolder temp;

    // A segment left unattached by a process that has exited, as a killed
    // window leaves its pictures; "pid id" of it.
    const auto leaveSegment = []
    {
        juce::String said;
        testsupport::runProgram ({ "python3", "-c",
                                   "import ctypes, os; libc = ctypes.CDLL(None); "
                                   "print(os.getpid(), libc.shmget(0, 4096, 0o1600))" },
                                 &said, 20000);
        return juce::StringArray::fromTokens (said.trim(), " ", "");
    };
    const auto ours = leaveSegment(), theirs = leaveSegment();
    ASSERT_EQ (ours.size(), 2) << ours.joinIntoString (" ");
    ASSERT_EQ (theirs.size(), 2) << theirs.joinIntoString (" ");
    const int ourId = ours[1].getIntValue(), theirId = theirs[1].getIntValue();
    ASSERT_GE (ourId, 0);
    ASSERT_GE (theirId, 0);

    const auto record = temp.file ("started-processes");
    ASSERT_TRUE (record.replaceWithText ("tests " + ours[0] + " 1\n"));
    juce::String said;
    const bool ran = testsupport::runProgram (
        { "bash", "-c", "export TUNELARK_STARTED_RECORD=\"$1\"; source \"$0\"; tunelark_reap_shared_images",
          juce::String (TUNELARK_SOURCE_DIR) + "/tools/headless.sh", record.getFullPathName() },
        &said, 30000);

    shmid_ds state{};
    const bool ourLeft = shmctl (ourId, IPC_STAT, &state) == 0;
    const bool theirLeft = shmctl (theirId, IPC_STAT, &state) == 0;
    shmctl (ourId, IPC_RMID, nullptr);
    shmctl (theirId, IPC_RMID, nullptr);
    ASSERT_TRUE (ran) << said;
    EXPECT_FALSE (ourLeft) << "the recorded process's segment was kept";
    EXPECT_TRUE (theirLeft) << "a segment nothing recorded was removed";
}
