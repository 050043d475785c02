#pragma once

#include "online/BeatSell.h"
#include "sampler/Audio.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AppState;
class SamplerStudio;

// Putting the current bank's pattern on the store as a beat.
namespace SellBeat
{
// Opens the dialog (modal, returns at once); parent centres the later progress window.
void show (AppState& app, juce::Component* parent);

// Cancels every sale still running and waits for its thread to end; their
// folders go and nothing of theirs runs afterwards. Run while quitting.
void endSales();

// A typed price in cents: "$", "," and spaces ignored, an empty rest 0,
// otherwise the leading decimal number x 100, rounded ("abc" reads as 0).
int parseCents (const juce::String& text);

// What the seller gets of one lease at this price after the card fee
// (2.9% + 30 cents) and the store's 10%.
int leasePayoutCents (int priceCents);

// The note under the form: the payout of a paid lease, where payouts are set
// up, and whom the beat is sold as.
juce::String payoutText (bool paid, const juce::String& leaseText, bool signedIn, const juce::String& email);

// The length box: multiples 1, 2, 4, 8, 16 of the pattern's bars (at most
// 128), timed at the kit tempo (40 BPM at the slowest).
struct LengthOptions
{
    juce::StringArray texts; // "8 bars (0:16)"
    juce::Array<int> bars;
    int selected = 0; // the first of 30 seconds or more, else the last
};
LengthOptions lengthOptions (int patternSteps, bool bankValid, double bpm);

// The sampled-sounds box for the studio's current bank: its text and whether it starts ticked.
struct SampledBox
{
    juce::String text;
    bool ticked = false;
};
SampledBox sampledBox (const SamplerStudio& studio);

// Draws the square cover (waveform, mark, title, "Prod." credit) as an RGB
// PNG; false when the file can't be opened or the PNG not written.
bool writeCover (const tunelark::sampler::Audio& beat, const juce::File& file, const juce::String& title, const juce::String& producer);

// The files of one sale, made in a folder of its own that the caller
// creates nothing in beforehand.
struct Prepared
{
    juce::String problem; // empty when every file was made
    beatsell::Files files;
    std::shared_ptr<tunelark::sampler::Audio> beat; // what the cover draws
};

// Renders the bank into folder: Beat.wav, the stems ZIP (a WAV per sounding
// bus) and the Pads project when asked. On a problem the folder is gone.
Prepared prepareFiles (SamplerStudio& studio, const juce::String& title, int bars, bool stems, bool project, const juce::File& folder);

// The stem file names for these bus names: one legal name per bus, a second
// bus of a name already taken numbered " 2" (then " 3"...) before ".wav".
juce::StringArray stemNames (const juce::String& title, const juce::StringArray& busNames);

// What a sale's end shows and reports.
struct Ending
{
    juce::String title, message;
    bool error = false;     // the shared "Something went wrong" box
    juce::String link;      // "Open the website" / "Not now" offered for this page when set
    bool submitted = false; // "beat_submit" is sent with event
    juce::NamedValueSet event;
};
Ending ending (bool cancelled, const beatsell::Result& result, const beatsell::Listing& listing, bool stemsMade, bool projectMade);

namespace detail
{
    // Where the dialog's boxes and usage events go; tests catch them here.
    struct Box
    {
        juce::String title, message;
        bool error = false;
        juce::String link; // offered with "Open the website" (1) and "Not now" (0)
    };
    extern std::function<void (const Box&)> showBox;
    extern std::function<void (const juce::String& name, const juce::NamedValueSet& params)> sendEvent;
    // Called with each sale's result and folder once its job has ended and the
    // folder is gone, before its box.
    extern std::function<void (const beatsell::Result&, const juce::File& folder)> saleEnded;

    // The dialog, built but not shown; finish is what its buttons run.
    class Window : public juce::AlertWindow, public juce::ComboBox::Listener, public juce::Button::Listener
    {
    public:
        explicit Window (AppState& app);
        ~Window() override;

        void finish (int result, juce::Component* parent);
        void updateNote();

        void comboBoxChanged (juce::ComboBox*) override { updateNote(); }
        void buttonClicked (juce::Button*) override { updateNote(); }

        AppState& app;
        SamplerStudio* studio;
        juce::StringArray genreSlugs;
        juce::Array<int> barOptions;
        juce::ToggleButton stemsBox, projectBox, confirmBox, sampledBox;
        juce::Label note;
    };

    // The sales whose jobs are running now.
    int runningSales();
} // namespace detail
} // namespace SellBeat
