#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <ostream>

// Helpers for tests that draw into an image and look at the pixels.
namespace vandrel::test
{
// A transparent ARGB image of the given size with `paint` drawn into it.
inline juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;

    return true;
}

// The smallest rectangle holding every pixel for which `isWanted` is true (empty if none).
inline juce::Rectangle<int> boundsOfPixels (const juce::Image& image,
                                            const std::function<bool (juce::Colour)>& isWanted)
{
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (! isWanted (image.getPixelAt (x, y)))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            bounds = any ? bounds.getUnion (pixel) : pixel;
            any = true;
        }
    }

    return bounds;
}

// The pixel with the highest alpha (the first one found), with its position.
struct StrongestPixel
{
    juce::Colour colour;
    juce::Point<int> position;
};

inline StrongestPixel strongestPixel (const juce::Image& image)
{
    StrongestPixel strongest { juce::Colours::transparentBlack, {} };

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > strongest.colour.getAlpha())
                strongest = { image.getPixelAt (x, y), { x, y } };

    return strongest;
}

// True when every channel of `a` is within `tolerance` of `b`.
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
           && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
           && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
           && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}
} // namespace vandrel::test

namespace juce
{
// Readable colours in test failure messages.
inline void PrintTo (const Colour& colour, std::ostream* os) { *os << "#" << colour.toDisplayString (true); }
} // namespace juce
