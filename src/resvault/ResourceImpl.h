// Internal helpers of IResourceFile shared by its units.
#pragma once

#include "Blowfish.h"
#include "Internal.h"
#include "resvault/AtomicFile.h"

#include <cstdio>
#include <string>
#include <vector>

// Texts of the archive's own refusals and failures (details of error 255).
#define VFSR_MSG_CLOSED "Resource is closed"
#define VFSR_MSG_READONLY "Resource is in READ_ONLY mode"

struct IResourceFile::Impl
{
    static FILE* File(IResourceFile& a) { return static_cast<FILE*>(a.m_File); }

    // Writes into the working copy at the cached position and keeps the cache true; a failure
    // marks the working copy failed, so closing keeps the old archive.
    static bool Write(IResourceFile& a, const void* data, size_t count);
    // Makes the C stream ready for a read or a write after the other kind.
    static void PrepareIo(IResourceFile& a, int kind);

    static bool WriteHeaderTo(IResourceFile& a, VFS_AtomicFile& out, uint32_t nodeCount);
    // Serialises the given nodes (with the given data offsets) as the compressed node table
    // followed by R and P at tableOffset, and cuts the file after them.
    static bool WriteTableTo(IResourceFile& a, VFS_AtomicFile& out, const std::vector<VFSR_NODEHDR*>& nodes,
                             const std::vector<uint32_t>& offsets, uint32_t tableOffset);

    static uint32_t DataEnd(IResourceFile& a);
    static void RecomputeLastFile(IResourceFile& a);
    static uint32_t CountNodes(IResourceFile& a);
    static VFSR_NODEHDR* NewNode();
    // The id of a folder path walked by names (either separator), whatever the search switch:
    // VFSR_ROOT_ID for an empty path, VFSR_DIR_NOT_FOUND when a folder is missing.
    static uint32_t DirIdByNames(IResourceFile& a, const char* path);
    // Splits an archive path at its last '\' or '/' into folder part and name.
    static void SplitPath(const char* path, std::string& folder, std::string& name);
    static int ScanById(IResourceFile& a, uint32_t id, const std::string& prefix, VFSR_ScanCallback cb,
                        void* user, bool recurse, int depth);
    static void FreeTable(IResourceFile& a);
    // Releases everything an open attempt or an opened archive holds, without writing (an
    // uncommitted working copy is removed).
    static void Release(IResourceFile& a);
    // Refuses the archive being opened: the warning names the file and what is wrong with it,
    // and the error code tells a file cut short (VFSR_ERR_READ) and a table that does not
    // inflate (VFSR_ERR_DECOMPRESS) from any other damage.
    static int Corrupt(IResourceFile& a, const char* path, const char* what, int code = VFSR_ERR_UNDEFINED);
    static int Refuse(IResourceFile& a, bool checkReadOnlyFirst);
    static bool DecipherHead(IResourceFile& a, VFSR_NODEHDR* node, uint8_t* data, uint32_t available);
    static bool Inflate(IResourceFile& a, const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstLen);
};

inline void PutLE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t GetLE16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
