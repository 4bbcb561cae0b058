// Records the log's lines while it lives: the log's output device is this one until it goes.
//
//     LogLines log;
//     ...                                   // code that logs
//     EXPECT_TRUE(log.Contains("WARNING: "));
#pragma once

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

    void Write(const char* text) override { lines.emplace_back(text); }
    // Whether a line holds the text.
    bool Contains(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> lines;

private:
    OutputDevice* m_Previous;
};

} // namespace Vesk::test
