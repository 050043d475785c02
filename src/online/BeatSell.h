#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Offering a beat made on the pads for lease (and optionally exclusive sale)
// on the store: one blocking sequence of store calls run on the sell dialog's
// worker thread.
namespace beatsell
{
struct Listing
{
    juce::String title;
    juce::String genre; // store genre slug
    juce::String key;   // may be empty
    juce::String description;
    double bpm = 0;
    int priceCents = 0;          // lease price; 0 = free
    int exclusivePriceCents = 0; // 0 = not offered
    bool sampledSounds = false;
};

struct Files
{
    juce::File beat;                                                // WAV
    juce::File cover;                                               // PNG, drawn by drawCover first
    juce::File stems;                                               // ZIP, sent only when it exists
    juce::File project;                                             // ZIP of the pads kit, sent only when it exists
    std::function<bool (const juce::String& artistName)> drawCover; // optional
};

struct Result
{
    bool ok = false; // sent for review
    juce::String trackId;
    juce::String pageUrl;
    juce::String message; // empty after a cancel
    juce::String needs;   // "artist" or "payouts" when that must be set up first
};

// The time source and pause of the processing wait; tests replace them.
struct Timing
{
    std::function<juce::uint32()> nowMs; // default: the millisecond counter
    std::function<void (int ms)> sleep;  // default: waits, ending early on a cancel
};

// Empty when the offer may be sold, else its first problem. Pure; any thread.
juce::String check (const Listing& listing);

// The whole sale. progress and shouldCancel run on this thread, and
// shouldCancel also on a small watcher thread while a request is in flight,
// so that a cancel aborts that request at once: it must be safe to call from
// any thread (a flag, a thread's threadShouldExit).
Result sell (const juce::String& token, const Listing& listing, const Files& files,
             std::function<void (const juce::String&, double)> progress, std::function<bool()> shouldCancel, const Timing& timing = {});

constexpr juce::uint32 processingLimitMs = 300000;
constexpr int processingPollMs = 2000;
} // namespace beatsell
