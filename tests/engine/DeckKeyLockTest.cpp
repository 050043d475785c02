// Key lock through the decks' spectral stretchers, driven through the
// engine's callback: tempo without pitch, priming at jumps, loops, files at
// another rate and stems routed to the effects group.

#include "StretchTestSupport.h"
#include "engine/EngineHarness.h"

using namespace enginetest;

namespace
{
constexpr float fader = 0.85f; // a deck's fader at start
constexpr double rate = 44100;

// The left output of `seconds` of callbacks of 512.
std::vector<float> play (OfflineEngine& host, double seconds)
{
    return host.runFor ((int) (seconds * rate));
}

// What the speakers gave out of the master that played during those callbacks.
std::vector<float> heardOf (const std::vector<float>& out)
{
    return { out.begin() + latency, out.end() };
}

double centsOf (const std::vector<float>& out, double expectedHz)
{
    return stretchtest::cents (stretchtest::zeroCrossingFrequency (out, 20000, out.size() - 1000, rate), expectedHz);
}

double levelOf (const std::vector<float>& out, double amplitude)
{
    return stretchtest::decibels (stretchtest::rms (out, 20000, out.size() - 1000) / (amplitude / std::sqrt (2.0)));
}
} // namespace

class DeckKeyLock : public EngineTest
{
};

TEST_F (DeckKeyLock, ChangesTempoWithoutChangingPitch)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 8.0)); // 441 Hz on the left
    ASSERT_TRUE (deck.keyLock.load());                                  // decks start with key lock on
    deck.tempoRatio = 1.25;
    deck.play();
    const double start = deck.position;
    const auto locked = play (host, 2.5);
    EXPECT_NEAR (centsOf (locked, 441), 0, 1.0);
    EXPECT_NEAR (levelOf (locked, 0.5 * fader), 0, 0.5);
    EXPECT_NEAR (deck.position - start, 1.25 * (double) locked.size(), 1e-6);

    // Without key lock the same tempo is higher too.
    deck.keyLock = false;
    const auto varispeed = play (host, 1.5);
    EXPECT_NEAR (centsOf (varispeed, 441 * 1.25), 0, 1.0);
}

TEST_F (DeckKeyLock, AtTheOriginalTempoPlaysTheTrackItselfFromAJumpsTarget)
{
    // The priming absorbs the stretcher's latency: the first sample after a
    // jump is the frame at the new position, and from there on the output is
    // the track, sample for sample, at the position the deck publishes.
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 5.0));
    deck.play();
    play (host, 0.5);

    deck.seek (3.0);
    const auto out = host.runFor (8192, 441); // odd callback sizes across the stretcher's hops
    const auto& media = *deck.media;
    std::vector<float> expected (out.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = frameValue (media, 0, (juce::int64) (3.0 * rate) + (juce::int64) i, 0) * fader;
    EXPECT_LT (stretchtest::errorDb (heardOf (out), expected.data(), expected.size() - latency), -80);
    EXPECT_NEAR (deck.position, 3.0 * rate + 8192, 1e-6);
    // Published at the start of the last callback (of 254 samples).
    ASSERT_TRUE (deck.readTransport().has_value());
    EXPECT_NEAR (deck.readTransport()->position * rate, 3.0 * rate + 8192 - 254, 1e-6);

    // Turning key lock off and on again re-primes at the deck's position without a gap.
    deck.keyLock = false;
    host.runFor (1000, 500);
    deck.keyLock = true;
    const auto back = host.runFor (4096);
    const auto from = (juce::int64) (3.0 * rate) + 8192 + 1000;
    for (size_t i = 0; i < expected.size() && i < back.size(); ++i)
        expected[i] = frameValue (media, 0, from + (juce::int64) i, 0) * fader;
    EXPECT_LT (stretchtest::errorDb (heardOf (back), expected.data(), back.size() - latency), -80);
}

TEST_F (DeckKeyLock, LoopsWrapTheStretchersInputAndPosition)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine.wav"), 4.0));
    deck.play();
    play (host, 0.2);
    Deck::Command loop;
    loop.type = Deck::CommandType::setLoop;
    loop.value = 1.0;
    loop.value2 = 1.5;
    ASSERT_TRUE (deck.post (loop));
    deck.seek (1.0);
    const auto out = play (host, 1.2); // two wraps

    // At the original tempo the output is the loop, played round and round.
    const auto& media = *deck.media;
    std::vector<float> expected (out.size());
    const auto loopLength = (juce::int64) (0.5 * rate);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = frameValue (media, 0, (juce::int64) rate + (juce::int64) i % loopLength, 0) * fader;
    EXPECT_LT (stretchtest::errorDb (heardOf (out), expected.data(), expected.size() - latency), -80);
    EXPECT_EQ (deck.loopWrapCount.load(), 2u);
    EXPECT_GE (deck.position, rate);
    EXPECT_LT (deck.position, 1.5 * rate);
}

TEST_F (DeckKeyLock, AFileAtAnotherRateKeepsItsPitch)
{
    // A 48 kHz file on a 44.1 kHz device: frames go in at the file's rate and
    // the stretcher brings every frequency back.
    OfflineEngine host (rate);
    auto& deck = host.deck (0);
    host.loadAndWait (0, writeSineTrack (temp.file ("sine48.wav"), 6.0, 48000.0));
    for (const double tempo : { 1.0, 0.9 })
    {
        SCOPED_TRACE (tempo);
        deck.tempoRatio = tempo;
        deck.play();
        const double start = deck.position;
        const auto out = play (host, 2.0);
        EXPECT_NEAR (centsOf (out, 441), 0, 1.0);
        EXPECT_NEAR (levelOf (out, 0.5 * fader), 0, 0.5);
        EXPECT_NEAR (deck.position - start, tempo * 48000.0 / rate * (double) out.size(), 1e-6);
    }
}

TEST_F (DeckKeyLock, StemsUnderTheEffectsMaskGoThroughTheirOwnStretcher)
{
    OfflineEngine host;
    auto& deck = host.deck (0);
    std::vector<tunelark::StemFile> stems{
        { tunelark::StemKind::vocals, writeSineTrack (temp.file ("vocals.wav"), 6.0, rate, 0.3f, 441.0, 441.0) },
        { tunelark::StemKind::drums, writeSineTrack (temp.file ("drums.wav"), 6.0, rate, 0.2f, 1234.0, 1234.0) },
    };
    host.loadAndWait (0, temp.file ("main.wav"), stems);
    ASSERT_EQ (deck.media->sourceCount, 2);
    deck.fxStemMask = 1; // vocals to the effects group
    deck.play();
    play (host, 0.3);
    ASSERT_EQ (deck.activeFxMask, 1);

    // At the original tempo both groups add up to the track again.
    deck.seek (2.0);
    const auto& media = *deck.media;
    const auto out = host.runFor (4096);
    std::vector<float> expected (out.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto frame = (juce::int64) (2.0 * rate) + (juce::int64) i;
        expected[i] = (frameValue (media, 0, frame, 0) + frameValue (media, 1, frame, 0)) * fader;
    }
    EXPECT_LT (stretchtest::errorDb (heardOf (out), expected.data(), expected.size() - latency), -80);
    EXPECT_NEAR (deck.fxOutput.getSample (0, 100), frameValue (media, 0, (juce::int64) (2.0 * rate) + 4096 - 512 + 100, 0), 1e-4);

    // Slower, each group keeps its pitch and level.
    deck.tempoRatio = 0.8;
    const auto slow = play (host, 2.0);
    EXPECT_NEAR (stretchtest::toneAmplitude (slow, 20000, slow.size(), 441, rate), 0.3 * fader, 0.3 * fader * 0.06);
    EXPECT_NEAR (stretchtest::toneAmplitude (slow, 20000, slow.size(), 1234, rate), 0.2 * fader, 0.2 * fader * 0.06);
}
