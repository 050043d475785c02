// Boxes over the main window: a modal one centred over it, and a notice that
// sits inside it without holding it.

#include "ui/ErrorBox.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// JUCE lists every TopLevelWindow object, on the desktop or not, so this also finds a notice that
// is a child of the host. Null means no such box is open, and the tests poll for that too.
juce::AlertWindow* boxNamed (const juce::String& name)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            alert != nullptr && alert->getName() == name)
            return alert;
    return nullptr;
}

class Boxes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GoogleTest still runs TearDown after a skip here, with a host that never reached the
        // desktop; removing it then does nothing.
        juce::String noDisplay;
        if (testsupport::processDisplay (&noDisplay).isEmpty())
            GTEST_SKIP() << noDisplay;
        // JUCE takes the process for a standalone application once this pointer is set; the
        // function itself makes no application object.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        host.setBounds (200, 100, 1000, 700);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        tunelark::setBoxHost (&host);
    }
    void TearDown() override
    {
        // Cleared while the host still exists, as the fixture destroys it after this.
        tunelark::setBoxHost (nullptr);
        host.removeFromDesktop();
    }

    juce::Component host;
};
} // namespace

TEST_F (Boxes, AnErrorComesUpCentredOverTheMainWindow)
{
    showError ("The disk is full.");
    ASSERT_TRUE (testsupport::pumpUntil ([] { return boxNamed ("Something went wrong") != nullptr; }, 5000));
    auto* box = boxNamed ("Something went wrong");
    EXPECT_TRUE (box->isCurrentlyModal());
    // Both centres are in screen coordinates and read from the live windows, so the test holds
    // even if the window manager moved the host.
    const auto centre = box->getScreenBounds().getCentre(), over = host.getScreenBounds().getCentre();
    EXPECT_LE (std::abs (centre.x - over.x), 2) << "over the window, not the screen";
    EXPECT_LE (std::abs (centre.y - over.y), 2);
    // The box may be deleted from here on, so the wait looks it up by name and leaves the pointer
    // alone.
    box->exitModalState (0);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return boxNamed ("Something went wrong") == nullptr; }, 5000));
}

TEST_F (Boxes, ANoticeSitsInsideTheWindowHoldsNothingAndItsButtonsAnswer)
{
    // No button answers -1, so it stands for no answer yet.
    int answered = -1;
    tunelark::showNoticeBox (
        juce::MessageBoxOptions().withTitle ("Printed").withMessage ("Pad 3 now plays a sample.").withButton ("Show").withButton ("OK"),
        [&] (int result) { answered = result; });
    ASSERT_TRUE (testsupport::pumpUntil ([] { return boxNamed ("Printed") != nullptr; }, 5000));
    auto* box = boxNamed ("Printed");
    EXPECT_EQ (box->getParentComponent(), &host) << "inside the window: a click on it can't bury the notice";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "the window behind keeps working";
    // A child's bounds are relative to its parent, hence the host's local bounds: for 1000 x 700
    // the centre is (500, 350).
    EXPECT_EQ (box->getBounds().getCentre(), host.getLocalBounds().getCentre());

    // triggerClick only posts the click, so the box can't close while its children are being
    // walked.
    for (auto* child : box->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "Show")
            b->triggerClick();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return answered == 1 && boxNamed ("Printed") == nullptr; }, 5000))
        << "the first button answers 1 and closes it";

    // One still open when the window goes is taken with it.
    tunelark::showNoticeBox (juce::MessageBoxOptions().withTitle ("Groove exported").withMessage ("x").withButton ("OK"));
    ASSERT_TRUE (testsupport::pumpUntil ([] { return boxNamed ("Groove exported") != nullptr; }, 5000));
    // No messages are pumped between this call and the check, so the notice must be gone by the
    // time the call returns.
    tunelark::setBoxHost (nullptr);
    EXPECT_EQ (boxNamed ("Groove exported"), nullptr);
}
