// The plug-in host's list and its scan. Each file the scan has not seen is
// loaded in a child process of this program, with a time limit, so that a
// plug-in that crashes or hangs while it is looked at is blacklisted instead
// of ending the program or holding the scan (and quitting) for ever.

#include "performance/PluginHost.h"

#include "app/Env.h"
#include "engine/DeckEngine.h"
#include "interop/RekordboxXml.h"
#include "performance/BuiltinEffects.h"
#include "platform/ChildProgram.h"

#include <algorithm>
#include <cstdio>

#include <dlfcn.h>
#include <sys/utsname.h>

namespace
{
void diagnostic (const juce::String& line)
{
    std::printf ("[zimo] %s\n", line.toRawUTF8());
    // Flushed at once, so a line is already out if the program dies right after it, even when
    // stdout goes to a pipe and is buffered.
    std::fflush (stdout);
}

// Loads one file in a child process and reads back what it found. A child
// that dies without its result, or overruns the limit, blacklists the file;
// one that finds nothing adds nothing.
class ChildScanner : public juce::KnownPluginList::CustomScanner
{
public:
    explicit ChildScanner (PluginHost& h) : host (h) {}

    // Runs on the scan thread. The return value decides the blacklist: on false the framework
    // blacklists the file, on true it adds whatever is in result, which may be nothing. So only a
    // hang or a missing result returns false; a scan that is stopped, or a scanner that can't
    // start, says nothing about the plug-in and returns true.
    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        const auto resultFile = juce::File::createTempFile (".xml");
        // Deletes the result file on every way out. It is declared before the child, so it is
        // destroyed after it.
        const struct Cleanup
        {
            juce::File f;
            ~Cleanup() { f.deleteFile(); }
        } cleanup{ resultFile };

        tunelark::ChildProgram child;
        // The order must match what runPluginScanChild reads: program, switch, format name,
        // plug-in file, result path, as argv[0] to argv[4].
        const juce::StringArray arguments{ host.scannerProgram.getFullPathName(), PluginHost::scanSwitch, format.getName(),
                                           fileOrIdentifier, resultFile.getFullPathName() };
        if (!child.start (arguments, 0))
        {
            diagnostic ("plug-in scan: the scanner couldn't be started for " + fileOrIdentifier);
            return true;
        }
        const auto start = juce::Time::getMillisecondCounter();
        while (child.isRunning())
        {
            // The framework's own test only knows pool jobs; this runs on the scan thread.
            if (shouldExit() || juce::Thread::currentThreadShouldExit())
            {
                child.kill();
                child.waitForProcessToFinish (1000);
                return true;
            }
            // The subtraction is unsigned, so it holds when the millisecond counter wraps: a start
            // of 4294967290 and a reading of 4 give 10 ms.
            if ((int) (juce::Time::getMillisecondCounter() - start) > host.scanTimeLimitMs)
            {
                child.kill();
                child.waitForProcessToFinish (1000);
                diagnostic ("plug-in scan: " + fileOrIdentifier + " didn't answer in time; it is blacklisted");
                note (fileOrIdentifier, "it didn't answer in time");
                return false;
            }
            juce::Thread::sleep (10);
        }

        const auto xml = tunelark::parsePlainXml (resultFile.loadFileAsString());
        // The child sets "complete" as its last step before writing the file, so a missing,
        // unreadable or unfinished result all count as a crash here. The exit code isn't looked
        // at.
        if (xml == nullptr || !xml->hasTagName ("SCANRESULT") || xml->getIntAttribute ("complete") != 1)
        {
            diagnostic ("plug-in scan: " + fileOrIdentifier + " crashed while it was loaded; it is blacklisted");
            note (fileOrIdentifier, "it crashed while it was loaded");
            return false;
        }
        for (const auto* e : xml->getChildIterator())
        {
            auto d = std::make_unique<juce::PluginDescription>();
            // The array takes ownership of a description that loads; one that doesn't is freed
            // with d and skipped.
            if (d->loadFromXml (*e))
                result.add (d.release());
        }
        // A file that gives nothing isn't listed, so the next scan looks at
        // it again; the user hears why it gave nothing.
        if (result.isEmpty())
            if (const auto why = xml->getStringAttribute ("unusable"); why.isNotEmpty())
                note (fileOrIdentifier, why, host.scanUnusable);
        return true;
    }

private:
    void note (const juce::String& fileOrIdentifier, const juce::String& why) { note (fileOrIdentifier, why, host.scanProblems); }

    // Adds a line such as "Foo.vst3: it didn't answer in time" to one of the host's note lists.
    // The lock is needed because the scan thread writes these lists while scanFinished and
    // startScan use them from elsewhere. scanFinished looks for the "name:" start to avoid telling
    // of a file twice, so the two must build the name alike.
    void note (const juce::String& fileOrIdentifier, const juce::String& why, juce::StringArray& into)
    {
        const auto name = juce::File::isAbsolutePath (fileOrIdentifier) ? juce::File (fileOrIdentifier).getFileName() : fileOrIdentifier;
        const juce::ScopedLock lock (host.scanNotesLock);
        into.add (name + ": " + why);
    }

    PluginHost& host;
};
} // namespace

//==============================================================================
class PluginHost::ScanThread : public juce::Thread
{
public:
    explicit ScanThread (PluginHost& h) : juce::Thread ("Tunelark plug-in scan"), host (h) {}

    ~ScanThread() override
    {
        // The scanner's children are killed as soon as it is asked to stop;
        // the thread is never killed.
        signalThreadShouldExit();
        // Waits without a limit (-1). This has to happen in this destructor: run uses host and
        // seconds, which must outlive it.
        waitForThreadToExit (-1);
    }

    // For each format that can scan: gathers the folders, scans them, then drops plug-ins that
    // have gone. A scan that runs to its end posts scanFinished; one asked to stop returns without
    // it, so its partial list is neither saved nor reported.
    void run() override
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (auto* format : host.formatManager.getFormats())
        {
            if (!format->canScanForPlugins())
                continue;
            auto folders = format->getDefaultLocationsToSearch();
            // Adds the folders of a semicolon-separated list to the format's own. Relative entries
            // and those that aren't existing folders are skipped: of "/opt/a;b;/opt/c", "b" is
            // never looked at.
            for (const auto& piece : juce::StringArray::fromTokens (tunelark::getEnv ("TUNELARK_PLUGIN_PATH"), ";", {}))
            {
                if (!juce::File::isAbsolutePath (piece))
                    continue;
                const juce::File folder (piece);
                if (!folder.isDirectory())
                    continue;
                bool listed = false;
                for (int i = 0; i < folders.getNumPaths(); ++i)
                    listed = listed || folders[i].getFullPathName().equalsIgnoreCase (folder.getFullPathName());
                if (!listed)
                    folders.add (folder);
            }

            {
                // Folders pile up over the formats, each named once, for the report to say where
                // plug-ins were looked for.
                const juce::ScopedLock lock (host.scanNotesLock);
                for (int i = 0; i < folders.getNumPaths(); ++i)
                    host.scanFolders.addIfNotAlreadyThere (folders[i].getFullPathName());
            }
            // The crash file holds the name of the file being scanned. If the whole program goes
            // down, the name stays there and the next scanner blacklists that file when it is
            // constructed.
            juce::PluginDirectoryScanner scanner (host.knownPlugins, *format, folders, true, host.crashFile, true);
            juce::String name;
            // The true skips files already listed and unchanged, so a repeated scan starts child
            // processes only for the rest.
            while (!threadShouldExit() && scanner.scanNextFile (true, name))
            {
            }
            if (threadShouldExit())
                return;
            // A plug-in deleted from disk leaves the list, or its slot menu
            // would go on offering what can't be loaded.
            for (const auto& type : host.knownPlugins.getTypesForFormat (*format))
                if (!format->doesPluginStillExist (type))
                {
                    // The loop runs over a copy of the types, so removing one from the list here
                    // doesn't disturb it.
                    diagnostic ("plug-in " + type.name + " is gone from " + type.fileOrIdentifier + "; it leaves the list");
                    host.knownPlugins.removeType (type);
                }
        }
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // scanFinished has to run on the message thread, and by then the host may be gone. The
        // weak pointer is checked before h is touched: the host's destructor sets the flag to
        // false and then drops it.
        juce::MessageManager::callAsync (
            [guard = std::weak_ptr<bool> (host.alive), h = &host, s = seconds]
            {
                if (const auto live = guard.lock(); live != nullptr && *live)
                    h->scanFinished (s);
            });
    }

    double seconds = 0;

private:
    PluginHost& host;
};

//==============================================================================
PluginHost::PluginHost (DeckEngine& e, juce::PropertiesFile& s, const juce::File& dataFolder)
    : engine (e), settings (s), pluginsFile (dataFolder.getChildFile ("Plugins.xml")),
      crashFile (dataFolder.getChildFile ("PluginScanCrash.txt")), alive (std::make_shared<bool> (true))
{
    // runPluginScanChild must add the same formats. It picks one by name, and a format it doesn't
    // know would come back as a complete but empty result.
    formatManager.addFormat (new juce::VST3PluginFormat());
    formatManager.addFormat (new builtin::Format());
    knownPlugins.setCustomScanner (std::make_unique<ChildScanner> (*this));

    // With no file yet, the list just stays empty and lastError isn't set. Text that doesn't parse
    // and a different root element are treated alike: as damaged.
    if (pluginsFile.existsAsFile())
    {
        const auto xml = tunelark::parsePlainXml (pluginsFile.loadFileAsString());
        if (xml != nullptr && xml->getTagName().equalsIgnoreCase ("KNOWNPLUGINS"))
        {
            knownPlugins.recreateFromXml (*xml);
        }
        else
        {
            // Kept for whoever wants to look at it; the scan writes a new list.
            const auto aside =
                pluginsFile.getSiblingFile ("Plugins (damaged " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H%M%S") + ").xml");
            pluginsFile.moveFileTo (aside);
            lastError = "The list of plug-ins couldn't be read, so it was set aside as \"" + aside.getFileName() +
                        "\". The plug-ins on this computer will be looked for again.";
            diagnostic ("plug-in list: " + lastError);
        }
    }
}

PluginHost::~PluginHost()
{
    *alive = false;
    if (scanThread != nullptr)
    {
        // Signalling first lets the scanner kill its child, which it checks for about every 10 ms,
        // instead of waiting out the plug-in's time limit.
        scanThread->signalThreadShouldExit();
        scanThread->waitForThreadToExit (4000);
    }
    for (int d = 0; d < 2; ++d)
    {
        editorWindows[(size_t) d].reset();
        swapInsert (d, nullptr);
    }
    releaseStalled();
    for (auto& s : stalled)
    {
        // Still inside the audio thread: freeing it would pull it from under
        // that callback, so it is left to the end of the process.
        diagnostic ("plug-in " + s.insert->getName() + " never returned from processing; it is left as it is");
        // Gives up ownership without deleting, so that clearing the list below frees only the
        // entries.
        s.insert.release();
    }
    stalled.clear();
    alive.reset();
    scanThread.reset();
}

void PluginHost::startScan()
{
    // A non-null scanThread means a scan is under way, until scanFinished resets it.
    if (scanThread != nullptr)
        return;
    // While guarded loads are under way the scan is only marked as waiting. reportNextScan isn't
    // touched, so a rescan put off here is still reported once it does run.
    if (guardedLoads > 0)
    {
        scanWaiting = true;
        return;
    }
    // Both snapshots must be taken before the thread starts changing the list: scanFinished
    // compares against them to tell what this scan added.
    typesBeforeScan = knownPlugins.getTypes();
    blacklistBeforeScan = knownPlugins.getBlacklistedFiles();
    {
        const juce::ScopedLock lock (scanNotesLock);
        scanProblems.clear();
        scanUnusable.clear();
        scanFolders.clear();
    }
    scanThread = std::make_unique<ScanThread> (*this);
    scanThread->startThread (juce::Thread::Priority::low);
    sendChangeMessage();
}

void PluginHost::rescan()
{
    // A request during a running scan is dropped whole, so a scan started quietly doesn't turn
    // into one with a report.
    if (scanThread != nullptr)
        return;
    reportNextScan = true;
    startScan();
}

// Builds the text from its arguments alone. With two found it begins "Found 2 new plug-ins: A,
// B."; with none found and installed at 3, "No new plug-ins were found; the 3 already found are
// still in the menu."; with both empty it names the folders searched. Problems and unusable files
// follow as separate paragraphs, since only the former are blacklisted.
juce::String PluginHost::describeScan (const juce::StringArray& found, const juce::StringArray& problems, int installed,
                                       const juce::StringArray& folders, const juce::StringArray& unusable)
{
    juce::String text;
    if (!found.isEmpty())
        text << "Found " << (found.size() == 1 ? juce::String ("a new plug-in: ") : juce::String (found.size()) + " new plug-ins: ")
             << found.joinIntoString (", ") << ".";
    else if (installed > 0)
        text << "No new plug-ins were found; the " << (installed == 1 ? juce::String ("one") : juce::String (installed))
             << " already found " << (installed == 1 ? "is" : "are") << " still in the menu.";
    else
        text << "No plug-ins were found. VST3 effect plug-ins are looked for in "
             << (folders.isEmpty() ? juce::String ("the usual VST3 folders") : folders.joinIntoString (", ")) << ".";
    if (!problems.isEmpty())
        text << "\n\n"
             << (problems.size() == 1 ? "One plug-in couldn't be used and was set aside"
                                      : "These plug-ins couldn't be used and were set aside")
             << " (they won't be loaded again):\n"
             << problems.joinIntoString ("\n");
    if (!unusable.isEmpty())
        text << "\n\n"
             << (unusable.size() == 1 ? "One plug-in was found but couldn't be used:" : "These plug-ins were found but couldn't be used:")
             << "\n"
             << unusable.joinIntoString ("\n");
    return text;
}

void PluginHost::scanFinished (double seconds)
{
    lastScanSeconds = seconds;
    // The thread posts this call as its last act, so the wait is normally short. It must be reset
    // before the listeners and the callback below are told, because startScan does nothing while
    // scanThread is set.
    if (scanThread != nullptr)
        scanThread->waitForThreadToExit (1000);
    scanThread.reset();
    scanComplete = true;
    // The saved XML holds the blacklist as well as the types, so files set aside stay so after a
    // restart.
    if (const auto xml = knownPlugins.createXml())
        xml->writeTo (pluginsFile);
    if (reportNextScan)
    {
        reportNextScan = false;
        juce::StringArray found, problems, folders, unusable;
        for (const auto& type : knownPlugins.getTypes())
        {
            bool known = false;
            // Compared by file and plug-in id, so a plug-in updated in place doesn't count as new.
            for (const auto& before : typesBeforeScan)
                known = known || before.isDuplicateOf (type);
            if (!known)
                found.add (type.name);
        }
        {
            const juce::ScopedLock lock (scanNotesLock);
            problems = scanProblems;
            unusable = scanUnusable;
            folders = scanFolders;
        }
        // Files the framework set aside itself: named in the crash file, so
        // they took the program down while a scan loaded them.
        for (const auto& file : knownPlugins.getBlacklistedFiles())
        {
            const auto name = juce::File::isAbsolutePath (file) ? juce::File (file).getFileName() : file;
            // Leaves out what was blacklisted before this scan and what the child scanner has
            // already noted. The colon keeps "Foo" from matching a note about "Foobar".
            bool told = blacklistBeforeScan.contains (file);
            for (const auto& p : problems)
                told = told || p.startsWith (name + ":");
            if (!told)
                problems.add (name + ": it stopped the program the last time it was looked at");
        }
        scanReport = describeScan (found, problems, (int) effectPlugins().size(), folders, unusable);
        diagnostic ("plug-in rescan: " + scanReport.replace ("\n", " "));
    }
    sendChangeMessage();
    if (onScanFinished)
    {
        // Called through a copy, so the function stays alive even if the callback replaces
        // onScanFinished or destroys the host. Nothing after the call may use a member.
        const auto copy = onScanFinished;
        copy();
    }
}

std::vector<juce::PluginDescription> PluginHost::effectPlugins() const
{
    return effectPluginsOf (knownPlugins.getTypes());
}

std::vector<juce::PluginDescription> PluginHost::effectPluginsOf (juce::Array<juce::PluginDescription> all)
{
    std::vector<juce::PluginDescription> kept;
    for (const auto& d : all)
    {
        // Each format tells effects apart differently. AudioUnit needs the exact category
        // "Effect". Others mustn't be instruments; beyond that a VST3 needs "Fx" in its category,
        // so "Fx|Reverb" stays, and any other format needs at least one input.
        const bool keep = d.pluginFormatName == "AudioUnit"
                              ? d.category == "Effect"
                              : !d.isInstrument && (d.pluginFormatName == "VST3" ? d.category.contains ("Fx") : d.numInputChannels > 0);
        if (keep)
            kept.push_back (d);
    }
    // By maker, then name, both ignoring case. The format name comes last, so the same plug-in in
    // two formats sits side by side in a fixed order.
    std::sort (kept.begin(), kept.end(),
               [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
               {
                   if (const int c = a.manufacturerName.compareIgnoreCase (b.manufacturerName); c != 0)
                       return c < 0;
                   if (const int c = a.name.compareIgnoreCase (b.name); c != 0)
                       return c < 0;
                   return a.pluginFormatName.compare (b.pluginFormatName) < 0;
               });
    return kept;
}

//==============================================================================
namespace tunelark
{
// The depth is checked before parsing, as the framework's parser recurses into nested elements.
// Null stands for a depth out of range as well as for malformed text, so callers need just the one
// test.
std::unique_ptr<juce::XmlElement> parsePlainXml (const juce::String& text)
{
    const auto depth = Interop::plainXmlDepth (text);
    if (depth < 1 || depth > Interop::maxXmlDepth)
        return nullptr;
    return juce::XmlDocument (text).getDocumentElement();
}

namespace
{
    // Why a VST3 file gave no plug-in: read as the framework reads it here, the
    // library inside the bundle for this machine, loaded in this child process.
    juce::String whyNoVst3Plugin (const juce::File& file)
    {
        struct utsname machine;
        const juce::String arch = uname (&machine) == 0 ? juce::String (machine.machine) : juce::String();
        // For Foo.vst3 on an x86_64 machine this is "Contents/x86_64-linux/Foo.so".
        const auto inside = "Contents/" + arch + "-linux/" + file.getFileNameWithoutExtension() + ".so";
        const auto library = file.getChildFile (inside);
        if (!library.existsAsFile())
            return "it holds no plug-in for this computer (no " + inside + " inside it)";
        // Clears any older error, so that the message read below belongs to this dlopen.
        dlerror();
        void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* error = dlerror();
            auto reason = juce::String::fromUTF8 (error != nullptr ? error : "");
            // The loader starts with the path, which the user has just been told.
            reason = reason.fromFirstOccurrenceOf (library.getFullPathName() + ": ", false, false).trim();
            return "its library " + library.getFileName() + " couldn't be loaded" +
                   (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
        }
        // Looked up while the library is still open; after dlclose the handle is no longer valid.
        const bool factory = dlsym (handle, "GetPluginFactory") != nullptr;
        dlclose (handle);
        return factory ? juce::String ("it offers no plug-in this program can load")
                       : "its library " + library.getFileName() + " isn't a VST3 plug-in (it has no plug-in factory)";
    }
} // namespace

// The child's side of the scan. Returns 2 for unusable arguments, 1 if the result couldn't be
// written and 0 otherwise, also when nothing was found.
int runPluginScanChild (int argc, const char* const* argv)
{
    if (argc < 5)
        return 2;
    const juce::String formatName = juce::String::fromUTF8 (argv[2]);
    const juce::String file = juce::String::fromUTF8 (argv[3]);
    const juce::String resultPath = juce::String::fromUTF8 (argv[4]);
    if (!juce::File::isAbsolutePath (resultPath))
        return 2;

    // Sets up the message manager that plug-in code expects. It comes before the formats so that
    // it is also torn down after them.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new builtin::Format());

    juce::XmlElement result ("SCANRESULT");
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, file);
        // The result element takes ownership of the released child.
        for (auto* d : found)
            result.addChildElement (d->createXml().release());
        if (found.isEmpty() && dynamic_cast<juce::VST3PluginFormat*> (format) != nullptr && juce::File::isAbsolutePath (file))
            result.setAttribute ("unusable", whyNoVst3Plugin (juce::File (file)));
    }
    // Reached only once every load has returned. A plug-in that crashes earlier leaves no result
    // file, which the parent takes as the crash.
    result.setAttribute ("complete", 1);
    return result.writeTo (juce::File (resultPath)) ? 0 : 1;
}
} // namespace tunelark
