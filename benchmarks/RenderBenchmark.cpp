#include "BatchRender.h"
#include "DemoSynth.h"
#include "ProcessorSession.h"
#include "RenderApp.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

// vandrel-render on a 60 s stereo 48 kHz mix, against the processing alone:
//   build/benchmarks/vandrel_benchmarks --benchmark_filter=render
// renderProcessingAlone and renderFile (the whole tool, in-process): "Time" is the wall time of one
// render, "CPU" the whole process's CPU time (every thread). renderThreadCost: "CPU" is the rendering
// thread's own CPU time, the render's critical path, which does not depend on how busy the other
// cores are. Everywhere, userCpu and systemCpu are the whole process's, per render; "realtime" is
// audio seconds per second of the "Time" column (of the CPU column for renderThreadCost).
namespace
{
constexpr double mixSeconds = 60.0;
constexpr double mixSampleRate = 48000.0;

// The demo groove, 60 s of it, written once as a 32-bit float WAV and removed at exit.
class SixtySecondMix
{
public:
    SixtySecondMix()
        : samples (vandrel::render::synthesiseDemo (mixSampleRate, mixSeconds))
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vandrel-render-benchmark-" + juce::String ((int) ::getpid()));
        folder.createDirectory();

        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (getInput());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), mixSampleRate, 2, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    ~SixtySecondMix() { folder.deleteRecursively(); }

    juce::File getInput() const { return folder.getChildFile ("mix.wav"); }
    juce::File getFile (const char* name) const { return folder.getChildFile (name); }

    juce::AudioBuffer<float> samples;

private:
    juce::File folder;
};

const SixtySecondMix& mix()
{
    static const SixtySecondMix instance;
    return instance;
}

// User and system CPU time of the whole process (all threads), in seconds.
std::pair<double, double> processCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    return { seconds (usage.ru_utime), seconds (usage.ru_stime) };
}

// Counts the CPU time of the iterations from construction to `finish`.
class CpuCounters
{
public:
    CpuCounters()
        : start (processCpuSeconds())
    {
    }

    void finish (benchmark::State& state) const
    {
        const auto end = processCpuSeconds();
        const auto iterations = (double) std::max<benchmark::IterationCount> (state.iterations(), 1);
        state.counters["userCpu"] = (end.first - start.first) / iterations;
        state.counters["systemCpu"] = (end.second - start.second) / iterations;
        state.counters["realtime"] =
            benchmark::Counter ((double) state.iterations() * mixSeconds, benchmark::Counter::kIsRate);
    }

private:
    std::pair<double, double> start;
};

// What the plug-in alone costs: a prepared processor and its blocks over the mix in memory, without
// reading, writing or measuring.
void renderProcessingAlone (benchmark::State& state)
{
    const auto& input = mix().samples;
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> block (2, blockSize);
    const CpuCounters cpu;

    for (auto _ : state)
    {
        vandrel::render::ProcessorSession session (2, mixSampleRate, blockSize, {});

        for (int start = 0; start + blockSize <= input.getNumSamples(); start += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, blockSize);
            session.processBlock (block);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    cpu.finish (state);
}

// The whole tool in-process: read, process, measure as asked, write.
void renderFile (benchmark::State& state)
{
    const auto& files = mix();
    juce::StringArray arguments { files.getInput().getFullPathName(), files.getFile ("out.wav").getFullPathName() };

    switch (state.range (0))
    {
        case 0:
            state.SetLabel ("--quiet (nothing measured)");
            arguments.add ("--quiet");
            break;
        case 1:
            state.SetLabel ("summary (input and output measured)");
            break;
        case 2:
            state.SetLabel ("--quiet --report");
            arguments.addArray ({ "--quiet", "--report", files.getFile ("report.json").getFullPathName() });
            break;
        default:
            state.SetLabel ("--quiet --report --plot");
            arguments.addArray ({ "--quiet",
                                  "--report",
                                  files.getFile ("report.json").getFullPathName(),
                                  "--plot",
                                  files.getFile ("plot.png").getFullPathName() });
            break;
    }

    const CpuCounters cpu;
    for (auto _ : state)
    {
        std::ostringstream out, err;
        if (vandrel::render::runRenderer (arguments, out, err, false) != 0)
            state.SkipWithError (err.str().c_str());
    }
    cpu.finish (state);
}

// One file's render on this thread, with the measuring nowhere, beside it or inside it. The "CPU"
// column is this thread's CPU time alone: the render's critical path, which measuring beside it must
// leave as it is without measuring (whatever else the machine is busy with). userCpu counts every
// thread.
void renderThreadCost (benchmark::State& state)
{
    using namespace vandrel::render;
    RenderSettings settings;
    settings.measureLoudness = state.range (0) != 0;
    const auto place = state.range (0) == 1 ? MeasuringPlace::ownThread : MeasuringPlace::renderThread;
    state.SetLabel (state.range (0) == 0   ? "nothing measured"
                    : state.range (0) == 1 ? "measured on its own thread"
                                           : "measured on the render thread");

    mix(); // made before the clock starts
    const CpuCounters cpu;
    for (auto _ : state)
    {
        auto opened = openInputFile ({ "mix.wav", mix().getInput() });
        RenderRequest request { "mix.wav", std::move (opened.source), { "out.wav", mix().getFile ("out.wav") }, {} };
        const auto outcome = renderRequest (request, settings, nullptr, false, place);
        if (outcome.result.failed())
            state.SkipWithError (outcome.result.getErrorMessage().toRawUTF8());
    }
    cpu.finish (state);
}
} // namespace

BENCHMARK (renderThreadCost)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK (renderProcessingAlone)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations (3);
BENCHMARK (renderFile)
    ->DenseRange (0, 3)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations (3);
