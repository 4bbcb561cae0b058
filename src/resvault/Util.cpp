// Library state, string helpers and the disk layer's name mapping.
#include "Internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace resvault
{

LibraryState& State()
{
    static LibraryState* state = new LibraryState();
    return *state;
}

char* DupString(const char* text)
{
    if (!text || !*text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void LowerInPlace(char* text)
{
    for (; text && *text; ++text)
    {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
}

int StrICmp(const char* a, const char* b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b)
    {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || !ca)
            return ca - cb;
    }
}

bool HasParentComponent(const char* name)
{
    if (!name)
        return false;
    const char* p = name;
    while (*p)
    {
        const char* start = p;
        while (*p && *p != '\\' && *p != '/')
            ++p;
        if (p - start == 2 && start[0] == '.' && start[1] == '.')
            return true;
        if (*p)
            ++p;
    }
    return false;
}

static bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string DiskPath(const char* name)
{
    std::string mapped = name ? name : "";
    for (char& c : mapped)
    {
        if (c == '\\')
            c = '/';
    }
    if (mapped.empty() || Exists(mapped))
        return mapped;

    // Walk the components, matching each missing one without regard to case.
    std::string out;
    size_t pos = 0;
    if (mapped[0] == '/')
    {
        out = "/";
        pos = 1;
    }
    bool resolving = true;
    while (pos <= mapped.size())
    {
        size_t end = mapped.find('/', pos);
        if (end == std::string::npos)
            end = mapped.size();
        std::string comp = mapped.substr(pos, end - pos);
        bool last = end >= mapped.size();
        if (!comp.empty())
        {
            std::string candidate = out + comp;
            if (resolving && comp != "." && comp != ".." && !Exists(candidate))
            {
                std::string folder = out.empty() ? std::string(".") : out;
                DIR* dir = ::opendir(folder.c_str());
                bool found = false;
                if (dir)
                {
                    while (dirent* e = ::readdir(dir))
                    {
                        if (::strcasecmp(e->d_name, comp.c_str()) == 0)
                        {
                            candidate = out + e->d_name;
                            found = true;
                            break;
                        }
                    }
                    ::closedir(dir);
                }
                if (!found)
                    resolving = false;
            }
            out = candidate;
        }
        if (last)
            break;
        out += '/';
        pos = end + 1;
    }
    return out;
}

FILE* DiskOpen(const char* name, const char* mode, std::string* disk)
{
    if (disk)
        disk->clear();
    if (!name || !*name)
        return nullptr;
    // A name read that exists as spelt is its own disk path: it is opened at once, and only a
    // name that is not there is looked up without regard to case. (A mode that creates always
    // looks first, so that it writes the file of another case that is there.)
    std::string path;
    FILE* f = nullptr;
    if (mode[0] == 'r')
    {
        path = name;
        for (char& c : path)
        {
            if (c == '\\')
                c = '/';
        }
        f = std::fopen(path.c_str(), mode);
    }
    if (!f && (mode[0] != 'r' || errno == ENOENT || errno == ENOTDIR))
    {
        path = DiskPath(name);
        f = std::fopen(path.c_str(), mode);
    }
    if (disk)
        *disk = std::move(path);
    return f;
}

FILE* OpenRegularFile(const std::string& diskPath, bool write, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    if (diskPath.empty())
        return nullptr;
    // Non-blocking, so that opening a FIFO returns at once; the check below then refuses it.
    int fd = ::open(diskPath.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == EISDIR && notRegular)
            *notRegular = true;
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        if (notRegular)
            *notRegular = true;
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = ::fdopen(fd, write ? "r+b" : "rb");
    if (!f)
        ::close(fd);
    return f;
}

int64_t FileLength(FILE* file)
{
    struct stat st;
    if (!file)
        return -1;
    std::fflush(file);
    if (::fileno(file) < 0)
    {
        // A stream over memory has no descriptor: its end is where a seek to the end lands.
        const off_t at = ftello(file);
        if (at < 0 || fseeko(file, 0, SEEK_END) != 0)
            return -1;
        const off_t end = ftello(file);
        fseeko(file, at, SEEK_SET);
        return static_cast<int64_t>(end);
    }
    if (::fstat(::fileno(file), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

FILE* OpenMemoryCopy(const char* name)
{
    const MemoryFileRecord* r = FindMemoryFile(name);
    if (!r || !r->size)
        return nullptr;
    // The stream keeps a copy of its own, so the memory file may go while the archive is open.
    FILE* f = ::fmemopen(nullptr, r->size, "w+b");
    if (!f)
        return nullptr;
    if (std::fwrite(r->block, 1, r->size, f) != r->size || std::fflush(f) != 0 || fseeko(f, 0, SEEK_SET) != 0)
    {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool TruncateFile(FILE* file, int64_t length)
{
    if (!file || length < 0 || std::fflush(file) != 0)
        return false;
    return ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0;
}

uint32_t MemoryNameHash(const char* name)
{
    uint32_t h = 2166136261u;
    for (; name && *name; ++name)
    {
        uint32_t c = static_cast<unsigned char>(*name);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        h = (h ^ c) * 16777619u;
    }
    return h;
}

MemoryFileRecord* FindMemoryFile(const char* name)
{
    if (!name)
        return nullptr;
    // Names of other hashes are ruled out without comparing them (many share a long folder).
    const uint32_t h = MemoryNameHash(name);
    for (MemoryFileRecord* r : State().memoryFiles)
    {
        if (r->nameHash == h && StrIEq(r->name, name))
            return r;
    }
    return nullptr;
}

bool IsOpenStream(IFileStream* stream)
{
    for (IFileStream* s : State().openStreams)
    {
        if (s == stream)
            return true;
    }
    return false;
}

IFileStream* FindOpenStream(const char* name)
{
    for (IFileStream* s : State().openStreams)
    {
        if (s->GetName() && StrIEq(s->GetName(), name))
            return s;
    }
    return nullptr;
}

void RemoveOpenStream(IFileStream* stream)
{
    auto& list = State().openStreams;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == stream)
        {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

} // namespace resvault
