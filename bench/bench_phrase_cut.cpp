// An 8-bar groove phrase cut from a library track (decode of the section and
// the phrase WAV written), per format, against ffmpeg decoding the same
// section of the same file in the same run.

#include "Bench.h"
#include "ToneSource.h"
#include "app/AppState.h"
#include "platform/ChildProgram.h"
#include "sampler/studio/GroovePhrases.h"
#include "sampler/studio/SamplerStudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

int main()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tunelark-bench-phrase-cut");
    folder.deleteRecursively();
    folder.createDirectory();
    setenv ("TUNELARK_DATA", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    const auto source = bench::writeToneSource (folder);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        AppState state;
        auto& studio = state.samplerStudio();
        SamplerStudio::showMessage = [] (const juce::String& m) { std::printf ("  told: %s\n", m.toRawUTF8()); };

        const std::vector<std::pair<const char*, juce::StringArray>> formats{
            { "flac", { "-c:a", "flac" } },
            { "mp3", { "-c:a", "libmp3lame", "-b:a", "256k" } },
            { "m4a", { "-c:a", "aac", "-b:a", "256k" } },
        };
        // From bar 9 of a 120 BPM grid with its first beat at 0.5 s: 16.5 s to 32.5 s.
        const double start = 16.5, length = 16.0;

        for (const auto& [extension, arguments] : formats)
        {
            const auto file = folder.getChildFile (juce::String ("bench.") + extension);
            juce::StringArray command{ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", source.getFullPathName() };
            command.addArray (arguments);
            command.add (file.getFullPathName());
            tunelark::ChildProgram encoder;
            encoder.start (command, 0);
            encoder.waitForProcessToFinish (-1);

            tunelark::Track track;
            track.id = juce::String ("bench-") + extension;
            track.title = "Bench";
            track.path = file.getFullPathName();
            track.bpm = 120;
            track.firstBeat = 0.5;
            state.library.tracks.push_back (track);

            bool made = true;
            const auto ours =
                bench::measure (5,
                                [&]
                                {
                                    made = made && groovephrases::makePhraseFromTrack (studio, track.id, std::nullopt, 3, 9).isNotEmpty();
                                    studio.phraseCache.clear();
                                });
            const auto peer =
                bench::measureProgram (5, { "ffmpeg", "-nostdin", "-loglevel", "error", "-ss", juce::String (start), "-t",
                                            juce::String (length), "-i", file.getFullPathName(), "-f", "f32le", "-y", "/dev/null" });
            std::printf ("%-5s 8-bar cut: ours %7.1f ms (CPU %7.1f ms)   ffmpeg section decode %7.1f ms   time ratio ours/ffmpeg %.2f%s\n",
                         extension, ours.wallSeconds * 1000, ours.cpuSeconds * 1000, peer * 1000, ours.wallSeconds / peer,
                         made ? "" : "   (a cut failed)");
        }
    } // the state saves its documents as it goes: only then is the folder removed
    folder.deleteRecursively();
    return 0;
}
