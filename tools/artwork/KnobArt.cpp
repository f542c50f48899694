/*
 * Draws one knob at four times its frame size and then reduces it. renderParts makes the
 * shadow-and-groove layer and the cap once per frame size. Each frame copies that layer, adds the
 * lit ticks, the value arc, a knurled skirt turned by the value, a seam, the cap and the pointer,
 * and is then reduced. Values 0 … 1 map linearly onto a 270° sweep. renderKnobStrip reuses one set
 * of parts for all its frames.
 */
#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
namespace
{
// Proportions of the knob, as fractions of the frame's side. The scale and the value arc sit
// outside the knob itself and leave the bottom quarter open, where the panel prints the
// band's name.
constexpr float tickInner = 0.432f;
// Major ticks start further in than minor ones (0.418 against 0.432), so they are longer.
constexpr float majorTickInner = 0.418f;
constexpr float tickOuter = 0.480f;
constexpr float tickWidth = 0.020f;
// The arc runs between the skirt's edge (0.332) and the inner ends of the ticks (0.418 and 0.432).
constexpr float arcRadius = 0.378f;
constexpr float arcWidth = 0.036f;
constexpr float trackWidth = 0.052f;
constexpr float skirtRadius = 0.332f;
constexpr float capRadius = 0.258f;
constexpr float pointerInner = 0.080f;
constexpr float pointerOuter = 0.238f;
constexpr float pointerWidth = 0.040f;
constexpr int tickCount = 11;
constexpr int knurlCount = 36;

// ±0.75π is a 270° sweep centred on straight up, which leaves the bottom 90° open.
constexpr float startAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float endAngle = 0.75f * juce::MathConstants<float>::pi;

// Each frame is drawn this many times larger and then reduced; a 97-pixel frame is drawn at 388.
constexpr int oversampling = 4;

// For example, 0 gives −0.75π, 0.5 gives 0 (straight up) and 1 gives 0.75π.
float angleFor (float value) { return startAngle + value * (endAngle - startAngle); }

juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    // Angle 0 points up and grows clockwise, as the framework's arcs do.
    return centre.getPointOnCircumference (radius, angle);
}

// Brightness of a surface facing `angle` (0 = up) under the panel's light from above.
float topLight (float angle) { return 0.5f + 0.5f * std::cos (angle); }

// The parts that do not move: drop shadow, unlit scale and the arc's groove.
void drawStaticParts (juce::Graphics& g, float size)
{
    const juce::Point<float> centre (size * 0.5f, size * 0.5f);

    // A soft shadow under the knob, cast downwards.
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (0.7f),
                                 centre.translated (0.0f, size * 0.03f),
                                 juce::Colours::transparentBlack,
                                 centre.translated (size * 0.41f, size * 0.03f),
                                 true);
    // This stop sits at the skirt's radius, 0.332 / 0.41 ≈ 0.81 of the gradient's radius, so the
    // shadow stays dense out to the skirt's edge and then fades. The 0.82 ellipse matches the
    // gradient's 0.41 radius.
    shadow.addColour (skirtRadius / 0.41f, juce::Colours::black.withAlpha (0.55f));
    g.setGradientFill (shadow);
    g.fillEllipse (
        juce::Rectangle<float> (size * 0.82f, size * 0.82f).withCentre (centre.translated (0.0f, size * 0.03f)));

    // The groove the value arc runs in, with a faint lit lower lip.
    juce::Path groove;
    // The groove always spans the full sweep, whatever the value.
    groove.addCentredArc (centre.x, centre.y, size * arcRadius, size * arcRadius, 0.0f, startAngle, endAngle, true);
    // A wider white stroke, moved 0.6 % down, goes under the dark groove so that only a lit lower
    // lip shows.
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.strokePath (groove,
                  juce::PathStrokeType (size * (trackWidth + 0.012f),
                                        juce::PathStrokeType::curved,
                                        juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (0.0f, size * 0.006f));
    g.setColour (juce::Colour (0xff08090b));
    g.strokePath (
        groove,
        juce::PathStrokeType (size * trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawScale (juce::Graphics& g, float size, float value)
{
    const juce::Point<float> centre (size * 0.5f, size * 0.5f);

    for (int i = 0; i < tickCount; ++i)
    {
        const auto tickValue = (float) i / (float) (tickCount - 1);
        const auto angle = angleFor (tickValue);
        // With 11 ticks, the major ones are ticks 0, 5 and 10, which mark values 0, 0.5 and 1.
        const bool major = i == 0 || i == tickCount / 2 || i == tickCount - 1;
        // The small tolerance keeps a tick lit when the frame value equals it but rounds just
        // below. Value 0 lights no tick at all, not even the first. For example, frame 64 of the
        // strip is 0.5 and lights ticks 0 to 5.
        const bool lit = value > 0.0f && value >= tickValue - 1.0e-4f;
        const auto inner = size * (major ? majorTickInner : tickInner);

        juce::Path tick;
        tick.startNewSubPath (polar (centre, inner, angle));
        tick.lineTo (polar (centre, size * tickOuter, angle));
        g.setColour (lit ? palette::accent.withAlpha (0.95f) : juce::Colour (0xff737a85));
        g.strokePath (
            tick,
            juce::PathStrokeType (size * tickWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void drawValueArc (juce::Graphics& g, float size, float value)
{
    // At 0 the arc would have zero length, so nothing is drawn, matching the unlit scale.
    if (value <= 0.0f)
        return;

    const juce::Point<float> centre (size * 0.5f, size * 0.5f);
    juce::Path arc;
    arc.addCentredArc (centre.x,
                       centre.y,
                       size * arcRadius,
                       size * arcRadius,
                       0.0f,
                       startAngle,
                       angleFor (value),
                       true);

    const auto stroke = [&] (float width, juce::Colour colour)
    {
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // A glow that spills a little over the groove, then the lit core with a hot centre line.
    stroke (size * arcWidth * 3.0f, palette::accent.withAlpha (0.06f));
    stroke (size * arcWidth * 2.1f, palette::accent.withAlpha (0.12f));
    stroke (size * arcWidth * 1.45f, palette::accent.withAlpha (0.25f));
    stroke (size * arcWidth, palette::accent);
    stroke (size * arcWidth * 0.35f, palette::accent.interpolatedWith (juce::Colours::white, 0.6f));
}

// Knurled skirt around the cap; the ridges turn with the knob while the light stays put.
juce::Image renderSkirt (int largeSize, float rotation)
{
    juce::Image skirt (juce::Image::ARGB, largeSize, largeSize, true);
    const float centre = (float) largeSize * 0.5f;
    const float outer = (float) largeSize * skirtRadius;
    const float inner = (float) largeSize * capRadius;

    shadePixels (skirt,
                 [&] (float x, float y)
                 {
                     const auto dx = x - centre;
                     const auto dy = y - centre;
                     const auto r = std::sqrt (dx * dx + dy * dy);
                     // Coverage rises from 0 to 1 over about one pixel at the outer radius, which
                     // smooths the edge. Pixels inside the cap radius are still shaded, but the
                     // cap is drawn over them later.
                     const auto coverage = juce::jlimit (0.0f, 1.0f, outer - r + 0.5f);
                     if (coverage <= 0.0f)
                         return juce::Colours::transparentBlack;

                     // atan2(dx, −dy) gives 0 straight up and grows clockwise in y-down pixels,
                     // matching polar().
                     const auto angle = std::atan2 (dx, -dy);
                     const auto light = topLight (angle);
                     // The 36 ridges are shifted by the knob's rotation, while `light` uses the
                     // unshifted angle, so the ridges turn but the highlight stays at the top.
                     const auto ridge = 0.5f + 0.5f * std::cos ((float) knurlCount * (angle - rotation));
                     // slope is 0 at the cap's edge and 1 at the skirt's edge, darkening the skirt
                     // outwards by up to 45 %.
                     const auto slope = juce::jlimit (0.0f, 1.0f, (r - inner) / (outer - inner));

                     auto brightness = light * light * (0.3f + 0.7f * ridge * ridge) * (1.0f - 0.45f * slope);
                     brightness += 0.08f * ridge;
                     // The outermost rim catches the light from above as a thin line.
                     if (outer - r < (float) largeSize * 0.012f)
                         brightness += 0.25f * light * light;

                     const auto colour =
                         juce::Colour (0xff111214)
                             .interpolatedWith (juce::Colour (0xff6a707a), juce::jlimit (0.0f, 1.0f, brightness));
                     return colour.withAlpha (coverage);
                 });
    return skirt;
}

// The cap: dark brushed metal turned in circles, so two soft highlights run across it along
// the light; it is round, so it looks the same at every knob position.
juce::Image renderCap (int largeSize)
{
    juce::Image cap (juce::Image::ARGB, largeSize, largeSize, true);
    const float centre = (float) largeSize * 0.5f;
    const float radius = (float) largeSize * capRadius;
    const float bevel = (float) largeSize * 0.022f;
    const ValueNoise rings (7);
    const auto highlightAngle = -0.45f;

    shadePixels (cap,
                 [&] (float x, float y)
                 {
                     const auto dx = x - centre;
                     const auto dy = y - centre;
                     const auto r = std::sqrt (dx * dx + dy * dy);
                     const auto coverage = juce::jlimit (0.0f, 1.0f, radius - r + 0.5f);
                     if (coverage <= 0.0f)
                         return juce::Colours::transparentBlack;

                     const auto angle = std::atan2 (dx, -dy);
                     const auto light = topLight (angle);
                     // Squaring the angle term gives two highlights half a turn apart, and the
                     // fourth power narrows them into soft bands.
                     const auto sheen = std::pow (0.5f + 0.5f * std::cos (2.0f * (angle - highlightAngle)), 4.0f);

                     auto brightness = 0.16f + 0.42f * sheen + 0.16f * light;
                     // The noise is sampled by radius alone, so its pattern forms concentric
                     // turning marks.
                     brightness += 0.05f * rings.at (r * 0.9f) + 0.025f * rings.at (r * 4.0f, 3.0f);

                     // Chamfered edge: lit on top, in shadow underneath.
                     if (radius - r < bevel)
                         brightness = juce::jmap (light, 0.05f, 0.95f);

                     const auto colour =
                         juce::Colour (0xff1d2024)
                             .interpolatedWith (juce::Colour (0xff9aa1ab), juce::jlimit (0.0f, 1.0f, brightness));
                     return colour.withAlpha (coverage);
                 });
    return cap;
}

void drawPointer (juce::Graphics& g, float size, float value)
{
    const juce::Point<float> centre (size * 0.5f, size * 0.5f);
    const auto angle = angleFor (value);

    juce::Path pointer;
    pointer.startNewSubPath (polar (centre, size * pointerInner, angle));
    pointer.lineTo (polar (centre, size * pointerOuter, angle));
    const juce::PathStrokeType stroke (size * pointerWidth,
                                       juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);

    // The pointer's shadow is drawn 1.2 % lower first, then the light pointer on top.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.strokePath (pointer, stroke, juce::AffineTransform::translation (0.0f, size * 0.012f));
    g.setColour (juce::Colour (0xfff3f6fa));
    g.strokePath (pointer, stroke);
}

// Holds the layers that every frame of one size shares.
struct KnobParts
{
    juce::Image staticParts;
    juce::Image cap;
};

KnobParts renderParts (int frameSize)
{
    const int largeSize = frameSize * oversampling;
    KnobParts parts { juce::Image (juce::Image::ARGB, largeSize, largeSize, true), renderCap (largeSize) };
    juce::Graphics g (parts.staticParts);
    drawStaticParts (g, (float) largeSize);
    return parts;
}

juce::Image renderFrame (int frameSize, float value, const KnobParts& parts)
{
    const int largeSize = frameSize * oversampling;
    // The layer is copied because JUCE images share their pixel data. Drawing straight into it
    // would change the shared layer for every later frame.
    auto frame = parts.staticParts.createCopy();
    {
        juce::Graphics g (frame);
        const auto size = (float) largeSize;
        drawScale (g, size, value);
        drawValueArc (g, size, value);
        // The skirt is rendered again for every frame because its ridges turn with the value.
        g.drawImageAt (renderSkirt (largeSize, angleFor (value)), 0, 0);

        // A dark seam between skirt and cap.
        const auto seam = juce::Rectangle<float> (size * capRadius * 2.0f, size * capRadius * 2.0f)
                              .withCentre ({ size * 0.5f, size * 0.5f })
                              .expanded (size * 0.006f);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.fillEllipse (seam);
        g.drawImageAt (parts.cap, 0, 0);
        drawPointer (g, size, value);
    }
    // The frame is reduced from its oversampled size back to frameSize.
    return downsample (frame, oversampling);
}
} // namespace

juce::Image renderKnobFrame (int frameSize, float value)
{
    // Building the parts for a single frame costs as much as building them for a whole strip.
    return renderFrame (frameSize, value, renderParts (frameSize));
}

juce::Image renderKnobStrip (int frameSize)
{
    const auto parts = renderParts (frameSize);
    // The strip holds 129 square frames stacked downwards; a 97-pixel strip is 12513 pixels tall.
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * knobFrameCount, true);
    juce::Graphics g (strip);

    for (int i = 0; i < knobFrameCount; ++i)
        g.drawImageAt (renderFrame (frameSize, (float) i / (float) (knobFrameCount - 1), parts), 0, i * frameSize);

    return strip;
}
} // namespace vandrel::artwork
