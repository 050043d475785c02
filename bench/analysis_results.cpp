// Prints everything a track's analysis keeps, for comparing two builds: run
// it before and after a change to the analysis and diff the outputs. Numbers
// come out as hexadecimal floats, so any change to a stored bit shows; the
// overview is given as the hash of its cache file's bytes.
//
// Usage: analysis_results [--clicks FOLDER] FILE_OR_FOLDER...
//   --clicks FOLDER  first writes bench_analysis's click tracks into FOLDER
// Folders are searched for audio files, which are analysed in name order.

#include "ClickTracks.h"

#include "library/EnergySections.h"
#include "library/TrackAnalysis.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::String hex (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a", value);
    return text;
}

juce::String describe (const juce::File& file, const juce::File& scratch)
{
    const auto waveformFile = scratch.getChildFile ("overview.bin");
    waveformFile.deleteFile();
    const auto result = tunelark::analyseTrack ("comparison", file, waveformFile);
    if (!result)
        return "stopped";
    if (!result->analysis)
        return "not decoded";
    const auto& a = *result->analysis;
    juce::StringArray parts;
    parts.add ("duration " + hex (a.duration));
    parts.add (a.grid ? "bpm " + hex (a.grid->bpm) + " first " + hex (a.grid->firstBeat) : juce::String ("no grid"));
    parts.add (a.key ? "key " + juce::String (a.key->pitchClass) + (a.key->minor ? "m" : "M") : juce::String ("no key"));
    parts.add ("energy " + hex (a.energy));
    juce::String anchors ("anchors");
    for (const auto& [beat, seconds] : result->anchors)
        anchors << " " << hex (beat) << "@" << hex (seconds);
    parts.add (anchors);
    juce::String sections ("sections");
    for (const auto& section : result->sections)
        sections << " " << section.label << "@" << hex (section.seconds);
    parts.add (sections);
    juce::MemoryBlock bytes;
    waveformFile.loadFileAsData (bytes);
    parts.add ("overview " + juce::String (a.waveform.size()) + " points " + juce::SHA256 (bytes).toHexString().substring (0, 16));
    return parts.joinIntoString ("\n  ");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Cover art goes to a folder of our own, never the user's.
    const auto scratch = juce::File::createTempFile ("analysis-results");
    scratch.createDirectory();
    setenv ("TUNELARK_DATA", scratch.getFullPathName().toRawUTF8(), 1);

    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--clicks" && i + 1 < argc)
        {
            const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]));
            folder.createDirectory();
            for (const auto& source : bench::clickTrackSources())
            {
                const auto file = folder.getChildFile (source.name.replaceCharacter (' ', '_') + ".wav");
                if (!bench::writeFile (file, bench::makeTrack (source), source.sampleRate))
                    std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
            }
            files.add (folder);
            continue;
        }
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }

    juce::Array<juce::File> audio;
    for (const auto& file : files)
    {
        if (file.isDirectory())
        {
            juce::Array<juce::File> found;
            file.findChildFiles (found, juce::File::findFiles, true, "*.wav;*.mp3;*.ogg;*.flac;*.aif;*.aiff;*.m4a;*.opus");
            found.sort();
            audio.addArray (found);
        }
        else
            audio.add (file);
    }

    if (audio.isEmpty())
        std::printf ("usage: analysis_results [--clicks FOLDER] FILE_OR_FOLDER...\n");
    for (const auto& file : audio)
        std::printf ("%s\n  %s\n", file.getFileName().toRawUTF8(), describe (file, scratch).toRawUTF8());
    scratch.deleteRecursively();
    return 0;
}
