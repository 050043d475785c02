#pragma once

#include <juce_core/juce_core.h>

#include <cstdarg>

namespace broadcast
{
// FFmpeg's log callback for everything of the broadcast: warnings and errors
// go to the debug output as "FFmpeg: " + line, with every secret of the
// current broadcast replaced by "***"; information and chattier lines are dropped.
void ffmpegLog (void* context, int level, const char* format, va_list arguments);

// Installs ffmpegLog once per process, whoever asks first.
void installFFmpegLog();

// Replaces the texts that never appear in forwarded lines: each candidate
// and its URL-escaped form, longest first so an address is masked before
// the key inside it. Empty candidates are ignored.
void setLogSecrets (const juce::StringArray& candidates);

// A copy of the current list, longest first.
juce::StringArray logSecrets();

// What FFmpeg said on one thread while it connected there, so that a failed
// connection can be told apart by what the server or the resolver answered.
struct ConnectNotes
{
    bool publishSent = false;   // the RTMP handshake went through and the key was offered
    bool resolveFailed = false; // the host name didn't resolve
    juce::String serverError;   // an RTMP error status, as the server described it
};

// Notes what FFmpeg logs on the calling thread (every level) into notes,
// until called again with nullptr.
void noteConnectLines (ConnectNotes* notes);
} // namespace broadcast
