#pragma once

#include <juce_core/juce_core.h>

namespace vandrel::render
{
// A one-line progress bar on stderr, drawn only when stderr is a terminal and the work has already
// taken a moment (quick runs stay silent), and wiped when the work is done.
class ProgressDisplay
{
public:
    ProgressDisplay (juce::int64 totalSamples, bool enabled);
    ~ProgressDisplay();

    void update (juce::int64 samplesDone);
    void finish();

    // The bar for a fraction of the work, e.g. "[#########---------]  50%".
    static juce::String barText (double fraction, int width);

private:
    juce::int64 total;
    bool enabled;
    bool shown = false;
    juce::uint32 startMilliseconds;
};

bool stderrIsTerminal();
} // namespace vandrel::render
