// Known faults in code we don't own, kept out of the sanitizer reports so
// that what they report is ours.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    // JUCE 7's JACK device rewrites its active-channel sets on the opening
    // thread after the JACK server has started calling its process function,
    // which reads them unguarded. Only that function is named: a race
    // anywhere below the JACK callback is the audio code's own and shows.
    // GLib, GIO, libsecret (under the keyring calls) and ONNX Runtime are not
    // built for TSan: it can't see their own locks and atomics, so what their
    // code hands between its threads looks like races. Only the accesses
    // their own code makes, through the functions TSan intercepts (memcpy,
    // free, ...), are left out; a race in our code with such a frame further
    // down its stack still shows.
    return "race:juce::JackAudioIODevice::updateActivePorts\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libgio-2.0.so\n"
           "called_from_lib:libsecret-1.so\n"
           "called_from_lib:libonnxruntime.so.1\n"
           // GLib's reader-writer lock, taken through the real-time guard's
           // lock hooks, so the call comes from our hook and not from GLib:
           // TSan can't follow GLib's own hand-over of it.
           "mutex:g_rw_lock_reader_lock\n";
}
#endif
