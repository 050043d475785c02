#include "interop/DenonExport.h"

#include "ui/ErrorBox.h"

namespace DenonExport
{
void show (AppState&, const juce::StringArray&, juce::Component*)
{
    showError ("The export for the Denon player isn't available yet.");
}
} // namespace DenonExport
