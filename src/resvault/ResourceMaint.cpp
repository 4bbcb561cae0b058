// Resource archives: removal, compaction, renaming, hash rebuilding, recompression, encipherment.
#include "ResourceImpl.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace resvault;

int IResourceFile::RemoveFile(const char* path)
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (!m_First || !path)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    n->flags = static_cast<uint16_t>(n->flags | VFSR_FLAG_DELETED);
    m_PendingDeletions = 1;
    return RemoveDeletedFiles();
}

int IResourceFile::ManyFileRemove(const char* path)
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (!m_First || !path)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    n->flags = static_cast<uint16_t>(n->flags | VFSR_FLAG_DELETED);
    m_PendingDeletions = 1;
    return 1;
}

int IResourceFile::ManyFileRemoveEnd()
{
    return m_PendingDeletions ? RemoveDeletedFiles() : 1;
}

int IResourceFile::RemoveDeletedFiles()
{
    int refused = Impl::Refuse(*this, true);
    if (refused >= 0)
        return refused;
    if (!m_PendingDeletions || !m_First)
        return 1;
    // The live data goes to a new working copy; the current one stays as it is until the new
    // one is whole, so a failed compaction changes nothing.
    VFS_AtomicFile* out = new VFS_AtomicFile();
    if (!out->Open(DiskPath(m_Path).c_str()))
    {
        delete out;
        return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
    }
    auto fail = [&](int code, const char* detail)
    {
        delete out;
        return code ? ThrowError(code, detail) : 0;
    };

    // Copy the live data one after another; the nodes change only once the new file is whole.
    std::vector<VFSR_NODEHDR*> live;
    std::vector<uint32_t> offsets;
    uint64_t running = VFSR_HEADER_SIZE;
    std::vector<uint8_t> buf;
    if (fseeko(out->GetFile(), VFSR_HEADER_SIZE, SEEK_SET) != 0)
        return fail(VFSR_ERR_WRITE, "Tempfile");
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        if (n->flags & VFSR_FLAG_DELETED)
            continue;
        live.push_back(n);
        if (n->folderId != VFSR_NO_FOLDER_ID)
        {
            offsets.push_back(n->offset);
            continue;
        }
        if (!n->storedSize)
        {
            offsets.push_back(static_cast<uint32_t>(running));
            continue;
        }
        uint32_t left = n->storedSize;
        if (!FSeek(n->offset, 0))
            return fail(VFSR_ERR_READ, m_Path);
        buf.resize(std::min<uint32_t>(left, 1u << 20));
        while (left)
        {
            uint32_t chunk = std::min<uint32_t>(left, static_cast<uint32_t>(buf.size()));
            if (!FRead(buf.data(), chunk))
                return fail(VFSR_ERR_READ, m_Path);
            if (!out->Write(buf.data(), chunk))
                return fail(VFSR_ERR_WRITE, n->name);
            left -= chunk;
        }
        offsets.push_back(static_cast<uint32_t>(running));
        running += n->storedSize;
    }

    // The last file in the new layout decides where the table goes.
    uint32_t tableOffset = static_cast<uint32_t>(running);
    bool ok = Impl::WriteHeaderTo(*this, *out, static_cast<uint32_t>(live.size()));
    if (ok && !live.empty())
        ok = Impl::WriteTableTo(*this, *out, live, offsets, tableOffset);
    else if (ok)
        ok = TruncateFile(out->GetFile(), VFSR_HEADER_SIZE);
    if (!ok || out->IsFailed() || std::fflush(out->GetFile()) != 0)
        return fail(m_LastError ? 0 : VFSR_ERR_WRITE, m_Path);

    // The compacted copy becomes the working copy; closing puts it in place. A write that failed
    // in the old copy still keeps closing from replacing the archive.
    if (m_Work->IsFailed())
        out->SetFailed();
    delete m_Work;
    m_Work = out;
    m_File = out->GetFile();
    m_WorkDirty = 1;
    m_LastIo = 0;

    for (size_t i = 0; i < live.size(); ++i)
        live[i]->offset = offsets[i];
    for (VFSR_NODEHDR* n = m_First; n;)
    {
        VFSR_NODEHDR* next = n->next;
        if (n->flags & VFSR_FLAG_DELETED)
            DeleteNode(n);
        n = next;
    }
    if (!m_First)
    {
        delete m_Cipher;
        m_Cipher = nullptr;
    }
    Impl::RecomputeLastFile(*this);
    m_PendingDeletions = 0;
    m_Modified = 0;
    m_FilePos = ftello(Impl::File(*this));
    return 1;
}

int IResourceFile::RemoveDir(uint32_t folderId)
{
    if (!m_First)
        return 1;
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    for (bool again = true; again;)
    {
        again = false;
        for (VFSR_NODEHDR* n = m_First; n; n = n->next)
        {
            if (n->flags == VFSR_FLAG_FOLDER && n->parentId == folderId && n->folderId != folderId)
            {
                if (!RemoveDir(n->folderId))
                    return 0;
                again = true;
                break;
            }
        }
    }
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        if (n->folderId == VFSR_NO_FOLDER_ID && n->parentId == folderId)
        {
            n->flags = static_cast<uint16_t>(n->flags | VFSR_FLAG_DELETED);
            m_PendingDeletions = 1;
        }
    }
    VFSR_NODEHDR* dir = GetDirNode(folderId);
    if (!dir)
        return ThrowError(VFSR_ERR_OPEN_DIR, nullptr);
    DeleteNode(dir);
    m_DirIdHint = folderId;
    return 1;
}

int IResourceFile::RemoveDirectoryA(const char* path)
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (!m_First || !path || !IsDirectory(path))
        return ThrowError(VFSR_ERR_OPEN_DIR, path);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    uint32_t id = GetDirNumber(path);
    if (id == VFSR_NO_FOLDER_ID || id == VFSR_DIR_NOT_FOUND)
        return ThrowError(VFSR_ERR_OPEN_DIR, path);
    if (!RemoveDir(id))
        return 0;
    m_Modified = 1;
    return m_PendingDeletions ? RemoveDeletedFiles() : 1;
}

namespace
{
// A path in a comparable form: lower case, '\' between components, no trailing separator.
std::string Normalised(const char* path)
{
    std::string out;
    for (const char* p = path; *p; ++p)
    {
        char c = *p == '/' ? '\\' : *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}
} // namespace

int IResourceFile::Rename(const char* oldPath, const char* newPath)
{
    int refused = Impl::Refuse(*this, true);
    if (refused >= 0)
        return refused;
    if (!m_First || !oldPath)
        return ThrowError(VFSR_ERR_OPEN_FILE, oldPath);
    if (!newPath)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    VFSR_NODEHDR* file = GetFile(oldPath);
    uint32_t dirId = VFSR_DIR_NOT_FOUND;
    if (!file)
    {
        if (IsDirectory(oldPath))
            dirId = GetDirNumber(oldPath);
        if (dirId == VFSR_DIR_NOT_FOUND || dirId == VFSR_NO_FOLDER_ID)
            return ThrowError(VFSR_ERR_OPEN_FILE, oldPath);
    }
    if (GetFile(newPath))
        return ThrowError(VFSR_ERR_FILE_EXISTS, newPath);
    if (IsDirectory(newPath) || Impl::DirIdByNames(*this, newPath) != VFSR_DIR_NOT_FOUND)
        return ThrowError(VFSR_ERR_DIR_EXISTS, newPath);
    if (!file)
    {
        // A folder may not move into its own subtree: that would loop the tree.
        std::string from = Normalised(oldPath), to = Normalised(newPath);
        if (to.size() > from.size() && to.compare(0, from.size(), from) == 0 && to[from.size()] == '\\')
            return ThrowError(VFSR_ERR_UNDEFINED, "Can't move a folder into itself");
    }
    std::string folder, name;
    Impl::SplitPath(newPath, folder, name);
    if (name.empty())
        return ThrowError(VFSR_ERR_NULL_PTR, newPath);
    uint32_t parent = VFSR_ROOT_ID;
    if (!folder.empty())
    {
        if (!CreateDirectoryA(folder.c_str()))
            return 0;
        parent = Impl::DirIdByNames(*this, folder.c_str());
        if (parent == VFSR_DIR_NOT_FOUND)
            return ThrowError(VFSR_ERR_CREATE_DIR, folder.c_str());
    }
    VFSR_NODEHDR* target = file ? file : GetDirNode(dirId);
    if (!target)
        return 0;
    char* newName = DupString(name.c_str());
    if (!newName)
        return ThrowError(VFSR_ERR_NO_MEM, newPath);
    std::free(target->name);
    target->name = newName;
    target->nameLength = static_cast<uint32_t>(name.size() + 1);
    target->hash = VFS_GetStringLowerCRC(newPath);
    target->parentId = parent;
    m_Modified = 1;
    if (!file)
        return BuildCRCForDir(newPath, nullptr, nullptr);
    return 1;
}

namespace
{
int RebuildBelow(IResourceFile& a, uint32_t id, const std::string& prefix, VFSR_StatusHandler cb, void* user,
                 int depth)
{
    if (depth > 4096)
        return 0;
    for (VFSR_NODEHDR* n = a.GetFirstFile(); n; n = n->next)
    {
        if (n->parentId != id)
            continue;
        std::string full = prefix;
        if (!prefix.empty())
            full += '\\';
        if (n->name)
            full += n->name;
        n->hash = VFS_GetStringLowerCRC(full.c_str());
        if (cb)
            cb(full.c_str(), nullptr, 100, user);
        if (n->folderId != VFSR_NO_FOLDER_ID && n->folderId != id &&
            !RebuildBelow(a, n->folderId, full, cb, user, depth + 1))
            return 0;
    }
    return 1;
}
} // namespace

int IResourceFile::BuildCRCForDir(const char* folder, VFSR_StatusHandler callback, void* user)
{
    if (!m_First)
        return 1;
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    uint32_t id = VFSR_ROOT_ID;
    if (folder)
    {
        id = GetDirNumber(folder);
        if (id == VFSR_DIR_NOT_FOUND || id == VFSR_NO_FOLDER_ID)
            return 0;
    }
    if (!RebuildBelow(*this, id, folder ? folder : "", callback, user, 0))
        return 0;
    m_Modified = 1;
    return 1;
}

int IResourceFile::ChangeCompression(const char* path, int level)
{
    if (!path || !m_First)
        return ThrowError(VFSR_ERR_OPEN_FILE, "null");
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    VFSR_NODEHDR* n = GetFile(path);
    if (!n)
        return ThrowError(VFSR_ERR_OPEN_FILE, path);
    if (n->level == level)
        return 1;
    const int oldLevel = n->level;
    // A scratch file beside the archive (see CreateFileA), removed when done.
    VFS_AtomicFile scratch;
    if (!scratch.Open(DiskPath(m_Path).c_str()))
        return ThrowError(VFSR_ERR_CREATE_FILE, "Tempfile");
    const std::string temp = scratch.GetTempPath();
    std::string name = path; // the node's text goes away with RemoveFile
    int ok = ExtractFile_ToFile(name.c_str(), temp.c_str()) && RemoveFile(name.c_str());
    if (ok && !AddFile(temp.c_str(), name.c_str(), level))
    {
        // Put the entry back as it was rather than lose it.
        AddFile(temp.c_str(), name.c_str(), oldLevel);
        ok = 0;
    }
    return ok;
}

int IResourceFile::EncryptResource(const char* passPhrase)
{
    if (!passPhrase)
        return ThrowError(VFSR_ERR_NULL_PTR, nullptr);
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    if (m_Cipher)
        return ThrowError(VFSR_ERR_UNDEFINED, "Already encoded.");
    if (!m_First)
        return 1;
    if (m_PendingDeletions && !RemoveDeletedFiles())
        return 0;
    uint32_t key = VFS_GetStringCRC(passPhrase);
    if (!key)
        return ThrowError(VFSR_ERR_UNDEFINED, "Pass phrase gives no key");
    m_Cipher = new ResourceCipher(key);
    std::vector<uint8_t> head(1024);
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        if (n->level == 0 || n->folderId != VFSR_NO_FOLDER_ID || n->storedSize < 8 ||
            (n->flags & VFSR_FLAG_ENCIPHERED))
            continue;
        uint32_t len = ResourceCipher::HeadBlockLength(n->storedSize);
        if (!FSeek(n->offset, 0) || !FRead(head.data(), len) || m_Cipher->Encrypt(head.data(), len) != len)
            continue;
        if (FSeek(n->offset, 0) && Impl::Write(*this, head.data(), len))
            n->flags = static_cast<uint16_t>(n->flags | VFSR_FLAG_ENCIPHERED);
    }
    m_Modified = 1;
    return 1;
}

int IResourceFile::DecryptResource()
{
    if (!m_Opened)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_CLOSED);
    if (m_ReadOnly)
        return ThrowError(VFSR_ERR_UNDEFINED, VFSR_MSG_READONLY);
    if (!m_Cipher)
        return ThrowError(VFSR_ERR_UNDEFINED, "Resource doesn't encrypted.");
    std::vector<uint8_t> head(1024);
    for (VFSR_NODEHDR* n = m_First; n; n = n->next)
    {
        if (!(n->flags & VFSR_FLAG_ENCIPHERED))
            continue;
        uint32_t len = ResourceCipher::HeadBlockLength(n->storedSize);
        if (!len || !FSeek(n->offset, 0) || !FRead(head.data(), len) ||
            m_Cipher->Decrypt(head.data(), len) != len)
            continue;
        if (FSeek(n->offset, 0) && Impl::Write(*this, head.data(), len))
            n->flags = static_cast<uint16_t>(n->flags & ~VFSR_FLAG_ENCIPHERED);
    }
    delete m_Cipher;
    m_Cipher = nullptr;
    m_Modified = 1;
    return 1;
}
