// Every background job ends when asked, even while it is stuck in a call
// that blocks: a server that accepts and then says nothing, a download whose
// server stops sending, a model call that runs long, a file that is a named
// pipe nobody writes to. Each case gets the job stuck, then times its stop.

#include "app/SettingsStore.h"
#include "broadcast/BroadcastSession.h"
#include "engine/EngineHarness.h"
#include "engine/NamedThreadPool.h"
#include "library/FormatManager.h"
#include "library/Library.h"
#include "libraryui/PreviewPlayer.h"
#include "mix/Bounce.h"
#include "mix/MixExporter.h"
#include "mix/MixRenderSupport.h"
#include "online/OnlineMusic.h"
#include "online/StoreAccount.h"
#include "stems/StemService.h"
#include "support/StallingServer.h"
#include "support/StemServiceProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

using testsupport::ScopedEnv;
using testsupport::StallingServer;
using testsupport::TempFolder;

namespace
{
constexpr double stopBoundMs = 5000;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A job under way: when it counts as stuck, and how it is stopped (the stop
// request together with its wait).
struct Running
{
    std::function<bool()> stuck;
    std::function<void()> stop;
    std::shared_ptr<void> keep;          // what the job needs while it runs
    std::function<void()> check = [] {}; // after the stop
};

struct StuckCase
{
    const char* name;
    std::function<Running()> start;
};

// A pool of one running `job`, stopped by destroying the pool.
Running onPool (std::function<void()> job, std::function<bool()> stuck, std::shared_ptr<void> keep)
{
    auto pool = std::make_shared<std::unique_ptr<tunelark::NamedThreadPool>> (
        std::make_unique<tunelark::NamedThreadPool> ("Tunelark test stuck", 1));
    (*pool)->addJob (std::move (job));
    return { std::move (stuck), [pool] { pool->reset(); }, std::move (keep) };
}

template <typename... Things>
std::shared_ptr<void> keepAll (std::shared_ptr<Things>... things)
{
    return std::make_shared<std::tuple<std::shared_ptr<Things>...>> (std::move (things)...);
}

broadcast::BroadcastSession::Config rtmpTo (const StallingServer& server)
{
    broadcast::BroadcastSession::Config config;
    config.destination.dest = 4;
    config.destination.server = "rtmp://127.0.0.1:" + juce::String (server.port()) + "/live";
    config.destination.key = "key";
    config.inputSampleRate = 44100;
    return config;
}

broadcast::BroadcastSession::Config icecastTo (const StallingServer& server)
{
    broadcast::BroadcastSession::Config config;
    config.destination.dest = 5;
    config.destination.host = "127.0.0.1";
    config.destination.port = server.port();
    config.destination.mount = "radio";
    config.destination.password = "hackme";
    config.inputSampleRate = 44100;
    return config;
}

Running broadcastTo (std::shared_ptr<StallingServer> server, bool icecast)
{
    auto session = std::make_shared<broadcast::BroadcastSession>();
    session->start (icecast ? icecastTo (*server) : rtmpTo (*server));
    const auto stuck = [server, session, icecast]
    { return (icecast ? server->answered() : server->connections() > 0) && session->status().state == 1; };
    return { stuck, [session] { session->stop(); }, keepAll (server, session),
             [session]
             {
                 EXPECT_EQ (session->status().state, 4);
                 EXPECT_EQ (session->status().errorCode, "aborted");
             } };
}

struct StoreSetup
{
    TempFolder folder;
    ScopedEnv bus{ "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.file ("no-bus").getFullPathName() };
    std::unique_ptr<juce::PropertiesFile> settings = tunelark::makeSettingsStore (folder.file ("settings.xml"));
};

struct StemSetup
{
    testsupport::ScopedDataFolder data;
    TempFolder folder;
    std::unique_ptr<ScopedEnv> model;
    tunelark::Library library;
};

juce::File slowModel()
{
    static TempFolder folder;
    const auto file = folder.file ("slow4.onnx");
    if (!file.existsAsFile())
    {
        juce::String output;
        EXPECT_TRUE (testsupport::runProgram (
            { "/usr/bin/python3", TUNELARK_SOURCE_DIR "/tools/make_stem_test_model", "slow", file.getFullPathName(), "--stems", "4" },
            &output))
            << output << " (tools/setup installs python3-onnx)";
    }
    return file;
}

const StuckCase stuckCases[] = {
    { "CatalogueSearchOnAServerThatAcceptsAndStalls",
      []
      {
          auto server = std::make_shared<StallingServer> (true);
          auto env = std::make_shared<ScopedEnv> ("TUNELARK_ARCHIVE_SERVER", server->url());
          return onPool (
              []
              {
                  try
                  {
                      tunelark::OnlineMusic::search (tunelark::OnlineMusic::archive, "night drive", 1, {});
                  }
                  catch (const tunelark::OnlineMusicError&)
                  {
                  }
              },
              [server] { return server->answered(); }, keepAll (server, env));
      } },
    { "StoreRequestOnAServerThatAcceptsAndStalls",
      []
      {
          auto server = std::make_shared<StallingServer> (true);
          auto env = std::make_shared<ScopedEnv> ("TUNELARK_STORE_SERVER", server->url());
          auto setup = std::make_shared<StoreSetup>();
          auto account = std::make_shared<std::unique_ptr<StoreAccount>> (
              std::make_unique<StoreAccount> (*setup->settings, "test." + juce::Uuid().toDashedString()));
          (*account)->loadGenres();
          return Running{ [server] { return server->answered(); }, [account] { account->reset(); }, keepAll (server, env, setup, account) };
      } },
    { "DownloadWhoseServerStopsSending",
      []
      {
          auto server =
              std::make_shared<StallingServer> (true, "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 10000000\r\n\r\n" +
                                                          juce::String::repeatedString ("x", 4096));
          auto folder = std::make_shared<TempFolder>();
          tunelark::OnlineTrack track;
          track.title = "Night Drive";
          track.artist = "Lark";
          track.format = "mp3";
          track.downloadUrl = server->url ("/night.mp3");
          auto running = onPool (
              [track, dir = folder->folder()]
              {
                  try
                  {
                      tunelark::OnlineMusic::downloadTrack (track, dir, [] { return false; });
                  }
                  catch (const tunelark::OnlineMusicError&)
                  {
                  }
              },
              [server] { return server->answered(); }, keepAll (server, folder));
          running.check = [folder]
          { EXPECT_EQ (folder->folder().getNumberOfChildFiles (juce::File::findFiles), 0) << "neither a track nor a part file is left"; };
          return running;
      } },
    { "RtmpIngestThatAcceptsAndStalls", [] { return broadcastTo (std::make_shared<StallingServer> (false), false); } },
    { "PlainIcecastMountThatAcceptsAndStalls", [] { return broadcastTo (std::make_shared<StallingServer> (true), true); } },
    { "StemModelCallThatRunsLong",
      []
      {
          auto setup = std::make_shared<StemSetup>();
          setup->model = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL", slowModel().getFullPathName());
          const auto audio = enginetest::writeSineTrack (setup->folder.file ("A.wav"), 30.0);
          tunelark::Track track;
          track.id = "A";
          track.title = "Track A";
          track.path = audio.getFullPathName();
          setup->library.tracks.push_back (track);
          setup->library.rebuildPathIndex();
          auto service = std::make_shared<std::unique_ptr<StemService>> (std::make_unique<StemService> (setup->library));
          (*service)->split ({ "A" }, 4, false);
          auto since = std::make_shared<double> (0);
          // Once the model is loaded, the first call is under way a moment later.
          const auto stuck = [service, since]
          {
              if (StemServiceProbe::modelLoads (**service) < 1)
                  return false;
              if (*since == 0)
                  *since = nowMs();
              return nowMs() - *since > 500;
          };
          return Running{ stuck, [service] { service->reset(); }, keepAll (setup, service) };
      } },
};

// Cases print as their names.
void PrintTo (const StuckCase& c, std::ostream* out)
{
    *out << c.name;
}

class StuckStop : public ::testing::TestWithParam<StuckCase>
{
};

TEST_P (StuckStop, ReturnsWithinFiveSecondsWhileTheJobIsStuck)
{
    auto running = GetParam().start();
    ASSERT_TRUE (testsupport::pumpUntil (running.stuck, testsupport::realTime (20000))) << "the job never got stuck";
    juce::Thread::sleep (300); // deep inside the blocking call

    // A sanitizer build takes several times as long over the job's own end
    // (the model call's last operator, the worker's clean-up).
    const auto before = nowMs();
    running.stop();
    const auto took = nowMs() - before;
    EXPECT_LT (took, testsupport::realTime (stopBoundMs));
    running.check();
    testsupport::pumpFor (50);
}

INSTANTIATE_TEST_SUITE_P (Cases, StuckStop, ::testing::ValuesIn (stuckCases),
                          [] (const ::testing::TestParamInfo<StuckCase>& info) { return std::string (info.param.name); });

//==============================================================================
// A track file that is a named pipe nobody writes to: opening it would wait
// for a writer for ever, and no stop could end that wait. Each reader of the
// program leaves it unopened; should one still wait, the test lets it go by
// opening the pipe itself, so that it fails rather than hangs.
class NamedPipe
{
public:
    explicit NamedPipe (const juce::String& name) : file (folder.file (name))
    {
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    }

    // Lets a reader that waits in its open go: a writer comes and leaves.
    void release() const
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }

    TempFolder folder;
    const juce::File file;
};

struct PipeCase
{
    const char* name;
    std::function<void (const juce::File& pipe, const juce::File& out)> read;
};

const PipeCase pipeCases[] = {
    { "Bounce",
      [] (const juce::File& pipe, const juce::File& out)
      {
          tunelark::MixEntry entry;
          tunelark::Track track;
          track.bpm = 120;
          track.duration = 8;
          const auto timeline = Bounce::buildTimeline (entry, track, std::nullopt, {});
          const std::map<std::string, juce::File> files{ { timeline.clips.front().entryId, pipe } };
          // What can't be read renders as silence, as a missing file does.
          Bounce::render (timeline, files, 0, 8, out.getChildFile ("bounce.flac"), [] (double) { return true; });
      } },
    { "Export",
      [] (const juce::File& pipe, const juce::File& out)
      {
          std::vector<tunelark::MixTimeline::Item> items{ mixtest::item ("a", 120, 4) };
          const auto timeline = tunelark::MixTimeline::build (std::move (items), 120, false);
          juce::String error;
          MixExporter::Options options;
          MixExporter::run (timeline, { { "a", pipe } }, out.getChildFile ("mix.wav"), options, {}, {}, error);
      } },
    { "Preview",
      [] (const juce::File& pipe, const juce::File&)
      {
          enginetest::OfflineEngine offline (44100.0, 4);
          PreviewPlayer player (offline.engine);
          player.play ("t", pipe, 0.0);
          EXPECT_FALSE (player.isPlaying());
      } },
    { "DeckAndAnalysisReader",
      [] (const juce::File& pipe, const juce::File&)
      {
          std::unique_ptr<juce::AudioFormatReader> reader (tunelark::sharedFormatManager().createReaderFor (pipe));
          EXPECT_EQ (reader, nullptr);
      } },
};

void PrintTo (const PipeCase& c, std::ostream* out)
{
    *out << c.name;
}

class NamedPipeRead : public ::testing::TestWithParam<PipeCase>
{
};

TEST_P (NamedPipeRead, EndsWithinFiveSecondsWithoutWaitingForAWriter)
{
    NamedPipe pipe ("track.wav");
    TempFolder out;
    std::atomic<bool> done{ false };
    // Should the read wait on the pipe, it is let go after the bound, so the
    // test fails rather than hangs.
    std::thread watchdog (
        [&]
        {
            const auto end = nowMs() + stopBoundMs + 1000;
            while (!done && nowMs() < end)
                juce::Thread::sleep (10);
            while (!done)
            {
                pipe.release();
                juce::Thread::sleep (50);
            }
        });

    const auto before = nowMs();
    GetParam().read (pipe.file, out.folder());
    const auto took = nowMs() - before;
    done = true;
    watchdog.join();
    EXPECT_LT (took, stopBoundMs);
}

INSTANTIATE_TEST_SUITE_P (Cases, NamedPipeRead, ::testing::ValuesIn (pipeCases),
                          [] (const ::testing::TestParamInfo<PipeCase>& info) { return std::string (info.param.name); });
} // namespace
