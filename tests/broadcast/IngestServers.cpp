/*
 * Runs real media servers as child processes and clears them away again. The nginx, Icecast and
 * stunnel wrappers take a free port, write a configuration into a temporary folder of their own
 * and pass a command line to the process owner, which forks, executes and then polls the port
 * until something answers. A started child is noted twice: in a table of pids that the exit and
 * signal paths read, and in a pid file that a later run reads. Both notes are dropped once the
 * child has been waited for. The remaining helpers capture this program's output and query
 * finished media.
 */
#include "broadcast/IngestServers.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ingest
{
namespace
{
    // The servers this test program runs now, for the exit and fatal-signal
    // paths, which may take no lock: a slot holds a pid or 0.
    std::atomic<int> running[32];

    // Runs inside a signal handler too, so it keeps to atomic exchanges and kill(), and waits for
    // nothing. The exchange empties the slot before the kill, so a second pass, such as exit after
    // a signal, doesn't signal the same pid again.
    void killAllServers()
    {
        for (auto& slot : running)
            if (const int pid = slot.exchange (0); pid > 0)
                ::kill (pid, SIGKILL);
    }

    constexpr int fatalSignals[]{ SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL };
    // previous[i] belongs to fatalSignals[i]; prepareOnce fills it while installing the handler.
    struct sigaction previous[std::size (fatalSignals)];

    // Stops the servers, then lets the signal do what it did before.
    void onFatalSignal (int sig)
    {
        killAllServers();
        for (size_t i = 0; i < std::size (fatalSignals); ++i)
            if (fatalSignals[i] == sig)
                sigaction (sig, &previous[i], nullptr);
        // The signal is blocked while its own handler runs, so this one stays pending until the
        // handler returns and then meets the disposition restored above. The program thus still
        // ends with the signal's usual status.
        raise (sig);
    }

    // Where each running server leaves "<its pid>" holding the test
    // program's pid and the server's name, so a later run can stop one
    // that outlived its test program.
    juce::File registry()
    {
        // The user id in the name keeps users of one machine apart: each has a folder they can
        // write to.
        return juce::File ("/tmp").getChildFile ("tunelark-test-servers-" + juce::String ((int) getuid()));
    }

    juce::String processName (int pid)
    {
        return juce::File ("/proc/" + juce::String (pid) + "/comm").loadFileAsString().trim();
    }

    bool alive (int pid)
    {
        // EPERM means the process exists but belongs to another user. Pids of 0 and below are
        // ruled out first, because kill() takes them as process groups; 0 is also what getIntValue
        // gives for text without a number.
        return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
    }

    void reapStale();
} // namespace

void reapStaleServers()
{
    reapStale();
}

juce::File serverPidFile (int pid)
{
    return registry().getChildFile (juce::String (pid) + ".pid");
}

namespace
{
    void reapStale()
    {
        // A file "812.pid" holding "790 nginx" reads as server 812, owned by test program 790.
        // While 790 lives the file is kept; once it is gone, 812 is killed if it is still an
        // nginx, and the file is deleted either way.
        for (const auto& file : registry().findChildFiles (juce::File::findFiles, false, "*.pid"))
        {
            const auto fields = juce::StringArray::fromTokens (file.loadFileAsString(), " ", "");
            const int server = file.getFileNameWithoutExtension().getIntValue();
            const int owner = fields[0].getIntValue();
            if (alive (owner))
                continue; // a running test program's, this one's included
            // Pids are reused, so a live pid alone proves nothing: the name must match what was
            // written at the start, or the process is left alone.
            if (alive (server) && processName (server) == fields[1].trim())
            {
                ::kill (server, SIGKILL);
                std::printf ("[ingest] stopped a %s (pid %d) left by an earlier run\n", fields[1].toRawUTF8(), server);
            }
            file.deleteFile();
        }
    }

    void prepareOnce()
    {
        static std::once_flag once;
        std::call_once (once,
                        []
                        {
                            // The folder has to exist before start() writes a pid file into it,
                            // and old servers are cleared before this program adds its own.
                            registry().createDirectory();
                            reapStale();
                            std::atexit (killAllServers);
                            struct sigaction action = {};
                            action.sa_handler = onFatalSignal;
                            sigemptyset (&action.sa_mask);
                            for (size_t i = 0; i < std::size (fatalSignals); ++i)
                                sigaction (fatalSignals[i], &action, &previous[i]);
                        });
    }

    juce::String findInPath (const juce::String& program)
    {
        // A path is taken as given, without a check. If it can't be executed, the child exits with
        // 127 and isRunning() reports that.
        if (program.containsChar ('/'))
            return program;
        // Server programs often live in an sbin folder that an ordinary user's PATH leaves out, so
        // these two are tried after each entry. With PATH "/usr/local/bin:/usr/bin" the order is
        // /usr/local/bin, /usr/sbin, /sbin, /usr/bin, then the two again.
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"), ":", ""))
            for (const auto& folder : { dir, juce::String ("/usr/sbin"), juce::String ("/sbin") })
                if (const auto f = juce::File (folder).getChildFile (program);
                    f.existsAsFile() && access (f.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return f.getFullPathName();
        return {};
    }
} // namespace

testsupport::LocalHttpServer::Answer refuseAll (const juce::String&)
{
    testsupport::LocalHttpServer::Answer answer;
    answer.status = 403;
    return answer;
}

bool ServerProcess::startListening (const juce::StringArray& command, int port)
{
    // An open port doesn't prove that it is this child's: another program may hold it while the
    // child has failed to bind and ended. Hence the last check.
    if (start (command) && waitForPort (port, 10000) && isRunning())
        return true;
    // Harmless if isRunning() has already reaped the child, since child is -1 by then.
    stop();
    return false;
}

ServerProcess::~ServerProcess()
{
    stop();
}

// True means that the child was forked and its watcher set up, not that the program runs: a failed
// execv shows only later, through isRunning().
bool ServerProcess::start (const juce::StringArray& command)
{
    prepareOnce();
    stop();
    const auto path = findInPath (command[0]);
    if (path.isEmpty())
        return false;

    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a copy of a threaded process.
    std::vector<std::string> args;
    for (const auto& a : command)
        args.push_back (a.toStdString());
    // The pointers go into the strings' own buffers, so args must be complete first: a push_back
    // that reallocates would move short strings and leave earlier pointers dangling.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const std::string program = path.toStdString();
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        const int null = open ("/dev/null", O_RDWR);
        dup2 (null, 0);
        dup2 (null, 1);
        dup2 (null, 2);
        // Descriptors inherited from the test program, such as its sockets or a capture file,
        // would otherwise stay open as long as the server lives. Closing a number that isn't open
        // just fails.
        for (int fd = 3; fd < 4096; ++fd)
            close (fd);
        execv (program.c_str(), argv.data());
        // Not exit(): that would run the inherited killAllServers handler in this copy and kill
        // the servers the test program still uses.
        _exit (127);
    }

    // Ended by a watcher if this program is killed outright: the kernel's
    // parent-death signal would follow the thread that started it instead.
    if (!testsupport::endWithThisProgram (pid, SIGKILL, 0))
    {
        ::kill (pid, SIGKILL);
        // The child is in no slot and has no pid file yet, so killing and reaping it is all there
        // is to undo.
        while (waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        return false;
    }
    child = pid;
    for (auto& slot : running)
    {
        // Set anew for each slot, because a failed exchange overwrites it with the pid found
        // there.
        int empty = 0;
        if (slot.compare_exchange_strong (empty, pid))
            break;
    }
    pidFile = serverPidFile (pid);
    // Cut to 15 characters because the kernel keeps no more of a name in /proc/<pid>/comm, and
    // reapStale compares the two for equality.
    pidFile.replaceWithText (juce::String ((int) parent) + " " + juce::File (path).getFileName().substring (0, 15));
    return true;
}

void ServerProcess::stop()
{
    // The guard matters: kill() with -1, the value of an idle object, would signal every process
    // this user may signal.
    if (child <= 0)
        return;
    ::kill (child, SIGKILL);
    int status = 0;
    // SIGKILL also ends a server that pause() has stopped, so this wait finishes. It also keeps a
    // zombie from holding the pid.
    while (waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    forget();
}

void ServerProcess::forget()
{
    for (auto& slot : running)
    {
        int mine = child;
        if (slot.compare_exchange_strong (mine, 0))
            break;
    }
    // The file goes only after the wait, so a test program that dies earlier still leaves the next
    // run a trace of its server.
    pidFile.deleteFile();
    child = -1;
}

bool ServerProcess::isRunning()
{
    if (child <= 0)
        return false;
    int status = 0;
    // Without WUNTRACED a stopped child isn't reported, so a paused server still counts as
    // running.
    if (waitpid (child, &status, WNOHANG) == child)
    {
        // Ended by itself: reaped here, and nothing left to stop.
        forget();
        return false;
    }
    return true;
}

void ServerProcess::pause()
{
    if (child > 0)
        ::kill (child, SIGSTOP);
}

void ServerProcess::resume()
{
    if (child > 0)
        ::kill (child, SIGCONT);
}
int freePort()
{
    return testsupport::unusedPort();
}

// Watches only the port, not the process behind it: a server that dies at once still costs the
// whole timeout. With a timeout of 0 it returns false without trying.
bool waitForPort (int port, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // A connect to a port nothing listens on can pick that very port as
        // its own and connect to itself, which would keep the server from it.
        juce::StreamingSocket s;
        if (s.connect ("127.0.0.1", port, 200) && s.getBoundPort() != port)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

// The port is fixed for the object's life and written into the configuration, so kill() followed
// by start() brings the server back at the same address. A failed start shows only in isUp().
Nginx::Nginx (const juce::String& onPublish) : port (freePort()), onPublishUrl (onPublish)
{
    dir.file ("rec").createDirectory();
    juce::String conf;
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << dir.file ("error.log").getFullPathName() << " warn;\n"
         << "pid " << dir.file ("nginx.pid").getFullPathName() << ";\n"
         << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
         << "events { worker_connections 64; }\n"
         << "rtmp { server { listen 127.0.0.1:" << port << "; chunk_size 4096;\n"
         << "  application live { live on; record all; record_unique off;\n"
         << "    record_path " << dir.file ("rec").getFullPathName() << ";\n";
    // The directive belongs inside the application block, so it must come before the line that
    // closes application, server and rtmp.
    if (onPublishUrl.isNotEmpty())
        conf << "    on_publish " << onPublishUrl << ";\n";
    conf << "  } } }\n";
    dir.file ("nginx.conf").replaceWithText (conf);
    start();
}

Nginx::~Nginx()
{
    kill();
}

bool Nginx::start()
{
    // Starting again over a running one would leave the first behind, out of reach.
    if (process.isRunning())
        return up;
    // Checked beforehand because nginx quits when load_module fails, and startListening would then
    // wait its full 10 seconds for the port.
    if (!testsupport::haveProgram ("nginx") || !juce::File ("/usr/lib/nginx/modules/ngx_rtmp_module.so").existsAsFile())
        return up = false;
    // The -e option replaces the built-in log path, which nginx opens before it has read the
    // configuration.
    const auto root = dir.folder().getFullPathName();
    // The configuration says "daemon off" and "master_process off": one
    // process, the child itself, so its pid is the server's.
    return up = process.startListening (juce::StringArray{ "nginx", "-p", root, "-c", dir.file ("nginx.conf").getFullPathName(), "-e",
                                                           dir.file ("error.log").getFullPathName() },
                                        port);
}

void Nginx::kill()
{
    process.stop();
    up = false;
}

juce::String Nginx::app() const
{
    return "rtmp://127.0.0.1:" + juce::String (port) + "/live";
}

juce::File Nginx::recording (const juce::String& key) const
{
    // With "record_unique off" nginx adds no timestamp to the name, so key "abc" is always
    // rec/abc.flv.
    return dir.file ("rec").getChildFile (key + ".flv");
}

// Looks for the file among the server's open descriptors in /proc and waits while it is there. A
// server that has ended, or a file it hasn't opened, ends the wait at once, so the returned file
// may not exist.
juce::File Nginx::finishedRecording (const juce::String& key, int timeoutMs)
{
    const auto file = recording (key);
    const auto target = file.getFullPathName();
    const auto heldOpen = [&]
    {
        if (!process.isRunning())
            return false;
        for (const auto& fd : juce::File ("/proc/" + juce::String (process.pid()) + "/fd")
                                  .findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        {
            char link[4096];
            // readlink adds no terminator, so the text is built from the returned length.
            const auto length = readlink (fd.getFullPathName().toRawUTF8(), link, sizeof link - 1);
            if (length > 0 && juce::String::fromUTF8 (link, (int) length) == target)
                return true;
        }
        return false;
    };
    const auto end = juce::Time::getMillisecondCounterHiRes() + testsupport::realTime (timeoutMs);
    while (heldOpen() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (20);
    return file;
}

Icecast::Icecast (const juce::String& sourcePassword) : port (freePort())
{
    // Icecast refuses to run as root, so it changes to nobody, who must be
    // able to write its logs.
    chmod (dir.folder().getFullPathName().toRawUTF8(), 0777);
    // The ampersand goes first; otherwise the one in a fresh "&lt;" would be escaped again. "a<b"
    // becomes "a&lt;b".
    const auto xml = [] (const juce::String& s) { return s.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;"); };
    juce::String conf;
    conf << "<icecast><limits><sources>2</sources><clients>10</clients></limits>"
         << "<authentication><source-password>" << xml (sourcePassword) << "</source-password>"
         << "<admin-user>admin</admin-user><admin-password>admin-" << juce::Uuid().toString() << "</admin-password></authentication>"
         << "<hostname>127.0.0.1</hostname><listen-socket><port>" << port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
         << "<fileserve>0</fileserve><paths><logdir>" << dir.folder().getFullPathName() << "</logdir>"
         << "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
         << "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>"
         << "<security><chroot>0</chroot>";
    if (getuid() == 0)
        conf << "<changeowner><user>nobody</user><group>nogroup</group></changeowner>";
    conf << "</security></icecast>\n";
    dir.file ("icecast.xml").replaceWithText (conf);
    start();
}

bool Icecast::start()
{
    if (process.isRunning())
        return up;
    if (!testsupport::haveProgram ("icecast2"))
        return up = false;
    // Icecast 2.4 now and then dies of a connection that comes in while it is
    // still starting (on a busy machine, even the probe's that sees it
    // listen): it is up once it serves its status page, and started again
    // when it died before.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // startListening has already stopped a server that failed, so the next attempt starts with
        // the port released.
        if (!process.startListening (juce::StringArray{ "icecast2", "-c", dir.file ("icecast.xml").getFullPathName() }, port))
            continue;
        const auto end = juce::Time::getMillisecondCounterHiRes() + testsupport::realTime (10000);
        while (process.isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto page =
                juce::URL ("http://127.0.0.1:" + juce::String (port) + "/status-json.xsl")
                    .createInputStream (
                        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (2000));
            // The process is checked again after the answer, so a server that died while serving
            // the page isn't reported as up.
            if (page != nullptr && juce::JSON::parse (page->readEntireStreamAsString()).isObject() && process.isRunning())
                return up = true;
            juce::Thread::sleep (50);
        }
        // Ends a server that still runs but never served the page; for one that died this does
        // nothing.
        process.stop();
    }
    return up = false;
}

void Icecast::kill()
{
    process.stop();
    up = false;
}

juce::var Icecast::status() const
{
    // With no server there the text is empty and the result is a void var.
    return juce::JSON::parse (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/status-json.xsl").readEntireTextStream());
}

juce::String Icecast::listenUrl (const juce::String& mount) const
{
    return "http://127.0.0.1:" + juce::String (port) + mount;
}

TlsFront::TlsFront (int plainPort) : port (freePort())
{
    // Each early return leaves up false, which tests see through isUp().
    if (!testsupport::haveProgram ("stunnel4") || !testsupport::haveProgram ("openssl"))
        return;
    // Clients match the host against the subjectAltName entries, so both the name and the address
    // are listed there.
    if (!testsupport::runProgram ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                    dir.file ("key.pem").getFullPathName(), "-out", certificate().getFullPathName(), "-days", "2", "-subj",
                                    "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1" }))
        return;
    juce::String conf;
    // "foreground = yes" keeps stunnel in the child itself. If it went to the background, the
    // child would end and isRunning() would report it gone.
    conf << "foreground = yes\npid =\n[front]\naccept = 127.0.0.1:" << port << "\nconnect = 127.0.0.1:" << plainPort
         << "\ncert = " << certificate().getFullPathName() << "\nkey = " << dir.file ("key.pem").getFullPathName() << "\n";
    dir.file ("stunnel.conf").replaceWithText (conf);
    up = process.startListening (juce::StringArray{ "stunnel4", dir.file ("stunnel.conf").getFullPathName() }, port);
}

SilentListener::SilentListener()
{
    // Port 0 lets the system choose a free one, which port() then asks the socket for.
    socket.createListener (0, "127.0.0.1");
}

CapturedOutput::CapturedOutput()
{
    // Text still buffered from before the capture must reach the old target now, or it would end
    // up in the file.
    std::fflush (stdout);
    std::fflush (stderr);
    savedOut = dup (1);
    savedErr = dup (2);
    const int fd = open (dir.file ("out.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both descriptors share one open file and so one offset: the two streams follow each other
    // instead of overwriting.
    dup2 (fd, 1);
    dup2 (fd, 2);
    close (fd);
}

CapturedOutput::~CapturedOutput()
{
    // Puts the real streams back if the test never asked for the text.
    text();
}

juce::String CapturedOutput::text()
{
    if (!ended)
    {
        ended = true;
        // Flushed while 1 and 2 still point at the file; after the dup2 calls the rest would go to
        // the real output and be missing from the result.
        std::fflush (stdout);
        std::fflush (stderr);
        std::cerr.flush();
        std::cout.flush();
        dup2 (savedOut, 1);
        dup2 (savedErr, 2);
        close (savedOut);
        close (savedErr);
        captured = dir.file ("out.txt").loadFileAsString();
    }
    return captured;
}

juce::var probe (const juce::String& input, const juce::StringArray& arguments)
{
    juce::StringArray args{ "ffprobe", "-v", "error", "-of", "json" };
    args.addArray (arguments);
    args.add (input);
    juce::String out;
    // A failed run gives a void var, so callers can tell it from an answer.
    if (!testsupport::runProgram (args, &out, 60000))
        return {};
    return juce::JSON::parse (out);
}
} // namespace ingest
