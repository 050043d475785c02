// The "Broadcast live" window around the panel, and the box shown when a
// broadcast has ended.

#include "broadcast/BroadcastPanel.h"

#include "broadcast/Controller.h"
#include "decks/LiveDecks.h"
#include "platform/Launcher.h"
#include "ui/ErrorBox.h"

#include <optional>

namespace broadcast
{
namespace
{
    // The one open dialog, returned by reference so that showDialog can set it. The window is
    // deleted when it is dismissed, and the SafePointer then reads as null without any clearing
    // here.
    juce::Component::SafePointer<juce::Component>& dialogWindow()
    {
        static juce::Component::SafePointer<juce::Component> window;
        return window;
    }

    // Where the tracklist went, as the user would look for it.
    juce::String folderForUser (const juce::File& folder)
    {
        const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
        // Just this exact folder gets the short form; a folder inside it is shown with its full
        // path.
        if (folder == music.getChildFile ("Tunelark Recordings"))
            return "Music / Tunelark Recordings";
        return folder.getFullPathName();
    }
} // namespace

int dialogHeightFor (int panelHeight)
{
    // The 28 covers the 12 pixel margin that resized() leaves above and below the viewport, plus 4
    // to spare: a panel of 500 gives 528, a viewport of 504 and no scroll bar. Past 760 the panel
    // scrolls.
    return juce::jlimit (420, 760, panelHeight + 28);
}

// Gives the content's bounds, without the frame, such that the frame around them stays in the work
// area. With a work area of 1366 x 728 at the origin, a 32 pixel title bar and a wanted height of
// 760, the height becomes 696. Centred on 364 the top would be at 16, and the limit moves it to
// 32.
juce::Rectangle<int> dialogBoundsFor (juce::Point<int> size, juce::Rectangle<int> workArea, juce::BorderSize<int> frame,
                                      juce::Point<int> centre)
{
    const auto inside = frame.subtractedFrom (workArea);
    const int w = juce::jmax (0, juce::jmin (size.x, inside.getWidth()));
    const int h = juce::jmax (0, juce::jmin (size.y, inside.getHeight()));
    // A frame larger than the work area leaves a negative width, which puts the right edge before
    // the left one; the inner jmax keeps the limits in order for jlimit.
    const int x = juce::jlimit (inside.getX(), juce::jmax (inside.getX(), inside.getRight() - w), centre.x - w / 2);
    const int y = juce::jlimit (inside.getY(), juce::jmax (inside.getY(), inside.getBottom() - h), centre.y - h / 2);
    return { x, y, w, h };
}

juce::DialogWindow* openDialog()
{
    // A closed dialog leaves a null pointer, which the cast passes on as null.
    return dynamic_cast<juce::DialogWindow*> (dialogWindow().getComponent());
}

DialogContent::DialogContent (Controller& controller) : panel (controller)
{
    // The false leaves ownership of the panel with this object, whose member it is; the viewport
    // must not delete it.
    viewport.setViewedComponent (&panel, false);
    viewport.setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (viewport);
    // The panel reports when its needed height may have changed, and resized() then measures it
    // again.
    panel.onLayoutChanged = [this] { resized(); };
}

void DialogContent::paint (juce::Graphics& g)
{
    g.fillAll (dialogBackground);
}

void DialogContent::resized()
{
    viewport.setBounds (getLocalBounds().reduced (12));
    const int vw = viewport.getWidth();
    // layout returns the height needed at a given width. When that exceeds the viewport, 12 pixels
    // go to the vertical scroll bar, 576 becoming 564, and the panel is laid out again because its
    // height must match the width it really gets.
    const int width = panel.layout (vw, false) > viewport.getHeight() ? vw - 12 : vw;
    // Keeps the panel's position, since the viewport scrolls by moving it; setting it to 0 would
    // jump back to the top at each new layout.
    panel.setBounds (panel.getX(), panel.getY(), width, panel.layout (width, false));
}

void showDialog (Controller& controller, juce::Component& centreOn)
{
    if (auto* open = openDialog())
    {
        open->toFront (true);
        return;
    }

    auto content = std::make_unique<DialogContent> (controller);
    // 576 is the dialog's 600 less the 12 pixel margin on both sides, the width the panel has
    // without a scroll bar.
    juce::Point<int> size (600, dialogHeightFor (content->panel.layout (576, false)));

    // A laptop's screen is lower than the dialog: it takes what the screen
    // has, frame included, and its panel scrolls. The dialog's frame is the
    // main window's kind; before that is known, a title bar's usual height.
    std::optional<juce::Rectangle<int>> bounds;
    const auto around = centreOn.getScreenBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (around))
    {
        juce::BorderSize<int> frame (32, 0, 0, 0);
        // A frame of zero height counts as not known yet and keeps the estimate above.
        if (auto* peer = centreOn.getPeer(); peer != nullptr)
            if (const auto known = peer->getFrameSizeIfPresent(); known && known->getTopAndBottom() > 0)
                frame = *known;
        bounds = dialogBoundsFor (size, display->userArea, frame, around.getCentre());
        size = { bounds->getWidth(), bounds->getHeight() };
    }
    content->setSize (size.x, size.y);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Broadcast live";
    options.dialogBackgroundColour = dialogBackground;
    // The dialog owns the content from here on, so content is empty afterwards and must not be
    // used below.
    options.content.setOwned (content.release());
    options.componentToCentreAround = &centreOn;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    auto* window = options.launchAsync();

    dialogWindow() = window;
    if (auto* dialog = openDialog())
    {
        // The lower height limit lies under the 420 that dialogHeightFor starts from, because a
        // low screen may already have cut the dialog below that.
        dialog->setResizeLimits (480, 320, 1000, 1200);
        // The window sizes itself around the content with its own frame and
        // only then takes the native one, which hands that frame's width to
        // the content; give the content its own size back.
        dialog->setContentComponentSize (size.x, size.y);
        // Replaces the centring from the launch options, which knows nothing of the room kept for
        // the frame. Without a display that centring stands.
        if (bounds)
            dialog->setTopLeftPosition (bounds->getPosition());
    }
}

//==============================================================================
juce::String summaryMessage (const Summary& summary)
{
    juce::String text = "You were live for " + formatClock (summary.liveSeconds);
    if (summary.reconnects > 0)
        text << " with " << summary.reconnects << (summary.reconnects == 1 ? " reconnect" : " reconnects");
    text << ".";
    if (summary.endReason == 3 && summary.message.isNotEmpty())
        text << "\n\n" << summary.message;
    // Looks on the disk rather than at the name, so a tracklist that was never written isn't
    // announced.
    if (summary.tracklistFile.existsAsFile())
        text << "\n\nTracklist saved as " << summary.tracklistFile.getFileName() << " in "
             << folderForUser (summary.tracklistFile.getParentDirectory()) << ".";
    return text;
}

// The numbers are the results showSummary's callback acts on: 1 copies, 2 shows the recording, and
// 0 just closes. Change them in both places together.
std::vector<std::pair<juce::String, int>> summaryButtons (const Summary& summary)
{
    std::vector<std::pair<juce::String, int>> buttons;
    if (summary.tracklist.isNotEmpty())
        buttons.push_back ({ "Copy tracklist", 1 });
    if (summary.recordingFile.isNotEmpty())
        buttons.push_back ({ "Open recording", 2 });
    buttons.push_back ({ "Done", 0 });
    return buttons;
}

void showSummary (const Summary& summary, juce::Component* parent)
{
    // Not freed here: the last argument of enterModalState has the box deleted once it is
    // dismissed.
    auto* box = new juce::AlertWindow ("Broadcast ended", summaryMessage (summary), juce::MessageBoxIconType::InfoIcon, parent);
    // Return belongs to Done alone, so pressing it neither overwrites the clipboard nor opens
    // anything.
    for (const auto& [text, result] : summaryButtons (summary))
        box->addButton (text, result, result == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());

    // The answer may come after the summary is gone: it keeps its own copies.
    const auto tracklist = summary.tracklist;
    const auto recording = summary.recordingFile;
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create (
                              [tracklist, recording] (int result)
                              {
                                  if (result == 1)
                                      juce::SystemClipboard::copyTextToClipboard (tracklist);
                                  else if (result == 2)
                                      if (const auto shown = tunelark::Launcher::showFile (recording); !shown.ok)
                                          showError (shown.message);
                              }),
                          true);
}
} // namespace broadcast
