#include "interop/SpExport.h"

#include "ui/ErrorBox.h"

namespace SpExport
{
void show (AppState&, const juce::StringArray&, juce::Component*)
{
    showError ("The export for the SP sampler isn't available yet.");
}
} // namespace SpExport
