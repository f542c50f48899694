#include "core/VandrelAudioProcessor.h"

#include "core/ParameterIds.h"
#include "core/ParameterLayout.h"

#include <cmath>

namespace
{
const juce::Identifier stateType { "PARAMETERS" };
const juce::Identifier parameterTag { "PARAM" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

// Order in which the processor listens to its parameters.
constexpr std::array<const char*, 19> listenerOrder {
    vandrel::ParameterIds::compA,  vandrel::ParameterIds::compB,  vandrel::ParameterIds::compC,
    vandrel::ParameterIds::compD,  vandrel::ParameterIds::release, vandrel::ParameterIds::floor,
    vandrel::ParameterIds::compmix, vandrel::ParameterIds::satA,  vandrel::ParameterIds::satB,
    vandrel::ParameterIds::satC,   vandrel::ParameterIds::satD,   vandrel::ParameterIds::satmix,
    vandrel::ParameterIds::soloA,  vandrel::ParameterIds::soloB,  vandrel::ParameterIds::soloC,
    vandrel::ParameterIds::soloD,  vandrel::ParameterIds::bypass, vandrel::ParameterIds::midon,
    vandrel::ParameterIds::sideon
};
} // namespace

VandrelAudioProcessor::VandrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , valueTreeState (*this, nullptr, stateType, createParameterLayout())
{
    for (const auto* id : listenerOrder)
        valueTreeState.addParameterListener (id, this);
}

VandrelAudioProcessor::~VandrelAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VandrelAudioProcessor::createParameterLayout()
{
    return vandrel::createVandrelParameterLayout();
}

const juce::String VandrelAudioProcessor::getName() const
{
    return "Vandrel";
}

void VandrelAudioProcessor::prepareToPlay (double, int)
{
    numChannels.store (getMainBusNumOutputChannels(), std::memory_order_relaxed);
}

void VandrelAudioProcessor::releaseResources() {}

void VandrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double VandrelAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VandrelAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VandrelAudioProcessor::producesMidi() const
{
    return false;
}

bool VandrelAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* VandrelAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool VandrelAudioProcessor::hasEditor() const
{
    return true;
}

int VandrelAudioProcessor::getNumPrograms()
{
    return 1;
}

int VandrelAudioProcessor::getCurrentProgram()
{
    return 0;
}

void VandrelAudioProcessor::setCurrentProgram (int) {}

const juce::String VandrelAudioProcessor::getProgramName (int)
{
    return {};
}

void VandrelAudioProcessor::changeProgramName (int, const juce::String&) {}

void VandrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state (stateType);

    for (const auto* id : vandrel::ParameterIds::all)
    {
        auto* child = state.createNewChildElement (parameterTag);
        child->setAttribute (idAttribute, id);
        child->setAttribute (valueAttribute, (double) valueTreeState.getRawParameterValue (id)->load());
    }

    copyXmlToBinary (state, destData);
}

void VandrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        restoreParameters (*xml);
}

bool VandrelAudioProcessor::restoreParameters (const juce::XmlElement& state)
{
    if (! state.hasTagName (stateType))
        return false;

    // Only well-formed entries of known parameters are applied, clamped to the parameter's range;
    // anything else in the data is ignored.
    for (auto* child : state.getChildWithTagNameIterator (parameterTag))
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (
            valueTreeState.getParameter (child->getStringAttribute (idAttribute)));
        const auto text = child->getStringAttribute (valueAttribute).trim();

        if (parameter == nullptr || text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            continue;

        const auto value = text.getFloatValue();
        if (! std::isfinite (value))
            continue;

        const auto& range = parameter->getNormalisableRange();
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    }

    return true;
}

bool VandrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void VandrelAudioProcessor::parameterChanged (const juce::String&, float) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VandrelAudioProcessor();
}
