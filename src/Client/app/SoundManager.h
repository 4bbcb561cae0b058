// The game's sound effects. Game code names effects, never sound files: an effect descriptor says
// which audio files an effect plays, how one is chosen, how far it is heard, whether it loops and
// to which volume group it belongs. Descriptors are loaded in presets from sound preset files.
//
// The sound manager owns the audio server and its listener, the presets, every playing effect and
// a cache of loaded sounds. Its operations may be called from any game thread: they prepare an
// effect record and queue commands, which the manager's sound thread executes once per frame
// (Update), before it updates every effect and the server's 3D mix.
//
// Effect handles are 32-bit identifiers of the manager's effect table, checked on every use: 0 and
// VESK_INVALID name no effect, and a handle whose effect has been freed is refused, also when its
// record has been taken by a later play.
#pragma once

#include "Core/BaseThread.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Core/Types.h"
#include "Math/Vector3.h"
#include "Platform/window/Window.h"
#include "World/Area.h"

#include <cstdint>
#include <new>

namespace Vesk
{

class IAudioServer;
class IAudioListener;
class ISound;
class IAudioStream;
class IWorld;
class INode;
class SoundManager;
struct SoundEffect;
struct SoundEffectSynhro;
struct SoundEffectNodeListener;
class SoundEffectPreset;

// Effect identifier: preset number << 24 | channel << 16 | index in the channel; VESK_INVALID none.
using SoundEffectId = uint32_t;
// Effect handle (see above).
using SoundEffectHandle = uint32_t;
inline constexpr SoundEffectHandle SOUND_EFFECT_NONE = VESK_INVALID;

// Flags of an effect descriptor.
enum : uint32_t
{
    SOUNDEFF_LOOPED = 0x1,              // the sound loops
    SOUNDEFF_MIXSOUNDS = 0x2,           // the files play one after another, overlapping by MixDuration
    SOUNDEFF_AMBIENT = 0x4,             // every play is an ambient effect (no position)
    SOUNDEFF_USEREGION = 0x8,           // a random offset within Region is added to the start position
    SOUNDEFF_USEROOM = 0x10,            // heard only while the listener is in the effect's area
    SOUNDEFF_CTRLFREQ = 0x20,           // loaded with frequency control
    SOUNDEFF_AMBIENCECTRL = 0x40,       // non-positional, in the ambience volume group
    SOUNDEFF_SYNCHRO = 0x80,            // plays of one audio file share a play clock
    SOUNDEFF_USEID = 0x100,             // the caller chooses the audio file by index
    SOUNDEFF_OBSTACLES = 0x200,         // heard around obstacles along the path through the areas
    SOUNDEFF_REVERB = 0x400,            // sent to reverb
    SOUNDEFF_MUSIC = 0x800,             // the voice is a music voice
    SOUNDEFF_RANDOMQUEUE = 0x1000,      // random order without repetition until every file played
    SOUNDEFF_RANDOMDONTREPEAT = 0x2000, // never the same file (or group) twice in a row
    SOUNDEFF_ORDER = 0x4000,            // files in file order, wrapping
    SOUNDEFF_FORCECACHE = 0x8000,       // every audio file is queued for loading with the preset
    SOUNDEFF_ISVOICE = 0x20000,         // in the voice volume group
};

// The play history of an effect: bit i of the mask is set once file i has been chosen.
struct SoundPlayHistory
{
    int32_t PlayedMask = 0;
    int32_t LastPlayed = -1;
};

// The number of set bits among the low num bits of mask (num at most 32).
int32_t S_GetHistoryNumPlayed(int32_t mask, int32_t num);

// One "effect" of a preset, or a descriptor that the level builds for its own sound objects.
class SM_SoundEffectDesc
{
public:
    SM_SoundEffectDesc() = default;
    ~SM_SoundEffectDesc();
    SM_SoundEffectDesc(const SM_SoundEffectDesc&) = delete;
    SM_SoundEffectDesc& operator=(const SM_SoundEffectDesc&) = delete;

    // The audio files in order (one name is kept as the single audio name). Names that begin with
    // "$" are pauses: "$N" waits N seconds.
    void SetAudioFiles(const char* const* names, int32_t count);
    // The name of file i, or null outside 0 .. NumAudioFiles - 1.
    const char* GetAudioName(int32_t i) const;
    // MaxDistance squared, Range (at least 0.01) and a fresh history, after the fields are set.
    void Finish();

    BufString<32, 0> Name;
    BufString<32, 0> AudioName;
    int32_t NumAudioFiles = 0;
    BufString<32, 0>* AudioNames = nullptr;
    float MinDistance = 10.0f;
    float MaxDistance = 500.0f;
    float MixDuration = 1.0f;
    float MaxDistanceSq = 250000.0f;
    float Range = 490.0f;
    Vector3 Region{0.0f, 0.0f, 0.0f};
    uint32_t Flags = 0;
    float CacheLifetime = 5.0f; // seconds; 0 releases an idle sound at once, -1 never
    float Volume = 1.0f;
    int32_t VolumeCurve = 2;
    float ReverbLevel = 1.0f;
    float HdraPower = 1.0f;
    SoundPlayHistory History;
};

// Called on the sound thread in every pass while the effect is in range, with the effect's own
// volume (divided by the play's volume scale), which it may change.
class SoundEffectCallback
{
public:
    virtual ~SoundEffectCallback() = default;
    virtual void OnEffectFrame(float& volume, SoundEffectHandle effect, int32_t argument) = 0;
};

// A play position as a fraction 0..1 of the sound's length.
using SoundEffectPositionCallback = float (*)(SoundEffectHandle effect, uint32_t userData);
// Called when the effect is freed.
using SoundEffectStopCallback = void (*)(SoundEffectHandle effect, uintptr_t owner, void* argument);
// Maps a channel name of a preset file to a channel 0..7, or -1 to skip the block.
using SoundChannelIndexFn = int32_t (*)(const char* name);

struct SoundPlayParams
{
    uint8_t Ambient = 0; // non-zero: an ambient effect
    float Volume = 1.0f;
    // Null: the descriptor's own history for plays by identifier, none for plays by descriptor.
    SoundPlayHistory* History = nullptr;
    SoundEffectPositionCallback PositionCallback = nullptr;
    int32_t Variant = -1; // audio-file index, -1 none
    uint32_t UserData = 0;
    const float* StartPosition = nullptr; // seconds, null from the start
    uint32_t AreaMask = 0;
    SoundEffectCallback* FrameCallback = nullptr;
    int32_t FrameArgument = -1;
};

// A cached sound: one ISound with its place in the cache, made through the audio server.
class BaseSound
{
public:
    explicit BaseSound(IAudioServer* server);
    ~BaseSound();
    BaseSound(const BaseSound&) = delete;
    BaseSound& operator=(const BaseSound&) = delete;

    ISound* GetSound() const { return m_pSound; }
    bool IsLockedCache() const { return m_Held != 0; }

    // Entries live in a fixed pool of kPoolSize slots; beyond it they come from the heap.
    static constexpr int32_t kPoolSize = 512;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t size);
    static void operator delete(void* pointer) noexcept;
    static bool IsPooled(const void* pointer);
    static int32_t GetNumPooled();

    ISound* m_pSound = nullptr;
    IAudioServer* m_Server = nullptr;
    BaseSound* m_Next = nullptr; // chain heads
    BaseSound* m_Prev = nullptr;
    BaseSound* m_NextSibling = nullptr; // the chain of one file
    BaseSound* m_PrevSibling = nullptr;
    // In a chain head its last sibling (null while alone); in a sibling, its head.
    BaseSound* m_SoundList = nullptr;
    float m_IdleTime = -1.0f;
    float m_CacheLifetime = 5.0f;
    uint8_t m_Held = 0;
    uint8_t m_OnReleaseList = 0; // waits for its release: never offered again
};

class SoundManager final : public IThreadCallback, public BaseThread<SoundManager>
{
public:
    static constexpr int32_t CHANNEL_NUM = 8;
    static constexpr int32_t NUM_VOLUME_CURVE = 5;
    static constexpr int32_t MAX_COMMANDS = 1024;
    // Stops, fade-outs and pauses that find the command queue full wait here for the next pass.
    static constexpr int32_t MAX_DEFERRED_COMMANDS = 1024;
    static constexpr int32_t MAX_ACTIVE_AREA = 32;
    static constexpr int32_t MAX_FADE_EFFECTS = 128;
    static constexpr int32_t MAX_ROOM_AMBIENT = 32;
    static constexpr int32_t MAX_EFFECTS = 512;
    static constexpr int32_t MAX_SOUNDS = 512;
    static constexpr int32_t MAX_SYNCHRO = 64;
    static constexpr int32_t MAX_HISTORY_FILES = 32;

    // Manager flags.
    enum : uint32_t
    {
        FLAG_PAUSED = 0x1,
        FLAG_OBSTACLES = 0x2, // every obstacle path is to be computed again
    };

    struct SoundCommand
    {
        enum : int32_t
        {
            TYPE_PLAY = 0,
            TYPE_FADEOUT = 1,
            TYPE_STOP = 2,
            TYPE_PAUSE = 3,
            TYPE_RESUME = 4,
            TYPE_POSITION = 5,
            TYPE_FREQUENCY = 6,
            TYPE_VOLUME = 7,
            TYPE_SYNCPOSITIONS = 8,
            TYPE_RESUMEALL = 9,
            TYPE_COMMAND_NUMBER = 10,
        };
        enum : uint32_t
        {
            FLAG_START = 1, // A holds a start position
            FLAG_FADE = 2,  // B holds a fade-in time
        };
        union Word
        {
            float f;
            uint32_t u;
        };

        SoundEffectHandle Effect = 0;
        const SM_SoundEffectDesc* Desc = nullptr; // the play's descriptor
        Word Value{0};
        Word A{0}, B{0}, C{0};
        uint32_t Flags = 0;
        int32_t Type = TYPE_PLAY;
    };

    struct FadeEntry
    {
        SoundEffect* Effect = nullptr;
        float Elapsed = 0.0f;
        float Duration = 0.0f;
        int32_t FadeIn = 0;
    };

    SoundManager();
    ~SoundManager() override;

    // Life cycle. An output mode of -1 is sound off: no server, no thread.
    bool Initialize(window::HWND window, int32_t deviceIndex, int32_t outputMode);
    // Once per frame on the main thread: hands the frame time to the sound thread.
    void Update(float dt);
    // Returns when the sound thread's current pass has finished.
    void WaitForPass();
    void SetWorld(IWorld* world);
    IWorld* GetWorld() const { return m_World; }
    void InvalidateObstacles();

    // Thread callbacks.
    void OnStart() override;
    void OnStop() override;
    void Process() override;
    void OnSync() override;
    void OnSyncBusy() override;

    // Volumes.
    float GetMasterVolume() const;
    void SetMasterVolume(float volume);
    void SetEffectsVolume(float volume);
    void SetAmbienceVolume(float volume);
    void SetVoiceVolume(float volume);
    float GetEffectsVolume() const { return m_EffectsVolume; }
    float GetAmbienceVolume() const { return m_AmbienceVolume; }
    // The ambience volume as it was set (GetAmbienceVolume is its level on the loudness curve).
    float GetAmbienceVolumeSetting() const { return m_AmbienceVolumeSet; }
    float GetVoiceVolume() const { return m_VoiceVolume; }

    // Manager-wide operations.
    void PauseAll();
    void ResumeAll();
    void SyncEffectPositions();
    void StopAllSounds();
    void StopAllEffects();
    // Frees at once every effect that plays the descriptor, and every waiting play of it: its owner
    // is about to let it go.
    void StopEffectsOf(const SM_SoundEffectDesc* desc);
    int32_t GetNumEffects() const;
    IAudioStream* CreateStream(const char* fileName);
    void PauseStreams();
    void ResumeStreams();
    bool PushCommand(const SoundCommand* cmd);
    void ProcessCommands();

    // Presets.
    int32_t LoadSoundFXPreset(const char* fileName, SoundChannelIndexFn channelIndex);
    SoundEffectId FindEffect(const char* name, uint32_t channel, uint32_t preset) const;
    // Null for an identifier that names no descriptor (also VESK_INVALID).
    const SM_SoundEffectDesc* GetDescriptor(SoundEffectId id, SoundPlayHistory** history) const;
    const SM_SoundEffectDesc* GetDescriptorById(SoundEffectId id) const;
    int32_t GetNumPresets() const;
    // The reference count of a preset (loads beyond the first), -1 for no preset.
    int32_t GetPresetRefCount(int32_t preset) const;
    // The effect's audio file for its next play, into its CurrentSound; false (with a warning)
    // when the effect cannot choose one: no audio files, or more than a history's 32 under one.
    bool ChooseVariant(SoundEffect* effect);
    // Chooses once per variant and records the choice in the effect's history, under the history
    // lock (plays and the sound thread both choose).
    bool MarkVariantPlayed(SoundEffect* effect);

    // Areas.
    void PushActiveArea(int32_t area);
    int32_t PopActiveArea();
    void ClearActiveAreas();
    void SetActiveArea(int32_t area);
    int32_t GetActiveArea();
    void SetStartArea(int32_t area);
    int32_t GetStartArea();
    void ResetListenerArea();
    AreaHandle GetListenerArea();
    void FadeAllAmbientSounds(float seconds);

    // Plays; each returns the effect's handle, or SOUND_EFFECT_NONE.
    SoundEffectHandle PlayEffect(SoundEffectId id, const Vector3* position);
    SoundEffectHandle PlayEffectEx(SoundEffectId id, const Vector3* position, const SoundPlayParams& params);
    SoundEffectHandle PlayEffectOnNode(SoundEffectId id, INode* node, const Vector3* position,
                                       const SoundPlayParams& params);
    SoundEffectHandle PlayEffectOnNodeAt(SoundEffectId id, INode* node, float startPosition);
    SoundEffectHandle PlayEffectFadeIn(SoundEffectId id, INode* node, float fadeIn);
    SoundEffectHandle PlayDesc(const SM_SoundEffectDesc* desc, const Vector3* position,
                               const SoundPlayParams& params);
    SoundEffectHandle PlayDescOnNode(const SM_SoundEffectDesc* desc, INode* node, const Vector3* position,
                                     const SoundPlayParams& params);
    // Fades in from silence over fadeIn seconds; the parameters' frame callback and argument are
    // taken (the rest are the defaults).
    SoundEffectHandle PlayDescFadeIn(const SM_SoundEffectDesc* desc, const Vector3* position, float fadeIn,
                                     const SoundPlayParams* frame = nullptr);

    // Effects. The queued ones act at the next pass; the others at once.
    void StopEffect(SoundEffectHandle effect);
    void FadeOutEffect(SoundEffectHandle effect, float seconds);
    void PauseEffect(SoundEffectHandle effect);
    void ResumeEffect(SoundEffectHandle effect);
    void SetEffectPosition(SoundEffectHandle effect, const Vector3& position, bool smooth);
    void SetEffectFrequency(SoundEffectHandle effect, uint32_t hertz);
    void SetEffectVolume(SoundEffectHandle effect, float volume);
    void SetEffectOwner(SoundEffectHandle effect, uintptr_t owner);
    bool IsEffectOwnedBy(SoundEffectHandle effect, uintptr_t owner);
    void SetEffectStopCallback(SoundEffectHandle effect, SoundEffectStopCallback callback, void* argument);
    float GetEffectPlayPosition(SoundEffectHandle effect);
    float GetEffectLength(SoundEffectHandle effect);
    bool GetEffectPosition(SoundEffectHandle effect, Vector3* position);
    INode* GetEffectNode(SoundEffectHandle effect);
    const SM_SoundEffectDesc* GetEffectDescriptor(SoundEffectHandle effect);
    // Whether the handle names a live effect.
    bool IsEffectValid(SoundEffectHandle effect);

    // Statistics of the last pass.
    int32_t GetNumPlayingSounds() const { return m_NumPlayingSounds; }
    int32_t GetNumKeptSounds() const { return m_NumKeptSounds; }

    IAudioServer* GetAudioServer() const { return m_Audio; }
    IAudioListener* GetListener() const { return m_Listener; }
    CriticalSection& GetLock() { return m_Lock; }
    uint32_t GetFlags() const { return m_Flags; }
    // The time the last pass ran with.
    float GetLastPassTime() const { return m_LastPassTime; }
    // The program clock of the synchronised sounds (GlobalTimer::GetTime unless replaced).
    using ClockFn = float (*)();
    static void SetClock(ClockFn clock);

    // The effect record of a live handle (null otherwise). For the manager's own parts.
    SoundEffect* Resolve(SoundEffectHandle effect);
    // The sounds of the cache, and those of them waiting for their release.
    int32_t GetNumCachedSounds() const { return m_NumCachedSounds; }
    int32_t GetNumReleasePending() const { return m_NumReleaseList; }
    // The first chain head of the cache: each head starts the chain of its file's sounds.
    BaseSound* GetCacheHead() const { return m_CacheHead; }

private:
    friend struct SoundManagerDetail;

    // Presets.
    bool LoadEffect(SM_SoundEffectDesc& desc, const class VScriptBlock* block);

    // Plays and effects.
    struct PlayRequestArgs;
    SoundEffectHandle PlayRequest(const SM_SoundEffectDesc* desc, const PlayRequestArgs& request);
    void ExecuteCommand(const SoundCommand& cmd);
    void FreeEffect(SoundEffect* effect);
    void PauseEffectNow(SoundEffect* effect);
    void ResumeEffectNow(SoundEffect* effect);
    void LinkEffect(SoundEffect* effect, bool roomed);
    void UnlinkEffect(SoundEffect* effect);
    void ApplyGroupVolume(uint32_t mask, float volume);
    void ResumeAllNow();
    void SyncPositionsNow();
    void UnlinkFrom(SoundEffect*& start, SoundEffect*& end, SoundEffect* effect);
    void DetachNode(SoundEffect* effect);
    void FollowNode(SoundEffect* effect, float dt);

    // The sound thread's work.
    void RunPass(float t);
    bool StartEffect(SoundEffect* effect, const SM_SoundEffectDesc* desc, const float* start,
                     const float* fadeIn, float volume);
    void StartSound(SoundEffect* effect, float fadeVolume, const float* start);
    void CreateSound(const char* name, SoundEffect* effect, float ownVolume);
    bool UpdateEffect(SoundEffect* effect, float dt, const Vector3& listener);
    bool SuspendEffect(SoundEffect* effect);
    bool ResumeSuspended(SoundEffect* effect, float fadeVolume);
    void OnListenerAreaChanged(AreaHandle area);
    void MoveEffect(SoundEffect* effect, const Vector3& position, bool smooth, float dt);
    bool StartFade(SoundEffect* effect, float t, bool fadeIn);
    void AdvanceFades(float dt);
    void RemoveFade(SoundEffect* effect);
    bool IsInEffectArea(const SoundEffect* effect);
    bool IsRoomedAmbientIn(const SoundEffect* effect, AreaHandle area, uint32_t mask);
    void ReadListener(Vector3& position);
    float OwnVolumeOf(const SoundEffect* effect) const;
    void GiveBack(SoundEffect* effect);

    // The sound cache and synchronised sounds.
    BaseSound* RequestSound(const char* name, bool positional, const SM_SoundEffectDesc* desc,
                            float ownVolume);
    BaseSound* AcquireSound(const char* name, bool positional, bool ctrlFreq, float lifetime, float ownVolume,
                            float groupVolume, bool looped, bool reverb, bool music, int32_t curve,
                            float reverbLevel, float hdraPower);
    void ReleaseSound(BaseSound* sound);
    void AppendHead(BaseSound* sound);
    void ReleaseAll();
    void AgeSounds(float t);
    void ReleasePendingSounds();
    float GroupVolumeOf(const SM_SoundEffectDesc* desc) const;
    SoundEffectSynhro* GetSynhro(const SM_SoundEffectDesc* desc);
    void ReleaseSynhro(SoundEffectSynhro* synhro);
    void HandOverSynhro(SoundEffect* effect);
    void TakeSynhroReference(SoundEffect* effect, bool starting);
    float GetStartPosition(SoundEffect* effect, const float* start);

    // Obstacles.
    float ComputeObstaclePath(SoundEffect* effect);
    void HandPathToSound(SoundEffect* effect);
    void BlendPath(SoundEffect* effect, float dt);
    static uint8_t PathCallback(const Vector3* sourcePoint, const Vector3* destPoint, uint8_t side,
                                float factor, float* remaining);

    IAudioServer* m_Audio = nullptr;
    IAudioListener* m_Listener = nullptr;
    IWorld* m_World = nullptr;
    float m_EffectsVolume = 1.0f;
    float m_AmbienceVolume = 1.0f;
    float m_VoiceVolume = 1.0f;
    float m_EffectsVolumeSet = 1.0f;
    float m_AmbienceVolumeSet = 1.0f;
    int32_t m_ActiveArea = 0;
    int32_t m_StartArea = 0;
    int32_t m_NumPlayingSounds = 0;
    int32_t m_NumKeptSounds = 0;
    int32_t m_ActiveAreaStack[MAX_ACTIVE_AREA] = {};
    int32_t m_NumActiveAreas = 0;
    AreaHandle m_ListenerArea = AREA_NONE;
    uint32_t m_ListenerAreaMask = 0;
    uint32_t m_Flags = 0;
    FadeEntry m_FadeEffects[MAX_FADE_EFFECTS];
    int32_t m_NumFadeEffects = 0;
    SoundEffect* m_UpdateRoomedAmbients[MAX_ROOM_AMBIENT] = {};
    int32_t m_NumUpdateRoomedAmbients = 0;
    SoundCommand m_Commands[MAX_COMMANDS];
    int32_t m_NumCommands = 0;
    SoundCommand m_DeferredCommands[MAX_DEFERRED_COMMANDS];
    int32_t m_NumDeferredCommands = 0;
    SoundCommand m_Processing[MAX_COMMANDS + MAX_DEFERRED_COMMANDS];
    volatile int32_t m_CommandLock = 0;
    CriticalSection m_Lock;
    volatile int32_t m_AreaLock = 0;
    volatile int32_t m_TimeLock = 0;
    float m_AccumulatedTime = 0.0f;
    float m_LastPassTime = 0.0f;
    BaseSound** m_ReleaseList = nullptr;
    int32_t m_NumReleaseList = 0;
    int32_t m_ReleaseListCapacity = 0;

    // The effect lists: ordinary effects and plain ambients, and roomed ambients.
    SoundEffect* m_EffectsStart = nullptr;
    SoundEffect* m_EffectsEnd = nullptr;
    SoundEffect* m_RoomedStart = nullptr;
    SoundEffect* m_RoomedEnd = nullptr;
    int32_t m_NumSoundEffects = 0;
    mutable CriticalSection m_EffectsLock;
    // The sound cache: chain heads, each with the chain of its file.
    BaseSound* m_CacheHead = nullptr;
    BaseSound* m_CacheTail = nullptr;
    // Synchronised sounds.
    SoundEffectSynhro* m_SynhroStart = nullptr;
    SoundEffectSynhro* m_SynhroEnd = nullptr;
    volatile int32_t m_SynhroLock = 0;
    int32_t m_NumSynhro = 0;
    // Guards the play histories, which plays and the sound thread update.
    volatile int32_t m_HistoryLock = 0;
    // The effect table: a handle is its slot's generation << 16 | (slot + 1).
    SoundEffect* m_EffectTable = nullptr;
    uint16_t m_Generation[MAX_EFFECTS] = {};
    int32_t m_FreeSlots[MAX_EFFECTS] = {};
    int32_t m_NumFreeSlots = 0;
    volatile int32_t m_TableLock = 0;
    SoundEffectNodeListener* m_NodeListeners = nullptr; // one per slot of the table
    int32_t m_NumCachedSounds = 0;
    Vector3 m_ListenerPosition{0.0f, 0.0f, 0.0f};
};

// The one sound manager (null when none exists).
extern SoundManager* g_sgSoundMgr;

} // namespace Vesk
