#pragma once

#include "dsp/SignalPath.h"

#include <atomic>

class VandrelAudioProcessor;

namespace vandrel
{
// Everything the editor shows of a running processor, read where the processor publishes it.
//
// The view holds references, never copies: each call loads the live value with a relaxed load, the
// same rule the audio and parameter code write by, so a view kept for the editor's lifetime never
// goes stale and costs nothing to keep. It must not outlive the processor it was made from. The
// view's only write is taking the reset request, which the editor serves once.
class PublishedState
{
public:
    static constexpr int maxChannels = SignalPath::maxChannels;
    static constexpr int numBands = SignalPath::numBands;
    static constexpr int numScopeColumns = SignalPath::numScopeColumns;
    using ScopeColumns = SignalPath::ScopeColumns;

    // What the processor asks of the editor so that Mid or Side stays on.
    enum class MidSideRequest
    {
        none = 0,
        clickMid = 1,
        clickSide = 2
    };

    explicit PublishedState (VandrelAudioProcessor&);
    PublishedState (const SignalPath&, const std::atomic<int>& midSideRequest, std::atomic<int>& editorResetPending);

    // Channel 0 is mid (or mono), 1 side; bands A … D are 0 … 3, lowest first.

    // Make-up gain minus compressor and gate reduction, as the band last published it.
    float getNetGainDb (int channel, int band) const noexcept;

    // The band signal's history: the largest and smallest sample of each of the 900 columns, written
    // by the audio thread while they are read. An unfilled column reads max < min.
    const ScopeColumns& getScopeMax (int channel, int band) const noexcept;
    const ScopeColumns& getScopeMin (int channel, int band) const noexcept;
    // The column the audio thread is filling.
    int getScopeWriteIndex() const noexcept;

    // The loudness match's measurements of the whole path (LUFS; -200 before the first one).
    float getLoudnessInLufs() const noexcept;
    float getLoudnessOutLufs() const noexcept;

    // False while the plug-in's bypass is on.
    bool isProcessingEnabled() const noexcept;
    bool isChannelEnabled (int channel) const noexcept;
    bool isSoloed (int band) const noexcept;
    bool isAnySoloed() const noexcept;

    MidSideRequest getMidSideRequest() const noexcept;

    // True once for each reset the processor asked for: the request is cleared as it is taken, so
    // whoever takes it serves it.
    bool takeEditorReset() noexcept;

private:
    const SignalPath& signalPath;
    const std::atomic<int>& midSideRequest;
    std::atomic<int>& editorResetPending;
};
} // namespace vandrel
