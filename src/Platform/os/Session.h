// The desktop session the game runs in: the accessibility-key settings it saves, changes and
// gives back, the component library's start and end, the current directory and the local time.
// Linux has no system-wide sticky, toggle or filter keys that a program switches: the records are
// kept by the layer, so that a program that saves, sets and restores them reads back what it set,
// and nothing outside the process changes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace Vesk::os
{

// One of the three accessibility records (the sticky-keys, toggle-keys and filter-keys settings).
// size is filled by the caller as the record's size; flags carry the feature-on bit and the hot-key
// bits; the filter-keys timings are kept as they are given.
struct AccessibilityKeys
{
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t waitMs = 0, delayMs = 0, repeatMs = 0, bounceMs = 0;
};

inline constexpr uint32_t ACCESS_ON = 0x1;        // the feature is switched on
inline constexpr uint32_t ACCESS_HOTKEYACTIVE = 0x4; // its hot key may switch it
inline constexpr uint32_t ACCESS_CONFIRMHOTKEY = 0x8; // the hot key asks first

inline constexpr uint32_t SPI_GETFILTERKEYS = 0x0032;
inline constexpr uint32_t SPI_SETFILTERKEYS = 0x0033;
inline constexpr uint32_t SPI_GETTOGGLEKEYS = 0x0034;
inline constexpr uint32_t SPI_SETTOGGLEKEYS = 0x0035;
inline constexpr uint32_t SPI_GETSTICKYKEYS = 0x003A;
inline constexpr uint32_t SPI_SETSTICKYKEYS = 0x003B;

// Reads or writes one record (record->size must be set); false for another action, a null record
// or a size of 0. The records start as the session's defaults: each feature off with its hot key
// active.
bool SystemParametersInfo(uint32_t action, uint32_t size, AccessibilityKeys* record, uint32_t winIni);
// The session's records back to their defaults (for tests).
void ResetAccessibilityKeys();

// The component library's start and end: nothing to do here; the start reports success.
int32_t CoInitialize(void* reserved);
void CoUninitialize();

// The process's current directory; false (out unchanged) when it cannot be read or made current.
bool GetCurrentDirectory(std::string& out);
bool SetCurrentDirectory(const char* path);

// The local time now (the time zone of the environment).
struct tm GetLocalTime();

} // namespace Vesk::os
