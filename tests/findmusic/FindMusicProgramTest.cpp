// The program on the find-music screen under Xvfb at 1440 x 900, over a
// loopback store and Internet Archive with artwork: the store's results, the
// archive's, an archive item opened with one recording previewing and one
// imported, the BBC licence panel and the sign-in panel, each photographed.
// TUNELARK_FIND_PICTURES names a folder to keep the pictures in.

#include "online/LocalHttpServer.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using namespace testsupport;

namespace
{
LocalHttpServer::Answer jsonAnswer (const juce::String& body)
{
    LocalHttpServer::Answer a;
    a.body = textBody (body);
    a.headers = "Content-Type: application/json\r\n";
    return a;
}

// The base address goes into the artwork links, which must be absolute for the program to fetch
// them. The item count has to match the "20 results" that the store scene looks for.
juce::String storeTracks (const juce::String& base)
{
    const char* const titles[] = { "Night Drive", "Low Tide",     "Morning Light", "Solar Wind",  "Deep Blue",
                                   "Glass City",  "Neon Rain",    "Warm Static",   "Afterglow",   "Paper Moon",
                                   "Silver Line", "Hollow Hills", "Red Shift",     "Slow Burn",   "Open Water",
                                   "First Frost", "Gold Dust",    "Echo Park",     "Quiet Storm", "Long Way Home" };
    const char* const genres[] = { "house", "techno", "deep-house", "drum-and-bass", "hip-hop" };
    const char* const keys[] = { "8a", "9b", "11a", "4b", "1a" };
    juce::StringArray items;
    for (int i = 0; i < 20; ++i)
    {
        const bool free = i % 4 == 0;
        // The month is 1 + i % 9, so it stays a single digit and the "0" written before it keeps
        // the date valid: item 8 falls in 09 and item 9 in 01 again.
        items.add ("{\"id\": \"t" + juce::String (i) + "\", \"title\": \"" + titles[i] +
                   "\", \"artist\": {\"name\": \"Nova Ray\"}, \"genre\": \"" + genres[i % 5] +
                   "\", \"bpm\": " + juce::String (118 + i * 1.5) + ", \"key\": \"" + keys[i % 5] +
                   "\", \"duration_sec\": " + juce::String (180 + i * 7) + ", \"release_date\": \"2026-0" + juce::String (1 + i % 9) +
                   "-01\", \"licence\": \"" + (i % 3 == 0 ? "promo" : "dj") + "\", \"price_cents\": " + (free ? "0" : "199") +
                   ", \"is_free\": " + (free ? "true" : "false") + ", \"artwork_url\": \"" + base + "/art/" + juce::String (i) + ".png\"}");
    }
    return "{\"items\": [" + items.joinIntoString (",") + "]}";
}

juce::String archiveDocs()
{
    juce::StringArray docs;
    const char* const names[] = { "Live at the Lighthouse", "Field Recordings Vol. 2", "Netlabel Sampler 2019",
                                  "Ambient Sessions",       "Basement Tapes",          "Summer Jazz Festival" };
    // The first entry becomes item0, the one identifier whose metadata the server can answer. The
    // archive item scene opens the first result, so the order matters.
    for (int i = 0; i < 6; ++i)
        docs.add ("{\"identifier\": \"item" + juce::String (i) + "\", \"title\": \"" + names[i] +
                  "\", \"creator\": \"Various\", \"year\": \"" + juce::String (2010 + i) +
                  "\", \"licenseurl\": \"https://creativecommons.org/licenses/by" + (i % 2 ? "-nc" : "") +
                  "/4.0/\", \"subject\": [\"jazz\"], \"downloads\": " + juce::String (900 - i * 100) + "}");
    return "{\"response\": {\"docs\": [" + docs.joinIntoString (",") + "]}}";
}

// An item of four recordings, each as FLAC and MP3, with a cover and a ZIP.
juce::String itemFiles()
{
    const char* const songs[] = { "Opening", "Harbour Lights", "Slow Boat", "Encore" };
    juce::StringArray files;
    for (int i = 0; i < 4; ++i)
    {
        const auto base = juce::String (i + 1).paddedLeft ('0', 2) + " " + songs[i];
        // Title, track number, length and creator stand on the WAVE entry alone. The MP3 entry
        // shares just the base name, such as "02 Harbour Lights", and the program must join the
        // two into one recording.
        files.add ("{\"name\": \"" + base + ".wav\", \"format\": \"WAVE\", \"title\": \"" + songs[i] + "\", \"track\": \"" +
                   juce::String (i + 1) + "\", \"length\": \"" + juce::String (3 + i) + ":1" + juce::String (i) +
                   "\", \"creator\": \"The Lighthouse Trio\"}");
        files.add ("{\"name\": \"" + base + ".mp3\", \"format\": \"VBR MP3\"}");
    }
    // Neither of these is a recording. Ten files go in altogether, and the item scene expects "4
    // tracks" to come out.
    files.add (R"({"name": "cover.jpg", "format": "JPEG"}, {"name": "all.zip", "format": "ZIP"})");
    return "{\"metadata\": {\"title\": \"Live at the Lighthouse\"}, \"files\": [" + files.joinIntoString (",") + "]}";
}

juce::MemoryBlock wavOf (double seconds)
{
    juce::MemoryBlock block;
    auto* out = new juce::MemoryOutputStream (block, false);
    juce::WavAudioFormat wav;
    // A writer that was created successfully owns the stream and deletes it, which is why the raw
    // pointer above is never deleted here.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, 44100.0, 1, 16, {}, 0));
    const auto audio = makeSines (44100.0, (int) (seconds * 44100.0), { 220.0 });
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer completes the WAV header and, with the stream, trims the block to the
    // bytes written. This has to happen before the block is returned.
    writer.reset();
    return block;
}

juce::Colour artColour (int n)
{
    // The hue repeats after 20 numbers, so number 5 and number 25 share a colour, and the hue
    // stays below 1.
    return juce::Colour::fromHSV ((float) (n % 20) / 20.0f, 0.55f, 0.85f, 1.0f);
}
} // namespace

TEST (Program, FindMusicScreensOverLoopbackCatalogues)
{
    for (const auto* tool : { "Xvfb", "convert", "identify" })
        if (!haveProgram (tool))
            GTEST_SKIP() << "needs " << tool << " (tools/setup installs it)";
    ScopedDisplay display;
    ASSERT_TRUE (display.isRunning());

    const auto audio = wavOf (20.0);
    // The handler keeps a reference to the audio and reads it on the server's threads. The audio
    // is declared before the server and is therefore destroyed after it.
    LocalHttpServer server (LocalHttpServer::Handler (
        [&audio] (const LocalHttpServer::Request& r)
        {
            const auto path = r.pathOnly();
            if (path == "/metadata/item0")
                return jsonAnswer (itemFiles());
            // Whatever file of the item is asked for, the answer is the same 20 seconds of WAV, so
            // preview and import both get playable sound.
            if (path.startsWith ("/download/item0/"))
            {
                LocalHttpServer::Answer a;
                a.body = audio;
                return a;
            }
            if (path.startsWith ("/art/") || path.startsWith ("/services/img/"))
            {
                LocalHttpServer::Answer a;
                // The digits of the path pick the colour: "/art/7.png" and "/services/img/item7"
                // both give colour 7.
                a.body = pngOf (120, 120, artColour (path.retainCharacters ("0123456789").getIntValue()));
                a.headers = "Content-Type: image/png\r\n";
                return a;
            }
            if (path == "/api/qvlx/genres")
                return jsonAnswer (R"({"genres": [{"id": "house", "name": "House"}, {"id": "techno", "name": "Techno"}]})");
            if (path == "/api/qvlx/tracks")
                // The server's own address from the request: the handler runs on
                // the server's threads and shares nothing with the test's.
                return jsonAnswer (storeTracks ("http://" + r.headers["Host"]));
            if (path == "/advancedsearch.php")
                return jsonAnswer (archiveDocs());
            // A path without an answer above, the BBC search among them, gets a 404 but should
            // still show up in the list of received requests checked at the end.
            LocalHttpServer::Answer missing;
            missing.status = 404;
            return missing;
        }));
    ASSERT_TRUE (server.isListening());
    const auto base = server.url ("");

    TempFolder work;
    const auto keep = juce::SystemStats::getEnvironmentVariable ("TUNELARK_FIND_PICTURES", {});
    struct Scene
    {
        const char* name;
        juce::StringArray env;
        const char* line; // what the program says once the screen is ready
    };
    // The demo numbers count from 1: preview 2 is "Harbour Lights" and import 1 is "Opening".
    // Cache and downloads are led into the work folder, away from the user's own. A scene with a
    // null line has no result to report and is judged by its picture and by the absence of errors.
    const Scene scenes[] = {
        { "find-music-store", { "TUNELARK_DEMO_FIND=store:" }, "[find] Brindlemix Store \"\": 20 results" },
        { "find-music-archive", { "TUNELARK_DEMO_FIND=ia:jazz" }, "[find] Internet Archive \"jazz\": 6 results" },
        { "find-music-archive-item",
          { "TUNELARK_DEMO_FIND=ia:jazz", "TUNELARK_DEMO_FIND_EXPAND=1", "TUNELARK_DEMO_FIND_PREVIEW=2", "TUNELARK_DEMO_FIND_IMPORT=1",
            "XDG_CACHE_HOME=" + work.file ("cache").getFullPathName(), "TUNELARK_DOWNLOADS=" + work.file ("downloads").getFullPathName() },
          "[find] item item0: 4 tracks" },
        { "find-music-bbc-licence", { "TUNELARK_DEMO_FIND=bbc:rain" }, nullptr },
        { "find-music-sign-in", { "TUNELARK_DEMO_FIND=store", "TUNELARK_DEMO_FIND_SIGNIN=1" }, nullptr },
    };
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        // A fresh data folder for each scene keeps a source or a sign-in stored by one from
        // deciding what the next one shows.
        const ScopedDataFolder data;
        const auto log = work.file (juce::String (scene.name) + ".txt");
        const auto shotName = juce::String (scene.name) + "@2x.png";
        juce::StringArray command{ "TUNELARK_DATA=" + data.folder().getFullPathName(), "TUNELARK_SCREEN=library",
                                   "TUNELARK_WINDOW=1440x900", "TUNELARK_STORE_SERVER=" + base, "TUNELARK_ARCHIVE_SERVER=" + base,
                                   "TUNELARK_BBC_SERVER=" + base,
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + work.file ("no-bus").getFullPathName(),
                                   // The screen settles and artwork arrives before the picture.
                                   "TUNELARK_DEMO_UI=wait:5 shot:" + shotName };
        command.addArray (scene.env);
        // The three arguments after the script become $0, $1 and $2: the program, the log and the
        // work folder. Passing them this way keeps paths out of the script text, so spaces do no
        // harm. The cd makes the relative picture name land in the work folder, and exec puts the
        // program in the shell's place, so the later kill reaches the program itself.
        command.addArray ({ "sh", "-c", "cd \"$2\" && exec \"$0\" > \"$1\" 2>&1", TUNELARK_BINARY, log.getFullPathName(),
                            work.folder().getFullPathName() });
        ScopedProcess app;
        ASSERT_TRUE (app.process.start (display.command (command), 0));
        // The wait also ends when the program exits early, so a crash is reported with its log at
        // once instead of after 90 seconds.
        ASSERT_TRUE (pumpUntil ([&] { return log.loadFileAsString().contains ("[ui] done ") || !app.process.isRunning(); }, 90000))
            << log.loadFileAsString();
        const auto out = log.loadFileAsString();
        app.process.kill();
        if (scene.line != nullptr)
        {
            EXPECT_TRUE (out.contains (scene.line)) << out;
        }
        EXPECT_FALSE (out.contains ("(error: ")) << out;
        if (juce::String (scene.name) == "find-music-archive-item")
        {
            // The second recording previews from the private cache, the first is in the library.
            EXPECT_TRUE (out.contains ("[find] preview Harbour Lights playing")) << out;
            // The imported file is named from the item's metadata, creator and then title, rather
            // than from the file name "01 Opening.wav" in the listing.
            EXPECT_TRUE (out.contains ("[find] imported " +
                                       work.file ("downloads/Internet Archive/The Lighthouse Trio - Opening.wav").getFullPathName()))
                << out;
            EXPECT_TRUE (work.file ("cache/Tunelark previews").isDirectory());
        }

        // The snapshot is at twice the window's size; the picture is the window's.
        const auto picture = work.file (juce::String (scene.name) + ".png");
        ASSERT_TRUE (work.file (shotName).existsAsFile()) << out;
        juce::String said;
        ASSERT_TRUE (
            runProgram ({ "convert", work.file (shotName).getFullPathName(), "-resize", "1440x900", picture.getFullPathName() }, &said))
            << said;
        juce::String size;
        ASSERT_TRUE (runProgram ({ "identify", "-format", "%wx%h", picture.getFullPathName() }, &size)) << size;
        // convert keeps the proportions when it fits a picture into 1440x900. A snapshot of
        // another shape would come out smaller in one direction and be caught here.
        EXPECT_EQ (size.trim(), "1440x900");
        if (keep.isNotEmpty())
            picture.copyFileTo (juce::File (keep).getChildFile (picture.getFileName()));
    }

    // Artwork was asked of the loopback server only, and nothing for BBC before its licence.
    int art = 0;
    for (const auto& r : server.received())
    {
        EXPECT_NE (r.pathOnly(), "/api/sfx/search") << "BBC searched before its licence";
        // The sum runs over all five scenes. Covers under /services/img/ are left out, so the
        // archive's pictures can't make up for missing store artwork.
        art += r.pathOnly().startsWith ("/art/") ? 1 : 0;
    }
    EXPECT_GE (art, 10);
}
