// Known faults in code we don't own, kept out of the sanitizer reports so
// that what they report is ours.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    // JUCE 7's JACK device rewrites its active-channel sets on the opening
    // thread after the JACK server has started calling its process function,
    // which reads them unguarded.
    // TSan can't always rebuild the opening thread's side of that race, so
    // the reading side is named too.
    // GLib and GIO, under the keyring calls, are not built for TSan: it can't
    // see their own locks and reports the hand-overs between their D-Bus
    // worker thread and the caller as races.
    // ONNX Runtime is not built for TSan either: its intra-op threads hand
    // memory to each other through its own atomics, which TSan can't see.
    return "race:juce::JackAudioIODevice::updateActivePorts\n"
           "race:juce::JackAudioIODevice::process\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libsecret-1.so\n"
           "race:libonnxruntime.so.1\n";
}
#endif
