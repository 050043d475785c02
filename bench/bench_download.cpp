// Download speed from a loopback HTTP server into a file, against curl -o on
// the same files in the same run, and the memory a download takes while it
// runs: it should stay flat whatever the size of the body.

#include "Bench.h"
#include "online/OnlineMusic.h"
#include "platform/ChildProgram.h"

#include <atomic>
#include <thread>

namespace
{
// Writes a file of exactly the given size by repeating one random 1 MiB block; the fixed seed
// gives the same contents on every run. The file must not exist yet, since a JUCE output stream
// appends to an existing one; main empties the folder first.
juce::File makeBody (const juce::File& folder, const juce::String& name, juce::int64 bytes)
{
    const auto file = folder.getChildFile (name);
    juce::FileOutputStream out (file);
    juce::HeapBlock<char> block (1 << 20);
    juce::Random random (11);
    for (int i = 0; i < (1 << 20); ++i)
        block[i] = (char) random.nextInt (256);
    // The last write is cut to what remains: 10,000,000 bytes are nine whole blocks and then
    // 562,816 bytes.
    for (juce::int64 written = 0; written < bytes; written += (1 << 20))
        out.write (block.get(), (size_t) std::min<juce::int64> (1 << 20, bytes - written));
    return file;
}

// The resident set of this process in bytes.
juce::int64 residentBytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The kernel gives the figure in kB and the parse stops at the unit, so "12345 kB" becomes
    // 12,641,280 bytes. A missing line gives 0.
    return line.trim().getLargeIntValue() * 1024;
}

// The most the resident set grew while the work ran, sampled every few ms.
juce::int64 peakGrowth (const std::function<void()>& work)
{
    // The baseline is read before the sampler thread starts, so the thread's own small cost counts
    // as growth.
    const auto before = residentBytes();
    std::atomic<bool> done{ false };
    std::atomic<juce::int64> peak{ before };
    std::thread sampler (
        [&]
        {
            while (!done)
            {
                // Loading and storing separately is enough here because only this thread writes
                // the peak while it runs. A spike that comes and goes between two samples can be
                // missed.
                peak = std::max (peak.load(), residentBytes());
                juce::Thread::sleep (5);
            }
        });
    work();
    done = true;
    // The join has to come before the return: the sampler holds references to these locals, and
    // its last sample must be in before the peak is read.
    sampler.join();
    return std::max<juce::int64> (0, peak - before);
}
} // namespace

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-download");
    folder.deleteRecursively();
    const auto served = folder.getChildFile ("served");
    served.createDirectory();

    // Sizes are in decimal megabytes, to match the division by 1e6 in the throughput figures. The
    // large body gets fewer repeats.
    const struct
    {
        const char* name;
        juce::int64 bytes;
        int repeats;
    } bodies[]{ { "10MB.bin", 10 * 1000 * 1000, 5 }, { "500MB.bin", 500 * 1000 * 1000, 2 } };
    for (const auto& body : bodies)
        makeBody (served, body.name, body.bytes);

    // Python's file server on a free loopback port; it prints the port once it listens.
    tunelark::ChildProgram server;
    // Binding to port 0 lets the system pick a free port. The flush matters: output to a pipe is
    // buffered, and without it the port would stay in Python's buffer while the server runs on and
    // the read below waits.
    const juce::String script = "import functools, http.server, sys\n"
                                "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
                                "    def log_message(self, *args): pass\n"
                                "handler = functools.partial(Quiet, directory=sys.argv[1])\n"
                                "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
                                "print(s.server_address[1], flush=True)\n"
                                "s.serve_forever()\n";
    if (!server.start ({ "python3", "-c", script, served.getFullPathName() }, tunelark::ChildProgram::wantStdOut))
    {
        std::printf ("python3 is needed for the loopback server (tools/setup installs it)\n");
        return 1;
    }
    juce::String port;
    char c = 0;
    // Reading one byte at a time stops right at the newline, without asking for more output from a
    // server that prints nothing further. The loop also ends when a read yields nothing.
    while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
        port << c;
    const auto base = "http://127.0.0.1:" + port.trim() + "/";

    for (const auto& body : bodies)
    {
        const auto url = base + body.name;
        const auto target = folder.getChildFile (juce::String ("ours-") + body.name);
        const auto peer = folder.getChildFile (juce::String ("curl-") + body.name);
        const auto megabytes = (double) body.bytes / 1e6;

        const auto ours = bench::measure (body.repeats, [&] { tunelark::OnlineMusic::download (url, target, 0, {}); });
        const auto curl = bench::measureProgram (body.repeats, { "curl", "-s", "-o", peer.getFullPathName(), url });
        // This checks what the last repeat left on disk; a mismatch is printed and the run carries
        // on.
        if (target.getSize() != body.bytes)
            std::printf ("the download of %s is %lld bytes, not %lld\n", body.name, (long long) target.getSize(), (long long) body.bytes);

        const auto label = juce::String (body.name).upToFirstOccurrenceOf (".", false, false);
        bench::report (("download " + label + " throughput").toRawUTF8(), megabytes / ours.wallSeconds, "MB/s");
        // A result of zero or less is taken as curl not having run, which also keeps the divisions
        // below valid.
        if (curl > 0)
        {
            bench::report (("curl -o " + label + " throughput").toRawUTF8(), megabytes / curl, "MB/s");
            bench::report (("download " + label + " ratio to curl (time)").toRawUTF8(), ours.wallSeconds / curl, "x");
        }
        else
            std::printf ("curl could not be run (tools/setup installs it)\n");

        // Memory is measured on a download of its own, so the sampling doesn't disturb the timed
        // runs. The server is a separate process, so its memory isn't in the figure.
        const auto growth = peakGrowth ([&] { tunelark::OnlineMusic::download (url, target, 0, {}); });
        bench::report (("download " + label + " peak memory growth").toRawUTF8(), (double) growth / 1e6, "MB");
        target.deleteFile();
        peer.deleteFile();
    }

    // The server loops forever, so it has to be killed; that comes before the folder it serves
    // from is removed.
    server.kill();
    folder.deleteRecursively();
    return 0;
}
