// The log-file device: a logging call only queues the line; the device's worker thread appends
// the queued lines to the file. The file is opened once, when it is set, and kept open until
// another file is set or the device ends; every line is flushed, so that each finished line is
// on disk, and a pass costs no open, stat or close.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Core/BaseThread.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/OutputDevice.h"

namespace Vesk
{

class OutputFileDevice : public OutputDevice, public IThreadCallback
{
public:
    // Longest line one queue entry holds; a longer text is queued as several lines, so that
    // nothing is lost and no report is raised from inside the queue lock.
    static constexpr size_t kMaxLineLength = 767;
    // Lines kept while no file is set, and lines held back while the file cannot be opened;
    // further ones are dropped (the held-back ones with a count in the log).
    static constexpr size_t kMaxBacklog = 8192;

    OutputFileDevice();
    ~OutputFileDevice() override;

    // Sets the file (truncated) and, when asked, writes the header, then (re)starts the worker.
    // An empty or null path, or a file that cannot be created, leaves the device without a file.
    void CreateFileA(const char* path, bool writeHeader);
    bool HasFile() const { return m_HasFile.load(); }
    std::string GetFileName();

    // Queues the line and wakes the worker.
    void Write(const char* text) override;
    // Writes the queued lines at once from the calling thread.
    void Flush() override;
    // Flushes and ends the worker; later lines are written by the calling thread.
    void StopWorker();

    void OnStart() override;
    void OnStop() override;
    void Process() override;

private:
    // The queue of one line type, used by the queues below.
    using Line = BufString<768, 1>;
    using LineQueue = BufArray<Line, 32>;

    // All under the device lock.
    void AppendLine(const char* line);
    void AppendLines(const LineQueue& lines);
    void CloseFile();
    // A failed write of the file is told once on standard error (a full disk, say).
    void CheckWritten(bool written);

    std::string m_FileName;     // guarded by the device lock
    std::FILE* m_File = nullptr; // the open log file, guarded by the device lock
    bool m_WriteFailed = false; // the failure was told; guarded by the device lock
    std::atomic<bool> m_HasFile{false};
    LineQueue m_Incoming; // written and not yet taken by the worker
    LineQueue m_Outgoing; // being written by the worker
    volatile int32_t m_QueueLock = 0;
    CriticalSection m_DeviceLock;
    os::HANDLE m_StartedEvent; // set once the worker has written its start line
    BaseThread<OutputFileDevice> m_Worker;
};

} // namespace Vesk
