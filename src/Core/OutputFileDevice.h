// The log-file device: a logging call only queues the line; the device's worker thread appends
// the queued lines to the file, opening and closing it for every line so that each finished
// line is on disk.
#pragma once

#include <atomic>
#include <cstdint>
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
    // Lines kept while no file is open; further ones are dropped until a file is set.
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
    void AppendLine(const char* line);

    std::string m_FileName; // guarded by the device lock
    std::atomic<bool> m_HasFile{false};
    // One queued line: up to 767 characters inline.
    using Line = BufString<768, 1>;
    using LineQueue = BufArray<Line, 32>;

    LineQueue m_Incoming; // written and not yet taken by the worker
    LineQueue m_Outgoing; // being written by the worker
    volatile int32_t m_QueueLock = 0;
    CriticalSection m_DeviceLock;
    os::HANDLE m_StartedEvent; // set once the worker has written its start line
    BaseThread<OutputFileDevice> m_Worker;
};

} // namespace Vesk
