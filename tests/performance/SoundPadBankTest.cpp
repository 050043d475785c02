// The sound pad bank: what it reads from and writes to `soundPads`, files
// put on pads, renames, holding pads, and a stored file that can't be read
// at start-up.

#include "performance/SoundPadBank.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Changes : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class BankTest : public ::testing::Test
{
protected:
    std::unique_ptr<juce::PropertiesFile> makeStore()
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        return std::make_unique<juce::PropertiesFile> (temp.file ("settings.xml"), o);
    }

    // A one-second stereo WAV of a sine at 44.1 kHz.
    juce::File wav (const juce::String& name, double seconds = 1.0)
    {
        const auto f = temp.file (name);
        testsupport::writeWav (f, testsupport::makeSines (44100, (int) (seconds * 44100), { 440.0, 660.0 }), 44100);
        return f;
    }

    // Delivers pending change messages.
    void pump() { testsupport::pumpFor (20); }

    testsupport::TempFolder temp;
    std::unique_ptr<juce::PropertiesFile> store = makeStore();
    zimo::SoundPads sounds{ 44100 };
};

const char* const defaultsJson = R"([{"builtIn": "airHorn", "name": "Air horn"}, {"builtIn": "siren", "name": "Siren"}, )"
                                 R"({"builtIn": "laser", "name": "Laser"}, {"builtIn": "riser", "name": "Riser"}, )"
                                 R"({"builtIn": "noise", "name": "Noise sweep"}, {"builtIn": "boom", "name": "Boom"}])";
} // namespace

TEST_F (BankTest, StoredTextReadsBackAndOddArraysGiveTheDefaults)
{
    {
        SoundPadBank bank (sounds, *store);
        bank.reset();
        EXPECT_EQ (store->getValue ("soundPads"), defaultsJson);
    }

    const auto horn = wav ("My Horn.final.wav");
    const auto sixObjects = [&] (int count)
    {
        juce::StringArray items;
        for (int i = 0; i < count; ++i)
            items.add (R"({"builtIn": "boom", "name": "B"})");
        return "[" + items.joinIntoString (", ") + "]";
    };
    struct Case
    {
        juce::String stored;
        int pad;
        std::optional<int> builtIn;
        juce::String name;
    } const cases[]{
        { sixObjects (5), 0, 0, "Air horn" },
        { sixObjects (7), 0, 0, "Air horn" },
        { sixObjects (6), 0, 5, "B" },
        { "not json", 2, 2, "Laser" },
        { R"({"builtIn": "boom"})", 1, 1, "Siren" },
        // Unknown id and a file: the file. Unknown id alone, or other types: the pad's own.
        { R"([{"builtIn": "gong", "file": ")" + horn.getFullPathName() + R"(", "name": "H"}, 1, {"builtIn": 3}, {"builtIn": "gong"}, {}, {}])",
          0, std::nullopt, "H" },
        { R"([{}, 1, {}, {"builtIn": "gong", "name": "G"}, {}, {}])", 3, 3, "Riser" },
        { R"([{}, 1, {}, {}, {}, {}])", 1, 1, "Siren" },
        // Both a built-in and a file: the built-in plays.
        { R"([{}, {}, {}, {}, {"builtIn": "siren", "file": ")" + horn.getFullPathName() + R"(", "name": "Both"}, {}])", 4, 1,
          "Both" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        store->setValue ("soundPads", c.stored);
        zimo::SoundPads pads (44100);
        SoundPadBank bank (pads, *store);
        EXPECT_EQ (bank.pads[(size_t) c.pad].builtIn, c.builtIn);
        EXPECT_EQ (bank.pads[(size_t) c.pad].name, c.name);
        for (int i = 0; i < 6; ++i)
            EXPECT_NE (pads.samples[(size_t) i], nullptr) << i;
        EXPECT_EQ (store->getValue ("soundPads"), c.stored) << "reading writes nothing back";
    }
}

TEST_F (BankTest, FilesRenamesAndHolding)
{
    Changes changes;
    SoundPadBank bank (sounds, *store);
    bank.addChangeListener (&changes);

    const auto horn = wav ("My Horn.final.wav");
    EXPECT_TRUE (bank.setFile (horn, 2));
    EXPECT_EQ (bank.pads[2].name, "My Horn.final");
    EXPECT_EQ (bank.pads[2].file, horn.getFullPathName());
    EXPECT_FALSE (bank.pads[2].builtIn.has_value());
    EXPECT_EQ (sounds.samples[2]->audio.getNumSamples(), 44100);
    EXPECT_TRUE (store->getValue ("soundPads").contains (R"({"file": ")" + horn.getFullPathName().replace ("/", "\\/") + R"(", "name": "My Horn.final"})")
                 || store->getValue ("soundPads").contains (R"({"file": ")" + horn.getFullPathName() + R"(", "name": "My Horn.final"})"));
    EXPECT_FALSE (bank.setFile (horn, 6));

    // A file that can't be used leaves the pad as it was and says why.
    const auto longOne = wav ("Long.wav", 31);
    EXPECT_FALSE (bank.setFile (longOne, 2));
    EXPECT_EQ (bank.lastError, "Couldn't use Long.wav: Pad sounds can be up to 30 seconds long.");
    EXPECT_EQ (bank.pads[2].name, "My Horn.final");
    EXPECT_EQ (sounds.samples[2]->audio.getNumSamples(), 44100);
    EXPECT_FALSE (bank.setFile (temp.folder(), 2));
    EXPECT_EQ (bank.lastError, "Couldn't use " + temp.folder().getFileName() + ": That file couldn't be read as audio.");

    // Renames: trimmed and cut to 40 characters; blanks change nothing.
    bank.rename (1, "  " + juce::String::repeatedString ("abcde", 10) + " ");
    EXPECT_EQ (bank.pads[1].name, juce::String::repeatedString ("abcde", 8));
    bank.rename (1, "   \t ");
    EXPECT_EQ (bank.pads[1].name.length(), 40);
    EXPECT_TRUE (store->getValue ("soundPads").contains (juce::String::repeatedString ("abcde", 8)));

    // Holding: a second press of a held pad and a release without a press send nothing.
    pump();
    changes.count = 0;
    bank.press (0);
    pump();
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (sounds.held[0]);
    EXPECT_EQ (sounds.holdCodes[0].load() % 2, 1);
    bank.press (0);
    bank.release (3);
    pump();
    EXPECT_EQ (changes.count, 1);
    bank.release (0);
    pump();
    EXPECT_EQ (changes.count, 2);
    EXPECT_EQ (sounds.holdCodes[0].load() % 2, 0);

    // An empty pad pressed: a change message, never held.
    sounds.setSample ({}, 4);
    bank.press (4);
    pump();
    EXPECT_EQ (changes.count, 3);
    EXPECT_FALSE (sounds.held[4]);

    bank.setLevel (1.7);
    EXPECT_EQ (bank.level, 1.0);
    EXPECT_EQ (sounds.level.load(), 1.0f);
    EXPECT_EQ (store->getDoubleValue ("soundPadLevel"), 1.0);
    bank.removeChangeListener (&changes);
}

// A pad whose file is missing at start-up plays its built-in sound, but
// saving after another pad is edited keeps the stored file until that pad
// itself is changed, and the next start tries the file again.
TEST_F (BankTest, AnUnreadableStoredFileIsKeptUntilItsPadChanges)
{
    auto horn = wav ("Horn.wav");
    {
        SoundPadBank bank (sounds, *store);
        ASSERT_TRUE (bank.setFile (horn, 1));
    }
    const auto stored = store->getValue ("soundPads");
    const auto away = temp.file ("away.wav");
    ASSERT_TRUE (horn.moveFileTo (away)); // the drive is unmounted

    {
        zimo::SoundPads pads (44100);
        SoundPadBank bank (pads, *store);
        EXPECT_EQ (bank.pads[1].builtIn, 1);
        EXPECT_EQ (bank.pads[1].name, "Siren");
        EXPECT_EQ (pads.samples[1]->audio.getNumSamples(), 52920);
        EXPECT_TRUE (bank.lastError.isEmpty());
        bank.rename (0, "Horn two");
        EXPECT_TRUE (store->getValue ("soundPads").contains (horn.getFullPathName()));
    }

    ASSERT_TRUE (away.moveFileTo (horn));
    {
        zimo::SoundPads pads (44100);
        SoundPadBank bank (pads, *store);
        EXPECT_EQ (bank.pads[1].file, horn.getFullPathName());
        EXPECT_EQ (pads.samples[1]->audio.getNumSamples(), 44100);
        EXPECT_EQ (bank.pads[0].name, "Horn two");
    }

    // Changing that pad itself lets the stored file go.
    ASSERT_TRUE (horn.moveFileTo (away));
    {
        zimo::SoundPads pads (44100);
        SoundPadBank bank (pads, *store);
        bank.setBuiltIn (1, 4);
        EXPECT_FALSE (store->getValue ("soundPads").contains (horn.getFullPathName()));
    }
    (void) stored;
}
