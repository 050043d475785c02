#include "app/StartupSwitches.h"

#include "app/Env.h"

#include <climits>
#include <cstdlib>

namespace tunelark
{
int screenFromSwitch (const juce::String& value)
{
    if (value == "editor")
        return 1;
    if (value == "decks")
        return 2;
    if (value == "pads")
        return 3;
    if (value == "groove")
        return 4;
    return 0;
}

bool silentFromSwitch (const juce::String& value)
{
    return value == "1";
}

int integerFromSwitch (const juce::String& value)
{
    // strtol rather than atoi: the same reading (leading blanks, a sign, stop at
    // the first other character) without undefined behaviour on overflow.
    const auto text = value.toStdString();
    const long parsed = std::strtol (text.c_str(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long> (INT_MIN, INT_MAX, parsed));
}

StartupSwitches StartupSwitches::fromEnvironment()
{
    StartupSwitches switches;
    switches.screen = screenFromSwitch (getEnv ("TUNELARK_SCREEN"));
    switches.importPath = getEnv ("TUNELARK_IMPORT");
    switches.silent = silentFromSwitch (getEnv ("TUNELARK_SILENT"));
    switches.demoMicPath = getEnv ("TUNELARK_DEMO_MIC");
    switches.demoSplit = integerFromSwitch (getEnv ("TUNELARK_DEMO_SPLIT"));
    return switches;
}
} // namespace tunelark
