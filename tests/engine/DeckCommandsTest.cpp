// The user side of a deck: loading and decoding, the command ring, retiring
// media, stem gains and what the screens are shown.

#include "engine/EngineHarness.h"

using namespace enginetest;

namespace
{
Deck::Command seekTo (double seconds)
{
    Deck::Command c;
    c.type = Deck::CommandType::seek;
    c.value = seconds;
    return c;
}
} // namespace

class DeckCommands : public EngineTest
{
};

TEST_F (DeckCommands, DecodesToSixteenBitsTruncatedAndClamped)
{
    OfflineEngine host;
    const std::vector<float> left{ 0.5f, -0.5f, 1.5f, -1.5f, 1e-5f, 0.99999f };
    const std::vector<float> right{ 0.25f, 0, 0, 0, 0, -0.99999f };
    host.loadAndWait (0, writeTrack (temp.file ("values.wav"), left, right));
    const auto& m = *host.deck (0).media;
    EXPECT_EQ (m.length.load(), 6);
    EXPECT_EQ (m.sampleRate.load(), 44100.0);
    const std::vector<std::int16_t> expected{ 16383, 8191, -16383, 0, 32767, 0, -32767, 0, 0, 0, 32766, -32766 };
    EXPECT_EQ (m.sources[0], expected);

    // A mono file plays the same signal on both sides.
    juce::AudioBuffer<float> mono (1, 100);
    for (int i = 0; i < 100; ++i)
        mono.setSample (0, i, (float) i / 200.0f);
    ASSERT_TRUE (testsupport::writeWav (temp.file ("mono.wav"), mono, 48000, 32));
    host.loadAndWait (1, temp.file ("mono.wav"));
    const auto& mm = *host.deck (1).media;
    EXPECT_EQ (mm.sampleRate.load(), 48000.0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (mm.sources[0][(size_t) (2 * i)], mm.sources[0][(size_t) (2 * i + 1)]);
}

TEST_F (DeckCommands, ChoosesItsSourcesFromTheStemList)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    const auto track = writeLevelTrack (temp.file ("track.wav"), 0.1, 0.5f);
    const auto stem = [&] (int i) {
        return tunelark::StemFile{ tunelark::StemKind::other, writeLevelTrack (temp.file ("s" + juce::String (i) + ".wav"), 0.1, 0.1f) };
    };

    // One stem file: the track itself plays.
    host.loadAndWait (0, track, std::vector<tunelark::StemFile>{ stem (0) });
    EXPECT_EQ (deck.media->sourceCount, 1);
    EXPECT_FALSE (deck.hasStems);
    EXPECT_EQ (deck.file, track);

    // Seven: only the first six.
    std::vector<tunelark::StemFile> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back (stem (i));
    host.loadAndWait (0, track, seven);
    EXPECT_EQ (deck.media->sourceCount, 6);
    EXPECT_EQ (deck.stemKinds.size(), 6u);

    // One missing among several: the whole media fails, and the deck stays
    // silent and stopped at the start even when told to play.
    std::vector<tunelark::StemFile> broken{ stem (0), { tunelark::StemKind::drums, temp.file ("missing.wav") }, stem (2) };
    ASSERT_TRUE (deck.load (track, broken, tunelark::BeatGrid{ 120, 0.75, {} }));
    EXPECT_FALSE (waitDecoded (deck, 5000));
    EXPECT_TRUE (deck.media->failed.load());
    EXPECT_FALSE (deck.media->ready.load());
    deck.play();
    host.run (512);
    host.run (512);
    EXPECT_FALSE (deck.publishedPlaying.load());
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.75);
    EXPECT_EQ (host.out[0][200], 0.0f);
}

TEST_F (DeckCommands, StemGainsFollowMutesSoloAndTheGainMap)
{
    DeckEngine engine (DeckEngine::AudioDevice::none);
    auto& deck = *engine.decks[0];
    std::vector<tunelark::StemFile> stems;
    for (auto kind : tunelark::stemKindsFor (4))
        stems.push_back ({ kind, temp.file ("absent.wav") });
    ASSERT_TRUE (deck.load (temp.file ("absent.wav"), stems, std::nullopt));
    deck.tempoDelayAmount = 50.0f; // cleared by the next load

    const auto gains = [&]
    {
        std::vector<float> g;
        for (auto& s : deck.stemGain)
            g.push_back (s.load());
        return g;
    };
    EXPECT_EQ (deck.fullGain.load(), 0.0f);
    EXPECT_EQ (gains(), (std::vector<float>{ 1, 1, 1, 1, 0, 0 }));

    deck.stemMuted[2] = true;
    deck.soloStem = 3;
    deck.applyStemGains();
    EXPECT_EQ (gains(), (std::vector<float>{ 0, 0, 0, 1, 0, 0 }));
    deck.soloStem = 5; // beyond the stems: silence
    deck.applyStemGains();
    EXPECT_EQ (gains(), (std::vector<float>{ 0, 0, 0, 0, 0, 0 }));
    deck.soloStem = -1;
    deck.setStemGains ({ { tunelark::StemKind::drums, 0.5 } });
    EXPECT_EQ (gains(), (std::vector<float>{ 1, 0.5f, 0, 1, 0, 0 }));

    // A plain track plays at the mean of the stored gains; mutes don't touch it.
    ASSERT_TRUE (deck.load (temp.file ("absent.wav"), std::nullopt, std::nullopt));
    EXPECT_EQ (deck.soloStem, -1);
    EXPECT_FALSE (deck.stemMuted[2]);
    EXPECT_EQ (deck.tempoDelayAmount.load(), 0.0f);
    EXPECT_EQ (deck.tempoDelayBeats.load(), 0.75f);
    deck.stemMuted[0] = true;
    deck.setStemGains ({ { tunelark::StemKind::vocals, 0.5 }, { tunelark::StemKind::bass, 1.0 } });
    EXPECT_FLOAT_EQ (deck.fullGain.load(), 0.75f);
    EXPECT_EQ (gains(), (std::vector<float>{ 0, 0, 0, 0, 0, 0 }));
}

TEST_F (DeckCommands, AFullRingRefusesTheLoadAndKeepsTheOldMedia)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeLevelTrack (temp.file ("a.wav"), 1.0, 0.5f));
    const auto first = deck.media;

    // No callback runs: the ring takes 127 commands and drops the rest.
    int accepted = 0;
    for (int i = 0; i < 200; ++i)
        accepted += deck.post (seekTo (i * 0.001)) ? 1 : 0;
    EXPECT_EQ (accepted, 127);
    EXPECT_FALSE (deck.load (writeLevelTrack (temp.file ("b.wav"), 1.0, 0.25f), std::nullopt, std::nullopt));
    EXPECT_EQ (deck.media, first);
    EXPECT_TRUE (deck.retiredMedia.empty());
    EXPECT_FALSE (first->cancel.load());
    EXPECT_EQ (deck.liveMedia.size(), 1u);

    const auto appliedBefore = deck.appliedCount.load();
    host.run (512);
    EXPECT_EQ (deck.appliedCount.load() - appliedBefore, 127u);
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.126); // the last accepted one, applied in order
    EXPECT_EQ (deck.playMedia, first.get());

    ASSERT_TRUE (deck.load (temp.file ("b.wav"), std::nullopt, std::nullopt));
    ASSERT_EQ (deck.retiredMedia.size(), 1u);
    EXPECT_EQ (deck.retiredMedia[0].retireAfter, deck.postedCount.load());
}

TEST_F (DeckCommands, ReplacedMediaGoesOnlyAfterTheAudioThreadHasMovedOn)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeLevelTrack (temp.file ("a.wav"), 1.0, 0.5f));
    std::weak_ptr<Deck::Media> first = deck.media;

    ASSERT_TRUE (deck.load (writeLevelTrack (temp.file ("b.wav"), 1.0, 0.25f), std::nullopt, std::nullopt));
    EXPECT_FALSE (first.expired()); // still what the audio thread plays
    deck.post (seekTo (0.1));       // posted before the load is applied: nothing retires
    if (const auto held = first.lock())
    {
        EXPECT_FALSE (held->cancel.load());
    }
    host.run (512);
    EXPECT_FALSE (first.expired()); // applied, but no post has looked since
    deck.post (seekTo (0.2));
    EXPECT_TRUE (first.expired());
    EXPECT_EQ (deck.liveMedia.size(), 1u);
}

TEST_F (DeckCommands, AReplacedLoadStillDecodingIsCancelledAndFreed)
{
    juce::WaitableEvent release;
    OfflineEngine host;
    struct Releaser
    {
        juce::WaitableEvent& event;
        ~Releaser() { event.signal(); }
    } releaser{ release };
    auto& deck = host.deck (0);
    std::atomic<int> blocked{ 0 };
    for (int i = 0; i < 2; ++i)
        host.engine.decodePool.addJob (
            [&]
            {
                ++blocked;
                release.wait (20000);
            });
    while (blocked < 2)
        juce::Thread::sleep (1);

    ASSERT_TRUE (deck.load (writeSineTrack (temp.file ("a.wav"), 2.0), std::nullopt, std::nullopt));
    std::weak_ptr<Deck::Media> first = deck.media;
    ASSERT_TRUE (deck.load (writeSineTrack (temp.file ("b.wav"), 2.0), std::nullopt, std::nullopt));
    host.run (512);
    deck.play();
    EXPECT_TRUE (first.expired()); // only its queued job held it, weakly
    release.signal();
    ASSERT_TRUE (waitDecoded (deck));
    host.run (512);
    EXPECT_TRUE (deck.publishedPlaying.load());
}

TEST_F (DeckCommands, ShowsItsPredictionUntilTheAudioThreadCatchesUp)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    const tunelark::BeatGrid grid{ 120, 0.4, {} };
    ASSERT_TRUE (deck.load (writeSineTrack (temp.file ("a.wav"), 3.0), std::nullopt, grid));
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 0.4); // a load starts at the grid's first beat
    EXPECT_EQ (deck.bpm.load(), 120.0);
    ASSERT_TRUE (waitDecoded (deck));
    deck.keyLock = false;
    host.run (512);
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.4);

    deck.seek (1.0);
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 1.0);
    EXPECT_DOUBLE_EQ (deck.publishedPosition.load(), 0.4);
    deck.seek (99.0); // clamped to the track
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 3.0);
    host.run (512);
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 3.0);

    deck.seek (1.0);
    deck.play();
    EXPECT_TRUE (deck.shownPlaying());
    EXPECT_DOUBLE_EQ (deck.shownPosition(), 1.0);
    host.runFor (44100);
    EXPECT_NEAR (deck.shownPosition(), 2.0, 0.02);
    // Stopping doesn't bring an old, overtaken prediction back into view.
    deck.stop();
    EXPECT_FALSE (deck.shownPlaying());
    EXPECT_NEAR (deck.shownPosition(), 2.0, 0.02);
    host.run (512);
    EXPECT_FALSE (deck.readTransport().has_value()); // paused: published, but not playing
    EXPECT_GT (deck.publishedPosition.load(), 1.9);

    // Jumps while stopped glide; shifts jump whatever the play state.
    deck.jumpBy (-0.5);
    EXPECT_NEAR (deck.shownPosition(), deck.publishedPosition.load() - 0.5, 1e-9);
    EXPECT_FALSE (deck.shownPlaying());
}
