// vandrel-artwork: draws the plug-in's pictures and writes them where the build embeds them.
//
//   vandrel-artwork <folder> --font <Inter-Bold.otf> --version <text> [--only <name>]
//   vandrel-artwork <folder> --font <Inter-Bold.otf> --preview <review folder> --mono-font <NotoSansMono-Bold.ttf>
//
// The first form draws the pictures into <folder>; names for --only: knobs, background, leds,
// meter, icons (without --only every picture is written). The Standalone app's desktop icons go
// into <folder>/icons/, out of the build's reach: the plug-in does not embed them. The second form
// reads the pictures in <folder> and writes review PNGs (an editor mock-up, knob frames, lamps,
// background) to <review folder>.

#include "Artwork.h"
#include "Painting.h"
#include "Preview.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool writeJpeg (const juce::Image& image, const juce::File& file)
{
    // The JPEG writer wants an opaque picture; the background has no transparency anyway.
    const auto opaque = image.convertedToFormat (juce::Image::RGB);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.93f);
    return out.openedOk() && jpeg.writeImageToStream (opaque, out);
}

int fail (const juce::String& message)
{
    std::cerr << "vandrel-artwork: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    // Text is shaped through the framework's font system, which needs it initialised; it works
    // without a display.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto option = [&args] (const juce::String& name)
    {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
    };

    if (args.isEmpty() || args[0].startsWith ("--"))
        return fail ("usage: vandrel-artwork <folder> --font <Inter-Bold.otf> (--version <text> [--only <name>] | "
                     "--preview <folder> --mono-font <file>)");

    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const juce::File fontFile (juce::File::getCurrentWorkingDirectory().getChildFile (option ("--font")));
    const auto version = option ("--version");
    const auto only = option ("--only");
    const auto previewFolder = option ("--preview");

    if (! fontFile.existsAsFile())
        return fail ("caption font not found: " + fontFile.getFullPathName());
    vandrel::artwork::setCaptionTypefaceFile (fontFile);

    if (previewFolder.isNotEmpty())
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto monoFont = cwd.getChildFile (option ("--mono-font"));
        if (! monoFont.existsAsFile())
            return fail ("mono font not found: " + monoFont.getFullPathName());
        const auto reviewFolder = cwd.getChildFile (previewFolder);
        if (! vandrel::artwork::writePreview (outputFolder, monoFont, reviewFolder))
            return fail ("could not write the review pictures");
        std::cout << "wrote review pictures to " << reviewFolder.getFullPathName() << "\n";
        return 0;
    }

    if (! outputFolder.createDirectory())
        return fail ("cannot create " + outputFolder.getFullPathName());

    const auto wanted = [&only] (const char* name) { return only.isEmpty() || only == name; };
    bool ok = true;

    const auto png = [&] (const juce::Image& image, const juce::String& fileName)
    {
        const auto file = outputFolder.getChildFile (fileName);
        ok = writePng (image, file) && ok;
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                  << ")\n";
    };

    if (wanted ("knobs"))
    {
        png (vandrel::artwork::renderKnobStrip (97), "knobLargeStrip.png");
        png (vandrel::artwork::renderKnobStrip (65), "knobSmallStrip.png");
    }

    if (wanted ("leds"))
    {
        png (vandrel::artwork::renderLed (69, 50, false, true), "ledOff.png");
        png (vandrel::artwork::renderLed (69, 50, true, true), "ledOn.png");
        png (vandrel::artwork::renderLed (87, 31, false, false), "ledWideOff.png");
        png (vandrel::artwork::renderLed (86, 30, true, false), "ledWideOn.png");
    }

    if (wanted ("meter"))
        png (vandrel::artwork::renderMeterGradient(), "meterGradient.png");

    if (wanted ("icons"))
    {
        // The sizes the freedesktop icon theme asks for at least (menus, docks, app grids).
        ok = outputFolder.getChildFile ("icons").createDirectory() && ok;
        for (const int size : { 48, 128, 256 })
            png (vandrel::artwork::renderAppIcon (size), "icons/vandrel-" + juce::String (size) + ".png");
    }

    if (wanted ("background"))
    {
        const auto file = outputFolder.getChildFile ("backgroundImage.jpg");
        ok = writeJpeg (vandrel::artwork::renderBackground (version), file) && ok;
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }

    return ok ? 0 : fail ("could not write every picture");
}
