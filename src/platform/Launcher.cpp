/*
 * Hands links, folders and files to the desktop by starting other programs with argument lists.
 * openLink checks the address before it starts xdg-open; openFolder and showFile check the path
 * and turn each refusal into a sentence for the user. Threads left to run on watch the programs
 * until they end, so no caller waits for a window, and success doesn't mean that one appeared.
 * showFile goes further: it has already answered ok when its thread tries the D-Bus call and,
 * failing that, opens the folder.
 */
#include "platform/Launcher.h"

#include "platform/ChildProgram.h"

#include <thread>

#include <unistd.h>

namespace tunelark
{
bool Launcher::isOpenableLink (const juce::String& url)
{
    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;
    if (url.fromFirstOccurrenceOf ("://", false, false).isEmpty())
        return false;
    // No control characters or spaces: a well-formed link has them escaped.
    for (auto p = url.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

namespace
{
    // Starts the program without a shell and lets it run on; false when it couldn't start.
    bool startDetached (const juce::StringArray& arguments)
    {
        // Started on the caller's thread so that a failure can still be returned; after that the
        // watching thread owns the object and frees it once the program has ended.
        auto process = std::make_unique<ChildProgram>();
        if (!process->start (arguments, 0))
            return false;

        // Asking whether it still runs reaps it once it has ended, so it doesn't
        // linger as a zombie; xdg-open may stay as long as the browser does.
        std::thread (
            [p = std::move (process)]
            {
                while (p->isRunning())
                    juce::Thread::sleep (250);
            })
            .detach();
        return true;
    }

    juce::String noOpenerMessage (const juce::String& path)
    {
        return "Couldn't open " + path + ": this computer has no program to open folders (xdg-open isn't installed).";
    }
} // namespace

bool Launcher::openLink (const juce::String& url)
{
    if (!isOpenableLink (url))
    {
        printf ("[ui] not opening a link that is not http or https\n");
        return false;
    }

    if (!startDetached ({ "xdg-open", url }))
    {
        printf ("[ui] could not start xdg-open\n");
        return false;
    }
    return true;
}

juce::File Launcher::findProgram (const juce::String& name)
{
    juce::StringArray dirs;
    dirs.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
    for (const auto& dir : dirs)
    {
        // Empty and relative PATH entries are skipped, so what is found doesn't depend on the
        // current directory. The first match in PATH order wins.
        if (!juce::File::isAbsolutePath (dir))
            continue;
        const auto candidate = juce::File (dir).getChildFile (name);
        // Both tests are needed: a folder can pass X_OK too, and a plain file may lack the execute
        // permission.
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

juce::String Launcher::fileUri (const juce::String& absolutePath)
{
    static const char* hex = "0123456789ABCDEF";
    juce::String uri ("file://");
    const auto utf8 = absolutePath.toStdString();
    // Works on UTF-8 bytes, unsigned so that c >> 4 stays within 0..15 as an index: a space
    // becomes %20, and "é" (bytes C3 A9) becomes %C3%A9.
    for (const unsigned char c : utf8)
    {
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }
    return uri;
}

Launcher::Result Launcher::openFolder (const juce::String& folderPath)
{
    if (!juce::File::isAbsolutePath (folderPath))
        return { false, "Couldn't open \"" + folderPath + "\": it isn't a full folder path." };
    const juce::File folder (folderPath);
    if (!folder.isDirectory())
        return { false, "Couldn't open " + folderPath + ": the folder doesn't exist." };
    const auto opener = findProgram ("xdg-open");
    if (opener == juce::File())
        return { false, noOpenerMessage (folderPath) };
    if (!startDetached ({ opener.getFullPathName(), folder.getFullPathName() }))
        return { false, noOpenerMessage (folderPath) };
    return { true, {} };
}

Launcher::Result Launcher::showFile (const juce::String& filePath)
{
    if (!juce::File::isAbsolutePath (filePath))
        return { false, "Couldn't show \"" + filePath + "\": it isn't a full file path." };
    const juce::File file (filePath);
    const auto folder = file.getParentDirectory();
    // exists() is true for folders as well, so a folder given here is shown selected in its
    // parent.
    if (!file.exists())
    {
        if (folder.isDirectory())
            return openFolder (folder);
        return { false, "Couldn't show " + filePath + ": neither the file nor its folder exists." };
    }

    const auto opener = findProgram ("xdg-open");
    const auto dbusSend = findProgram ("dbus-send");
    if (opener == juce::File() && dbusSend == juce::File())
        return { false, noOpenerMessage (folder.getFullPathName()) };

    // The file manager's answer can take a moment, so ask on a thread of its own.
    std::thread (
        [file, folder, opener, dbusSend]
        {
            if (dbusSend != juce::File())
            {
                ChildProgram call;
                // dbus-send splits an array's contents at commas, so the path must go through
                // fileUri: "a,b.wav" is sent as "a%2Cb.wav" and stays one item.
                const juce::StringArray args{ dbusSend.getFullPathName(),
                                              "--session",
                                              "--print-reply",
                                              "--reply-timeout=3000",
                                              "--dest=org.freedesktop.FileManager1",
                                              "--type=method_call",
                                              "/org/freedesktop/FileManager1",
                                              "org.freedesktop.FileManager1.ShowItems",
                                              "array:string:" + fileUri (file.getFullPathName()),
                                              "string:" };
                // With --print-reply dbus-send waits for the answer, so exit code 0 means the file
                // manager took the call. Its own 3000 ms limit runs out before the 5000 ms here,
                // which leaves the kill below for a call that hangs.
                if (call.start (args, 0) && call.waitForProcessToFinish (5000) && call.getExitCode() == 0)
                    return;
                if (call.isRunning())
                    call.kill();
            }
            if (opener != juce::File())
            {
                ChildProgram open;
                if (open.start (juce::StringArray{ opener.getFullPathName(), folder.getFullPathName() }, 0))
                    while (open.isRunning())
                        juce::Thread::sleep (250);
            }
        })
        .detach();
    return { true, {} };
}
} // namespace tunelark
