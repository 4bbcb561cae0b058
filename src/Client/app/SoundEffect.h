// The sound manager's own records: a playing effect, and a loaded preset with its descriptors.
#pragma once

#include "Client/app/SoundManager.h"
#include "Math/Vector3.h"
#include "World/Area.h"
#include "World/INode.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Vesk
{

struct SoundEffect
{
    enum : uint16_t
    {
        FS_FADING = 0x1,
        FS_OUTOFAREA = 0x2,
        FS_WAITING = 0x4,
        FS_STOPAFTERFADE = 0x8,
        FS_AMBINET = 0x10,
        FS_PAUSEDALL = 0x20,
        FS_WASPLAYING = 0x40,
        FS_VOLUMESCALE = 0x80,
        FS_NEWPOSITION = 0x100,
        FS_OBSTACLES = 0x200,
        FS_PATHBLEND = 0x400,
        FS_VARIANTCHOSEN = 0x800,
        FS_FRAMECALLBACK = 0x1000,
    };

    SoundEffectHandle Handle = SOUND_EFFECT_NONE; // this record's current handle
    volatile int32_t SpinWord = 0;
    BaseSound* Sound = nullptr;
    int32_t CurrentSound = -1;
    SoundEffectId Id = SOUND_EFFECT_NONE;
    Vector3 Position{0.0f, 0.0f, 0.0f};
    Vector3 RegionOffset{0.0f, 0.0f, 0.0f};
    Vector3 BasePosition{0.0f, 0.0f, 0.0f};
    const SM_SoundEffectDesc* Desc = nullptr;
    SoundEffect* Next = nullptr;
    SoundEffect* Prev = nullptr;
    float SavedPosition = 0.0f;
    float WaitTime = 0.0f;
    uint8_t Active = 0;
    uint8_t IsWaiting = 0;
    uint8_t IsPaused = 0;
    uint16_t StateFlags = 0;
    AreaHandle Area = AREA_NONE;
    uint32_t AreaMask = 0;
    SoundEffectStopCallback StopCallback = nullptr;
    void* StopArgument = nullptr;
    SoundEffectPositionCallback PositionCallback = nullptr;
    uint32_t UserData = 0;
    INode* Node = nullptr;
    float FadeFactor = 1.0f;
    float VolumeScale = 1.0f;
    uintptr_t Owner = 0;
    int32_t StartArea = 0;
    SoundEffectSynhro* Synhro = nullptr;
    SoundPlayHistory* History = nullptr;
    float PathExtra = 0.0f;
    float SmoothPathExtra = 0.0f;
    Vector3 PathPoint{0.0f, 0.0f, 0.0f};
    Vector3 SmoothPathPoint{0.0f, 0.0f, 0.0f};
    SoundEffectCallback* FrameCallback = nullptr;
    int32_t FrameArgument = -1;
    uint8_t InList = 0; // 0 none, LIST_EFFECTS or LIST_ROOMED once its play command ran

    enum : uint8_t
    {
        LIST_EFFECTS = 1,
        LIST_ROOMED = 2,
    };
};

// Told when the node an effect follows is destroyed: the effect stays where the node was last.
struct SoundEffectNodeListener final : public INodeListener
{
    void OnNodeNotify(INode* node) override;
    SoundEffect* Effect = nullptr;
};

// The shared play clock of the synchronised effects of one audio file.
struct SoundEffectSynhro
{
    SoundEffectSynhro* Next = nullptr;
    SoundEffectSynhro* Prev = nullptr;
    BufString<32, 0> Name;
    BaseSound* Reference = nullptr; // the sound whose play position is the clock, null when none plays
    float StartTime = 0.0f;         // the clock's time when the reference went, 0 never
    float StartPosition = 0.0f;     // the reference's play position then
    int32_t Users = 0;              // the effects using the record, minus one
};

// One loaded preset file: its name, the descriptors of each channel in file order, and how often
// it was loaded beyond the first time.
class SoundEffectPreset
{
public:
    BufString<32, 0> Name;
    std::vector<std::unique_ptr<SM_SoundEffectDesc>> Channels[SoundManager::CHANNEL_NUM];
    int32_t RefCount = 0;
};

// The channel of a preset file's channel name as the game maps them: "menu" 1, "weapon" 2,
// "voice" 3, "item" 4, "body" 5, "vehicle" 6, "door" 7 and every other name 0.
int32_t S_GameSoundChannel(const char* name);

// Deletes every loaded preset with its descriptors (the manager's destructor does).
void S_DeleteSoundPresets();

} // namespace Vesk
