/*
 * Runs the session menu of the pads screen: starting, copying, renaming, deleting and opening
 * named sessions. A choice reaches sessionMenuChosen() with the list the menu was built from, and
 * a prompt's answer then goes to one of the action methods. These check first, then change files
 * and the studio, and return an empty string or the sentence to tell the user, which
 * sessionActionDone() passes on before refreshing the screen. Menu and prompts answer later, so
 * their callbacks hold a SafePointer and do nothing once the screen is gone.
 */
#include "sampler/pads/PadsScreen.h"

#include "app/AppState.h"
#include "findmusic/SellBeat.h"
#include "sampler/studio/SamplerStudio.h"
#include "sampler/studio/StudioUsage.h"

using tunelark::sampler::sanitiseFileName;
using tunelark::sampler::sessionFile;

namespace
{
// The refusal in sessionNameRefusal() spells this number out in its text, so the two have to
// change together.
constexpr int mostSessions = 99;

juce::String ellipsis (const juce::String& text)
{
    return text + juce::String::charToString ((juce::juce_wchar) 0x2026);
}

// Session names become file names, and where the file system ignores case "Beat" and "beat" are
// the same file.
bool holdsIgnoringCase (const juce::StringArray& names, const juce::String& name)
{
    return names.contains (name, true);
}

void logSession (const char* action)
{
    sendStudioUsage ("pads_session", { { "action", action } });
}

void openNamePrompt (PadsScreen& screen, const juce::String& title, const juce::String& proposed, std::function<void (juce::String)> onName)
{
    // No owner is kept: the last argument of enterModalState() has the window deleted when it is
    // dismissed.
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, &screen);
    window->addTextEditor ("name", proposed, "Name");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safe (window);
    // The modal manager runs this before it deletes the window, so the field is still there.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, onName = std::move (onName)] (int result)
                                 {
                                     // Only OK, or Return, gives 1; after Cancel or Escape the
                                     // callback is dropped uncalled.
                                     if (result != 1 || safe == nullptr)
                                         return;
                                     onName (safe->getTextEditorContents ("name"));
                                 }),
                             true);
    // A component can take the focus only while it is showing, so this comes after
    // enterModalState().
    if (auto* field = window->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void openDeleteQuestion (PadsScreen& screen, const juce::String& title, const juce::String& message, std::function<void()> onDelete)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Delete", "Cancel", &screen,
                                        juce::ModalCallbackFunction::create (
                                            [onDelete = std::move (onDelete)] (int result)
                                            {
                                                if (result == 1)
                                                    onDelete();
                                            }));
}
} // namespace

// Both prompts are reached through these static functions and can be replaced. An empty one is
// allowed: the callers test it, and then nothing is asked or done.
std::function<void (PadsScreen&, const juce::String&, const juce::String&, std::function<void (juce::String)>)> PadsScreen::namePrompt =
    openNamePrompt;
std::function<void (PadsScreen&, const juce::String&, const juce::String&, std::function<void()>)> PadsScreen::deleteQuestion =
    openDeleteQuestion;

juce::PopupMenu PadsScreen::makeSessionMenu (const juce::StringArray& sessions) const
{
    juce::PopupMenu menu;
    menu.addItem (1, ellipsis ("New session"));
    menu.addItem (2, ellipsis ("Save as"));
    menu.addItem (3, ellipsis ("Rename"));
    // The last session can't be deleted; deleteSession() checks this again, as the list may have
    // changed by then.
    menu.addItem (4, ellipsis ("Delete " + studio.sessionName), sessions.size() >= 2);
    menu.addSeparator();
    menu.addItem (5, ellipsis ("Sell this beat"));
    menu.addSeparator();
    // Ids from 100 are positions in this list, so the third session has id 102.
    for (int i = 0; i < sessions.size(); ++i)
        menu.addItem (100 + i, sessions[i], true, sessions[i] == studio.sessionName);
    return menu;
}

void PadsScreen::showSessionMenu()
{
    const auto sessions = SamplerStudio::listSessions();
    juce::Component::SafePointer<PadsScreen> safe (this);
    // The callback keeps its own copy of the list, so an id still leads to the name that was shown
    // even if sessions come or go while the menu is open.
    makeSessionMenu (sessions).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sessionButton),
                                              [safe, sessions] (int id)
                                              {
                                                  if (auto* self = safe.getComponent())
                                                      self->sessionMenuChosen (id, sessions);
                                              });
}

void PadsScreen::sessionMenuChosen (int id, const juce::StringArray& sessions)
{
    juce::Component::SafePointer<PadsScreen> safe (this);
    // A prompt can outlive the screen; its answer then does nothing.
    const auto then = [safe] (juce::String (PadsScreen::*action) (const juce::String&))
    {
        // Wraps an action method as a prompt's callback: the typed text goes in, and the returned
        // message goes to sessionActionDone().
        return [safe, action] (juce::String typed)
        {
            if (auto* self = safe.getComponent())
                self->sessionActionDone ((self->*action) (typed));
        };
    };

    switch (id)
    {
        case 1:
        {
            // Starts one past the count and skips names in use: with "My kit" and "Session 3"
            // present, k begins at 3 and the proposal is "Session 4".
            int k = sessions.size() + 1;
            while (holdsIgnoringCase (sessions, "Session " + juce::String (k)))
                ++k;
            askName ("New session", "Session " + juce::String (k), then (&PadsScreen::startNewSession));
            return;
        }
        case 2: askName ("Save session as", studio.sessionName + " copy", then (&PadsScreen::saveSessionAs)); return;
        case 3: askName ("Rename session", studio.sessionName, then (&PadsScreen::renameSession)); return;
        case 4:
        {
            // Copied when the question opens, so the session deleted is the one named in it, even
            // if another has become current before the answer.
            const auto name = studio.sessionName;
            if (deleteQuestion)
                deleteQuestion (*this, "Delete " + name + "?",
                                "The session's kit and patterns are deleted. Its sounds stay in your samples folder.",
                                [doDelete = then (&PadsScreen::deleteSession), name] { doDelete (name); });
            return;
        }
        case 5: SellBeat::show (appState, this); return;
        default: break;
    }
    // A dismissed menu gives 0, which fails this test and changes nothing.
    if (id >= 100 && id - 100 < sessions.size())
        sessionActionDone (studio.openSession (sessions[id - 100]));
}

void PadsScreen::askName (const juce::String& title, const juce::String& proposed, std::function<void (juce::String)> onName)
{
    if (namePrompt)
        namePrompt (*this, title, proposed, std::move (onName));
}

// Expects a name already put through sanitiseFileName(), and returns an empty string when it can
// be used. Renaming passes counted as false because it adds no session and must still work at the
// limit.
juce::String PadsScreen::sessionNameRefusal (const juce::String& name, bool counted) const
{
    // "." and ".." survive the name rule but can't be a file in the sessions folder.
    if (name.isEmpty() || sessionFile (name) == juce::File())
        return "Give the session a name.";
    const auto sessions = SamplerStudio::listSessions();
    // The file test also catches a name that is taken on disk but absent from the list.
    if (holdsIgnoringCase (sessions, name) || sessionFile (name).exists())
        return "There's already a session called " + name + ".";
    if (counted && sessions.size() >= mostSessions)
        return "You have 99 sessions: delete one first.";
    return {};
}

juce::String PadsScreen::startNewSession (const juce::String& typed)
{
    const auto name = sanitiseFileName (typed);
    if (const auto refusal = sessionNameRefusal (name, true); refusal.isNotEmpty())
        return refusal;
    // Saved while sessionName is still the old one, so the latest edits go to the session being
    // left.
    studio.saveNow();
    studio.sessionName = name;
    studio.applySession ({});
    logSession ("new");
    return {};
}

juce::String PadsScreen::saveSessionAs (const juce::String& typed)
{
    const auto name = sanitiseFileName (typed);
    if (const auto refusal = sessionNameRefusal (name, true); refusal.isNotEmpty())
        return refusal;
    // Two saves with the name changed between them: the first brings the old session up to date,
    // the second writes the copy under the new name.
    studio.saveNow();
    studio.sessionName = name;
    appState.settings().setValue ("pads.session", name);
    studio.saveNow();
    studio.sendChangeMessage();
    logSession ("save_as");
    return {};
}

juce::String PadsScreen::renameSession (const juce::String& typed)
{
    const auto name = sanitiseFileName (typed);
    // Keeping the name counts as success; without this the check below would find the session's
    // own file and refuse.
    if (name.isNotEmpty() && name == studio.sessionName)
        return {};
    if (const auto refusal = sessionNameRefusal (name, false); refusal.isNotEmpty())
        return refusal;
    // Saving first means the file about to be moved holds the latest edits.
    studio.saveNow();
    const auto from = sessionFile (studio.sessionName);
    if (from == juce::File() || !from.existsAsFile() || !from.moveFileTo (sessionFile (name)))
        return "Couldn't rename the session.";
    // The name and the setting change only after the move has succeeded, so a failure leaves the
    // studio with the old name and its file.
    studio.sessionName = name;
    appState.settings().setValue ("pads.session", name);
    studio.sendChangeMessage();
    logSession ("rename");
    return {};
}

juce::String PadsScreen::deleteSession (const juce::String& name)
{
    auto sessions = SamplerStudio::listSessions();
    if (sessions.size() < 2)
        return "This is your only session: make another before deleting it.";

    // A file that stays would come back in the list: the session stays current and the user hears of it.
    const auto file = sessionFile (name);
    // JUCE's deleteFile() also returns true for a file that is already gone, so that isn't
    // reported as a failure.
    if (file != juce::File() && !file.deleteFile())
        return "Couldn't delete the session.";
    logSession ("delete");

    // Deleting a session other than the current one leaves the studio's kit alone; only listeners
    // are told.
    if (studio.sessionName != name)
    {
        studio.sendChangeMessage();
        return {};
    }
    sessions.removeString (name);
    // Emptied first, so the save that opening does writes no file under the
    // deleted name, and no later start opens (and writes back) the deleted one.
    studio.sessionName = {};
    appState.settings().setValue ("pads.session", juce::String());
    // The first session left becomes current, and whatever message opening it returns becomes the
    // result of the deletion.
    return sessions.isEmpty() ? juce::String() : studio.openSession (sessions[0]);
}

void PadsScreen::sessionActionDone (const juce::String& message)
{
    SamplerStudio::tell (message);
    // Needed after success too: the session button takes its text from sessionName in refresh().
    refresh();
}
