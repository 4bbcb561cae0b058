// Error reporting, the file-system log, the dump report and the path helpers.
#include "Internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace resvault;

namespace
{
const char* const kSeparatorLine =
    "--------------------------------------------------------------------------------";

// Indexed directly by the error code in VFS_GetErrorString, so the position of each name is its
// code: VFS_OK is 0 and VFS_ERROR_WRITE is 14. A name inserted in the middle would shift the text
// of the codes after it.
const char* const kErrorNames[] = {
    "VFS_OK",
    "VFS_ERROR_NO_MEM",
    "VFS_ERROR_NULL_PTR",
    "VFS_ERROR_NOT_INITIALIZED_YET",
    "VFS_ERROR_ALREADY_INITIALIZED",
    "VFS_ERROR_ALREADY_EXISTS",
    "VFS_ERROR_NOT_FOUND",
    "VFS_ERROR_INVALID_PARAMETER",
    "VFS_ERROR_GENERIC",
    "VFS_ERROR_PERMISSION_DENIED",
    "VFS_ERROR_IN_USE",
    "VFS_ERROR_NOT_AN_ARCHIVE",
    "VFS_ERROR_ROOT_PATH_NOT_VALID",
    "VFS_ERROR_READ",
    "VFS_ERROR_WRITE",
};

// Lines kept while the log file cannot be opened (for example with every file descriptor in
// use): at most this many, of at most this many bytes together.
constexpr size_t kMaxLateLines = 1024;
constexpr size_t kMaxLateBytes = 1 << 20;

// Queues a copy of the line while both limits hold; otherwise the new line is dropped and counted,
// and the older ones stay. With 1048570 bytes queued, a 10-byte line would pass 1048576 and is
// lost, while a 6-byte one still fits.
void KeepLate(LibraryState& s, const char* line)
{
    size_t n = std::strlen(line);
    if (s.lateLines.size() >= kMaxLateLines || s.lateBytes + n > kMaxLateBytes)
    {
        ++s.lostLines;
        return;
    }
    s.lateLines.emplace_back(line);
    s.lateBytes += n;
}

// Appends a line (null: none) to the log file, after the lines kept from earlier attempts and a
// note of how many there were. A line that cannot be written is kept for the next attempt.
void AppendToLogFile(LibraryState& s, const char* line)
{
    // The file is opened and closed again on each call, so no descriptor is held between lines.
    // The caller must have checked that logPath is set.
    FILE* f = DiskOpen(s.logPath, "a+t");
    if (!f)
    {
        if (line)
            KeepLate(s, line);
        return;
    }
    bool ok = true;
    // The old result comes last in the condition, so the remaining lines are still attempted after
    // one write has failed.
    for (const std::string& late : s.lateLines)
        ok = std::fputs(late.c_str(), f) >= 0 && std::fputc('\n', f) != EOF && ok;
    if (!s.lateLines.empty())
        ok = std::fprintf(f, "WARNING: %u log lines were written late: the log file could not be opened\n",
                          static_cast<unsigned>(s.lateLines.size())) > 0 &&
             ok;
    if (s.lostLines)
        ok = std::fprintf(f, "WARNING: %u log lines were lost: the log file could not be opened\n",
                          static_cast<unsigned>(s.lostLines)) > 0 &&
             ok;
    if (line)
        ok = std::fputs(line, f) >= 0 && std::fputc('\n', f) != EOF && ok;
    // Buffered text may reach the disk only when the file is closed, so a failure here counts as a
    // failed write too.
    ok = std::fclose(f) == 0 && ok;
    if (ok)
    {
        // The queue and the lost count are forgotten only after all writes and the close
        // succeeded; otherwise they stay for the next attempt.
        s.lateLines.clear();
        s.lateBytes = 0;
        s.lostLines = 0;
    }
    else if (line)
    {
        KeepLate(s, line);
    }
}

// The text from asctime_r ends in a newline. The log file's heading keeps it, as its closing
// separator follows directly; the dump report drops it because VFS_Log ends the line itself.
void LocalTimeText(char* out, size_t size, bool keepNewline)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    // The substitute ends in a newline as well, so the trimming below treats both texts alike.
    if (!asctime_r(&local, buf))
        std::strcpy(buf, "?\n");
    std::snprintf(out, size, "%s", buf);
    size_t n = std::strlen(out);
    if (!keepNewline && n && out[n - 1] == '\n')
        out[n - 1] = '\0';
}
} // namespace

// Returns 0 in every case, so a failing function can report and return in one statement. The code
// is stored before anything is logged, so a log handler that calls VFS_GetErrorCode already sees
// the new one.
int VFS_Error(int code, const char* text)
{
    LibraryState& s = State();
    s.lastError = code;
    if (s.logPath || s.logHandler)
        VFS_Log("[!] ERROR: Code( %s ), Info( %s )", VFS_GetErrorString(code), text ? text : "?");
    return 0;
}

int VFS_GetErrorCode()
{
    return State().lastError;
}

// Negative codes and those past the table, from 15 on, give the undefined text instead of reading
// outside the array.
const char* VFS_GetErrorString(int code)
{
    if (code >= 0 && code < static_cast<int>(sizeof(kErrorNames) / sizeof(kErrorNames[0])))
        return kErrorNames[code];
    return "VFS_ERROR_UNDEFINED";
}

// Switches the log file; a null or empty path just turns file logging off, and the handler is not
// touched. An existing file at the new path is emptied. If it cannot be opened, logPath stays null
// and no error is reported.
void VFS_SetLog(const char* path)
{
    LibraryState& s = State();
    // Lines still owed to the old file get one more attempt.
    if (s.logPath && (!s.lateLines.empty() || s.lostLines))
        AppendToLogFile(s, nullptr);
    // Cleared even if the last attempt failed, so lines meant for the old file do not turn up in
    // the new one.
    s.lateLines.clear();
    s.lateBytes = 0;
    s.lostLines = 0;
    std::free(s.logPath);
    s.logPath = nullptr;
    if (!path || !*path)
        return;
    FILE* f = DiskOpen(path, "wt");
    if (!f)
        return;
    char when[64];
    LocalTimeText(when, sizeof(when), true);
    // The major version is in the upper 16 bits and the minor in the lower: 0x00020005 prints as
    // 2.5.
    uint32_t v = VFS_GetVersion();
    std::fprintf(f, "%s\n VFS System version %d.%d. Log file created on %s%s\n\n", kSeparatorLine,
                 static_cast<int>(v >> 16), static_cast<int>(v & 0xFFFF), when, kSeparatorLine);
    std::fclose(f);
    s.logPath = DupString(path);
}

void VFS_SetLogHandler(VFS_LogHandler handler)
{
    State().logHandler = handler;
}

// Formats into the buffer shared through State() and passes the line to the handler first, then to
// the file. The next call reuses that buffer, so a handler has to copy text it wants to keep.
void VFS_Log(const char* format, ...)
{
    LibraryState& s = State();
    if ((!s.logPath && !s.logHandler) || !format)
        return;
    std::vector<char>& buf = s.logLine;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up its argument list, so formatting a second time needs a copy
    // taken beforehand.
    va_copy(again, args);
    int n = std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    if (n < 0)
    {
        va_end(again);
        return;
    }
    // The result is the full length without the terminator, so equality already means truncation:
    // with 2048 bytes, a length of 2047 fits and 2048 does not.
    if (static_cast<size_t>(n) >= buf.size())
    {
        // Grow (never shrink) and format again, bounded by the new size.
        buf.resize(static_cast<size_t>(n) + 4);
        std::vsnprintf(buf.data(), buf.size(), format, again);
    }
    va_end(again);
    if (s.logHandler)
        s.logHandler(buf.data());
    if (s.logPath)
        AppendToLogFile(s, buf.data());
}

// Writes the report line by line through VFS_Log, so it reaches the handler and the file alike,
// and does nothing visible when neither is set.
void VFS_DumpInfo()
{
    LibraryState& s = State();
    char when[64];
    LocalTimeText(when, sizeof(when), false);
    VFS_Log("%s", kSeparatorLine);
    VFS_Log(" VFS System Dump Report on %s", when);
    VFS_Log("%s\n", kSeparatorLine);

    VFS_Log("%s", kSeparatorLine);
    VFS_Log("                            R O O T    P A T H");
    VFS_Log("%s\n", kSeparatorLine);
    VFS_Log("         Number of root path:    %d", static_cast<int>(s.rootPaths.size()));
    for (size_t i = 0; i < s.rootPaths.size(); ++i)
        VFS_Log("                           %d:    %s", static_cast<int>(i), s.rootPaths[i]);
    VFS_Log("            Active root path:    %d\n", static_cast<int>(s.primaryRootPath));

    VFS_Log("%s", kSeparatorLine);
    VFS_Log("                         R E S O U R C E    F I L E S");
    VFS_Log("%s\n", kSeparatorLine);
    for (size_t i = 0; i < s.archives.size(); ++i)
        VFS_Log("                           %d: %s", static_cast<int>(i),
                s.archives[i]->GetName() ? s.archives[i]->GetName() : "");
    VFS_Log(" ");

    VFS_Log("%s", kSeparatorLine);
    VFS_Log("                           M E M O R Y    F I L E S");
    VFS_Log("%s\n", kSeparatorLine);
    if (!s.memoryFiles.empty())
    {
        VFS_Log("    Index        Size      Address     Filename");
        VFS_Log("  ----------  ----------  ----------  --------------------------------------- ");
        for (size_t i = 0; i < s.memoryFiles.size(); ++i)
        {
            const MemoryFileRecord* r = s.memoryFiles[i];
            VFS_Log("   %08d    %08d   %p  %s", static_cast<int>(i), static_cast<int>(r->size),
                    static_cast<const void*>(r->block), r->name);
        }
        VFS_Log(" ");
    }

    VFS_Log("%s", kSeparatorLine);
    VFS_Log("                           O P E N E D    F I L E S");
    VFS_Log("%s\n", kSeparatorLine);
    if (!s.openStreams.empty())
    {
        VFS_Log("    Index        Size      ClassID     Refcount    Filename");
        VFS_Log("  ----------  ----------  ----------  ----------  --------------------------- ");
        for (size_t i = 0; i < s.openStreams.size(); ++i)
        {
            IFileStream* f = s.openStreams[i];
            // A stream that is neither of the memory nor of the archive class is listed as
            // standart.
            const char* kind = f->GetClassID() == VFS_CLASS_MEMORY    ? "memory"
                               : f->GetClassID() == VFS_CLASS_ARCHIVE ? "archive"
                                                                      : "standart";
            VFS_Log("   %08d    %08d   %-10s   %08d   %s", static_cast<int>(i),
                    static_cast<int>(f->GetSize()), kind, static_cast<int>(f->GetRefCount()),
                    f->GetName() ? f->GetName() : "");
        }
        VFS_Log(" ");
    }
    else
    {
        VFS_Log("   No open files. ");
    }

    VFS_Log("%s", kSeparatorLine);
    VFS_Log(" End of VFS System Dump Report");
    VFS_Log("%s\n", kSeparatorLine);
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

void VFS_SetPathSpliter(char separator)
{
    State().separator = separator;
}

char VFS_GetPathSpliter()
{
    return State().separator;
}

// Copies what stands before the last separator, without the separator: data\maps\a.txt gives
// data\maps when it is '\'. A path without one gives an empty text. The move allows dest and path
// to be the same buffer.
char* VFS_GetPathName(char* dest, const char* path)
{
    if (!dest || !path)
        return nullptr;
    const char* last = std::strrchr(path, State().separator);
    size_t n = last ? static_cast<size_t>(last - path) : 0;
    std::memmove(dest, path, n);
    dest[n] = '\0';
    return dest;
}

// Copies what follows the last separator, or the whole path if there is none. A path that ends in
// a separator gives an empty text.
char* VFS_GetFileName(char* dest, const char* path)
{
    if (!dest || !path)
        return nullptr;
    const char* last = std::strrchr(path, State().separator);
    const char* start = last ? last + 1 : path;
    std::memmove(dest, start, std::strlen(start) + 1);
    return dest;
}

// Takes the text after the last dot, without the dot: a.tar.gz gives gz. With no dot, start points
// at the terminator and dest becomes empty.
char* VFS_GetFileExt(char* dest, const char* path)
{
    if (!dest || !path)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    const char* start = dot ? dot + 1 : path + std::strlen(path);
    std::memmove(dest, start, std::strlen(start) + 1);
    return dest;
}

// Ends the title at the first dot of the file name, whereas VFS_GetFileExt looks for the last:
// a.tar.gz has the title a and the extension gz, so the two do not add up to the full name.
char* VFS_GetFileTitle(char* dest, const char* path)
{
    if (!dest || !path)
        return nullptr;
    const char* last = std::strrchr(path, State().separator);
    const char* start = last ? last + 1 : path;
    const char* dot = std::strchr(start, '.');
    size_t n = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    std::memmove(dest, start, n);
    dest[n] = '\0';
    return dest;
}

// A leading '/' counts whatever the separator is, but a drive needs the current separator after
// the colon: with '\', C:\x is absolute and C:x is not.
int VFS_IsAbsoluteFileName(const char* path)
{
    if (!path || !*path)
        return 0;
    char sep = State().separator;
    if (path[0] == sep || path[0] == '/')
        return 1;
    bool letter = (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
    if (std::strlen(path) > 2 && letter && path[1] == ':' && path[2] == sep)
        return 1;
    return 0;
}

namespace
{
// One part of a name: not rooted, without a drive letter, without a ".." component.
bool IsSafePart(const char* part)
{
    // Tests for a character before reading the next, so an empty part is not read past its end.
    // Any first character before a colon is refused here, not just a letter.
    if (part[0] == '\\' || part[0] == '/' || (part[0] && part[1] == ':'))
        return false;
    return !HasParentComponent(part);
}
} // namespace

int VFS_IsSafeName(const char* name)
{
    if (!name || !*name)
        return 0;
    if (VFS_IsAbsoluteFileName(name) || !IsSafePart(name))
        return 0;
    // The engine resolves a leading root identifier ("scripts:") to one of its folders and opens
    // the rest below it (an unknown identifier is dropped): the rest must stay inside too.
    const char* colon = std::strchr(name, ':');
    // The rest is tested on its own because the identifier can hide a parent step: in scripts:..\a
    // the first component is "scripts:..", which is not "..", and only the text after the colon
    // shows it. So scripts:a passes, while scripts:..\a and scripts:\a give 0.
    return colon && !IsSafePart(colon + 1) ? 0 : 1;
}
