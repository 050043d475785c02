#include "app/TunelarkApplication.h"
#include "performance/PluginHost.h"

#include <csignal>
#include <cstring>

JUCE_CREATE_APPLICATION_DEFINE (TunelarkApplication)

int main (int argc, char* argv[])
{
    // The plug-in scan loads each unknown file in a child process of this
    // program, so that a crash there can't end a set.
    if (argc > 1 && std::strcmp (argv[1], PluginHost::scanSwitch) == 0)
        return tunelark::runPluginScanChild (argc, argv);
    // A file-size limit (ulimit -f) would end the program in the middle of a
    // write; ignored, the write fails with an error that the saves handle.
    std::signal (SIGXFSZ, SIG_IGN);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
