/*
 * Saves, then quits, asks or reports, depending on the outcome. The box's "Try again" calls the
 * same function anew, so the cycle lasts until a save works or another button is chosen.
 */
#include "app/QuitSave.h"

#include "library/Library.h"
#include "ui/ErrorBox.h"

#include <cstdio>

namespace tunelark
{
namespace
{
    // True from just before the box appears until its callback runs; meanwhile further quit
    // requests return at once.
    bool asking = false;

    juce::String unsavedSentence (const Library& library)
    {
        return library.saveError() +
               ".\n\nThe changes made since the library was last saved are only in memory, and quitting now loses them. "
               "Free some space on the drive or make it writable again, then try again.";
    }
} // namespace

void quitOnceSaved (Library& library, bool canAsk, std::function<void()> quit)
{
    if (asking)
        return;
    if (library.flushSaves())
    {
        quit();
        return;
    }
    if (!canAsk)
    {
        // The paragraph break becomes a space, so it doesn't split the log line.
        std::printf ("[app] quitting without saving the library: %s\n", unsavedSentence (library).replace ("\n\n", " ").toRawUTF8());
        std::fflush (stdout);
        quit();
        return;
    }

    asking = true;
    std::printf ("[app] the library couldn't be saved before quitting; asking what to do\n");
    std::fflush (stdout);
    showBox (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("The library couldn't be saved")
            .withMessage (unsavedSentence (library))
            .withButton ("Try again")
            .withButton ("Quit without saving")
            .withButton ("Don't quit"),
        // Only a button uses the library: a box dismissed by the
        // program's end answers 0.
        [&library, quit = std::move (quit)] (int answer)
        {
            // Cleared before the answer is handled, or the retry below would stop at its own
            // guard.
            asking = false;
            // The third button and a dismissed box match neither branch: the program stays up with
            // its changes in memory.
            if (answer == 1)
                quitOnceSaved (library, true, quit);
            else if (answer == 2)
            {
                std::printf ("[app] quitting without saving the library, as asked\n");
                std::fflush (stdout);
                quit();
            }
        },
        // No letter answers: a stray "q" must not throw the changes away.
        BoxKeys{ "Try again", "Don't quit" });
}
} // namespace tunelark
