#include "sampler/PadsScreen.h"

#include "sampler/SamplerStudio.h"

void PadsScreen::wirePadPanelActions() {}

void PadsScreen::wirePatternPanelActions() {}

juce::String PadsScreen::patternHelpPath (int tab)
{
    switch (tab)
    {
        case 0: return "pads#program-a-pattern";
        case 4: return "pads#generate-patterns";
        case 5: return "pads#mixer";
        case 6: return "pads#song-mode";
        case 7: return "pads#effects-and-solo";
        default: return "pads#sound-lab";
    }
}
