// The track info sheet: when typed text reaches library.json, the tempo box,
// the key chooser, following the library, "Re-read tags" on files tagged by
// ffmpeg, the tempo and grid tools, the source link, the layout and the stem
// summary.

#include "libraryui/TrackInfoSheet.h"
#include "library/ArtworkCache.h"
#include "library/ArtworkFile.h"
#include "library/DataFolder.h"
#include "library/EnergySections.h"
#include "libraryui/InfoSheetHarness.h"
#include "settings/SheetOverlay.h"

#include <stdexcept>
#include <string>

using infosheet::mouse;
using tunelark::Track;

namespace
{
// JUCE's plain const char* constructor is meant for ASCII, so texts with bytes above 127 have to
// go through an explicit UTF-8 pointer.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Builds the sheet over the harness's state and drives it by typing, clicks and direct calls.
// Asking wroteLibrary also clears its answer: the tempo test gets true and then false with no
// forgetLibraryFile between, so each question covers what happened since the last one.
class TrackInfoSheetTest : public infosheet::Harness
{
protected:
    void build (const juce::String& id = "t")
    {
        // Assigning here destroys the sheet of an earlier call, so a loop can build one per case.
        // The size has to be set too, since the layout follows from it.
        sheet = std::make_unique<TrackInfoSheet> (*state, id);
        // Closing is only counted; the sheet stays alive after it asks to close, which lets a test
        // look at it afterwards.
        sheet->onClose = [this] { ++closes; };
        sheet->setSize (720, 780);
    }

    void TearDown() override
    {
        // The pointer is null when a test has already reset the sheet or never built one. The
        // sheet has to go before the harness tears down the state it refers to.
        if (sheet != nullptr && sheet->isOnDesktop())
            sheet->removeFromDesktop();
        sheet.reset();
        Harness::TearDown();
    }

    // JUCE gives the keyboard only to components showing in a desktop window, so a test that calls
    // focus on one of the sheet's fields has to call this first.
    void showOnScreen()
    {
        sheet->addToDesktop (0);
        sheet->setVisible (true);
        sheet->toFront (true);
    }

    // The window system grants focus some time after the request, so this pumps messages until it
    // arrives and returns false after 5 s. Focus held by a child of the component counts too.
    bool focus (juce::Component& c)
    {
        c.grabKeyboardFocus();
        return testsupport::pumpUntil ([&] { return c.hasKeyboardFocus (true); }, 5000);
    }

    TrackInfoSheet::Field& field (const juce::String& label)
    {
        for (auto& f : sheet->fields)
            if (f->label == label)
                return *f;
        // A wrong label ends the test with an exception, as there is no field a reference could be
        // returned to.
        throw std::runtime_error ("no field " + label.toStdString());
    }

    // Replaces an editor's text as typing would (through its input filter);
    // the editor tells of the change a moment later.
    static void type (juce::TextEditor& editor, const juce::String& text)
    {
        // Lets messages still queued from earlier changes arrive first, so they are not mixed up
        // with this edit.
        testsupport::pumpFor (10);
        // The selection makes the insert a replacement; with an empty text it simply deletes
        // everything, which is how the tests empty a box.
        editor.selectAll();
        editor.insertTextAtCaret (text);
        testsupport::pumpFor (10);
    }

    static void pressReturn (juce::TextEditor& editor)
    {
        // Handing the key straight to the editor works without keyboard focus, so the sheet need
        // not be on screen.
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        testsupport::pumpFor (10);
    }

    // Searches the tempo buttons and then the downbeat ones by their exact text, so labels with
    // symbols must be passed through utf8 first.
    juce::TextButton& button (const juce::String& text)
    {
        for (auto* b : { &sheet->tempoButtons, &sheet->downbeatButtons })
            for (auto& candidate : *b)
                if (candidate.getButtonText() == text)
                    return candidate;
        throw std::runtime_error ("no button " + text.toStdString());
    }

    // Clicks a tool, then lets the library's change message reach the sheet.
    void press (juce::Button& b)
    {
        // Runs the handler inside this call, without a mouse event or a visible window.
        b.onClick();
        testsupport::pumpFor (20);
    }

    void clickSheet (juce::Point<float> p)
    {
        // Calls the sheet's own handler with a point in its coordinates, so no child can take the
        // click. The tests use (300, 10) as plain background: the first control starts at y 102.
        sheet->mouseDown (mouse (*sheet, p, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    }

    std::unique_ptr<TrackInfoSheet> sheet;
    int closes = 0;
};
} // namespace

TEST_F (TrackInfoSheetTest, TheTempoBoxCommitsOnReturnAndOnlyWhenItChanged)
{
    add ("t");
    build();
    EXPECT_EQ (sheet->bpmEditor.getText(), "120.00");
    forgetLibraryFile();

    // A comma works as the decimal sign: the commit below reads this as 128.5.
    type (sheet->bpmEditor, "128,5");
    EXPECT_EQ (*track()->bpm, 120.0) << "typing alone changes nothing";
    pressReturn (sheet->bpmEditor);
    EXPECT_DOUBLE_EQ (*track()->bpm, 128.5);
    EXPECT_EQ (stored ("t", "bpm"), juce::var (128.5));
    EXPECT_TRUE (wroteLibrary());
    pressReturn (sheet->bpmEditor);
    EXPECT_FALSE (wroteLibrary()) << "a second Return writes nothing";

    // A tempo the box shows rounded is left alone by a commit, which then
    // saves only for a pending field edit.
    track()->bpm = 128.503;
    sheet->refresh (true);
    EXPECT_EQ (sheet->bpmEditor.getText(), "128.50");
    clickSheet ({ 300, 10 });
    // The box shows 128.50, and reading that back would drop the last 0.003. The commit therefore
    // must not write a text the user has not changed.
    EXPECT_DOUBLE_EQ (*track()->bpm, 128.503);
    EXPECT_FALSE (wroteLibrary());
    type (field ("Genre").editor, "House");
    clickSheet ({ 300, 10 });
    // The genre edit causes a save, and the rounded tempo must still not be written along with it.
    EXPECT_DOUBLE_EQ (*track()->bpm, 128.503);
    EXPECT_EQ (stored ("t", "genre"), juce::var ("House"));
    EXPECT_TRUE (wroteLibrary());

    // The filter keeps digits, points and commas, at most eight of them.
    type (sheet->bpmEditor, "12a3.4567890");
    // Without the letter the text is 123.4567890; its first eight characters, the point included,
    // are 123.4567.
    EXPECT_EQ (sheet->bpmEditor.getText(), "123.4567");

    // An emptied box and a click on the sheet: the tempo is gone, once.
    type (sheet->bpmEditor, "");
    clickSheet ({ 300, 10 });
    EXPECT_FALSE (track()->bpm.has_value());
    // A void value means the record in the file has no tempo entry, rather than one of 0.
    EXPECT_TRUE (stored ("t", "bpm").isVoid());
    EXPECT_TRUE (wroteLibrary());
    // The box is still empty and so is the tempo, so this click finds nothing to change and must
    // not save again.
    clickSheet ({ 300, 10 });
    EXPECT_FALSE (wroteLibrary());
}

TEST_F (TrackInfoSheetTest, FieldTextReachesTheFileOnlyWhenCommitted)
{
    add ("t");
    build();
    showOnScreen();
    forgetLibraryFile();

    struct Case
    {
        const char* name;
        std::function<void (juce::TextEditor&)> commit;
    };
    // Four ways to commit, each run on the same field. A new way for text to reach the file
    // belongs in this list.
    const Case cases[] = {
        { "Return", [] (juce::TextEditor& e) { pressReturn (e); } },
        { "leaving the field",
          [] (juce::TextEditor&)
          {
              // Needs the real focus taken at the top of the loop; a field that never had the
              // keyboard cannot lose it.
              juce::Component::unfocusAllComponents();
              testsupport::pumpFor (10); // the editor tells of its lost focus a moment later
          } },
        { "a click on the sheet",
          [this] (juce::TextEditor&) {
              clickSheet ({ 300, 10 });
          } },
        { "Done", [this] (juce::TextEditor&) { sheet->doneButton.onClick(); } },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        auto& title = field ("Title").editor;
        // Taken again each round, as the commit before may have moved the keyboard elsewhere.
        ASSERT_TRUE (focus (title)) << c.name;
        // A new text each round, Title 1 to Title 4, gives every commit something to save.
        const auto text = "Title " + juce::String (++n);
        type (title, text);
        // Typing changes the record in memory while the file stays as it was; the gap between the
        // two is what the commit closes.
        EXPECT_EQ (track()->title, text) << "in the track at once: " << c.name;
        EXPECT_FALSE (wroteLibrary()) << c.name;
        c.commit (title);
        EXPECT_EQ (stored ("t", "title"), juce::var (text)) << c.name;
        EXPECT_TRUE (wroteLibrary()) << c.name;
    }
    // The count runs over all four rounds, so 1 also shows that the other three ways leave the
    // sheet open.
    EXPECT_EQ (closes, 1) << "Done closes";

    // The editor tells of a keystroke a moment later; Return arriving first
    // still commits the text as it stands.
    auto& artist = field ("Artist").editor;
    artist.selectAll();
    artist.insertTextAtCaret ("Last keystroke");
    // Called without pumping messages, so the editor's change notice is still queued. The commit
    // has to read the editor itself, or the last text would be lost.
    artist.onReturnKey();
    EXPECT_EQ (stored ("t", "artist"), juce::var ("Last keystroke"));
}

TEST_F (TrackInfoSheetTest, TheYearTakesFourDigitsAndZeroIsEmpty)
{
    add ("t", [] (auto& t) { t.year = 1999; });
    build();
    auto& year = field ("Year").editor;
    EXPECT_EQ (year.getText(), "1999");
    type (year, "20a245");
    // The letter is dropped, leaving 20245, and the limit of four cuts that to 2024.
    EXPECT_EQ (year.getText(), "2024");
    EXPECT_EQ (track()->year, 2024);
    type (year, "");
    EXPECT_EQ (track()->year, 0);
    pressReturn (year);
    // A missing value also converts to 0, so this holds whether the file stores 0 or leaves the
    // year out.
    EXPECT_EQ ((int) stored ("t", "year"), 0) << "no year is stored";
    track()->year = 0;
    sheet->refresh (true);
    EXPECT_TRUE (year.getText().isEmpty());
    track()->year = 7;
    sheet->refresh (true);
    // Shown as it is, without padding to four digits.
    EXPECT_EQ (year.getText(), "7");
}

TEST_F (TrackInfoSheetTest, TheKeyChooserReadsAndWritesCamelotCodes)
{
    add ("t");
    build();
    // One entry for Unknown and two for each of the 12 numbers. Item ids are the index plus 1,
    // because JUCE uses id 0 for no selection.
    ASSERT_EQ (sheet->keyBox.getNumItems(), 25);
    EXPECT_EQ (sheet->keyBox.getItemText (0), "Unknown");
    EXPECT_EQ (sheet->keyBox.getItemId (24), 25);
    EXPECT_EQ (sheet->keyBox.getItemText (15), utf8 ("8A \xc2\xb7 Am"));
    EXPECT_EQ (sheet->keyBox.getItemText (16), utf8 ("8B \xc2\xb7 C"));
    EXPECT_EQ (sheet->keyBox.getItemText (24), utf8 ("12B \xc2\xb7 E"));

    // For number n the A entry has id 2n and the B entry 2n + 1: 8A is 16, 8B is 17, 12B is 25.
    // Lower case is accepted; a number outside 1 to 12, a missing number or an empty key selects
    // id 1, Unknown.
    const std::pair<const char*, int> cases[] = { { "12B", 25 }, { "8A", 16 }, { "8b", 17 }, { "1A", 2 },
                                                  { "13A", 1 },  { "", 1 },    { "A", 1 },   { "0B", 1 } };
    for (const auto& [key, item] : cases)
    {
        track()->key = key;
        sheet->refresh (false);
        EXPECT_EQ (sheet->keyBox.getSelectedId(), item) << key;
    }

    forgetLibraryFile();
    // The same numbering read backwards: id 4 is 2 * 2, so 2A. Choosing Unknown stores an empty
    // key.
    for (const auto& [item, key] : { std::pair<int, const char*>{ 4, "2A" }, { 25, "12B" }, { 1, "" } })
    {
        // The synchronous notification runs the sheet's handler before this call returns, so the
        // record and the file can be checked at once.
        sheet->keyBox.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (track()->key, key) << item;
        EXPECT_EQ (stored ("t", "key"), juce::var (key)) << item;
        EXPECT_TRUE (wroteLibrary()) << item;
    }
}

TEST_F (TrackInfoSheetTest, ALibraryChangeLeavesTheFocusedFieldAlone)
{
    add ("t",
         [] (auto& t)
         {
             t.artist = "Artist";
             t.album = "Album";
         });
    build();
    showOnScreen();
    auto& artist = field ("Artist").editor;
    ASSERT_TRUE (focus (artist));
    // The typed text is already in the record now, and the next lines overwrite it there. From
    // then on the box and the record disagree.
    type (artist, "Typed");

    track()->title = "Changed elsewhere";
    track()->artist = "Also changed";
    track()->album = "New album";
    track()->bpm = 100.0;
    state->library.saveAndNotify();
    testsupport::pumpFor (50);
    // The focused box keeps its text although the record says otherwise, so a change from
    // elsewhere cannot wipe what someone is typing.
    EXPECT_EQ (artist.getText(), "Typed");
    EXPECT_EQ (field ("Title").editor.getText(), "Changed elsewhere");
    EXPECT_EQ (field ("Album").editor.getText(), "New album");
    EXPECT_EQ (sheet->bpmEditor.getText(), "100.00");
    EXPECT_EQ (closes, 0);

    // "Re-read tags" shows the stored values everywhere, the focused field too.
    sheet->rereadTags();
    // The value set behind the sheet's back wins here, since the typed text was never put into the
    // record again.
    EXPECT_EQ (artist.getText(), "Also changed");
}

TEST_F (TrackInfoSheetTest, RemovingTheTrackClosesTheSheetWithoutSaving)
{
    add ("t");
    // A second track keeps the library from being empty after the removal, and the last check
    // counts it.
    add ("u");
    build();
    showOnScreen();
    auto& title = field ("Title").editor;
    ASSERT_TRUE (focus (title));
    // Leaves an edit pending that could still be committed when the field loses the keyboard.
    type (title, "Unsaved");
    state->library.removeTracks ({ "t" });
    testsupport::pumpFor (50);
    // The sheet asks to close through its hook; it does not destroy itself, and here it lives on
    // without a track.
    EXPECT_EQ (closes, 1);

    // Closing it (the focus going with it) writes nothing more.
    forgetLibraryFile();
    // Another library notice reaches the sheet while its track is still gone, which must not make
    // it ask a second time.
    state->library.saveAndNotify();
    testsupport::pumpFor (50);
    EXPECT_EQ (closes, 1) << "asked once";
    // Called for its side effect: the save just made is taken off the record, so the question
    // below covers the closing alone.
    wroteLibrary();
    // Taking the window away takes the focus with it, the very event that commits a field in other
    // tests. With the track gone it must write nothing.
    sheet->removeFromDesktop();
    sheet.reset();
    EXPECT_FALSE (wroteLibrary());
    EXPECT_EQ (state->library.tracks.size(), 1u);
}

TEST_F (TrackInfoSheetTest, RereadTagsTakesWhatTheFileSays)
{
    ASSERT_TRUE (testsupport::haveProgram ("ffmpeg")) << "tools/setup installs ffmpeg";
    const auto wav = temp.file ("source.wav");
    // 22050 frames at 44100 Hz, half a second, which is enough for a file whose tags are all that
    // matter.
    ASSERT_TRUE (testsupport::writeWav (wav, testsupport::makeSines (44100, 22050, { 440.0 }), 44100));

    // Covers of a few sizes, in each format.
    const auto picture = [&] (const juce::String& name, int size, juce::Colour colour, juce::ImageFileFormat&& format)
    {
        // Every picture is square and each has its own size, so a width read back tells which
        // cover is in use: 20 the old one, 40 the new JPEG, 24 the BMP.
        juce::Image image (juce::Image::RGB, size, size, true);
        juce::Graphics (image).fillAll (colour);
        const auto file = temp.file (name);
        juce::FileOutputStream out (file);
        format.writeImageToStream (image, out);
        return file;
    };
    const auto jpeg = picture ("new.jpg", 40, juce::Colours::green, juce::JPEGImageFormat());
    const auto oldPng = picture ("old.png", 20, juce::Colours::red, juce::PNGImageFormat());
    const auto bmp = temp.file ("cover.bmp");
    // JUCE has no BMP writer, so ffmpeg draws this one.
    ASSERT_TRUE (testsupport::runProgram (
        { "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=24x24", "-frames:v", "1", bmp.getFullPathName() }));

    const auto encode = [&] (const juce::String& name, const juce::StringArray& arguments)
    {
        const auto file = temp.file (name);
        EXPECT_TRUE (testsupport::ffmpegConvert (wav, file, arguments)) << name;
        return file;
    };
    const auto withCover = [&] (const juce::String& name, const juce::File& cover, const char* codec)
    {
        const auto file = temp.file (name);
        // The two maps take the sound from the first input and the picture from the second, which
        // ends up in the MP3 as its cover. The codec argument decides the picture's format.
        EXPECT_TRUE (testsupport::runProgram ({ "ffmpeg",
                                                "-loglevel",
                                                "error",
                                                "-y",
                                                "-i",
                                                wav.getFullPathName(),
                                                "-i",
                                                cover.getFullPathName(),
                                                "-map",
                                                "0:a",
                                                "-map",
                                                "1:v",
                                                "-c:a",
                                                "libmp3lame",
                                                "-id3v2_version",
                                                "3",
                                                "-c:v",
                                                codec,
                                                "-metadata",
                                                "title=With cover",
                                                file.getFullPathName() }))
            << name;
        return file;
    };
    juce::MemoryBlock oldBytes;
    oldPng.loadFileAsData (oldBytes);

    struct Case
    {
        const char* name;
        juce::File file;
        const char* title;
        const char* artist;
        int year;
        const char* artwork; // the artwork file afterwards: "png" (the old one kept), "jpg" (the new one)
    };
    // The files are made while this array is being built, so all of them exist before the first
    // case runs. What a file does not say keeps its old value: a title alone leaves artist, year
    // and cover as they were.
    const Case cases[] = {
        { "a title only", encode ("title.mp3", { "-metadata", "title=Fresh Title" }), "Fresh Title", "Old Artist", 1999, "png" },
        { "no tags", encode ("bare.mp3", { "-map_metadata", "-1" }), "Old Title", "Old Artist", 1999, "png" },
        { "texts and a year", encode ("full.flac", { "-metadata", "title=Full", "-metadata", "artist=Someone", "-metadata", "date=2021" }),
          "Full", "Someone", 2021, "png" },
        { "a new cover", withCover ("cover.mp3", jpeg, "mjpeg"), "With cover", "Old Artist", 1999, "jpg" },
        { "a cover that is neither PNG nor JPEG", withCover ("bmp.mp3", bmp, "bmp"), "With cover", "Old Artist", 1999, "png" },
        { "a missing file", temp.file ("missing.mp3"), "Old Title", "Old Artist", 1999, "png" },
        { "a damaged file",
          [&]
          {
              const auto f = temp.file ("damaged.mp3");
              // Begins like an ID3v2 tag but goes on with plain text, so a reader that trusts the
              // first bytes meets a broken header.
              f.replaceWithText ("ID3\x04garbage that is no tag at all");
              return f;
          }(),
          "Old Title", "Old Artist", 1999, "png" },
    };
    for (const auto& c : cases)
    {
        state->library.tracks.clear();
        add ("t",
             [&] (auto& t)
             {
                 t.path = c.file.getFullPathName();
                 t.title = "Old Title";
                 t.artist = "Old Artist";
                 t.album = "Old Album";
                 t.year = 1999;
                 t.license = "CC BY 4.0";
                 t.sourceURL = "https://example.org/t";
             });
        // The case before may have left a JPEG. It has to go before the old PNG is saved, or the
        // extension check could find the wrong file.
        tunelark::findArtworkFile ("t").deleteFile();
        ASSERT_TRUE (tunelark::saveArtwork ("t", oldBytes, true));
        auto* cache = ArtworkCache::getInstance();
        ASSERT_NE (cache, nullptr);
        // Drops the picture cached in the case before, so that the next line loads the PNG just
        // saved.
        cache->forgetTrack ("t");
        // Also puts the old picture into the cache, without which the check at the end could not
        // show that rereadTags replaces a cached one.
        EXPECT_EQ (cache->forTrack ("t").getWidth(), 20) << c.name;
        build();
        forgetLibraryFile();

        sheet->rereadTags();
        EXPECT_EQ (track()->title, c.title) << c.name;
        EXPECT_EQ (track()->artist, c.artist) << c.name;
        // None of the files carries an album, so the old one stays in every case; the licence and
        // the source link must survive as well.
        EXPECT_EQ (track()->album, "Old Album") << c.name;
        EXPECT_EQ (track()->year, c.year) << c.name;
        EXPECT_EQ (track()->license, "CC BY 4.0") << c.name;
        EXPECT_EQ (track()->sourceURL, "https://example.org/t") << c.name;
        EXPECT_EQ (field ("Title").editor.getText(), c.title) << c.name;
        EXPECT_TRUE (wroteLibrary()) << "saved even when nothing changed: " << c.name;
        EXPECT_EQ (tunelark::findArtworkFile ("t").getFileExtension(), juce::String (".") + c.artwork) << c.name;
        // The header shows the new picture at once; the old one stays otherwise.
        EXPECT_EQ (cache->forTrack ("t").getWidth(), juce::String (c.artwork) == "jpg" ? 40 : 20) << c.name;
        // The next round clears the library's tracks, so the sheet on this one goes first.
        sheet.reset();
    }
}

TEST_F (TrackInfoSheetTest, TempoStepsAndNudges)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        double firstBeat;
        std::vector<const char*> presses;
        std::optional<double> bpmAfter;
        double firstBeatAfter;
        const char* box;
    };
    // Halving 1.5 gives 0.75, and 1.005 less a step of 0.01 gives 0.995; both are raised to 1. At
    // 120 BPM a beat is 0.5 s, so a beat later turns 0.25 into 0.75 and 10 ms earlier makes it
    // 0.74. Without a tempo a beat has no length, so only the 10 ms nudges work.
    const Case cases[] = {
        { "halving stops at 1", 1.5, 0.3, { "\xc2\xbd" }, 1.0, 0.3, "1.00" },
        { "minus stops at 1", 1.005, 0.3, { "\xe2\x88\x92" }, 1.0, 0.3, "1.00" },
        { "double then halve", 87.5, 0.3, { "2\xc3\x97" }, 175.0, 0.3, "175.00" },
        { "and back", 87.5, 0.3, { "2\xc3\x97", "\xc2\xbd" }, 87.5, 0.3, "87.50" },
        { "plus", 127.99, 0.3, { "+" }, 128.0, 0.3, "128.00" },
        { "a beat later, then 10 ms earlier", 120.0, 0.25, { "\xe2\x87\xa5" }, 120.0, 0.75, "120.00" },
        { "and 10 ms earlier", 120.0, 0.25, { "\xe2\x87\xa5", "\xe2\x80\xb9" }, 120.0, 0.74, "120.00" },
        { "a beat earlier may go below 0", 120.0, 0.25, { "\xe2\x87\xa4" }, 120.0, -0.25, "120.00" },
        { "no tempo: no beat nudge", std::nullopt, 0.25, { "\xe2\x87\xa4" }, std::nullopt, 0.25, "" },
        { "no tempo: 10 ms later", std::nullopt, 0.25, { "\xe2\x80\xba" }, std::nullopt, 0.26, "" },
        { "no tempo: no step", std::nullopt, 0.25, { "2\xc3\x97", "+" }, std::nullopt, 0.25, "" },
    };
    for (const auto& c : cases)
    {
        state->library.tracks.clear();
        add ("t",
             [&] (auto& t)
             {
                 t.bpm = c.bpm;
                 t.firstBeat = c.firstBeat;
                 // Markers away from an even 120 BPM grid; the steps and nudges change tempo and
                 // first beat and must leave these as they are.
                 t.gridAnchors = { { 8, 4.2 }, { 16, 8.1 } };
             });
        build();
        for (const auto* text : c.presses)
        {
            // Cleared before each press, so that every step of a longer case has to save by
            // itself.
            forgetLibraryFile();
            press (button (utf8 (text)));
            // Holds for the cases without a tempo too, where a press changes nothing and still
            // saves.
            EXPECT_TRUE (wroteLibrary()) << "every step saves: " << c.name;
        }
        EXPECT_EQ (track()->bpm.has_value(), c.bpmAfter.has_value()) << c.name;
        // Dereferencing an empty optional is undefined, so the values are compared only when a
        // tempo is expected.
        if (c.bpmAfter)
        {
            EXPECT_NEAR (*track()->bpm, *c.bpmAfter, 1e-9) << c.name;
        }
        EXPECT_NEAR (track()->firstBeat, c.firstBeatAfter, 1e-9) << c.name;
        EXPECT_EQ (sheet->bpmEditor.getText(), c.box) << c.name;
        EXPECT_EQ (track()->gridAnchors, (std::vector<tunelark::BeatGrid::Anchor>{ { 8, 4.2 }, { 16, 8.1 } }))
            << "markers stay: " << c.name;
    }

    // A typed tempo is applied before the tool acts.
    type (sheet->bpmEditor, "100");
    // The last case left this track without a tempo, so 200 can only come from the typed 100 being
    // stored first and then doubled.
    press (button (utf8 ("2\xc3\x97")));
    EXPECT_DOUBLE_EQ (*track()->bpm, 200.0);
    EXPECT_EQ (sheet->bpmEditor.getText(), "200.00");
}

TEST_F (TrackInfoSheetTest, FixedGridAndAutoCues)
{
    add ("t",
         [] (auto& t)
         {
             t.firstBeat = 0;
             // Beats 4, 8 and 12 would fall at 2.0, 4.0 and 6.0 s on an even grid at 120 BPM.
             // These markers bend it, so removing them really changes the beats.
             t.gridAnchors = { { 4, 2.3 }, { 8, 4.35 }, { 12, 6.3 } };
             // Pads count from 0 here: 0 and 2 are taken, 1 and 3 are free, and 5 lies beyond the
             // four that may be filled. Pad 1 has a loop length but no cue.
             t.hotCues[0] = 1.0;
             t.hotCues[2] = 3.0;
             t.hotCueNames[2] = "Mine";
             t.hotCues[5] = 50.0;
             t.hotCueLoops[1] = 8.0;
         });
    // Quiet, loud, quiet and loud again, 16 s a phrase at 120 BPM.
    tunelark::Waveform w;
    // 800 points for 16 s is 50 points a second, and the five levels together last 80 s. At 120
    // BPM 16 s is 32 beats, so each change of level falls on a phrase.
    for (const float level : { 0.2f, 1.0f, 0.2f, 1.0f, 0.2f })
        for (int p = 0; p < 800; ++p)
        {
            w.low.push_back (level);
            w.mid.push_back (level);
            w.high.push_back (0);
        }
    state->library.waveforms["t"] = std::make_shared<const tunelark::Waveform> (w);
    build();

    press (sheet->fixedGridButton);
    // The markers go while tempo and first beat stay, which leaves an even grid for the steps
    // below.
    EXPECT_TRUE (track()->gridAnchors.empty());
    EXPECT_EQ (*track()->bpm, 120.0);
    EXPECT_EQ (track()->firstBeat, 0.0);

    // Worked out after the markers are gone, so the labels rest on the same grid the Auto cues
    // button will use.
    const auto labels = tunelark::labelSections (w, *track()->beatGrid(), 8);
    // Two pads are free, so a third label is needed to show that the leftover one is placed
    // nowhere.
    ASSERT_GE (labels.size(), 3u);
    press (sheet->autoCuesButton);
    // Pads 1 and 3 were set: the first two labels go to pads 2 and 4, and no further.
    EXPECT_EQ (track()->hotCues[0], 1.0);
    // The first label skips the taken pad 0 and lands on 1; the second skips 2 and lands on 3.
    EXPECT_EQ (track()->hotCues[1], labels[0].seconds);
    EXPECT_EQ (track()->hotCueNames[1], labels[0].label);
    EXPECT_FALSE (track()->hotCueLoops[1].has_value()) << "its loop length is cleared";
    EXPECT_EQ (track()->hotCues[2], 3.0);
    EXPECT_EQ (track()->hotCueNames[2], "Mine");
    EXPECT_EQ (track()->hotCues[3], labels[1].seconds);
    EXPECT_EQ (track()->hotCueNames[3], labels[1].label);
    EXPECT_FALSE (track()->hotCues[4].has_value()) << "pads 5 to 8 are never touched";
    EXPECT_EQ (track()->hotCues[5], 50.0);

    // All four set: nothing placed, still saved. No tempo: nothing at all.
    const auto before = track()->hotCues;
    forgetLibraryFile();
    press (sheet->autoCuesButton);
    EXPECT_EQ (track()->hotCues, before);
    EXPECT_TRUE (wroteLibrary());
    track()->bpm.reset();
    // All pads are free now, so the missing tempo is the one thing that can keep cues from being
    // placed.
    track()->hotCues = {};
    sheet->refresh (true);
    press (sheet->autoCuesButton);
    EXPECT_EQ (track()->hotCues, (std::array<std::optional<double>, 8>{}));
    // Unlike the press with all four pads set, one without a tempo does not save either.
    EXPECT_FALSE (wroteLibrary());
}

TEST_F (TrackInfoSheetTest, TheSourceLinkOpensOnlyWebLinksAsOneArgument)
{
    // A stand-in xdg-open first on PATH records each call's arguments.
    const auto bin = temp.file ("bin"), log = temp.file ("xdg-open.log");
    bin.createDirectory();
    const auto stub = bin.getChildFile ("xdg-open");
    // The script writes each argument followed by a NUL, then octal 036, the record separator,
    // once per call. The line ending is given because JUCE's default of CR LF would leave a stray
    // character after /bin/sh and the script would not start.
    stub.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log.getFullPathName() +
                              "'\nprintf '\\036' >> '" + log.getFullPathName() + "'\n",
                          false, false, "\n");
    stub.setExecutePermission (true);
    // The new folder comes first so that its xdg-open is found before a real one; the old PATH
    // stays behind it for everything else.
    const testsupport::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    struct Case
    {
        const char* address;
        const char* shown;
        bool opens;
    };
    // The text shows the host where the address has one, without user name or port, and otherwise
    // the whole address. Only http and https may open, and a quote, a space or a dollar sign in
    // the address keeps even those shut.
    const Case cases[] = {
        { "", "", false },
        { "file:///etc/passwd", "Source: file:///etc/passwd", false },
        { "javascript:alert(1)", "Source: javascript:alert(1)", false },
        { "/home/me/Music/track.mp3", "Source: /home/me/Music/track.mp3", false },
        { "\"; touch pwned; \"", "Source: \"; touch pwned; \"", false },
        { "https://a.example/$(touch pwned)", "Source: a.example", false },
        { "https://a.example/\"x\"", "Source: a.example", false },
        { "ftp://files.example/a.mp3", "Source: files.example", false },
        { "http://user@music.example:8080/t?id=1#x", "Source: music.example", true },
    };
    add ("t");
    build();
    for (const auto& c : cases)
    {
        track()->sourceURL = c.address;
        sheet->refresh (false);
        EXPECT_EQ (sheet->sourceLink.isVisible(), juce::String (c.address).isNotEmpty()) << c.address;
        // An empty address hides the link, so there is no text to compare and nothing to click.
        if (juce::String (c.address).isEmpty())
            continue;
        EXPECT_EQ (sheet->sourceLink.getButtonText(), c.shown) << c.address;
        EXPECT_EQ (sheet->sourceLink.opens(), c.opens) << c.address;
        // triggerClick posts a message instead of clicking at once, so the loop has to pump before
        // it moves to the next address. The links that must not open are clicked as well.
        sheet->sourceLink.triggerClick();
        testsupport::pumpFor (30);
    }
    // Each call ends with a record separator; the arguments hold NULs, so the log is read as bytes.
    const auto calls = [&]
    {
        juce::MemoryBlock bytes;
        log.loadFileAsData (bytes);
        // Built from a pointer and a length, as a plain C string would end at the first NUL.
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    };
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return calls().find ('\x1e') != std::string::npos; }, 5000));
    // The wait above ends with the first call logged; this leaves time for any further one to turn
    // up and spoil the exact comparison.
    testsupport::pumpFor (300);
    // The NUL and the separator are added as single characters, since a literal would be cut at
    // the NUL.
    EXPECT_EQ (calls(), std::string ("http://user@music.example:8080/t?id=1#x") + '\0' + '\x1e') << "one call with one argument";
    // This file would appear if one of the addresses had been run as a shell command.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST_F (TrackInfoSheetTest, ThePreviewButtonTogglesThePreview)
{
    const auto file = temp.file ("t.wav");
    // 16000 frames at 8000 Hz, 2 s of sound, so the preview does not reach its end between the
    // clicks.
    ASSERT_TRUE (testsupport::writeWav (file, testsupport::makeSines (8000, 16000, { 220.0 }), 8000));
    add ("t", [&] (auto& t) { t.path = file.getFullPathName(); });
    build();
    // No audio device runs in the tests, so the transport has to be told a block size and a rate
    // by hand.
    state->preview.getTransport().prepareToPlay (512, 44100.0);

    // 720 - 100 = 620 lies on the preview button; the click at 580 further down lies beside it.
    clickSheet ({ 620, 40 }); // w - 100
    EXPECT_EQ (state->preview.currentTrackId(), "t");
    EXPECT_TRUE (state->preview.isPlaying());
    clickSheet ({ 620, 40 });
    EXPECT_FALSE (state->preview.isPlaying());

    // Anywhere else only commits.
    type (field ("Comment").editor, "Nice");
    forgetLibraryFile();
    clickSheet ({ 580, 40 });
    EXPECT_FALSE (state->preview.isPlaying());
    // The comment typed before was still pending, so the click beside the button commits it and
    // leaves the preview paused.
    EXPECT_TRUE (wroteLibrary());
    state->preview.stop();
}

TEST_F (TrackInfoSheetTest, LayoutAtFullSizeAndShrunk)
{
    add ("t");
    build();
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        // A function rather than a stored rectangle, because the same table is checked at two
        // heights and the bounds have to be read after each resize.
        std::function<R()> bounds;
        R full, short640;
    };
    auto& s = *sheet;
    // The inner lambda refers to the component itself, not to the outer parameter, so it stays
    // valid after the outer one returns.
    const auto child = [] (juce::Component& c) { return [&c] { return c.getBounds(); }; };
    const auto area = [] (R& r) { return [&r] { return r; }; };
    const auto editorOf = [this] (const char* label) { return [this, label] { return field (label).editor.getBounds(); }; };
    // With a margin of 24 the content is 720 - 48 = 672 px wide and at height 640 ends at y 616.
    // The Comment row ends at 610 and still fits; the source link would start at 618, so it and
    // all below it collapse to height 0 at y 616 and keep their x and width.
    const Case cases[] = {
        { "beat-grid editor", child (s.beatGridEditor), { 24, 102, 672, 180 }, { 24, 102, 672, 180 } },
        { "tempo box", child (s.bpmEditor), { 24, 318, 80, 28 }, { 24, 318, 80, 28 } },
        { "halve", child (s.tempoButtons[0]), { 110, 318, 42, 28 }, { 110, 318, 42, 28 } },
        { "plus", child (s.tempoButtons[3]), { 254, 318, 42, 28 }, { 254, 318, 42, 28 } },
        { "tempo area", area (s.tempoArea), { 24, 298, 290, 66 }, { 24, 298, 290, 66 } },
        { "downbeat area", area (s.downbeatArea), { 334, 298, 200, 66 }, { 334, 298, 200, 66 } },
        { "a beat earlier", child (s.downbeatButtons[0]), { 334, 318, 42, 28 }, { 334, 318, 42, 28 } },
        { "a beat later", child (s.downbeatButtons[3]), { 478, 318, 42, 28 }, { 478, 318, 42, 28 } },
        { "key area", area (s.keyArea), { 554, 298, 142, 66 }, { 554, 298, 142, 66 } },
        { "key chooser", child (s.keyBox), { 554, 318, 140, 28 }, { 554, 318, 140, 28 } },
        { "info row", area (s.infoRow), { 24, 378, 672, 12 }, { 24, 378, 672, 12 } },
        { "Title", editorOf ("Title"), { 116, 402, 238, 28 }, { 116, 402, 238, 28 } },
        { "Artist", editorOf ("Artist"), { 458, 402, 238, 28 }, { 458, 402, 238, 28 } },
        { "ISRC", editorOf ("ISRC"), { 458, 474, 238, 28 }, { 458, 474, 238, 28 } },
        { "Year", editorOf ("Year"), { 458, 510, 70, 28 }, { 458, 510, 70, 28 } },
        { "Composer", editorOf ("Composer"), { 116, 546, 238, 28 }, { 116, 546, 238, 28 } },
        { "Comment", editorOf ("Comment"), { 116, 582, 580, 28 }, { 116, 582, 580, 28 } },
        { "source link", child (s.sourceLink), { 116, 618, 580, 22 }, { 116, 616, 580, 0 } },
        { "hot cues row", area (s.hotCuesRow), { 24, 652, 672, 12 }, { 24, 616, 672, 0 } },
        { "hot-cue pads", child (s.hotCuePads), { 24, 672, 672, 44 }, { 24, 616, 672, 0 } },
        { "Re-detect", child (s.redetectButton), { 24, 726, 190, 30 }, { 24, 616, 190, 0 } },
        { "Re-read tags", child (s.rereadButton), { 224, 726, 124, 30 }, { 224, 616, 124, 0 } },
        { "help", child (s.helpButton), { 358, 726, 30, 30 }, { 358, 616, 30, 0 } },
        { "Auto cues", child (s.autoCuesButton), { 398, 726, 90, 30 }, { 398, 616, 90, 0 } },
        { "Fixed grid", child (s.fixedGridButton), { 496, 726, 96, 30 }, { 496, 616, 96, 0 } },
        { "Done", child (s.doneButton), { 626, 726, 70, 30 }, { 626, 616, 70, 0 } },
    };
    for (const auto height : { 780, 640 })
    {
        sheet->setSize (720, height);
        for (const auto& c : cases)
            EXPECT_EQ (c.bounds(), height == 780 ? c.full : c.short640) << c.name << " at " << height;
    }
    sheet->setSize (720, 780);
    // Done starts at 726 and is 30 px high, so it ends at 756, which is 780 - 24.
    EXPECT_EQ (sheet->doneButton.getBottom(), 780 - 24) << "the buttons end at the content's bottom";
}

TEST_F (TrackInfoSheetTest, StemSummaryReadsLeftToRight)
{
    const auto read = [] (const Track& t)
    {
        auto pieces = TrackInfoSheet::stemSummary (t, { 24, 378, 672, 12 });
        // The pieces do not come in reading order: the first one returned is the label at the far
        // right, as the checks below show. Sorting by x gives the order a person sees.
        std::sort (pieces.begin(), pieces.end(), [] (const auto& a, const auto& b) { return a.bounds.getX() < b.bounds.getX(); });
        juce::StringArray words;
        // A dot has no text, so its colour stands in the line as hexadecimal ARGB and the order
        // and the colours are checked together.
        for (const auto& p : pieces)
            words.add (p.text.isEmpty() ? juce::String::toHexString ((int) p.colour.getARGB()) : p.text);
        return words.joinIntoString (" ");
    };
    struct Case
    {
        const char* name;
        tunelark::StemStatus status;
        int count;
        const char* reads;
    };
    using S = tunelark::StemStatus;
    // The status is looked at before the count: failed with 4 stems still reads as not split, and
    // so does ready with a count of 0.
    const Case cases[] = {
        { "four", S::ready, 4, "4 stems: ffffd14c Vox ff8cc9f2 Drums ffff6138 Bass ff7de678 Other" },
        { "six", S::ready, 6, "6 stems: ffffd14c Vox ff8cc9f2 Drums ffff6138 Bass fff578c7 Guitar ffa88fff Piano ff7de678 Other" },
        { "splitting", S::splitting, 0, "Splitting stems\xe2\x80\xa6" },
        { "never split", S::notSplit, 0, "Stems not split" },
        { "failed", S::failed, 4, "Stems not split" },
        { "ready without files", S::ready, 0, "Stems not split" },
    };
    for (const auto& c : cases)
    {
        Track t;
        t.stemStatus = c.status;
        t.stemCount = c.count;
        EXPECT_EQ (read (t), utf8 (c.reads)) << c.name;
    }

    // The last label ends at the row's right edge; each dot sits in its 10 px slot.
    Track four;
    four.stemStatus = S::ready;
    four.stemCount = 4;
    const auto pieces = TrackInfoSheet::stemSummary (four, { 24, 378, 672, 12 });
    // The row starts at 24 and is 672 px wide, so its right edge is at 696.
    EXPECT_FLOAT_EQ (pieces[0].bounds.getRight(), 696.0f);
    EXPECT_EQ (pieces[1].bounds.getWidth(), 7.0f);
    // In a row 12 px high from y 378 a centred dot of 7 px would start at 380.5; this one sits 1
    // px lower.
    EXPECT_FLOAT_EQ (pieces[1].bounds.getY(), 381.5f);
    // A 7 px dot in a 10 px slot leaves 1.5 px on each side, so the label begins 1.5 px after its
    // dot.
    EXPECT_FLOAT_EQ (pieces[1].bounds.getRight() + 1.5f, pieces[0].bounds.getX());
}

TEST_F (TrackInfoSheetTest, EscapeFromAFieldCommitsAndClosesThroughTheOverlay)
{
    add ("t");
    juce::Component window;
    window.setWantsKeyboardFocus (true);
    window.setSize (1440, 900);
    window.addToDesktop (0);
    window.setVisible (true);
    {
        auto owned = std::make_unique<TrackInfoSheet> (*state, "t");
        // The overlay takes over the sheet below, so this plain pointer is what the test keeps; it
        // is valid only while the overlay lives.
        auto* s = owned.get();
        s->onClose = [this] { ++closes; };
        // Lives in the inner block, so the overlay and its sheet are gone before the window leaves
        // the desktop.
        SheetOverlay overlay (window, std::move (owned));
        overlay.onEscapeKey = [s]
        {
            // Committing comes before closing, since whoever closes the sheet may destroy it and
            // the typed title with it.
            s->commitEdits();
            s->onClose();
        };
        overlay.resized();
        ASSERT_NE (window.getPeer(), nullptr);

        // A click on the sheet's background hands the keyboard back to the overlay.
        auto& title = s->fields[0]->editor;
        ASSERT_TRUE (focus (title));
        s->mouseDown (mouse (*s, { 300, 10 }, { 300, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        // False asks about the overlay itself, so focus left in one of the sheet's fields would
        // not pass.
        EXPECT_TRUE (overlay.hasKeyboardFocus (false));
        EXPECT_FALSE (s->getMouseClickGrabsKeyboardFocus());
        EXPECT_FALSE (s->beatGridEditor.getMouseClickGrabsKeyboardFocus()) << "a click on the waveform leaves the keyboard where it is";
        EXPECT_FALSE (s->hotCuePads.getMouseClickGrabsKeyboardFocus());

        // Escape typed into a field reaches the overlay, which commits and closes.
        ASSERT_TRUE (focus (title));
        type (title, "Typed");
        forgetLibraryFile();
        // The window's peer hands the key to the focused field, and from there it climbs through
        // the parents until one takes it. The field must let Escape pass for the overlay to see
        // it.
        window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_EQ (closes, 1);
        EXPECT_EQ (stored ("t", "title"), juce::var ("Typed"));
    }
    window.removeFromDesktop();
}

// On a laptop's window and on the smallest one the sheet keeps its layout and
// scrolls, by its scroll bar and by the wheel, down to Done.
TEST_F (TrackInfoSheetTest, ScrollsToItsLastButtonInASmallWindow)
{
    add ("t");
    for (const auto& [w, h] : { std::pair (1280, 720), std::pair (980, 600) })
    {
        SCOPED_TRACE (juce::String (w) + "x" + juce::String (h));
        juce::Component window;
        window.setSize (w, h);
        auto owned = std::make_unique<TrackInfoSheet> (*state, "t");
        // Gives the sheet its full height before the overlay gets it, and the scrolling fit has to
        // keep that height.
        owned->setSize (720, 780);
        auto* s = owned.get();
        SheetOverlay overlay (window, std::move (owned), SheetOverlay::Fit::scroll);
        auto* scroller = overlay.getScroller();
        ASSERT_NE (scroller, nullptr);
        EXPECT_TRUE (window.getLocalBounds().contains (scroller->getBounds()));
        EXPECT_EQ (s->getHeight(), 780) << "laid out at its own height, not squeezed";
        // The whole button must lie in the visible part. The view area and the bounds are both in
        // the sheet's coordinates, so this works for the sheet's direct children.
        const auto shows = [&] (juce::Component& c)
        { return scroller->getViewArea().contains (c.getBounds()); };
        // The sheet starts at the top, so the test really has to scroll to reach Done.
        EXPECT_FALSE (shows (s->doneButton));

        // A negative y delta scrolls down.
        const juce::MouseWheelDetails down{ 0.0f, -1.0f, false, false, false };
        const auto at = s->getLocalBounds().getCentre().toFloat();
        // The event goes to the sheet and has to reach the scroller from there. Forty turns are
        // the limit, so a wheel that does nothing fails the check below instead of looping for
        // ever.
        for (int i = 0; i < 40 && !shows (s->doneButton); ++i)
            s->mouseWheelMove (mouse (*s, at, at, {}), down);
        EXPECT_TRUE (shows (s->doneButton)) << "the wheel reaches Done";
        // These lie between y 672 and 756, 84 px in all, so they fit in the view together with
        // Done.
        for (auto* b : std::initializer_list<juce::Component*>{ &s->redetectButton, &s->rereadButton, &s->autoCuesButton,
                                                                &s->fixedGridButton, &s->hotCuePads })
            EXPECT_TRUE (shows (*b)) << b->getName();
    }
}

// Escape closes the sheet wherever the keyboard is: behind the veil, where
// no other key gets through, or nowhere.
TEST_F (TrackInfoSheetTest, EscapeClosesItWhateverHoldsTheKeyboard)
{
    add ("t");
    juce::Component window;
    juce::TextEditor behind;
    window.setSize (1280, 720);
    window.addAndMakeVisible (behind);
    behind.setBounds (10, 10, 200, 28);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);
    // Both cases open the sheet over the same window; the overlay of the first is destroyed at the
    // end of its round.
    for (const bool focusBehind : { true, false })
    {
        SCOPED_TRACE (focusBehind ? "a field behind the sheet" : "nothing");
        // Put back each round without a notification, so that the check for stray typing starts
        // from the same text.
        behind.setText ("night", false);
        if (focusBehind)
        {
            ASSERT_TRUE (focus (behind));
        }
        closes = 0;
        auto owned = std::make_unique<TrackInfoSheet> (*state, "t");
        owned->setSize (720, 780);
        owned->onClose = [this] { ++closes; };
        auto* s = owned.get();
        SheetOverlay overlay (window, std::move (owned), SheetOverlay::Fit::scroll);
        overlay.onEscapeKey = [s] { s->onClose(); };
        if (!focusBehind)
            juce::Component::unfocusAllComponents();
        // Done after the overlay exists, so the keyboard ends up behind it even if opening the
        // overlay had moved the focus.
        if (focusBehind)
            behind.grabKeyboardFocus(); // the row or field that opened it keeps the keyboard
        // The window tells of the new holder a moment later, well before a person's next key.
        bool told = false;
        // This message queues behind those already waiting, so once it has run the focus change
        // before it has been handled too.
        juce::MessageManager::callAsync ([&told] { told = true; });
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return told; }, 5000));
        window.getPeer()->handleKeyPress (juce::KeyPress ('a', {}, 'a'));
        // A plain letter must be stopped even when the field behind the sheet still holds the
        // keyboard.
        EXPECT_EQ (behind.getText(), "night") << "nothing behind the sheet types";
        window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        // The letter sent before must not count as a reason to close, so 1 stands for Escape
        // alone.
        EXPECT_EQ (closes, 1);
    }
    window.removeFromDesktop();
}
