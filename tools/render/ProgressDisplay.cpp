/*
 * Draws a one-line progress bar on stderr and erases it at the end, holding it back for the first
 * 400 ms so that quick runs print nothing.
 */
#include "ProgressDisplay.h"

#include <cstdio>
#include <unistd.h>

namespace vandrel::render
{
namespace
{
constexpr juce::uint32 delayBeforeShowingMs = 400;
}

bool stderrIsTerminal() { return ::isatty (STDERR_FILENO) == 1; }

// The total is clamped to at least 1 so that an empty input still gives a finite fraction.
ProgressDisplay::ProgressDisplay (juce::int64 totalSamples, bool shouldShow)
    : total (std::max (totalSamples, (juce::int64) 1))
    , enabled (shouldShow)
    , startMilliseconds (juce::Time::getMillisecondCounter())
{
}

ProgressDisplay::~ProgressDisplay() { finish(); }

juce::String ProgressDisplay::barText (double fraction, int width)
{
    fraction = juce::jlimit (0.0, 1.0, fraction);
    // Rounding down keeps the bar full only at exactly 100%: a fraction of 0.5 at width 40 gives
    // 20 '#', 20 '-' and " 50%".
    const auto filled = (int) std::floor (fraction * width);
    return "[" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
           + juce::String ((int) std::floor (fraction * 100.0)).paddedLeft (' ', 3) + "%";
}

void ProgressDisplay::update (juce::int64 samplesDone)
{
    // Unsigned subtraction of the millisecond counters still gives the elapsed time after the
    // counter wraps.
    if (! enabled || juce::Time::getMillisecondCounter() - startMilliseconds < delayBeforeShowingMs)
        return;

    std::fprintf (stderr, "\rrendering %s", barText ((double) samplesDone / (double) total, 40).toRawUTF8());
    std::fflush (stderr);
    shown = true;
}

void ProgressDisplay::finish()
{
    if (shown)
    {
        // After the carriage return, "\033[K" erases to the end of the line; the destructor does
        // this too.
        std::fprintf (stderr, "\r\033[K");
        std::fflush (stderr);
        shown = false;
    }
}
} // namespace vandrel::render
