/*
 * Gives the editor read access to what the processor publishes. Each getter loads a live atomic in
 * the signal path with a relaxed load, or returns a reference to the scope column arrays that the
 * audio thread keeps writing. The processor constructor delegates to the reference constructor, so
 * both end up bound to the same three sources. The only write is in takeEditorReset, which clears
 * the reset flag.
 */
#include "core/PublishedState.h"

#include "core/VandrelAudioProcessor.h"

namespace vandrel
{
PublishedState::PublishedState (VandrelAudioProcessor& processor)
    : PublishedState (processor.signalPath, processor.midSideRequest, processor.editorResetPending)
{
}

// This constructor binds to any signal path and flags, not only to a processor's own members.
PublishedState::PublishedState (const SignalPath& path,
                                const std::atomic<int>& midSideRequestToRead,
                                std::atomic<int>& editorResetPendingToTake)
    : signalPath (path)
    , midSideRequest (midSideRequestToRead)
    , editorResetPending (editorResetPendingToTake)
{
}

float PublishedState::getNetGainDb (int channel, int band) const noexcept
{
    return signalPath.band (channel, band).getNetGainDb();
}

const PublishedState::ScopeColumns& PublishedState::getScopeMax (int channel, int band) const noexcept
{
    // There is no bounds check here: channel must be below maxChannels and band below numBands,
    // since the size_t cast turns a negative index into a huge one.
    return signalPath.scopeMax[(size_t) channel][(size_t) band];
}

const PublishedState::ScopeColumns& PublishedState::getScopeMin (int channel, int band) const noexcept
{
    return signalPath.scopeMin[(size_t) channel][(size_t) band];
}

int PublishedState::getScopeWriteIndex() const noexcept
{
    return signalPath.scopeWriteIndex.load (std::memory_order_relaxed);
}

float PublishedState::getLoudnessInLufs() const noexcept
{
    return signalPath.autoGain.loudnessIn.load (std::memory_order_relaxed);
}

float PublishedState::getLoudnessOutLufs() const noexcept
{
    return signalPath.autoGain.loudnessOut.load (std::memory_order_relaxed);
}

bool PublishedState::isProcessingEnabled() const noexcept
{
    return signalPath.processingEnabled.load (std::memory_order_relaxed) != 0;
}

bool PublishedState::isChannelEnabled (int channel) const noexcept
{
    return signalPath.channelEnabled[(size_t) channel].load (std::memory_order_relaxed) != 0;
}

bool PublishedState::isSoloed (int band) const noexcept
{
    return signalPath.soloFlags[(size_t) band].load (std::memory_order_relaxed) != 0;
}

bool PublishedState::isAnySoloed() const noexcept { return signalPath.anySolo.load (std::memory_order_relaxed) != 0; }

PublishedState::MidSideRequest PublishedState::getMidSideRequest() const noexcept
{
    // Any stored value other than 1 or 2, including 0, reads as none.
    switch (midSideRequest.load (std::memory_order_relaxed))
    {
        case 1:
            return MidSideRequest::clickMid;
        case 2:
            return MidSideRequest::clickSide;
        default:
            return MidSideRequest::none;
    }
}

bool PublishedState::takeEditorReset() noexcept
{
    // Looked at first, so the usual tick with nothing to take writes nothing.
    if (editorResetPending.load (std::memory_order_relaxed) == 0)
        return false;
    // The exchange settles a race: if two callers both see 1, only the one whose exchange still
    // finds it set gets true.
    return editorResetPending.exchange (0, std::memory_order_relaxed) != 0;
}
} // namespace vandrel
