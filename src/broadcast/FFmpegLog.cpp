/*
 * Turns FFmpeg's log calls into masked debug lines and, on request, into facts about a connection
 * attempt. A call first feeds the ConnectNotes registered for its own thread, whatever the level;
 * lines at warning or worse are then formatted, masked and printed under one lock. Notes are per
 * thread and need no lock, while the list of secrets is shared and guarded by it. Secrets have to
 * be set before connecting, since a printed line can't be masked afterwards.
 */
#include "broadcast/FFmpegLog.h"

#include "broadcast/BroadcastSettings.h"

extern "C"
{
#include <libavutil/log.h>
}

#include <algorithm>
#include <mutex>

namespace broadcast
{
namespace
{
    // One lock for the list and for the callback itself, so lines from
    // FFmpeg's worker threads never interleave.
    std::mutex& logLock()
    {
        static std::mutex m;
        return m;
    }

    juce::StringArray& secrets()
    {
        static juce::StringArray list;
        return list;
    }

    // Just a pointer: the notes belong to the caller and must outlive the registration. A thread
    // that hasn't registered sees its own null here and notes nothing.
    thread_local ConnectNotes* threadNotes = nullptr;

    void note (ConnectNotes& notes, void* context, int level, const char* format, va_list arguments)
    {
        char line[1024];
        // Zero keeps FFmpeg's context prefix off the line, so startsWith below meets the message
        // itself.
        int printPrefix = 0;
        av_log_format_line2 (context, level, format, arguments, line, (int) sizeof (line), &printPrefix);
        const auto text = juce::String::fromUTF8 (line).trim();
        if (text.startsWith ("Sending publish command"))
            notes.publishSent = true;
        else if (text.startsWith ("Failed to resolve hostname"))
            notes.resolveFailed = true;
        else if (text.startsWith ("Server error:"))
            notes.serverError = text.fromFirstOccurrenceOf (":", false, false).trim();
    }
} // namespace

void noteConnectLines (ConnectNotes* notes)
{
    threadNotes = notes;
}

void setLogSecrets (const juce::StringArray& candidates)
{
    juce::StringArray list;
    for (const auto& candidate : candidates)
    {
        // Even a one-character secret is masked: a short key in the clear
        // is still a key in the clear.
        if (candidate.isEmpty())
            continue;
        list.addIfNotAlreadyThere (candidate);
        list.addIfNotAlreadyThere (percentEncode (candidate));
    }
    // If "abc" were masked before "x/abc", the line would keep "x/" in the clear.
    std::stable_sort (list.begin(), list.end(), [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });

    const std::lock_guard<std::mutex> held (logLock());
    secrets() = list;
}

juce::StringArray logSecrets()
{
    const std::lock_guard<std::mutex> held (logLock());
    return secrets();
}

void ffmpegLog (void* context, int level, const char* format, va_list arguments)
{
    if (auto* notes = threadNotes)
    {
        // Formatting uses up a va_list, and the same arguments may be needed again below, so
        // either pass works on a copy.
        va_list copy;
        va_copy (copy, arguments);
        note (*notes, context, level, format, copy);
        va_end (copy);
    }
    // The chattier lines are only ever noted, so they cost no formatting.
    if ((level & 0xff) > AV_LOG_WARNING)
        return;

    char line[1024];
    const std::lock_guard<std::mutex> held (logLock());
    // FFmpeg records here whether the next piece starts a new line, so the value has to last from
    // call to call.
    static int printPrefix = 1;
    va_list copy;
    va_copy (copy, arguments);
    av_log_format_line2 (context, level, format, copy, line, (int) sizeof (line), &printPrefix);
    va_end (copy);

    auto text = juce::String::fromUTF8 (line).trimEnd();
    for (const auto& secret : secrets())
        text = text.replace (secret, "***");

    if (text.isNotEmpty())
        juce::Logger::outputDebugString ("FFmpeg: " + text);
}

void installFFmpegLog()
{
    static std::once_flag installed;
    std::call_once (installed, [] { av_log_set_callback (ffmpegLog); });
}
} // namespace broadcast
