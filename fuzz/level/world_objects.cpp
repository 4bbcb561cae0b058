// Any bytes as a record of the level's world objects; the first byte picks which: 0 a door's
// world-file record, 1 a lift's, 2 an area trigger's (version 258, a table of two parameters),
// 3 a wall-snap helper's, 4 a geometry helper's, 5 a door's saved state, 6 a lift's saved state
// (both as a saved-game file with one chunk; the lift has three floors). Whatever is kept stays within its bounds.
#include "Client/hud/HudRegistration.h"
#include "Client/player/ActorControl.h"
#include "Client/app/Level.h"
#include "Client/app/LevelChunksReader.h"
#include "Client/app/WorldObjects.h"
#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"
#include "Core/ILoad.h"
#include "Core/LoadBuffer.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"
#include "../pixkit/MemoryFile.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The game code reaches the HUD's services as in the game, where the HUD registers them.
    Vesk::hud::RegisterServices();
    Vesk::kavrel::RegisterLevelControls();
    using namespace Vesk;
    using namespace Vesk::kavrel;
    vfuzz::QuietLog();
    if (size < 1 || size > (1u << 16))
        return 0;
    if (!LoadBuffer::IsInitialized())
        LoadBuffer::Initialize(1 << 22);
    const uint8_t kind = data[0] % 7;
    if (!pixfuzz::AddInput("record.bin", data + 1, size - 1))
        return 0;
    IFileStream* stream = VFS_OpenFile("record.bin", VFS_OPEN_EXISTING);
    if (stream == nullptr)
    {
        pixfuzz::RemoveInput("record.bin");
        return 0;
    }
    Level level;
    switch (kind)
    {
    case 0:
    {
        BaseDoor door;
        if (door.LoadParams(&level, stream, 0))
        {
            if (!(door.m_OpenTime > 0.0f) || door.m_Kind > 1 || !(door.m_Exponent > 0.0f))
                __builtin_trap();
            door.InitObject();
            door.Open(nullptr);
            for (int i = 0; i < 8; ++i)
                door.Update(0.1f);
        }
        break;
    }
    case 1:
    {
        BaseLift lift;
        if (lift.LoadParams(&level, stream, 0))
        {
            if (lift.m_NumFloors == 0 || lift.m_NumFloors >= BaseLift::MAX_FLOORS ||
                lift.m_CurrentFloor >= lift.m_NumFloors)
                __builtin_trap();
            lift.BindObjects();
            for (int32_t f = -1; f <= BaseLift::MAX_FLOORS; ++f)
                lift.Call(f);
            for (int i = 0; i < 8; ++i)
                lift.Update(0.1f);
            if (lift.m_Calls >> lift.m_NumFloors != 0)
                __builtin_trap();
        }
        break;
    }
    case 2:
    case 3:
    case 4:
    {
        ChunkReader in(stream);
        if (kind == 2)
        {
            const char* table[] = {"first", "second"};
            BaseTrigger trigger;
            if (trigger.LoadParams(in, 258, table, 2))
            {
                if (std::strlen(trigger.m_Name) >= sizeof(trigger.m_Name) || trigger.m_NumParams > 2)
                    __builtin_trap();
                for (int32_t n = -1; n < 3; ++n)
                    if (const char* p = trigger.GetParam(n))
                        (void)std::strlen(p);
            }
        }
        else if (kind == 3)
        {
            WallSnapHelper wall;
            if (wall.Load(in))
                (void)wall.IsInside(Vector3(0.0f, 0.0f, 0.0f));
        }
        else
        {
            GeomHelper helper;
            if (helper.Load(in))
            {
                for (int32_t player = -2; player < 5; ++player)
                    helper.EnableForPlayer(false, true, player);
                (void)helper.CanUse(nullptr);
            }
        }
        if (in.Tell() > size - 1)
            __builtin_trap();
        break;
    }
    default:
    {
        VFS_CloseFile(stream);
        stream = nullptr;
        ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, "record.bin");
        if (load != nullptr)
        {
            if (load->BeginChunk())
            {
                if (kind == 5)
                {
                    BaseDoor door;
                    if (door.LoadState(load))
                    {
                        if (door.m_State < 0 || door.m_State > BaseDoor::STATE_SETTLING || !std::isfinite(door.m_Time))
                            __builtin_trap();
                        door.RestorePointers();
                    }
                }
                else
                {
                    BaseLift lift;
                    lift.m_NumFloors = 3;
                    if (lift.LoadState(load) && (lift.m_CurrentFloor >= 3 || lift.m_State > BaseLift::STATE_WAITING))
                        __builtin_trap();
                }
            }
            load->Release();
            // The records register themselves under their saved ids: none outlives its input.
            ILoad::ClearPointers();
        }
        break;
    }
    }
    if (stream != nullptr)
        VFS_CloseFile(stream);
    level.m_UpdateEntitys.Resize(0);
    pixfuzz::RemoveInput("record.bin");
    return 0;
}
