/*
 * Supplies the render tests with scratch folders, audio file reading and writing, exact buffer
 * comparison and a way to run the built tool as a child process. runTool and startTool both go
 * through spawnTool. spawnTool builds an argument vector, can wrap it in a shell step that changes
 * directory and in setpriv to run as nobody, strips display variables from the environment and
 * starts the process with posix_spawn. It takes stdin from /dev/null and sends stdout and stderr
 * to files. waitForTool turns the wait status into an exit code, a negated signal, or −1000 when
 * there was no process to wait for.
 */
#include "RenderTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, copied entry by entry into the child's environment in
// environmentWithoutDisplay.
extern char** environ;

namespace vandrel::test
{
TemporaryFolder::TemporaryFolder()
{
    // Named after the process, so test processes running side by side never share a folder.
    static int counter = 0;
    // The pid keeps concurrent processes apart, and the per-process counter keeps several folders
    // of one process apart.
    folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("vandrel-render-test-" + juce::String ((int) ::getpid()) + "-" + juce::String (++counter));
    // Clears anything left by an earlier process that had the same pid, so every folder starts
    // empty.
    folder.deleteRecursively();
    folder.createDirectory();
}

TemporaryFolder::~TemporaryFolder() { folder.deleteRecursively(); }

std::map<juce::String, juce::String> TemporaryFolder::snapshot() const
{
    std::map<juce::String, juce::String> files;
    // Walks the folder recursively, hidden entries included. Keys are paths relative to the
    // folder, and std::map keeps them sorted, so two snapshots of one folder compare entry by
    // entry.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        // Directories carry only this marker, so a snapshot shows a folder appearing or vanishing
        // but nothing else about it.
        juce::String description = "folder";

        if (! file.isDirectory())
        {
            // Size and an FNV-1a hash of the contents.
            juce::MemoryBlock contents;
            file.loadFileAsData (contents);
            // The hash is unsigned and wraps modulo 2^64; equal contents always give the same
            // size:hash string, so a changed file shows as a changed value.
            juce::uint64 hash = 14695981039346656037ull;
            for (size_t i = 0; i < contents.getSize(); ++i)
                hash = (hash ^ (juce::uint8) contents[i]) * 1099511628211ull;
            description =
                juce::String ((juce::int64) contents.getSize()) + ":" + juce::String::toHexString ((juce::int64) hash);
        }

        files[file.getRelativePathFrom (folder)] = description;
    }
    return files;
}

void writeAudioFile (const juce::File& file,
                     const juce::AudioBuffer<float>& samples,
                     double sampleRate,
                     int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The format is picked by extension; an unknown extension ends the helper with a failed
    // assertion before the file is touched.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFullPathName();

    // Removed first, since a juce::FileOutputStream opened on an existing file writes after its
    // old contents.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(),
                                                                              sampleRate,
                                                                              (unsigned int) samples.getNumChannels(),
                                                                              bitsPerSample,
                                                                              {},
                                                                              0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName() << " at " << bitsPerSample << " bits";
    // Once created, the writer owns the stream, so the unique_ptr must let go of it. If creation
    // failed, the assertion above has already returned and the unique_ptr still deletes the
    // stream.
    stream.release();
    // The writer is destroyed on return, which finishes the file; the file is complete only once
    // this function has returned.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

DecodedAudio readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    DecodedAudio decoded;
    // An unreadable file fails the test but still returns an empty buffer with sample rate 0, so
    // callers carry on without crashing.
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return decoded;
    }

    decoded.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads the whole length from the start; lengthInSamples is narrowed to int, which limits the
    // length this helper handles.
    reader->read (&decoded.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    decoded.sampleRate = reader->sampleRate;
    decoded.bitsPerSample = (int) reader->bitsPerSample;
    decoded.floatingPoint = reader->usesFloatingPointData;
    return decoded;
}

namespace
{
// Drops DISPLAY and WAYLAND_DISPLAY so the tool runs as it would without a graphical session.
std::vector<std::string> environmentWithoutDisplay()
{
    std::vector<std::string> variables;
    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (! juce::String (*variable).startsWith ("DISPLAY=")
            && ! juce::String (*variable).startsWith ("WAYLAND_DISPLAY="))
            variables.emplace_back (*variable);
    return variables;
}

// The user nobody cannot reach the build tree when it lies in a private folder (a checkout under
// /root, say), so unprivileged runs use a copy of the tool in a folder of this process under the
// temporary directory, made once and removed when the tests end.
class ToolCopyForNobody
{
public:
    ToolCopyForNobody()
    {
        // Named by pid only, since toolPathFor makes at most one copy per process through its
        // static.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vandrel-render-tool-" + juce::String ((int) ::getpid()));
        folder.deleteRecursively();
        const auto copy = folder.getChildFile ("vandrel-render");
        // path is set only when every step succeeds; mode 0755 on both lets nobody enter the
        // folder and execute the copy.
        if (folder.createDirectory() && juce::File (VANDREL_RENDER_BINARY).copyFileTo (copy)
            && ::chmod (folder.getFullPathName().toRawUTF8(), 0755) == 0
            && ::chmod (copy.getFullPathName().toRawUTF8(), 0755) == 0)
            path = copy.getFullPathName().toStdString();
    }

    ~ToolCopyForNobody() { folder.deleteRecursively(); }

    // Empty when the copy could not be made.
    const std::string& getPath() const noexcept { return path; }

private:
    juce::File folder;
    std::string path;
};

const std::string& toolPathFor (bool runsAsNobody)
{
    // Function-local statics: the copy is made on the first run as nobody and deleted at program
    // exit. An empty path from a failed copy falls back to the built binary.
    static const std::string built { VANDREL_RENDER_BINARY };
    if (! runsAsNobody)
        return built;
    static const ToolCopyForNobody copy;
    return copy.getPath().empty() ? built : copy.getPath();
}

int spawnTool (const juce::StringArray& arguments,
               const juce::File& stdoutFile,
               const juce::File& stderrFile,
               const juce::File& workingDirectory,
               bool unprivileged)
{
    // Switching to nobody needs effective uid 0; otherwise an unprivileged run goes ahead as the
    // current user.
    const bool runsAsNobody = unprivileged && ::geteuid() == 0;
    // The tool path comes first, and the shell and setpriv prefixes are then inserted in front of
    // it, setpriv last. This makes setpriv outermost, so the directory change and the tool both
    // run as nobody. In the shell step $0 is the working directory and "$@" is the tool with its
    // arguments, which exec runs in place of the shell.
    std::vector<std::string> argumentStrings { toolPathFor (runsAsNobody) };
    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());

    // The working directory is changed through a tiny shell step only when one is asked for.
    if (workingDirectory != juce::File())
        argumentStrings.insert (
            argumentStrings.begin(),
            { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", workingDirectory.getFullPathName().toStdString() });

    // The superuser may write anywhere; as nobody, file permissions apply again.
    if (runsAsNobody)
        argumentStrings.insert (argumentStrings.begin(),
                                { "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups" });

    // argv and envp point into argumentStrings and environment, which stay alive until the
    // function returns, after posix_spawn has copied them.
    std::vector<char*> argv;
    for (auto& argument : argumentStrings)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    auto environment = environmentWithoutDisplay();
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // A tool that reads stdin gets end of file at once. stdout and stderr are truncated, so each
    // capture holds only this run's output.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions,
                                      STDOUT_FILENO,
                                      stdoutFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_addopen (&actions,
                                      STDERR_FILENO,
                                      stderrFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);

    pid_t processId = -1;
    // posix_spawn takes argv[0] as a path without searching PATH, and it reports failure with an
    // error number. Any failure becomes −1 here, which waitForTool maps to −1000.
    const auto status = posix_spawn (&processId, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    return status == 0 ? (int) processId : -1;
}
} // namespace

int waitForTool (int processId)
{
    int status = 0;
    // −1000 lies outside both exit codes (0 to 255) and negated signal numbers, so a test can
    // recognise a run that never started.
    if (processId < 0 || waitpid (processId, &status, 0) < 0)
        return -1000;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -WTERMSIG (status);
}

ToolRun runTool (const juce::StringArray& arguments, const juce::File& workingDirectory, bool unprivileged)
{
    // Captures go to fresh temporary files, which are read back and deleted after the wait.
    const auto stdoutFile = juce::File::createTempFile (".out");
    const auto stderrFile = juce::File::createTempFile (".err");

    ToolRun run;
    // Waits for the tool to finish before reading the captures, so both files hold everything it
    // printed.
    run.exitStatus = waitForTool (spawnTool (arguments, stdoutFile, stderrFile, workingDirectory, unprivileged));
    run.out = stdoutFile.loadFileAsString();
    run.err = stderrFile.loadFileAsString();
    stdoutFile.deleteFile();
    stderrFile.deleteFile();
    return run;
}

int startTool (const juce::StringArray& arguments, const juce::File& outputCapture)
{
    // stdout goes to outputCapture and stderr to a file beside it with the .err extension. The
    // caller must pass the returned id to waitForTool; −1 means the start failed.
    return spawnTool (arguments, outputCapture, outputCapture.withFileExtension (".err"), {}, false);
}

int latencyFromSummary (const juce::String& summary)
{
    const auto from = summary.fromFirstOccurrenceOf ("latency ", false, false);
    // For "latency 1180 samples", the text after "latency " is "1180 samples" and its first word
    // gives 1180. Without "latency ", the rest is empty and the result is −1.
    return from.isEmpty() ? -1 : from.upToFirstOccurrenceOf (" ", false, false).getIntValue();
}

::testing::AssertionResult buffersEqual (const juce::AudioBuffer<float>& expected,
                                         const juce::AudioBuffer<float>& actual)
{
    // Shapes are compared first, so the sample loop never reads past the end of the shorter
    // buffer.
    if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure()
               << "shape " << actual.getNumChannels() << " x " << actual.getNumSamples() << ", expected "
               << expected.getNumChannels() << " x " << expected.getNumSamples();

    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (expected.getSample (ch, i) != actual.getSample (ch, i))
                return ::testing::AssertionFailure()
                       << "channel " << ch << " sample " << i << ": " << actual.getSample (ch, i) << ", expected "
                       << expected.getSample (ch, i);

    return ::testing::AssertionSuccess();
}
} // namespace vandrel::test
