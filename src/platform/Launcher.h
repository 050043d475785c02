#pragma once

#include <juce_core/juce_core.h>

namespace tunelark
{
// Opens web links in the user's browser, and folders and files in the user's
// file manager, through xdg-open (and the file manager's D-Bus call to select
// a file), each run directly with the link or path as one argument: never
// through a shell, so a name can't become a command. Only http and https
// links are opened.
class Launcher
{
public:
    struct Result
    {
        bool ok = false;
        juce::String message; // what to tell the user when not ok
    };

    // Opens the folder in the file manager. Refuses a relative path, a folder
    // that doesn't exist and a machine without xdg-open, with a sentence.
    static Result openFolder (const juce::String& folderPath);
    static Result openFolder (const juce::File& folder) { return openFolder (folder.getFullPathName()); }

    // Shows the file selected in its folder in the file manager; where no file
    // manager answers the call, opens the folder that holds it. Never opens the
    // file itself (that would play it). A missing file's folder is opened when
    // it exists.
    static Result showFile (const juce::String& filePath);
    static Result showFile (const juce::File& file) { return showFile (file.getFullPathName()); }

    // The program of this name on PATH; none when it isn't there.
    static juce::File findProgram (const juce::String& name);

    // The file: URI of an absolute path, every byte but unreserved ones and "/"
    // percent-encoded (so the URI holds no comma, space or quote).
    static juce::String fileUri (const juce::String& absolutePath);

    // True when the link was handed to the system; false for any other scheme
    // or when xdg-open could not be started. Does not wait for the browser.
    static bool openLink (const juce::String& url);

    // True for links this launcher is willing to open.
    static bool isOpenableLink (const juce::String& url);
};
} // namespace tunelark
