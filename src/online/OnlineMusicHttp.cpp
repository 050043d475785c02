/*
 * Carries out the HTTP requests for online music, with cancelling, and saves downloads to disk.
 * httpGet opens a stream, following redirects itself, and readAnswer, fetch, download and
 * downloadTrack consume what it returns. A RequestCanceller shared between threads holds the
 * streams in use, and each RegisteredStream takes itself off that list when it is destroyed, so
 * the canceller must outlive the streams. Both kinds of download write a ".part" file beside the
 * target through writeBody and rename it only once it is complete; download replaces an existing
 * target, while downloadTrack moves on to a numbered name.
 */
#include "online/OnlineMusic.h"
#include "library/LegalFileName.h"

#include "engine/CancelHook.h"
#include "engine/NamedThreadPool.h"
#include "interop/ImportedFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tunelark
{
//==============================================================================
bool RequestCanceller::add (juce::WebInputStream& stream)
{
    // Testing the flag and inserting happen under one lock, so a stream is either refused here or
    // seen by cancelAll; none can slip in between and go on uncancelled.
    const std::lock_guard<std::mutex> held (lock);
    if (cancelled)
        return false;
    streams.insert (&stream);
    return true;
}

// Harmless for a stream that add refused, since erasing an absent pointer does nothing. While
// cancelAll is running this waits for the lock, which keeps the stream alive until its cancel()
// has returned.
void RequestCanceller::remove (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> held (lock);
    streams.erase (&stream);
}

void RequestCanceller::cancelAll()
{
    // Under the lock, so no stream can be removed and freed while it is cancelled.
    const std::lock_guard<std::mutex> held (lock);
    // Set before the streams are cancelled and left set, so a request that starts its next
    // redirect hop afterwards is refused by add.
    cancelled = true;
    for (auto* stream : streams)
        stream->cancel();
}

bool RequestCanceller::isCancelled() const
{
    const std::lock_guard<std::mutex> held (lock);
    return cancelled;
}


namespace OnlineMusic
{
    namespace
    {
        constexpr int readBlockBytes = 65536;
        constexpr size_t writeBufferBytes = 16384;
        constexpr int maxNameChars = 128;
        // In bytes, not characters: 250 in UTF-8, which a name in a non-Latin script reaches well
        // before maxNameChars.
        constexpr int maxNameBytes = 255 - 5; // what the file system takes in one name, less ".part"

        const juce::String notWebLink{ "The catalogue sent an address that isn't a web link." };
        const juce::String cancelledText{ "The request was cancelled." };
        const juce::String diskFull{ "Couldn't save the download (disk full?)." };

        // The result is for messages. After the scheme, "host:8080/a" is cut at the first colon or
        // slash and gives "host"; text without "://" gives an empty string.
        juce::String hostOf (const juce::String& url)
        {
            const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
            const auto end = rest.indexOfAnyOf ("/:");
            return end < 0 ? rest : rest.substring (0, end);
        }

        bool isRedirect (int status)
        {
            return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        }

        // A request that its canceller can abort, from connecting until the
        // stream is destroyed; so can a stop of the pool job or the thread
        // that waits on it.
        class RegisteredStream : public juce::WebInputStream
        {
        public:
            RegisteredStream (const juce::URL& url, bool post, RequestCanceller* c) : juce::WebInputStream (url, post), canceller (c) {}
            // Runs before the base class is torn down, so the canceller never holds a pointer to a
            // half-destroyed stream.
            ~RegisteredStream() override
            {
                if (canceller != nullptr)
                    canceller->remove (*this);
            }

        private:
            // Not owned, and may be null for a request that nobody else can cancel.
            RequestCanceller* canceller;
            CancelHook stopHook{ [this] { cancel(); } };
        };

        bool brokeOff (juce::InputStream& stream)
        {
            // Only a web stream can tell a broken transfer from a normal end; for any other kind
            // of stream the answer is false.
            const auto* web = dynamic_cast<juce::WebInputStream*> (&stream);
            return web != nullptr && web->isError();
        }

        // Whether anything, a dangling link included, has this name.
        bool nameTaken (const juce::File& file)
        {
            struct stat info;
            return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
        }

        // Opens a file that must not exist yet; a link of that name counts as
        // existing and is never followed.
        int createNew (const juce::File& file)
        {
            return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        }

        // Moves from onto to unless to exists. Returns false with errno
        // EEXIST when the name is taken.
        bool renameNoReplace (const juce::File& from, const juce::File& to)
        {
            // getFullPathName returns a reference to the File's own string, so these pointers stay
            // valid for as long as from and to do.
            const auto* source = from.getFullPathName().toRawUTF8();
            const auto* destination = to.getFullPathName().toRawUTF8();
            if (::renameat2 (AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0)
                return true;
            // EINVAL and ENOSYS mean that the flag or the call isn't supported. Any other error is
            // final and stays in errno for the caller, which tells a taken name from a real
            // failure by it.
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            // A file system without that flag: a hard link refuses a taken name the same way.
            if (::link (source, destination) == 0)
            {
                ::unlink (source);
                return true;
            }
            if (errno == EEXIST)
                return false;
            if (nameTaken (to))
            {
                // Set by hand, because the successful lstat in nameTaken leaves errno with the
                // value from the failed link.
                errno = EEXIST;
                return false;
            }
            // Reached where hard links fail for a reason other than a taken name, as on file
            // systems that don't have them.
            return ::rename (source, destination) == 0;
        }

        // The part file's writer: a small buffer in front of the descriptor,
        // every write error reported.
        class PartWriter
        {
        public:
            // Takes over the descriptor: it is closed by close(), or by the destructor if close()
            // was never called.
            explicit PartWriter (int descriptor) : fd (descriptor), buffer (writeBufferBytes) {}
            ~PartWriter()
            {
                if (fd >= 0)
                    ::close (fd);
            }

            // With 10000 bytes waiting, 8000 more would make 18000, over the 16384 that fit, so
            // the buffer is flushed first and then holds 8000.
            bool write (const char* data, size_t size)
            {
                if (used + size > writeBufferBytes && !flush())
                    return false;
                // A piece this large skips the buffer. Order is kept, because anything still
                // waiting would have pushed the sum over the limit and been flushed above.
                if (size >= writeBufferBytes)
                    return writeAll (data, size);
                std::memcpy (buffer.get() + used, data, size);
                used += size;
                return true;
            }

            bool close()
            {
                // Both steps run even if the flush fails, so the descriptor is not leaked. The
                // result of close counts too, as some file systems report a failed write only
                // then.
                const auto flushed = flush();
                const auto closed = ::close (fd) == 0;
                // Keeps the destructor from closing the number again, which could by then belong
                // to another open file.
                fd = -1;
                return flushed && closed;
            }

        private:
            bool flush()
            {
                const auto ok = writeAll (buffer.get(), used);
                // Emptied even after a failure, so the close() that follows in the error path
                // doesn't try to write the same bytes again.
                used = 0;
                return ok;
            }

            bool writeAll (const char* data, size_t size)
            {
                while (size > 0)
                {
                    const auto n = ::write (fd, data, size);
                    // Interrupted by a signal before anything was written; the same bytes are
                    // tried again.
                    if (n < 0 && errno == EINTR)
                        continue;
                    // Zero counts as a failure too, since repeating a write that makes no progress
                    // could loop forever.
                    if (n <= 0)
                        return false;
                    // A write may take only part of the data; the loop goes on with the remainder.
                    data += n;
                    size -= (size_t) n;
                }
                return true;
            }

            int fd;
            juce::HeapBlock<char> buffer;
            size_t used = 0;
        };

        // Streams the body into the part file that fd has open. Any failure
        // closes and removes the part file before it is thrown.
        void writeBody (juce::InputStream& stream, int fd, const juce::File& part, juce::int64 maxBytes,
                        const std::function<bool()>& shouldCancel)
        {
            // From here on the descriptor belongs to out, and callers must not close it
            // themselves.
            PartWriter out (fd);
            const auto fail = [&] (const juce::String& message)
            {
                // Also reached after close() has already run. The buffer is then empty and the
                // descriptor -1, so the second call changes nothing on disk.
                out.close();
                ::unlink (part.getFullPathName().toRawUTF8());
                throw OnlineMusicError (message);
            };

            juce::HeapBlock<char> block (readBlockBytes);
            juce::int64 total = 0;
            auto capped = false;
            while (!stream.isExhausted())
            {
                if (shouldCancel && shouldCancel())
                    fail ("Cancelled");
                const auto got = stream.read (block.get(), readBlockBytes);
                if (got < 0)
                    break;
                // Nothing arrived this time, which isn't the end; going round again also asks
                // shouldCancel once more.
                if (got == 0)
                    continue;
                if (!out.write (block.get(), (size_t) got))
                    fail (diskFull);
                total += got;
                // Zero means no limit. The test comes after a whole block is written, so the file
                // may run past maxBytes by less than one block: with a limit of 100000, two full
                // reads leave 131072 bytes.
                if (maxBytes != 0 && total >= maxBytes)
                {
                    capped = true;
                    break;
                }
            }

            // A transfer that broke off would otherwise be saved as if whole.
            if (!capped && brokeOff (stream))
                fail ("The download broke off before it was complete.");
            // Closing flushes the last bytes, so a full disk may show only here. It has to succeed
            // before the caller renames the part file.
            if (!out.close())
                fail (diskFull);
            if (total == 0)
                fail ("The download was empty.");
        }

        juce::File fileIn (const juce::File& folder, const juce::String& name)
        {
            auto path = folder.getFullPathName();
            // The root folder already ends in a slash; other folders need one added.
            if (!path.endsWithChar ('/'))
                path << '/';
            const juce::File file (path + name);
            // Refuses a name that would land elsewhere. "a/b" makes a file whose parent is the
            // subfolder "a" and not the folder asked for.
            if (file.getParentDirectory() != folder || file.getFileName() != name)
                throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());
            return file;
        }

        juce::File partFileOf (const juce::File& target)
        {
            // Next to the target, so the final rename stays within one file system. The five
            // characters added are the ones maxNameBytes leaves room for.
            return juce::File (target.getFullPathName() + ".part");
        }
    } // namespace

    // A Location header against the address that sent it. Anything with a
    // scheme of its own is taken as it stands (and refused later unless it
    // is a web address).
    juce::String resolveLocation (const juce::String& base, const juce::String& location)
    {
        const auto loc = location.trim();
        // A colon marks a scheme only if it comes before any slash, question mark or hash:
        // "mailto:x" has one, while the colon in "a/b:c" is part of a path.
        const auto colon = loc.indexOfChar (':');
        const auto firstSeparator = loc.indexOfAnyOf ("/?#");
        if (colon > 0 && (firstSeparator < 0 || colon < firstSeparator))
            return loc;

        const auto scheme = base.upToFirstOccurrenceOf ("://", false, false);
        const auto afterScheme = base.fromFirstOccurrenceOf ("://", false, false);
        const auto authorityEnd = afterScheme.indexOfAnyOf ("/?#");
        const auto origin = scheme + "://" + (authorityEnd < 0 ? afterScheme : afterScheme.substring (0, authorityEnd));
        // Names a new host but no scheme, so it takes over the scheme of the base.
        if (loc.startsWith ("//"))
            return scheme + ":" + loc;
        if (loc.startsWithChar ('/'))
            return origin + loc;

        const auto withoutFragment = base.upToFirstOccurrenceOf ("#", false, false);
        const auto withoutQuery = withoutFragment.upToFirstOccurrenceOf ("?", false, false);
        // A bare query replaces the old one and keeps the path: from a base path "/a/b?x=1",
        // "?y=2" leads to "/a/b?y=2".
        if (loc.startsWithChar ('?'))
            return withoutQuery + loc;
        const auto path = withoutQuery.substring (origin.length());
        // Replaces whatever follows the last slash of the path: "/a/b" with "c" gives "/a/c". A
        // base without any path gets the slash that has to separate host and name.
        return origin + path.upToLastOccurrenceOf ("/", true, false) + (path.containsChar ('/') ? "" : "/") + loc;
    }

    //==============================================================================
    bool isWebAddress (const juce::String& url)
    {
        // Without "://" this is the whole text, so a bare "http" passes the scheme test and is
        // turned down by the next one, which wants something after the separator.
        const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        if (scheme != "http" && scheme != "https")
            return false;
        if (url.fromFirstOccurrenceOf ("://", false, false).isEmpty())
            return false;
        for (auto p = url.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Spaces, line breaks and other control characters can't stand in an address that is
            // sent as part of a request line.
            if (c <= 0x20 || c == 0x7f)
                return false;
        }
        return true;
    }

    bool isSuccessStatus (int status)
    {
        // Zero stands for no HTTP status at all. It passes here, and httpGet then decides by the
        // connection and the stream's error state.
        return status == 0 || (status >= 200 && status <= 299);
    }

    // Puts a Retry-After value into words, or returns an empty string if it can't be read. Seconds
    // are handled directly; a date is turned into seconds from now and goes through the same
    // wording if it is less than two hours away.
    juce::String whenToTryAgain (const juce::String& retryAfter, juce::Time now)
    {
        const auto value = retryAfter.trim();
        if (value.isEmpty())
            return {};
        if (value.containsOnly ("0123456789"))
        {
            // Nine digits, at most 999999999, fit an int with room for the rounding below.
            if (value.length() > 9)
                return {};
            const auto seconds = value.getIntValue();
            if (seconds <= 1)
                return "in a moment";
            if (seconds < 120)
                return "in " + juce::String (seconds) + " seconds";
            // Rounds up, so nobody is told to return too early: 121 seconds give (121 + 59) / 60 =
            // 3 minutes, and 7200 seconds give 2 hours.
            if (seconds < 7200)
                return "in " + juce::String ((seconds + 59) / 60) + " minutes";
            return "in " + juce::String ((seconds + 3599) / 3600) + " hours";
        }
        // An HTTP date, "Wed, 21 Oct 2015 07:28:00 GMT"; parsed by hand, since it is always in GMT.
        const auto parts = juce::StringArray::fromTokens (value.fromFirstOccurrenceOf (",", false, false), " ", "");
        // Drops the empty tokens that the space after the comma leaves, so the five words are day,
        // month, year, clock and zone.
        juce::StringArray words;
        for (const auto& p : parts)
            if (p.isNotEmpty())
                words.add (p);
        static const char* const months[]{ "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        if (words.size() != 5 || words[4] != "GMT")
            return {};
        int month = -1;
        // Counts from zero, as juce::Time expects: "Oct" becomes 9.
        for (int m = 0; m < 12; ++m)
            if (words[1] == months[m])
                month = m;
        const auto clock = juce::StringArray::fromTokens (words[3], ":", "");
        if (month < 0 || clock.size() != 3 || !words[0].containsOnly ("0123456789") || !words[2].containsOnly ("0123456789"))
            return {};
        // The final false reads the fields as UTC rather than local time.
        const juce::Time at (words[2].getIntValue(), month, words[0].getIntValue(), clock[0].getIntValue(), clock[1].getIntValue(),
                             clock[2].getIntValue(), 0, false);
        const auto seconds = (at - now).inSeconds();
        // Goes one level deep at most, since the text passed on is all digits. A date in the past
        // is raised to 0 and reads "in a moment"; 5399.2 seconds round up to 5400 and read "in 90
        // minutes".
        if (seconds < 7200)
            return whenToTryAgain (juce::String ((juce::int64) std::max (0.0, std::ceil (seconds))), now);
        return "after " + at.toString (true, true, false, true);
    }

    // Returns a connected stream whose body hasn't been read, or throws. The stream stays
    // registered with the canceller after the return, so reading the body can be cancelled as
    // well.
    std::unique_ptr<juce::InputStream> httpGet (const juce::URL& url, bool parametersInBody, int timeoutMs,
                                                const juce::String& extraHeaders, RequestCanceller* canceller)
    {
        const auto headers = "User-Agent: " + userAgent + "\r\n" + extraHeaders;
        auto current = url;
        auto post = parametersInBody;

        // Redirects are followed here rather than inside the HTTP library, so
        // that every hop is checked to be a web address.
        for (int redirects = 0;; ++redirects)
        {
            const auto address = current.toString (!post);
            if (!isWebAddress (address))
                throw OnlineMusicError (notWebLink);

            // A new stream for each hop; the one before was destroyed, and so unregistered, at the
            // end of its turn of the loop.
            auto stream = std::make_unique<RegisteredStream> (current, post, canceller);
            if (canceller != nullptr && !canceller->add (*stream))
                throw OnlineMusicError (cancelledText);
            stream->withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
            const auto asked = juce::Time::getMillisecondCounterHiRes();
            const auto connected = stream->connect (nullptr);
            // Asked before the result is judged, because a cancelled connection also looks like a
            // failed one and would be reported as a network problem.
            if ((canceller != nullptr && canceller->isCancelled()) || NamedThreadPool::currentJobShouldExit() ||
                juce::Thread::currentThreadShouldExit())
                throw OnlineMusicError (cancelledText);
            // A negative code is treated like 0, meaning that no status was received.
            const auto status = std::max (0, stream->getStatusCode());

            // Once maxRedirects is reached, or if no Location came along, the redirect falls
            // through to the status test below and is reported as an unexpected answer.
            if (connected && isRedirect (status) && redirects < maxRedirects)
            {
                const auto location = stream->getResponseHeaders()["Location"].trim();
                if (location.isNotEmpty())
                {
                    const auto next = resolveLocation (address, location);
                    if (!isWebAddress (next))
                        throw OnlineMusicError (notWebLink);
                    // 307 and 308 repeat the request as it was; the others continue with a GET.
                    post = post && (status == 307 || status == 308);
                    current = post ? juce::URL::createWithoutParsing (next).withPOSTData (url.getPostDataAsMemoryBlock())
                                   : juce::URL::createWithoutParsing (next);
                    continue;
                }
            }

            if ((status == 429 || status == 503) && connected)
            {
                const auto when = whenToTryAgain (stream->getResponseHeaders()["Retry-After"], juce::Time::getCurrentTime());
                // Without a usable time, a 429 or 503 is reported by its number like any other bad
                // status.
                if (when.isNotEmpty())
                    throw CatalogueUnavailable (hostOf (address), when);
            }
            if (!isSuccessStatus (status))
                unexpected ("HTTP " + juce::String (status));
            if (!connected || (status == 0 && stream->isError()))
            {
                // A refused or unknown host fails at once; one that took the
                // request and then said nothing runs into the time-out.
                if (timeoutMs > 0 && juce::Time::getMillisecondCounterHiRes() - asked >= 0.9 * timeoutMs)
                    throw CatalogueUnavailable (hostOf (address), {});
                throw OnlineMusicError ("Couldn't connect to " + hostOf (address) + ". Check your internet connection.");
            }
            return stream;
        }
    }

    juce::String readAnswer (juce::InputStream& stream, const juce::String& url)
    {
        const juce::String tooLarge{ "The catalogue's answer was too large to read." };
        // Saves reading a body that announces itself as too large. The length may be unknown or
        // wrong, so the loop below counts for itself as well.
        if (stream.getTotalLength() > maxFetchBytes)
            throw OnlineMusicError (tooLarge);

        juce::MemoryOutputStream body;
        juce::HeapBlock<char> block (readBlockBytes);
        while (!stream.isExhausted())
        {
            const auto got = stream.read (block.get(), readBlockBytes);
            if (got < 0)
                break;
            // Tested before the block is added, so the body never grows beyond the limit.
            if (body.getDataSize() + (size_t) got > (size_t) maxFetchBytes)
                throw OnlineMusicError (tooLarge);
            body.write (block.get(), (size_t) got);
        }
        if (brokeOff (stream))
            throw OnlineMusicError ("The connection to " + hostOf (url) + " broke off before the answer was complete.");

        // A server or proxy may answer in another encoding, or with junk.
        return Interop::repairedText (body.getData(), body.getDataSize());
    }

    // For content that can be done without: an empty address, a stopped thread and any
    // OnlineMusicError all give an empty block instead of an exception.
    juce::MemoryBlock fetch (const juce::String& url, int timeoutMs, RequestCanceller* canceller)
    {
        if (url.isEmpty())
            return {};
        try
        {
            auto stream = httpGet (juce::URL::createWithoutParsing (url), false, timeoutMs, {}, canceller);
            juce::MemoryOutputStream body;
            juce::HeapBlock<char> block (readBlockBytes);
            while (body.getDataSize() < (size_t) maxFetchBytes && !stream->isExhausted())
            {
                if (juce::Thread::currentThreadShouldExit())
                    return {};
                // Asks for no more than still fits, so the body ends exactly at the limit.
                const auto wanted = (int) std::min<size_t> (readBlockBytes, (size_t) maxFetchBytes - body.getDataSize());
                const auto got = stream->read (block.get(), wanted);
                if (got < 0)
                    break;
                body.write (block.get(), (size_t) got);
            }
            // A body cut at the limit is kept; one that broke off is nothing.
            if (body.getDataSize() < (size_t) maxFetchBytes && brokeOff (*stream))
                return {};
            return body.getMemoryBlock();
        }
        catch (const OnlineMusicError&)
        {
            return {};
        }
    }

    //==============================================================================
    void download (const juce::String& url, const juce::File& target, juce::int64 maxBytes, const std::function<bool()>& shouldCancel,
                   int timeoutMs, RequestCanceller* canceller)
    {
        // The request comes first, so if it fails neither the folder nor an earlier part file has
        // been touched.
        auto stream = httpGet (juce::URL::createWithoutParsing (url), false, timeoutMs, {}, canceller);

        const auto folder = target.getParentDirectory();
        folder.createDirectory();
        const auto part = partFileOf (target);
        ::unlink (part.getFullPathName().toRawUTF8()); // a leftover of an earlier attempt; a link goes, never its target
        const auto fd = createNew (part);
        if (fd < 0)
            throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());

        writeBody (*stream, fd, part, maxBytes, shouldCancel);

        // One step: the old target stays whole until the new one replaces it.
        if (::rename (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            throw OnlineMusicError ("Couldn't save " + target.getFileName());
    }

    // Builds "artist - title.ext" for n = 1 and "artist - title 2.ext" for n = 2. Slashes and
    // colons become dashes first, so a title can't introduce a folder.
    juce::String trackFileName (const OnlineTrack& track, int n)
    {
        auto base = tunelark::legalFileName ((track.artist + " - " + track.title).replaceCharacters ("/:", "--")).trim();
        // Losing its dots and kept to 16 characters, the extension can't use up the space the loop
        // below shares out.
        const auto extension = tunelark::legalFileName (track.format).removeCharacters (".").substring (0, 16);
        const auto suffix = (n > 1 ? " " + juce::String (n) : juce::String()) + "." + extension;
        // The title gives way, so that a numbered name never loses its number.
        while (base.isNotEmpty() &&
               (base.length() + suffix.length() > maxNameChars || (base + suffix).getNumBytesAsUTF8() > (size_t) maxNameBytes))
            base = base.dropLastCharacters (1).trimEnd();
        return base + suffix;
    }

    juce::File downloadTrack (const OnlineTrack& track, const juce::File& folder, const std::function<bool()>& shouldCancel, int timeoutMs,
                              RequestCanceller* canceller)
    {
        if (track.downloadUrl.isEmpty())
            throw OnlineMusicError ("The artist doesn't allow downloads of this track.");

        // Connects before a name is claimed, so a refused request leaves no part file behind.
        auto stream = httpGet (juce::URL::createWithoutParsing (track.downloadUrl), false, timeoutMs, {}, canceller);
        folder.createDirectory();

        // Claim a name by creating its part file new: two downloads of one
        // track can never share a part file or delete each other's data.
        int n = 1;
        juce::File target, part;
        int fd = -1;
        for (;; ++n)
        {
            target = fileIn (folder, trackFileName (track, n));
            part = partFileOf (target);
            if (nameTaken (target) || nameTaken (part))
                continue;
            fd = createNew (part);
            if (fd < 0)
            {
                // Someone else created the part file after the test above; that name is theirs, so
                // the next number is tried.
                if (errno == EEXIST)
                    continue;
                throw OnlineMusicError ("Couldn't write to " + folder.getFullPathName());
            }
            // Another download may have finished this name just before.
            if (nameTaken (target))
            {
                ::close (fd);
                ::unlink (part.getFullPathName().toRawUTF8());
                continue;
            }
            break;
        }

        // Zero for no limit: a track is saved whole. If this throws, the part file is already gone
        // and the name is free again.
        writeBody (*stream, fd, part, 0, shouldCancel);

        // Never over another file: a name taken meanwhile moves on to the next number.
        for (auto first = true;; first = false, ++n)
        {
            // The first turn tries the name that was claimed. Later turns change only the target,
            // while the data stays in the part file it was written to: if "X.mp3" has appeared
            // meanwhile, "X.mp3.part" becomes "X 2.mp3".
            if (!first)
            {
                target = fileIn (folder, trackFileName (track, n));
                // A part file under the new name means that another download has claimed it, so it
                // is passed over as well.
                if (nameTaken (target) || nameTaken (partFileOf (target)))
                    continue;
            }
            if (renameNoReplace (part, target))
                return target;
            if (errno != EEXIST)
                throw OnlineMusicError ("Couldn't save " + target.getFileName());
        }
    }
} // namespace OnlineMusic
} // namespace tunelark
