#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

namespace vandrel::test
{
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& getFile() const noexcept { return folder; }
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    // Every file in the folder (hidden ones too), by name, with its contents' hash: a before/after
    // comparison shows any file created, changed or removed.
    std::map<juce::String, juce::String> snapshot() const;

private:
    juce::File folder;
};

// Writes a WAV (or, by extension, an AIFF or FLAC) file; 32 bits are written as floating point.
void writeAudioFile (const juce::File& file,
                     const juce::AudioBuffer<float>& samples,
                     double sampleRate,
                     int bitsPerSample = 32);

struct DecodedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
};

DecodedAudio readAudioFile (const juce::File& file);

// Runs the built vandrel-render with the arguments and no display (DISPLAY unset), and waits for it.
// `unprivileged` runs it as the user nobody when the tests run as the superuser, so that file
// permissions hold it back as they would hold back a user.
struct ToolRun
{
    int exitStatus = -1;   // the status, or −signal when a signal ended it
    juce::String out, err; // what it printed on stdout and stderr
};

ToolRun
runTool (const juce::StringArray& arguments, const juce::File& workingDirectory = {}, bool unprivileged = false);

// Starts the tool without waiting; returns its process id.
int startTool (const juce::StringArray& arguments, const juce::File& outputCapture);
int waitForTool (int processId);

// The reported latency in the summary ("latency 1180 samples"), or −1.
int latencyFromSummary (const juce::String& summary);

// The exact equality of two buffers; the first differing sample in the message otherwise.
::testing::AssertionResult buffersEqual (const juce::AudioBuffer<float>& expected,
                                         const juce::AudioBuffer<float>& actual);
} // namespace vandrel::test
