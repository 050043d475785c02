/*
 * Opens the ONNX Runtime shared library while the program runs and calls it through a table of
 * function pointers. The constructor tries the candidates in turn, asks the library for its
 * versioned table and copies the needed entries into Api by position; a failure leaves a sentence
 * in reason instead of throwing. environment() later builds the single OrtEnv under a lock, with
 * check() turning failed statuses into Ort::Exception.
 */
#include "stems/OnnxRuntime.h"

#include <dlfcn.h>

namespace tunelark::onnx
{
namespace
{
    constexpr const char* libraryFileName = "libonnxruntime.so.1";

    // What the library's one exported function hands out.
    struct ApiBase
    {
        // The library hands back a pointer to this layout, so the order of the two members must
        // stay as it is.
        const void* (*GetApi) (std::uint32_t version);
        const char* (*GetVersionString)();
    };

    // Positions of the entries of Api in the runtime's table.
    enum Position : int
    {
        // Positions count from 0, and the gaps are entries not used here. A wrong number still
        // compiles, and the slot would then call some other function of the runtime.
        getErrorCode = 1,
        getErrorMessage = 2,
        createEnv = 3,
        createSession = 7,
        run = 9,
        createSessionOptions = 10,
        setSessionGraphOptimizationLevel = 23,
        setIntraOpNumThreads = 24,
        sessionGetInputCount = 30,
        sessionGetOutputCount = 31,
        sessionGetOutputTypeInfo = 34,
        createRunOptions = 39,
        runOptionsSetTerminate = 46,
        runOptionsUnsetTerminate = 47,
        createTensorWithDataAsOrtValue = 49,
        castTypeInfoToTensorInfo = 55,
        getDimensionsCount = 61,
        getDimensions = 62,
        createCpuMemoryInfo = 69,
        releaseEnv = 92,
        releaseStatus = 93,
        releaseMemoryInfo = 94,
        releaseSession = 95,
        releaseValue = 96,
        releaseRunOptions = 97,
        releaseTypeInfo = 98,
        releaseSessionOptions = 100,
        setLanguageProjection = 145
    };

    using Entry = void (*)();

    template <typename Fn>
    void bind (Fn& slot, const Entry* table, Position position)
    {
        // The table holds plain void() pointers, so the cast trusts the signature declared in Api:
        // the compiler can't tell when it differs from the real entry.
        slot = reinterpret_cast<Fn> (table[position]);
    }

    void bindAll (Api& api, const Entry* table)
    {
        // A new entry needs a slot in Api, a Position and a line here. With the line forgotten the
        // slot stays null, as entries is value-initialised, though bound still becomes true.
        bind (api.GetErrorCode, table, getErrorCode);
        bind (api.GetErrorMessage, table, getErrorMessage);
        bind (api.CreateEnv, table, createEnv);
        bind (api.CreateSession, table, createSession);
        bind (api.Run, table, run);
        bind (api.CreateSessionOptions, table, createSessionOptions);
        bind (api.SetSessionGraphOptimizationLevel, table, setSessionGraphOptimizationLevel);
        bind (api.SetIntraOpNumThreads, table, setIntraOpNumThreads);
        bind (api.SessionGetInputCount, table, sessionGetInputCount);
        bind (api.SessionGetOutputCount, table, sessionGetOutputCount);
        bind (api.SessionGetOutputTypeInfo, table, sessionGetOutputTypeInfo);
        bind (api.CreateRunOptions, table, createRunOptions);
        bind (api.RunOptionsSetTerminate, table, runOptionsSetTerminate);
        bind (api.RunOptionsUnsetTerminate, table, runOptionsUnsetTerminate);
        bind (api.CreateTensorWithDataAsOrtValue, table, createTensorWithDataAsOrtValue);
        bind (api.CastTypeInfoToTensorInfo, table, castTypeInfoToTensorInfo);
        bind (api.GetDimensionsCount, table, getDimensionsCount);
        bind (api.GetDimensions, table, getDimensions);
        bind (api.CreateCpuMemoryInfo, table, createCpuMemoryInfo);
        bind (api.ReleaseEnv, table, releaseEnv);
        bind (api.ReleaseStatus, table, releaseStatus);
        bind (api.ReleaseMemoryInfo, table, releaseMemoryInfo);
        bind (api.ReleaseSession, table, releaseSession);
        bind (api.ReleaseValue, table, releaseValue);
        bind (api.ReleaseRunOptions, table, releaseRunOptions);
        bind (api.ReleaseTypeInfo, table, releaseTypeInfo);
        bind (api.ReleaseSessionOptions, table, releaseSessionOptions);
        bind (api.SetLanguageProjection, table, setLanguageProjection);
    }
} // namespace

juce::StringArray Runtime::defaultCandidates()
{
    juce::StringArray candidates;
    candidates.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                        .getParentDirectory()
                        .getChildFile (libraryFileName)
                        .getFullPathName());
#ifdef TUNELARK_ONNXRUNTIME_LIBRARY
    candidates.add (TUNELARK_ONNXRUNTIME_LIBRARY);
#endif
    // Having no slash, this name makes dlopen use the system's library search.
    candidates.add (libraryFileName);
    return candidates;
}

Runtime& Runtime::shared()
{
    static Runtime runtime (defaultCandidates());
    return runtime;
}

Runtime::Runtime (const juce::StringArray& candidates)
{
    void* handle = nullptr;
    juce::String openError;
    for (const auto& candidate : candidates)
    {
        const bool isPath = candidate.containsChar ('/');
        // Missing paths are passed over silently; a bare name skips this test, since only dlopen
        // knows where it will look.
        if (isPath && !juce::File (candidate).existsAsFile())
            continue;
        // RTLD_NOW resolves the library's symbols here, so an unmet dependency shows as an open
        // error and not at a later call. RTLD_LOCAL keeps its symbols from serving libraries
        // loaded afterwards.
        handle = dlopen (candidate.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
        {
            libraryName = candidate;
            break;
        }
        // A file that is there but won't open says more than the ones missing.
        if (isPath && openError.isEmpty())
        {
            // Only the first such failure is kept. If a later candidate opens, its name replaces
            // this one and openError goes unused.
            libraryName = candidate;
            openError = juce::String (dlerror());
        }
    }

    if (handle == nullptr)
    {
        if (openError.isNotEmpty())
            reason = "The ONNX Runtime library " + libraryName + " couldn't be opened: " + openError + ".";
        else
        {
            libraryName = candidates.isEmpty() ? juce::String (libraryFileName) : candidates[0];
            reason = "The ONNX Runtime library " + juce::File::createFileWithoutCheckingPath (libraryName).getFileName() +
                     " isn't installed: it belongs beside the program (the \"Stem models\" section of the README "
                     "says how to get it).";
        }
        return;
    }

    auto* getApiBase = reinterpret_cast<const ApiBase* (*) ()> (dlsym (handle, "OrtGetApiBase"));
    const ApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
    if (base == nullptr || base->GetApi == nullptr)
    {
        reason = "The library " + libraryName + " isn't ONNX Runtime: it has no OrtGetApiBase.";
        return;
    }

    // A library too old for this version answers with null, which is told apart from not being
    // ONNX Runtime at all.
    const auto* table = static_cast<const Entry*> (base->GetApi (apiVersion));
    if (table == nullptr)
    {
        reason = "The ONNX Runtime library " + libraryName + " doesn't offer version " + juce::String ((int) apiVersion) +
                 " of its API; ONNX Runtime 1.22 or newer is needed.";
        return;
    }

    bindAll (entries, table);
    // Set after the slots are filled: api() and environment() take it as the sign that the entries
    // can be called.
    bound = true;
    if (base->GetVersionString != nullptr)
        versionText = juce::String::fromUTF8 (base->GetVersionString());
}

Runtime::~Runtime()
{
    if (env != nullptr)
        entries.ReleaseEnv (env);
}

void Runtime::check (OrtStatus* status) const
{
    if (status == nullptr)
        return;
    // The text belongs to the status, so it is copied, and the code read, before the status is
    // released.
    const char* text = entries.GetErrorMessage (status);
    std::string message = text != nullptr ? text : "";
    const int code = entries.GetErrorCode (status);
    entries.ReleaseStatus (status);
    throw Ort::Exception (message, code);
}

OrtEnv* Runtime::environment()
{
    if (!bound)
        throw Ort::Exception (reason.toStdString(), 0);

    const std::lock_guard<std::mutex> guard (envLock);
    if (env == nullptr)
    {
        // The new environment stays local until its projection is set. If that fails it is
        // released and env remains null, so the next call starts afresh.
        OrtEnv* made = nullptr;
        check (entries.CreateEnv (loggingLevelError, "Tunelark", &made));
        try
        {
            check (entries.SetLanguageProjection (made, projectionCplusplus));
        }
        catch (...)
        {
            entries.ReleaseEnv (made);
            throw;
        }
        env = made;
    }
    return env;
}

int intraOpThreadsFor (int physicalCores)
{
    // 8 cores give 7 threads and 3 give 2, while 2, 1 or 0 give 1.
    return physicalCores >= 3 ? physicalCores - 1 : 1;
}

int physicalCoreCount()
{
    const int physical = juce::SystemStats::getNumPhysicalCpus();
    return physical > 0 ? physical : juce::jmax (1, juce::SystemStats::getNumCpus());
}
} // namespace tunelark::onnx
