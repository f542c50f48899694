#include "Artwork.h"
#include "Painting.h"

namespace vandrel::artwork
{
juce::Image renderAppIcon (int size)
{
    // The mark is laid out for a 26-unit square (its rim and shadow offsets are in those units);
    // drawing it at that size in a 30-unit canvas and scaling the whole keeps its proportions at
    // every icon size and leaves the margin desktop icons have, with room below for the shadow.
    constexpr float canvasUnits = 30.0f;
    const juce::Rectangle<float> markArea (2.0f, 1.6f, 26.0f, 26.0f);

    return renderOversampled (size,
                              size,
                              4,
                              [&] (juce::Graphics& g)
                              {
                                  g.addTransform (juce::AffineTransform::scale ((float) size / canvasUnits));
                                  drawMark (g, markArea);
                              });
}
} // namespace vandrel::artwork
