// Text output devices: the log file, message boxes and the console window all take finished
// texts through this interface.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace Vesk
{

class OutputDevice
{
public:
    static constexpr int kFormatBufferSize = 8192;

    OutputDevice();
    virtual ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // Writes one finished text.
    virtual void Write(const char* text) = 0;
    // Makes pending output final.
    virtual void Flush() {}

    // Write unless the text is null.
    void Print(const char* text);
    // Formats (cut to 8191 characters) and writes it; a null format writes nothing. Safe from
    // several threads at once when Write is.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);
};

// Shows each text in a message box with no owner window.
class OutputMBDevice : public OutputDevice
{
public:
    void Write(const char* text) override;

    void SetTitle(const char* title) { m_Title = title != nullptr ? title : ""; }
    void SetStyle(uint32_t style) { m_Style = style; }
    const std::string& GetTitle() const { return m_Title; }
    uint32_t GetStyle() const { return m_Style; }

private:
    std::string m_Title;
    uint32_t m_Style = 0;
};

} // namespace Vesk
