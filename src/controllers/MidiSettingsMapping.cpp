// The MIDI tab's mapping page: built-in mappings, import, export and clearing.

#include "controllers/MidiController.h"
#include "controllers/MidiSettings.h"
#include "controllers/MidiSettingsPages.h"
#include "library/DataFolder.h"
#include "library/LegalFileName.h"
#include "ui/ErrorBox.h"
#include "ui/Theme.h"

using tunelark::midi::builtInMappings;

namespace MidiSettings
{
// Ids are table positions plus one, because JUCE reports 0 for a dismissed menu; chooseBuiltIn
// relies on the same order. The tick goes to the entry whose name equals the preset's, and without
// a service none is ticked.
juce::PopupMenu builtInMenu()
{
    const auto* midi = service();
    const auto preset = midi != nullptr ? midi->preset() : juce::String();
    juce::PopupMenu menu;
    int id = 1;
    for (const auto& entry : builtInMappings())
        menu.addItem (id++, entry.name, true, midi != nullptr && preset == entry.name);
    return menu;
}

// Turns a menu id back into a table index: 1 applies the first entry, while 0 and ids above the
// table's size do nothing. The range is tested before indexing, since 0 - 1 as a size_t would be
// huge.
void chooseBuiltIn (int result)
{
    const auto& table = builtInMappings();
    if (auto* midi = service(); midi != nullptr && result >= 1 && result <= (int) table.size())
        midi->applyMapping (table[(size_t) result - 1]);
}

juce::String exportFileName (const juce::StringArray& connected)
{
    // Device names come from outside: one legal file name, never a path.
    const auto base = connected.isEmpty() ? juce::String ("Tunelark") : connected[0];
    return tunelark::legalFileName (base + " mapping.json");
}

juce::File defaultExportFile (const juce::StringArray& connected)
{
    // getChildFile follows separators and absolute paths in its argument, so the name has to be
    // made legal by exportFileName first to stay in Documents.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (exportFileName (connected));
}

// An empty result covers both success and nothing to do, so importMapping shows a box only for
// text that loadMappingFile returned.
juce::String importChosen (const juce::File& file)
{
    auto* midi = service();
    if (file.getFullPathName().isEmpty() || midi == nullptr || !file.existsAsFile())
        return {};
    return midi->loadMappingFile (file);
}

bool exportTo (const juce::File& file)
{
    auto* midi = service();
    // No service counts as success, so the caller shows no error; only a failed write gives false.
    return midi == nullptr || tunelark::midi::writeMappingFile (file, midi->mapping());
}

//==============================================================================
void SmallButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto r = getLocalBounds().reduced (1).toFloat();
    const auto area = juce::Rectangle<float> (r.getX(), r.getY(), juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));
    // Pressed is tested before hover, since a held button is usually hovered too. The fills are
    // white at rising opacity: 0x1c at rest, 0x29 under the mouse and 0x38, about 22 percent, when
    // pressed.
    g.setColour (juce::Colour (down ? 0x38ffffffu : highlighted ? 0x29ffffffu : 0x1cffffffu));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (isEnabled() ? juce::Colour (0xe6ffffff) : juce::Colour (0xff8a8e96));
    g.setFont (Theme::font (12.5f, 0));
    g.drawText (getButtonText(), area, juce::Justification::centred, true);
}

//==============================================================================
MappingSection::MappingSection()
{
    // The section keeps a bare pointer to this row while the form takes ownership further down.
    // buttonRow must be set before setSize, because resized reads it.
    auto row = std::make_unique<juce::Component>();
    buttonRow = row.get();
    buttonRow->addAndMakeVisible (importButton);
    buttonRow->addAndMakeVisible (exportButton);
    buttonRow->addAndMakeVisible (clearButton);
    buttonRow->addAndMakeVisible (helpButton);

    builtInButton.onClick = [this] { openBuiltInMenu(); };
    importButton.onClick = [this] { importMapping(); };
    exportButton.onClick = [this] { exportMapping(); };
    clearButton.onClick = [this] { clearAll(); };

    addWideRow (&builtInButton, 40, 170);
    addWideRow (buttonRow, 40, 0);
    keepComponent (std::move (row));
    addNote ("Built-in mapping replaces the current mapping with one made for a controller. Mappings are JSON files, so a mapping exported "
             "on one computer imports on another.");
    // Gives Export and Clear their right state at once instead of at the first change; the
    // argument isn't used.
    changeListenerCallback (nullptr);
    setSize (520, heightFor (520));
}

MappingSection::~MappingSection()
{
    chooser.reset();
}

void MappingSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto* midi = service();
    const bool any = midi != nullptr && !midi->mapping().bindings.empty();
    exportButton.setEnabled (any);
    clearButton.setEnabled (any);
}

void MappingSection::resized()
{
    // The form lays out buttonRow here, so its size is read only after this call.
    SettingsForm::resized();
    const int w = buttonRow->getWidth(), h = buttonRow->getHeight();
    const int y = 6, height = juce::jmax (0, h - 12);
    int x = 0;
    // Places buttons from left to right, cutting gap and width to what is left. In a row 200 wide,
    // Help ends at 28, Import takes 36 to 176 and Export gets the last 16 pixels from 184, which
    // leaves Clear a width of 0.
    const auto next = [&] (juce::Component& c, int gapWanted, int widthWanted)
    {
        x += juce::jmin (w - x, gapWanted);
        const int width = juce::jmax (0, juce::jmin (w - x, widthWanted));
        c.setBounds (x, y, width, height);
        x += width;
    };
    next (helpButton, 0, 28);
    next (importButton, 8, 140);
    next (exportButton, 8, 140);
    // Clear is held to the right edge, apart from the others: in a row 520 wide it runs from 430
    // to 520, while Export ends at 324.
    const int clearWidth = juce::jmax (0, juce::jmin (w - x, 90));
    clearButton.setBounds (w - clearWidth, y, clearWidth, height);
}

void MappingSection::openBuiltInMenu()
{
    // The menu comes back later: the page may be gone by then, and the service too.
    builtInMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&builtInButton),
                                 [self = juce::Component::SafePointer<MappingSection> (this)] (int result)
                                 {
                                     if (self != nullptr)
                                         chooseBuiltIn (result);
                                 });
}

void MappingSection::importMapping()
{
    // Kept in a member because the chooser must live until the dialog answers; a local one would
    // be destroyed as soon as this function returns.
    chooser = std::make_unique<juce::FileChooser> ("Import a controller mapping", juce::File(), "*.json");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self = juce::Component::SafePointer<MappingSection> (this)] (const juce::FileChooser& done)
                          {
                              // self is null when the page was closed meanwhile, and no results
                              // means the user cancelled.
                              if (self == nullptr || done.getResults().isEmpty())
                                  return;
                              const auto message = importChosen (done.getResults().getFirst());
                              if (message.isNotEmpty())
                                  tunelark::showBox (juce::MessageBoxOptions()
                                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                         .withTitle ("Couldn't read that mapping")
                                                         .withMessage (message)
                                                         .withButton ("OK"));
                          });
}

void MappingSection::exportMapping()
{
    auto* midi = service();
    if (midi == nullptr)
        return;
    // Only the suggested file name is fixed here: exportTo reads the mapping once a file is
    // chosen, so it writes the bindings as they are then.
    chooser = std::make_unique<juce::FileChooser> ("Export the controller mapping", defaultExportFile (midi->connectedDevices()), "*.json");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self = juce::Component::SafePointer<MappingSection> (this)] (const juce::FileChooser& done)
                          {
                              if (self == nullptr || done.getResults().isEmpty())
                                  return;
                              const auto file = done.getResults().getFirst();
                              if (file.getFullPathName().isEmpty() || service() == nullptr)
                                  return;
                              if (!exportTo (file))
                                  tunelark::showBox (juce::MessageBoxOptions()
                                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                         .withTitle ("Couldn't save the mapping")
                                                         .withMessage (file.getFullPathName())
                                                         .withButton ("OK"));
                          });
}

void MappingSection::clearAll()
{
    // Changes only the service; changeListenerCallback is what sets the buttons' enabled state.
    if (auto* midi = service())
        midi->clearMapping();
}
} // namespace MidiSettings
