/*
 * Loads and saves JSON documents on disk and converts single values leniently. A save goes to a
 * temporary file that then takes the real file's place, so a failed write leaves the previous
 * document as it was. A load checks size, nesting and top-level type, and moves a file it can't
 * use aside under a new name so that the caller can start afresh. The value readers treat a
 * missing key differently from a key with an unsuitable value: only the first is sure to give the
 * fallback.
 */
#include "sampler/documents/SamplerDocument.h"

#include "interop/ImportedFiles.h"
#include "library/DataFolder.h"
#include "library/LibraryFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace tunelark::sampler
{
namespace
{
    constexpr size_t maxDocumentBytes = (size_t) 64 << 20;
    constexpr int maxNesting = 64;

    // Returns a phrase without a capital or full stop, because failed sets it inside a longer
    // sentence.
    juce::String reasonFor (int error)
    {
        switch (error)
        {
            case ENOSPC:
            case EFBIG:
            case EDQUOT:
                return "the drive is full";
            case EROFS:
                return "the drive is read-only";
            case EACCES:
            case EPERM:
                return "it isn't allowed to write there";
            default:
                return juce::String (std::strerror (error)).toLowerCase();
        }
    }

    DocumentSave failed (const juce::String& what, int error)
    {
        return { false, "Couldn't save " + what + ": " + reasonFor (error) + "." };
    }

    // One write may take only part of the data, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated. On failure errno is left for the caller to read.
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto wrote = ::write (fd, data, size);
            if (wrote < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += wrote;
            size -= (size_t) wrote;
        }
        return true;
    }

    // A rename is sure to outlast a power cut only once the folder itself is flushed. Failure is
    // ignored, as the rename has already taken place.
    void syncFolder (const juce::File& folder)
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    bool readWhole (const juce::File& file, std::string& bytes)
    {
        juce::FileInputStream in (file);
        if (!in.openedOk())
            return false;
        const auto size = in.getTotalLength();
        if (size < 0)
            return false;
        // An oversized file isn't loaded. One byte over the limit is enough for parseDocument to
        // refuse it, and returning true makes readDocument call the file damaged, not unreadable.
        if ((juce::uint64) size > maxDocumentBytes)
        {
            bytes.assign (maxDocumentBytes + 1, ' '); // refused by the parser's size rule
            return true;
        }
        bytes.resize ((size_t) size);
        // The size fits an int because of the limit above. A short read counts as failure.
        return size == 0 || in.read (bytes.data(), (int) size) == (int) size;
    }
} // namespace

std::string documentText (const juce::var& tree)
{
    // The framework's multi-line layout already ends lines with CR LF.
    juce::MemoryOutputStream text (1 << 16);
    juce::JSON::writeToStream (text, tree, false, 15);
    return text.toString().toStdString();
}

DocumentSave writeDocument (const juce::File& file, const juce::var& tree, const juce::String& what)
{
    const auto text = documentText (tree);
    const auto folder = file.getParentDirectory();
    // When errno holds no reason, EACCES stands in so that the message still gives one.
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return failed (what, errno != 0 ? errno : EACCES);

    // The temporary file lies beside the target, which keeps the rename below within one file
    // system.
    const juce::TemporaryFile temp (file); // removes what is left of it on the way out
    const auto path = temp.getFile().getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed (what, errno);

    // The data is flushed before the rename; otherwise a power cut could leave the real name on an
    // incomplete file.
    auto ok = writeAll (fd, text.data(), text.size()) && ::fsync (fd) == 0;
    // Kept now because close can overwrite errno. An error from close itself counts only if
    // nothing failed earlier.
    auto error = ok ? 0 : errno;
    if (::close (fd) != 0 && ok)
        ok = false, error = errno;
    if (!ok)
        return failed (what, error);

    if (::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return failed (what, errno);
    syncFolder (folder);
    return { true, {} };
}

// The result is emptied first and set only at the end, so a refused document leaves nothing
// half-read behind.
bool parseDocument (const std::string& bytes, juce::var& result)
{
    result = juce::var();
    if (bytes.size() > maxDocumentBytes)
        return false;
    const size_t bom = bytes.compare (0, 3, "\xef\xbb\xbf") == 0 ? 3 : 0;
    const auto* data = bytes.data() + bom;
    const auto size = bytes.size() - bom;
    std::string tamed;
    // Runs ahead of the JSON parser, so text refused here, with the nesting limit applied, doesn't
    // reach it.
    if (!tunelark::Interop::tameJson (data, size, tamed, maxNesting))
        return false;

    juce::var parsed;
    if (!juce::JSON::parse (tunelark::Interop::textFromBytes (tamed.data(), tamed.size()), parsed).wasOk())
        return false;
    // A bare number, text or null isn't accepted as a document.
    if (!parsed.isObject() && !parsed.isArray())
        return false;
    result = parsed;
    return true;
}

// A missing file is not damage: it returns an empty value with no message. Something at the path
// that isn't a regular file counts as unreadable.
DocumentRead readDocument (const juce::File& file, const juce::String& what, DocumentTop top)
{
    DocumentRead read;
    if (!file.exists())
        return read;

    std::string bytes;
    const auto readable = file.existsAsFile() && readWhole (file, bytes);
    if (readable && parseDocument (bytes, read.value) && (top == DocumentTop::objectOrArray || !read.value.isArray()))
        return read;

    // Parsing may have succeeded with a list where only an object is allowed, so the value is
    // cleared again.
    read.value = juce::var();
    read.damaged = true;
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    auto kept = file.getSiblingFile (file.getFileNameWithoutExtension() + " (damaged " + stamp + ")" + file.getFileExtension());
    // A second damaged file within the same second gets a new name and doesn't replace the first.
    if (kept.exists())
        kept = kept.getNonexistentSibling (false);

    if (::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) == 0)
    {
        syncFolder (file.getParentDirectory());
        read.keptAs = kept;
        read.message = "The file of " + what + (readable ? " was damaged" : " couldn't be read") + ". It was kept as \"" +
                       kept.getFileName() + "\", and " + what + " starts afresh.";
    }
    else
    {
        // The file stays in place here, so a later writeDocument to the same path would replace
        // it.
        read.message = "The file of " + what + " " + file.getFullPathName() + (readable ? " is damaged" : " couldn't be read") +
                       " and couldn't be set aside.";
    }
    std::printf ("[sampler] %s: %s\n", file.getFullPathName().toRawUTF8(), read.message.toRawUTF8());
    std::fflush (stdout);
    return read;
}

// The fallback is used only for a result that isn't finite; null, lists and objects give 0.
double readNumber (const juce::var& value, double fallback)
{
    double number = 0;
    if (value.isString())
        number = tunelark::Interop::leadingNumber (value.toString());
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        number = (double) value;
    return std::isfinite (number) ? number : fallback;
}

int readInteger (const juce::var& value, int fallback)
{
    if (value.isString())
        return tunelark::Interop::leadingInteger (value.toString());
    // NaN can't come from a usable value, so it marks the case where the caller's own fallback
    // applies.
    const auto number = readNumber (value, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite (number))
        return fallback;
    // Converting a double outside int's range is undefined, so such values stop at the limits:
    // 1e12 gives the largest int.
    if (number >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (number <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) number; // toward zero
}

// Text is judged without the fallback: "2" and "Yes" are true, "0" and "off" are false. Null is
// false even when the fallback is true.
bool readFlag (const juce::var& value, bool fallback)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return tunelark::Interop::leadingInteger (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }
    if (value.isObject() || value.isArray())
        return true;
    return readNumber (value, fallback ? 1.0 : 0.0) != 0;
}

namespace
{
    // Null means the key is missing, while a key holding null gives a pointer to an empty var. The
    // pointer belongs to the object and holds only while its properties stay unchanged.
    const juce::var* keyed (const juce::var& object, const juce::Identifier& key)
    {
        auto* dynamic = object.getDynamicObject();
        if (dynamic == nullptr)
            return nullptr;
        return dynamic->getProperties().getVarPointer (key);
    }
} // namespace

double readNumber (const juce::var& object, const juce::Identifier& key, double fallback)
{
    const auto* value = keyed (object, key);
    return value != nullptr ? readNumber (*value, fallback) : fallback;
}

int readInteger (const juce::var& object, const juce::Identifier& key, int fallback)
{
    const auto* value = keyed (object, key);
    return value != nullptr ? readInteger (*value, fallback) : fallback;
}

bool readFlag (const juce::var& object, const juce::Identifier& key, bool fallback)
{
    const auto* value = keyed (object, key);
    return value != nullptr ? readFlag (*value, fallback) : fallback;
}

// Numbers and booleans become text; null, lists and objects give an empty string.
juce::String readText (const juce::var& value)
{
    if (!(value.isString() || value.isDouble() || value.isInt() || value.isInt64() || value.isBool()))
        return {};
    return tunelark::joinSurrogateHalves (value.toString(), true); // a lone half can't be written back as UTF-8
}

// A refused name becomes empty and isn't repaired, so it can't turn into the name of some other
// file.
juce::String readFileName (const juce::var& value)
{
    const auto name = readText (value);
    return tunelark::isSafeFileNameComponent (name) ? name : juce::String();
}

juce::String writeFailureReason (int error)
{
    return reasonFor (error);
}
} // namespace tunelark::sampler
