// A physics controller's state image in a file of its own: written beside the target and renamed
// over it, read back whole with its size.
#include <string>

#include "Core/BufString.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "World/INodePhysicsController.h"
#include "resvault/AtomicFile.h"
#include "resvault/resvault.h"

namespace Vesk
{

namespace
{

// A failed Open, Write or Commit ends in the same warning and false. Without the Commit the rename
// doesn't take place, so an earlier file at path keeps its contents.
bool WriteWhole(const char* path, const void* data, uint32_t size)
{
    VFS_AtomicFile file;
    if (!file.Open(path))
    {
        LogWarning("WARNING: Can't write physics state <%s>", path);
        return false;
    }
    if (!file.Write(data, size) || !file.Commit())
    {
        LogWarning("WARNING: Can't write physics state <%s>", path);
        return false;
    }
    return true;
}

} // namespace

// Asks for the size first, fills a block of exactly that size and writes it out; the block is
// freed on every path after the allocation. False can still leave a new state file behind, when
// only the write of the .meta file failed.
bool INodePhysicsController::SaveStateToFile(const char* name, bool withMeta)
{
    if (name == nullptr || !VFS_IsSafeName(name))
    {
        LogWarning("WARNING: Physics state name <%s> refused", name != nullptr ? name : "");
        return false;
    }
    BufString<260, 0> path;
    ResolvePathTo(name, path);
    const int32_t size = GetStateSize();
    if (size <= 0)
        return false;
    void* buffer = LoadBuffer::Alloc(size_t(size));
    if (buffer == nullptr)
        return false;
    bool ok = SaveState(buffer) && WriteWhole(path.Get(), buffer, uint32_t(size));
    if (ok && withMeta)
    {
        // The state is on disk by now, so its buffer may be overwritten. A descriptor that can't
        // be built is left out without failing the save.
        uint32_t metaSize = 0;
        if (BuildMetaData(buffer, &metaSize, uint32_t(size)))
        {
            // The descriptor is built in the same block: never more than its capacity.
            const std::string meta = std::string(path.Get()) + ".meta";
            ok = metaSize <= uint32_t(size) && WriteWhole(meta.c_str(), buffer, metaSize);
        }
    }
    LoadBuffer::Free(buffer);
    return ok;
}

bool INodePhysicsController::LoadStateFromFile(const char* name)
{
    if (name == nullptr || !VFS_IsSafeName(name))
    {
        LogWarning("WARNING: Physics state name <%s> refused", name != nullptr ? name : "");
        return false;
    }
    BufString<260, 0> path;
    ResolvePathTo(name, path);
    IFileStream* stream = VFS_OpenFile(path.Get(), VFS_OPEN_EXISTING | VFS_OPEN_MEMORY);
    if (stream == nullptr)
        return false;
    const void* data = stream->GetData();
    const uint32_t size = stream->GetSize();
    // LoadState is given the stream's own memory, so the stream is closed only after it returns,
    // and also when it refuses the data.
    const bool ok = data != nullptr && LoadState(data, size);
    VFS_CloseFile(stream);
    return ok;
}

} // namespace Vesk
