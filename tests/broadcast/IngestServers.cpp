#include "broadcast/IngestServers.h"

#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace ingest
{
int freePort()
{
    juce::StreamingSocket s;
    if (!s.createListener (0, "127.0.0.1"))
        return 0;
    const int port = s.getBoundPort();
    s.close();
    return port;
}

bool waitForPort (int port, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::StreamingSocket s;
        if (s.connect ("127.0.0.1", port, 200))
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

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
    if (!testsupport::haveProgram ("nginx") || !juce::File ("/usr/lib/nginx/modules/ngx_rtmp_module.so").existsAsFile())
        return up = false;
    const auto root = dir.folder().getFullPathName();
    if (!process.start (juce::StringArray{ "nginx", "-p", root, "-c", dir.file ("nginx.conf").getFullPathName(), "-e",
                                           dir.file ("error.log").getFullPathName() },
                        0))
        return up = false;
    return up = waitForPort (port, 10000);
}

void Nginx::kill()
{
    if (process.isRunning())
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }
    up = false;
}

juce::String Nginx::app() const
{
    return "rtmp://127.0.0.1:" + juce::String (port) + "/live";
}

juce::File Nginx::recording (const juce::String& key) const
{
    return dir.file ("rec").getChildFile (key + ".flv");
}

Icecast::Icecast (const juce::String& sourcePassword) : port (freePort())
{
    // Icecast refuses to run as root, so it changes to nobody, who must be
    // able to write its logs.
    chmod (dir.folder().getFullPathName().toRawUTF8(), 0777);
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
    if (testsupport::haveProgram ("icecast2") && process.start (juce::StringArray{ "icecast2", "-c", dir.file ("icecast.xml").getFullPathName() }, 0))
        up = waitForPort (port, 10000);
}

Icecast::~Icecast()
{
    if (process.isRunning())
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }
}

juce::String Icecast::listenUrl (const juce::String& mount) const
{
    return "http://127.0.0.1:" + juce::String (port) + mount;
}

TlsFront::TlsFront (int plainPort) : port (freePort())
{
    if (!testsupport::haveProgram ("stunnel4") || !testsupport::haveProgram ("openssl"))
        return;
    if (!testsupport::runProgram ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.file ("key.pem").getFullPathName(),
                                    "-out", certificate().getFullPathName(), "-days", "2", "-subj", "/CN=localhost", "-addext",
                                    "subjectAltName=DNS:localhost,IP:127.0.0.1" }))
        return;
    juce::String conf;
    conf << "foreground = yes\npid =\n[front]\naccept = 127.0.0.1:" << port << "\nconnect = 127.0.0.1:" << plainPort
         << "\ncert = " << certificate().getFullPathName() << "\nkey = " << dir.file ("key.pem").getFullPathName() << "\n";
    dir.file ("stunnel.conf").replaceWithText (conf);
    if (process.start (juce::StringArray{ "stunnel4", dir.file ("stunnel.conf").getFullPathName() }, 0))
        up = waitForPort (port, 10000);
}

TlsFront::~TlsFront()
{
    if (process.isRunning())
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }
}

SilentListener::SilentListener()
{
    socket.createListener (0, "127.0.0.1");
}

CapturedOutput::CapturedOutput()
{
    std::fflush (stdout);
    std::fflush (stderr);
    savedOut = dup (1);
    savedErr = dup (2);
    const int fd = open (dir.file ("out.txt").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2 (fd, 1);
    dup2 (fd, 2);
    close (fd);
}

CapturedOutput::~CapturedOutput()
{
    text();
}

juce::String CapturedOutput::text()
{
    if (!ended)
    {
        ended = true;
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
    if (!testsupport::runProgram (args, &out, 60000))
        return {};
    return juce::JSON::parse (out);
}
} // namespace ingest
