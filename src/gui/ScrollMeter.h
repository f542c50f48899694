#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

#include <limits>

namespace vandrel
{
// The editor's large display: a triggered oscilloscope picture of every band of the mid channel
// (upper half) and the side channel (lower half, mirrored), each moved away from the centre line by
// the band's net gain, with a fading trail of the smoothed gains on a self-ranging dB scale. Glass,
// texture and frame lie over it; while bypassed it shows a dimmed "BYPASSED" instead. A click asks
// the editor (its change listener) to toggle bypass.
//
// The component reads no processor state itself: the editor writes the public fields below on every
// timer tick and repaints. Scale, smoothing and trail advance once per paint.
class ScrollMeter : public juce::Component, public juce::ChangeBroadcaster
{
public:
    static constexpr int numChannels = 2; // 0 = mid, 1 = side
    static constexpr int numBands = 4;    // A … D, lowest first
    static constexpr int historyLength = 900;
    static constexpr int trailLength = 20;

    ScrollMeter();
    ~ScrollMeter() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================================
    // Written by the editor.
    int bypassed = 0;
    float bandGainDb[numChannels][numBands] = {}; // net gain; paint shrinks positive values in place
    int channelEnabled[numChannels] = {};
    // The processor's 900-column histories, which its audio thread writes while we read them.
    using HistoryValue = std::atomic<float>;
    const HistoryValue* scopeMax[numChannels][numBands] = {};
    const HistoryValue* scopeMin[numChannels][numBands] = {};
    int scopeWriteIndex = 0; // the column the processor is filling
    int anySolo = 0;
    int soloFlags[numBands] = {};

    //==============================================================================================
    // Display state, advanced by paint.
    float smoothedGainDb[numChannels][numBands] = {};
    float displayTop = 6.0f, displayBottom = -8.0f; // the drawn dB scale …
    float scaleTop = 6.0f, scaleBottom = -8.0f;     // … and the range it glides towards
    int hovered = 0;
    float trail[numBands][numChannels][trailLength] = {};
    int trailIndex = 0;

    // Mid bands A–D, then side bands A–D; only red, green and blue are used. Public and static so
    // other pictures of the bands (the renderer's plot) use the same colours.
    static constexpr juce::uint32 bandColours[numChannels * numBands] = { 0xff7a00ff, 0xd99e00ff, 0xa6c200ff,
                                                                          0x73e600ff, 0xff0061ff, 0xd90085ff,
                                                                          0xa600a8ff, 0x7300ccff };

    //==============================================================================================
    // Geometry, for a component `width` × `height` pixels.

    // Left edge and width of waveform column j (0 = the trigger column at the right, 448 the oldest).
    static float columnX (int column, float width);
    static float columnWidth (float width);

    // Left edge and width of band k's column of trail bars.
    static float trailColumnX (int band, float width);
    static float trailColumnWidth (float width);

    // Vertical centre of a trail bar for `gainDb` on the scale top … bottom; the side channel is the
    // mid channel's mirror image.
    static float trailY (float gainDb, int channel, float top, float bottom, float height);

    // How many columns back from the newest complete one the drawing starts: 0 … -149 at the first
    // falling zero crossing of the maxima, -150 when there is none.
    static int triggerOffset (const HistoryValue* maxima, int writeIndex);

private:
    void updateValuesAndScale();
    void drawBypassed (juce::Graphics&, float width, float height);
    void drawWaveforms (juce::Graphics&, float width, float height);
    void drawTrails (juce::Graphics&, float width, float height);
    void drawHoverLabel (juce::Graphics&, float width, float height);
    void drawGlassTextureAndFrame (juce::Graphics&, float width, float height);
    void updateGradients (float width, float height);

    juce::Colour bandColour (int channel, int band) const;

    juce::Typeface::Ptr typeface;
    juce::Image texture;

    // Built once or when the size changes, so that painting allocates nothing of its own.
    const juce::Font bypassedFont;
    const juce::Font hoverFont;
    const juce::String bypassedText { "BYPASSED" };
    juce::String hoverText;
    int hoverTextScaleDb = std::numeric_limits<int>::min();
    juce::ColourGradient glassGradient, rightEdgeGradient, topEdgeGradient, bottomEdgeGradient;
    float gradientWidth = -1.0f, gradientHeight = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollMeter)
};
} // namespace vandrel
