// The engine log: progress lines, warnings and the error report of broken invariants.
#pragma once

#include <cstdarg>

namespace Vesk
{

class OutputDevice;

void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPrint(const char* text);
void LogFilePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The error report: logs, shows the error, runs the error callbacks, calls the fatal-exit
// hook and ends the process with exit code -1.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

OutputDevice* GetLogOutputDevice();
void SetLogOutputDevice(OutputDevice* device);
void ResetLogOutputDevice();
void OpenLogFile(const char* path);
void FlushErrorDevice();

using ErrorCallback = void (*)();
void AddErrorCallback(ErrorCallback callback);
void RemoveErrorCallback(ErrorCallback callback);

// Called by LogError before the process ends, with the formatted message. The application
// installs its fatal-exit handling here; tests install a hook that records the report and
// leaves by throwing, so an error report can be checked without ending the test process.
using FatalExitHook = void (*)(const char* message);
FatalExitHook SetFatalExitHook(FatalExitHook hook);

} // namespace Vesk

// Checked invariant: reports "Assertion failed! (expr) -> File ( file ), Line ( line )".
#define VESK_ASSERT(expr)                                                                                  \
    do                                                                                                     \
    {                                                                                                      \
        if (!(expr))                                                                                       \
            ::Vesk::LogError("Assertion failed! (%s) -> File ( %s ), Line ( %d )", #expr, __FILE__, __LINE__); \
    } while (0)
