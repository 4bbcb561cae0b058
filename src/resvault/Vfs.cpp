// The VFS_ interface: start-up, root paths, archives, memory files and opening by name.
#include "Internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace resvault;

namespace
{

// VFS_OpenFile and VFS_ReadFile ask this before logging, so a frequent call skips the formatting
// when neither a log file nor a handler is set.
bool LogOn()
{
    return State().logPath || State().logHandler;
}

// Maps an archive error to a library error and reports it.
void ArchiveErrorHandler(int code, const char* text, const char* detail)
{
    int vfs;
    // The case numbers are the VFSR_ERR_ codes. For example 4 and 5 (create file, create folder)
    // become permission denied, and 255 falls to the default.
    switch (code)
    {
    case 1:
    case 2:
        vfs = VFS_ERROR_NOT_FOUND;
        break;
    case 3:
        vfs = VFS_ERROR_NO_MEM;
        break;
    case 4:
    case 5:
        vfs = VFS_ERROR_PERMISSION_DENIED;
        break;
    case 6:
    case 7:
        vfs = VFS_ERROR_ALREADY_EXISTS;
        break;
    case 8:
    case 9:
        vfs = VFS_ERROR_GENERIC;
        break;
    case 10:
        vfs = VFS_ERROR_NULL_PTR;
        break;
    case 11:
        vfs = VFS_ERROR_READ;
        break;
    case 12:
        vfs = VFS_ERROR_WRITE;
        break;
    default:
        vfs = VFS_ERROR_UNDEFINED;
        break;
    }
    // snprintf cuts a longer text at 2047 characters and still terminates it; a null text prints
    // as empty.
    char message[2048];
    if (detail)
        std::snprintf(message, sizeof(message), "%s (%s)", text ? text : "", detail);
    else
        std::snprintf(message, sizeof(message), "%s", text ? text : "");
    VFS_Error(vfs, message);
}

// A root path as stored: lower-cased, one trailing separator removed.
std::string NormalisedRoot(const char* path)
{
    // "Data\Maps\" becomes "data\maps". Only ASCII letters are folded and the two separators are
    // not unified, so "a/b" and "a\b" stay different roots.
    std::string p = path;
    for (char& c : p)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!p.empty() && (p.back() == '\\' || p.back() == '/'))
        p.pop_back();
    return p;
}

// The first archive whose own name matches wins; one without a name is passed over before the
// comparison.
IResourceFile* FindArchive(const char* path)
{
    for (IResourceFile* a : State().archives)
    {
        if (a->GetName() && StrIEq(a->GetName(), path))
            return a;
    }
    return nullptr;
}

// Only listed streams are accepted by VFS_CloseFile and released by VFS_CloseAllFiles, so each
// opener ends here. Null passes through unlisted, which lets callers wrap the open call directly.
IFileStream* Append(IFileStream* s)
{
    if (s)
        State().openStreams.push_back(s);
    return s;
}

// The archive search: the archive and node of a name, the searched name in `searched`.
bool SearchArchives(const char* name, std::string& searched, IResourceFile*& archive, VFSR_NODEHDR*& node)
{
    LibraryState& s = State();
    searched = name;
    // Archives hold names relative to their root, so a drive-letter name loses the resource root
    // in front. With the root "C:\game\", "c:\GAME\a.txt" is searched as "a.txt". The separator is
    // cut only if the root was set with it.
    if (name[0] && name[1] == ':' && !s.resourceRootPath.empty())
    {
        size_t n = s.resourceRootPath.size();
        // A name shorter than the root cannot start with it, and the check keeps the loop inside
        // the name.
        if (std::strlen(name) >= n)
        {
            bool prefix = true;
            for (size_t i = 0; i < n && prefix; ++i)
                prefix = std::toupper(static_cast<unsigned char>(name[i])) ==
                         std::toupper(static_cast<unsigned char>(s.resourceRootPath[i]));
            if (prefix)
                searched = name + n;
        }
    }
    uint32_t id = s.primaryArchiveId;
    // This id means that the preferred archive is derived from the name itself; 0 means no
    // preference, and any other value is used as it is.
    if (id == 0xFFFFFFFFu)
    {
        // Up to four leading characters are taken, upper-cased, stopping at the first '\' and
        // padded with spaces. "ui\a.txt" gives 'U', 'I', ' ', ' ', which is 0x55492020.
        char c[4] = {' ', ' ', ' ', ' '};
        for (size_t i = 0; i < 4 && i < searched.size() && searched[i] != '\\'; ++i)
            c[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(searched[i])));
        // The first character lands in the highest byte. The casts through uint8_t keep a
        // character above 127 from spreading its sign over the other bytes.
        id = (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
             (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
    }
    if (id != 0)
    {
        // Two passes: archives with the preferred id first, then the rest. The id tests are
        // opposites, so no archive is asked twice, and within a pass the order of adding decides.
        for (IResourceFile* a : s.archives)
        {
            if (a->GetUnqiueId() == id && (node = a->GetFile(searched.c_str())))
            {
                archive = a;
                return true;
            }
        }
        for (IResourceFile* a : s.archives)
        {
            if (a->GetUnqiueId() != id && (node = a->GetFile(searched.c_str())))
            {
                archive = a;
                return true;
            }
        }
        return false;
    }
    // Without a preferred id the archive added first wins when several hold the name.
    for (IResourceFile* a : s.archives)
    {
        if ((node = a->GetFile(searched.c_str())))
        {
            archive = a;
            return true;
        }
    }
    return false;
}

IFileStream* MakeArchiveStream(const char* name, const std::string& searched, IResourceFile* archive,
                               VFSR_NODEHDR* node, uint32_t flags)
{
    // Starts as true, so write access counts as refused unless OpenArchiveFile clears it.
    bool readOnly = true;
    IFileStream* f = OpenArchiveFile(archive, node, searched.c_str(), flags, &readOnly);
    if (!f)
        return nullptr;
    if (readOnly && (flags & VFS_OPEN_WRITE))
    {
        // The stream is not listed yet, so it is dropped with Release; VFS_CloseFile would reject
        // it.
        f->Release();
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, name);
        return nullptr;
    }
    // The stream was opened under the shortened name. It gets the caller's spelling before it is
    // listed.
    if (searched != name)
        SetStreamName(f, name);
    return Append(f);
}

// One separator is put in unconditionally, which relies on NormalisedRoot having removed the
// root's own: "data" and "maps\a.map" give "data\maps\a.map".
std::string JoinRoot(const char* root, const char* name)
{
    std::string joined = root;
    joined += '\\';
    joined += name;
    return joined;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Start and settings
// ---------------------------------------------------------------------------------------------

int VFS_Init()
{
    LibraryState& s = State();
    if (s.initialised)
        return VFS_Error(VFS_ERROR_ALREADY_INITIALIZED, nullptr);
    VFS_Log("[A] Initialize VFS System");
    // Nothing but the flag is set, so root paths, archives and settings made before this call stay
    // in force.
    s.initialised = 1;
    return 1;
}

int VFS_IsInit()
{
    return State().initialised;
}

uint32_t VFS_GetVersion()
{
    return 0x00020000u;
}

// The order matters: streams go first because they may still use memory blocks and archives, then
// those owners are freed, and the log is switched off last so that every step can still be logged.
int VFS_Shutdown()
{
    LibraryState& s = State();
    if (!s.initialised)
        return VFS_Error(VFS_ERROR_NOT_INITIALIZED_YET, nullptr);
    VFS_Log("[A] Shutdown VFS\n");
    VFS_DumpInfo();
    VFS_Log("[I] Close open files.");
    VFS_CloseAllFiles();
    if (!s.memoryFiles.empty())
    {
        VFS_Log("[I] Close memory files.");
        for (MemoryFileRecord* r : s.memoryFiles)
        {
            VFS_Log("[I] Close memory file (%s)", r->name);
            std::free(r->name);
            // The block is released with free whoever supplied it, which is why a block given to
            // VFS_AddMemoryFile must come from malloc.
            std::free(r->block);
            std::free(r);
        }
        s.memoryFiles.clear();
    }
    if (!s.archives.empty())
    {
        VFS_Log("[I] Close resource files.");
        for (IResourceFile* a : s.archives)
        {
            VFS_Log("[I] Close resource file (%s)", a->GetName() ? a->GetName() : "");
            // The count of open streams is not tested here as in VFS_RemoveResourceFile, because
            // VFS_CloseAllFiles has already released the listed streams.
            delete a;
        }
        s.archives.clear();
    }
    if (!s.rootPaths.empty())
    {
        VFS_Log("[I] Remove path list.");
        for (char* p : s.rootPaths)
            std::free(p);
        s.rootPaths.clear();
    }
    // The primary index goes back to 0 with the emptied list. The search settings, such as the
    // primary archive id and the resource root, keep their values for a later VFS_Init.
    s.primaryRootPath = 0;
    s.initialised = 0;
    VFS_SetLog(nullptr);
    return 1;
}

void VFS_SetUseRootPath(int use)
{
    // With 0, opening and reading try a name on disk only as given, and VFS_CreateFile does not
    // put the primary root in front.
    State().useRootPath = use;
}

void VFS_SetResourceFirstSearch(bool first)
{
    // Decides only whether archives come before or after the disk; open streams and memory files
    // are looked at before both.
    State().resourceFirst = first;
}

void VFS_SetResourcePrimarySearch(uint32_t id)
{
    // Takes effect at the next search. SearchArchives gives 0 and 0xFFFFFFFF special meanings, so
    // neither can select an archive by its id.
    State().primaryArchiveId = id;
}

void VFS_SetResourceRootPath(const char* path)
{
    // Null clears the root, which turns the shortening in SearchArchives off. The text is kept as
    // given, with case and trailing separator.
    State().resourceRootPath = path ? path : "";
}

// ---------------------------------------------------------------------------------------------
// Root paths
// ---------------------------------------------------------------------------------------------

int VFS_AddRootPath(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    if (!*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, path);
    std::string p = NormalisedRoot(path);
    LibraryState& s = State();
    for (char* r : s.rootPaths)
    {
        // A root already present counts as success and keeps its place, so the search order and
        // the indexes do not change.
        if (p == r)
            return 1;
    }
    // The extra byte holds the terminator. malloc is used because removal and shutdown release the
    // entry with free.
    char* copy = static_cast<char*>(std::malloc(p.size() + 1));
    if (!copy)
        return VFS_Error(VFS_ERROR_NO_MEM, path);
    std::memcpy(copy, p.c_str(), p.size() + 1);
    // Roots are searched in the order they were added, so an earlier root hides a file of the same
    // name in a later one.
    s.rootPaths.push_back(copy);
    return 1;
}

int VFS_RemoveRootPath(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    if (!*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, path);
    LibraryState& s = State();
    // Removing from an empty list succeeds, while an unknown path in a list that has entries is
    // reported as not found.
    if (s.rootPaths.empty())
        return 1;
    std::string p = NormalisedRoot(path);
    for (size_t i = 0; i < s.rootPaths.size(); ++i)
    {
        if (p == s.rootPaths[i])
        {
            std::free(s.rootPaths[i]);
            // Later roots move down by one, so indexes held by callers change meaning.
            s.rootPaths.erase(s.rootPaths.begin() + static_cast<std::ptrdiff_t>(i));
            return 1;
        }
    }
    return VFS_Error(VFS_ERROR_NOT_FOUND, path);
}

int VFS_RemoveRootPath(uint32_t index)
{
    LibraryState& s = State();
    if (index >= s.rootPaths.size())
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, "root path index");
    // Pointers that VFS_GetRootPath handed out for this entry end here.
    std::free(s.rootPaths[index]);
    s.rootPaths.erase(s.rootPaths.begin() + index);
    return 1;
}

const char* VFS_GetRootPath(uint32_t index)
{
    LibraryState& s = State();
    if (index >= s.rootPaths.size())
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, "root path index");
        return nullptr;
    }
    // This is the library's own string, not a copy: the caller must not free it, and it lasts
    // until the root is removed or the library shuts down.
    return s.rootPaths[index];
}

int VFS_GetRootPath(char** array)
{
    if (!array)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    LibraryState& s = State();
    // The caller's array needs room for VFS_GetNumRootPath entries; there is no size to check
    // against. The strings stay the library's.
    for (size_t i = 0; i < s.rootPaths.size(); ++i)
        array[i] = s.rootPaths[i];
    return 1;
}

uint32_t VFS_GetNumRootPath()
{
    return static_cast<uint32_t>(State().rootPaths.size());
}

int VFS_SetPrimaryRootPath(uint32_t index)
{
    LibraryState& s = State();
    // Out of range gives 0 without setting an error. The index matters only to VFS_CreateFile, as
    // opening goes through all roots.
    if (index >= s.rootPaths.size())
        return 0;
    s.primaryRootPath = index;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Archives
// ---------------------------------------------------------------------------------------------

int VFS_AddResourceFile(const char* path, uint32_t flags, uint32_t id)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    // An archive already open under this path is left as it is: the flags and id of this call have
    // no effect on it.
    if (FindArchive(path))
        return 1;
    LibraryState& s = State();
    IResourceFile* a = new IResourceFile();
    // Set before OpenResource so that a failure to open reaches VFS_Error through
    // ArchiveErrorHandler; the failure branch below therefore reports nothing itself.
    a->SetErrorHandler(ArchiveErrorHandler);
    a->SetSearchCrcKey(s.fastSearch);
    const bool update = (flags & VFS_RESOURCE_UPDATE) != 0;
    // OpenResource takes 1 for read-only and anything else for update, so the library's flag is
    // translated and not passed on.
    if (!a->OpenResource(path, update ? 0 : 1))
    {
        delete a;
        return 0;
    }
    VFS_Log("[I] Open resource file (%s) mode(%s)", path, update ? "update" : "readonly");
    a->SetUniqueId(id);
    a->ResetRefCount();
    s.archives.push_back(a);
    return 1;
}

int VFS_RemoveResourceFile(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    IResourceFile* a = FindArchive(path);
    if (!a)
        return VFS_Error(VFS_ERROR_NOT_FOUND, path);
    // Streams on the archive would be left with a deleted object, so it can go only when its count
    // of open streams is 0.
    if (a->GetRefCount() != 0)
        return VFS_Error(VFS_ERROR_IN_USE, path);
    // Logged before the delete, since path may be the text that the archive's own GetName
    // returned.
    VFS_Log("[I] Remove resource file (%s)", path);
    auto& list = State().archives;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == a)
        {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    delete a;
    return 1;
}

void VFS_SetResourceFastSearch(int on)
{
    LibraryState& s = State();
    if (on == s.fastSearch)
        return;
    // Archives already open are switched here; those added later take the stored value in
    // VFS_AddResourceFile.
    for (IResourceFile* a : s.archives)
        a->SetSearchCrcKey(on);
    s.fastSearch = on;
}

IResourceFile* VFS_GetResourceFile(const char* path)
{
    if (!path)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    IResourceFile* a = FindArchive(path);
    if (!a)
        VFS_Error(VFS_ERROR_NOT_FOUND, path);
    return a;
}

IResourceFile* VFS_GetResourceFile(int index)
{
    LibraryState& s = State();
    // A bad index gives null without an error, so a caller can count up from 0 until null comes
    // back.
    if (index < 0 || static_cast<size_t>(index) >= s.archives.size())
        return nullptr;
    return s.archives[static_cast<size_t>(index)];
}

uint32_t VFS_GetNumResourceFiles()
{
    return static_cast<uint32_t>(State().archives.size());
}

// ---------------------------------------------------------------------------------------------
// Memory files
// ---------------------------------------------------------------------------------------------

static MemoryFileRecord* RegisterMemoryFile(const char* name, void* block, uint32_t size)
{
    // Zeroed memory makes the record start as not in use. Both allocations are tested together, as
    // free accepts null. On failure the block is untouched and remains the caller's.
    MemoryFileRecord* r = static_cast<MemoryFileRecord*>(std::calloc(1, sizeof(MemoryFileRecord)));
    char* lower = DupString(name);
    if (!r || !lower)
    {
        std::free(r);
        std::free(lower);
        return nullptr;
    }
    // Lower-cased before hashing, so "Data\A" and "data\a" get the same hash.
    LowerInPlace(lower);
    r->name = lower;
    r->nameHash = MemoryNameHash(lower);
    r->block = static_cast<uint8_t*>(block);
    r->size = size;
    State().memoryFiles.push_back(r);
    return r;
}

int VFS_AddMemoryFile(const char* name, void* block, int size)
{
    if (!name || !block)
        return VFS_Error(VFS_ERROR_NULL_PTR, name);
    if (size <= 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
    if (FindMemoryFile(name))
        return VFS_Error(VFS_ERROR_ALREADY_EXISTS, name);
    // The block passes to the library only when this succeeds; after any error the caller still
    // has to free it.
    if (!RegisterMemoryFile(name, block, static_cast<uint32_t>(size)))
        return VFS_Error(VFS_ERROR_NO_MEM, name);
    VFS_Log("[I] Add memory file to list, name(%s), ptr(%p), size(%d)", name, block, size);
    return 1;
}

void* VFS_AddMemoryFile(const char* name, uint32_t size)
{
    if (!name)
    {
        VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
        return nullptr;
    }
    if (!size)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
        return nullptr;
    }
    if (FindMemoryFile(name))
    {
        VFS_Error(VFS_ERROR_ALREADY_EXISTS, name);
        return nullptr;
    }
    // The contents are not initialised: the caller fills the block through the returned pointer,
    // which goes stale if a stream later reallocates the block.
    void* block = std::malloc(size);
    // Either allocation may have failed. Registering never frees the block, so it is released here
    // exactly once.
    if (!block || !RegisterMemoryFile(name, block, size))
    {
        std::free(block);
        VFS_Error(VFS_ERROR_NO_MEM, name);
        return nullptr;
    }
    VFS_Log("[I] Add new memory file, name(%s), ptr(%p), size(%d)", name, block, static_cast<int>(size));
    return block;
}

int VFS_RemoveMemoryFile(const char* name, int freeBlock)
{
    if (!name)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    MemoryFileRecord* r = FindMemoryFile(name);
    if (!r)
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    // A record in use is kept, as freeing it would pull the data from under its stream.
    if (r->inUse)
        return VFS_Error(VFS_ERROR_IN_USE, name);
    VFS_Log("[I] Remove memory file from list %s", name);
    auto& list = State().memoryFiles;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i] == r)
        {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    std::free(r->name);
    // With freeBlock 0 the block outlives the record and belongs to the caller again, who needs
    // its pointer from before this call.
    if (freeBlock)
        std::free(r->block);
    std::free(r);
    return 1;
}

int VFS_GetMemoryFile(const char* name, unsigned char** block, uint32_t& size)
{
    if (!name || !block)
        return VFS_Error(VFS_ERROR_NULL_PTR, name);
    MemoryFileRecord* r = FindMemoryFile(name);
    if (!r)
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    // A stream may move or resize the block, so no pointer to it is given out while one is using
    // it.
    if (r->inUse)
        return VFS_Error(VFS_ERROR_IN_USE, name);
    *block = r->block;
    size = r->size;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------------------------

IFileStream* VFS_OpenFile(const char* name, uint32_t flags)
{
    if (!name)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    if (LogOn())
        VFS_Log("[I] Open file (%s), flags(0x%X)", name, flags);
    // Refused before any place is searched, so a relative name cannot climb out of a root.
    // Absolute names pass.
    if (!VFS_IsAbsoluteFileName(name) && HasParentComponent(name))
    {
        VFS_Error(VFS_ERROR_NOT_FOUND, name);
        return nullptr;
    }
    // A second open shares the one stream, with its position and access; the flags of this call
    // are not looked at. Each open needs its own VFS_CloseFile.
    if (IFileStream* open = FindOpenStream(name))
    {
        open->AddRef();
        return open;
    }
    if (FindMemoryFile(name))
        return Append(OpenMemoryFile(name, true));

    LibraryState& s = State();
    std::string searched;
    IResourceFile* archive = nullptr;
    VFSR_NODEHDR* node = nullptr;
    if (s.resourceFirst && SearchArchives(name, searched, archive, node))
        return MakeArchiveStream(name, searched, archive, node, flags);

    if (s.useRootPath && !s.rootPaths.empty() && !VFS_IsAbsoluteFileName(name))
    {
        for (char* root : s.rootPaths)
        {
            std::string joined = JoinRoot(root, name);
            // A stream found through a root was opened under the joined name, so a repeated open
            // must look for that name too: "a.txt" under the root "data" is "data\a.txt".
            if (IFileStream* open = FindOpenStream(joined.c_str()))
            {
                open->AddRef();
                return open;
            }
            // The file found is the one the stream reads: it is not opened again.
            std::string disk;
            // Only an existing file ends the loop; a missing one leads to the next root, and
            // nothing is created under a root here. The probe handle is passed on to the stream.
            if (FILE* probe = DiskOpen(joined.c_str(), "rb", &disk))
                return Append(OpenStandartFile(joined.c_str(), flags, probe, disk));
        }
    }
    std::string disk;
    // Without VFS_OPEN_EXISTING a missing file is still handed on to be created under the plain
    // name. With the flag, a missing file goes straight on to the archives.
    if (FILE* probe = DiskOpen(name, "rb", &disk); probe || !(flags & VFS_OPEN_EXISTING))
    {
        IFileStream* f =
            probe ? OpenStandartFile(name, flags, probe, disk) : OpenStandartFile(name, flags, nullptr);
        if (f)
            return Append(f);
    }
    if (!s.resourceFirst && SearchArchives(name, searched, archive, node))
        return MakeArchiveStream(name, searched, archive, node, flags);
    VFS_Error(VFS_ERROR_NOT_FOUND, name);
    return nullptr;
}

namespace
{

// What reading a file straight from the disk found.
enum class DiskRead
{
    Missing, // no file there: the search goes on
    Read,    // the whole file is in the buffer
    Larger,  // a file with more bytes than the buffer takes
    Failed,  // a file there that cannot be read (reported)
};

// The file at a disk path as DiskOpen finds it (as spelt, else without regard to case), read
// whole with one read: a read of a file stops short of the count asked only at its end. Opened
// without waiting, so that a name that is not a file (a pipe, a device) reads what is there at
// once rather than blocking; a folder fails its read and is no file, as a stream refuses it.
DiskRead ReadDiskFile(const char* path, void* buffer, uint32_t capacity, uint32_t& size)
{
    // The spelling given is tried first, with only the separators mapped, which spares the
    // case-blind search when it matches.
    std::string disk = path;
    for (char& c : disk)
    {
        if (c == '\\')
            c = '/';
    }
    int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Only a missing file or folder component leads to the search by DiskPath; another failure,
    // such as denied access, counts as Missing at once.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        fd = ::open(DiskPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return DiskRead::Missing;
    auto readSome = [fd](void* into, size_t count)
    {
        ssize_t n;
        // A signal can interrupt the read before any byte arrives; that is no error, so it is
        // tried again.
        do
            n = ::read(fd, into, count);
        while (n < 0 && errno == EINTR);
        return n;
    };
    ssize_t n = capacity != 0 ? readSome(buffer, capacity) : 0;
    DiskRead result = DiskRead::Read;
    // With a capacity of 100, a 60-byte file needs no second read, a 100-byte file is confirmed by
    // a second read that returns 0, and a 101-byte file is Larger. A capacity of 0 goes straight
    // to that second read.
    if (n >= 0 && size_t(n) == capacity)
    {
        // As many bytes as the buffer takes: whole only when nothing follows.
        char more;
        const ssize_t after = readSome(&more, 1);
        if (after > 0)
            result = DiskRead::Larger;
        else if (after < 0)
            n = after;
    }
    // Saved before close, which may change errno.
    const int readError = errno;
    ::close(fd);
    if (n < 0)
    {
        // A folder can be opened read-only but fails its read with EISDIR, so it is reported as
        // not found.
        VFS_Error(readError == EISDIR ? VFS_ERROR_NOT_FOUND : VFS_ERROR_READ, path);
        return DiskRead::Failed;
    }
    if (result == DiskRead::Read)
        size = uint32_t(n);
    return result;
}

// A file read through its stream: as VFS_ReadFile says.
int ReadStream(IFileStream* stream, void* buffer, uint32_t capacity, uint32_t& size)
{
    if (!stream)
        return 0;
    // The data first: the size asked after it is the copy's.
    const void* data = stream->GetData();
    const uint32_t length = stream->GetSize();
    int result = 1;
    // The length is compared first, so a file that is too large leaves the buffer untouched.
    if (length > capacity)
        result = -1;
    else if (length != 0 && !data)
        result = 0; // the stream reported why
    else
    {
        if (length != 0)
            std::memcpy(buffer, data, length);
        size = length;
    }
    // Gives back the reference from VFS_OpenFile in every case, and only after the copy, because
    // the data belongs to the stream.
    VFS_CloseFile(stream);
    return result;
}

} // namespace

int VFS_ReadFile(const char* name, void* buffer, uint32_t capacity, uint32_t& size)
{
    size = 0;
    // A null buffer is allowed with capacity 0; the call then gives 1 for an empty file and -1 for
    // one with contents.
    if (!name || (!buffer && capacity != 0))
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
        return 0;
    }
    if (LogOn())
        VFS_Log("[I] Read file (%s)", name);
    // The search of VFS_OpenFile: what is not a disk file, or not one of the disk places searched
    // here, goes through the stream it opens.
    const auto throughStream = [&] { return ReadStream(VFS_OpenFile(name, VFS_OPEN_EXISTING), buffer, capacity, size); };
    // VFS_OpenFile refuses the name again and reports it, so the error is the same from both
    // calls.
    if (!VFS_IsAbsoluteFileName(name) && HasParentComponent(name))
        return throughStream();
    // An open stream or a memory file takes precedence over the disk, so reading the disk here
    // would give other bytes than VFS_OpenFile.
    if (FindOpenStream(name) || FindMemoryFile(name))
        return throughStream();
    LibraryState& s = State();
    std::string searched;
    IResourceFile* archive = nullptr;
    VFSR_NODEHDR* node = nullptr;
    if (s.resourceFirst && SearchArchives(name, searched, archive, node))
        return throughStream();
    // Failed becomes 0 because ReadDiskFile has already reported it. Missing does not get this
    // far.
    const auto answer = [](DiskRead read) { return read == DiskRead::Read ? 1 : read == DiskRead::Larger ? -1 : 0; };
    if (s.useRootPath && !s.rootPaths.empty() && !VFS_IsAbsoluteFileName(name))
    {
        for (char* root : s.rootPaths)
        {
            const std::string joined = JoinRoot(root, name);
            if (FindOpenStream(joined.c_str()))
                return throughStream();
            const DiskRead read = ReadDiskFile(joined.c_str(), buffer, capacity, size);
            // A file that is too large or unreadable also ends the search: falling through to a
            // later root would return a different file.
            if (read != DiskRead::Missing)
                return answer(read);
        }
    }
    const DiskRead read = ReadDiskFile(name, buffer, capacity, size);
    if (read != DiskRead::Missing)
        return answer(read);
    // Archives searched after the disk, and the error of a name found nowhere.
    return throughStream();
}

int VFS_GetDiskPath(const char* name, char* dest, uint32_t size)
{
    if (!name || !dest || size == 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
    // From here on a failure leaves an empty string in dest.
    dest[0] = '\0';
    const bool absolute = VFS_IsAbsoluteFileName(name) != 0;
    if (!absolute && HasParentComponent(name))
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    // stat follows links, so a link to a regular file counts; folders, pipes and devices do not.
    // An empty path counts as nothing there.
    auto regular = [](const std::string& path)
    {
        struct stat st;
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    LibraryState& s = State();
    std::string found;
    if (s.useRootPath && !absolute)
        for (char* root : s.rootPaths)
        {
            std::string disk = DiskPath(JoinRoot(root, name).c_str());
            if (regular(disk))
            {
                found = disk;
                break;
            }
        }
    // Reached with nothing found for absolute names, with roots switched off, or when no root has
    // the file.
    if (found.empty())
    {
        std::string disk = DiskPath(name);
        if (regular(disk))
            found = disk;
    }
    if (found.empty())
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    // The terminator needs a byte too: a path of 10 characters fits only when size is at least 11.
    if (found.size() >= size)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
    std::memcpy(dest, found.c_str(), found.size() + 1);
    return 1;
}

IFileStream* VFS_CreateFile(const char* name, uint32_t flags)
{
    if (!name)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file (%s)", name);
    if (!VFS_IsAbsoluteFileName(name) && HasParentComponent(name))
    {
        VFS_Error(VFS_ERROR_NOT_FOUND, name);
        return nullptr;
    }
    // Unlike VFS_OpenFile, an open stream is not shared here: creating over a file in use is
    // refused.
    if (FindOpenStream(name))
    {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return nullptr;
    }
    LibraryState& s = State();
    std::string path = name;
    if (s.useRootPath && !s.rootPaths.empty() && !VFS_IsAbsoluteFileName(name))
    {
        // The index was valid when it was set, but roots may have been removed since.
        if (s.primaryRootPath >= s.rootPaths.size())
        {
            VFS_Error(VFS_ERROR_ROOT_PATH_NOT_VALID, name);
            return nullptr;
        }
        path = JoinRoot(s.rootPaths[s.primaryRootPath], name);
        // The name was checked as given above; the joined path catches the same file opened
        // through its root.
        if (FindOpenStream(path.c_str()))
        {
            VFS_Error(VFS_ERROR_IN_USE, path.c_str());
            return nullptr;
        }
    }
    bool readOnly = false;
    // Write access is added whatever the caller passed, and a stream that still comes out
    // read-only is dropped below.
    IFileStream* f = OpenStandartFile(path.c_str(), flags | VFS_OPEN_WRITE, &readOnly);
    if (!f)
        return nullptr;
    if (readOnly)
    {
        f->Release();
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, path.c_str());
        return nullptr;
    }
    return Append(f);
}

IFileStream* VFS_CreateFileInMem(const char* name, uint32_t)
{
    if (!name)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file in memory (%s)", name);
    if (FindOpenStream(name))
    {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return nullptr;
    }
    // False asks for a new memory file, where VFS_OpenFile passes true for one that exists.
    return Append(OpenMemoryFile(name, false));
}

IFileStream* VFS_CreateFileInArchive(const char* name, const char* archivePath, uint32_t flags)
{
    if (!name || !archivePath)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    VFS_Log("[I] Create file in archive (%s), archive(%s)", name, archivePath);
    if (FindOpenStream(name))
    {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return nullptr;
    }
    // The archive must already have been added with VFS_AddResourceFile; it is not opened from
    // here.
    IResourceFile* a = FindArchive(archivePath);
    if (!a)
    {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, archivePath);
        return nullptr;
    }
    bool readOnly = true;
    // There is no node yet, so null is passed with the new entry's name.
    IFileStream* f = OpenArchiveFile(a, nullptr, name, flags | VFS_OPEN_WRITE, &readOnly);
    if (!f)
        return nullptr;
    if (readOnly)
    {
        f->Release();
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, name);
        return nullptr;
    }
    return Append(f);
}

int VFS_CloseFile(IFileStream* stream)
{
    // An unlisted stream is refused before any of its members is used, so one already closed for
    // the last time gives an error.
    if (!stream || !IsOpenStream(stream))
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    int ok = 1;
    // Only the last reference finishes the file. For a name opened twice, the first close merely
    // lowers the count from 2 to 1 and returns 1.
    if (stream->GetRefCount() == 1)
    {
        RemoveOpenStream(stream);
        VFS_Log("[I] Close file (%s)", stream->GetName() ? stream->GetName() : "");
        // A written file that cannot be put in place is reported (the old file stays).
        ok = FinishStream(stream);
    }
    stream->Release();
    return ok;
}

int VFS_CloseAllFiles()
{
    LibraryState& s = State();
    std::vector<IFileStream*> streams;
    // The shared list is emptied before any stream is destroyed, so it never holds a dead pointer
    // and the loop runs over a private copy.
    streams.swap(s.openStreams);
    for (IFileStream* f : streams)
    {
        // Releases every reference, including those callers still hold, so their stream pointers
        // are invalid afterwards.
        while (f->Release() != 0)
        {
        }
    }
    return 1;
}
