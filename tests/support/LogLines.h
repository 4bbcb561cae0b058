// Records the log's lines while it lives: the log's output device is this one until it goes.
// Threads that log while the test reads are fine through Contains and Lines; `lines` itself is for
// reading once the logging threads are done.
//
//     LogLines log;
//     ...                                   // code that logs
//     EXPECT_TRUE(log.Contains("WARNING: "));
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Core/Log.h"
#include "Core/OutputDevice.h"

namespace Vesk::test
{

class LogLines : public OutputDevice
{
public:
    LogLines() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~LogLines() override { SetLogOutputDevice(m_Previous); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    void Write(const char* text) override
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        lines.emplace_back(text);
    }
    // Forgets the lines so far (another thread may be logging meanwhile).
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        lines.clear();
    }
    // Whether a line holds the text.
    bool Contains(const std::string& text) const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A copy of the lines so far.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return lines;
    }

    std::vector<std::string> lines;

private:
    OutputDevice* m_Previous;
    mutable std::mutex m_Mutex;
};

} // namespace Vesk::test
