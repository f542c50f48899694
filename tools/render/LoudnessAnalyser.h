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
};

// Measures integrated loudness, loudness range and true peak with libebur128, block by block.
class LoudnessAnalyser
{
public:
    LoudnessAnalyser (int numChannels, double sampleRate);
    ~LoudnessAnalyser();

    void addSamples (const juce::AudioBuffer<float>& samples, int start, int numSamples);
    LoudnessFigures getFigures() const;

private:
    struct State;
    std::unique_ptr<State> state;
    int numChannels;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAnalyser)
};
} // namespace vandrel::render
