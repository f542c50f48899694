#pragma once

#include "LoudnessAnalyser.h"
#include "ProcessorSession.h"
#include "RenderLoop.h"

#include <array>
#include <vector>

namespace vandrel::render
{
// What a render did over time, one point per step (0.1 s) of the output: the picture --plot draws.
struct RenderTimeline
{
    static constexpr double stepSeconds = 0.1;

    std::vector<double> seconds; // the time of each point: the end of its step (the last may be short)
    std::vector<float> inputShortTermLufs, outputShortTermLufs; // −inf where silent
    std::vector<float> pathGainDb;
    // [mid (or mono), side][band A to D]; the side's stay empty for a mono file.
    std::array<std::array<std::vector<float>, ProcessorGains::numBands>, ProcessorGains::numChannels> bandNetGainDb;

    size_t size() const noexcept { return seconds.size(); }
};

struct RenderMeasurements
{
    LoudnessFigures input, output;
    RenderTimeline timeline; // empty unless asked for
};

// Measures one render from its blocks: EBU R128 figures of the input and the output and, when asked
// for, the timeline. Single-threaded: it runs where it is fed.
class BlockMeasurer
{
public:
    BlockMeasurer (int numChannels, double sampleRate, bool keepTimeline);

    void addInput (const juce::AudioBuffer<float>& samples, int start, int numSamples);
    void addOutput (const juce::AudioBuffer<float>& samples, int start, int numSamples);
    void addGains (const ProcessorGains& gains, juce::int64 atSample);

    // The figures and timeline of everything added.
    RenderMeasurements finish();

private:
    struct Side
    {
        Side (int numChannels, double sampleRate)
            : analyser (numChannels, sampleRate)
        {
        }

        LoudnessAnalyser analyser;
        juce::int64 samplesAdded = 0;
        std::vector<float> shortTermLufs;

        // The energies of the last 30 steps (3 s), zero before the start as in the analyser.
        std::array<double, 30> stepEnergies {};
        size_t nextStep = 0;
    };

    // Adds in pieces that end on the timeline's steps, so the short-term loudness is read at each.
    void add (Side& side, const juce::AudioBuffer<float>& samples, int start, int numSamples);
    void addGainsAtPoint (const ProcessorGains& gains, size_t point);

    int numChannels;
    bool keepTimeline;
    juce::int64 stepSamples;
    Side input, output;
    RenderTimeline gainsTimeline; // only the gain traces, filled as the blocks come
    std::vector<bool> pointHasGains;
};

// A render observer that measures: on the rendering thread itself (InlineMeasuring) or beside it
// (MeasuringThread). `finish` waits for the last block to be measured.
class Measuring : public RenderObserver
{
public:
    virtual RenderMeasurements finish() = 0;
};

class InlineMeasuring : public Measuring
{
public:
    InlineMeasuring (int numChannels, double sampleRate, bool keepTimeline);

    void inputRead (const juce::AudioBuffer<float>& block, int numSamples) override;
    void outputKept (const juce::AudioBuffer<float>& block,
                     int start,
                     int numSamples,
                     const ProcessorGains& gains,
                     juce::int64 gainsAtSample) override;
    RenderMeasurements finish() override;

private:
    BlockMeasurer measurer;
};
} // namespace vandrel::render
