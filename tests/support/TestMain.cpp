#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test binary runs inside an initialised JUCE (message manager, fonts, image codecs) so
// processors, editors and hosted plug-ins behave as they do in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
