#pragma once

#include <juce_core/juce_core.h>

namespace vandrel::render
{
// A file as the user named it on the command line: the name for messages, the file for the work.
struct NamedFile
{
    juce::String displayName;
    juce::File file;
};

NamedFile namedFile (const juce::String& pathAsGiven);

// An output written beside its target under a hidden temporary name and renamed into place only when
// complete, so a failed or interrupted run never leaves a truncated file and never destroys the file
// it was to replace. Until `commit`, the temporary is deleted with this object, and also when the
// process is interrupted (see installInterruptCleanup).
class PendingOutputFile
{
public:
    explicit PendingOutputFile (const NamedFile& target);
    ~PendingOutputFile();

    const juce::File& getTemporaryFile() const noexcept { return temporary; }
    const NamedFile& getTarget() const noexcept { return target; }

    // Renames the temporary onto the target (replacing an existing file in one step).
    juce::Result commit();

private:
    NamedFile target;
    juce::File temporary;
    int cleanupSlot = -1;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PendingOutputFile)
};

// On SIGINT, SIGTERM or SIGHUP, deletes every pending temporary file and then lets the signal end the
// process as it normally would.
void installInterruptCleanup();

// What the signal handler does, callable directly (for tests): deletes every pending temporary file.
void removePendingTemporaryFiles() noexcept;

// True when both name the same file on disk (through links, "..", or a second hard link).
bool refersToSameFile (const juce::File& a, const juce::File& b);

// Checks that `target` can be written: its folder exists and is writable, it is not a folder itself,
// and it is none of the inputs (an input is never overwritten).
juce::Result checkOutputTarget (const NamedFile& target, const juce::Array<NamedFile>& inputs);
} // namespace vandrel::render
