// The program itself under Xvfb with one background job stuck in the call it
// blocks in (a server that accepts and then stalls, a download whose server
// stops sending, a track file that is a named pipe nobody writes to, a model
// call that runs long, the analysis of a large import), then asked to quit
// as a logout asks (SIGTERM) or Ctrl+C does (SIGINT): it
// must end as a normal quit ends, within five seconds of the request, and
// leave nothing half-written behind.

#include "library/Library.h"
#include "online/LocalHttpServer.h"
#include "support/AudioFixtures.h"
#include "support/StallingServer.h"
#include "support/StemFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace
{
constexpr double quitBoundMs = 5000;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// What a case needs while the program runs: its servers, its variables, and
// when the job counts as stuck (from the program's output and the servers).
struct Scene
{
    juce::StringArray env;
    std::function<bool (const juce::String& output)> stuck;
    int settleMs = 500; // then deeper into the blocking call
    int quitSignal = SIGTERM;
    std::function<void (const juce::File& data, const juce::String& output)> check = [] (const juce::File&, const juce::String&) {};
    std::shared_ptr<void> keep;
};

struct QuitCase
{
    const char* name;
    std::function<Scene (const juce::File& data, const TempFolder& work)> make;
};

LocalHttpServer::Answer jsonAnswer (const juce::String& body)
{
    LocalHttpServer::Answer a;
    a.body = textBody (body);
    a.headers = "Content-Type: application/json\r\n";
    return a;
}

LocalHttpServer::Answer stall()
{
    LocalHttpServer::Answer a;
    a.delayMs = 120000;
    return a;
}

bool askedFor (const LocalHttpServer& server, const juce::String& pathStart)
{
    for (const auto& r : server.received())
        if (r.pathOnly().startsWith (pathStart))
            return true;
    return false;
}

// An archive with one item of one recording, whose download sends its start
// and then nothing more; every other request is answered at once.
std::shared_ptr<LocalHttpServer> archiveWithAStallingDownload()
{
    return std::make_shared<LocalHttpServer> (LocalHttpServer::Handler (
        [] (const LocalHttpServer::Request& r)
        {
            const auto path = r.pathOnly();
            if (path == "/advancedsearch.php")
                return jsonAnswer (R"({"response": {"docs": [{"identifier": "item0", "title": "Live at the Lighthouse",
                                      "creator": "Various", "year": "2012", "licenseurl": "https://creativecommons.org/licenses/by/4.0/",
                                      "downloads": 900}]}})");
            if (path == "/metadata/item0")
                return jsonAnswer (R"({"metadata": {"title": "Live at the Lighthouse"}, "files": [{"name": "01 Opening.wav",
                                      "format": "WAVE", "title": "Opening", "track": "1", "length": "3:10",
                                      "creator": "The Lighthouse Trio"}]})");
            if (path.startsWith ("/download/"))
            {
                LocalHttpServer::Answer a;
                a.body.setSize (65536, true);
                a.announcedLength = 50000000;
                a.headers = "Content-Type: audio/wav\r\n";
                a.holdMs = 120000;
                return a;
            }
            LocalHttpServer::Answer missing;
            missing.status = 404;
            return missing;
        }));
}

// A library of tracks with a tempo, analysed, whose files are named pipes.
void writePipeLibrary (const TempFolder& work, int count, double seconds)
{
    tunelark::Library library;
    for (int i = 0; i < count; ++i)
    {
        const auto file = work.file ("Pipe " + juce::String (i + 1) + ".wav");
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        tunelark::Track t;
        t.id = "pipe" + juce::String (i + 1);
        t.title = "Pipe " + juce::String (i + 1);
        t.artist = "Nobody";
        t.path = file.getFullPathName();
        t.duration = seconds;
        t.bpm = 124.0;
        t.analysis = tunelark::AnalysisState::done;
        t.stemStatus = tunelark::StemStatus::failed; // no split queued
        library.tracks.push_back (t);
    }
    EXPECT_TRUE (library.save()) << library.saveError();
}

Scene findMusic (std::shared_ptr<LocalHttpServer> server, const juce::String& find, juce::StringArray more, std::function<bool()> stuck,
                 const TempFolder& work)
{
    Scene scene;
    const auto base = server->url ("");
    scene.env = { "TUNELARK_SCREEN=library",
                  "TUNELARK_DEMO_FIND=" + find,
                  "TUNELARK_STORE_SERVER=" + base,
                  "TUNELARK_ARCHIVE_SERVER=" + base,
                  "XDG_CACHE_HOME=" + work.file ("cache").getFullPathName(),
                  "TUNELARK_DOWNLOADS=" + work.file ("downloads").getFullPathName() };
    scene.env.addArray (more);
    scene.stuck = [stuck] (const juce::String&) { return stuck(); };
    scene.keep = server;
    return scene;
}

Scene goLive (std::shared_ptr<StallingServer> server, const juce::String& address)
{
    Scene scene;
    scene.env = { "TUNELARK_SCREEN=decks", "TUNELARK_DEMO_BROADCAST=" + address, "TUNELARK_DEMO_LOG=0" };
    // The status line says the session is connecting. A sanitizer build's
    // first line can come after the connection's 15 s deadline, so there the
    // server's stalled connection alone tells.
    scene.stuck = [server] (const juce::String& output)
    { return server->connections() > 0 && (sanitizerSlowdown() > 1 || output.contains ("[broadcast] state 1")); };
    scene.keep = server;
    return scene;
}

const QuitCase quitCases[] = {
    { "CatalogueSearchOnAServerThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder& work)
      {
          auto server = std::make_shared<LocalHttpServer> (LocalHttpServer::PathHandler ([] (const juce::String&) { return stall(); }));
          return findMusic (
              server, "ia:jazz", {}, [s = server.get()] { return askedFor (*s, "/advancedsearch.php"); }, work);
      } },
    { "StoreSearchOnAServerThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder& work)
      {
          auto server = std::make_shared<LocalHttpServer> (LocalHttpServer::PathHandler ([] (const juce::String&) { return stall(); }));
          return findMusic (
              server, "store:", {}, [s = server.get()] { return askedFor (*s, "/api/qvlx/tracks"); }, work);
      } },
    { "CoverArtOnAServerThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder& work)
      {
          auto server = std::make_shared<LocalHttpServer> (LocalHttpServer::Handler (
              [] (const LocalHttpServer::Request& r)
              {
                  if (r.pathOnly() == "/api/qvlx/tracks")
                      return jsonAnswer (R"({"items": [{"id": "t0", "title": "Night Drive", "artist": {"name": "Nova Ray"},
                                            "genre": "house", "bpm": 124, "key": "8a", "duration_sec": 200, "licence": "dj",
                                            "price_cents": 199, "is_free": false, "artwork_url": "http://)" +
                                         r.headers["Host"] + R"(/art/0.png"}]})");
                  return stall();
              }));
          return findMusic (
              server, "store:", {}, [s = server.get()] { return askedFor (*s, "/art/"); }, work);
      } },
    { "UpdateCheckOnAServerThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder&)
      {
          auto server = std::make_shared<LocalHttpServer> (LocalHttpServer::PathHandler ([] (const juce::String&) { return stall(); }));
          Scene scene;
          scene.env = { "TUNELARK_SCREEN=library", "TUNELARK_UPDATE_URL=" + server->url ("/manifest.json") };
          scene.stuck = [s = server.get()] (const juce::String&) { return askedFor (*s, "/manifest.json"); };
          scene.keep = server;
          return scene;
      } },
    { "DownloadWhoseServerStopsSending",
      [] (const juce::File&, const TempFolder& work)
      {
          auto server = archiveWithAStallingDownload();
          auto scene = findMusic (
              server, "ia:jazz", { "TUNELARK_DEMO_FIND_EXPAND=1", "TUNELARK_DEMO_FIND_IMPORT=1" },
              [s = server.get()] { return askedFor (*s, "/download/"); }, work);
          const auto downloads = work.file ("downloads");
          scene.check = [downloads] (const juce::File&, const juce::String& output)
          {
              EXPECT_TRUE (downloads.findChildFiles (juce::File::findFiles, true).isEmpty()) << "neither a track nor a part file is left\n"
                                                                                             << output;
          };
          return scene;
      } },
    { "OnlinePreviewWhoseServerStopsSending",
      [] (const juce::File&, const TempFolder& work)
      {
          auto server = archiveWithAStallingDownload();
          auto scene = findMusic (
              server, "ia:jazz", { "TUNELARK_DEMO_FIND_EXPAND=1", "TUNELARK_DEMO_FIND_PREVIEW=1" },
              [s = server.get()] { return askedFor (*s, "/download/"); }, work);
          const auto previews = work.file ("cache/Tunelark previews");
          scene.check = [previews] (const juce::File&, const juce::String& output) {
              EXPECT_TRUE (previews.findChildFiles (juce::File::findFiles, true).isEmpty()) << "a part of a preview is left\n" << output;
          };
          return scene;
      } },
    { "RtmpIngestThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder&)
      {
          auto server = std::make_shared<StallingServer> (false);
          return goLive (server, "rtmp://127.0.0.1:" + juce::String (server->port()) + "/live");
      } },
    { "PlainIcecastMountThatAcceptsAndStalls",
      [] (const juce::File&, const TempFolder&)
      {
          auto server = std::make_shared<StallingServer> (true);
          return goLive (server, "icecast://source:hackme@127.0.0.1:" + juce::String (server->port()) + "/radio");
      } },
    { "ExportOfTracksThatAreNamedPipes",
      [] (const juce::File&, const TempFolder& work)
      {
          writePipeLibrary (work, 2, 1800.0);
          Scene scene;
          const auto out = work.file ("mix.wav");
          scene.env = { "TUNELARK_SCREEN=editor", "TUNELARK_DEMO_MIX=2", "TUNELARK_DEMO_EXPORT=" + out.getFullPathName() };
          scene.stuck = [] (const juce::String& output) { return output.contains ("[mix] \""); };
          scene.settleMs = 1500;
          scene.check = [out] (const juce::File&, const juce::String& output)
          {
              EXPECT_TRUE (output.contains ("[export] FAILED: Can't export: 'Pipe 1' and 'Pipe 2' can't be read.")) << output;
              EXPECT_FALSE (out.existsAsFile());
          };
          return scene;
      } },
    { "ExportUnderWay",
      [] (const juce::File&, const TempFolder& work)
      {
          writeToneLibrary (work.folder(), 2, 240.0);
          Scene scene;
          const auto out = work.file ("mix.wav");
          scene.env = { "TUNELARK_SCREEN=editor", "TUNELARK_DEMO_MIX=2", "TUNELARK_DEMO_EXPORT=" + out.getFullPathName() };
          scene.stuck = [] (const juce::String& output) { return output.contains ("[mix] \""); };
          scene.settleMs = 1500;
          scene.check = [out] (const juce::File&, const juce::String& output)
          {
              EXPECT_FALSE (output.contains ("[export] file=")) << "the export ended before the quit: " << output;
              EXPECT_TRUE (output.contains ("[export] stopped")) << output;
              EXPECT_FALSE (out.existsAsFile()) << "a half-written export is left";
          };
          return scene;
      } },
    { "BounceOfATrackThatIsANamedPipe",
      [] (const juce::File&, const TempFolder& work)
      {
          writePipeLibrary (work, 2, 1800.0);
          Scene scene;
          scene.env = { "TUNELARK_SCREEN=editor", "TUNELARK_DEMO_MIX=2", "TUNELARK_DEMO_BOUNCE=0" };
          scene.stuck = [] (const juce::String& output) { return output.contains ("[mix] \""); };
          scene.settleMs = 3000; // the bounce starts 1.5 s after the mix is built
          scene.check = [] (const juce::File& data, const juce::String& output)
          {
              EXPECT_TRUE (data.getChildFile ("Bounces").findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty())
                  << "a half-written bounce is left\n"
                  << output;
          };
          return scene;
      } },
    { "LibraryPreviewOfATrackThatIsANamedPipe",
      [] (const juce::File&, const TempFolder& work)
      {
          writePipeLibrary (work, 1, 300.0);
          Scene scene;
          scene.env = { "TUNELARK_SCREEN=library", "TUNELARK_DEMO_PREVIEW=Pipe 1" };
          scene.stuck = [] (const juce::String& output) { return output.contains ("[ui]") || output.contains ("[library]"); };
          scene.settleMs = 2000;
          return scene;
      } },
    { "StemModelCallThatRunsLong",
      [] (const juce::File&, const TempFolder& work)
      {
          const auto audio = work.file ("Long Track.wav");
          EXPECT_TRUE (writeWav (audio, makeSines (44100.0, 44100 * 30, { 220.0, 330.0 }), 44100.0));
          tunelark::Library library;
          tunelark::Track t;
          t.id = "long";
          t.title = "Long Track";
          t.path = audio.getFullPathName();
          t.duration = 30.0;
          t.bpm = 120.0;
          t.analysis = tunelark::AnalysisState::done;
          library.tracks.push_back (t);
          EXPECT_TRUE (library.save()) << library.saveError();
          const auto model = stemTestModel ("slow", 4);
          EXPECT_TRUE (model.existsAsFile()) << "tools/setup installs python3-onnx";
          Scene scene;
          scene.env = { "TUNELARK_SCREEN=library", "TUNELARK_DEMO_SPLIT=1", "TUNELARK_DEMO_SPLIT_STEMS=4",
                        "TUNELARK_STEM_MODEL=" + model.getFullPathName() };
          scene.stuck = [] (const juce::String& output) { return output.contains ("TUNELARK_DEMO_SPLIT: splitting"); };
          scene.settleMs = 4000; // the track decoded and the model loaded: its first call is under way
          scene.check = [] (const juce::File& data, const juce::String& output)
          {
              EXPECT_FALSE (output.contains (" split in ")) << "the split ended before the quit: " << output;
              EXPECT_FALSE (data.getChildFile ("Stems/long").exists()) << "stems of a cut-off split are left";
          };
          return scene;
      } },
    { "LargeImportWhileItsAnalysisRunsOnCtrlC",
      [] (const juce::File& data, const TempFolder& work)
      {
          // A few thousand short files (one written, the rest links to it).
          constexpr int count = 3000;
          const auto folder = work.file ("Dropped");
          EXPECT_TRUE (folder.createDirectory());
          const auto first = folder.getChildFile ("Short 1.wav");
          EXPECT_TRUE (writeWav (first, makeSines (44100.0, 22050, { 440.0 }), 44100.0));
          for (int i = 2; i <= count; ++i)
              EXPECT_EQ (::link (first.getFullPathName().toRawUTF8(), folder.getChildFile ("Short " + juce::String (i) + ".wav").getFullPathName().toRawUTF8()), 0);
          Scene scene;
          scene.env = { "TUNELARK_SCREEN=library", "TUNELARK_IMPORT=" + folder.getFullPathName() };
          const auto libraryFile = data.getChildFile ("library.json");
          scene.stuck = [libraryFile, count] (const juce::String&) { return libraryFile.loadFileAsString().contains ("\"Short " + juce::String (count) + "\""); };
          scene.quitSignal = SIGINT;
          scene.check = [libraryFile, count] (const juce::File&, const juce::String& output)
          {
              const auto json = libraryFile.loadFileAsString();
              int tracks = 0;
              for (int at = json.indexOf ("\"Short "); at >= 0; at = json.indexOf (at + 1, "\"Short "))
                  ++tracks;
              EXPECT_GE (tracks, count) << "the imported tracks are kept after the quit\n" << output;
          };
          return scene;
      } },
};

void PrintTo (const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

class StuckQuit : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P (StuckQuit, EndsAsANormalQuitWithinFiveSecondsOfTheRequest)
{
    if (!haveProgram ("Xvfb"))
        GTEST_SKIP() << "needs Xvfb (tools/setup installs it)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());
    const ScopedDataFolder data;
    TempFolder work;
    auto scene = GetParam().make (data.folder(), work);

    const auto log = work.file ("out.txt"), pidFile = work.file ("pid");
    juce::StringArray command{ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_WINDOW=1440x900",
                               "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(),
                               "TMPDIR=" + work.file ("tmp").getFullPathName() };
    ASSERT_TRUE (work.file ("tmp").createDirectory());
    command.addArray (scene.env);
    command.addArray ({ "sh", "-c", "echo $$ > \"$2\"; cd \"$3\" && exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                        pidFile.getFullPathName(), work.folder().getFullPathName() });
    ScopedProcess app;
    ASSERT_TRUE (app.process.start (display.command (command), 0));
    ASSERT_TRUE (pumpUntil ([&] { return scene.stuck (log.loadFileAsString()) || !app.process.isRunning(); }, realTime (60000)))
        << "the job never got stuck\n"
        << log.loadFileAsString();
    ASSERT_TRUE (app.process.isRunning()) << log.loadFileAsString();
    pumpFor (realTime (scene.settleMs));
    ASSERT_TRUE (app.process.isRunning()) << log.loadFileAsString();

    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (pid, 0);
    const auto before = nowMs();
    ASSERT_EQ (signalProgram (pid, scene.quitSignal), 0);
    const bool ended = pumpUntil ([&] { return !app.process.isRunning(); }, realTime (30000));
    const auto took = nowMs() - before;
    const auto output = log.loadFileAsString();
    ASSERT_TRUE (ended) << "still running " << realTime (30) << " s after the request\n" << output;
    EXPECT_LT (took, realTime (quitBoundMs)) << output;
    EXPECT_EQ (app.process.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[app] asked to quit by a signal")) << output;
    scene.check (data.folder(), output);
    EXPECT_TRUE (work.file ("tmp").findChildFiles (juce::File::findFilesAndDirectories, true, "tunelark*").isEmpty())
        << "a temporary file of a cut-off job is left\n"
        << output;
}

INSTANTIATE_TEST_SUITE_P (Program, StuckQuit, ::testing::ValuesIn (quitCases),
                          [] (const ::testing::TestParamInfo<QuitCase>& info) { return std::string (info.param.name); });
} // namespace
