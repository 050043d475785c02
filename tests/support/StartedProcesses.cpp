/*
 * Appends one line for each started process to a record file that a later clean-up can read. The
 * process's start time is looked up first, then the record's folder and file are made if needed,
 * and the line is written under a file lock. Failures along the way are silent, so a test goes on
 * without its record.
 */
#include "support/StartedProcesses.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
    std::string recordPath()
    {
        // A variable set to nothing counts as unset.
        if (const char* set = std::getenv ("TUNELARK_STARTED_RECORD"); set != nullptr && *set != 0)
            return set;
        return std::string (TUNELARK_SOURCE_DIR) + "/.cache/started-processes";
    }

    // Field 22 of /proc/<pid>/stat: when the process started, in clock ticks.
    std::string startTime (pid_t pid)
    {
        FILE* f = std::fopen (("/proc/" + std::to_string (pid) + "/stat").c_str(), "r");
        if (f == nullptr)
            return {};
        char buffer[1024] = {};
        const auto n = std::fread (buffer, 1, sizeof (buffer) - 1, f);
        std::fclose (f);
        std::string stat (buffer, n);
        // The command name in parentheses may hold spaces: count after it.
        const auto close = stat.rfind (") ");
        if (close == std::string::npos)
            return {};
        // With "7 (a b) S 1 ..." close is 6, so at is 8, the S of field 3. Nineteen steps, each
        // past one space, then lead to field 22.
        size_t at = close + 2;
        for (int field = 3; field < 22 && at != std::string::npos; ++field)
            at = stat.find (' ', at) + 1;
        if (at == 0 || at >= stat.size())
            return {};
        return stat.substr (at, stat.find (' ', at) - at);
    }
} // namespace

void recordStartedProcess (const char* kind, pid_t pid)
{
    const auto start = startTime (pid);
    // No readable start time, as when the process is already gone, means no line.
    if (start.empty())
        return;
    const auto path = recordPath();
    ::mkdir (path.substr (0, path.rfind ('/')).c_str(), 0755);
    const int fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The test command rewrites the record under the same lock.
    if (::flock (fd, LOCK_EX) == 0)
    {
        // The start time goes with the pid because the system reuses pids: a later process with
        // the same number has another start.
        const auto line = std::string (kind) + " " + std::to_string (pid) + " " + start + "\n";
        [[maybe_unused]] const auto written = ::write (fd, line.data(), line.size());
    }
    ::close (fd);
}
} // namespace testsupport
