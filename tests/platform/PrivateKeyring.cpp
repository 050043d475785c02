#include "platform/PrivateKeyring.h"

#include "support/TestSupport.h"

#include <cstdlib>
#include <memory>

namespace testsupport
{
namespace
{
    // Nothing but our own bus: no service files, so no keyring the test didn't
    // start can be activated on it.
    juce::String busConfig (const juce::File& socket)
    {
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
               "  </policy>\n"
               "</busconfig>\n";
    }

    struct Keyring
    {
        TempFolder folder;
        ScopedProcess bus, daemon;
        juce::String error;

        Keyring()
        {
            for (auto* program : { "dbus-daemon", "dbus-send", "gnome-keyring-daemon" })
                if (!haveProgram (program))
                {
                    error = juce::String ("needs ") + program + " (tools/setup installs it)";
                    return;
                }

            const auto socket = folder.file ("bus");
            const auto config = folder.file ("bus.conf");
            config.replaceWithText (busConfig (socket));
            if (!bus.process.start ({ "dbus-daemon", "--config-file=" + config.getFullPathName(), "--nofork", "--nosyslog" }, 0))
            {
                error = "dbus-daemon did not start";
                return;
            }
            if (!waitFor ([&] { return socket.exists(); }, 5000))
            {
                error = "the private bus did not come up";
                return;
            }
            const auto address = "unix:path=" + socket.getFullPathName();
            setenv ("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);

            // The keyring keeps its files in a home of its own and unlocks its
            // login collection with the password it reads on standard input.
            const auto home = folder.file ("home");
            const auto runtime = folder.file ("run");
            home.createDirectory();
            runtime.createDirectory();
            runtime.setExecutePermission (true);
            const auto password = folder.file ("password");
            password.replaceWithText ("test keyring");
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
                daemon.process.kill();
                daemon.process.waitForProcessToFinish (2000);
            }
            if (bus.process.isRunning())
            {
                bus.process.kill();
                bus.process.waitForProcessToFinish (2000);
            }
        }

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

bool startPrivateKeyring (juce::String& whyNot)
{
    static std::unique_ptr<Keyring> keyring = std::make_unique<Keyring>();
    whyNot = keyring->error;
    return whyNot.isEmpty();
}
} // namespace testsupport
