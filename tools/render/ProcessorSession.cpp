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
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);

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
    processingSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
}

int ProcessorSession::getLatencySamples() const { return processor->getLatencySamples(); }
} // namespace vandrel::render
