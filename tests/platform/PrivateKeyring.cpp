/*
 * Runs message buses in temporary folders and puts either a real, unlocked keyring or a mute
 * service on them, so that keyring calls in tests land there. The keyring's bus address is a
 * socket path known before any process exists: reservePrivateKeyring exports it and leaves the
 * start to a hook ahead of the first keyring call, while startPrivateKeyring starts it at once.
 * Both go through one static Keyring, which settles its outcome a single time. SilentSecretService
 * has a bus of its own, shares the configuration and waiting helpers, and redirects the session
 * address only once it owns the service's name.
 */
#include "platform/PrivateKeyring.h"

#include "support/TestSupport.h"

#include "platform/CredentialStore.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
    // Nothing but our own bus: no service files, so no keyring the test didn't
    // start can be activated on it.
    juce::String busConfig (const juce::File& socket, int replyTimeoutMs = 0)
    {
        // With a timeout of 0 the limit is left out and the bus keeps its own default; 500 adds a
        // reply_timeout of 500 ms.
        return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path=" +
               socket.getFullPathName() +
               "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n" +
               (replyTimeoutMs > 0 ? "  <limit name=\"reply_timeout\">" + juce::String (replyTimeoutMs) + "</limit>\n" : juce::String()) +
               "</busconfig>\n";
    }

    // True once the bus takes connections. Its socket's file appears when it
    // is bound, a moment before the bus listens on it: on a busy machine a
    // client that comes in between is refused.
    bool busListens (const juce::File& socket)
    {
        const auto path = socket.getFullPathName().toStdString();
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        // sun_path is a fixed array that must also hold the closing zero: where it has 108 bytes,
        // 107 characters fit and 108 don't. A longer path counts as not listening, so the caller
        // waits out its whole timeout.
        if (path.size() >= sizeof (where.sun_path))
            return false;
        std::memcpy (where.sun_path, path.c_str(), path.size() + 1);
        const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        // Being accepted is the whole test; nothing is sent, and the connection is closed straight
        // away.
        const bool connected = ::connect (s, reinterpret_cast<const sockaddr*> (&where), sizeof (where)) == 0;
        ::close (s);
        return connected;
    }

    struct Keyring
    {
        // Members are destroyed in reverse order, so the folder with the socket and the keyring's
        // files outlives both processes.
        TempFolder folder;
        ScopedProcess bus, daemon;
        // Empty means success, but only after start() has run; before that it is empty too.
        juce::String error;

        // The bus's address, chosen before anything runs.
        juce::String address() const { return "unix:path=" + folder.file ("bus").getFullPathName(); }

        // Brings up the bus and the keyring once; later calls give the first outcome.
        juce::String start()
        {
            // Held through the whole start, so a second thread waits for the outcome instead of
            // reading an unfinished one.
            const std::lock_guard<std::mutex> held (startLock);
            if (!started)
            {
                // Set before the attempt: a failed start is not tried again, and later callers get
                // the same reason without sitting through the timeouts.
                started = true;
                startProcesses();
            }
            return error;
        }

        std::mutex startLock;
        bool started = false;

        void startProcesses()
        {
            // dbus-send is needed only for the readiness check further down. The first program
            // missing in this order is the one named.
            for (auto* program : { "dbus-daemon", "dbus-send", "gnome-keyring-daemon" })
                if (!haveProgram (program))
                {
                    error = juce::String ("needs ") + program + " (tools/setup installs it)";
                    return;
                }

            const auto socket = folder.file ("bus");
            const auto config = folder.file ("bus.conf");
            config.replaceWithText (busConfig (socket));
            // --nofork keeps the bus in the process started here, so that isRunning and kill in
            // the destructor apply to the bus itself.
            if (!bus.process.start ({ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork", "--nosyslog" }, 0))
            {
                error = "dbus-daemon did not start";
                return;
            }
            // A successful start means only that the program was launched. The keyring and
            // dbus-send both connect to this socket, so neither may run before it answers.
            if (!waitFor ([&] { return busListens (socket); }, realTime (20000)))
            {
                error = "the private bus did not come up";
                return;
            }
            const auto address = this->address();

            // The keyring keeps its files in a home of its own and unlocks its
            // login collection with the password it reads on standard input.
            const auto home = folder.file ("home");
            const auto runtime = folder.file ("run");
            home.createDirectory();
            runtime.createDirectory();
            runtime.setExecutePermission (true);
            const auto password = folder.file ("password");
            password.replaceWithText ("test keyring");
            // The shell is there just to feed the password file to standard input. Its path
            // arrives as $0, so it needs no quoting inside the script, and exec replaces the shell
            // with the daemon, so a later kill hits the daemon and not a parent shell.
            if (!daemon.process.start ({ "env", "HOME=" + home.getFullPathName(),
                                         "XDG_DATA_HOME=" + home.getChildFile ("data").getFullPathName(),
                                         "XDG_CONFIG_HOME=" + home.getChildFile ("config").getFullPathName(),
                                         "XDG_RUNTIME_DIR=" + runtime.getFullPathName(), "DBUS_SESSION_BUS_ADDRESS=" + address, "sh", "-c",
                                         "exec gnome-keyring-daemon --foreground --unlock --components=secrets < \"$0\" > /dev/null 2>&1",
                                         password.getFullPathName() },
                                       0))
            {
                error = "gnome-keyring-daemon did not start";
                return;
            }
            // The daemon is usable once it owns its name, so the bus is asked until it says so.
            // The deadline is checked only between probes, each allowed 5 s, so the wait can run
            // past 10 s.
            const bool ready = waitFor (
                [&]
                {
                    juce::String reply;
                    runProgram ({ "dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets" },
                                &reply, 5000);
                    return reply.contains ("boolean true");
                },
                10000);
            if (!ready)
                error = "the keyring did not take its name on the bus";
        }

        ~Keyring()
        {
            // The keyring first, so it never sees its bus vanish under it.
            if (daemon.process.isRunning())
            {
                // Waits up to 2 s, so that the keyring has normally ended by the time the bus is
                // killed below.
                daemon.process.kill();
                daemon.process.waitForProcessToFinish (2000);
            }
            if (bus.process.isRunning())
            {
                bus.process.kill();
                bus.process.waitForProcessToFinish (2000);
            }
        }

        // The condition is tested before the clock, so it gets at least one try even with a
        // timeout of 0. Static, so SilentSecretService can use it without creating the keyring.
        static bool waitFor (const std::function<bool()>& condition, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (!condition())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;
                juce::Thread::sleep (20);
            }
            return true;
        }
    };
} // namespace

namespace
{
    Keyring& privateKeyring()
    {
        // Built on the first call, which starts no process, and destroyed at normal process exit,
        // which is what stops the keyring and its bus.
        static Keyring keyring;
        return keyring;
    }

    bool busIsPrivate()
    {
        const auto* current = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        return current != nullptr && privateKeyring().address() == current;
    }
} // namespace

bool startPrivateKeyring (juce::String& whyNot)
{
    // The address is exported even if the start failed: keyring calls then fail on the private
    // address instead of reaching the desktop's keyring.
    auto& keyring = privateKeyring();
    whyNot = keyring.start();
    setenv ("DBUS_SESSION_BUS_ADDRESS", keyring.address().toRawUTF8(), 1);
    return whyNot.isEmpty();
}

void reservePrivateKeyring()
{
    // Nothing listens at this address yet; the hook below has to bring the bus up before the first
    // call connects.
    setenv ("DBUS_SESSION_BUS_ADDRESS", privateKeyring().address().toRawUTF8(), 1);
    // A test that pointed the bus elsewhere on purpose (nowhere, or a stand-in
    // service) keeps it; otherwise its keyring calls meet the private keyring.
    CredentialStore::setBeforeFirstCall (
        []
        {
            // The environment is read when the hook runs, not when it is registered, so a
            // redirection made by the running test counts.
            if (!busIsPrivate())
                return;
            const auto whyNot = privateKeyring().start();
            if (whyNot.isNotEmpty())
                std::printf ("[tests] no private keyring: %s\n", whyNot.toRawUTF8());
        });
}

//==============================================================================
struct SilentSecretService::Parts
{
    // The destructor's body runs first, then the members go in reverse order: env first, the
    // folder last, after the bus that uses it was killed.
    TempFolder folder;
    ScopedProcess bus;
    GDBusConnection* connection = nullptr;
    std::unique_ptr<ScopedEnv> env;

    ~Parts()
    {
        // Still null when the constructor gave up before connecting.
        if (connection != nullptr)
        {
            g_dbus_connection_close_sync (connection, nullptr, nullptr);
            g_object_unref (connection);
        }
        if (bus.process.isRunning())
        {
            bus.process.kill();
            bus.process.waitForProcessToFinish (2000);
        }
    }

    // Every call that reaches the service is dropped unanswered.
    static GDBusMessage* drop (GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
    {
        // A filter owns the message it is given, so dropping one means releasing it and returning
        // null. Only incoming method calls are dropped: the bus's answer to RequestName comes
        // through here too and must pass, or the constructor would never learn that it got the
        // name.
        if (incoming && g_dbus_message_get_message_type (message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        {
            g_object_unref (message);
            return nullptr;
        }
        return message;
    }
};

SilentSecretService::SilentSecretService (int replyTimeoutMs) : parts (std::make_unique<Parts>())
{
    if (!haveProgram ("dbus-daemon"))
    {
        error = "needs dbus-daemon (tools/setup installs it)";
        return;
    }
    const auto socket = parts->folder.file ("bus");
    const auto config = parts->folder.file ("bus.conf");
    config.replaceWithText (busConfig (socket, replyTimeoutMs));
    // The wait is skipped if the program didn't launch. Each failure from here on returns with env
    // unset, leaving the session address as it was.
    if (!parts->bus.process.start ({ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork", "--nosyslog" }, 0) ||
        !Keyring::waitFor ([&] { return busListens (socket); }, realTime (20000)))
    {
        error = "the stand-in's bus did not come up";
        return;
    }
    const auto address = "unix:path=" + socket.getFullPathName();
    GError* failure = nullptr;
    // The message-bus flag makes GDBus say Hello to the bus, which must come before any other
    // request such as the one for the name.
    parts->connection = g_dbus_connection_new_for_address_sync (
        address.toRawUTF8(),
        (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
        nullptr, &failure);
    if (parts->connection == nullptr)
    {
        error = juce::String ("couldn't join the stand-in's bus: ") + (failure != nullptr ? failure->message : "");
        if (failure != nullptr)
            g_error_free (failure);
        return;
    }
    // Installed before the name is requested, so no call can arrive at the service and be
    // answered.
    g_dbus_connection_add_filter (parts->connection, &Parts::drop, nullptr, nullptr);
    auto* reply = g_dbus_connection_call_sync (parts->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                               "RequestName", g_variant_new ("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
                                               G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
    // Stays 0 when the call itself fails, so the one comparison below covers both a failed call
    // and a refused name.
    guint32 outcome = 0;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(u)", &outcome);
        g_variant_unref (reply);
    }
    if (failure != nullptr)
        g_error_free (failure);
    if (outcome != 1) // primary owner
    {
        error = "the stand-in couldn't take the Secret Service's name";
        return;
    }
    parts->env = std::make_unique<ScopedEnv> ("DBUS_SESSION_BUS_ADDRESS", address);
}

// Defined here because unique_ptr can only delete Parts where the type is complete; in the header
// it is just declared.
SilentSecretService::~SilentSecretService() = default;
} // namespace testsupport
