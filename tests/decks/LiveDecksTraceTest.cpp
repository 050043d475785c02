// The per-deck text of the scripted runs' trace line.

#include "decks/DecksHarness.h"

using namespace deckstest;

class DeckTrace : public DecksTest
{
};

TEST_F (DeckTrace, NamesTrackPlayStatePositionRateAndAutoMixLevels)
{
    EXPECT_EQ (decks->traceDecks (0), "A - play 0 t 0.0 rate 1.0000 lv -");
    EXPECT_EQ (decks->traceDecks (1), "B - play 0 t 0.0 rate 1.0000 lv -");

    addTrack ("t", 10.0, 120.0);
    loadAndWait ("t", 1);
    deck (1).seek (2.27);
    decks->setPitch (1, 2);
    EXPECT_EQ (decks->traceDecks (1), "B Track t play 0 t 2.3 rate 1.0200 lv -");

    // A plain deck in auto-mix shows the four main stems' levels.
    shown (1).autoMixStemGains = std::array<double, 6>{ 0, 1, 0.5, 0.254, 1, 1 };
    playNow (1);
    EXPECT_TRUE (decks->traceDecks (1).startsWith ("B Track t play 1 t "));
    EXPECT_TRUE (decks->traceDecks (1).endsWith (" rate 1.0200 lv 0.00,1.00,0.50,0.25"));
}
