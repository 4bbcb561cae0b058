// Collects what the engine logs while it lives: makes itself the log's current device and puts
// the previous one back when it goes.
#pragma once

#include <string>

#include "Core/Log.h"
#include "Core/OutputDevice.h"

namespace Vesk::test
{

class LogCapture : public OutputDevice
{
public:
    LogCapture() : m_Previous(GetLogOutputDevice()) { SetLogOutputDevice(this); }
    ~LogCapture() override { SetLogOutputDevice(m_Previous); }

    void Write(const char* text) override
    {
        m_Text += text;
        m_Text += '\n';
    }

    const std::string& Text() const { return m_Text; }
    bool Contains(const std::string& part) const { return m_Text.find(part) != std::string::npos; }
    void Clear() { m_Text.clear(); }

private:
    OutputDevice* m_Previous;
    std::string m_Text;
};

} // namespace Vesk::test
