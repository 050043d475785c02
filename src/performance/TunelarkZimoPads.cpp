// Catalogue sounds onto sound pads: the pad menu, the background download and
// putting the downloaded file on the pad.

#include "performance/TunelarkZimo.h"

#include <cstdio>

juce::File TunelarkZimo::soundPadsFolder()
{
    // A sibling of the downloads folder, not a folder inside it. finishSendToPad accepts files
    // from here only.
    return tunelark::OnlineMusic::downloadsFolder().getParentDirectory().getChildFile ("Sound pads");
}

// The menu may be used after this object is gone, so each item holds a weak reference to the alive
// flag and checks it before touching `this`. Track and callbacks are captured by value for the
// same reason. The pad names are those at the time the menu is built.
juce::PopupMenu TunelarkZimo::padMenu (const tunelark::OnlineTrack& track, std::function<void()> started,
                                       std::function<void (juce::String)> finished)
{
    juce::PopupMenu menu;
    for (int pad = 0; pad < zimo::SoundPads::padCount; ++pad)
        menu.addItem ("Pad " + juce::String (pad + 1) + ": replace " + bank.pads[(size_t) pad].name,
                      [this, guard = std::weak_ptr<bool> (alive), track, pad, started, finished]
                      {
                          if (const auto live = guard.lock(); live != nullptr && *live)
                              sendToPad (track, pad, started, finished);
                      });
    return menu;
}

void TunelarkZimo::showPadMenu (const tunelark::OnlineTrack& track, std::function<void()> started,
                                std::function<void (juce::String)> finished)
{
    padMenu (track, std::move (started), std::move (finished)).showMenuAsync (juce::PopupMenu::Options());
}

// Runs in three steps: started is called right here, the download runs on the pool, and
// finishSendToPad runs on the message thread with the result.
void TunelarkZimo::sendToPad (const tunelark::OnlineTrack& track, int pad, std::function<void()> started,
                              std::function<void (juce::String)> finished)
{
    if (started)
        started();
    if (pad < 0 || pad >= zimo::SoundPads::padCount)
        return;
    // Fetched here and captured, so the job needn't use `this` on the pool's thread.
    const auto folder = soundPadsFolder();
    downloadPool.addJob (
        [this, track, pad, folder, finished = std::move (finished), guard = std::weak_ptr<bool> (alive)]
        {
            juce::String path, error;
            try
            {
                // Polled by the download so that it can stop early, either because this object has
                // gone or because the pool wants the job to end.
                const auto gone = [guard]
                {
                    const auto live = guard.lock();
                    return live == nullptr || !*live || tunelark::NamedThreadPool::currentJobShouldExit();
                };
                path = tunelark::OnlineMusic::downloadTrack (track, folder, gone).getFullPathName();
            }
            catch (const tunelark::OnlineMusicError& e)
            {
                error = juce::String::fromUTF8 (e.what());
                // A failed download must not leave a path behind; the error text alone decides the
                // message later.
                path.clear();
            }
            // The bank is changed on the message thread, not in the job. The flag is checked once
            // more there, since the object may go away between posting and running.
            juce::MessageManager::callAsync (
                [this, track, pad, path, error, finished, guard]
                {
                    if (const auto live = guard.lock(); live != nullptr && *live)
                        finishSendToPad (track, pad, path, error, finished);
                });
        });
}

// Ends with message empty on success and holding the reason otherwise; that same string is what
// finished receives.
void TunelarkZimo::finishSendToPad (const tunelark::OnlineTrack& track, int pad, const juce::String& path, const juce::String& error,
                                    const std::function<void (juce::String)>& finished)
{
    juce::String message;
    const juce::File file (path);
    // The order matters: a download error comes first, then the folder check, and only a file that
    // passes both reaches the bank. The pad takes the track's title only after setFile has
    // accepted the file.
    if (error.isNotEmpty())
        message = "Couldn't download " + track.title + ": " + error;
    else if (path.isEmpty() || !file.isAChildOf (soundPadsFolder()))
        // Only a file the download put in the pads' folder goes on a pad.
        message = "Couldn't download " + track.title + ": the file didn't arrive in the sound pads' folder.";
    else if (bank.setFile (file, pad))
        bank.rename (pad, track.title);
    else
    {
        message = bank.lastError;
        // Taken over into message and cleared, so the same error isn't reported a second time.
        bank.lastError.clear();
    }

    const auto line = "send to pad " + juce::String (pad + 1) + ": "
                      + (message.isNotEmpty() ? message : path + " as \"" + bank.pads[(size_t) juce::jlimit (0, 5, pad)].name + "\"");
    std::printf ("[zimo] %s\n", line.toRawUTF8());
    std::fflush (stdout);
    if (finished)
        finished (message);
}
