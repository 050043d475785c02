#include "app/TunelarkApplication.h"
#include "performance/PluginHost.h"

#include <cstring>

JUCE_CREATE_APPLICATION_DEFINE (TunelarkApplication)

int main (int argc, char* argv[])
{
    // The plug-in scan loads each unknown file in a child process of this
    // program, so that a crash there can't end a set.
    if (argc > 1 && std::strcmp (argv[1], PluginHost::scanSwitch) == 0)
        return tunelark::runPluginScanChild (argc, argv);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
