/*
 * Keeps three accessibility records in process memory and wraps the calls for the current
 * directory and local time. SystemParametersInfo picks a record by action and copies it in or out,
 * while ResetAccessibilityKeys puts all three back to their defaults. Both work under one mutex,
 * so a reader never sees a half-written record.
 */
#include "Platform/os/Session.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace Vesk::os
{

namespace
{

struct SessionKeys
{
    AccessibilityKeys sticky, toggle, filter;
};

SessionKeys Defaults()
{
    SessionKeys keys;
    for (AccessibilityKeys* k : {&keys.sticky, &keys.toggle, &keys.filter})
        k->flags = ACCESS_HOTKEYACTIVE;
    keys.sticky.size = 8;
    keys.toggle.size = 8;
    keys.filter.size = 24;
    return keys;
}

std::mutex g_KeysLock;
SessionKeys g_Keys = Defaults();

} // namespace

bool SystemParametersInfo(uint32_t action, uint32_t size, AccessibilityKeys* record, uint32_t)
{
    if (record == nullptr || size == 0 || record->size == 0)
        return false;
    std::lock_guard<std::mutex> lock(g_KeysLock);
    AccessibilityKeys* kept = nullptr;
    bool set = false;
    switch (action)
    {
    case SPI_GETSTICKYKEYS: kept = &g_Keys.sticky; break;
    case SPI_SETSTICKYKEYS: kept = &g_Keys.sticky; set = true; break;
    case SPI_GETTOGGLEKEYS: kept = &g_Keys.toggle; break;
    case SPI_SETTOGGLEKEYS: kept = &g_Keys.toggle; set = true; break;
    case SPI_GETFILTERKEYS: kept = &g_Keys.filter; break;
    case SPI_SETFILTERKEYS: kept = &g_Keys.filter; set = true; break;
    default: return false;
    }
    // A write copies every field, so the kept size is put back afterwards: setting the sticky
    // record with size 24 still leaves 8 for the next read.
    const uint32_t recordSize = kept->size;
    if (set)
    {
        *kept = *record;
        kept->size = recordSize;
    }
    else
    {
        *record = *kept;
    }
    return true;
}

void ResetAccessibilityKeys()
{
    std::lock_guard<std::mutex> lock(g_KeysLock);
    g_Keys = Defaults();
}

int32_t CoInitialize(void*)
{
    return 0;
}

void CoUninitialize() {}

bool GetCurrentDirectory(std::string& out)
{
    // getcwd fails when the path and its terminator exceed the buffer.
    std::vector<char> buffer(4096);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return false;
    out = buffer.data();
    return true;
}

// The current directory belongs to the whole process, so a change affects relative paths in every
// thread.
bool SetCurrentDirectory(const char* path)
{
    return path != nullptr && *path != 0 && ::chdir(path) == 0;
}

struct tm GetLocalTime()
{
    const std::time_t now = std::time(nullptr);
    struct tm local = {};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace Vesk::os
