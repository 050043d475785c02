/*
 * Fills the broadcast panel's controls from the controller's settings, writes edits back, and
 * lists the cameras FFmpeg finds. loadFields copies the settings into the controls and ends in
 * updateVisibility, which shows the rows that the destination and scene need and then lays the
 * panel out. storeFields goes the other way, reading the controls into a copy of the settings and
 * saving it. Two members keep these directions apart: loading mutes the callbacks that check it
 * while controls are being filled, and seenRevision holds the settings revision this panel last
 * took in or saved, so the timer reloads for changes made elsewhere.
 */
#include "broadcast/BroadcastPanel.h"

#include "broadcast/Controller.h"
#include "broadcast/FFmpegLog.h"
#include "ui/Theme.h"

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace broadcast
{
const juce::Colour dialogBackground{ Theme::panel };
const juce::Colour fieldBackground{ Theme::control };

// Kind 5, the Icecast one, is listed before kind 4, so a row's position in the box is not its
// kind. The box carries the kind in its item ids instead.
const std::array<int, 6> destinationOrder{ 0, 1, 2, 3, 5, 4 };

const char* const readyNotice = "Ready to go live. A set recording can run at the same time.";

namespace
{
    const juce::juce_wchar secretDot = 0x2022;
    const juce::Colour hintColour{ Theme::textFaint };
    const juce::Colour toggleText{ Theme::textSoft };

    const char* const sceneSegments[]{ "Camera", "Camera + wave", "Camera + deck", "Deck + camera", "Deck", "Card" };
} // namespace

int sceneForSegment (int segment)
{
    // Segment 4 (Deck) is scene 5 and segment 5 (Card) is scene 4; the first four numbers are the
    // same on both sides.
    if (segment == 4)
        return 5;
    if (segment == 5)
        return 4;
    return juce::jlimit (0, 5, segment);
}

int segmentForScene (int scene)
{
    if (scene >= 0 && scene < 4)
        return scene;
    // Scene 4 and any number outside 0 to 5 select the Card segment, so an unknown stored scene
    // still shows a valid choice.
    return scene == 5 ? 4 : 5;
}

std::vector<CameraEntry> camerasFrom (const AVDeviceInfoList* list)
{
    std::vector<CameraEntry> found;
    if (list == nullptr)
        return found;
    for (int i = 0; i < list->nb_devices; ++i)
    {
        const auto* device = list->devices[i];
        if (device == nullptr)
            continue;
        // A device that lists no media types counts as video, because there is nothing to rule it
        // out by. Otherwise one video type among several is enough, and the loop stops at the
        // first.
        bool video = device->nb_media_types <= 0 || device->media_types == nullptr;
        for (int m = 0; !video && m < device->nb_media_types; ++m)
            video = device->media_types[m] == AVMEDIA_TYPE_VIDEO;
        if (!video)
            continue;
        const auto name = device->device_name != nullptr ? juce::String::fromUTF8 (device->device_name) : juce::String();
        const auto description =
            device->device_description != nullptr ? juce::String::fromUTF8 (device->device_description) : juce::String();
        // Both strings are copies, so the entries outlive the FFmpeg list. A device with neither
        // name nor description still gets an entry, with an empty label, which setCameras leaves
        // out of the box.
        found.push_back ({ name, description.isNotEmpty() ? description : name });
    }
    return found;
}

int chooseCamera (const std::vector<CameraEntry>& cameras, const juce::String& camera, const juce::String& cameraName)
{
    // The name is tried before the device id because Linux can number video devices differently
    // after a replug. With "Webcam" at /dev/video0 stored, and the list now holding "Capture" at
    // /dev/video0 and "Webcam" at /dev/video2, the result is 1, not 0. Empty labels are skipped,
    // so an empty stored name never matches a nameless camera.
    int chosen = -1;
    for (int i = 0; i < (int) cameras.size(); ++i)
        if (cameras[(size_t) i].label.isNotEmpty() && cameras[(size_t) i].label == cameraName)
            chosen = i;
    for (int i = 0; chosen < 0 && i < (int) cameras.size(); ++i)
        if (cameras[(size_t) i].value == camera)
            chosen = i;
    if (chosen < 0 && !cameras.empty())
        chosen = 0;
    return chosen;
}

void styleField (juce::TextEditor& field, const juce::String& hint, bool secret)
{
    field.setTextToShowWhenEmpty (hint, hintColour);
    // A TextEditor applies its font and text colour to text inserted afterwards, so the styling
    // has to come before loadFields fills the field.
    field.setFont (Theme::font (14.0f, 0));
    field.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    // The editor draws no box or outline of its own; BroadcastPanel::paint draws both behind it.
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setIndents (8, 6);
    if (secret)
        field.setPasswordCharacter (secretDot);
    field.setSelectAllWhenFocused (false);
}

BroadcastPanel::BroadcastPanel (Controller& c) : controller (c)
{
    // Item ids are the kind plus one, because a ComboBox keeps id 0 for "nothing selected". Kind 5
    // has id 6, and the callback below subtracts the one again.
    for (const auto kind : destinationOrder)
        destinationBox.addItem (destinationInfo (kind).label, kind + 1);
    addAndMakeVisible (destinationBox);
    destinationBox.onChange = [this]
    {
        if (loading || destinationBox.getSelectedId() <= 0)
            return;
        auto s = controller.settings();
        s.dest = destinationBox.getSelectedId() - 1;
        // The new destination brings back its own server and key.
        controller.saveSettings (s);
        // Taking the new revision here keeps the next timer tick from treating this panel's own
        // save as a change from elsewhere.
        seenRevision = controller.settingsRevision;
        loadFields();
    };

    styleField (serverField, "Server URL", false);
    styleField (keyField, "Stream key", true);
    styleField (hostField, "Host (radio.example.com)", false);
    styleField (portField, "Port", false);
    styleField (mountField, "Mount (/live)", false);
    styleField (userField, "User (source)", false);
    styleField (passwordField, "Source password", true);
    styleField (stationField, "Station name (optional)", false);
    styleField (genreField, "Genre (optional)", false);
    styleField (djNameField, "Your DJ name (shown on the stream)", false);
    portField.setInputRestrictions (5, "0123456789");
    for (auto* field : fields())
    {
        addChildComponent (*field);
        field->onTextChange = [this]
        {
            // Runs even while loading, since the dots depend on the text alone and nothing is
            // stored by it.
            maskServer();
            if (!loading)
                storeFields();
        };
    }
    // The DJ name applies to every destination. The fields were added hidden and updateVisibility
    // never touches this one, so it is shown once here.
    djNameField.setVisible (true);

    for (auto* toggle : { &showSecretsToggle, &tlsToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, toggleText);
        toggle->setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
        addChildComponent (*toggle);
    }
    showSecretsToggle.onClick = [this]
    {
        // A password character of zero makes a TextEditor show plain text.
        const auto shown = showSecretsToggle.getToggleState() ? (juce::juce_wchar) 0 : secretDot;
        keyField.setPasswordCharacter (shown);
        passwordField.setPasswordCharacter (shown);
        maskServer();
    };
    tlsToggle.onClick = [this]
    {
        if (!loading)
            storeFields();
    };

    addAndMakeVisible (helpButton);

    for (const auto* text : sceneSegments)
        sceneChoice.items.add (text);
    addAndMakeVisible (sceneChoice);
    sceneChoice.onChange = [this] (int)
    {
        // The order matters: updateVisibility decides on the camera row from the controller's
        // current scene, so the new scene has to be stored first, and the preview starts last with
        // both settled.
        storeFields();
        updateVisibility();
        controller.startPreview();
    };
    qualityChoice.items = { "720p", "480p" };
    addAndMakeVisible (qualityChoice);
    qualityChoice.onChange = [this] (int) { storeFields(); };

    addChildComponent (cameraBox);
    cameraBox.onChange = [this]
    {
        if (loading)
            return;
        storeFields();
        controller.startPreview();
    };
    addChildComponent (findCamerasButton);
    findCamerasButton.onClick = [weak = juce::WeakReference<BroadcastPanel> (this)]
    {
        if (auto* panel = weak.get())
            panel->listCameras();
    };

    addAndMakeVisible (goLiveButton);
    goLiveButton.onClick = [this]
    {
        // The session is asked at the moment of the click, not the button's label, which the timer
        // refreshes and which can lag by a tick.
        if (isLive (controller.session.get()))
        {
            controller.confirmStop();
            return;
        }
        // Stores what the controls show now, so the broadcast starts from the same values the user
        // sees.
        storeFields();
        controller.goLive();
    };

    addChildComponent (copyTracklistButton);
    copyTracklistButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (controller.tracklistText()); };

    loadFields();
    seenRevision = controller.settingsRevision;
    startTimer (100);
}

BroadcastPanel::~BroadcastPanel()
{
    stopTimer();
    // Closing the dialog ends its camera preview; a running broadcast keeps its camera.
    controller.previewWanted = false;
    if (!isLive (controller.session.get()) && controller.cameraSource != nullptr)
        controller.cameraSource->stop (3000);
}

std::array<juce::TextEditor*, 10> BroadcastPanel::fields()
{
    // The array size has to match this list. With a larger size the remaining entries would be
    // null, and the constructor and paint dereference each one.
    return { &serverField, &keyField,      &hostField,    &portField,  &mountField,
             &userField,   &passwordField, &stationField, &genreField, &djNameField };
}

void BroadcastPanel::loadFields()
{
    // The setters below are told not to notify, and this flag backs them up: a callback that did
    // run would store half-filled controls over the settings.
    loading = true;
    const auto s = controller.settings();
    destinationBox.setSelectedId (s.dest + 1, juce::dontSendNotification);
    serverField.setText (s.server, false);
    // Needs the server text in place first. It is called by hand because setText without
    // notification does not run onTextChange.
    maskServer();
    keyField.setText (s.key, false);
    hostField.setText (s.host, false);
    portField.setText (juce::String (s.port), false);
    mountField.setText (s.mount, false);
    userField.setText (s.user, false);
    passwordField.setText (s.password, false);
    stationField.setText (s.name, false);
    genreField.setText (s.genre, false);
    tlsToggle.setToggleState (s.tls, juce::dontSendNotification);
    djNameField.setText (s.djName, false);
    // Writing selected directly runs no callback and draws nothing, hence the two repaint calls
    // below.
    sceneChoice.selected = segmentForScene (s.scene);
    qualityChoice.selected = s.quality == 1 ? 1 : 0;
    sceneChoice.repaint();
    qualityChoice.repaint();
    serverField.setTextToShowWhenEmpty (destinationInfo (s.dest).serverHint, hintColour);
    loading = false;
    updateVisibility();
}

void BroadcastPanel::maskServer()
{
    // An address that carries the stream key shows as dots, like the key.
    const bool secret = !showSecretsToggle.getToggleState() && serverKeyPart (serverField.getText()).isNotEmpty();
    serverField.setPasswordCharacter (secret ? secretDot : (juce::juce_wchar) 0);
}

void BroadcastPanel::updateVisibility()
{
    // Reads the controller's settings, not the controls, so edits must be stored before this is
    // called.
    const auto& s = controller.current;
    const bool icecast = s.dest == 5;
    serverField.setVisible (destinationInfo (s.dest).serverEditable && !icecast);
    keyField.setVisible (!icecast);
    showSecretsToggle.setVisible (true);
    for (juce::Component* c : { (juce::Component*) &hostField, (juce::Component*) &portField, (juce::Component*) &mountField,
                                (juce::Component*) &userField, (juce::Component*) &passwordField, (juce::Component*) &stationField,
                                (juce::Component*) &genreField, (juce::Component*) &tlsToggle })
        c->setVisible (icecast);
    sceneChoice.setVisible (!icecast);
    qualityChoice.setVisible (!icecast);
    // Scenes 4 (Card) and 5 (Deck) have no camera picture, so they need no camera row.
    const bool cameraRow = !icecast && s.scene != 4 && s.scene != 5;
    cameraBox.setVisible (cameraRow);
    findCamerasButton.setVisible (cameraRow);

    // Visibility has to be final before this, because layout gives many of the rows space only
    // while their controls are visible. The owner is told last, when the new height can be
    // measured.
    layout (getWidth(), true);
    repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

void BroadcastPanel::storeFields()
{
    // Starts from the stored settings so that values not read below, such as the destination, are
    // carried over unchanged.
    auto s = controller.settings();
    s.server = serverField.getText();
    s.key = keyField.getText();
    s.host = hostField.getText();
    // An empty port field is stored as 0.
    s.port = portField.getText().initialSectionContainingOnly ("0123456789").getIntValue();
    s.mount = mountField.getText();
    s.user = userField.getText();
    s.password = passwordField.getText();
    s.name = stationField.getText();
    s.genre = genreField.getText();
    s.tls = tlsToggle.getToggleState();
    s.djName = djNameField.getText();
    s.scene = sceneForSegment (sceneChoice.selected);
    s.quality = qualityChoice.selected == 1 ? 1 : 0;
    // By item id, not position: a camera without a name has no item, so
    // positions in the box and in the list can differ.
    const auto i = cameraBox.getSelectedId() - 1;
    // With nothing selected the id is 0 and i is -1, so the stored camera is kept. This matters
    // when its device is unplugged and the list is empty.
    if (i >= 0 && i < (int) cameras.size())
    {
        s.camera = cameras[(size_t) i].value;
        s.cameraName = cameras[(size_t) i].label;
    }
    controller.saveSettings (s);
    seenRevision = controller.settingsRevision;
}

void BroadcastPanel::listCameras()
{
    installFFmpegLog();
    // Input formats from libavdevice can be looked up only after this registration.
    avdevice_register_all();
    std::vector<CameraEntry> found;
    // The lookup gives null where FFmpeg has no Video4Linux2 input, as on other systems than
    // Linux. The empty list then shows as "No camera found".
    if (const auto* format = av_find_input_format ("video4linux2"))
    {
        AVDeviceInfoList* list = nullptr;
        if (avdevice_list_input_sources (format, nullptr, nullptr, &list) >= 0)
            found = camerasFrom (list);
        // Runs on failure too, as FFmpeg accepts a null list here. The strings were already copied
        // by camerasFrom.
        avdevice_free_list_devices (&list);
    }
    setCameras (std::move (found));
}

void BroadcastPanel::setCameras (std::vector<CameraEntry> found)
{
    cameras = std::move (found);
    loading = true;
    cameraBox.clear (juce::dontSendNotification);
    const auto s = controller.settings();
    // Ids follow the index in cameras and skip nameless entries. Labels "A", "" and "C" give ids 1
    // and 3, so choosing "C" leads storeFields to index 2.
    for (int i = 0; i < (int) cameras.size(); ++i)
        if (cameras[(size_t) i].label.isNotEmpty())
            cameraBox.addItem (cameras[(size_t) i].label, i + 1);
    cameraBox.setTextWhenNothingSelected (cameras.empty() ? "No camera found" : "");
    const auto chosen = chooseCamera (cameras, s.camera, s.cameraName);
    if (chosen >= 0)
        cameraBox.setSelectedId (chosen + 1, juce::dontSendNotification);
    loading = false;
    // Saves only when the selection really differs from the stored device id, for example after
    // the camera moved to another path. The id check rules out a chosen camera that has no item in
    // the box.
    if (chosen >= 0 && cameraBox.getSelectedId() == chosen + 1 && cameras[(size_t) chosen].value != s.camera)
        storeFields();
    layout (getWidth(), true);
}
} // namespace broadcast
