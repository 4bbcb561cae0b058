// The global log state and the free logging functions.
#include "Core/Log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "Core/BufArray.h"
#include "Core/CriticalSection.h"
#include "Core/GlobalObject.h"
#include "Core/OutputDevice.h"
#include "Core/OutputFileDevice.h"
#include "Platform/os/Os.h"

namespace Vesk
{

namespace
{

const char kErrorBanner[] = "*** ERROR ****************************************************:";
const char kWarningBanner[] = "*** WARNING **************************************************:";

struct OutputLog
{
    int32_t exitOnError = 1;
    OutputFileDevice fileDevice;
    OutputDevice* currentDevice = &fileDevice;
    CriticalSection lock;
    BufArray<ErrorCallback, 4> errorCallbacks;
    OutputMBDevice mbDevice;
    OutputDevice* errorDevice = &mbDevice;
    bool mbSetUp = false;

    // Repeats of one warning text: the first is logged, repeats within kWarningRepeatMs of the
    // last logged one are counted; the count is written before the next line of any kind, before
    // the current device changes, and when the log closes.
    std::string lastWarning;
    uint32_t lastWarningTime = 0;
    uint32_t suppressedWarnings = 0;
};

constexpr uint32_t kWarningRepeatMs = 1000;

OutputLog& Log()
{
    // Made on first use and kept to the very end of the process, so that reports raised by
    // exit-time destructors still find the log.
    static OutputLog* log = new OutputLog;
    return *log;
}

// The log's place among the global objects: built first (priority 0), so that it exists before
// every other engine global, and destroyed last, when the file device's worker is ended and
// every queued line written. The state itself stays for reports raised at process exit.
struct OutputLogLifetime
{
    OutputLogLifetime() { Log(); }
    ~OutputLogLifetime();
};
GlobalObjectWrapper<OutputLogLifetime, 0> g_OutputLog;

std::atomic<int32_t> g_FatalExitCount{0};
std::atomic<FatalExitHook> g_FatalExitHook{nullptr};

// Writes the count of the warnings held back since the last one logged, once.
void WriteRepeatCount(OutputLog& log)
{
    if (log.suppressedWarnings == 0)
        return;
    const uint32_t count = log.suppressedWarnings;
    log.suppressedWarnings = 0;
    if (log.currentDevice != nullptr)
        log.currentDevice->Printf("WARNING: the previous warning was repeated %u more times", count);
}

OutputLogLifetime::~OutputLogLifetime()
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    WriteRepeatCount(log);
    log.fileDevice.StopWorker();
}

void SetUpMessageBox(OutputLog& log)
{
    if (log.mbSetUp)
        return;
    log.mbDevice.SetTitle("Error:");
    log.mbDevice.SetStyle(os::MB_ICONEXCLAMATION);
    log.mbSetUp = true;
}

} // namespace

void LogPrintf(const char* format, ...)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (log.currentDevice == nullptr)
        return;
    WriteRepeatCount(log);
    va_list args;
    va_start(args, format);
    log.currentDevice->VPrintf(format, args);
    va_end(args);
}

void LogPrint(const char* text)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (log.currentDevice == nullptr || text == nullptr)
        return;
    WriteRepeatCount(log);
    log.currentDevice->Print(text);
}

void LogFilePrintf(const char* format, ...)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (log.currentDevice == nullptr)
        return;
    WriteRepeatCount(log);
    va_list args;
    va_start(args, format);
    log.fileDevice.VPrintf(format, args);
    va_end(args);
}

void LogWarning(const char* format, ...)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    SetUpMessageBox(log);
    if (format == nullptr)
        return;
    char message[OutputDevice::kFormatBufferSize];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (written < 0)
        message[0] = '\0';

    uint32_t now = os::timeGetTime();
    if (log.lastWarning == message && now - log.lastWarningTime < kWarningRepeatMs)
    {
        ++log.suppressedWarnings;
        return;
    }
    // Warnings never block: they go to the log only, never to a message box.
    WriteRepeatCount(log);
    if (log.currentDevice != nullptr)
    {
        log.currentDevice->Print(kWarningBanner);
        log.currentDevice->Print(message);
    }
    os::MessageBeep(0xFFFFFFFFu);
    log.lastWarning = message;
    log.lastWarningTime = now;
}

void LogError(const char* format, ...)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (g_FatalExitCount.load() > 2)
        return;
    SetUpMessageBox(log);

    char message[OutputDevice::kFormatBufferSize];
    va_list args;
    va_start(args, format);
    int written = format != nullptr ? std::vsnprintf(message, sizeof(message), format, args) : -1;
    va_end(args);
    if (written < 0)
        message[0] = '\0';

    // A callback may remove itself; run over a copy.
    BufArray<ErrorCallback, 4> callbacks = log.errorCallbacks;
    for (ErrorCallback callback : callbacks)
        callback();

    WriteRepeatCount(log);
    if (log.currentDevice != nullptr)
    {
        log.currentDevice->Flush();
        log.currentDevice->Print(kErrorBanner);
        log.currentDevice->Print(message);
    }
    if (log.errorDevice != nullptr)
    {
        log.errorDevice->Print(message);
        log.errorDevice->Flush();
    }
    os::MessageBeep(0xFFFFFFFFu);

    if (log.exitOnError)
    {
        ++g_FatalExitCount;
        if (FatalExitHook hook = g_FatalExitHook.load())
        {
            // A hook that leaves by throwing (tests) abandons the exit: the count goes back.
            struct Undo
            {
                bool armed = true;
                ~Undo()
                {
                    if (armed)
                        --g_FatalExitCount;
                }
            } undo;
            hook(message);
            undo.armed = false;
        }
        log.fileDevice.Flush();
        os::ExitProcess(-1);
    }
}

OutputDevice* GetLogOutputDevice()
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    return log.currentDevice;
}

void SetLogOutputDevice(OutputDevice* device)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    WriteRepeatCount(log); // to the device that saw the repeats
    log.lastWarning.clear(); // the new device has not seen it
    log.currentDevice = device;
}

void ResetLogOutputDevice()
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    WriteRepeatCount(log);
    log.lastWarning.clear();
    log.currentDevice = &log.fileDevice;
}

void OpenLogFile(const char* path)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    log.fileDevice.CreateFileA(path, true);
}

void FlushErrorDevice()
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (log.errorDevice != nullptr)
        log.errorDevice->Flush();
}

void AddErrorCallback(ErrorCallback callback)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    if (std::find(log.errorCallbacks.begin(), log.errorCallbacks.end(), callback) == log.errorCallbacks.end())
        log.errorCallbacks.PushBack(callback);
}

void RemoveErrorCallback(ErrorCallback callback)
{
    OutputLog& log = Log();
    CriticalSectionGuard guard(log.lock);
    auto it = std::find(log.errorCallbacks.begin(), log.errorCallbacks.end(), callback);
    if (it != log.errorCallbacks.end())
        log.errorCallbacks.Erase(it);
}

FatalExitHook SetFatalExitHook(FatalExitHook hook)
{
    return g_FatalExitHook.exchange(hook);
}

} // namespace Vesk
