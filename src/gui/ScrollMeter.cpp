/*
 * Paints the display its header describes from fields the editor writes before each repaint. Each
 * paint first advances the display state: positive net gains shrink in place, the target dB range
 * widens or relaxes, gains are smoothed, and the smoothed values go into the trail slot at
 * trailIndex. It then draws either the bypassed screen or the waveforms, trails and hover label,
 * steps trailIndex on, and lays glass, texture and frame over everything. The static geometry
 * helpers turn a column, band or gain into pixels. The mouse handlers only set the hover flag or
 * broadcast a change.
 */
#include "gui/ScrollMeter.h"

#include "VandrelResources.h"
#include "gui/EmbeddedFonts.h"

namespace vandrel
{
namespace
{
// The scale always spans at least this range and keeps every value this far inside it.
constexpr float minimumScaleTop = 6.0f;
constexpr float minimumScaleBottom = -8.0f;
constexpr float scaleHeadroomDb = 2.8f;
// Both bounds relax by this much once for every enabled band and channel on each paint, so with
// all eight in use a bound can move back 0.0016 dB per paint.
constexpr float scaleShrinkPerUpdateDb = 0.0002f;
// The drawn range covers 1 % of the remaining gap to the target per paint; after about 69 paints
// half the gap is gone.
constexpr float displayGlide = 0.01f;
// Smoothed gains move halfway to the new value each paint: from 0 towards -6 dB they read -3,
// -4.5, -5.25.
constexpr float gainSmoothing = 0.5f;
constexpr float positiveGainShown = 0.15f; // positive net gains fade quickly

// Only columns 0 … 448 of the 900 in each history are drawn; the trigger search can start them up
// to 150 columns further back.
constexpr int drawnColumns = 449;
constexpr int triggerSearchColumns = 150;
// A column whose maximum and minimum both stay within this of zero counts as silent and is drawn
// as a flat line.
constexpr float silence = 1.0e-11f;
constexpr float flatBarHeight = 4.0f;

const juce::Colour backgroundColour { 0xff000000 };
const juce::Colour bypassedTextColour { 0xb233ffff };
const juce::Colour bypassedOverlayColour { 0x801a1a1a };
const juce::Colour markerFillColour { 0x80000000 };
const juce::Colour hoverTextColour { 0x73ffffff };
const juce::Colour frameColour { 0xff000000 };
const juce::Colour leftEdgeColour { 0xff4c4c4c };

juce::Image loadTexture()
{
    auto image = juce::ImageFileFormat::loadFrom (VandrelResources::meterGradient_png,
                                                  (size_t) VandrelResources::meterGradient_pngSize);
    // A faint glass: the picture is laid over the whole meter at 40 % of its own opacity.
    if (image.isValid())
        image.multiplyAllAlphas (0.4f);
    return image;
}
} // namespace

ScrollMeter::ScrollMeter()
    : typeface (createMonoTypeface())
    , texture (loadTexture())
    , bypassedFont (juce::Font (typeface).withHeight (74.0f))
    , hoverFont (juce::Font (typeface).withHeight (17.0f))
{
}

ScrollMeter::~ScrollMeter() = default;

// These handlers only set the flag and ask for no repaint, so the label appears or disappears on
// the next repaint the editor's timer asks for.
void ScrollMeter::mouseMove (const juce::MouseEvent&) { hovered = 1; }

void ScrollMeter::mouseExit (const juce::MouseEvent&) { hovered = 0; }

// Any press anywhere on the meter broadcasts a change, which ChangeBroadcaster delivers
// asynchronously; the editor turns it into a bypass click.
void ScrollMeter::mouseDown (const juce::MouseEvent&) { sendChangeMessage(); }

// Nothing is laid out here: paint reads the size each time, and the gradients rebuild when that
// size changes.
void ScrollMeter::resized() {}

//==================================================================================================
float ScrollMeter::columnX (int column, float width)
{
    // Column 0 lands at the right edge, and each higher column moves (width − 3) / 450 to the
    // left: for width 300, column 0 starts at x 298 and column 448 at about 2.3.
    return (1.0f - (float) column / 450.0f) * (width - 3.0f) + 1.0f;
}

// At width 300 a bar is 0.6 px wide against a 0.66 px step.
float ScrollMeter::columnWidth (float width) { return 0.002f * width; }

float ScrollMeter::trailColumnX (int band, float width)
{
    const auto quarter = 0.25f * width;
    // The four columns are a quarter of the width less 1.25 px apart, after a 3.7 px margin: at
    // width 360, bands start at 3.7, 92.45, 181.2 and 269.95.
    return 3.7f + (float) band * (quarter - 1.25f);
}

// At width 360 each bar is 85.85 px wide, which leaves about 2.9 px before the next band.
float ScrollMeter::trailColumnWidth (float width) { return 0.25f * width - 4.15f; }

float ScrollMeter::trailY (float gainDb, int channel, float top, float bottom, float height)
{
    // With top 6, bottom -8 and height 100, a gain of 0 dB sits at 6 / 18.8 × 100 ≈ 31.9 and -10
    // dB at 12.25 / 18.8 × 100 ≈ 65.2, so for mid more reduction draws lower; side uses height
    // minus that, 68.1 and 34.8.
    const auto midY = (top - 0.625f * gainDb) / (top - 1.6f * bottom) * height;
    return channel == 0 ? midY : height - midY;
}

int ScrollMeter::triggerOffset (const HistoryValue* maxima, int writeIndex)
{
    // Start where the maxima fall through zero, so a steady low wave stands still on screen.
    for (int n = 0; n > -triggerSearchColumns; --n)
    {
        // Adding historyLength keeps the index non-negative, since n only goes down to -149. newer
        // is the column n back from the newest complete one (writeIndex − 1), and older is the
        // column before it.
        const auto newer =
            maxima[(writeIndex + historyLength - 1 + n) % historyLength].load (std::memory_order_relaxed);
        const auto older =
            maxima[(writeIndex + historyLength - 2 + n) % historyLength].load (std::memory_order_relaxed);

        // A fall from zero or above to zero or below; n is then how far (zero or negative) the
        // drawing start shifts.
        if (newer <= 0.0f && older >= 0.0f)
            return n;
    }

    return -triggerSearchColumns;
}

juce::Colour ScrollMeter::bandColour (int channel, int band) const
{
    return juce::Colour (bandColours[numBands * channel + band]);
}

//==================================================================================================
void ScrollMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    // The state advances before anything is drawn, so every paint, bypassed or not, counts as one
    // step of smoothing, scale glide and trail.
    updateValuesAndScale();

    g.setColour (backgroundColour);
    g.fillRect (0.0f, 0.0f, width, height);

    if (bypassed != 0)
    {
        drawBypassed (g, width, height);
    }
    else
    {
        drawWaveforms (g, width, height);
        drawTrails (g, width, height);

        if (hovered != 0)
            drawHoverLabel (g, width, height);
    }

    // This is done after drawing, so the next paint writes its gains one slot further round the
    // 20-slot ring.
    trailIndex = (trailIndex + 1) % trailLength;

    drawGlassTextureAndFrame (g, width, height);
}

void ScrollMeter::updateValuesAndScale()
{
    for (int band = 0; band < numBands; ++band)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // A disabled channel keeps its last smoothed values, and its trail slots are not
            // overwritten.
            if (channelEnabled[channel] == 0)
                continue;

            auto value = bandGainDb[channel][band];
            if (value > 0.0f)
            {
                // Because the value is written back, a positive gain the editor does not refresh
                // loses 85 % on every paint: 2 dB becomes 0.3 and then 0.045.
                value *= positiveGainShown;
                bandGainDb[channel][band] = value;
            }

            // Widen at once to keep the value inside, shrink back slowly, never below the minimum.
            if (scaleTop < value + scaleHeadroomDb)
                scaleTop = value + scaleHeadroomDb;
            else
                scaleTop = juce::jmax (scaleTop - scaleShrinkPerUpdateDb, minimumScaleTop);

            // Example: a value of -10 dB needs the bottom at -12.8 or lower, so a bottom at -8
            // jumps straight to -12.8.
            if (value - scaleHeadroomDb < scaleBottom)
                scaleBottom = value - scaleHeadroomDb;
            else
                scaleBottom = juce::jmin (scaleBottom + scaleShrinkPerUpdateDb, minimumScaleBottom);

            smoothedGainDb[channel][band] += (value - smoothedGainDb[channel][band]) * gainSmoothing;
        }
    }

    // Waveforms, trails and the hover label all draw with displayTop and displayBottom, not with
    // the target range.
    displayTop += (scaleTop - displayTop) * displayGlide;
    displayBottom += (scaleBottom - displayBottom) * displayGlide;

    for (int channel = 0; channel < numChannels; ++channel)
        if (channelEnabled[channel] != 0)
            for (int band = 0; band < numBands; ++band)
                trail[band][channel][trailIndex] = smoothedGainDb[channel][band];
}

void ScrollMeter::drawBypassed (juce::Graphics& g, float width, float height)
{
    g.setFont (bypassedFont);
    g.setColour (bypassedTextColour);
    // With centred justification, x is the text's centre and y its baseline, here at 70 % of the
    // height.
    g.drawSingleLineText (bypassedText, (int) (0.5f * width), (int) (0.7f * height), juce::Justification::centred);

    // The overlay is painted after the text, so it dims the words as well.
    g.setColour (bypassedOverlayColour);
    g.fillRect (0.0f, 0.0f, width, height);
}

void ScrollMeter::drawWaveforms (juce::Graphics& g, float width, float height)
{
    // The index is clamped to 0 … 899 before it is used to pick columns from the histories.
    const int writeIndex = juce::jlimit (0, historyLength - 1, scopeWriteIndex);
    const auto barWidth = columnWidth (width);

    // Highest band first and the side channel before the mid channel, so the lowest band of the mid
    // channel ends up on top.
    for (int band = numBands - 1; band >= 0; --band)
    {
        for (int channel = numChannels - 1; channel >= 0; --channel)
        {
            const auto* maxima = scopeMax[channel][band];
            const auto* minima = scopeMin[channel][band];

            if (channelEnabled[channel] == 0 || maxima == nullptr || minima == nullptr)
                continue;

            // The more gain reduction, the brighter the band.
            const auto brightness =
                juce::jmin (juce::jmax (smoothedGainDb[channel][band] / displayBottom, 0.0f) * 2.5f + 0.4f, 1.0f);
            // With displayBottom -8, a smoothed gain of -4 dB gives 0.5 × 2.5 + 0.4 = 1.65, which
            // is capped at 1 and gives alpha 128; 0 dB or any positive gain gives the floor of 0.4
            // and alpha 51.
            const auto colour =
                bandColour (channel, band).withAlpha ((juce::uint8) juce::roundToInt (brightness * 127.5f));
            const auto start = triggerOffset (maxima, writeIndex);

            // While any band is soloed, only the soloed bands are drawn.
            if (anySolo != 0 && soloFlags[band] == 0)
                continue;

            // Net gain moves the wave away from the centre line: up for mid, down for side.
            const auto offset = 0.25f * (bandGainDb[channel][band] - displayBottom) / (displayTop - displayBottom);
            const bool isMid = channel == 0;
            // With top 6 and bottom -8, a gain of 0 dB gives an offset of 0.25 × 8 / 14 ≈ 0.143,
            // which puts the mid centre at 0.337 × height and the side centre at 0.663. A gain
            // equal to the bottom gives offset 0, so the centres sit at 0.48 and 0.52.
            const auto centreY = (isMid ? 0.48f - offset : 0.52f + offset) * height;

            g.setColour (colour);

            for (int column = 0; column < drawnColumns; ++column)
            {
                // With start ≥ -150 and column ≤ 448, the sum stays at writeIndex + 301 or more,
                // so % never sees a negative number.
                const auto index = (writeIndex + historyLength - 1 + start - column) % historyLength;
                const auto x = columnX (column, width);
                const auto high = maxima[index].load (std::memory_order_relaxed);
                const auto low = minima[index].load (std::memory_order_relaxed);

                // History values are fractions of the height. A bar covers high − low of it plus
                // the 4 px of a flat line, so even a tiny signal has some thickness.
                if (low < -silence || high > silence)
                {
                    const auto top = isMid ? (0.48f - offset - high) * height : (0.52f + offset + low) * height;
                    g.fillRect (x, top, barWidth, (high - low) * height + flatBarHeight);
                }
                else
                {
                    // Silent or not yet filled: a flat line on the centre.
                    g.fillRect (x, centreY, barWidth, flatBarHeight);
                }
            }
        }
    }
}

void ScrollMeter::drawTrails (juce::Graphics& g, float width, float height)
{
    const auto barWidth = trailColumnWidth (width);

    // Oldest first; each pass is smaller and fainter the older its values are.
    for (int age = 1; age < trailLength; age += 2)
    {
        // At age 1 the size is 0.05³ ≈ 0.0001 with alpha 0; at age 11 it is 0.166 with alpha 34;
        // at age 19 it is 0.857 with alpha 175 and 3.4 px bars.
        const auto size = std::pow (0.05f * (float) age, 3.0f);
        const auto alpha = (juce::uint8) juce::roundToInt (204.0f * size);
        // Age 19 reads slot trailIndex + 19, one slot behind trailIndex; age 1 reads the slot just
        // after it, the oldest one kept.
        const bool newest = age == trailLength - 1;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (channelEnabled[channel] == 0)
                continue;

            for (int band = 0; band < numBands; ++band)
            {
                if (anySolo != 0 && soloFlags[band] == 0)
                    continue;

                const auto value = trail[band][channel][(trailIndex + age) % trailLength];
                const auto x = trailColumnX (band, width);
                const auto y = trailY (value, channel, displayTop, displayBottom, height);

                g.setColour (bandColour (channel, band).withAlpha (alpha));
                g.fillRect (x, y - 2.0f * size, barWidth, 4.0f * size);

                if (newest)
                {
                    // The latest value gets a dark marker with an outline in the band's colour.
                    const juce::Rectangle<float> marker (x, y - 4.0f * size, barWidth, 8.0f * size);
                    g.setColour (markerFillColour);
                    g.fillRect (marker);
                    g.setColour (bandColour (channel, band).withAlpha ((juce::uint8) 0xcc));
                    g.drawRect (marker, 2.0f);
                }
            }
        }
    }
}

void ScrollMeter::drawHoverLabel (juce::Graphics& g, float width, float height)
{
    // The span of the dB scale; the text is only rebuilt when the number changes.
    const auto scaleDb = (int) (displayTop - 1.6f * displayBottom);
    // A drawn range of 6 … -8 gives 18.8, which truncates to "18dB scale (wet)". The minimum-int
    // starting value of hoverTextScaleDb forces the first build.
    if (scaleDb != hoverTextScaleDb)
    {
        hoverTextScaleDb = scaleDb;
        hoverText = juce::String (scaleDb) + "dB scale (wet)";
    }

    g.setFont (hoverFont);
    g.setColour (hoverTextColour);
    // The text is right-aligned at 98.5 % of the width, with its baseline at 15 % of the height.
    g.drawSingleLineText (hoverText, (int) (0.985f * width), (int) (0.15f * height), juce::Justification::right);
}

void ScrollMeter::updateGradients (float width, float height)
{
    // The -1 starting values never equal a real size, so the first call always builds the
    // gradients.
    if (width == gradientWidth && height == gradientHeight)
        return;

    gradientWidth = width;
    gradientHeight = height;
    glassGradient = juce::ColourGradient (juce::Colour (0x26ffffff),
                                          0.0f,
                                          0.0f,
                                          juce::Colour (0x00ffffff),
                                          0.2f * height,
                                          0.062f * height,
                                          false);
    rightEdgeGradient =
        juce::ColourGradient (juce::Colour (0xff666666), 0.0f, 0.0f, juce::Colour (0xff4c4c4c), 0.0f, height, false);
    topEdgeGradient =
        juce::ColourGradient (juce::Colour (0xb2808080), 0.0f, 0.0f, juce::Colour (0x33808080), width, 0.0f, false);
    bottomEdgeGradient =
        juce::ColourGradient (juce::Colour (0x00808080), 0.0f, 0.0f, juce::Colour (0x801a1a1a), width, 0.0f, false);
}

void ScrollMeter::drawGlassTextureAndFrame (juce::Graphics& g, float width, float height)
{
    updateGradients (width, height);
    const int w = (int) width;
    const int h = (int) height;

    // Light falling on the glass at the top-left corner.
    g.setGradientFill (glassGradient);
    // The patch is sized from the height only: at 100 px high it covers 17 × 57 px, starting at
    // (4, 4).
    g.fillRect (4, 4, (int) (0.25f * height) - 8, (int) (0.65f * height) - 8);

    // The texture is stretched over the whole component, whatever its own size.
    g.drawImage (texture, 0, 0, w, h, 0, 0, texture.getWidth(), texture.getHeight());

    g.setColour (frameColour);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, width, height), 2.0f);

    // Bevelled edges: dark on the left, lighter on the right, a lit top lip and a shaded bottom one.
    g.setColour (leftEdgeColour);
    g.fillRect (0, 0, 2, h);
    g.setGradientFill (rightEdgeGradient);
    g.fillRect (w - 2, 0, 2, h);
    g.setGradientFill (topEdgeGradient);
    g.fillRect (4, 2, w - 7, 2);
    g.setGradientFill (bottomEdgeGradient);
    g.fillRect (2, h - 2, w - 4, 2);
}
} // namespace vandrel
