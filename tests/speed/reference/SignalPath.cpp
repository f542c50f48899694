#include "speed/reference/SignalPath.h"

#include <algorithm>
#include <cmath>

namespace vandrel::reference
{
namespace
{
juce::dsp::AudioBlock<float> channelBlock (juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    return juce::dsp::AudioBlock<float> (buffer).getSingleChannelBlock ((size_t) channel).getSubBlock (0, (size_t) numSamples);
}

template <typename Processor>
void processInPlace (Processor& processor, juce::dsp::AudioBlock<float> block)
{
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

SignalPath::SignalPath()
{
    for (auto& bands : bandProcessors)
    {
        for (auto& processor : bands)
        {
            processor.lookaheadEnabled = 1;
            processor.lookaheadFraction = 0.05f;
            processor.oversamplingEnabled = 1;
            processor.reducedOversampling = 1;
            processor.firOversamplingFilter = 0;
            processor.kneeWidthDb = 4.0f;
            processor.kneeHalfWidthDb = 2.0f;
            processor.saturationEnabled = 1;
            processor.extraDelaySamples = 0.0f;
        }
    }

    for (auto& perChannel : splitConvolutions)
        for (auto& convolution : perChannel)
            convolution = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }, convolutionQueue);

    for (auto& perChannel : harmonicLowPasses)
        for (auto& convolution : perChannel)
            convolution = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }, convolutionQueue);

    for (auto* delay : { &unprocessedDelays[0], &unprocessedDelays[1], &restDelays[0], &restDelays[1], &bypassDelay })
        delay->setMaximumDelayInSamples (defaultMaximumDelaySamples);
}

void SignalPath::setMixParameters (const std::atomic<float>* compMixPercent, const std::atomic<float>* satMixPercent)
{
    compMixParameter = compMixPercent;
    satMixParameter = satMixPercent;
}

bool SignalPath::prepare (double sampleRate,
                          int blockSize,
                          int channels,
                          const std::function<void()>& refreshParameters)
{
    // Everything runs in pieces of at most 512 samples at 48 kHz (and as long in time at other
    // rates, rounded to a power of two), whatever the host's block size.
    const auto pieceSize = (int) (512.0 * std::pow (2.0, std::round (std::log2 (sampleRate / 48000.0))));
    blockSize = std::min (std::max (blockSize, 1), std::max (pieceSize, 1));
    channels = juce::jlimit (0, maxChannels, channels);

    if (sampleRate != preparedSampleRate || channels != numChannels.load (std::memory_order_relaxed)
        || blockSize != preparedBlockSize)
        needsPrepare = true;

    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    numChannels.store (channels, std::memory_order_relaxed);

    if (channels <= 1)
        channelEnabled[1].store (0, std::memory_order_relaxed);

    if (prepared && ! needsPrepare)
        return false;

    // Everything that depends on the channel count is sized for two channels first, so that a host
    // switching between mono and stereo without preparing again never makes the audio thread allocate.
    dryBuffer.setSize (maxChannels, blockSize, false, false, true);
    dryBuffer.setSize (std::max (channels, 1), blockSize, false, false, true);

    const juce::dsp::ProcessSpec monoSpec { sampleRate, (juce::uint32) blockSize, 1 };

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto& buffers : bandBuffers)
            buffers[(size_t) ch].setSize (1, blockSize, false, false, true);

        for (auto& convolutions : splitConvolutions)
            convolutions[(size_t) ch]->prepare (monoSpec);

        for (int b = 0; b < numBands; ++b)
        {
            harmonicLowPasses[(size_t) ch][(size_t) b]->prepare (monoSpec);
            band (ch, b).prepare (blockSize, sampleRate);
        }
    }

    if (refreshParameters != nullptr)
        refreshParameters();

    designFilters();

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        for (auto& convolutions : splitConvolutions)
            convolutions[(size_t) ch]->prepare (monoSpec);
        for (auto& convolution : harmonicLowPasses[(size_t) ch])
            convolution->prepare (monoSpec);

        prepareDelay (unprocessedDelays[(size_t) ch], 1);
        prepareDelay (restDelays[(size_t) ch], 1);
    }

    prepareDelay (bypassDelay, channels);

    scopeSamplesPerColumn = (int) std::ceil ((float) sampleRate * 0.000111111112f);
    scopeSamplesPerColumn = std::max (scopeSamplesPerColumn, 1);

    autoGain.prepare (maxChannels, blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
    autoGain.prepare (std::max (channels, 1), blockSize, sampleRate, 6.0f, 5.0f, -5.0f, 0.1f);

    prepared = true;
    updateLatency();
    needsPrepare = false;
    return true;
}

void SignalPath::prepareDelay (Delay& delay, int channels)
{
    // Prepared for two channels first so a later switch to stereo finds its memory in place.
    delay.reset();
    delay.prepare ({ preparedSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) maxChannels });
    delay.prepare ({ preparedSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) std::max (channels, 1) });
}

void SignalPath::designFilters()
{
    splitLayout = BandSplitLayout::forSampleRate (preparedSampleRate);
    const auto sampleRate = preparedSampleRate;
    constexpr auto c73 = BandSplitLayout::crossover73;
    constexpr auto c117 = BandSplitLayout::crossover117;
    constexpr auto c191 = BandSplitLayout::crossover191;
    constexpr auto c318 = BandSplitLayout::crossover318;

    // Both channels get the same designs; each convolution takes its own copy of the response.
    for (size_t ch = 0; ch < (size_t) maxChannels; ++ch)
    {
        auto& lowPass = crossoverLowPass[ch];
        auto& highPass = crossoverHighPass[ch];

        for (size_t f = 0; f < (size_t) numBands; ++f)
            designCrossoverPair (lowPass[f], highPass[f], splitLayout.crossoverFrequencies[f]);

        for (size_t b = 0; b < (size_t) numBands; ++b)
            designHarmonicLowPass (*harmonicLowPasses[ch][b],
                                   harmonicKernels[ch][b],
                                   splitLayout.harmonicFrequencies[b],
                                   sampleRate);

        // Band A below 73 Hz, B 73..117, C 117..191, D 191..318: the 318 Hz low-pass, then the 117 Hz
        // split, then the 73 or 191 Hz split.
        const juce::AudioBuffer<float>* kernels[numBands][3] = {
            { &lowPass[c318], &lowPass[c117], &lowPass[c73] },
            { &lowPass[c318], &lowPass[c117], &highPass[c73] },
            { &lowPass[c318], &highPass[c117], &lowPass[c191] },
            { &lowPass[c318], &highPass[c117], &highPass[c191] },
        };

        for (size_t b = 0; b < (size_t) numBands; ++b)
            buildBandImpulseResponse (*splitConvolutions[b + 1][ch],
                                      bandKernels[ch][b],
                                      *kernels[b][0],
                                      *kernels[b][1],
                                      *kernels[b][2],
                                      splitLayout.extraDelays[b],
                                      sampleRate);

        loadKernel (*splitConvolutions[0][ch], highPass[c318], sampleRate);
    }
}

void SignalPath::resizeDelayLinesFor (float latencySamples)
{
    // At very high rates the latency outgrows the standard delay memory; give the lines room so the
    // high rest, a disabled channel and the bypass stay aligned with the bands.
    const auto needed = std::max (defaultMaximumDelaySamples, (int) std::ceil (latencySamples) + 1);
    if (needed == maximumDelaySamples)
        return;

    maximumDelaySamples = needed;
    for (auto* delay : { &unprocessedDelays[0], &unprocessedDelays[1], &restDelays[0], &restDelays[1], &bypassDelay })
        delay->setMaximumDelayInSamples (maximumDelaySamples);
}

void SignalPath::updateLatency()
{
    if (! prepared)
        return;

    totalLatency = splitLayout.totalLatency;
    totalLatencyWhole = std::trunc (totalLatency);

    if (totalLatency > (float) maximumDelaySamples)
    {
        resizeDelayLinesFor (totalLatency);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            prepareDelay (unprocessedDelays[(size_t) ch], 1);
            prepareDelay (restDelays[(size_t) ch], 1);
        }
        prepareDelay (bypassDelay, numChannels.load (std::memory_order_relaxed));
    }

    const auto whole = (int) totalLatency >= 0 ? totalLatencyWhole : 0.0f;
    const auto delay = std::min (whole, (float) maximumDelaySamples);
    unprocessedDelays[0].setDelay (delay);
    unprocessedDelays[1].setDelay (delay);
    bypassDelay.setDelay (delay);

    const auto rest = std::max (0.0f, splitLayout.restDelay);
    restDelays[0].setDelay (std::min (rest, (float) maximumDelaySamples));
    restDelays[1].setDelay (std::min (rest, (float) maximumDelaySamples));
}

void SignalPath::followChannelCount (int channels)
{
    channels = juce::jlimit (0, maxChannels, channels);
    if (channels == numChannels.load (std::memory_order_relaxed))
        return;

    numChannels.store (channels, std::memory_order_relaxed);
    dryBuffer.setSize (std::max (channels, 1), preparedBlockSize, false, false, true);

    const juce::dsp::ProcessSpec monoSpec { preparedSampleRate, (juce::uint32) preparedBlockSize, 1 };
    for (auto& delay : unprocessedDelays)
    {
        delay.reset();
        delay.prepare (monoSpec);
    }
    bypassDelay.reset();
    bypassDelay.prepare ({ preparedSampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) std::max (channels, 1) });

    autoGain.prepare (std::max (channels, 1), preparedBlockSize, preparedSampleRate, 6.0f, 5.0f, -5.0f, 0.1f);
}

void SignalPath::replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, int channels, int numSamples) noexcept
{
    // A NaN or infinity would poison every filter and envelope downstream for good; treat it as the
    // silence it most likely stands for.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
    }
}

void SignalPath::process (juce::AudioBuffer<float>& buffer)
{
    const auto channels = std::min ({ numChannels.load (std::memory_order_relaxed), buffer.getNumChannels(), maxChannels });
    const auto totalSamples = buffer.getNumSamples();

    if (totalSamples <= 0 || channels <= 0)
    {
        // No time passes: only the solo snapshot is refreshed.
        int solo = 0;
        for (auto& flag : soloFlags)
            solo |= flag.load (std::memory_order_relaxed) != 0 ? 1 : 0;
        anySolo.store (solo, std::memory_order_relaxed);
        return;
    }

    if (! buffer.hasBeenCleared())
        replaceNonFiniteSamples (buffer, channels, totalSamples);

    for (int start = 0; start < totalSamples; start += preparedBlockSize)
    {
        const auto length = std::min (preparedBlockSize, totalSamples - start);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), channels, start, length);
        processChunk (chunk, channels);
    }
}

void SignalPath::processChunk (juce::AudioBuffer<float>& buffer, int channels)
{
    const auto n = buffer.getNumSamples();

    // Bypass, solo and the channel switches are read once, so a change arriving in the middle of the
    // block does not split its effect.
    const auto bypassed = processingEnabled.load (std::memory_order_relaxed) == 0;
    std::array<int, numBands> solo {};
    int soloing = 0;
    for (int b = 0; b < numBands; ++b)
    {
        solo[(size_t) b] = soloFlags[(size_t) b].load (std::memory_order_relaxed);
        soloing |= solo[(size_t) b] != 0 ? 1 : 0;
    }
    anySolo.store (soloing, std::memory_order_relaxed);

    std::array<int, maxChannels> enabled {};
    for (int ch = 0; ch < channels; ++ch)
        enabled[(size_t) ch] = channelEnabled[(size_t) ch].load (std::memory_order_relaxed);

    dryBuffer.setSize (channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    autoGain.setLoudnessDelayBlocks (totalLatency / (float) n);
    autoGain.measureInputLoudness (buffer);

    if (channels >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (left[i] - right[i]) * 0.5f;
            left[i] = mid;
            right[i] = side;
        }
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;

        if (enabled[c] == 0)
        {
            processInPlace (unprocessedDelays[c], channelBlock (buffer, ch, n));
            if (soloing != 0 && ! buffer.hasBeenCleared())
                buffer.clear (ch, 0, n);
            continue;
        }

        for (auto& buffers : bandBuffers)
        {
            buffers[c].setSize (1, n, false, false, true);
            buffers[c].copyFrom (0, 0, buffer, ch, 0, n);
        }

        for (int b = 0; b < numBands; ++b)
            processInPlace (*splitConvolutions[(size_t) b + 1][c], channelBlock (bandBuffers[(size_t) b][c], 0, n));
        processInPlace (*splitConvolutions[0][c], channelBlock (bandBuffers[highRestIndex][c], 0, n));

        for (int b = 0; b < numBands; ++b)
            bandProcessors[c][(size_t) b].process (bandBuffers[(size_t) b][c], n);

        for (int b = 0; b < numBands; ++b)
            processInPlace (*harmonicLowPasses[c][(size_t) b], channelBlock (bandBuffers[(size_t) b][c], 0, n));

        processInPlace (restDelays[c], channelBlock (bandBuffers[highRestIndex][c], 0, n));
    }

    recordHistory (n, channels, enabled);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto c = (size_t) ch;
        if (enabled[c] == 0)
            continue;

        if (! buffer.hasBeenCleared())
            buffer.clear (ch, 0, n);

        for (int b = 0; b < numSplitSignals; ++b)
        {
            const auto isBand = b < numBands;
            if (soloing != 0 && (! isBand || solo[(size_t) b] == 0))
                continue;
            buffer.addFrom (ch, 0, bandBuffers[(size_t) b][c], 0, 0, n);
        }
    }

    if (channels > 1)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const auto mid = left[i];
            const auto side = right[i];
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    autoGain.applyGain (buffer);
    autoGain.measureOutputLoudness (buffer);

    const auto compMix = compMixParameter != nullptr ? compMixParameter->load (std::memory_order_relaxed) : 33.0f;
    const auto satMix = satMixParameter != nullptr ? satMixParameter->load (std::memory_order_relaxed) : 24.0f;
    if (compMix < 0.01f && satMix < 0.01f)
        autoGain.resetGain();
    else if (soloing == 0 && autoGain.isPrepared())
        autoGain.updateGainFromLoudness (n);

    bypassDelay.setDelay (juce::jlimit (0.0f, (float) maximumDelaySamples, totalLatencyWhole));
    processInPlace (bypassDelay, juce::dsp::AudioBlock<float> (dryBuffer).getSubBlock (0, (size_t) n));

    if (bypassed)
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, n);
}

void SignalPath::recordHistory (int numSamples, int channels, const std::array<int, maxChannels>& enabled)
{
    int writeIndex = scopeWriteIndex.load (std::memory_order_relaxed);
    int start = 0;

    while (start < numSamples)
    {
        // The samples that still belong to the current column.
        const auto inColumn = std::min (numSamples - start, std::max (scopeSamplesPerColumn - scopeSampleCount, 1));

        for (int ch = 0; ch < channels; ++ch)
        {
            if (enabled[(size_t) ch] == 0)
                continue;

            for (int b = 0; b < numBands; ++b)
            {
                const auto* samples = bandBuffers[(size_t) b][(size_t) ch].getReadPointer (0, start);
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples, inColumn);

                auto& maxSlot = scopeMax[(size_t) ch][(size_t) b][(size_t) writeIndex];
                auto& minSlot = scopeMin[(size_t) ch][(size_t) b][(size_t) writeIndex];
                if (range.getEnd() > maxSlot.load (std::memory_order_relaxed))
                    maxSlot.store (range.getEnd(), std::memory_order_relaxed);
                if (range.getStart() < minSlot.load (std::memory_order_relaxed))
                    minSlot.store (range.getStart(), std::memory_order_relaxed);
            }
        }

        start += inColumn;
        scopeSampleCount += inColumn;

        if (scopeSampleCount >= scopeSamplesPerColumn)
        {
            scopeSampleCount = std::max (0, scopeSampleCount - scopeSamplesPerColumn);
            writeIndex = (writeIndex + 1) % numScopeColumns;

            for (int ch = 0; ch < channels; ++ch)
            {
                for (int b = 0; b < numBands; ++b)
                {
                    scopeMax[(size_t) ch][(size_t) b][(size_t) writeIndex].store (-0.5f, std::memory_order_relaxed);
                    scopeMin[(size_t) ch][(size_t) b][(size_t) writeIndex].store (0.5f, std::memory_order_relaxed);
                }
            }

            scopeWriteIndex.store (writeIndex, std::memory_order_relaxed);
        }
    }
}
} // namespace vandrel::reference
