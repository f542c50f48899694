/*
 * Measures the input and output of one render, each side with its own analyser. With a timeline
 * kept, samples are cut at step boundaries, and each completed step adds a short-term loudness
 * point taken from a rolling ring of per-step energies. Gains from the processor are stored per
 * step point, and finish collects the final figures and builds the timeline, filling the points
 * where no gains arrived. InlineMeasuring feeds one BlockMeasurer directly from the render thread.
 */
#include "BlockMeasurer.h"

#include <cmath>

namespace vandrel::render
{
namespace
{
constexpr int stepMilliseconds = (int) (RenderTimeline::stepSeconds * 1000.0 + 0.5);
}

BlockMeasurer::BlockMeasurer (int channels, double sampleRate, bool timeline)
    : numChannels (channels)
    , keepTimeline (timeline)
    , stepSamples (std::max ((juce::int64) 1, (juce::int64) std::llround (sampleRate * RenderTimeline::stepSeconds)))
    , input (channels, sampleRate)
    , output (channels, sampleRate)
{
}

void BlockMeasurer::add (Side& side, const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    // Without a timeline, the whole block goes to the analyser at once.
    if (! keepTimeline)
    {
        side.analyser.addSamples (samples, start, numSamples);
        side.samplesAdded += numSamples;
        return;
    }

    while (numSamples > 0)
    {
        // With 4410-sample steps, 4000 already added and a 512-sample block, the first chunk is
        // 410 and closes the step, and the remaining 102 start the next.
        const auto toStepEnd = stepSamples - side.samplesAdded % stepSamples;
        const auto count = (int) std::min ((juce::int64) numSamples, toStepEnd);
        side.analyser.addSamples (samples, start, count);
        side.samplesAdded += count;
        start += count;
        numSamples -= count;

        if (side.samplesAdded % stepSamples == 0)
        {
            // The 3 s window is the last thirty steps: each step's energy is read once and the
            // window's mean kept up to date, instead of summing 3 s of samples at every step.
            side.stepEnergies[side.nextStep] = side.analyser.getEnergyOfLast (stepMilliseconds);
            side.nextStep = (side.nextStep + 1) % side.stepEnergies.size();
            auto sum = 0.0;
            for (const auto energy : side.stepEnergies)
                sum += energy;
            // The point is the loudness of the ring's mean energy, so each step sums only the
            // ring, not 3 s of samples.
            side.shortTermLufs.push_back ((float) lufsOfEnergy (sum / (double) side.stepEnergies.size()));
        }
    }
}

void BlockMeasurer::addInput (const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    add (input, samples, start, numSamples);
}

void BlockMeasurer::addOutput (const juce::AudioBuffer<float>& samples, int start, int numSamples)
{
    add (output, samples, start, numSamples);
}

void BlockMeasurer::addGainsAtPoint (const ProcessorGains& gains, size_t point)
{
    // The trace grows with zeros so that any point index can be written.
    auto set = [point] (std::vector<float>& trace, float value)
    {
        if (trace.size() <= point)
            trace.resize (point + 1, 0.0f);
        trace[point] = value;
    };

    set (gainsTimeline.pathGainDb, gains.pathGainDb);
    // Only channels that both exist here and fit in ProcessorGains are stored.
    for (int ch = 0; ch < numChannels && ch < ProcessorGains::numChannels; ++ch)
        for (int b = 0; b < ProcessorGains::numBands; ++b)
            set (gainsTimeline.bandNetGainDb[(size_t) ch][(size_t) b], gains.bandNetGainDb[(size_t) ch][(size_t) b]);

    if (pointHasGains.size() <= point)
        pointHasGains.resize (point + 1, false);
    pointHasGains[point] = true;
}

void BlockMeasurer::addGains (const ProcessorGains& gains, juce::int64 atSample)
{
    // The gains at the end of each step: later blocks of a step overwrite earlier ones.
    if (keepTimeline && atSample > 0)
        addGainsAtPoint (gains, (size_t) ((atSample - 1) / stepSamples));
}

RenderMeasurements BlockMeasurer::finish()
{
    RenderMeasurements result;
    result.input = input.analyser.getFigures();
    result.output = output.analyser.getFigures();

    if (! keepTimeline)
        return result;

    // A last, shorter step.
    for (auto* side : { &input, &output })
        if (side->samplesAdded % stepSamples != 0)
            side->shortTermLufs.push_back ((float) side->analyser.getShortTermLufs());

    auto& timeline = result.timeline;
    // The output's points set the timeline's length; a shorter input list is padded with minus
    // infinity.
    const auto numPoints = output.shortTermLufs.size();
    const auto totalSamples = output.samplesAdded;
    const auto sampleRate = (double) stepSamples / RenderTimeline::stepSeconds;

    for (size_t k = 0; k < numPoints; ++k)
        timeline.seconds.push_back ((double) std::min ((juce::int64) (k + 1) * stepSamples, totalSamples) / sampleRate);

    timeline.outputShortTermLufs = output.shortTermLufs;
    timeline.inputShortTermLufs = input.shortTermLufs;
    timeline.inputShortTermLufs.resize (numPoints, -INFINITY);

    // A step in which no block ended (blocks longer than a step) keeps the gains of the step before.
    pointHasGains.resize (numPoints, false);
    // A point without gains copies the one before it, while point 0 without gains stays 0; the
    // trace is moved out, which empties the stored gains.
    auto fill = [&] (std::vector<float>& trace)
    {
        trace.resize (numPoints, 0.0f);
        for (size_t k = 1; k < numPoints; ++k)
            if (! pointHasGains[k])
                trace[k] = trace[k - 1];
        return std::move (trace);
    };

    timeline.pathGainDb = fill (gainsTimeline.pathGainDb);
    for (int ch = 0; ch < numChannels && ch < ProcessorGains::numChannels; ++ch)
        for (int b = 0; b < ProcessorGains::numBands; ++b)
            timeline.bandNetGainDb[(size_t) ch][(size_t) b] =
                fill (gainsTimeline.bandNetGainDb[(size_t) ch][(size_t) b]);

    return result;
}

InlineMeasuring::InlineMeasuring (int numChannels, double sampleRate, bool keepTimeline)
    : measurer (numChannels, sampleRate, keepTimeline)
{
}

void InlineMeasuring::inputRead (const juce::AudioBuffer<float>& block, int numSamples)
{
    // Input blocks are always measured from offset 0.
    measurer.addInput (block, 0, numSamples);
}

void InlineMeasuring::outputKept (const juce::AudioBuffer<float>& block,
                                  int start,
                                  int numSamples,
                                  const ProcessorGains& gains,
                                  juce::int64 gainsAtSample)
{
    measurer.addOutput (block, start, numSamples);
    measurer.addGains (gains, gainsAtSample);
}

RenderMeasurements InlineMeasuring::finish() { return measurer.finish(); }
} // namespace vandrel::render
