/*
 * Checks what Launcher passes to the desktop's programs without opening anything real. Scripts
 * named xdg-open and dbus-send stand first on PATH and log their arguments, and the tests compare
 * those logs with the paths they passed in. The scripts run as separate processes, so a test waits
 * for the expected number of calls before it reads a log, and lets some time pass before it
 * concludes that no call came.
 */
#include "platform/Launcher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tunelark::Launcher;

namespace
{
// A folder put first on PATH holding stand-ins of xdg-open and dbus-send that
// record their arguments (NUL-separated, one call a line) and exit with the
// status given.
struct RecordingPrograms
{
    // The old PATH stays behind the new folder, so other programs are still found.
    explicit RecordingPrograms (bool fileManagerAnswers)
        : path ("PATH", bin().getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        write ("xdg-open", 0);
        // An exit status of 1 plays the part of a desktop where no file manager answers.
        write ("dbus-send", fileManagerAnswers ? 0 : 1);
    }

    juce::File bin() const { return temp.file ("bin"); }
    juce::File log (const juce::String& program) const { return temp.file (program + ".log"); }

    // The calls a program received, each as its argument list.
    std::vector<juce::StringArray> calls (const juce::String& program) const
    {
        std::vector<juce::StringArray> out;
        juce::MemoryBlock data;
        // A program that was never called has no log; the data then stays empty and so does the
        // list returned.
        log (program).loadFileAsData (data);
        juce::StringArray current;
        std::string arg;
        // A call with the arguments "a b" and "c" is logged as a b, NUL, c, NUL, \x1e and becomes
        // one list of two strings. No argument can contain a NUL, so spaces and line breaks in
        // names survive. A call counts only once its closing \x1e is there, so a half-written one
        // is never returned.
        for (size_t i = 0; i < data.getSize(); ++i)
        {
            const char c = static_cast<const char*> (data.getData())[i];
            if (c == '\0')
            {
                current.add (juce::String::fromUTF8 (arg.data(), (int) arg.size()));
                arg.clear();
            }
            else if (c == '\x1e')
            {
                out.push_back (current);
                current.clear();
            }
            else
                arg += c;
        }
        return out;
    }

    bool waitForCalls (const juce::String& program, size_t count) const
    {
        return testsupport::pumpUntil ([&] { return calls (program).size() >= count; }, 5000);
    }

    // Must stay declared before path: members are initialised in this order, and path's
    // initialiser calls bin(), which needs temp.
    testsupport::TempFolder temp;
    testsupport::ScopedEnv path;

private:
    void write (const juce::String& name, int status)
    {
        bin().createDirectory();
        const auto script = bin().getChildFile (name);
        // The quoted "$@" keeps each argument whole, and >> lets calls add up in one log. The line
        // ending is given explicitly because JUCE writes \r\n by default, and a carriage return
        // after /bin/sh would name an interpreter that doesn't exist.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log (name).getFullPathName() +
                                    "'\nprintf '\\036' >> '" + log (name).getFullPathName() + "'\nexit " + juce::String (status) + "\n",
                                false, false, "\n");
        // Without this the search along PATH would pass the script over.
        script.setExecutePermission (true);
    }
};
} // namespace

// Folder names come from tags, downloads and other DJ programs: each reaches
// xdg-open as one argument and nothing in it runs.
TEST (Launcher, HostileFolderNamesArriveAsOneArgument)
{
    RecordingPrograms programs (true);
    testsupport::TempFolder music;
    const juce::String names[] = { "$(touch pwned)", "`touch pwned`", "it's \"quoted\"", "two  spaces", "new\nline", "-rf", "a;b|c&d" };
    size_t expected = 0;
    for (const auto& name : names)
    {
        const auto folder = music.folder().getChildFile (name);
        ASSERT_TRUE (folder.createDirectory().wasOk()) << name;
        const auto result = Launcher::openFolder (folder);
        EXPECT_TRUE (result.ok) << result.message;
        // The log grows over the whole loop, so the third name waits for three calls and back() is
        // then its own.
        ASSERT_TRUE (programs.waitForCalls ("xdg-open", ++expected));
        const auto call = programs.calls ("xdg-open").back();
        ASSERT_EQ (call.size(), 1) << name;
        EXPECT_EQ (call[0], folder.getFullPathName());
    }
    // Had a shell run one of the names, touch would have left this file in its working directory;
    // the likely ones are checked.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (music.file ("pwned").exists());
    EXPECT_FALSE (programs.bin().getChildFile ("pwned").exists());
}

TEST (Launcher, RefusesWhatItCantOpenWithASentence)
{
    RecordingPrograms programs (true);
    testsupport::TempFolder temp;
    const auto file = temp.file ("track.mp3");
    file.replaceWithText ("x");

    const struct
    {
        juce::String path;
        const char* says;
    } cases[] = {
        { "relative/folder", "isn't a full folder path" },
        { temp.file ("missing").getFullPathName(), "doesn't exist" },
        { file.getFullPathName(), "doesn't exist" }, // a file is not a folder
    };
    for (const auto& c : cases)
    {
        const auto result = Launcher::openFolder (c.path);
        EXPECT_FALSE (result.ok) << c.path;
        EXPECT_TRUE (result.message.contains (c.says)) << result.message;
        EXPECT_TRUE (result.message.endsWithChar ('.')) << result.message;
    }
    // A wrongly started xdg-open would need a moment to write its log.
    testsupport::pumpFor (200);
    EXPECT_TRUE (programs.calls ("xdg-open").empty());

    // No xdg-open anywhere on PATH.
    testsupport::ScopedEnv noPath ("PATH", temp.folder().getFullPathName());
    // PATH now names only a folder that holds no programs. The folder to open does exist, so the
    // refusal must be about xdg-open.
    const auto result = Launcher::openFolder (temp.folder());
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.message.contains ("xdg-open")) << result.message;
}

// Showing a file asks the file manager to select it; xdg-open on the file
// would play it, so when no file manager answers, its folder is opened.
TEST (Launcher, ShowFileSelectsItOrOpensItsFolder)
{
    testsupport::TempFolder temp;
    // The comma matters: dbus-send splits an array argument at commas, so an unescaped one would
    // turn this path into two items.
    const auto folder = temp.file ("a, b $(x)");
    folder.createDirectory();
    const auto file = folder.getChildFile ("it's, \"here\".mp3");
    file.replaceWithText ("x");

    {
        RecordingPrograms programs (true);
        EXPECT_TRUE (Launcher::showFile (file).ok);
        ASSERT_TRUE (programs.waitForCalls ("dbus-send", 1));
        const auto call = programs.calls ("dbus-send").front();
        EXPECT_TRUE (call.contains ("org.freedesktop.FileManager1.ShowItems"));
        EXPECT_TRUE (call.contains ("array:string:" + Launcher::fileUri (file.getFullPathName()))) << call.joinIntoString ("|");
        // The fallback would start only after dbus-send had ended, so it gets time to show up.
        testsupport::pumpFor (300);
        EXPECT_TRUE (programs.calls ("xdg-open").empty());
    }
    {
        RecordingPrograms programs (false);
        EXPECT_TRUE (Launcher::showFile (file).ok);
        ASSERT_TRUE (programs.waitForCalls ("xdg-open", 1));
        // The argument must be the folder, not the file.
        EXPECT_EQ (programs.calls ("xdg-open").front(), juce::StringArray{ folder.getFullPathName() });
    }
}

TEST (Launcher, FileUriEscapesEverythingButThePlainCharacters)
{
    // Each UTF-8 byte is escaped by itself, so é becomes %C3%A9, while slashes stay as separators.
    EXPECT_EQ (Launcher::fileUri (juce::String::fromUTF8 ("/music/a b,c'd\"é.mp3")), "file:///music/a%20b%2Cc%27d%22%C3%A9.mp3");
    EXPECT_EQ (Launcher::fileUri ("/x/Track_1-2.~mp3"), "file:///x/Track_1-2.~mp3");
}
