#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

// The runtime's objects, only ever handled through pointers.
struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;

namespace Ort
{
// A runtime call that failed: the runtime's message and its error code.
class Exception : public std::runtime_error
{
public:
    Exception (const std::string& message, int code) : std::runtime_error (message), errorCode (code) {}
    int code() const noexcept { return errorCode; }

private:
    int errorCode;
};
} // namespace Ort

namespace tunelark::onnx
{
// The values of the runtime's enumerations that this program passes.
constexpr int loggingLevelError = 3;
constexpr int projectionCplusplus = 1;
constexpr int graphOptimizationAll = 99;
constexpr int arenaAllocator = 1;
constexpr int memTypeDefault = 0;
constexpr int tensorElementFloat = 1;

// The version of the API table asked for; the library serves it from
// ONNX Runtime 1.22 on.
constexpr std::uint32_t apiVersion = 22;

// The entries of the runtime's API table that this program calls. Their
// positions in the table never change between runtime versions; the binding
// reads each one from its position.
struct Api
{
    int (*GetErrorCode) (const OrtStatus*);
    const char* (*GetErrorMessage) (const OrtStatus*);
    OrtStatus* (*CreateEnv) (int loggingLevel, const char* logId, OrtEnv** out);
    OrtStatus* (*CreateSession) (const OrtEnv*, const char* modelPath, const OrtSessionOptions*, OrtSession** out);
    OrtStatus* (*Run) (OrtSession*, const OrtRunOptions*, const char* const* inputNames, const OrtValue* const* inputs, size_t inputCount,
                       const char* const* outputNames, size_t outputCount, OrtValue** outputs);
    OrtStatus* (*CreateSessionOptions) (OrtSessionOptions** out);
    OrtStatus* (*SetSessionGraphOptimizationLevel) (OrtSessionOptions*, int level);
    OrtStatus* (*SetIntraOpNumThreads) (OrtSessionOptions*, int threads);
    OrtStatus* (*SessionGetInputCount) (const OrtSession*, size_t* out);
    OrtStatus* (*SessionGetOutputCount) (const OrtSession*, size_t* out);
    OrtStatus* (*SessionGetOutputTypeInfo) (const OrtSession*, size_t index, OrtTypeInfo** out);
    OrtStatus* (*CreateRunOptions) (OrtRunOptions** out);
    OrtStatus* (*RunOptionsSetTerminate) (OrtRunOptions*);
    OrtStatus* (*RunOptionsUnsetTerminate) (OrtRunOptions*);
    OrtStatus* (*CreateTensorWithDataAsOrtValue) (const OrtMemoryInfo*, void* data, size_t dataBytes, const std::int64_t* shape,
                                                  size_t shapeLength, int elementType, OrtValue** out);
    OrtStatus* (*CastTypeInfoToTensorInfo) (const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out);
    OrtStatus* (*GetDimensionsCount) (const OrtTensorTypeAndShapeInfo*, size_t* out);
    OrtStatus* (*GetDimensions) (const OrtTensorTypeAndShapeInfo*, std::int64_t* values, size_t count);
    OrtStatus* (*CreateCpuMemoryInfo) (int allocatorType, int memType, OrtMemoryInfo** out);
    void (*ReleaseEnv) (OrtEnv*);
    void (*ReleaseStatus) (OrtStatus*);
    void (*ReleaseMemoryInfo) (OrtMemoryInfo*);
    void (*ReleaseSession) (OrtSession*);
    void (*ReleaseValue) (OrtValue*);
    void (*ReleaseRunOptions) (OrtRunOptions*);
    void (*ReleaseTypeInfo) (OrtTypeInfo*);
    void (*ReleaseSessionOptions) (OrtSessionOptions*);
    OrtStatus* (*SetLanguageProjection) (const OrtEnv*, int projection);
};

// The ONNX Runtime library, opened at run time. Either every entry of Api is
// bound, or none is and problem() says why in a sentence naming the library.
class Runtime
{
public:
    // The program's runtime, opened on first use: the first of
    // libonnxruntime.so.1 beside the program, the one the build found, and
    // the one the system's library search finds.
    static Runtime& shared();

    // Opens the first of these library files (or names for the system's
    // search) that can be opened. Never closed again: the runtime keeps
    // threads and state of its own for the life of the process.
    explicit Runtime (const juce::StringArray& candidates);

    // Releases the environment, if one was made.
    ~Runtime();

    // Null when the library couldn't be bound.
    const Api* api() const { return bound ? &entries : nullptr; }

    // Why the library couldn't be bound; empty when it was.
    const juce::String& problem() const { return reason; }

    // The runtime's own version text ("1.31.1"); empty when not bound.
    const juce::String& version() const { return versionText; }

    // The file the library was opened from, or the first candidate when none opened.
    const juce::String& library() const { return libraryName; }

    // Throws Ort::Exception with the status's message and code when the
    // status reports an error; the status is released either way.
    void check (OrtStatus* status) const;

    // The process-wide runtime environment, made by the first call (error
    // logging only, log id "Tunelark") and released when the process ends.
    // Throws Ort::Exception when it can't be made. Any thread.
    OrtEnv* environment();

    // The default list of candidates for shared().
    static juce::StringArray defaultCandidates();

private:
    Api entries{};
    bool bound = false;
    juce::String reason, versionText, libraryName;

    std::mutex envLock;
    OrtEnv* env = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Runtime)
};

// The intra-op threads for a session on a machine with this many physical
// cores: one fewer than the cores from three on, else one.
int intraOpThreadsFor (int physicalCores);

// This machine's physical cores (its logical processors when that can't be told).
int physicalCoreCount();
} // namespace tunelark::onnx
