// Recordings a crash or a kill left unfinished are finished at the next start.

#include "decks/RecordingRecovery.h"

#include "engine/RecordingWriter.h"
#include "library/DataFolder.h"
#include "library/FolderEntries.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tunelark
{
namespace
{
    // Compares four bytes and no more, because the ids read from a file have no terminating zero.
    bool isId (const char* id, const char* expected) { return std::memcmp (id, expected, 4) == 0; }
} // namespace

// One pass over the chunks finds where the samples start, how long a frame is and where padding
// lies. The sizes are then worked out from the file's length, not from the stored fields, and
// written in place, so no sample moves. The reading stream is closed before the file is cut and
// reopened for writing.
bool bringWavHeaderUpToDate (const juce::File& file)
{
    juce::int64 total = file.getSize();
    // -1 stands for a chunk that hasn't been met.
    juce::int64 dataSizeAt = -1, dataStart = -1, junkAt = -1;
    juce::uint32 junkSize = 0;
    int blockAlign = 0;
    {
        juce::FileInputStream in (file);
        if (!in.openedOk() || total < 12)
            return false;
        char id[4];
        in.read (id, 4);
        if (!isId (id, "RIFF") && !isId (id, "RF64"))
            return false;
        // The stored RIFF size is passed over unread, since it is one of the values replaced
        // below.
        in.readInt();
        in.read (id, 4);
        if (!isId (id, "WAVE"))
            return false;

        // A chunk header takes 8 bytes, so a shorter rest at the end of the file isn't read as
        // one.
        for (juce::int64 pos = 12; pos + 8 <= total;)
        {
            in.setPosition (pos);
            in.read (id, 4);
            // Unsigned, so a size of 2 GB or more doesn't turn negative and send pos backwards.
            const auto size = (juce::uint32) in.readInt();
            if (isId (id, "data"))
            {
                // The walk ends here whatever size the chunk states: all that follows counts as
                // samples. The format and any padding must therefore come before it.
                dataSizeAt = pos + 4;
                dataStart = pos + 8;
                break;
            }
            if (isId (id, "fmt ") && size >= 16)
            {
                // The four fields before the block alignment are read only to step over them.
                in.readShort(); // format tag
                in.readShort(); // channels
                in.readInt();   // rate
                in.readInt();   // bytes per second
                blockAlign = (int) (juce::uint16) in.readShort();
            }
            else if ((isId (id, "JUNK") || isId (id, "ds64")) && junkAt < 0 && size >= 28)
            {
                // The first chunk with room for the 28 bytes of a ds64 is kept; a ds64 already
                // there serves as well.
                junkAt = pos;
                junkSize = size;
            }
            // Chunks start at even offsets: one of 5 bytes moves pos on by 8 + 5 + 1 = 14.
            pos += 8 + (juce::int64) size + (size & 1);
        }
    }
    // This also keeps the division below from dividing by zero.
    if (dataStart < 0 || blockAlign <= 0)
        return false;

    // With the samples at 44, frames of 4 bytes and a file of 1051 bytes, 1007 bytes are left, of
    // which 1004 are whole frames, so end is 1048. An odd data length gets a pad byte; if the file
    // lacks it, truncate lengthens the file by one zero byte.
    const auto data = (total - dataStart) / blockAlign * blockAlign;
    const auto end = dataStart + data + (data & 1);
    if (end != total && ::truncate (file.getFullPathName().toRawUTF8(), (off_t) end) != 0)
        return false;

    // JUCE opens an existing file without emptying it and stands at its end, hence the setPosition
    // calls before the writes.
    juce::FileOutputStream out (file);
    if (!out.openedOk())
        return false;
    // The RIFF size leaves out the id and the size field itself.
    const auto riffSize = end - 8;
    const bool rf64 = riffSize > 0xFFFFFFFFLL;
    // Returns before the first write, so the header isn't left half changed.
    if (rf64 && junkAt < 0)
        return false;

    out.setPosition (0);
    out.write (rf64 ? "RF64" : "RIFF", 4);
    out.writeInt (rf64 ? -1 : (int) (juce::uint32) riffSize);
    if (rf64)
    {
        // The padding chunk becomes ds64 and what is left of it stays padding.
        out.setPosition (junkAt);
        out.write ("ds64", 4);
        out.writeInt (28);
        // Three 64-bit values and a 32-bit one make up the 28 bytes announced above.
        out.writeInt64 (riffSize);
        out.writeInt64 (data);
        out.writeInt64 (0);
        out.writeInt (0);
        // What is left needs 8 bytes for a header of its own. Of 52 bytes, 28 + 8 are used and 16
        // stay as padding, so the next chunk keeps its place.
        if (junkSize >= 28 + 8)
        {
            out.write ("JUNK", 4);
            out.writeInt ((int) (junkSize - 28 - 8));
        }
    }
    out.setPosition (dataSizeAt);
    out.writeInt (rf64 ? -1 : (int) (juce::uint32) data);
    // Flushed first, so that the status covers the bytes still in the buffer.
    out.flush();
    return out.getStatus().wasOk();
}

// Only the last extension is replaced: "set.partial.wav" gives "set.partial.txt".
juce::File partialTracklistFile (const juce::File& recording)
{
    return partialRecordingFile (recording).withFileExtension ("txt");
}

// The temporary file lies beside the target, as rename can't cross file systems.
bool writeTracklistFile (const juce::File& file, const juce::String& text)
{
    // CR LF is reduced to LF first, or its LF would get a second CR.
    const auto bytes = text.replace ("\r\n", "\n").replace ("\n", "\r\n").toStdString();
    const juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile); // removes what a failure leaves
    const auto path = temp.getFile().getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size())
    {
        // A write may take only part of the bytes; done carries the loop on from there.
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t) n;
    }
    // close comes first, so the descriptor is closed even after a short write, and an error it
    // reports counts as a failure.
    const bool whole = ::close (fd) == 0 && done == bytes.size();
    return whole && ::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

// The names are gathered first and the files renamed afterwards, so the folder doesn't change
// while it is read. A partial that can't be opened, locked or renamed keeps its name and is found
// again by a later call.
juce::StringArray recoverUnfinishedRecordings (const juce::File& folder, const juce::String& shownFolder)
{
    juce::StringArray told;
    const auto where = shownFolder.isNotEmpty() ? shownFolder : folder.getFullPathName();
    // What a kill left of a tracklist being replaced.
    removeStaleHiddenTemporaryFiles (folder);
    // The folder sits among the user's music, where any names may be; ours
    // are text.
    juce::Array<juce::File> partials;
    forEachEntry (folder,
                  [&partials] (const FolderEntry& entry)
                  {
                      if (entry.isText && !entry.isFolder)
                          if (const auto file = entry.file(); file.getFileName().endsWith (".partial.wav"))
                              partials.add (file);
                      return true;
                  });
    partials.sort(); // told in the order of their names, which start with their dates
    for (const auto& partial : partials)
    {
        // Opened only to carry the lock, which must last until the renames are done. It meets the
        // lock holdRecording takes, even one held by this same process.
        const auto fd = ::open (partial.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A recording another instance is still writing is its own.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (fd);
            continue;
        }

        // Read before the header is mended, since writing to the file changes this time.
        const auto when = partial.getLastModificationTime();
        const auto base = partial.getFileName().dropLastCharacters ((int) std::strlen (".partial.wav"));
        const auto tracklist = partial.withFileExtension ("txt");
        const bool hasTracklist = tracklist.existsAsFile();
        // Numbered as a new set that meets a taken name is; the tracklist's
        // name is free too, so no older tracklist is written over.
        auto finished = folder.getChildFile (base + ".wav");
        // If "set.wav" is taken, "set_2.wav" is tried next, then "set_3.wav".
        for (int n = 2; finished.exists() || (hasTracklist && finished.withFileExtension ("txt").exists()); ++n)
            finished = folder.getChildFile (base + "_" + juce::String (n) + ".wav");

        if (!bringWavHeaderUpToDate (partial))
            std::printf ("[decks] %s is not a WAV whose header could be mended; it is renamed as it is\n",
                         partial.getFullPathName().toRawUTF8());
        if (partial.moveFileTo (finished))
        {
            // The tracklist follows only once the recording has its new name.
            const bool listed = hasTracklist && tracklist.moveFileTo (finished.withFileExtension ("txt"));
            told.add ("A recording from " + when.formatted ("%Y-%m-%d %H:%M") + " was recovered: " + finished.getFileName() +
                      (listed ? " and its tracklist are in " : " is in ") + where + ".");
            std::printf ("[decks] recovered the unfinished recording %s%s\n", finished.getFullPathName().toRawUTF8(),
                         listed ? " with its tracklist" : "");
        }
        else
        {
            std::printf ("[decks] couldn't rename the unfinished recording %s\n", partial.getFullPathName().toRawUTF8());
        }
        std::fflush (stdout);
        ::close (fd);
    }
    return told;
}

// The open descriptor is the mark: the system drops the lock when it is closed or the process
// ends. The caller keeps the returned value and gives it to releaseRecording.
int holdRecording (const juce::File& partial)
{
    const auto fd = ::open (partial.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Takes the -1 of a failed hold and does nothing with it.
void releaseRecording (int hold)
{
    if (hold >= 0)
        ::close (hold);
}
} // namespace tunelark
