// Resource archives: building, adding files and folders, extraction, header and node table.
#include "ResourceImpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>
#include <zlib.h>

using namespace resvault;

namespace
{
// The limit itself still takes the whole-buffer path: 4095999 bytes are handled in one piece,
// 4096000 in chunks.
constexpr uint32_t kStreamThreshold = 4095999; // larger files are added and extracted in chunks
constexpr uint32_t kInputChunk = 524288;
constexpr uint32_t kOutputWindow = 1024000;
const char* const kDefaultDescription = "VFSR resource archive";

// Works in 64 bits because a size near 4 GB times 100 does not fit in 32. 524288 of 5000000 gives
// 10; a total of zero counts as complete, and the result never passes 100.
uint8_t Percent(uint64_t done, uint64_t total)
{
    if (!total)
        return 100;
    uint64_t p = done * 100 / total;
    return static_cast<uint8_t>(p > 100 ? 100 : p);
}

// Our own small generator for temporary names (exclusive creation makes the choice safe).
uint32_t NextRandom()
{
    // Seeded once, at the first call, from the time and the process id, so processes started in
    // the same second are likely to begin differently.
    static uint32_t seed =
        static_cast<uint32_t>(std::time(nullptr)) ^ (static_cast<uint32_t>(::getpid()) << 16);
    seed = seed * 214013u + 2531011u;
    // Returns 0 to 32767 from the upper bits, since the low bits of such a generator repeat after
    // short periods.
    return (seed >> 16) & 0x7FFF;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Header and node table
// ---------------------------------------------------------------------------------------------

bool IResourceFile::Impl::WriteHeaderTo(IResourceFile& a, VFS_AtomicFile& out, uint32_t nodeCount)
{
    uint8_t h[VFSR_HEADER_SIZE] = {};
    std::memcpy(h, "VFSR", 4);
    PutLE32(h + 4, 2);
    PutLE32(h + 8, VFSR_HEADER_SIZE);
    const char* desc = a.m_Desc ? a.m_Desc : kDefaultDescription;
    // At most 254 bytes are copied, to positions 12 to 265. The array starts zeroed, so bytes 266
    // and 267 stay zero and the description is terminated even when it was cut.
    size_t n = std::min<size_t>(std::strlen(desc), 254);
    std::memcpy(h + 12, desc, n);
    PutLE32(h + 268, nodeCount);
    // An archive without nodes holds nothing enciphered and so no key word.
    PutLE32(h + 272, (a.m_Cipher && nodeCount) ? a.m_Cipher->GetKeyWord() : 0);
    // Leaves the file position just behind the header, so a caller that goes on using the file has
    // to restore its own.
    return fseeko(out.GetFile(), 0, SEEK_SET) == 0 && out.Write(h, sizeof(h));
}

// Serialises the nodes into one block, compresses it and writes it at tableOffset, followed by 8
// bytes with the raw and the packed size. Entry i of offsets belongs to entry i of nodes and is
// written in place of the node's own offset field, so both vectors need the same length.
bool IResourceFile::Impl::WriteTableTo(IResourceFile& a, VFS_AtomicFile& out, const std::vector<VFSR_NODEHDR*>& nodes,
                                       const std::vector<uint32_t>& offsets, uint32_t tableOffset)
{
    // Summed in 64 bits so that the check below can see a total too large for the 32-bit size in
    // the trailer. A record takes 32 bytes plus the name with its terminator: a.txt has nameLength
    // 6 and needs 38.
    uint64_t R = 0;
    for (const VFSR_NODEHDR* n : nodes)
        R += 32 + n->nameLength;
    if (R > 0xFFFFFFFFull)
        return a.ThrowError(VFSR_ERR_NO_MEM, a.m_Path) != 0;
    std::vector<uint8_t> table(static_cast<size_t>(R), 0);
    size_t pos = 0;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const VFSR_NODEHDR* n = nodes[i];
        uint8_t* r = table.data() + pos;
        PutLE32(r, offsets[i]);
        PutLE32(r + 4, n->storedSize);
        PutLE32(r + 8, n->realSize);
        PutLE32(r + 12, n->parentId);
        PutLE32(r + 16, n->folderId);
        PutLE16(r + 20, n->flags);
        PutLE16(r + 22, n->level);
        PutLE32(r + 24, n->nameLength);
        PutLE32(r + 28, n->hash);
        // Without a name pointer the bytes stay zero, and pos still moves on by nameLength, so the
        // following records keep their places.
        if (n->nameLength && n->name)
            std::memcpy(r + 32, n->name, n->nameLength);
        pos += 32 + n->nameLength;
    }
    // Holds the capacity of the buffer until compress2 replaces it with the packed size. At least
    // compressBound bytes are provided, so the buffer cannot turn out too small.
    uLongf P =
        std::max<uLongf>(static_cast<uLongf>(R + R * 10 / 100 + 12), compressBound(static_cast<uLong>(R)));
    std::vector<uint8_t> packed(P);
    int z = compress2(packed.data(), &P, table.data(), static_cast<uLong>(R), Z_DEFAULT_COMPRESSION);
    if (z != Z_OK)
    {
        a.m_LastZError = z;
        return a.ThrowError(VFSR_ERR_COMPRESS, a.m_Path) != 0;
    }
    uint8_t trailer[8];
    PutLE32(trailer, static_cast<uint32_t>(R));
    PutLE32(trailer + 4, static_cast<uint32_t>(P));
    if (fseeko(out.GetFile(), tableOffset, SEEK_SET) != 0 || !out.Write(packed.data(), P) ||
        !out.Write(trailer, 8))
        return a.ThrowError(VFSR_ERR_WRITE, a.m_Path) != 0;
    // Makes the two sizes the last 8 bytes of the file: with the table at 1000 and 300 packed
    // bytes the length becomes 1308. A longer earlier table would otherwise leave its tail behind
    // them.
    if (!TruncateFile(out.GetFile(), int64_t(tableOffset) + int64_t(P) + 8))
    {
        // The table must not be lost behind stale bytes: the file is not usable.
        out.SetFailed(errno);
        return a.ThrowError(VFSR_ERR_WRITE, a.m_Path) != 0;
    }
    return true;
}

// Rewrites the header in the work file for the present number of nodes. It returns 1 without
// writing when there is no work file.
int IResourceFile::WriteHeader()
{
    FILE* f = Impl::File(*this);
    if (!f || !m_Work)
        return 1;
    uint32_t count = Impl::CountNodes(*this);
    // Set before the first change, so the work file counts as touched even if a step below fails.
    m_WorkDirty = 1;
    if (!count)
    {
        // With no nodes left, data and table are cut away and only the header remains; the cipher
        // goes too, as nothing is left that it applies to.
        if (!TruncateFile(f, VFSR_HEADER_SIZE))
        {
            m_Work->SetFailed(errno);
            return ThrowError(VFSR_ERR_WRITE, m_Path);
        }
        delete m_Cipher;
        m_Cipher = nullptr;
    }
    bool ok = Impl::WriteHeaderTo(*this, *m_Work, count);
    // Writing the header moved the real file position, so it is put back to the one the class
    // tracks in m_FilePos.
    fseeko(f, static_cast<off_t>(m_FilePos), SEEK_SET);
    m_LastIo = 0;
    return ok ? 1 : ThrowError(VFSR_ERR_WRITE, m_Path);
}

// Writes the node table from the linked list, in list order. An archive without nodes gets no
// table, and that counts as success.
int IResourceFile::WriteElmHeader()
{
    FILE* f = Impl::File(*this);
    if (!f || !m_First || !m_Work)
        return 1;
    std::vector<VFSR_NODEHDR*> nodes;
    std::vector<uint32_t> offsets;
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        nodes.push_back(n);
        offsets.push_back(n->offset);
    }
    m_WorkDirty = 1;
    // The table goes where AddFile would put the data of the next file, so it has to be written
    // again after files are added.
    bool ok = Impl::WriteTableTo(*this, *m_Work, nodes, offsets, Impl::DataEnd(*this));
    fseeko(f, static_cast<off_t>(m_FilePos), SEEK_SET);
    m_LastIo = 0;
    return ok ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Building blocks
// ---------------------------------------------------------------------------------------------

uint32_t IResourceFile::CreateDirID()
{
    if (!m_First)
        return 0;
    std::unordered_set<uint32_t> used;
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        // File nodes carry the no-folder value, which is not an id and must not block one.
        if (n->folderId != VFSR_NO_FOLDER_ID)
            used.insert(n->folderId);
    }
    // Starts behind the last id given out rather than at 0, which avoids stepping over the used
    // ones each time: with 0 and 1 used and the hint at 0, the result is 2 and the hint becomes 3.
    uint32_t id = m_DirIdHint;
    for (uint32_t tries = 0; tries < 0x7FFFFFFFu; ++tries, ++id)
    {
        // Values from VFSR_DIR_NOT_FOUND upward are never given out, since the lookups use it as
        // their failure result; the search goes on from 0.
        if (id >= VFSR_DIR_NOT_FOUND)
            id = 0;
        if (!used.count(id))
        {
            m_DirIdHint = id + 1;
            return id;
        }
    }
    return ThrowError(VFSR_ERR_UNDEFINED, "CreateDirID() -> Max iterations exceeded!");
}

// Creates an empty file whose name replaces everything from the first dot of the file name:
// data\pack.vfs can become data\pack.$kd. The file stays on disk for the caller to use and remove.
// The buffer needs up to 5 bytes more than a non-empty source's length, and 9 for an empty source.
// On failure the result is null and a given buffer holds an empty text.
char* IResourceFile::GetTempFile(const char* source, char* buffer)
{
    if (!buffer)
        return nullptr;
    if (!source)
    {
        buffer[0] = '\0';
        return nullptr;
    }
    std::string base = *source ? source : "temp";
    size_t lastSep = base.find_last_of("\\/");
    // The search starts behind the last separator, so a dot in a folder name does not cut the path
    // there.
    size_t dot = base.find('.', lastSep == std::string::npos ? 0 : lastSep + 1);
    if (dot == std::string::npos)
    {
        dot = base.size();
        base += '.';
    }
    base.resize(dot + 1);
    for (int attempt = 0; attempt < 65536; ++attempt)
    {
        std::string name = base + '$' + char('a' + NextRandom() % 25) + char('a' + NextRandom() % 25);
        // Exclusive creation tests and claims the name in one step, so two writers cannot both get
        // it.
        int fd = ::open(DiskPath(name.c_str()).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0)
        {
            ::close(fd);
            std::memcpy(buffer, name.c_str(), name.size() + 1);
            return buffer;
        }
        // Only a taken name is worth another try; a missing folder or a refused permission would
        // fail the same way each time.
        if (errno != EEXIST)
            break;
    }
    buffer[0] = '\0';
    return nullptr;
}

// Appends the node at the end of the list, which owns it from here on; DeleteNode frees it
// together with its name.
void IResourceFile::AddNode(VFSR_NODEHDR* node)
{
    if (!node)
        return;
    node->next = nullptr;
    node->prev = m_Last;
    if (m_Last)
        m_Last->next = node;
    else
        m_First = node;
    m_Last = node;
}

// Unlinks and frees a node. Node and name are released with free, so both must come from
// malloc-style allocation, as DupString provides.
void IResourceFile::DeleteNode(VFSR_NODEHDR* node)
{
    if (!node)
        return;
    if (node->prev)
        node->prev->next = node->next;
    else if (m_First == node)
        m_First = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else if (m_Last == node)
        m_Last = node->prev;
    // CreateFileA compares against this pointer to decide on rewriting in place, so it must not
    // outlive the node.
    if (m_LastFile == node)
        m_LastFile = nullptr;
    std::free(node->name);
    std::free(node);
}

// ---------------------------------------------------------------------------------------------
// Creating and editing
// ---------------------------------------------------------------------------------------------

int IResourceFile::CreateResource(const char* path)
{
    // Whatever archive the object held is closed first, so its state does not mix with the new
    // one.
    CloseResource();
    m_LastError = 0;
    m_LastZError = 0;
    if (!path || !*path)
        return ThrowError(VFSR_ERR_CREATE_FILE, path);
    // The new archive is written beside the path and replaces what is there only when closed
    // complete.
    m_Work = new VFS_AtomicFile();
    if (!m_Work->Open(DiskPath(path).c_str()))
    {
        // Undoes the partial setup, so a failed call does not leave a half-open object.
        Impl::Release(*this);
        return ThrowError(VFSR_ERR_CREATE_FILE, path);
    }
    m_File = m_Work->GetFile();
    m_Path = DupString(path);
    if (!m_Path)
    {
        Impl::Release(*this);
        return ThrowError(VFSR_ERR_NO_MEM, path);
    }
    m_Opened = 1;
    m_ReadOnly = 0;
    m_Modified = 1;
    m_WorkDirty = 1;
    m_FilePos = 0;
    m_LastIo = 0;
    return 1;
}

// Replaces the text kept for the header. DupString gives null for an empty text, so setting an
// empty description brings back the default one. A longer text is kept whole here and cut to 254
// bytes only when the header is written.
int IResourceFile::SetDescription(const char* text)
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    if (!text)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    std::free(m_Desc);
    m_Desc = DupString(text);
    m_Modified = 1;
    return 1;
}

// Creates the folder and any missing parents, one node for each. A folder that already exists is a
// success, which lets PlaceNode call this without testing first.
int IResourceFile::CreateDirectoryA(const char* path)
{
    // A negative result means the work may go on; anything else is the value to return at once.
    int refused = Impl::Refuse(*this, true);
    if (refused >= 0)
        return refused;
    if (!path)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (IsDirectory(path) && GetDirNumber(path) != VFSR_NO_FOLDER_ID)
        return 1;
    std::vector<std::string> comps;
    std::string comp;
    for (const char* p = path;; ++p)
    {
        if (*p == '\\' || *p == '/' || !*p)
        {
            if (!comp.empty())
                comps.push_back(comp);
            comp.clear();
            if (!*p)
                break;
        }
        else
        {
            comp += *p;
        }
    }
    if (comps.empty())
        return ThrowError(VFSR_ERR_CREATE_DIR, path);
    const char sep = State().separator;
    uint32_t parent = VFSR_ROOT_ID;
    std::string sofar;
    size_t i = 0;
    // Walks down the folders that exist and stops at the first missing one; here VFSR_ROOT_ID
    // means not found. For a\b\c with only a present, i stops at 1, parent is the id of a and
    // sofar is "a".
    for (; i < comps.size(); ++i)
    {
        uint32_t id = FindSubDir(comps[i].c_str(), parent);
        if (id == VFSR_ROOT_ID)
            break;
        if (i)
            sofar += sep;
        sofar += comps[i];
        parent = id;
    }
    // Continues with the same i, parent and sofar, so the first new folder is attached to the
    // deepest existing one.
    for (; i < comps.size(); ++i)
    {
        if (!sofar.empty())
            sofar += sep;
        sofar += comps[i];
        VFSR_NODEHDR* n = Impl::NewNode();
        char* name = n ? DupString(comps[i].c_str()) : nullptr;
        if (!n || !name)
        {
            std::free(n);
            return ThrowError(VFSR_ERR_NO_MEM, path);
        }
        uint32_t id = CreateDirID();
        n->level = VFSR_FOLDER_LEVEL;
        n->flags = VFSR_FLAG_FOLDER;
        n->folderId = id;
        n->parentId = parent;
        n->name = name;
        // The length includes the terminator: maps is stored as 5. The node table copies exactly
        // this many bytes.
        n->nameLength = static_cast<uint32_t>(comps[i].size() + 1);
        // The hash covers the full path down to this folder, not just its own name: a\b and then
        // a\b\c in the example above.
        n->hash = VFS_GetStringLowerCRC(sofar.c_str());
        // Must come before the next round, because CreateDirID sees only ids that are in the list.
        AddNode(n);
        parent = id;
    }
    m_Modified = 1;
    return 1;
}

namespace
{
// Sets the new node's parent and name from an archive path, creating missing folders.
bool PlaceNode(IResourceFile& a, VFSR_NODEHDR* n, const char* archivePath)
{
    // On a false result the node still belongs to the caller, who discards it; folders created on
    // the way stay in the archive.
    std::string folder, name;
    IResourceFile::Impl::SplitPath(archivePath, folder, name);
    if (name.empty())
    {
        a.ThrowError(VFSR_ERR_NO_MEM, archivePath);
        return false;
    }
    n->parentId = VFSR_ROOT_ID;
    if (!folder.empty())
    {
        if (!a.CreateDirectoryA(folder.c_str()))
            return false;
        // CreateDirectoryA returns only success, so the id of the folder has to be looked up
        // afterwards.
        n->parentId = IResourceFile::Impl::DirIdByNames(a, folder.c_str());
        if (n->parentId == VFSR_DIR_NOT_FOUND)
        {
            a.ThrowError(VFSR_ERR_CREATE_DIR, folder.c_str());
            return false;
        }
    }
    n->name = DupString(name.c_str());
    if (!n->name)
    {
        a.ThrowError(VFSR_ERR_NO_MEM, archivePath);
        return false;
    }
    n->nameLength = static_cast<uint32_t>(name.size() + 1);
    return true;
}

// For nodes that were never added to the list; a node in the list must go through DeleteNode,
// which repairs the links. A missing name is fine.
void DiscardNode(VFSR_NODEHDR* n)
{
    if (n)
        std::free(n->name);
    std::free(n);
}
} // namespace

// Appends a disk file to the archive. Level 0 stores it plain, 1 to 9 compress it and -1 stands
// for 6. The node joins the list only after its data was written, so after a failure no node
// refers to the bytes already written.
int IResourceFile::AddFile(const char* diskPath, const char* archivePath, int level)
{
    if (!archivePath || !diskPath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    int refused = Impl::Refuse(*this, false);
    if (refused >= 0)
        return refused;
    if (GetFile(archivePath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, archivePath);
    // A file and a folder cannot share a path, so the name is looked up among the folders as well.
    if (IsDirectory(archivePath) || Impl::DirIdByNames(*this, archivePath) != VFSR_DIR_NOT_FOUND)
        return ThrowError(VFSR_ERR_DIR_EXISTS, archivePath);
    if (level == -1)
        level = 6;
    if (level < 0 || level > 9)
    {
        m_LastZError = Z_STREAM_ERROR;
        return ThrowError(VFSR_ERR_COMPRESS, archivePath);
    }

    FILE* in = DiskOpen(diskPath, "rb");
    if (!in)
        return ThrowError(VFSR_ERR_OPEN_FILE, diskPath);
    int64_t length = FileLength(in);
    const uint32_t offset = Impl::DataEnd(*this);
    // Sizes are kept in 32-bit fields, so a longer file is refused before anything is written.
    if (length < 0 || length > 0xFFFFFFFFll)
    {
        std::fclose(in);
        return ThrowError(VFSR_ERR_READ, diskPath);
    }

    VFSR_NODEHDR* n = Impl::NewNode();
    if (!n)
    {
        std::fclose(in);
        return ThrowError(VFSR_ERR_NO_MEM, archivePath);
    }
    n->folderId = VFSR_NO_FOLDER_ID;
    n->flags = VFSR_FLAG_FILE;
    n->hash = VFS_GetStringLowerCRC(archivePath);
    if (!PlaceNode(*this, n, archivePath))
    {
        std::fclose(in);
        DiscardNode(n);
        return 0;
    }
    n->offset = offset;
    // Releases what the function still owns, the input file and the unlinked node, so it may be
    // used only before AddNode.
    auto fail = [&](int code, const char* detail)
    {
        std::fclose(in);
        DiscardNode(n);
        return ThrowError(code, detail);
    };

    uint64_t stored = 0;
    if (length == 0)
    {
        n->level = 0;
    }
    else
    {
        if (!FSeek(offset, 0))
            return fail(VFSR_ERR_WRITE, m_Path);
        const uint32_t len = static_cast<uint32_t>(length);
        // Large files are compressed piece by piece, so memory use stays at the two buffers
        // whatever the size.
        if (len > kStreamThreshold && level != 0)
        {
            z_stream zs{};
            int z = deflateInit(&zs, level);
            if (z != Z_OK)
            {
                m_LastZError = z;
                return fail(VFSR_ERR_COMPRESS, archivePath);
            }
            std::vector<uint8_t> chunk(kInputChunk), window(kOutputWindow);
            uint64_t done = 0;
            bool ok = true;
            int code = 0;
            const char* detail = nullptr;
            zs.next_out = window.data();
            zs.avail_out = kOutputWindow;
            bool finished = false;
            while (ok && !finished)
            {
                // 5000000 bytes are read as nine chunks of 524288 and a last one of 281408, which
                // is passed on with Z_FINISH.
                uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kInputChunk, len - done));
                if (want && std::fread(chunk.data(), 1, want, in) != want)
                {
                    ok = false;
                    code = VFSR_ERR_READ;
                    detail = diskPath;
                    break;
                }
                done += want;
                const int flush = done == len ? Z_FINISH : Z_NO_FLUSH;
                zs.next_in = chunk.data();
                zs.avail_in = want;
                // Repeats until the chunk is used up or, after Z_FINISH, until the stream has
                // ended, since one call stops when the output window is full.
                for (;;)
                {
                    z = deflate(&zs, flush);
                    if (z == Z_STREAM_ERROR)
                    {
                        ok = false;
                        m_LastZError = z;
                        code = VFSR_ERR_COMPRESS;
                        detail = archivePath;
                        break;
                    }
                    // The window is carried over from chunk to chunk and written only when full or
                    // at the end, so small outputs do not each cause a write.
                    if (zs.avail_out == 0 || z == Z_STREAM_END)
                    {
                        // The output window is full (or the stream is done): write it out.
                        uint32_t have = kOutputWindow - zs.avail_out;
                        if (!Impl::Write(*this, window.data(), have))
                        {
                            ok = false;
                            code = VFSR_ERR_WRITE;
                            detail = "resource 1024000 bytes";
                            break;
                        }
                        stored += have;
                        zs.next_out = window.data();
                        zs.avail_out = kOutputWindow;
                    }
                    if (z == Z_STREAM_END)
                    {
                        finished = true;
                        break;
                    }
                    if (flush == Z_NO_FLUSH && zs.avail_in == 0)
                        break;
                }
                if (m_StatusHandler)
                    m_StatusHandler(diskPath, archivePath, Percent(done, len), m_StatusData);
            }
            // Errors inside the loop are only recorded, so this single call frees the zlib state
            // before the failure is returned.
            deflateEnd(&zs);
            if (!ok)
                return fail(code, detail);
        }
        else if (len > kStreamThreshold)
        {
            std::vector<uint8_t> chunk(kOutputWindow);
            uint64_t done = 0;
            while (done < len)
            {
                uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kOutputWindow, len - done));
                if (std::fread(chunk.data(), 1, want, in) != want)
                    return fail(VFSR_ERR_READ, diskPath);
                if (!Impl::Write(*this, chunk.data(), want))
                    return fail(VFSR_ERR_WRITE, m_Path);
                done += want;
                if (m_StatusHandler)
                    m_StatusHandler(diskPath, archivePath, Percent(done, len), m_StatusData);
            }
            stored = len;
        }
        else
        {
            std::vector<uint8_t> data(len);
            if (std::fread(data.data(), 1, len, in) != len)
                return fail(VFSR_ERR_READ, diskPath);
            if (level)
            {
                // Capacity on entry, packed length after compress2; the larger of the two
                // estimates is used so the result fits even if the data does not shrink.
                uLongf outLen = std::max<uLongf>(len + len * 5 / 100 + 12, compressBound(len));
                std::vector<uint8_t> packed(outLen);
                int z = compress2(packed.data(), &outLen, data.data(), len, level);
                if (z != Z_OK)
                {
                    m_LastZError = z;
                    return fail(VFSR_ERR_COMPRESS, archivePath);
                }
                if (!Impl::Write(*this, packed.data(), outLen))
                    return fail(VFSR_ERR_WRITE, m_Path);
                stored = outLen;
            }
            else
            {
                if (!Impl::Write(*this, data.data(), len))
                    return fail(VFSR_ERR_WRITE, m_Path);
                stored = len;
            }
            if (m_StatusHandler)
                m_StatusHandler(diskPath, archivePath, 100, m_StatusData);
        }
        // Checked only now because the compressed size is not known earlier. The node is not in
        // the list yet, so a refused file does not become part of the archive.
        if (uint64_t(offset) + stored > 0xFFFFFFF0ull)
            return fail(VFSR_ERR_WRITE, "archive larger than 4 GB");
        // The level also tells extraction how to read the data: 0 means plain, anything else means
        // a zlib stream.
        n->level = static_cast<uint16_t>(level);
        n->realSize = len;
        n->storedSize = static_cast<uint32_t>(stored);
    }
    std::fclose(in);
    AddNode(n);
    // Lets a later CreateFileA for the same path overwrite this data in place.
    m_LastFile = n;
    m_Modified = 1;
    return 1;
}

// Adds the files of a disk folder and, with recurse, those of its subfolders. A null or empty
// archiveFolder puts them at the root. It stops at the first failure, and files added before that
// stay.
int IResourceFile::AddDirectory(const char* diskFolder, const char* archiveFolder, int level, int recurse)
{
    if (!diskFolder)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    std::vector<VFS_DirEntry> entries;
    if (!ListDiskFolder(diskFolder, entries))
        return ThrowError(VFSR_ERR_OPEN_DIR, diskFolder);
    // Sorting by bytes makes the order in the archive independent of the order in which the disk
    // lists its entries.
    std::sort(entries.begin(), entries.end(),
              [](const VFS_DirEntry& a, const VFS_DirEntry& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const VFS_DirEntry& e : entries)
    {
        std::string archivePath = (archiveFolder && *archiveFolder)
                                      ? std::string(archiveFolder) + '\\' + e.name
                                      : std::string(e.name);
        std::string disk = std::string(diskFolder) + '\\' + e.name;
        if (e.attributes & VFS_ATTR_DIRECTORY)
        {
            // Only files are added, and folder nodes arise from their paths, so a subfolder
            // without files leaves no trace in the archive.
            if (recurse && !AddDirectory(disk.c_str(), archivePath.c_str(), level, recurse))
                return 0;
        }
        else if (!AddFile(disk.c_str(), archivePath.c_str(), level))
        {
            return 0;
        }
    }
    return 1;
}

// Adds a file of the given number of zero bytes, stored plain. A size of zero or an empty path
// returns 0 without reporting an error.
int IResourceFile::CreateFileA(const char* archivePath, uint32_t size)
{
    if (!archivePath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!size || !*archivePath)
        return 0;
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (GetFile(archivePath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, archivePath);
    // A scratch file beside the archive, never put in place: a killed process leaves it where
    // the next writer of the archive removes it.
    VFS_AtomicFile scratch;
    if (!scratch.Open(DiskPath(m_Path).c_str()))
        return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
    // The block is capped at 1 MiB however large the file is: 2500000 bytes are written as
    // 1048576, 1048576 and 402848.
    std::vector<uint8_t> zeros(std::min<uint32_t>(size, 1 << 20), 0);
    bool ok = true;
    for (uint32_t left = size; left && ok;)
    {
        uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(zeros.size()));
        ok = scratch.Write(zeros.data(), n);
        left -= n;
    }
    // AddFile opens the scratch file a second time by its path and would miss whatever is still in
    // this stream's buffer.
    if (!ok || std::fflush(scratch.GetFile()) != 0)
        return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
    return AddFile(scratch.GetTempPath(), archivePath, 0);
}

// Stores a memory block under the path, plain and without compression, replacing a file of that
// name. A size of zero returns 0 and leaves an existing file alone.
int IResourceFile::CreateFileA(const char* archivePath, const void* data, uint32_t size)
{
    if (!archivePath || !data)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    if (!size)
        return 0;
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    VFSR_NODEHDR* existing = GetFile(archivePath);
    // Only the file added last may change size where it is, as no later file's data follows it:
    // 100 bytes can grow to 300 without touching another file.
    if (existing && existing == m_LastFile)
    {
        // The last file's data is rewritten in place; it is stored plain from now on.
        if (!FSeek(existing->offset, 0) || !Impl::Write(*this, data, size))
            return ThrowError(VFSR_ERR_WRITE, m_Path);
        existing->storedSize = existing->realSize = size;
        existing->level = 0;
        // The new bytes are not enciphered, and with the flag left on, extraction would run them
        // through the cipher.
        existing->flags = static_cast<uint16_t>(existing->flags & ~VFSR_FLAG_ENCIPHERED);
        m_Modified = 1;
        return 1;
    }
    // Any other file may have data behind it, so it is removed and the new content is appended as
    // a new node.
    if (existing && !RemoveFile(archivePath))
        return 0;
    VFSR_NODEHDR* n = Impl::NewNode();
    if (!n)
        return ThrowError(VFSR_ERR_NO_MEM, archivePath);
    n->level = 0;
    n->flags = VFSR_FLAG_FILE;
    n->folderId = VFSR_NO_FOLDER_ID;
    n->hash = VFS_GetStringLowerCRC(archivePath);
    if (!PlaceNode(*this, n, archivePath))
    {
        DiscardNode(n);
        return 0;
    }
    uint32_t offset = Impl::DataEnd(*this);
    // The size is known here, so the 32-bit limit is tested before anything is written; the order
    // of the conditions ensures that.
    if (uint64_t(offset) + size > 0xFFFFFFF0ull || !FSeek(offset, 0) || !Impl::Write(*this, data, size))
    {
        DiscardNode(n);
        return ThrowError(VFSR_ERR_WRITE, m_Path);
    }
    n->offset = offset;
    n->storedSize = n->realSize = size;
    AddNode(n);
    m_LastFile = n;
    m_Modified = 1;
    return 1;
}

// Writes one archived file to disk in one of four ways: nothing for an empty one, inflating in
// chunks, copying in chunks, or through memory for sizes up to the threshold. All of them end at
// the same Commit, so an empty file also produces its target.
int IResourceFile::ExtractFile_ToFile(const char* archivePath, const char* diskPath)
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    VFSR_NODEHDR* n = (archivePath && m_First) ? GetFile(archivePath) : nullptr;
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, archivePath);
    if (!diskPath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    // The output goes to a new file beside the target that replaces it only when complete.
    VFS_AtomicFile file;
    if (!file.Open(DiskPath(diskPath).c_str()))
        return ThrowError(VFSR_ERR_CREATE_FILE, diskPath);
    // Drops the partial output before reporting, so what was at the target path stays as it was.
    auto fail = [&](int code, const char* detail)
    {
        file.Discard();
        return ThrowError(code, detail);
    };
    const bool compressed = n->level != 0;
    if (n->storedSize == 0)
    {
        // nothing to write
    }
    else if (n->realSize > kStreamThreshold && compressed)
    {
        z_stream zs{};
        int z = inflateInit(&zs);
        if (z != Z_OK)
        {
            m_LastZError = z;
            return fail(VFSR_ERR_DECOMPRESS, archivePath);
        }
        if (!FSeek(n->offset, 0))
        {
            inflateEnd(&zs);
            return fail(VFSR_ERR_READ, m_Path);
        }
        std::vector<uint8_t> chunk(kInputChunk), window(kOutputWindow);
        uint64_t read = 0, written = 0;
        bool first = true, ended = false;
        int code = 0;
        const char* detail = nullptr;
        while (read < n->storedSize && !ended && !code)
        {
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kInputChunk, n->storedSize - read));
            if (!FRead(chunk.data(), want))
            {
                code = VFSR_ERR_READ;
                detail = m_Path;
                break;
            }
            // Only the start of the stored data is enciphered, so the first chunk alone is
            // deciphered, and this must happen before inflate sees it.
            if (first && (n->flags & VFSR_FLAG_ENCIPHERED))
            {
                if (!Impl::DecipherHead(*this, n, chunk.data(), want))
                {
                    inflateEnd(&zs);
                    file.Discard();
                    return 0;
                }
            }
            first = false;
            read += want;
            zs.next_in = chunk.data();
            zs.avail_in = want;
            // One chunk can expand to more than a window, so the window is emptied after each call
            // until the input is used up.
            while (zs.avail_in && !ended)
            {
                zs.next_out = window.data();
                zs.avail_out = kOutputWindow;
                z = inflate(&zs, Z_NO_FLUSH);
                if (z != Z_OK && z != Z_STREAM_END)
                {
                    m_LastZError = z;
                    code = VFSR_ERR_DECOMPRESS;
                    detail = archivePath;
                    break;
                }
                uint32_t have = kOutputWindow - zs.avail_out;
                // Tested before the write, so the output never grows past the size recorded in the
                // node, even if the stream holds more.
                if (written + have > n->realSize)
                {
                    m_LastZError = Z_DATA_ERROR;
                    code = VFSR_ERR_DECOMPRESS;
                    detail = archivePath;
                    break;
                }
                if (have && !file.Write(window.data(), have))
                {
                    code = VFSR_ERR_WRITE;
                    detail = diskPath;
                    break;
                }
                written += have;
                if (z == Z_STREAM_END)
                    ended = true;
            }
            if (m_StatusHandler)
                m_StatusHandler(archivePath, diskPath, Percent(read, n->storedSize), m_StatusData);
        }
        inflateEnd(&zs);
        // Running out of input is not enough: the stream must have reached its own end and
        // produced exactly realSize bytes, otherwise truncated data would pass as complete.
        if (!code && (!ended || written != n->realSize))
        {
            m_LastZError = Z_DATA_ERROR;
            code = VFSR_ERR_DECOMPRESS;
            detail = archivePath;
        }
        if (code)
            return fail(code, detail);
    }
    else if (n->realSize > kStreamThreshold)
    {
        // Plain data has no stream end to look for, so the loop is governed by realSize alone.
        if (!FSeek(n->offset, 0))
            return fail(VFSR_ERR_READ, m_Path);
        std::vector<uint8_t> chunk(kOutputWindow);
        uint64_t done = 0;
        while (done < n->realSize)
        {
            uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kOutputWindow, n->realSize - done));
            if (!FRead(chunk.data(), want))
                return fail(VFSR_ERR_READ, m_Path);
            if (!file.Write(chunk.data(), want))
                return fail(VFSR_ERR_WRITE, diskPath);
            done += want;
            if (m_StatusHandler)
                m_StatusHandler(archivePath, diskPath, Percent(done, n->realSize), m_StatusData);
        }
    }
    else
    {
        std::vector<uint8_t> data(n->realSize);
        // The size test keeps a zero-length buffer, whose data pointer may be null, away from the
        // calls.
        if (n->realSize && !ExtractFile_ToMem(n, data.data()))
        {
            file.Discard();
            return 0;
        }
        if (n->realSize && !file.Write(data.data(), n->realSize))
            return fail(VFSR_ERR_WRITE, diskPath);
        if (m_StatusHandler)
            m_StatusHandler(archivePath, diskPath, 100, m_StatusData);
    }
    // Until this succeeds the target path still has its earlier content.
    if (!file.Commit())
    {
        // Not written whole, or it could not replace what is at the path.
        const int code = file.IsKept() ? VFSR_ERR_CREATE_FILE : VFSR_ERR_WRITE;
        file.Discard();
        return ThrowError(code, diskPath);
    }
    return 1;
}
