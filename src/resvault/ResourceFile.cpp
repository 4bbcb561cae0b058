// Resource archives: opening, closing, lookup and reading.
#include "ResourceImpl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

using namespace resvault;

namespace
{

// ThrowError indexes this table directly with the error code, so the order is fixed. The two null
// entries fill slots 8 and 9 and keep "Null pointer" at index 10; dropping them would shift each
// later text.
const char* const kArchiveErrorTexts[] = {
    "No error",
    "Can't open directory",
    "Can't open file",
    "Can't allocate memory",
    "Can't create file",
    "Can't create directory",
    "File already exist",
    "Directory already exist",
    nullptr,
    nullptr,
    "Null pointer",
    "Can't read from file",
    "Can't write to file",
};

// Maps zlib return codes to text. The negative codes are zlib's errors, while 1 and 2 are normal
// stream states; any other number gives the "Undefined" text, so the result is never null.
const char* ZlibText(int z)
{
    switch (z)
    {
    case 0:
        return "Compress/Decompress (No Error)";
    case 1:
        return "Compress/Decompress (Stream End)";
    case 2:
        return "Compress/Decompress (Need dictionary)";
    case -1:
        return "Compress/Decompress (ERRNO)";
    case -2:
        return "Compress/Decompress (Stream error)";
    case -3:
        return "Compress/Decompress (Data corrupted)";
    case -4:
        return "Compress/Decompress (Memory not enought or corrupted)";
    case -5:
        return "Comrpess/Decompress (Buffer corrupted)";
    case -6:
        return "Compress/Decompress (Incorrect version)";
    default:
        return "Compress/Decompress (Undefined)";
    }
}

// The largest uncompressed table we accept; zlib cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxTableBytes = 512ull * 1024 * 1024;

} // namespace

// ---------------------------------------------------------------------------------------------
// Impl helpers
// ---------------------------------------------------------------------------------------------

void IResourceFile::Impl::PrepareIo(IResourceFile& a, int kind)
{
    FILE* f = File(a);
    // C stdio needs a positioning call between a read and a write on the same stream. Kind 1 is a
    // read and 2 a write; 0 means nothing has been done since the last seek, so no extra seek is
    // needed.
    if (a.m_LastIo != 0 && a.m_LastIo != kind)
        fseeko(f, static_cast<off_t>(a.m_FilePos), SEEK_SET);
    a.m_LastIo = kind;
}

// Writes at the current position of the working copy and fails when there is none, as in an
// archive opened read-only.
bool IResourceFile::Impl::Write(IResourceFile& a, const void* data, size_t count)
{
    FILE* f = File(a);
    if (!f || !a.m_Work)
        return false;
    PrepareIo(a, 2);
    // Set before the write is tried, because even a failed write may have changed bytes.
    // CloseResource relies on this flag to rewrite the header and table and to choose between
    // commit and discard.
    a.m_WorkDirty = 1;
    if (!a.m_Work->Write(data, count))
    {
        // After a failed write the number of bytes that got through is unknown, so the position is
        // taken from the stream again.
        a.m_FilePos = ftello(f);
        return false;
    }
    a.m_FilePos += static_cast<int64_t>(count);
    return true;
}

// Gives the offset just past the stored data. With the last file at offset 1000 and 500 stored
// bytes the result is 1500; with no such file it is the end of the header. It depends on
// m_LastFile being current.
uint32_t IResourceFile::Impl::DataEnd(IResourceFile& a)
{
    if (!a.m_LastFile)
        return VFSR_HEADER_SIZE;
    uint64_t end = uint64_t(a.m_LastFile->offset) + a.m_LastFile->storedSize;
    return end == 0 ? VFSR_HEADER_SIZE : static_cast<uint32_t>(end);
}

void IResourceFile::Impl::RecomputeLastFile(IResourceFile& a)
{
    // The node whose data ends furthest in the file (new data goes after it). Files of no bytes
    // may share an offset with a file's data, so the end decides, then the offset.
    a.m_LastFile = nullptr;
    uint64_t bestEnd = 0;
    uint32_t bestOffset = 0;
    for (VFSR_NODEHDR* n = a.m_First; n; n = n->next)
    {
        // Offset 0 lies inside the header, so such a node has no data in the file and can't mark
        // the end of it.
        if (!n->offset)
            continue;
        uint64_t end = uint64_t(n->offset) + n->storedSize;
        // With a file at 300 of 100 bytes and an empty file at 400, both end at 400, and the
        // higher offset makes the empty one the last file.
        if (end > bestEnd || (end == bestEnd && n->offset > bestOffset))
        {
            bestEnd = end;
            bestOffset = n->offset;
            a.m_LastFile = n;
        }
    }
}

// Counts the whole list on each call, folders and nodes flagged as deleted included.
uint32_t IResourceFile::Impl::CountNodes(IResourceFile& a)
{
    uint32_t c = 0;
    for (VFSR_NODEHDR* n = a.m_First; n; n = n->next)
        ++c;
    return c;
}

// The zeroed memory gives the node a null name and null links, so Release can free it even when it
// is only half filled. The result may be null, and the node must be released with free.
VFSR_NODEHDR* IResourceFile::Impl::NewNode()
{
    return static_cast<VFSR_NODEHDR*>(std::calloc(1, sizeof(VFSR_NODEHDR)));
}

// Cuts at the last separator: "a\b\c.txt" gives folder "a\b" and name "c.txt". Without a separator
// the folder is empty, and a path ending in one gives an empty name. The path must not be null.
void IResourceFile::Impl::SplitPath(const char* path, std::string& folder, std::string& name)
{
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
    {
        if (*p == '\\' || *p == '/' || *p == State().separator)
            last = p;
    }
    if (!last)
    {
        folder.clear();
        name = path;
        return;
    }
    folder.assign(path, static_cast<size_t>(last - path));
    name = last + 1;
}

// Resolves a folder path one component at a time, starting at the root and looking each name up
// below the id found so far. A null or empty path is the root itself.
uint32_t IResourceFile::Impl::DirIdByNames(IResourceFile& a, const char* path)
{
    if (!path || !*path)
        return VFSR_ROOT_ID;
    uint32_t id = VFSR_ROOT_ID;
    std::string comp;
    for (const char* p = path;; ++p)
    {
        // The closing zero is handled like a separator, so the last component is looked up before
        // the loop ends. Empty components are skipped, which makes "a//b" the same as "a/b".
        if (*p == '\\' || *p == '/' || *p == 0)
        {
            if (!comp.empty())
            {
                id = a.FindSubDir(comp.c_str(), id);
                // FindSubDir answers with the root id when it finds nothing. Here that becomes
                // VFSR_DIR_NOT_FOUND, so callers can tell a failed lookup from the root.
                if (id == VFSR_ROOT_ID)
                    return VFSR_DIR_NOT_FOUND;
                comp.clear();
            }
            if (!*p)
                break;
        }
        else
        {
            comp += *p;
        }
    }
    return id;
}

// The hashes and the node pointers share one allocation, so one free drops both. The nodes
// themselves belong to the list and stay.
void IResourceFile::Impl::FreeTable(IResourceFile& a)
{
    std::free(a.m_Table);
    a.m_Table = nullptr;
    a.m_TableCount = 0;
}

// Puts the object back into the closed state without saving anything; CloseResource has to commit
// before it calls this. The last error codes are left alone, so a caller can still read why an
// open or a close failed.
void IResourceFile::Impl::Release(IResourceFile& a)
{
    // With a working copy the FILE came from m_Work, so deleting m_Work deals with the handle and
    // a separate fclose would close it twice.
    if (a.m_Work)
        delete a.m_Work; // removes an uncommitted working copy with its file
    else if (FILE* f = File(a))
        std::fclose(f);
    a.m_Work = nullptr;
    a.m_File = nullptr;
    VFSR_NODEHDR* n = a.m_First;
    while (n)
    {
        // The link is read before the node is freed, since it lives inside the node.
        VFSR_NODEHDR* next = n->next;
        std::free(n->name);
        std::free(n);
        n = next;
    }
    a.m_First = a.m_Last = a.m_LastFile = nullptr;
    std::free(a.m_Path);
    a.m_Path = nullptr;
    std::free(a.m_Desc);
    a.m_Desc = nullptr;
    delete a.m_Cipher;
    a.m_Cipher = nullptr;
    FreeTable(a);
    a.m_Opened = a.m_Modified = a.m_PendingDeletions = a.m_ReadOnly = 0;
    a.m_WorkDirty = 0;
    a.m_DirIdHint = 0;
    a.m_FilePos = 0;
    a.m_LastIo = 0;
    a.m_OpenStreams = 0;
    a.m_UniqueId = 0;
}

// Common exit for a damaged archive: log, report, release, return 0. The caller can return its
// result straight away but must not touch nodes or the file afterwards.
int IResourceFile::Impl::Corrupt(IResourceFile& a, const char* path, const char* what, int code)
{
    VFS_Log("WARNING: Corrupt resource file (%s): %s", path ? path : "?", what);
    // The text for an undefined error says nothing, so the reason is passed as the detail; the
    // other codes have their own text and get the path instead.
    a.ThrowError(code, code == VFSR_ERR_UNDEFINED ? what : path);
    Release(a);
    return 0;
}

// Returns 0 after reporting that the archive is closed or read-only, and -1 when an edit may go
// ahead. The success value is nonzero, so it can't be mixed up with the 0 that ThrowError returns.
int IResourceFile::Impl::Refuse(IResourceFile& a, bool checkReadOnlyFirst)
{
    if (checkReadOnlyFirst)
    {
        if (a.m_Opened && a.m_ReadOnly)
            return a.ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
        if (!a.m_Opened)
            return a.ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    }
    else
    {
        if (!a.m_Opened)
            return a.ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
        if (a.m_ReadOnly)
            return a.ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    }
    return -1;
}

// Decrypts the leading block of a file's stored bytes in place; the rest is left as read. It has
// to run before Inflate, which needs the plain compressed stream from its first byte.
bool IResourceFile::Impl::DecipherHead(IResourceFile& a, VFSR_NODEHDR* node, uint8_t* data,
                                       uint32_t available)
{
    // OpenResource creates the cipher only when the header's key word is nonzero, so an enciphered
    // node in an archive with key word 0 ends here.
    if (!a.m_Cipher)
        return a.ThrowError(VFSR_ERR_UNDEFINED, "No decryptor specified!.") != 0;
    uint32_t n = ResourceCipher::HeadBlockLength(node->storedSize);
    // The length is compared with the buffer first, so Decrypt is not called with more bytes than
    // are there.
    if (n > available || a.m_Cipher->Decrypt(data, n) != n || n == 0)
        return a.ThrowError(VFSR_ERR_UNDEFINED, "Decryption error") != 0;
    return true;
}

// Expands one complete zlib stream in a single call. It succeeds only if the stream ends and
// yields exactly dstLen bytes, so true means that the whole buffer is filled.
bool IResourceFile::Impl::Inflate(IResourceFile& a, const uint8_t* src, uint32_t srcLen, uint8_t* dst,
                                  uint32_t dstLen)
{
    // Zeroing the struct leaves the allocator hooks null, which makes zlib use its default ones.
    z_stream zs{};
    int r = inflateInit(&zs);
    if (r != Z_OK)
    {
        a.m_LastZError = r;
        return a.ThrowError(VFSR_ERR_DECOMPRESS, a.m_Path) != 0;
    }
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = srcLen;
    zs.next_out = dst;
    zs.avail_out = dstLen;
    r = inflate(&zs, Z_FINISH);
    // The count is saved before inflateEnd gives up the stream state.
    uLong produced = zs.total_out;
    inflateEnd(&zs);
    if (r != Z_STREAM_END || produced != dstLen)
    {
        // A stream that ends early or does not end within the real size is corrupt data.
        a.m_LastZError = (r == Z_STREAM_END || r == Z_OK) ? Z_DATA_ERROR : r;
        return a.ThrowError(VFSR_ERR_DECOMPRESS, a.m_Path) != 0;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Life and state
// ---------------------------------------------------------------------------------------------

IResourceFile::IResourceFile()
    : m_OpenStreams(0), m_First(nullptr), m_Last(nullptr), m_LastFile(nullptr), m_Opened(0), m_Modified(0),
      m_PendingDeletions(0), m_File(nullptr), m_Path(nullptr), m_Work(nullptr), m_WorkDirty(0),
      m_DirIdHint(0), m_StatusData(nullptr), m_Desc(nullptr), m_LastError(0), m_LastZError(0), m_CrcSearch(1),
      m_ReadOnly(0), m_Table(nullptr), m_TableCount(0), m_Cipher(nullptr), m_StatusHandler(nullptr),
      m_ErrorHandler(nullptr), m_UniqueId(0), m_FilePos(0), m_LastIo(0)
{
}

IResourceFile::IResourceFile(const IResourceFile& other) = default;
IResourceFile& IResourceFile::operator=(const IResourceFile& other) = default;

// Destroying an open archive also commits its pending edits. The result is lost here, so code that
// needs to know whether they were saved must call CloseResource itself.
IResourceFile::~IResourceFile()
{
    CloseResource();
}

void IResourceFile::SetStatusHandler(VFSR_StatusHandler handler, void* user)
{
    m_StatusHandler = handler;
    m_StatusData = user;
}

const char* IResourceFile::GetLastZError() const
{
    return ZlibText(m_LastZError);
}

// Records the error and calls the handler, if set. It returns 0 in each case, so methods can write
// "return ThrowError(...)" as their failure result.
int IResourceFile::ThrowError(int code, const char* detail)
{
    const char* text;
    // The zlib codes take their text from m_LastZError, so callers must store the zlib result
    // there before they report.
    if (code == VFSR_ERR_COMPRESS || code == VFSR_ERR_DECOMPRESS)
        text = ZlibText(m_LastZError);
    else if (code >= 0 && code <= VFSR_ERR_WRITE)
        text = kArchiveErrorTexts[code];
    else
        text = "Undefined";
    // Stored before the handler runs, so the handler already sees the new code in the object.
    m_LastError = code;
    if (m_ErrorHandler)
        m_ErrorHandler(code, text, detail);
    return 0;
}

// Loads an archive in steps: open the file or a working copy, check the header, unpack the node
// table from the end of the file, then check each record and the folder tree. Each failure
// releases what was built so far and returns 0.
int IResourceFile::OpenResource(const char* path, uint32_t flags)
{
    // This commits edits of an archive that was still open. The error codes are cleared only
    // afterwards, so a failure of that close can be seen through the error handler but not in
    // m_LastError.
    CloseResource();
    m_LastError = 0;
    m_LastZError = 0;
    if (!path || !*path)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    const bool readOnly = (flags & 1) != 0;
    std::string disk = DiskPath(path);
    // Read-only, a path that names a memory file opens a copy of its bytes.
    FILE* f = readOnly ? OpenMemoryCopy(path) : nullptr;
    bool notRegular = false;
    if (!f)
        f = OpenRegularFile(disk, !readOnly, &notRegular);
    if (!f)
    {
        if (notRegular)
            VFS_Log("WARNING: Not a regular file, not opened as a resource file (%s)", path);
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    }
    if (!readOnly)
    {
        // Edits go to a working copy beside the archive; closing puts it in place.
        std::fclose(f);
        // Release deletes m_Work, so the failure paths below need no cleanup of their own for the
        // copy.
        m_Work = new VFS_AtomicFile();
        if (!m_Work->Open(disk.c_str(), VFS_ATOMIC_COPY))
        {
            Impl::Release(*this);
            return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
        }
        f = m_Work->GetFile();
    }
    m_File = f;
    m_Path = DupString(path);
    if (!m_Path)
    {
        Impl::Release(*this);
        return ThrowError(VFSR_ERR_NO_MEM, path);
    }
    m_FilePos = 0;
    fseeko(f, 0, SEEK_SET);

    uint8_t header[VFSR_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), f) != sizeof(header))
        return Impl::Corrupt(*this, path, "Can't read VFSR HEADER");
    // The header was read with fread directly, not through FRead, so the tracked position and the
    // last kind of access are brought up to date by hand.
    m_FilePos = sizeof(header);
    m_LastIo = 1;
    if (std::memcmp(header, "VFSR", 4) != 0)
    {
        Impl::Release(*this);
        return ThrowError(VFSR_ERR_UNDEFINED, "Not a IResourceFile file");
    }
    if (GetLE32(header + 4) != 2)
    {
        Impl::Release(*this);
        return ThrowError(VFSR_ERR_UNDEFINED, "Unsupported file version");
    }
    const char* descField = reinterpret_cast<const char*>(header + 12);
    // The description takes bytes 12 to 267 and is later copied as a C string, so a zero must lie
    // within those 256 bytes or the copy would run on.
    if (!std::memchr(descField, 0, 256))
        return Impl::Corrupt(*this, path, "description without a terminating zero");
    const uint32_t nodeCount = GetLE32(header + 268);
    const uint32_t keyWord = GetLE32(header + 272);

    // An archive with no nodes opens without looking for a table or creating a cipher.
    if (nodeCount)
    {
        if (keyWord)
            m_Cipher = new ResourceCipher(keyWord);
        int64_t fileLen = FileLength(f);
        // The file must have room for the header and the 8-byte trailer, and its length must fit
        // in 32 bits because node offsets are stored that way.
        if (fileLen < int64_t(VFSR_HEADER_SIZE) + 8 || fileLen > 0xFFFFFFFFll)
            return Impl::Corrupt(*this, path, "no node table", VFSR_ERR_READ);
        uint8_t trailer[8];
        if (!FSeek(fileLen - 8, 0) || !FRead(trailer, 8))
            return Impl::Corrupt(*this, path, "can't read the node table", VFSR_ERR_READ);
        // The file ends with the packed table followed by two 32-bit sizes: R unpacked, P packed.
        // With a length of 10000 and P = 492 the table starts at 10000 - 8 - 492 = 9500.
        const uint32_t R = GetLE32(trailer), P = GetLE32(trailer + 4);
        const int64_t tableStart = fileLen - 8 - int64_t(P);
        if (P == 0)
            return Impl::Corrupt(*this, path, "empty node table");
        // A table that would start inside the header is one the file was cut before.
        if (tableStart < int64_t(VFSR_HEADER_SIZE))
            return Impl::Corrupt(*this, path, "node table size past the file", VFSR_ERR_READ);
        // Checked before R sizes a buffer. Each record takes at least 32 bytes, and the ratio
        // limit lies just above what zlib can reach: P = 100 allows R up to 110064. A small file
        // thus can't ask for a huge allocation.
        if (uint64_t(R) < uint64_t(nodeCount) * 32 || R > kMaxTableBytes ||
            uint64_t(R) > uint64_t(P) * 1100 + 64)
            return Impl::Corrupt(*this, path, "node count past the node table");
        std::vector<uint8_t> packed(P), table(R);
        if (!FSeek(tableStart, 0) || !FRead(packed.data(), P))
            return Impl::Corrupt(*this, path, "can't read the node table", VFSR_ERR_READ);
        uLongf outLen = R;
        int z = uncompress(table.data(), &outLen, packed.data(), P);
        if (z != Z_OK || outLen != R)
        {
            // A stream that inflates without error but to the wrong length would otherwise be
            // reported with the "No Error" text.
            m_LastZError = z == Z_OK ? Z_DATA_ERROR : z;
            return Impl::Corrupt(*this, path, "node table does not inflate", VFSR_ERR_DECOMPRESS);
        }
        // Parse and check every record before anything uses it.
        size_t pos = 0;
        // Maps each folder id to its node. It reveals repeated ids while parsing and serves the
        // walk towards the root afterwards.
        std::unordered_map<uint32_t, VFSR_NODEHDR*> folders;
        for (uint32_t i = 0; i < nodeCount; ++i)
        {
            // pos never passes R, because each advance is checked first, so this subtraction can't
            // wrap around.
            if (R - pos < 32)
                return Impl::Corrupt(*this, path, "node count past the node table");
            const uint8_t* r = table.data() + pos;
            VFSR_NODEHDR* n = Impl::NewNode();
            if (!n)
            {
                Impl::Release(*this);
                return ThrowError(VFSR_ERR_NO_MEM, path);
            }
            n->offset = GetLE32(r);
            n->storedSize = GetLE32(r + 4);
            n->realSize = GetLE32(r + 8);
            n->parentId = GetLE32(r + 12);
            n->folderId = GetLE32(r + 16);
            n->flags = GetLE16(r + 20);
            n->level = GetLE16(r + 22);
            n->nameLength = GetLE32(r + 24);
            n->hash = GetLE32(r + 28);
            // The node joins the list before its name and values are checked, so Release frees it
            // on any of the failures below.
            AddNode(n);
            pos += 32;
            if (n->nameLength)
            {
                // The stored length counts the closing zero, so "abc" has length 4. The bounds
                // test comes first because the second test reads the last byte of the name.
                if (n->nameLength > R - pos || r[32 + n->nameLength - 1] != 0)
                    return Impl::Corrupt(*this, path, "node name past the node table");
                n->name = static_cast<char*>(std::malloc(n->nameLength));
                if (!n->name)
                {
                    Impl::Release(*this);
                    return ThrowError(VFSR_ERR_NO_MEM, path);
                }
                std::memcpy(n->name, r + 32, n->nameLength);
                pos += n->nameLength;
            }
            if (n->folderId != VFSR_NO_FOLDER_ID)
            {
                // VFSR_DIR_NOT_FOUND is what the lookups return on failure, so no folder may use
                // it as its id. emplace reports false when the id is already taken, and an id must
                // name one folder only.
                if (n->folderId == VFSR_DIR_NOT_FOUND || !folders.emplace(n->folderId, n).second)
                    return Impl::Corrupt(*this, path, "repeated folder id");
            }
            else
            {
                if (n->flags & VFSR_FLAG_FOLDER)
                    return Impl::Corrupt(*this, path, "folder node without a folder id");
                // A file's bytes must lie between the header and the node table. The sum is taken
                // in 64 bits, so a large offset plus size can't wrap back into range.
                if (n->storedSize &&
                    (n->offset < VFSR_HEADER_SIZE || int64_t(n->offset) + n->storedSize > tableStart))
                    return Impl::Corrupt(*this, path, "file data past the data area");
                // Uncompressed data can't be longer than what is stored, which the plain copy in
                // ExtractFile_ToMem relies on. Compressed data follows the same ratio limit as the
                // table: 10 stored bytes may give at most 11064.
                if (n->level == 0
                        ? n->realSize > n->storedSize
                        : (n->storedSize == 0 ? n->realSize != 0
                                              : uint64_t(n->realSize) > uint64_t(n->storedSize) * 1100 + 64))
                    return Impl::Corrupt(*this, path, "file size does not match its stored size");
                if (n->level > 9)
                    return Impl::Corrupt(*this, path, "unknown compression level");
            }
        }
        // The folder tree must reach the root from every node without a loop.
        for (VFSR_NODEHDR* n = m_First; n; n = n->next)
        {
            uint32_t id = n->parentId;
            size_t steps = 0;
            while (id != VFSR_ROOT_ID)
            {
                auto it = folders.find(id);
                if (it == folders.end())
                    break; // a missing parent leaves the node unreachable, not looping
                // Coming back to the starting node is a loop. The step count catches loops further
                // up that don't include that node: a chain without a loop passes each folder at
                // most once.
                if (it->second == n || ++steps > folders.size())
                    return Impl::Corrupt(*this, path, "folder ids form a loop");
                id = it->second->parentId;
            }
        }
        Impl::RecomputeLastFile(*this);
    }
    // Set only after all checks have passed. CloseResource writes only when this is set, so a
    // half-loaded archive is never committed.
    m_Opened = 1;
    m_Desc = DupString(descField);
    m_ReadOnly = readOnly ? 1 : 0;
    // Loading fills the list through AddNode too; clearing the flags here keeps an open by itself
    // from counting as an edit.
    m_Modified = 0;
    m_WorkDirty = 0;
    return 1;
}

// Saves pending edits by finishing the working copy and committing it over the archive, then
// releases everything. Returns 0 if the edits could not be saved and 1 otherwise, also when
// nothing was open.
int IResourceFile::CloseResource()
{
    int ok = 1;
    if (m_File && m_Opened && m_Work)
    {
        if (m_Work->IsFailed())
        {
            // A write into the working copy failed: what it holds is not a whole archive.
            ok = 0;
        }
        else if (m_PendingDeletions)
        {
            ok = RemoveDeletedFiles();
        }
        else if (m_Modified || m_WorkDirty)
        {
            // Data written by an add that failed later may lie over the old table: the header and
            // the table are written again whenever the copy was written at all.
            ok = WriteHeader() && WriteElmHeader();
        }
        // The handle came from m_Work, and the commit takes over from here, so the object lets go
        // of its own pointer first.
        m_File = nullptr;
        // If nothing was written or modified there is no commit; Release then drops the unused
        // copy and the archive file stays as it was.
        if (m_WorkDirty || m_Modified)
        {
            // The order matters: Commit runs only if the table was written and no write has
            // failed.
            if (!ok || m_Work->IsFailed() || !m_Work->Commit())
            {
                // The archive keeps its old file.
                m_Work->Discard();
                ok = 0;
                // Reported before Release, which frees m_Path.
                ThrowError(VFSR_ERR_WRITE, m_Path);
            }
            m_WorkDirty = 0;
        }
    }
    Impl::Release(*this);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------------------

namespace
{
// View of the lookup block as two parallel arrays: hashes[i] belongs to nodes[i]. It owns nothing
// and is valid only as long as the block is.
struct SortedTable
{
    uint32_t* hashes;
    VFSR_NODEHDR** nodes;
};
SortedTable TableOf(void* table, uint32_t count)
{
    uint8_t* base = static_cast<uint8_t*>(table);
    // Rounds the hash array up to a multiple of 8 so that the pointers behind it are aligned: 3
    // hashes take 12 bytes and the pointers start at 16. BuildBinarySearchTable sizes the block
    // with the same formula, and the two must agree.
    size_t hashBytes = (size_t(count) * 4 + 7) & ~size_t(7);
    return {reinterpret_cast<uint32_t*>(base), reinterpret_cast<VFSR_NODEHDR**>(base + hashBytes)};
}
} // namespace

// Builds the hash-sorted index that the lookups use instead of walking the list. It is limited to
// read-only archives because the index holds node pointers and is not updated by later edits. On
// false the lookups still work through the list.
bool IResourceFile::BuildBinarySearchTable()
{
    if (!m_ReadOnly)
        return false;
    Impl::FreeTable(*this);
    uint32_t n = Impl::CountNodes(*this);
    if (!n)
        return false;
    size_t hashBytes = (size_t(n) * 4 + 7) & ~size_t(7);
    m_Table = std::malloc(hashBytes + size_t(n) * sizeof(VFSR_NODEHDR*));
    if (!m_Table)
    {
        ThrowError(VFSR_ERR_NO_MEM, m_Path);
        return false;
    }
    std::vector<VFSR_NODEHDR*> sorted;
    sorted.reserve(n);
    for (VFSR_NODEHDR* node = m_First; node; node = node->next)
        sorted.push_back(node);
    // The stable sort keeps nodes of equal hash in list order, so a search that takes the first
    // match finds the one nearest the head of the list.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VFSR_NODEHDR* a, const VFSR_NODEHDR* b) { return a->hash < b->hash; });
    SortedTable t = TableOf(m_Table, n);
    for (uint32_t i = 0; i < n; ++i)
    {
        t.hashes[i] = sorted[i]->hash;
        t.nodes[i] = sorted[i];
    }
    m_TableCount = n;
    return true;
}

namespace
{
// Returns the first node with exactly this hash, or null. The count must be the one the table was
// built with, since it decides where the pointers begin.
VFSR_NODEHDR* LowerBound(void* table, uint32_t count, uint32_t key)
{
    SortedTable t = TableOf(table, count);
    uint32_t* it = std::lower_bound(t.hashes, t.hashes + count, key);
    if (it == t.hashes + count || *it != key)
        return nullptr;
    return t.nodes[it - t.hashes];
}
} // namespace

VFSR_NODEHDR* IResourceFile::GetFile(const char* path)
{
    if (!path || !*path || !m_First)
        return nullptr;
    // Hash search compares only the lower-case CRC of the full path, never the names, so the path
    // must be spelled as it was when the hash was made, separators included.
    if (m_CrcSearch)
    {
        uint32_t key = VFS_GetStringLowerCRC(path);
        if (m_Table)
        {
            VFSR_NODEHDR* n = LowerBound(m_Table, m_TableCount, key);
            return (n && n->folderId == VFSR_NO_FOLDER_ID) ? n : nullptr;
        }
        for (VFSR_NODEHDR* n = m_First; n; n = n->next)
        {
            if (n->hash == key && n->folderId == VFSR_NO_FOLDER_ID)
                return n;
        }
        return nullptr;
    }
    // Name search finds the parent folder first and then compares the last component among that
    // folder's files.
    std::string folder, name;
    Impl::SplitPath(path, folder, name);
    uint32_t parent = VFSR_ROOT_ID;
    if (!folder.empty())
    {
        if (!IsDirectory(folder.c_str()))
            return nullptr;
        parent = GetDirNumber(folder.c_str());
    }
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        // Folders and deleted nodes are passed over, so a folder with the same name as a file
        // doesn't hide it.
        if (n->folderId == VFSR_NO_FOLDER_ID && !(n->flags & VFSR_FLAG_DELETED) && n->parentId == parent &&
            n->name && StrIEq(n->name, name.c_str()))
            return n;
    }
    return nullptr;
}

// In hash search any node with the path's hash counts, files too. Callers that need a real folder
// must also check the id from GetDirNumber, as ScanDir and ScanTree do.
int IResourceFile::IsDirectory(const char* path)
{
    if (!path || !*path || !m_First)
        return 0;
    if (m_CrcSearch)
    {
        uint32_t key = VFS_GetStringLowerCRC(path);
        if (m_Table)
            return LowerBound(m_Table, m_TableCount, key) ? 1 : 0;
        for (VFSR_NODEHDR* n = m_First; n; n = n->next)
        {
            if (n->hash == key)
                return 1;
        }
        return 0;
    }
    return Impl::DirIdByNames(*this, path) != VFSR_DIR_NOT_FOUND ? 1 : 0;
}

// Three results need telling apart: a folder's id, VFSR_NO_FOLDER_ID when hash search matched a
// file, and VFSR_DIR_NOT_FOUND when nothing matched. An empty path gives the last one, not the
// root.
uint32_t IResourceFile::GetDirNumber(const char* path)
{
    if (!path || !*path || !m_First)
        return VFSR_DIR_NOT_FOUND;
    if (m_CrcSearch)
    {
        uint32_t key = VFS_GetStringLowerCRC(path);
        if (m_Table)
        {
            VFSR_NODEHDR* n = LowerBound(m_Table, m_TableCount, key);
            return n ? n->folderId : VFSR_DIR_NOT_FOUND;
        }
        for (VFSR_NODEHDR* n = m_First; n; n = n->next)
        {
            if (n->hash == key)
                return n->folderId;
        }
        return VFSR_DIR_NOT_FOUND;
    }
    return Impl::DirIdByNames(*this, path);
}

VFSR_NODEHDR* IResourceFile::GetDirectory(const char* path)
{
    if (!path || !m_First || !m_File)
    {
        ThrowError(VFSR_ERR_OPEN_DIR, path);
        return nullptr;
    }
    uint32_t id = GetDirNumber(path);
    // The root has no node of its own, so it gives null just like an unknown folder. Neither case
    // reports an error; only the argument check above does.
    if (id == VFSR_ROOT_ID || id == VFSR_DIR_NOT_FOUND)
        return nullptr;
    return GetDirNode(id);
}

VFSR_NODEHDR* IResourceFile::GetDirNode(uint32_t id)
{
    // File nodes carry this id, so without the test the search would return the first file in the
    // list.
    if (id == VFSR_NO_FOLDER_ID)
        return nullptr;
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        if (n->folderId == id)
            return n;
    }
    return nullptr;
}

uint32_t IResourceFile::FindSubDir(const char* name, uint32_t parentId)
{
    if (!name)
        return VFSR_ROOT_ID;
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        // The flags must equal the folder flag exactly, so a folder that also carries another
        // flag, such as the deleted one, is not found.
        if (n->flags == VFSR_FLAG_FOLDER && n->parentId == parentId && n->name && StrIEq(n->name, name))
            return n->folderId;
    }
    return VFSR_ROOT_ID;
}

int IResourceFile::GetNumPathSubDirs(const char* path)
{
    int count = 0;
    for (const char* p = path; p && *p; ++p)
    {
        // Only separators with something after them count: "a\b\c" gives 2 and "a\b\" gives 1.
        if ((*p == '\\' || *p == '/') && p[1])
            ++count;
    }
    return count;
}

// Overwrites the separators in the caller's buffer, turning "a\b" into two strings one after the
// other. The text must be writable, and the caller must know how many pieces there are, which
// GetNumPathSubDirs can tell beforehand.
char* IResourceFile::BreakPathOnSubDirs(char* text)
{
    for (char* p = text; p && *p; ++p)
    {
        if (*p == '\\' || *p == '/')
            *p = '\0';
    }
    return text;
}

// Reports the direct children of a folder in list order, then descends into the subfolders noted
// on the way. All entries of one folder thus arrive before anything deeper. A 0 from any level
// stops the walk.
int IResourceFile::Impl::ScanById(IResourceFile& a, uint32_t id, const std::string& prefix,
                                  VFSR_ScanCallback cb, void* user, bool recurse, int depth)
{
    if (depth > 4096)
        return 0;
    std::vector<std::pair<VFSR_NODEHDR*, std::string>> folders;
    std::string full;
    for (VFSR_NODEHDR* n = a.m_First; n; n = n->next)
    {
        if (n->parentId != id)
            continue;
        full = prefix;
        if (!prefix.empty())
            full += '\\';
        if (n->name)
            full += n->name;
        // The callback must not remove nodes: the loop reads n->next after it returns, and the
        // noted folder nodes are used later. The path string is reused for the next node, so it
        // has to be copied to be kept.
        cb(n, full.c_str(), user);
        if (recurse && n->flags == VFSR_FLAG_FOLDER && n->folderId != VFSR_NO_FOLDER_ID)
            folders.emplace_back(n, full);
    }
    for (auto& f : folders)
    {
        if (!ScanById(a, f.first->folderId, f.second, cb, user, true, depth + 1))
            return 0;
    }
    return 1;
}

// Lists one level only. A null folder means the root, while an empty string is refused by
// IsDirectory and reported as an error. An archive without nodes counts as success with no calls.
int IResourceFile::ScanDir(const char* folder, VFSR_ScanCallback callback, void* user)
{
    if (!m_First || !callback)
        return 1;
    uint32_t id = VFSR_ROOT_ID;
    if (folder)
    {
        if (!IsDirectory(folder))
            return ThrowError(VFSR_ERR_OPEN_DIR, folder);
        id = GetDirNumber(folder);
        if (id == VFSR_NO_FOLDER_ID)
            return 1; // a file, not a folder: nothing below it
    }
    return Impl::ScanById(*this, id, folder ? folder : "", callback, user, false, 0);
}

// Takes the same arguments as ScanDir but goes down through the subfolders. Reported paths begin
// with the folder text as the caller spelled it.
int IResourceFile::ScanTree(const char* folder, VFSR_ScanCallback callback, void* user)
{
    if (!m_First || !callback)
        return 1;
    uint32_t id = VFSR_ROOT_ID;
    if (folder)
    {
        if (!IsDirectory(folder))
            return ThrowError(VFSR_ERR_OPEN_DIR, folder);
        id = GetDirNumber(folder);
        if (id == VFSR_NO_FOLDER_ID)
            return 1; // a file, not a folder: nothing below it
    }
    return Impl::ScanById(*this, id, folder ? folder : "", callback, user, true, 0);
}

int IResourceFile::GetDirPathName(uint32_t folderId, char* buffer, uint32_t& length)
{
    if (!buffer)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    VFSR_NODEHDR* n = GetDirNode(folderId);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
    std::vector<const char*> names;
    // Starts at 1 for the closing zero and adds each name plus one. For "a" and "bc" this gives 6,
    // while "a\bc" with its zero takes 5, so it is an upper bound on what is copied.
    uint32_t needed = 1;
    size_t guard = 0;
    for (;;)
    {
        names.push_back(n->name ? n->name : "");
        needed += static_cast<uint32_t>(std::strlen(names.back())) + 1;
        if (n->parentId == VFSR_ROOT_ID)
            break;
        n = GetDirNode(n->parentId);
        // The guard ends the climb if the parent ids never lead to the root.
        if (!n || ++guard > 1u << 20)
            return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
    }
    if (length < needed)
    {
        // The caller gets the size to allocate and can call again; on success length is left
        // unchanged.
        length = needed;
        return ThrowError(VFSR_ERR_UNDEFINED, "String is too small");
    }
    std::string out;
    // The names were gathered from the folder upwards, so they are joined backwards to begin at
    // the root. No separator follows the last one.
    for (size_t i = names.size(); i-- > 0;)
    {
        out += names[i];
        if (i)
            out += '\\';
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return 1;
}

// Gives the unpacked size, which is what a buffer for ExtractFile_ToMem must hold. A failed lookup
// returns 0, the same as an empty file, so only the reported error tells them apart.
uint32_t IResourceFile::GetFileLength(const char* path)
{
    VFSR_NODEHDR* n = (m_Opened && path) ? GetFile(path) : nullptr;
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    return n->realSize;
}

// Despite the name this is the size of the bytes stored in the archive, compressed if the file is.
uint32_t IResourceFile::GetFileRealLength(const char* path)
{
    VFSR_NODEHDR* n = (m_Opened && path) ? GetFile(path) : nullptr;
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    return n->storedSize;
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

int IResourceFile::ExtractFile_ToMem(VFSR_NODEHDR* node, void* buffer)
{
    if (!node || !buffer)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    // An empty file succeeds without touching the buffer.
    if (!node->storedSize)
        return 1;
    const bool compressed = node->level != 0;
    const bool sizesDiffer = node->storedSize != node->realSize;
    if (!compressed && node->realSize > node->storedSize)
        return ThrowError(VFSR_ERR_READ, "Resource");
    uint8_t* work = static_cast<uint8_t*>(buffer);
    struct FreeBuffer
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeBuffer> owned;
    // Uncompressed data of equal sizes is read straight into the caller's buffer. In the other
    // cases the stored bytes may not fit there, so they go through a temporary block, which is
    // freed on each return path.
    if (compressed || sizesDiffer)
    {
        owned.reset(static_cast<uint8_t*>(std::malloc(node->storedSize)));
        if (!owned)
            return ThrowError(VFSR_ERR_NO_MEM, m_Path);
        work = owned.get();
    }
    if (!FSeek(node->offset, 0) || !FRead(work, node->storedSize))
        return ThrowError(VFSR_ERR_READ, "Resource");
    if (compressed)
    {
        // Deciphering comes first because the cipher covers the start of the compressed stream.
        if ((node->flags & VFSR_FLAG_ENCIPHERED) && !Impl::DecipherHead(*this, node, work, node->storedSize))
            return 0;
        return Impl::Inflate(*this, work, node->storedSize, static_cast<uint8_t*>(buffer), node->realSize)
                   ? 1
                   : 0;
    }
    // Here more bytes are stored than the file really has; only the real size is copied, as the
    // caller's buffer need not hold more.
    if (sizesDiffer)
        std::memcpy(buffer, work, node->realSize);
    return 1;
}

int IResourceFile::ExtractFile_ToMem(const char* path, void* buffer)
{
    if (!buffer)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!path)
        return ThrowError(VFSR_ERR_OPEN_FILE, "NULL");
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    return ExtractFile_ToMem(n, buffer);
}

// Moves the file position to the start of the file's stored bytes for reading with FRead. Those
// bytes come as stored, so a compressed file is not expanded; the node's storedSize says how many
// belong to it.
VFSR_NODEHDR* IResourceFile::Seek(const char* path)
{
    if (!m_Opened)
    {
        ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
        return nullptr;
    }
    VFSR_NODEHDR* n = (path && m_First) ? GetFile(path) : nullptr;
    if (!n)
    {
        ThrowError(VFSR_ERR_OPEN_FILE, path);
        return nullptr;
    }
    if (!FSeek(n->offset, 0))
    {
        ThrowError(VFSR_ERR_READ, path);
        return nullptr;
    }
    return n;
}

// Reads all the requested bytes or fails. After a short read the buffer may be partly filled and
// should not be used.
bool IResourceFile::FRead(void* buffer, uint32_t count)
{
    FILE* f = Impl::File(*this);
    if (!f || (!buffer && count))
        return false;
    Impl::PrepareIo(*this, 1);
    if (std::fread(buffer, 1, count, f) != count)
    {
        // Clears the end-of-file and error marks so that a later read can work, and takes the
        // position from the stream because it is no longer known.
        std::clearerr(f);
        m_FilePos = ftello(f);
        return false;
    }
    m_FilePos += count;
    return true;
}

// A failed read gives 0, which can't be told from a zero byte in the file.
uint8_t IResourceFile::FGetc()
{
    uint8_t c = 0;
    FRead(&c, 1);
    return c;
}

bool IResourceFile::FSeek(int64_t offset, int origin)
{
    FILE* f = Impl::File(*this);
    if (!f)
        return false;
    // No real seek is needed when already in place. m_LastIo keeps its value here, so PrepareIo
    // still makes the seek that a change between reading and writing needs.
    if ((origin == 0 && offset == m_FilePos) || (origin == 1 && offset == 0))
        return true;
    int64_t target;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = m_FilePos + offset;
    else if (origin == 2)
        target = FileLength(f) + offset;
    else
        return false;
    // Relative origins are turned into an absolute target first, so one test catches each position
    // before the start of the file.
    if (target < 0 || fseeko(f, static_cast<off_t>(target), SEEK_SET) != 0)
    {
        m_FilePos = ftello(f);
        return false;
    }
    m_FilePos = target;
    // The seek just made also allows a change between reading and writing, so PrepareIo need not
    // make another.
    m_LastIo = 0;
    return true;
}
