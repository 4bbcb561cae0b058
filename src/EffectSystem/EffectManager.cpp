// The effect manager: effect files and libraries, the definitions, instances by identifier or
// name, and the particle clips.
#include "EffectSystem/EffectManager.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "EffectSystem/EffectInterface.h"
#include "EffectSystem/EffectReader.h"
#include "EffectSystem/EffectTrack.h"
#include "EffectSystem/ParticleSystemStd.h"
#include "EffectSystem/StdEffect.h"
#include "resvault/resvault.h"

namespace Vesk
{

EffectManager* g_sgEffectMgr = nullptr;

namespace
{

// Bytes of the effect file header: "VEFF", "V001", class identifier, effect identifier.
constexpr uint32_t kEffectHeaderSize = 16;

// Folds only ASCII a to z, whatever the locale. Both strings must end at the same place to match,
// and neither may be null.
bool SameNameNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        const char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        const char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

bool HasEffectExtension(const char* name)
{
    // Only the last dot counts: "a.b.vef" passes, "a.vef.txt" does not.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && SameNameNoCase(dot, ".vef");
}

// The file name without folders.
const char* BaseName(const char* path)
{
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p)
    {
        // The start moves past each separator, so the last one decides. The result points into the
        // given path and is empty when the path ends in a separator.
        if (*p == '\\' || *p == '/' || *p == ':')
            start = p + 1;
    }
    return start;
}

// The file name without folders and without its extension.
std::string FileTitle(const char* path)
{
    std::string title = BaseName(path);
    // Only the last extension goes: "fire.big.vef" becomes "fire.big".
    const size_t dot = title.rfind('.');
    if (dot != std::string::npos)
        title.erase(dot);
    return title;
}

EffectInterface* AsDefinition(ListStruct* l)
{
    // The unchecked downcast holds because LoadEffect, the one place that adds to m_Effects, adds
    // only definitions.
    return static_cast<EffectInterface*>(l);
}

// File names a folder scan collects (the disk scan's callback takes no user pointer).
std::vector<std::string>* g_ScanNames = nullptr;

void CollectDiskName(const VFS_DirEntry* entry)
{
    // The pointer is set only while LoadEffectFolder scans the disk; at other times the callback
    // does nothing.
    if (g_ScanNames != nullptr && (entry->attributes & VFS_ATTR_DIRECTORY) == 0 && HasEffectExtension(entry->name))
        g_ScanNames->push_back(entry->name);
}

void CollectArchiveName(VFSR_NODEHDR* node, const char* path, void* user)
{
    (void)node;
    if (path == nullptr)
        return;
    const char* name = BaseName(path);
    if (HasEffectExtension(name))
        static_cast<std::vector<std::string>*>(user)->push_back(name);
}

// The open archive whose file is "scripts.vfs", or null.
IResourceFile* ScriptsArchive()
{
    for (uint32_t i = 0; i < VFS_GetNumResourceFiles(); ++i)
    {
        IResourceFile* archive = VFS_GetResourceFile(int(i));
        if (archive == nullptr || !archive->IsOpened() || archive->GetName() == nullptr)
            continue;
        if (SameNameNoCase(BaseName(archive->GetName()), "scripts.vfs"))
            return archive;
    }
    return nullptr;
}

} // namespace

// The first manager becomes the global one. A later one shares the random table, since
// EffectInitRandomTable keeps a table that exists.
EffectManager::EffectManager() : m_Creators{}, m_PoolsReady(false)
{
    if (g_sgEffectMgr != nullptr)
        LogWarning("WARNING: A second effect manager is made; the first stays the global one");
    EffectInitRandomTable();
    if (g_sgEffectMgr == nullptr)
        g_sgEffectMgr = this;
}

EffectManager::~EffectManager()
{
    // Each definition leaves the list before it is deleted, so the list never holds a dead node.
    // Instance counts are not checked here: the instances must be gone before the manager is.
    while (m_Effects.BeginIt != nullptr)
    {
        EffectInterface* definition = AsDefinition(m_Effects.BeginIt);
        m_Effects.Remove(definition);
        definition->DeleteThis();
    }
    if (m_PoolsReady)
    {
        Remove_EffectStdPools();
        Remove_PSystemStdPools();
        m_PoolsReady = false;
    }
    // Only the global manager closes the random table; destroying a second one leaves it for the
    // first.
    if (g_sgEffectMgr == this)
    {
        EffectCloseRandomTable();
        g_sgEffectMgr = nullptr;
    }
}

bool EffectManager::SetCreator(uint32_t classID, EffectCreatorFunc creator, void* user)
{
    if (classID >= EFFECT_CLASSID_COUNT)
        return false;
    // The range check above keeps the index inside the three entries of m_Creators. A null creator
    // takes an earlier registration back, because CreateEffectClass skips null functions.
    m_Creators[classID] = {creator, user};
    return true;
}

EffectInterface* EffectManager::CreateEffectClass(uint32_t classID)
{
    if (classID >= EFFECT_CLASSID_COUNT)
    {
        LogWarning("WARNING: Effect class identifier %u is out of range (below %u)", unsigned(classID),
                   unsigned(EFFECT_CLASSID_COUNT));
        return nullptr;
    }
    // A registered creator goes first, even for the standard class. When it returns null, class 1
    // still falls back to EffectInterfaceStd, while classes 0 and 2 give null.
    if (m_Creators[classID].Function != nullptr)
    {
        if (EffectInterface* definition = m_Creators[classID].Function(classID, m_Creators[classID].User))
            return definition;
    }
    if (classID == EFFECT_CLASSID_STD)
        return new EffectInterfaceStd();
    return nullptr;
}

EffectInterface* EffectManager::LoadEffect(const char* name, const void* image, uint32_t size, const char* path,
                                           int32_t tag)
{
    const char* where = path != nullptr ? path : (name != nullptr ? name : "");
    const auto* bytes = static_cast<const uint8_t*>(image);
    // A null image makes a reader that has already failed. Its first U32 gives 0, so the tag test
    // below returns before any pointer is computed from the null image.
    EffectDataReader r(bytes, bytes != nullptr ? bytes + size : nullptr);
    if (r.U32() != EffectTag("VEFF"))
    {
        LogWarning("WARNING: Unrecognized effect file <%s>", where);
        return nullptr;
    }
    if (r.U32() != EffectTag("V001"))
    {
        LogWarning("WARNING: Unsupported effect file version <%s>", where);
        return nullptr;
    }
    const uint32_t classID = r.U32();
    const uint32_t id = r.U32();
    // One check covers both reads, because a failed reader stays failed: an image of 12 bytes
    // yields the class identifier but stops here for want of the effect identifier.
    if (!r.Ok())
    {
        LogWarning("WARNING: Failed to load effect, file <%s>", where);
        return nullptr;
    }
    EffectInterface* definition = CreateEffectClass(classID);
    if (definition == nullptr)
    {
        LogWarning("WARNING: Failed to create effect, classID(%d), file(%s)", int(classID), where);
        return nullptr;
    }
    // The class data starts after the 16 header bytes. Only null counts as failure; the returned
    // position is not compared with the end, so trailing bytes are accepted.
    if (definition->Load(bytes + kEffectHeaderSize, bytes + size) == nullptr)
    {
        LogWarning("WARNING: Failed to load effect, file <%s>", where);
        // The definition is not in the list yet, so deleting it is all the cleanup needed.
        definition->DeleteThis();
        return nullptr;
    }
    // These fields are set after Load, so a Load implementation cannot read them yet, and whatever
    // it writes to them is replaced.
    definition->m_ClassID = classID;
    definition->m_ID = id;
    definition->m_LibraryTag = tag;
    definition->SetName(name);
    // Identifiers and names are not checked for duplicates. Lookups walk from the front, so among
    // equals the one loaded first is found.
    m_Effects.AddTail(definition);
    // The pools wait for the first definition that loads. If either cannot be made, the flag stays
    // false and the next successful load tries again; the definition is returned in both cases.
    if (!m_PoolsReady)
    {
        const bool effects = Init_EffectStdPools();
        const bool particles = Init_PSystemStdPools();
        m_PoolsReady = effects && particles;
        if (!m_PoolsReady)
            LogWarning("WARNING: The pools of effects and particles could not be made");
    }
    return definition;
}

EffectInterface* EffectManager::LoadEffectFile(const char* path, int32_t tag)
{
    if (path == nullptr)
        return nullptr;
    IFileStream* stream = VFS_OpenFile(path, VFS_OPEN_EXISTING);
    // A file that cannot be opened gives null without a message; LoadEffectFolder reports it for
    // its own files.
    if (stream == nullptr)
        return nullptr;
    const uint32_t size = stream->GetSize();
    const void* data = stream->GetData();
    EffectInterface* definition = nullptr;
    // An empty file goes on to LoadEffect, which reports it as unrecognized; missing data with a
    // nonzero size is a read failure.
    if (data != nullptr || size == 0)
        definition = LoadEffect(FileTitle(path).c_str(), data, size, path, tag);
    else
        LogWarning("WARNING: Failed to load effect, file <%s>", path);
    // The image was parsed in place from the stream's data, so the stream is closed only
    // afterwards.
    VFS_CloseFile(stream);
    return definition;
}

int32_t EffectManager::LoadEffectLibrary(IFileStream* stream, int32_t tag, bool acquire)
{
    if (stream == nullptr)
    {
        LogWarning("WARNING: Unknown effect library <>..");
        return -1;
    }
    const char* libName = stream->GetName() != nullptr ? stream->GetName() : "";
    uint32_t header[2] = {0, 0};
    if (!stream->Read(header, sizeof(header)) || header[0] != EffectTag("VEFL"))
    {
        LogWarning("WARNING: Unknown effect library <%s>..", libName);
        return -1;
    }
    const uint32_t size = header[1];
    const uint32_t position = stream->Tell();
    const uint32_t streamSize = stream->GetSize();
    // Comparing with the remainder avoids an overflowing sum: at position 8 of 100, a size of
    // 0xFFFFFFFF would wrap the sum to 7 and pass, but it is more than the 92 bytes left.
    if (position > streamSize || size > streamSize - position)
    {
        LogWarning("WARNING: Effect library <%s> is cut short (%u bytes of %u)..", libName,
                   unsigned(position <= streamSize ? streamSize - position : 0), unsigned(size));
        return -1;
    }
    // The choice is remembered so that the block goes back to the allocator it came from.
    const bool fromLoadBuffer = LoadBuffer::IsInitialized();
    // An empty library still asks for one byte, because malloc(0) may return null and that would
    // be taken for a lack of memory.
    auto* block = static_cast<uint8_t*>(fromLoadBuffer ? LoadBuffer::Alloc(size ? size : 1) : std::malloc(size ? size : 1));
    if (block == nullptr)
        return -1;
    int32_t loaded = 0;
    // With size 0 nothing is read; the entry count then reads as 0 and the result is 0. A failed
    // read also returns 0, with a warning, not -1.
    if (size == 0 || stream->Read(block, size))
    {
        EffectDataReader r(block, block + size);
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count && r.Ok(); ++i)
        {
            const uint32_t entryTag = r.U32();
            const uint32_t entrySize = r.U32();
            if (!r.Ok() || entryTag != EffectTag("VEFX") || entrySize > r.Left())
            {
                LogWarning("WARNING: Corrupted effect chunk..");
                // Without a valid tag and size the start of the next entry is unknown, so the loop
                // ends here. Entries already loaded stay.
                break;
            }
            const uint8_t* entry = r.Pos();
            const uint8_t* entryEnd = entry + entrySize;
            // The outer reader moves to the next entry before this one is parsed, so the failures
            // below cost only this entry.
            r.SeekTo(entryEnd);
            EffectDataReader e(entry, entryEnd);
            const uint32_t nameLength = e.U32();
            if (!e.Ok() || nameLength == 0 || nameLength > e.Left())
            {
                LogWarning("WARNING: Corrupted effect chunk..");
                continue;
            }
            // The stored length may include zero padding: a length of 8 holding "fire" and four
            // zeros gives the name "fire", while the skip below still passes all 8 bytes to reach
            // the image.
            const std::string name(reinterpret_cast<const char*>(e.Pos()),
                                   strnlen(reinterpret_cast<const char*>(e.Pos()), nameLength));
            e.Skip(nameLength);
            EffectInterface* definition =
                LoadEffect(name.c_str(), e.Pos(), uint32_t(e.Left()), name.c_str(), tag);
            if (definition != nullptr)
            {
                ++loaded;
                if (acquire)
                    definition->AcquireResources();
            }
            else
                LogWarning("WARNING: Failed to load effect <%s> in lib <%s>..", name.c_str(), libName);
        }
    }
    else
        LogWarning("WARNING: Effect library <%s> could not be read..", libName);
    // Definitions were loaded from pointers into this block, so a Load implementation must copy
    // what it keeps.
    if (fromLoadBuffer)
        LoadBuffer::Free(block);
    else
        std::free(block);
    return loaded;
}

int32_t EffectManager::LoadEffectFolder(const char* folder)
{
    if (folder == nullptr)
        folder = EFFECT_FOLDER;
    std::vector<std::string> names;
    // An open scripts archive replaces the disk scan completely, even when it yields no names. Its
    // names keep the order of the scan.
    if (IResourceFile* archive = ScriptsArchive())
        archive->ScanDir(folder, CollectArchiveName, &names);
    else
    {
        // The disk folder under each root path (the game's folder among them), else as given.
        g_ScanNames = &names;
        std::string diskFolder = folder;
        // Only the copy for the disk scan gets forward slashes; the load paths below are built
        // from the folder as given.
        std::replace(diskFolder.begin(), diskFolder.end(), '\\', '/');
        const uint32_t roots = VFS_GetNumRootPath();
        for (uint32_t i = 0; i < roots; ++i)
        {
            if (const char* root = VFS_GetRootPath(i))
                VFS_ScanDirectory((std::string(root) + "/" + diskFolder).c_str(), CollectDiskName, 0);
        }
        if (roots == 0)
            VFS_ScanDirectory(diskFolder.c_str(), CollectDiskName, 0);
        g_ScanNames = nullptr;
        // Several roots can hold the same file name; it is kept once. The sort is needed because
        // unique drops only neighbouring equals, and it also fixes the load order.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    int32_t loaded = 0;
    for (const std::string& name : names)
    {
        const std::string path = std::string(folder) + "\\" + name;
        if (LoadEffectFile(path.c_str(), EFFECT_TAG_FILE) != nullptr)
            ++loaded;
        else
            LogWarning("WARNING: Failed to load effect <%s>", path.c_str());
    }
    return loaded;
}

EffectInterface* EffectManager::FindDefinition(uint32_t id) const
{
    for (ListStruct* l = m_Effects.BeginIt; l != nullptr; l = l->NextIt)
    {
        if (AsDefinition(l)->m_ID == id)
            return AsDefinition(l);
    }
    return nullptr;
}

EffectInterface* EffectManager::FindDefinitionByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (ListStruct* l = m_Effects.BeginIt; l != nullptr; l = l->NextIt)
    {
        // Whole names are compared and stored names have at most EFFECT_NAME_LENGTH characters, so
        // a longer name finds nothing.
        if (SameNameNoCase(AsDefinition(l)->m_Name, name))
            return AsDefinition(l);
    }
    return nullptr;
}

int32_t EffectManager::GetNumDefinitions() const
{
    int32_t n = 0;
    for (ListStruct* l = m_Effects.BeginIt; l != nullptr; l = l->NextIt)
        ++n;
    return n;
}

IEffect* EffectManager::CreateEffectByID(uint32_t id, const Matrix4* transform, INode* node)
{
    EffectInterface* definition = FindDefinition(id);
    return definition != nullptr ? definition->CreateEffect(transform, node) : nullptr;
}

IEffect* EffectManager::CreateEffectByName(const char* name, const Matrix4* transform, INode* node)
{
    EffectInterface* definition = FindDefinitionByName(name);
    return definition != nullptr ? definition->CreateEffect(transform, node) : nullptr;
}

void EffectManager::FreeCachedEmitters()
{
    for (ListStruct* l = m_Effects.BeginIt; l != nullptr; l = l->NextIt)
        AsDefinition(l)->FreeCachedEmitters();
}

bool EffectManager::RemoveDefinition(EffectInterface* definition)
{
    if (definition == nullptr)
        return false;
    bool listed = false;
    // The list is searched by address before anything is read through the pointer, so a definition
    // that is not listed is refused without being touched.
    for (ListStruct* l = m_Effects.BeginIt; l != nullptr && !listed; l = l->NextIt)
        listed = l == definition;
    if (!listed)
        return false;
    // Live instances still depend on their definition, so it stays until its count is back at 0.
    if (definition->GetNumCreatedEffects() != 0)
    {
        LogWarning("WARNING: Effect <%s> still has %d instances and stays loaded", definition->m_Name,
                   definition->GetNumCreatedEffects());
        return false;
    }
    m_Effects.Remove(definition);
    definition->DeleteThis();
    return true;
}

bool EffectManager::RemoveDefinitionByID(uint32_t id)
{
    // An unknown identifier becomes null here, which RemoveDefinition answers with false.
    return RemoveDefinition(FindDefinition(id));
}

void EffectManager::AddParticleClip(const void* owner, uint32_t id, const float min[3], const float max[3])
{
    ParticleClip clip{};
    clip.ID = id;
    clip.Owner = owner;
    clip.Bounded = 1;
    for (int i = 0; i < 3; ++i)
    {
        clip.Min[i] = min[i];
        clip.Max[i] = max[i];
        // One open side on any axis clears Bounded: a minimum of 1e6 on x is enough, while a box
        // from -5 to 5 on all axes keeps it at 1.
        if (min[i] >= EFFECT_CLIP_OPEN_SIDE || max[i] <= -EFFECT_CLIP_OPEN_SIDE)
            clip.Bounded = 0;
    }
    // Room is asked for eight clips at a time. Growing moves the clips, so references from
    // GetParticleClip do not survive an add.
    if (m_ParticleClips.size() == m_ParticleClips.capacity())
        m_ParticleClips.reserve(m_ParticleClips.size() + 8);
    m_ParticleClips.push_back(clip);
}

void EffectManager::RemoveParticleClip(const void* owner, uint32_t id)
{
    for (size_t i = 0; i < m_ParticleClips.size(); ++i)
    {
        if (m_ParticleClips[i].Owner == owner && m_ParticleClips[i].ID == id)
        {
            // The last clip fills the gap, so order and indices change: removing A from A, B, C
            // leaves C, B. Only the first match goes.
            m_ParticleClips[i] = m_ParticleClips.back();
            m_ParticleClips.pop_back();
            return;
        }
    }
}

void EffectManager::RemoveParticleClips(const void* owner)
{
    if (owner == EFFECT_CLIP_ALL_OWNERS)
    {
        m_ParticleClips.clear();
        return;
    }
    // Going backwards, an erase shifts only clips already checked, so none is skipped, and the
    // remaining ones keep their order.
    for (size_t i = m_ParticleClips.size(); i-- > 0;)
    {
        if (m_ParticleClips[i].Owner == owner)
            m_ParticleClips.erase(m_ParticleClips.begin() + std::ptrdiff_t(i));
    }
}

} // namespace Vesk
