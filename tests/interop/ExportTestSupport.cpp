/*
 * Supports export tests that drive real JUCE windows, with helpers to find, read and close message
 * boxes, write audio files and generate a tone. The fixture gives a test its own data folder and
 * an AppState, and skips the test when there is no display. A test typically adds tracks, starts
 * an export, waits for a box by its title and closes it. TearDown() dismisses what is left open,
 * so one test's boxes don't reach the next.
 */
#include "interop/ExportTestSupport.h"

#include "app/Env.h"
#include "library/DataFolder.h"
#include "support/AudioFixtures.h"

using namespace testsupport;

namespace exporttest
{
// Looks once without waiting and returns null if nothing matches. Hidden boxes are passed over, so
// close() and TearDown() can treat null as "gone".
juce::AlertWindow* findBox (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (alert->getName() == title && alert->isVisible())
                return alert;
    return nullptr;
}

// Unlike findBox(), this also counts hidden windows and windows that are not alerts.
bool anyWindowNamed (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (juce::TopLevelWindow::getTopLevelWindow (i)->getName() == title)
            return true;
    return false;
}

juce::String textOf (juce::AlertWindow& box)
{
    // JUCE builds the description as title, full stop, space, message: "Done. Copied 3" gives
    // "Copied 3". Without that prefix the result is empty.
    return box.getDescription().fromFirstOccurrenceOf (box.getName() + ". ", false, false);
}

juce::String textBlockOf (juce::AlertWindow& box)
{
    // Input fields are text editors too, and being read-only is what tells a text block from them.
    for (auto* child : box.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->isReadOnly())
            return editor->getText();
    return {};
}

bool writeFlac (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so old content has to go first.
    file.deleteFile();
    auto out = std::make_unique<juce::FileOutputStream> (file);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (out.get(), rate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created. Releasing earlier would leak the
    // stream on the failure path, and not releasing would delete it twice.
    out.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::String run (const juce::StringArray& arguments)
{
    juce::String output;
    EXPECT_TRUE (runProgram (arguments, &output)) << arguments.joinIntoString (" ") << ": " << output;
    return output.trim();
}

void saveSnapshot (juce::Component& component, const char* name)
{
    const auto folder = tunelark::getEnv ("TUNELARK_SNAPSHOTS");
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out));
}

juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (file.getRelativePathFrom (folder));
    // The order of a directory search is not fixed, so sorting makes lists comparable. Case
    // counts: "B" comes before "a".
    names.sort (false);
    return names;
}

ToneReader::ToneReader (double rate, juce::int64 frames, int channels, double tone)
    : juce::AudioFormatReader (nullptr, "tone"), frequency (tone)
{
    sampleRate = rate;
    lengthInSamples = frames;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

float ToneReader::sampleAt (juce::int64 frame) const
{
    if (frame < 0 || frame >= lengthInSamples)
        return 0;
    // The value depends on the frame number alone, so reads from any position agree. At 44100 Hz a
    // 441 Hz tone has a period of 100 frames, and frame 25 gives the peak of 0.5.
    return (float) (0.5 * std::sin (2 * juce::MathConstants<double>::pi * frequency * (double) frame / sampleRate));
}

bool ToneReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                              int numSamples)
{
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
        {
            // The interface passes int pointers, but with usesFloatingPointData set the caller
            // reads the same memory as floats. Null channels are skipped and channels beyond
            // numChannels are filled with silence.
            auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
                out[i] = c < (int) numChannels ? sampleAt (startSampleInFile + i) : 0.0f;
        }
    return true;
}

juce::Component* waitForWindow (const juce::String& title)
{
    juce::Component* found = nullptr;
    // A timeout is not reported as a failure here. The caller gets null and must check for it.
    pumpUntil (
        [&]
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && found == nullptr; ++i)
                if (juce::TopLevelWindow::getTopLevelWindow (i)->getName() == title)
                    found = juce::TopLevelWindow::getTopLevelWindow (i);
            return found != nullptr;
        },
        5000);
    return found;
}

void ExportTest::SetUp()
{
    juce::String noDisplay;
    // A skip leaves SetUp() at once, yet GoogleTest still calls TearDown(), which therefore has to
    // cope with a null state.
    if (processDisplay (&noDisplay).isEmpty())
        GTEST_SKIP() << noDisplay;
    // Without an application object JUCE keeps Xlib's fatal error handler.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); // the program's, so the pictures show what users see
    data = std::make_unique<ScopedDataFolder>();
    // Both variables name files in a folder that is not created here, so a model installed on the
    // machine is not picked up through them. They are set before AppState is built.
    modelEnv = std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL", data->folder().getChildFile ("none/htdemucs.onnx").getFullPathName());
    model6Env =
        std::make_unique<ScopedEnv> ("TUNELARK_STEM_MODEL_6S", data->folder().getChildFile ("none/htdemucs_6s.onnx").getFullPathName());
    state = std::make_unique<AppState>();
}

void ExportTest::TearDown()
{
    // Boxes left open by a failed test would stand in the next one's way.
    auto titles = boxTitles;
    titles.add ("Something went wrong");
    // Several boxes can share a title, so the search repeats until none is visible, pumping in
    // between so that each dismissal takes effect.
    for (const auto& title : titles)
        while (auto* box = findBox (title))
        {
            box->exitModalState (0);
            pumpFor (20);
        }
    // The state goes while the data folder and the environment overrides still exist.
    state.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

tunelark::Track& ExportTest::addTrack (const juce::String& id, const juce::String& artist, const juce::String& title, int stems,
                                       double seconds, double fullRate, int fullChannels)
{
    tunelark::Track track;
    track.id = id;
    track.artist = artist;
    track.title = title;
    track.duration = seconds;
    track.path = temp.file ("Music/" + id + ".wav").getFullPathName();
    std::vector<double> tones ((size_t) fullChannels, 330.0);
    juce::File (track.path).getParentDirectory().createDirectory();
    EXPECT_TRUE (writeWav (juce::File (track.path), makeSines (fullRate, (int) (seconds * fullRate), tones), fullRate, 16));

    if (stems > 0)
    {
        // Stems are 44100 Hz stereo whatever fullRate says: two seconds at 48000 Hz give 96000
        // frames in the WAV but 88200 in each stem. The audio is encoded once as vocals and copied
        // for the other kinds.
        const auto audio = makeSines (44100, (int) (seconds * 44100), { 220.0, 440.0 });
        const auto first = tunelark::stemFileFor (id, tunelark::StemKind::vocals);
        EXPECT_TRUE (writeFlac (first, audio, 44100));
        for (const auto kind : tunelark::stemKindsFor (stems))
            if (kind != tunelark::StemKind::vocals)
            {
                EXPECT_TRUE (first.copyFileTo (tunelark::stemFileFor (id, kind)));
            }
        track.stemStatus = tunelark::StemStatus::ready;
    }
    state->library.tracks.push_back (track);
    // The reference is to the library's element, so changes made through it reach the library and
    // not the local copy.
    return state->library.tracks.back();
}

juce::AlertWindow& ExportTest::waitForBox (const char* boxTitle)
{
    juce::AlertWindow* box = nullptr;
    // An error box ends the wait as well, so a failed export is reported with its message straight
    // away and not after the full timeout.
    EXPECT_TRUE (pumpUntil ([&] { return (box = findBox (boxTitle)) != nullptr || findBox ("Something went wrong") != nullptr; }, 60000));
    if (box == nullptr)
    {
        auto* error = findBox ("Something went wrong");
        ADD_FAILURE() << "expected \"" << boxTitle << "\", got: " << (error != nullptr ? textOf (*error) : juce::String ("nothing"));
        // A reference has to be returned even on failure, and a static box stays valid after the
        // call.
        static juce::AlertWindow none ("", "", juce::MessageBoxIconType::NoIcon);
        return none;
    }
    return *box;
}

void ExportTest::close (juce::AlertWindow& box, int result)
{
    // The title is copied first because the box may be deleted once it is dismissed, so it is not
    // touched again.
    const auto title = box.getName();
    box.exitModalState (result);
    EXPECT_TRUE (pumpUntil ([&] { return findBox (title) == nullptr; }, 5000));
}

void ExportTest::installModels()
{
    // The overrides from SetUp() must go, or they would still point at the absent files. The new
    // files hold placeholder text, enough for checks that a model exists but not for loading one.
    modelEnv.reset();
    model6Env.reset();
    ASSERT_TRUE (data->folder().getChildFile ("Models").createDirectory());
    for (const auto* name : { "htdemucs.onnx", "htdemucs_6s.onnx" })
        ASSERT_TRUE (data->folder().getChildFile ("Models").getChildFile (name).replaceWithText ("a model"));
}
} // namespace exporttest
