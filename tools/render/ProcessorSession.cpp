/*
 * Sets up one VandrelAudioProcessor for a file and drives it block by block, timing each call and
 * reading its gains between blocks. The constructor sets the bus layout, applies the settings and
 * then prepares the processor; the destructor releases its resources.
 */
#include "ProcessorSession.h"

namespace vandrel::render
{
ProcessorSession::ProcessorSession (int numChannels,
                                    double sampleRate,
                                    int blockSizeToUse,
                                    const std::vector<ParameterSetting>& settings)
    : processor (std::make_unique<VandrelAudioProcessor>())
    , blockSize (blockSizeToUse)
{
    // Any channel count other than 1 gets the stereo layout.
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);

    // The settings are applied before prepareToPlay, so the processor is prepared with them
    // already in place.
    applyParameterSettings (*processor, settings);

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
}

ProcessorSession::~ProcessorSession() { processor->releaseResources(); }

void ProcessorSession::processBlock (juce::AudioBuffer<float>& block)
{
    jassert (block.getNumSamples() <= blockSize);

    const auto start = juce::Time::getHighResolutionTicks();
    processor->processBlock (block, midi);
    // Only the processor's own call is timed, so the total leaves out everything done outside it.
    processingSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
}

int ProcessorSession::getLatencySamples() const { return processor->getLatencySamples(); }
} // namespace vandrel::render

namespace vandrel::render
{
// Reads the signal path directly; an empty loudness-match gain list leaves pathGainDb at 0 dB.
ProcessorGains ProcessorSession::readGains() const
{
    const auto& path = processor->signalPath;
    ProcessorGains gains;

    // One gain for the whole path: every channel of the loudness match carries the same value.
    if (! path.autoGain.gainDb.empty())
        gains.pathGainDb = path.autoGain.gainDb.front();

    // Two channels by four bands gives eight net gains per read.
    for (int ch = 0; ch < ProcessorGains::numChannels; ++ch)
        for (int b = 0; b < ProcessorGains::numBands; ++b)
            gains.bandNetGainDb[(size_t) ch][(size_t) b] = path.band (ch, b).getNetGainDb();
    return gains;
}
} // namespace vandrel::render
