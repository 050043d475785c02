// The add-ons demonstration's pad steps, tick by tick on the hub's own clock:
// the pad file, a catalogue sound sent to a pad through a local BBC search,
// the pad hold with its release, and the status line's peak.

#include "performance/HubHarness.h"

#include "online/LocalHttpServer.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using hubtest::HubTest;
using testsupport::LocalHttpServer;
using testsupport::ScopedEnv;

namespace
{
// The "[zimo] " lines of captured output, without that prefix.
juce::StringArray zimoLines (const std::string& output)
{
    juce::StringArray found;
    // Lines without the prefix are dropped, since a capture takes all that goes to standard
    // output; the 7 skipped below is the length of "[zimo] " with its space.
    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (output.c_str())))
        if (line.startsWith ("[zimo] "))
            found.add (line.substring (7));
    return found;
}

// Status lines open with "t " and the time. Their number depends on how long a wait lasted, so
// tests that compare a step's own lines take them out first.
juce::StringArray withoutStatus (const juce::StringArray& lines)
{
    juce::StringArray rest;
    for (const auto& l : lines)
        if (!l.startsWith ("t "))
            rest.add (l);
    return rest;
}
} // namespace

// The base for the pad tests. The hub that SetUp builds has seen none of the variables a test sets
// later, so a test sets its ScopedEnv values first and then calls rebuild().
class PadDemoTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        build();
    }

    // A new hub, as a new start of the program would make, reading the variables afresh.
    void rebuild()
    {
        // The old screen is gone before build() makes the next, so two are never alive together.
        screen.reset();
        build();
    }

    // Ticks the hub every 0.125 s of its clock for this long, with an audio
    // callback before each tick; `each` sees the time since the first tick.
    // Returns the lines printed.
    juce::StringArray tickFor (double seconds, const std::function<void (double)>& each = {})
    {
        // gtest allows one capture of standard output at a time, so `each` must not start its own.
        testing::internal::CaptureStdout();
        const double start = demoSeconds;
        // Both ends count: 0 s gives one tick and 12 s gives 97. As 0.125 is exact in binary, t
        // gathers no rounding error and a test may compare it with ==.
        for (double t = 0; t <= seconds; t += 0.125)
        {
            demoSeconds = start + t;
            // Audio comes before the tick, so a pad pressed by this tick is first heard in the
            // next round's callback.
            run();
            hub().timerCallback();
            if (each)
                each (t);
        }
        return zimoLines (testing::internal::GetCapturedStdout());
    }

    testsupport::TempFolder temp;
};

TEST_F (PadDemoTest, WithoutItsVariablesNothingHappens)
{
    // 12 s goes past the 10 s for which a demonstration prints its status, so a late line would
    // show up too.
    EXPECT_TRUE (tickFor (12).isEmpty());
    EXPECT_EQ (hub().demoStep, -1);
    EXPECT_EQ (hub().pads.held, (std::array<bool, 6>{}));
}

TEST_F (PadDemoTest, APadFileGoesOnPadSixThenStatusLinesRunToTenSeconds)
{
    const auto good = temp.file ("Vinyl Scratch.wav");
    ASSERT_TRUE (testsupport::writeWav (good, testsupport::makeSines (48000, 72000, { 440.0 }), 48000));
    const auto bad = temp.file ("notes.wav");
    ASSERT_TRUE (bad.replaceWithText ("not audio"));

    {
        const ScopedEnv file ("TUNELARK_DEMO_PAD_FILE", good.getFullPathName());
        rebuild();
        const auto lines = tickFor (12);
        ASSERT_FALSE (lines.isEmpty());
        // The frame count is the one after conversion to the pads' rate: the file's 72000 frames
        // at 48000 Hz would become 66150 at 44100 Hz.
        EXPECT_EQ (lines[0], "pad 6 file " + good.getFullPathName() + ": ok, " +
                                 juce::String (std::llround (72000 * hub().pads.sampleRate / 48000.0)) + " frames at " +
                                 juce::String (hub().pads.sampleRate, 0) + " Hz");
        EXPECT_EQ (hub().bank.pads[5].name, "Vinyl Scratch");

        // From the second tick, every 0.5 s until 10 s after the start.
        const auto status = lines.size() - 1;
        // The lines fall at 0.125, 0.625 and so on to 9.625 s, which makes 20; the next would be
        // at 10.125 s. The file's own line is left out of the count.
        EXPECT_EQ (status, 20) << lines.joinIntoString ("\n");
        for (int i = 1; i < lines.size(); ++i)
        {
            EXPECT_TRUE (lines[i].startsWith ("t ")) << lines[i];
            EXPECT_TRUE (
                lines[i].contains (" | pads held 0,0,0,0,0,0 peak 0.000 names Air horn/Siren/Laser/Riser/Noise sweep/Vinyl Scratch | "))
                << lines[i];
        }
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("t 9.")) << lines[lines.size() - 1];
    }
    {
        const ScopedEnv file ("TUNELARK_DEMO_PAD_FILE", bad.getFullPathName());
        rebuild();
        // One tick is enough to try the file, and it stops before a second tick can take the
        // message out of lastError.
        const auto lines = tickFor (0);
        const auto sentence = "Couldn't use notes.wav: That file couldn't be read as audio.";
        EXPECT_EQ (lines, juce::StringArray ("pad 6 file " + bad.getFullPathName() + ": " + sentence));
        EXPECT_EQ (hub().bank.lastError, sentence) << "the next tick shows it in the box";
        hub().bank.lastError.clear();
        // rebuild() ran since the good file was loaded, so the name has to outlast both a new hub
        // and the failed load.
        EXPECT_EQ (hub().bank.pads[5].name, "Vinyl Scratch") << "the pad keeps its sound";
    }
}

TEST_F (PadDemoTest, APadIsHeldFromOneAndAHalfSecondsAndReleasedLater)
{
    // The variable counts from 0 while the printed lines count from 1: "2" is held[2], the Laser,
    // reported as pad 3.
    const ScopedEnv hold ("TUNELARK_DEMO_PAD_HOLD", "2");
    const ScopedEnv release ("TUNELARK_DEMO_PAD_RELEASE", "0.3");
    rebuild();
    double pressedAt = -1;
    const auto lines = tickFor (2.5,
                                [&] (double t)
                                {
                                    // Only the first tick that finds the pad down is kept; -1
                                    // means not seen yet.
                                    if (pressedAt < 0 && hub().pads.held[2])
                                        pressedAt = t;
                                });
    EXPECT_EQ (pressedAt, 1.5);
    ASSERT_GE (lines.size(), 2);
    // The peak is still 0.000 because this tick's audio ran before the press. The status line
    // after it comes from a later tick, once a callback has played the laser.
    EXPECT_EQ (lines[0], "pads held 0,0,1,0,0,0 peak 0.000 names Air horn/Siren/Laser/Riser/Noise sweep/Boom")
        << "the hold comes first: no status line before it";
    EXPECT_TRUE (lines[1].startsWith ("t 1.")) << lines[1];
    EXPECT_TRUE (lines[1].contains ("| pads held 0,0,1,0,0,0 peak ")) << lines[1];
    EXPECT_FALSE (lines[1].contains (" peak 0.000 ")) << "the held laser sounds: " << lines[1];

    // The release runs on a real timer, 0.3 s after the press.
    testing::internal::CaptureStdout();
    // Moving demoSeconds would not bring the release about; the message loop has to run in real
    // time, here with 5 s as the limit.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return !hub().pads.held[2]; }, 5000));
    EXPECT_EQ (zimoLines (testing::internal::GetCapturedStdout()), juce::StringArray ("pad 3 released"));
}

TEST_F (PadDemoTest, AHoldOfNoPadPressesNothingAndItsReleaseStillSaysSo)
{
    // Index 7 lies beyond the last pad, 5. The hold prints its line with nothing held, and the
    // release still names index 7 as pad 8.
    const ScopedEnv hold ("TUNELARK_DEMO_PAD_HOLD", "7");
    const ScopedEnv release ("TUNELARK_DEMO_PAD_RELEASE", "0.1");
    rebuild();
    const auto lines = tickFor (2);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[0], "pads held 0,0,0,0,0,0 peak 0.000 names Air horn/Siren/Laser/Riser/Noise sweep/Boom");
    testing::internal::CaptureStdout();
    // No held flag changes here, so there is nothing to wait for; a fixed 400 ms outlasts the 0.1
    // s release.
    testsupport::pumpFor (400);
    EXPECT_EQ (zimoLines (testing::internal::GetCapturedStdout()), juce::StringArray ("pad 8 released"));
    EXPECT_EQ (hub().pads.held, (std::array<bool, 6>{}));
}

TEST_F (PadDemoTest, TheStatusPeakIsTheLoudestSinceTheLastStatus)
{
    hub().bank.press (0);
    for (int i = 0; i < 20; ++i)
        run();
    // Reading the status also starts the peak afresh, which is why a second call with no audio
    // between gives 0.000.
    const auto first = hub().padsStatus();
    EXPECT_TRUE (first.startsWith ("held 1,0,0,0,0,0 peak 0.")) << first;
    EXPECT_FALSE (first.contains ("peak 0.000")) << first;
    EXPECT_EQ (hub().padsStatus(), "held 1,0,0,0,0,0 peak 0.000 names Air horn/Siren/Laser/Riser/Noise sweep/Boom")
        << "no audio ran between the two";
}

// The search and the download, both answered by a local BBC catalogue.
class PadDemoSendTest : public PadDemoTest
{
protected:
    static juce::String bbcResult (const char* id, const char* title, int ms)
    {
        // A length of 0 leaves the "duration" field out altogether, as for a sound whose length
        // the catalogue doesn't give.
        return juce::String ("{\"id\": \"") + id + "\", \"description\": \"" + title + "\"" +
               (ms > 0 ? ", \"duration\": " + juce::String (ms) : juce::String()) + "}";
    }

    LocalHttpServer::Answer answer (const LocalHttpServer::Request& request)
    {
        LocalHttpServer::Answer a;
        if (request.pathOnly() == "/api/sfx/search")
        {
            const auto query = juce::JSON::parse (request.body.toString())["criteria"]["query"].toString();
            {
                // Requests add to `searches` while the test reads it through searchesMade(), so
                // both take the lock; it is let go before the answer is put together.
                const std::lock_guard<std::mutex> guard (lock);
                searches.add (query);
            }
            juce::String results;
            // The usable sound comes last on purpose: 45 s is over the 30 s limit and the second
            // has no length, so taking the first result would fail the test.
            if (query == "horn")
                results = bbcResult ("LONG45", "Thunder Horn", 45000) + ", " + bbcResult ("NOLEN1", "Horn of unknown length", 0) + ", " +
                          bbcResult ("HORN12", "Stadium Horn", 12000);
            else if (query == "thunder")
                results = bbcResult ("LONG45", "Thunder Horn", 45000);
            else
            {
                // Any other word, such as "down", makes the search itself fail, unlike "thunder",
                // which succeeds with nothing short enough.
                a.status = 503;
                return a;
            }
            const auto body = "{\"total\": 3, \"results\": [" + results + "]}";
            a.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
        }
        else if (request.pathOnly() == "/media/wav/HORN12.wav")
            a.body = horn;
        else
            a.status = 404;
        return a;
    }

    juce::StringArray searchesMade()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return searches;
    }

    // 12 * 44100 frames at 44100 Hz last 12 s, matching the 12000 ms in the search result. `temp`
    // belongs to the base class, so it exists before this runs.
    const juce::MemoryBlock horn = [this]
    {
        const auto f = temp.file ("horn.wav");
        testsupport::writeWav (f, testsupport::makeSines (44100, 12 * 44100, { 330.0 }), 44100);
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }();
    std::mutex lock;
    juce::StringArray searches;
    // Declared after the sound, the lock and the list that its answers use, so it is built after
    // them and destroyed before them. The variables below need its address, and are set before
    // SetUp builds the first hub.
    LocalHttpServer server{ [this] (const LocalHttpServer::Request& r) { return answer (r); } };
    ScopedEnv bbc{ "TUNELARK_BBC_SERVER", server.url ("") };
    ScopedEnv media{ "TUNELARK_BBC_MEDIA_SERVER", server.url ("/media") };
    testsupport::TempFolder music;
    ScopedEnv downloads{ "TUNELARK_DOWNLOADS", music.file ("Downloads").getFullPathName() };
};

TEST_F (PadDemoSendTest, TheFirstShortSoundGoesOnThePadTheSwitchNames)
{
    ASSERT_TRUE (server.isListening());
    // The number before the colon is an index from 0: 9 is brought down to 5, the last pad, and
    // "x" counts as 0. A `printed` ending in ": " is only the start of the line.
    const struct
    {
        const char* value;
        int pad;             // -1: nothing is searched
        const char* search;  // what is searched
        const char* printed; // the first line after the search, or after the download's line
    } cases[]{
        { "2:horn", 2, "horn", "send \"Stadium Horn\" (12.0 s) to pad 3" },
        { "9:horn", 5, "horn", "send \"Stadium Horn\" (12.0 s) to pad 6" },
        { "x:horn", 0, "horn", "send \"Stadium Horn\" (12.0 s) to pad 1" },
        { "horn", -1, nullptr, nullptr },
        { "3:thunder", -1, "thunder", "no BBC sound of 30 s or less for \"thunder\"" },
        { "3:down", -1, "down", "no BBC sound of 30 s or less for \"down\": " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The server's list grows over all the cases, so each case looks only at what it added.
        const auto before = searchesMade().size();
        const ScopedEnv send ("TUNELARK_DEMO_SEND_TO_PAD", c.value);
        rebuild();
        // Output is read a few ticks at a time, until the step has said how it ended.
        juce::StringArray lines;
        // The choice is announced as "send \"Stadium Horn\" (12.0 s) to pad 3", which doesn't
        // contain "send to pad", so waiting goes on until the download's line.
        const auto done = [&] { return lines.joinIntoString ("\n").contains (c.pad >= 0 ? "send to pad" : "no BBC sound"); };
        for (int round = 0; round < 40 && !done(); ++round)
        {
            testing::internal::CaptureStdout();
            for (int tick = 0; tick < 10; ++tick)
            {
                demoSeconds += 0.125;
                hub().timerCallback();
                // Unlike tickFor, this lets real time pass and messages run, which the search and
                // the download need to finish.
                testsupport::pumpFor (20);
            }
            lines.addArray (withoutStatus (zimoLines (testing::internal::GetCapturedStdout())));
            // With no search there is no closing line to wait for, so five rounds, 6.25 s of the
            // hub's clock, are taken as enough.
            if (c.search == nullptr && round == 4)
                break;
        }

        if (c.search == nullptr)
        {
            EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
            EXPECT_EQ (searchesMade().size(), before) << "a value without a colon searches nothing";
            continue;
        }
        ASSERT_EQ (searchesMade().size(), before + 1);
        EXPECT_EQ (searchesMade()[before], c.search);
        ASSERT_FALSE (lines.isEmpty());
        // The failure's own reason follows the colon; its wording is left open, but it must not be
        // empty.
        if (juce::String (c.printed).endsWith (": "))
            EXPECT_TRUE (lines[0].startsWith (c.printed) && lines[0].length() > (int) std::strlen (c.printed)) << lines[0];
        else
            EXPECT_EQ (lines[0], c.printed);
        if (c.pad < 0)
            continue;
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        const auto& pad = hub().bank.pads[(size_t) c.pad];
        EXPECT_EQ (lines[1], "send to pad " + juce::String (c.pad + 1) + ": " + pad.file + " as \"Stadium Horn\"");
        EXPECT_EQ (pad.name, "Stadium Horn");
        // The sound is kept in "Sound pads", next to the Downloads folder rather than inside it.
        EXPECT_TRUE (juce::File (pad.file).isAChildOf (music.file ("Sound pads"))) << pad.file;
    }
}
