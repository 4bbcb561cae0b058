// Any bytes as a character's job stream: the name (cut to its record), the job word and the
// job's extra-parameter block.
#include "Client/characters/BaseCombatActor.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    if (!Vesk::LoadBuffer::IsInitialized())
        Vesk::LoadBuffer::Initialize(1 << 22);
    if (!pixfuzz::AddInput("fuzz.bin", data, size))
        return 0;
    IFileStream* stream = VFS_OpenFile("fuzz.bin", VFS_OPEN_EXISTING);
    if (stream == nullptr)
        return 0;
    Vesk::kavrel::BaseCombatActor actor;
    if (actor.LoadExParameters(stream) && actor.GetLoadJob() != nullptr)
    {
        const Vesk::kavrel::ActorLoadJob* job = actor.GetLoadJob();
        if (std::strlen(job->Name) > Vesk::kavrel::ActorLoadJob::kMaxName)
            __builtin_trap();
        actor.ReleaseLoadJob();
    }
    VFS_CloseFile(stream);
    pixfuzz::RemoveInput("fuzz.bin");
    return 0;
}
