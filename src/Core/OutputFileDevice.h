// The log-file device: a logging call only queues the line; the device's worker thread appends
// the queued lines to the file, opening and closing it for every line so that each finished
// line is on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/CriticalSection.h"
#include "Core/OutputDevice.h"

namespace Vesk
{

class OutputFileDevice : public OutputDevice
{
public:
    // Longest line one queue entry holds; longer texts are queued as several lines.
    static constexpr size_t kMaxLineLength = 767;

    OutputFileDevice() = default;
    ~OutputFileDevice() override;

    // Sets the file (truncated) and, when asked, writes the header; an empty or null path, or a
    // file that cannot be created, leaves the device without a file.
    void CreateFileA(const char* path, bool writeHeader);
    bool HasFile() const { return !m_FileName.empty(); }
    const std::string& GetFileName() const { return m_FileName; }

    void Write(const char* text) override;
    // Writes the queued lines at once from the calling thread.
    void Flush() override;

private:
    void AppendLine(const char* line);

    std::string m_FileName;
    std::vector<std::string> m_Incoming;
    volatile int32_t m_QueueLock = 0;
    CriticalSection m_DeviceLock;
};

} // namespace Vesk
