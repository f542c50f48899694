#include "core/VandrelAudioProcessor.h"

#include "core/ParameterIds.h"
#include "core/ParameterLayout.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

namespace
{
const juce::Identifier stateType { "PARAMETERS" };
const juce::Identifier parameterTag { "PARAM" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

// A saved value is a plain decimal number, as getStateInformation writes it, with blanks around it
// allowed; text that merely contains digits and signs ("-", ".", "+-1", "1-2") is none, and neither are
// NaN, infinities or numbers beyond double range. Locale-independent, unlike strtod.
std::optional<double> parseDecimalNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    const char* begin = utf8.data();
    const char* const end = begin + utf8.size();

    // from_chars takes no leading plus sign; accept one only in front of a digit or the point.
    if (end - begin >= 2 && *begin == '+' && (std::isdigit ((unsigned char) begin[1]) || begin[1] == '.'))
        ++begin;

    double value = 0.0;
    const auto [rest, error] = std::from_chars (begin, end, value);
    if (error != std::errc() || rest != end || begin == end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// A saved state is the framework's XML binary: a marker, the length of the text and the text. The
// framework's reader trusts the text to be UTF-8, and on damaged bytes that are not, its XML parser
// steps past the end of the data. So the marker, the length and the encoding are checked first; a
// state that fails is no state of ours.
std::unique_ptr<juce::XmlElement> readSavedXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 xmlMarker = 0x21324356; // what copyXmlToBinary writes first
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize || juce::ByteOrder::littleEndianInt (data) != xmlMarker)
        return nullptr;

    const auto textLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto* text = static_cast<const char*> (data) + headerSize;

    if (textLength <= 0 || textLength > sizeInBytes - headerSize
        || ! juce::CharPointer_UTF8::isValidString (text, (int) textLength))
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

enum class Target
{
    solo,
    bypass,
    mid,
    side,
    none
};

struct ParameterTarget
{
    const char* id;
    Target target;
    int band;
};

// The switches, which the processor applies the moment they change; every other parameter is read by
// the audio thread at the start of each block.
constexpr std::array<ParameterTarget, 7> switchTargets { {
    { vandrel::ParameterIds::soloA, Target::solo, 0 },
    { vandrel::ParameterIds::soloB, Target::solo, 1 },
    { vandrel::ParameterIds::soloC, Target::solo, 2 },
    { vandrel::ParameterIds::soloD, Target::solo, 3 },
    { vandrel::ParameterIds::bypass, Target::bypass, 0 },
    { vandrel::ParameterIds::midon, Target::mid, 0 },
    { vandrel::ParameterIds::sideon, Target::side, 0 },
} };

ParameterTarget targetFor (const juce::String& id)
{
    for (const auto& switchTarget : switchTargets)
        if (id == switchTarget.id)
            return switchTarget;
    return { "", Target::none, 0 };
}
} // namespace

VandrelAudioProcessor::VandrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , valueTreeState (*this, nullptr, stateType, createParameterLayout())
{
    for (const auto& switchTarget : switchTargets)
        valueTreeState.addParameterListener (switchTarget.id, this);

    namespace Id = vandrel::ParameterIds;
    const auto raw = [this] (const char* id) { return valueTreeState.getRawParameterValue (id); };
    for (size_t b = 0; b < bandParameters.compression.size(); ++b)
    {
        bandParameters.compression[b] = raw (Id::comp[b]);
        bandParameters.saturation[b] = raw (Id::sat[b]);
    }
    bandParameters.release = raw (Id::release);
    bandParameters.compMix = raw (Id::compmix);
    bandParameters.satMix = raw (Id::satmix);
    bandParameters.floor = raw (Id::floor);
}

VandrelAudioProcessor::~VandrelAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout VandrelAudioProcessor::createParameterLayout()
{
    return vandrel::createVandrelParameterLayout();
}

const juce::String VandrelAudioProcessor::getName() const { return "Vandrel"; }

void VandrelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (signalPath.prepare (sampleRate,
                            maximumExpectedSamplesPerBlock,
                            getMainBusNumOutputChannels(),
                            [this] { updateAllParameters(); }))
        setLatencySamples (signalPath.getLatencySamples());
}

void VandrelAudioProcessor::releaseResources() {}

void VandrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    signalPath.followChannelCount (getMainBusNumOutputChannels());

    juce::ScopedNoDenormals noDenormals;

    if (parametersPulled.load (std::memory_order_relaxed) == 0)
    {
        updateAllParameters();
        parametersPulled.store (1, std::memory_order_relaxed);
    }
    else
    {
        pullBandSettings (vandrel::BandProcessor::Rescale::whenChanged);
    }

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    signalPath.process (buffer);
}

void VandrelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedValueSetter<bool> bypassed (signalPath.forceBypass, true);
    processBlock (buffer, midiMessages);
}

juce::AudioProcessorParameter* VandrelAudioProcessor::getBypassParameter() const
{
    return valueTreeState.getParameter (vandrel::ParameterIds::bypass);
}

double VandrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }

bool VandrelAudioProcessor::acceptsMidi() const { return false; }

bool VandrelAudioProcessor::producesMidi() const { return false; }

bool VandrelAudioProcessor::isMidiEffect() const { return false; }

bool VandrelAudioProcessor::hasEditor() const { return true; }

int VandrelAudioProcessor::getNumPrograms() { return 1; }

int VandrelAudioProcessor::getCurrentProgram() { return 0; }

void VandrelAudioProcessor::setCurrentProgram (int) {}

const juce::String VandrelAudioProcessor::getProgramName (int)
{
    // Hosts list the single program as a preset; a nameless one shows as a blank entry.
    return "Default";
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
    if (auto xml = readSavedXml (data, sizeInBytes))
    {
        if (restoreParameters (*xml))
        {
            // The restored values are the user's: the editor must not reset them.
            editorResetAllowed.store (0, std::memory_order_relaxed);
            editorResetPending.store (0, std::memory_order_relaxed);
        }
    }
}

bool VandrelAudioProcessor::restoreParameters (const juce::XmlElement& state)
{
    // XML names are case-sensitive (hasTagName is not): <parameters> is some other program's data.
    if (state.getTagName() != stateType.toString())
        return false;

    // Only well-formed entries of known parameters are applied, clamped to the parameter's range;
    // anything else in the data is ignored.
    for (auto* child : state.getChildWithTagNameIterator (parameterTag))
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (
            valueTreeState.getParameter (child->getStringAttribute (idAttribute)));
        if (parameter == nullptr)
            continue;

        const auto value = parseDecimalNumber (child->getStringAttribute (valueAttribute));
        if (! value.has_value())
            continue;

        // Clamped while still in double precision, so a huge number gives the range's end, not infinity.
        const auto& range = parameter->getNormalisableRange();
        const auto clamped = (float) juce::jlimit ((double) range.start, (double) range.end, *value);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (clamped)));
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

// ---------------------------------------------------------------------------------------------
// Parameter mapping

vandrel::mapping::MidSide VandrelAudioProcessor::currentMidSide() const
{
    return { signalPath.channelEnabled[0].load (std::memory_order_relaxed),
             signalPath.channelEnabled[1].load (std::memory_order_relaxed),
             midSideRequest.load (std::memory_order_relaxed) };
}

void VandrelAudioProcessor::applyMidSide (const vandrel::mapping::MidSide& state)
{
    signalPath.channelEnabled[0].store (state.midEnabled, std::memory_order_relaxed);
    signalPath.channelEnabled[1].store (state.sideEnabled, std::memory_order_relaxed);
    midSideRequest.store (state.request, std::memory_order_relaxed);
}

void VandrelAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    using namespace vandrel;
    const auto changed = targetFor (parameterID);
    const auto channels = signalPath.numChannels.load (std::memory_order_relaxed);

    switch (changed.target)
    {
        case Target::solo:
            signalPath.soloFlags[(size_t) changed.band].store (mapping::switchFlag (newValue),
                                                               std::memory_order_relaxed);
            break;
        case Target::bypass:
            signalPath.processingEnabled.store (mapping::switchFlag (newValue) == 0 ? 1 : 0, std::memory_order_relaxed);
            break;
        case Target::mid:
            applyMidSide (mapping::midChanged (currentMidSide(), newValue, channels));
            break;
        case Target::side:
            applyMidSide (mapping::sideChanged (currentMidSide(), newValue, channels));
            break;
        case Target::none:
            break;
    }
}

void VandrelAudioProcessor::pullBandSettings (vandrel::BandProcessor::Rescale rescale)
{
    using namespace vandrel;
    const auto read = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed); };
    const auto sampleRate = signalPath.band (0, 0).sampleRate;
    const auto compMixPercent = read (bandParameters.compMix);
    const auto satMixPercent = read (bandParameters.satMix);

    for (int b = 0; b < SignalPath::numBands; ++b)
    {
        const mapping::BandParameterValues values { read (bandParameters.compression[(size_t) b]),
                                                    read (bandParameters.release),
                                                    compMixPercent,
                                                    read (bandParameters.saturation[(size_t) b]),
                                                    satMixPercent,
                                                    read (bandParameters.floor) };
        const auto settings = mapping::bandSettings (values, b, sampleRate);

        for (int ch = 0; ch < SignalPath::maxChannels; ++ch)
            signalPath.band (ch, b).applySettings (settings, rescale);
    }

    signalPath.loudnessMatchAtRest = compMixPercent < 0.01f && satMixPercent < 0.01f;
}

void VandrelAudioProcessor::updateAllParameters()
{
    using namespace vandrel;
    namespace Id = ParameterIds;
    auto read = [this] (const char* id)
    { return valueTreeState.getRawParameterValue (id)->load (std::memory_order_relaxed); };

    if (editorResetAllowed.exchange (0, std::memory_order_relaxed) != 0)
        editorResetPending.store (1, std::memory_order_relaxed);

    for (int b = 0; b < SignalPath::numBands; ++b)
        signalPath.soloFlags[(size_t) b].store (mapping::switchFlag (read (Id::solo[(size_t) b])),
                                                std::memory_order_relaxed);

    signalPath.processingEnabled.store (mapping::switchFlag (read (Id::bypass)) == 0 ? 1 : 0,
                                        std::memory_order_relaxed);

    applyMidSide (mapping::refreshMidSide (currentMidSide(),
                                           read (Id::midon),
                                           read (Id::sideon),
                                           signalPath.numChannels.load (std::memory_order_relaxed)));

    // The full refresh rescales the running state for the amount and ratio even when they are the
    // band's already, as the first settings after a preparation do.
    pullBandSettings (BandProcessor::Rescale::always);
    signalPath.band (0, 0).updateOversampling();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VandrelAudioProcessor(); }
