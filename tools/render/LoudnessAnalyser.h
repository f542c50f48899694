#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <vector>

namespace vandrel::render
{
// EBU R128 figures of a whole signal.
struct LoudnessFigures
{
    double integratedLufs =
        -std::numeric_limits<double>::infinity(); // −inf for silence or a signal shorter than one 400 ms block
    double rangeLu = 0.0;
    double truePeakDb = -std::numeric_limits<double>::infinity(); // dBTP, the largest over the channels
    std::vector<double> channelTruePeakDb;                        // dBTP of each channel
};

// EBU R128's loudness of a mean square energy and back (−inf for none).
double lufsOfEnergy (double energy);
double energyOfLufs (double lufs);

// Measures integrated loudness, loudness range and true peak with libebur128, block by block.
class LoudnessAnalyser
{
public:
    LoudnessAnalyser (int numChannels, double sampleRate);
    ~LoudnessAnalyser();

    void addSamples (const juce::AudioBuffer<float>& samples, int start, int numSamples);
    LoudnessFigures getFigures() const;

    // The short-term loudness (the last 3 s) of what was added so far, in LUFS; −inf for silence.
    double getShortTermLufs() const;

    // The mean square of the K-weighted signal over the last `milliseconds` (at most 3000), summed
    // over the channels: the energy EBU R128 averages over its windows. Reading 100 ms and averaging
    // the last thirty readings gives the short-term loudness at a thirtieth of its cost.
    double getEnergyOfLast (int milliseconds) const;

private:
    struct State;
    std::unique_ptr<State> state;
    int numChannels;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAnalyser)
};
} // namespace vandrel::render
