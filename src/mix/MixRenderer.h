#pragma once

#include "engine/SpectralStretcher.h"
#include "library/StemKind.h"
#include "mix/MixLaneEffects.h"
#include "mix/MixTimeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Turns a mix timeline into stereo audio, chunk by chunk, at any sample rate.
// Each clip plays from its track's file, or from its stems when the track has
// them, stretched to the mix tempo at constant pitch, shaped by its stem gains,
// transitions and cue fades, and run through its automation lanes. Two voices
// play the clips, one per row, so the two tracks of a transition always sound
// on different voices. Where every stem of a clip plays at one gain, its
// stems are stretched as their sum, which costs what a whole file does; a
// voice cross-fades between that and the stems apart before their gains part.
//
// One thread at a time renders and seeks; status() may be called from any
// thread. A file that is missing or can't be read plays silence and the mix
// goes on. There is no limiter and no master gain here: the player limits and
// the exporter normalises.
class MixRenderer
{
public:
    // What one voice did in the last render call.
    struct VoiceStatus
    {
        int clip = -1;            // -1 while idle
        double rate = 1;          // playback rate
        double gain = 0;          // mean stem gain of the last chunk
        double sourceSeconds = 0; // the read position in the file
        double echo = 0;          // the echo send's target
    };

    // `files` maps each entry id to its track's audio file. The stems of each
    // file are asked of the process-wide stem lookup here, once.
    MixRenderer (tunelark::MixTimeline timeline, std::map<std::string, juce::File> files, double sampleRate);
    ~MixRenderer();

    MixRenderer (const MixRenderer&) = delete;
    MixRenderer& operator= (const MixRenderer&) = delete;

    // Seconds rendered after the last clip has stopped.
    double tailSeconds = 3;

    // 0 or 1: only the clips of that voice (and its effects' tails) are
    // rendered, the other voice stays silent. Two renderers, one for each
    // voice, make the two halves of the mix apart (on two threads, say):
    // voice 0's frames plus voice 1's are the whole mix's to the bit, since
    // the whole mix sums its voices in that order. -1 renders both.
    int onlyVoice = -1;

    // Clears and fills channels 0 and 1 from frame 0 with up to numSamples
    // frames from the current position, and moves on. Returns the frames
    // written: numSamples while the mix lasts, fewer in the last call, 0 once
    // the mix end plus the tail is reached. Frames past that are untouched.
    int render (juce::AudioBuffer<float>& output, int numSamples);

    // Moves to a mix time (0 at the least) with both voices idle and every
    // echo, filter, reverb and stretcher silent.
    void seek (double seconds);

    // Seconds of mix time of the next frame to render.
    double position() const noexcept { return seekBase + (double) framesRendered / sampleRate; }

    double getSampleRate() const noexcept { return sampleRate; }
    const tunelark::MixTimeline& getTimeline() const noexcept { return timeline; }

    // The two voices' last published state.
    std::array<VoiceStatus, 2> status() const;

    // Whether the audio a renderer would play for this track file can be
    // read: its stems when the stem lookup has them (the first six), else
    // the file itself.
    enum class Source
    {
        readable,
        missing,
        unreadable
    };
    static Source checkSource (const juce::File& file);
    // The same, and when readable the seconds that really decode: of the
    // shortest stem when it plays its stems.
    static Source checkSource (const juce::File& file, double& seconds);

    static constexpr int chunkFrames = 512;
    static constexpr int maxStems = 6;

private:
    struct Voice
    {
        explicit Voice (double sampleRate) : effects (sampleRate) {}

        int clip = -1;
        juce::File file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        bool stemsMode = false;
        std::vector<tunelark::StemFile> stems;
        std::vector<std::unique_ptr<juce::AudioFormatReader>> stemReaders;
        int channels = 2;
        double fileRate = 44100;
        juce::int64 readPosition = 0;
        double inputFraction = 0;
        juce::AudioBuffer<float> input;      // what is read for the stretcher
        juce::AudioBuffer<float> stemOutput; // the stretcher's output in stems mode
        tunelark::SpectralStretcher stretcher;
        float previousStemGains[maxStems] = {};
        float previousMeanGain = 0;

        // Where every stem plays at one gain the stems are stretched as one
        // pair, their sum: the cost stays that of a whole file. The two paths
        // cross-fade where the voice moves from one to the other.
        tunelark::SpectralStretcher pairStretcher;
        juce::AudioBuffer<float> pairInput, pairOutput;
        float previousPairGain = 0;
        bool pairWanted = false; // the path being faded to, or playing alone
        float pairWeight = 0;    // 0 the stems apart .. 1 their sum
        double rate = 1;
        double gain = 0;
        MixLaneEffects effects;
    };

    double clipEndBar (int clip) const noexcept;
    double clipStartBar (int clip) const noexcept;
    void startClip (Voice& voice, int clip, double bar, double now);
    void openSources (Voice& voice, int clip);
    void renderClip (Voice& voice, double bar, double now, int n);
    void renderStems (Voice& voice, double bar, int q, int n);
    bool pairFits (const Voice& voice, double bar, double now) const;
    void primePath (Voice& voice, bool pair, double rate);
    void readInput (Voice& voice, int frames);
    void readStems (Voice& voice, juce::int64 start, int frames);
    void growInput (Voice& voice, int frames);
    void sumPairs (Voice& voice, int frames);
    int primingFrames (const Voice& voice, double rate) const noexcept;
    void idle (Voice& voice) noexcept;

    tunelark::MixTimeline timeline;
    std::map<std::string, juce::File> files;
    std::map<std::string, std::vector<tunelark::StemFile>> stems;
    double sampleRate;
    int blockSamples, intervalSamples;
    std::array<std::unique_ptr<Voice>, 2> voices;
    std::vector<double> clipStartTimes;
    std::vector<std::vector<tunelark::MixTimeline::BarSpan>> unevenSpans; // by clip, for its first six stems
    std::vector<tunelark::StemKind> baseStems;
    // By voice: the bar until which some clip of it may send to the echo.
    double echoUntilBar[2] = { 0, 0 };
    int pairFadeFrames;
    juce::AudioBuffer<float> scratch;

    double seekBase = 0;            // the position of the last seek
    juce::int64 framesRendered = 0; // since then

    mutable juce::SpinLock statusLock;
    std::array<VoiceStatus, 2> published;
};
