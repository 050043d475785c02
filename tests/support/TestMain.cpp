#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// One JUCE message manager for the whole test program, on the main thread, so
// tests can build components and pump the message loop.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
