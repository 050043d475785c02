#pragma once

#include "broadcast/BroadcastSession.h"
#include "ui/Buttons.h"
#include "ui/Controls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct AVDeviceInfoList;

namespace broadcast
{
class Controller;
struct Summary;

extern const juce::Colour dialogBackground; // behind the whole dialog
extern const juce::Colour fieldBackground;  // the boxes behind the text fields

// The scene segments end in "Deck" then "Card", the other way round from the
// scene numbers.
int sceneForSegment (int segment);
int segmentForScene (int scene);

// The destinations in the order the box lists them (by kind).
extern const std::array<int, 6> destinationOrder;

// A camera the dialog can offer: the id CameraSource::open takes, and its name.
struct CameraEntry
{
    juce::String value;
    juce::String label;
};

// The cameras among the devices FFmpeg listed: those with a video media type
// or with none listed, in FFmpeg's order. The label is the description, or
// the device name without one; the value is the device name.
std::vector<CameraEntry> camerasFrom (const AVDeviceInfoList* list);

// Which camera to select for the stored camera and its name: the last one
// whose label is the stored name, else the first whose value is the stored
// camera, else the first; -1 for an empty list.
int chooseCamera (const std::vector<CameraEntry>& cameras, const juce::String& camera, const juce::String& cameraName);

// The status lines of a running (or ended) broadcast.
juce::String statusTitle (const BroadcastSession::Status& status);
juce::String statusDetail (const BroadcastSession::Status& status);
juce::Colour statusColour (const BroadcastSession::Status& status);

// The licence check: its heading for this many uncleared tracks, and the rows below it.
juce::String licenceHeading (int uncleared);
juce::StringArray licenceRows (const juce::StringArray& uncleared);

// Shown in the status area when the settings are complete and nothing runs.
extern const char* const readyNotice;

// Gives a text field the dialog's look; a secret shows as dots.
void styleField (juce::TextEditor& field, const juce::String& hint, bool secret);

// The broadcast setup panel: destination, login, what the stream shows, the
// camera, the DJ name, "Go live", a preview of the picture, the connection
// status and the licence check. Every edit is stored through the controller
// at once. Message thread only.
class BroadcastPanel : public juce::Component, public juce::Timer
{
public:
    explicit BroadcastPanel (Controller& controller);
    ~BroadcastPanel() override;

    std::function<void()> onLayoutChanged;
    Controller& controller;

    juce::ComboBox destinationBox;
    juce::ComboBox cameraBox;
    TextField serverField, keyField, hostField, portField, mountField, userField, passwordField, stationField, genreField,
        djNameField;
    juce::ToggleButton showSecretsToggle{ "Show" };
    juce::ToggleButton tlsToggle{ "HTTPS" };
    Segmented sceneChoice;
    Segmented qualityChoice;
    ChromeButton findCamerasButton{ "Find cameras", std::nullopt, juce::Colour (0xffebebeb) };
    ChromeButton goLiveButton{ "Go live", 25, juce::Colour (0xffff291f) };
    ChromeButton copyTracklistButton{ "Copy tracklist", std::nullopt, juce::Colour (0xffebebeb) };
    HelpButton helpButton{ "broadcast" };

    std::vector<CameraEntry> cameras;
    juce::Image previewImage;
    juce::Rectangle<int> previewArea, statusArea, licenceArea, keyHelpArea;
    std::vector<std::pair<juce::Rectangle<int>, juce::String>> captions;
    juce::StringArray uncleared;
    int ticks = 0;
    int seenRevision = 0;
    bool wasShowing = false;
    bool loading = false;

    // Refills the camera list from FFmpeg and selects the stored camera.
    void listCameras();
    // The same with a list already made.
    void setCameras (std::vector<CameraEntry> found);

    // The height the panel needs at this width; with apply it also places
    // the controls and the painted areas.
    int layout (int width, bool apply);

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    // The ten text fields, in order.
    std::array<juce::TextEditor*, 10> fields();

    // The places a field change is stored from.
    void loadFields();
    void updateVisibility();
    void storeFields();
    // Dots in the server field while it holds a key and Show is off.
    void maskServer();

private:
    void caption (bool apply, juce::Rectangle<int> area, const juce::String& text);
    void renderPreview();
    void refreshLicences();
    void paintStatus (juce::Graphics& g);
    void paintLicences (juce::Graphics& g);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BroadcastPanel)
    JUCE_DECLARE_NON_COPYABLE (BroadcastPanel)
};

// What the dialog window holds: the panel in a vertical scroller.
class DialogContent : public juce::Component
{
public:
    explicit DialogContent (Controller& controller);
    void paint (juce::Graphics& g) override;
    void resized() override;

    BroadcastPanel panel;
    juce::Viewport viewport;
};

// The dialog's height for a panel that measures this much at 576 pixels.
int dialogHeightFor (int panelHeight);

// Where the dialog's content goes on a screen: at the size asked for, or as
// tall as the screen's work area allows with the window's frame (the content
// scrolls inside), centred on centre and kept inside the work area.
juce::Rectangle<int> dialogBoundsFor (juce::Point<int> size, juce::Rectangle<int> workArea, juce::BorderSize<int> frame,
                                      juce::Point<int> centre);

// The setup dialog open now, if any.
juce::DialogWindow* openDialog();

// The end-of-broadcast box's message and its buttons (text and result) in order.
juce::String summaryMessage (const Summary& summary);
std::vector<std::pair<juce::String, int>> summaryButtons (const Summary& summary);
} // namespace broadcast
