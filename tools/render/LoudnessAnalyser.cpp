/*
 * Wraps a libebur128 state behind LoudnessAnalyser. Samples arrive block by block and are
 * interleaved into a reused buffer, and figures can be read at any time. If ebur128_init fails,
 * the state stays null and every call does nothing or returns −inf loudness and zero energy, so
 * callers need no checks.
 */
#include "LoudnessAnalyser.h"

#include <cmath>
#include <ebur128.h>

namespace vandrel::render
{
// Owns the libebur128 state and destroys it exactly once with the analyser.
struct LoudnessAnalyser::State
{
    explicit State (ebur128_state* s)
        : measurement (s)
    {
    }
    ~State()
    {
        if (measurement != nullptr)
            ebur128_destroy (&measurement);
    }

    ebur128_state* measurement;
};

LoudnessAnalyser::LoudnessAnalyser (int channels, double sampleRate)
    : numChannels (channels)
{
    // The sample rate is rounded to whole hertz: 44100.0 becomes 44100.
    auto* measurement = ebur128_init ((unsigned int) channels,
                                      (unsigned long) std::lround (sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (measurement != nullptr)
        state = std::make_unique<State> (measurement);
}

LoudnessAnalyser::~LoudnessAnalyser() = default;

void LoudnessAnalyser::addSamples (const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    // The buffer grows to the largest block seen and is reused. Frame i of channel ch sits at
    // i·numChannels + ch.
    interleaved.resize ((size_t) (numSamples * numChannels));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* source = samples.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            interleaved[(size_t) (i * numChannels + ch)] = source[i];
    }

    ebur128_add_frames_float (state->measurement, interleaved.data(), (size_t) numSamples);
}

LoudnessFigures LoudnessAnalyser::getFigures() const
{
    LoudnessFigures figures;
    if (state == nullptr)
        return figures;

    double value = 0.0;
    if (ebur128_loudness_global (state->measurement, &value) == EBUR128_SUCCESS)
        figures.integratedLufs = value;
    // The range is kept only when finite; otherwise it stays 0.
    if (ebur128_loudness_range (state->measurement, &value) == EBUR128_SUCCESS && std::isfinite (value))
        figures.rangeLu = value;

    auto toDb = [] (double peak) { return peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL; };
    double highestPeak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        double peak = 0.0;
        // A channel whose peak cannot be read counts as 0, which toDb turns into −inf.
        if (ebur128_true_peak (state->measurement, (unsigned int) ch, &peak) != EBUR128_SUCCESS)
            peak = 0.0;
        highestPeak = std::max (highestPeak, peak);
        figures.channelTruePeakDb.push_back (toDb (peak));
    }

    figures.truePeakDb = toDb (highestPeak);
    return figures;
}

double LoudnessAnalyser::getShortTermLufs() const
{
    double value = -HUGE_VAL;
    if (state == nullptr || ebur128_loudness_shortterm (state->measurement, &value) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return value;
}
} // namespace vandrel::render

namespace vandrel::render
{
double LoudnessAnalyser::getEnergyOfLast (int milliseconds) const
{
    double lufs = -HUGE_VAL;
    if (state == nullptr
        || ebur128_loudness_window (state->measurement, (unsigned long) milliseconds, &lufs) != EBUR128_SUCCESS
        || ! std::isfinite (lufs))
        return 0.0;
    return energyOfLufs (lufs);
}

// The −0.691 offset of BS.1770 links the two functions as an exact inverse pair: lufsOfEnergy(1.0)
// = −0.691 and energyOfLufs(−0.691) = 1.
double lufsOfEnergy (double energy) { return energy > 0.0 ? -0.691 + 10.0 * std::log10 (energy) : -HUGE_VAL; }

double energyOfLufs (double lufs) { return std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0; }
} // namespace vandrel::render
