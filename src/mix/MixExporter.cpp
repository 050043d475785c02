#include "mix/MixExporter.h"

namespace
{
// Replaces a file whole with the text, its line feeds turned into CR LF: the
// text goes to a temporary file beside it that is then moved over it.
bool replaceWithCrLf (const juce::File& target, const std::string& text)
{
    // A folder of that name is never replaced.
    if (target.isDirectory())
        return false;

    std::string bytes;
    bytes.reserve (text.size() + text.size() / 16);
    for (const auto ch : text)
    {
        if (ch == '\n')
            bytes += '\r';
        bytes += ch;
    }

    const juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (!out.openedOk() || !out.write (bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool MixExporter::writeCueAndTracklist (const juce::File& audioFile, const juce::String& mixTitle,
                                        const std::vector<tunelark::TracklistRow>& rows, const std::vector<double>& startTimes)
{
    const auto cue = tunelark::cueSheetText (audioFile.getFileName().toStdString(), mixTitle.toStdString(), rows, startTimes);
    if (!replaceWithCrLf (audioFile.withFileExtension ("cue"), cue))
        return false;
    return replaceWithCrLf (audioFile.withFileExtension ("txt"), tunelark::tracklistText (rows, startTimes));
}
