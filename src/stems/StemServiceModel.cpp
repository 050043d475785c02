// The stem service's model session: loading and checking the model file,
// keeping it between splits, running it and stopping a call in progress.

#include "stems/OnnxRuntime.h"
#include "stems/StemService.h"

#include <array>
#include <stdexcept>
#include <vector>

using tunelark::onnx::Runtime;

namespace
{
// Thrown for a wrong number of inputs or outputs and for a stem count other than 4 or 6.
const char* const notTheExport = "The stem model file isn't the HTDemucs model Brindlemix expects: replace it with one made as the \"Stem models\" section of the README says.";

// Returns the error instead of throwing it, so that callers write the throw themselves.
std::runtime_error loadFailure (const char* reason)
{
    return std::runtime_error (std::string ("Couldn't load the stem model: ") + reason);
}

// The stem count that output 1 reports, or 4 when it reports none (a
// dynamic dimension) or can't be asked.
int reportedStemCount (const Runtime& runtime, OrtSession* session)
{
    const auto& api = *runtime.api();
    std::vector<std::int64_t> shape;
    try
    {
        OrtTypeInfo* info = nullptr;
        runtime.check (api.SessionGetOutputTypeInfo (session, 1, &info));
        // The type info belongs to this function once the runtime has handed it out, so a failed
        // query releases it here and rethrows; the outer catch then turns the failure into 4.
        try
        {
            const OrtTensorTypeAndShapeInfo* tensor = nullptr;
            runtime.check (api.CastTypeInfoToTensorInfo (info, &tensor));
            if (tensor != nullptr)
            {
                size_t count = 0;
                runtime.check (api.GetDimensionsCount (tensor, &count));
                // Filled with -1, the value that stands for a dynamic dimension, before the
                // runtime writes the real sizes.
                shape.assign (count, -1);
                runtime.check (api.GetDimensions (tensor, shape.data(), shape.size()));
            }
        }
        catch (const Ort::Exception&)
        {
            api.ReleaseTypeInfo (info);
            throw;
        }
        api.ReleaseTypeInfo (info);
    }
    catch (const Ort::Exception&)
    {
        return 4;
    }
    // The count is the second dimension of a four-dimensional shape: {1, 6, 2, 343980} gives 6,
    // while {1, -1, 2, 343980}, or a shape of another rank, gives 4.
    return shape.size() == 4 && shape[1] > 0 ? (int) shape[1] : 4;
}
} // namespace

tunelark::onnx::Runtime& StemService::modelRuntime() const
{
    return runtimeInUse != nullptr ? *runtimeInUse : Runtime::shared();
}

// Releases whatever was created. A load that fails halfway destroys a model with some handles
// still null, so each one is tested.
StemService::Model::~Model()
{
    if (const auto* api = runtime != nullptr ? runtime->api() : nullptr)
    {
        if (memoryInfo != nullptr)
            api->ReleaseMemoryInfo (memoryInfo);
        if (runOptions != nullptr)
            api->ReleaseRunOptions (runOptions);
        if (session != nullptr)
            api->ReleaseSession (session);
    }
}

// Builds the new model in a local object and puts it in the member only after every check has
// passed. Since the old model is dropped first, a failed load leaves no model behind, and the next
// call tries again.
StemService::Model& StemService::prepareModel (int count)
{
    const bool wantAccelerated = accelerated.load() == 1;
    if (model != nullptr && model->accelerated == wantAccelerated && model->stemCount == count)
        return *model;

    // terminateModelLocked reads the pointer under this lock, so it finds either the whole old
    // model or none.
    std::unique_ptr<Model> previous;
    {
        const juce::ScopedLock sl (lock);
        previous = std::move (model);
    }
    // Destroyed outside the lock, so nobody waits for the session's release, and before the new
    // session is created, so the two aren't in memory together.
    previous.reset();

    const auto file = modelFile (count);
    auto& runtime = modelRuntime();
    const auto* api = runtime.api();
    if (api == nullptr)
        throw loadFailure (runtime.problem().toRawUTF8());

    auto fresh = std::make_unique<Model>();
    // Recorded although the session runs on the CPU either way: the cache test above compares it,
    // and without it an accelerated choice would reload the model for every split.
    fresh->accelerated = wantAccelerated;
    // Set before the first handle is created, because the destructor needs it to release them when
    // a later step throws.
    fresh->runtime = &runtime;
    try
    {
        runtime.check (api->CreateRunOptions (&fresh->runOptions));
        runtime.check (api->CreateCpuMemoryInfo (tunelark::onnx::arenaAllocator, tunelark::onnx::memTypeDefault, &fresh->memoryInfo));
    }
    catch (const Ort::Exception& e)
    {
        throw loadFailure (e.what());
    }

    if (!file.existsAsFile())
        throw std::runtime_error ("The stem separation model isn't installed.");

    OrtSessionOptions* options = nullptr;
    try
    {
        runtime.check (api->CreateSessionOptions (&options));
        runtime.check (api->SetSessionGraphOptimizationLevel (options, tunelark::onnx::graphOptimizationAll));
        // The default CPU provider whatever the device choice: none other is offered.
        runtime.check (api->SetIntraOpNumThreads (options, tunelark::onnx::intraOpThreadsFor (tunelark::onnx::physicalCoreCount())));
        fresh->deviceLabel = "CPU";
        auto* env = runtime.environment();
        runtime.check (api->CreateSession (env, file.getFullPathName().toRawUTF8(), options, &fresh->session));
    }
    catch (const Ort::Exception& e)
    {
        // Still null when creating the options was itself the step that failed.
        if (options != nullptr)
            api->ReleaseSessionOptions (options);
        throw loadFailure (e.what());
    }
    // The session doesn't need the options once it exists.
    api->ReleaseSessionOptions (options);

    size_t inputs = 0, outputs = 0;
    runtime.check (api->SessionGetInputCount (fresh->session, &inputs));
    runtime.check (api->SessionGetOutputCount (fresh->session, &outputs));
    if (inputs != 2 || outputs != 2)
        throw std::runtime_error (notTheExport);

    // A model with a dynamic stem dimension counts as a four-stem one: asked for with count 6, it
    // is refused below as separating 4 stems, not 6.
    fresh->stemCount = reportedStemCount (runtime, fresh->session);
    if (fresh->stemCount != 4 && fresh->stemCount != 6)
        throw std::runtime_error (notTheExport);
    if (fresh->stemCount != count)
        throw std::runtime_error ((modelFile (count).getFileName() + " separates " + juce::String (fresh->stemCount) + " stems, not " +
                                   juce::String (count) + ".")
                                      .toStdString());

    // Counts finished loads only; a cache hit or a failed load doesn't get here.
    ++modelLoads;
    const juce::ScopedLock sl (lock);
    model = std::move (fresh);
    return *model;
}

// Wraps the caller's buffers without copying them, so the results land straight in specOut and
// waveOut, and all four must stay valid until the call returns. The lock isn't taken here: another
// thread needs it to stop the call while it runs.
void StemService::runModel (const float* mix, const float* spec, float* specOut, float* waveOut)
{
    if (model == nullptr)
        throw std::runtime_error ("The stem model failed: no model is loaded.");
    const auto& runtime = *model->runtime;
    const auto* api = runtime.api();
    if (api == nullptr)
        throw std::runtime_error ("The stem model failed: no model is loaded.");

    const std::int64_t stems = model->stemCount;
    const std::int64_t mixShape[]{ 1, 2, segmentSamples };
    const std::int64_t specShape[]{ 1, specChannels, specBins, specFrames };
    const std::int64_t specOutShape[]{ 1, stems, specChannels, specBins, specFrames };
    const std::int64_t waveOutShape[]{ 1, stems, 2, segmentSamples };
    // Size of a buffer in bytes: the mix is 1 x 2 x 343980 floats of 4 bytes, 2751840 in all.
    const auto bytes = [] (const std::int64_t* shape, size_t rank)
    {
        size_t n = sizeof (float);
        for (size_t i = 0; i < rank; ++i)
            n *= (size_t) shape[i];
        return n;
    };

    // Released on every way out; the buffers stay the caller's.
    struct Values
    {
        const tunelark::onnx::Api& api;
        std::array<OrtValue*, 4> values{};
        ~Values()
        {
            for (auto* value : values)
                if (value != nullptr)
                    api.ReleaseValue (value);
        }
    } wrapped{ *api };

    // Stores each value in the guard as soon as it is made, so a failure on a later buffer still
    // releases the earlier ones.
    const auto wrap = [&] (const float* data, const std::int64_t* shape, size_t rank, OrtValue*& out)
    {
        // The runtime only reads the two inputs.
        runtime.check (api->CreateTensorWithDataAsOrtValue (model->memoryInfo, const_cast<float*> (data), bytes (shape, rank), shape, rank,
                                                            tunelark::onnx::tensorElementFloat, &out));
    };
    wrap (mix, mixShape, 3, wrapped.values[0]);
    wrap (spec, specShape, 4, wrapped.values[1]);
    wrap (specOut, specOutShape, 5, wrapped.values[2]);
    wrap (waveOut, waveOutShape, 4, wrapped.values[3]);

    const char* const inputNames[]{ "mix", "spec" };
    const char* const outputNames[]{ "spec_out", "wave_out" };
    const OrtValue* const inputs[]{ wrapped.values[0], wrapped.values[1] };
    // Already filled, which makes the runtime write into these tensors instead of allocating its
    // own.
    OrtValue* outputs[]{ wrapped.values[2], wrapped.values[3] };
    try
    {
        // A call stopped through the run options also comes back as an error, so a stop and a real
        // failure leave here as the same kind of exception.
        runtime.check (api->Run (model->session, model->runOptions, inputNames, inputs, 2, outputNames, 2, outputs));
    }
    catch (const Ort::Exception& e)
    {
        throw std::runtime_error (std::string ("The stem model failed: ") + e.what());
    }
}

// The request stays set on the run options: when no call is running it stops the next one, until
// rearmModel clears it.
void StemService::terminateModelLocked()
{
    if (model == nullptr)
        return;
    const auto& runtime = *model->runtime;
    if (runtime.api() != nullptr)
    {
        try
        {
            runtime.check (runtime.api()->RunOptionsSetTerminate (model->runOptions));
        }
        catch (const Ort::Exception&)
        {
            // Nothing runs that could be stopped.
        }
    }
}

// Clearing and testing happen under one lock, so a terminate request can't fall between them. One
// made earlier is restored by the test at the end, provided cancelRequested was set first; one
// made later waits for the lock and has the last word.
void StemService::rearmModel()
{
    const juce::ScopedLock sl (lock);
    if (model == nullptr)
        return;
    const auto& runtime = *model->runtime;
    if (runtime.api() == nullptr)
        return;
    try
    {
        runtime.check (runtime.api()->RunOptionsUnsetTerminate (model->runOptions));
    }
    catch (const Ort::Exception&)
    {
    }
    // A cancel that came while the model loaded stops the first call.
    if (cancelRequested.load())
        terminateModelLocked();
}
