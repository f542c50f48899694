#include "OutputFiles.h"
#include "RenderApp.h"

#include <juce_events/juce_events.h>

#include <iostream>

// vandrel-render: runs audio files through the Vandrel processor offline. See --help.
int main (int argc, char** argv)
{
    // The editor picture needs the message manager and the graphics system; no display is opened.
    juce::ScopedJuceInitialiser_GUI juce;
    vandrel::render::installInterruptCleanup();

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return vandrel::render::runRenderer (arguments, std::cout, std::cerr, true);
}
