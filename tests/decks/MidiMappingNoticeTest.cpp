// A damaged controller mapping, set aside when the decks start, is told as
// the other documents set aside are.

#include "decks/DecksHarness.h"

using namespace deckstest;

// Adds nothing to DecksTest; it gives the test a suite name of its own.
class MidiMappingNotice : public DecksTest
{
};

TEST_F (MidiMappingNotice, ADamagedMappingIsToldWhenTheDecksStart)
{
    // Receives the reason when there is no display. The notice is a real window, so the test is
    // skipped without one.
    juce::String noDisplay;
    if (testsupport::processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // JUCE counts the process as a standalone app once this is set; the function itself creates
    // none.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    // Searches afresh on every call, so no pointer to a closed box is kept.
    const auto box = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;
        return nullptr;
    };

    decks.reset();
    // JSON cut off in the middle of a binding, so it can't be parsed. It must be stored before the
    // new decks are made, as they read it when they start.
    state->settings().setValue ("midi.mapping", "{\"bindings\": [{\"control\": ");
    decks = std::make_unique<LiveDecks> (*state);
    decks->stopTimer();

    const auto kept = tunelark::appDataFolder().findChildFiles (juce::File::findFiles, false, "midi mapping (damaged *).json");
    // Asserted because kept[0] names the file in the expected text.
    ASSERT_EQ (kept.size(), 1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return box() != nullptr; }, 5000)) << "the set-aside mapping wasn't told";
    EXPECT_TRUE (box()->getDescription().contains ("Your controller mapping couldn't be read. It was kept as \"" + kept[0].getFileName() +
                                                   "\" in the data folder, and the controller starts without a mapping."))
        << box()->getDescription();
    box()->exitModalState (0);
    // The first box must be gone before the restart, or the last check would find it.
    testsupport::pumpUntil ([&] { return box() == nullptr; }, 5000);

    // Set aside once: the next start has nothing to tell.
    decks.reset();
    decks = std::make_unique<LiveDecks> (*state);
    decks->stopTimer();
    testsupport::pumpFor (300);
    EXPECT_EQ (box(), nullptr);
}
