// The level: the game in progress. One object per loaded level, made by the application when a
// level (or a saved game) is loaded and deleted when another one replaces it. It owns the level's
// world, its AI manager, every game object of the level, the player controls and their cameras,
// the level's sounds and music, missions, timers and statistics, and the state the "Level" script
// library reads and changes. The application calls Update and then Render once a frame.
//
// The world calls back into the level through the four bases: the reader of the world file's game
// chunks (ICustomLoad), the frame hook (ICustomRender), the world's events (IMessageListener) and
// the physics contacts (ICollisionNotify).
//
// Members keep their declaration order; the groups of later work (missions, sounds, music, saves,
// handlers) are declared here with their records and filled as they are built.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Client/app/LevelAI.h"
#include "Client/app/AIPlayerLink.h"
#include "Client/app/EquipmentPack.h"
#include "Client/app/ItemInitParams.h"
#include "Client/app/CameraObject.h"
#include "Client/app/LevelControl.h"
#include "Core/Array.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/FixArray.h"
#include "Core/ListClass.h"
#include "Core/RootServer.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/ICollisionNotify.h"
#include "World/ICustomLoad.h"
#include "World/ICustomRender.h"
#include "World/IWorld.h"

class IFileStream;

namespace Vesk
{
class ISave;
class ILoad;
class IAudioStream;
class ISoundEffectFx;
class SM_SoundEffectDesc;
class INode;
class CinematicCamera;
class InputServer;
namespace ui
{
class Sprite;
}
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatActor;
class BaseCombatWeapon;
class BaseEntity;
class BaseTemplateManager;
class BaseClassTemplate;
class ObjectClass;
class BaseBodyHide;
class BaseDoor;
class BaseLift;
class BaseTrigger;
class GeomHelper;
class WallSnapHelper;
class ILevelCloth;
class LevelMap;
class CutScene;
class TagPoint;
class ScriptPhysicsNotification;

class Level : public ICustomLoad, public ICustomRender, public IMessageListener, public ICollisionNotify
{
public:
    // ---- constants ----
    static constexpr int32_t MAX_PLAYERS = 3;
    static constexpr int32_t MAX_PLAYER_ACTIONS = 16;
    static constexpr int32_t MAX_MISSION_TASKS = 12;
    static constexpr int32_t MAX_POST_RENDER_UPDATE = 24;
    static constexpr int32_t MAX_UPDATE_OBJECTS = 256;
    static constexpr int32_t MAX_TRIGGER_COMMANDS = 16;
    static constexpr int32_t INLINE_TIMERS = 32;
    static constexpr int32_t MAX_SOUNDEFFECTFX = 8;
    static constexpr int32_t MAX_PHYSICS_SOUND_EFFECTS = 14;
    static constexpr int32_t MAX_BODYHIDE_NODES = 64;
    static constexpr int32_t MAX_PLAYER_BONES = 90;
    static constexpr int32_t MAX_BOT_BONES = 71;
    static constexpr int32_t MAX_PLAYER_HELPERS = 6;
    static constexpr int32_t MAX_BONE_OVERRIDES = 8;
    static constexpr int32_t NUM_LOADER_FRAMES = 3;
    static constexpr int32_t NUM_MUSIC_MOODS = 5;

    // A number no other level object of this run has had: a level loaded after this one may be
    // allocated at the same address, so watchers tell levels apart by it.
    uint64_t GetSerial() const { return m_Serial; }

    // m_Flags bits.
    enum Flag : uint32_t
    {
        FLAG_PLAYER_HIT = 1u << 0,
        FLAG_GAMEMENU_DISABLED = 1u << 1,
        FLAG_WORLD_NOT_DRAWN = 1u << 2,
        FLAG_SAVING_DISABLED = 1u << 3,
        FLAG_SOUNDS_STOPPED = 1u << 4,
        FLAG_ALARM_SOUNDS = 1u << 5,
        FLAG_TINT_FADES = 1u << 7,
        FLAG_TINT_SHOWN = 1u << 8,
        FLAG_TINT_HELD_DEAD = 1u << 9,
        FLAG_DRAW_TWICE = 1u << 10,
    };

    // HUD effect flags restored after a load.
    enum HudEffect : uint32_t
    {
        HUD_EFFECT_NOISE = 1u << 0,
        HUD_EFFECT_LINES = 1u << 1,
        HUD_EFFECT_NOISE_SMALL = 1u << 2,
    };

    // ---- nested records (filled by the work that uses them) ----
    // A context action the scripts offer to the player near a trigger or a character.
    struct PlayerAction
    {
        enum : uint16_t
        {
            FLAG_ASK_SCRIPT = 0x1,  // "OnTestPlayerAction" says whether it is possible
            FLAG_FACING = 0x2,      // the actor must face the trigger's direction
            FLAG_POSITION = 0x4,    // the actor must stand inside the trigger
            FLAG_NO_AI_WAIT = 0x8,  // the script is asked without waiting for the AI pass
            FLAG_ACTOR = 0x10,      // it belongs to a character instead of a trigger
            FLAG_ACTOR_DEAD = 0x20, // offered when that character is dead ...
            FLAG_ACTOR_ALIVE = 0x40, // ... or alive
        };
        int32_t id = -1; // a four-character code
        BufString<32, 0> buttonDesc;
        BufString<32, 0> scriptCommand; // the table (or "Level" function) and the trigger's name
        uint16_t flags = 0;
        uint16_t kind = 0; // the button, 0..2
        int32_t requiredAction = -1;
        BaseActor* playerActor = nullptr;
        BaseTrigger* trigger = nullptr;
        BaseActor* object = nullptr;
        float facing = 0.0f;
    };
    // One task of the mission's list the HUD shows.
    struct MissionTask
    {
        enum : int32_t
        {
            FLAG_COMPLETED = 0x1,
            FLAG_SECONDARY = 0x2, // does not block the end of the mission
            FLAG_ANNOUNCE = 0x4,
        };
        int32_t id = -1; // a four-character code
        int32_t flags = 0;
        BufString<32, 0> name;
        BufString<32, 0> text;
    };
    struct TriggerCommand
    {
        BaseTrigger* trigger = nullptr;
        int32_t value = 0; // 0 enter, 1 leave
        INode* node = nullptr;
    };
    // A script timer. Its texts are names of the default kind: short ones (the common case) live
    // inside the record, longer ones in the string heap.
    struct TimerHandler
    {
        // The numbers and flags first, then the texts.
        int32_t id = -1;    // a four-character code
        float start = 0.0f; // the level time its interval began; below 0.001 not started yet
        float interval = 0.0f;
        bool repeat = false;
        bool removed = false;
        // Set once its interval runs: a timer restored from a saved game has run part of its
        // interval, even when the level's clock is still so young that its start lies below 0.001.
        bool started = false;
        BufString<32, 0> function; // "Name" or "Name:argument" of the "Level" table
        BufString<32, 0> table;    // a global script table whose method it calls, or empty
        // Its texts are kept to this many characters, so that a saved game can read them back.
        static constexpr uint32_t kMaxText = 127;
    };
    // One entry of an action list: its type (0..4), an object identifier and either a second
    // value (types 0..2) or a text (types 3 and 4).
    struct ActionListEntry
    {
        uint32_t type = 0;
        uint32_t value = 0;
        uint32_t second = 0;
        char text[64] = {};
    };
    struct ActionList
    {
        char name[32] = {};
        int32_t first = 0; // index of its first entry in m_ActionListData
        int32_t count = 0;
        int32_t state = 0;
    };
    struct WaterZone
    {
        enum : uint8_t
        {
            FLAG_DROWNS = 0x1,      // the steered player drowns in it
            FLAG_ONLY_WALK = 0x2,   // read by the characters
            FLAG_TELL_AI = 0x4,     // the AI hears of a character falling in
            FLAG_CAMERA_ONLY = 0x8, // only keeps the camera out
        };
        Box3 box;
        uint8_t flags = FLAG_DROWNS | FLAG_TELL_AI;
    };
    struct CustomSound : ListStruct
    {
        int32_t id = -1;
        int32_t handle = -1;
        char name[32] = {}; // the level sound it plays
    };
    struct LevelSound
    {
        char name[32] = {};
        Vector3 position{0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;       // as the file gives them
        uint32_t effectFlags = 0; // the sound bits translated
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        float maxDistanceSq = 0.0f;
        float span = 0.01f; // maximum minus minimum, at least 0.01
        float thirdDistance = 0.0f;
        Vector3 extent{0.0f, 0.0f, 0.0f};
        float volume = 1.0f;
        uint32_t numNames = 0;
        char inlineName[64] = {};        // the one name ...
        BufString<64, 0>* names = nullptr; // ... or the array of several
        float interval = 120.0f;
        uint32_t value = 0;
        int32_t instances = 2;
        uint32_t further = 0;
        uint32_t effects[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        float levelFactor = 1.0f;
        int32_t handle = -1;
        int32_t filterArgument = -1;        // its slot of the water filters' table while it plays, else -1
        SM_SoundEffectDesc* desc = nullptr; // what the sound manager plays, made at the first play
        const char* GetName(uint32_t i) const { return numNames == 1 ? inlineName : names[i].Get(); }
    };
    struct MusicQueue
    {
        int32_t mood = 0;
        float time = 0.0f;
    };
    struct ActorActionHandler
    {
        int32_t kind = 0; // 0, 1 or 4
        BaseActor* actor = nullptr;
        char function[32] = {}; // the "Level" function it calls
    };
    struct ActionHandlerNotify
    {
        uint32_t kind = 0;
        BaseEntity* entity = nullptr;
        int32_t value = 0;
    };
    struct Statistics
    {
        static constexpr int32_t kNumCounters = 26;
        // The actors of the level by kind, recounted on demand (the men -1 while invalid).
        static constexpr int32_t kCivilianMen = 22;
        static constexpr int32_t kCivilianWomen = 23;
        static constexpr int32_t kOtherActors = 24;
        uint32_t values[kNumCounters] = {};
    };
    struct Flare
    {
        uint32_t id = 0xFFFFFFFFu;
        WorldHandle handle = 0;
    };
    struct BodyHideParam
    {
        WorldObject object = 0;
        uint32_t value = 0;
    };
    struct BoneOverride
    {
        int32_t bone = -1;
        Matrix4 matrix;
    };
    // A character's pose at one render: its node's transform and bounding box.
    struct Pose
    {
        Matrix4 world;
        Vector3 position;
        Quaternion rotation;
        Box3 box;
    };
    // What the AI manager reads of the level.
    class AILevel final : public ai::ILevel
    {
    public:
        explicit AILevel(Level& level) : m_Level(level) {}
        float GetLevelTime() const override;
        bool GetCamera(Vector3* position, Vector3* direction) const override;
        bool GetControlTarget(const BaseEntity* character, Vector3* target) const override;
        // The guards' voices.
        bool GetPlayerControlPosition(Vector3* position) const override;
        int32_t PlayCustomSound(const char* name, INode* node) override;
        void StopCustomSound(int32_t id) override;
        bool SwitchSound(const char* name, bool on) override;
        const char* GetMissionName() const override;
        IWorld* GetWorld() const override;
        // The AI's alert of a group: kind 2 calls the level script's "OnAlert", kind 3
        // "OnFinishAlert", with the group.
        void DispatchAlertAction(int32_t kind, uint32_t group, uint32_t caller) override;
        // The character's link to his AI player goes with the player.
        void OnPlayerRemoved(BaseEntity* character) override;
        // The level's player characters, in its order, and the risk the AI pass gives each.
        uint32_t GetNumPlayerEntities() const override;
        BaseEntity* GetPlayerEntity(uint32_t index) const override;
        void SetRiskValue(uint32_t playerIndex, float value) override;

    private:
        Level& m_Level;
    };

    Level();
    ~Level() override;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // ---- lifetime, update and render ----
    void Initialize();
    void Update(float time, float dt);
    void Render(float time, float dt);
    // False, with a warning, when a list the entity needs is full: it is then in neither list.
    bool AddUpdateObject(BaseEntity* entity);
    void RemoveUpdateObject(BaseEntity* entity);
    void StopSounds(bool once);
    const char* GetTitle() const;
    void RestoreAfterLoad();
    void RestoreHudEffects();

    // ---- loading (the world file) ----
    // Reads the level's world file; false when the world could not be made or read (the caller
    // deletes the level).
    bool Load(const char* name, bool showLoader);
    // Hands the job each character's placement named to the AI manager, with the placement's
    // ex-parameters, and lets the character free it. Nothing without an AI manager.
    void AssignLoadJobs();
    // ICustomLoad: one game chunk; a custom object of the world's data; the loading stages.
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override;
    bool LoadCustomParams(IFileStream* stream, TWorldModel* brush, uint32_t kind) override;
    void BeginChunk(uint32_t tag) override { BeginLoadStage(tag); }
    void SetProgress(float fraction) override { SetLoadStageProgress(fraction); }
    void EndChunk() override { EndLoadStage(); }
    void BeginLoadStage(uint32_t tag);
    void SetLoadStageProgress(float fraction);
    void EndLoadStage();
    // The game chunks the level reads itself ("ACLS", "ENTY", "EQMP", "FLAR", "GHLP", "SNDS",
    // "SWAL", "TAGP", "TRGR"); true when the tag was one of them.
    bool LoadGameChunk(IFileStream* stream, uint32_t tag, uint32_t size);
    // The AI chunks ("AI  ", "AIAN", "ODGL", "PATH", "WAYP") handed to the AI manager; the
    // result the dispatch gives the world.
    bool LoadAIChunk(IFileStream* stream, uint32_t tag, uint32_t size);
    // The loading screen's three pictures ("loader_frame_0N.dds"), all or none.
    void InitLoaderBack();
    void ReleaseLoaderBack();
    // Three frames of the loading screen at a percentage 0..100.
    void DrawLoadingScreen(int32_t percent);

    // ---- missions, timers, trigger commands and action lists (LevelMission.cpp) ----
    // Appends a task; its index, or -1 when the list is full.
    int32_t AddMissionTask(const char* name, uint32_t id, const char* text, int32_t flags);
    void RemoveMissionTask(uint32_t id);
    int32_t FindMissionTask(uint32_t id) const;
    void CompleteMissionTask(int32_t index, bool announce);
    // Every task done (or secondary): the level's 'COMP' timer of 3 s ends the mission; false
    // while a task is open or the mission ended.
    bool CheckMissionComplete();
    // A valid task index un-completes that task; anything else fails the mission ('PLRD').
    void FailMission(int32_t taskIndex, const char* text);
    // A timer of the id is replaced in place, else one is appended; it starts now.
    void AddTimer(uint32_t id, const char* function, float interval, bool repeat, const char* table);
    void RemoveTimer(uint32_t id);
    TimerHandler* FindTimer(uint32_t id);
    void UpdateTimers();
    // Calls what a due timer names: a table's method, a "Level" function (with the text after
    // ':' as its argument), or the level's own end of mission.
    void FireTimer(const TimerHandler& timer);
    // The queue grows beyond its usual 16 commands rather than lose one.
    void PushTriggerCommand(BaseTrigger* trigger, int32_t command, INode* node);
    void ExecuteTriggerCommands();
    // Queued commands of the trigger are left without it.
    void ForgetTrigger(const BaseTrigger* trigger);
    // The trigger of that name (exact), or null.
    BaseTrigger* FindTrigger(const char* name) const;
    // Takes the trigger out of the world (when it is there) and out of the queued commands.
    void UnregisterTrigger(BaseTrigger* trigger);
    void ExecuteActionList(const char* name);
    // The sound manager's effect of that name and group, played once.
    static void PlayLevelSound(const char* name, uint32_t group);
    // What the application does when the level's own timers run out: 'COMP' completes the
    // mission, 'PLRD' opens the game menu. Set by the application; null does nothing.
    static void (*s_OnMissionComplete)();
    static void (*s_OnMissionFailed)();

    // ---- player actions and statistics (LevelPlayerActions.cpp) ----
    // The new action, or null when 16 are offered or a text or the actor is missing.
    PlayerAction* AddPlayerAction(uint32_t id, uint16_t kind, const char* buttonDesc, const char* scriptCommand,
                                  BaseActor* actor, uint16_t flags, BaseActor* object, int32_t requiredAction);
    // The last action takes the place of the removed one.
    void RemovePlayerAction(int32_t index);
    int32_t FindPlayerAction(uint32_t id, const BaseActor* actor) const;
    bool TestPlayerAction(int32_t index, BaseActor* actor);
    void ExecutePlayerAction(int32_t index, BaseEntity* argument);
    void NotifyTutorialAction(uint32_t code);
    // The record, with the actor counters recounted when they are marked invalid.
    Statistics& GetStatistics();

    // ---- water zones (LevelWater.cpp) ----
    void AddWaterZone(const Box3& box, uint8_t flags);
    // Characters that fell into a zone since the last test (every 0.25 s).
    void UpdateWaterZones();
    // A camera inside a zone is lifted to 7 above its top; true when it moved.
    bool KeepCameraAboveWater(CameraObject& camera);
    // The first zone the character's box overlaps splashes ('WPLM') under its centre; true when
    // one did.
    bool SplashIfInWater(BaseActor* actor);

    // ---- impact sounds (LevelSounds.cpp) ----
    // The volume of an impact of that strength: 0 at 5 and below, half from 50 on.
    static float ImpactSoundVolume(float strength);
    // A slot of the contact memory for an impact now at the position; false when a sound younger
    // than 0.15 s is within 0.1 of it or all 14 slots are younger than 0.8 s.
    bool TakeImpactSlot(float time, const Vector3& position);
    // The contact's sound in the sound manager's group 4: "<tag>_impact_<other>" with the first
    // side's sound tag and, in turn, the second side's sound tag, the name of the surface it was
    // touched on, the name of its physics material and "ground"; SOUND_EFFECT_NONE when none is
    // found. The last name found is remembered with its id.
    uint32_t FindImpactSound(const PhysicsCollisionInfo& contact);

    // ---- the water filters of placed sounds (LevelWaterFilters.cpp) ----
    // The filters above (0) and under (1) the open water; a filter already made is kept.
    void CreateSoundEffectsFx();
    void ReleaseSoundEffectsFx();
    // The filter a placed sound names, or null (none named, or one the level lacks).
    ISoundEffectFx* SoundEffectFxOf(const LevelSound& sound) const;
    ISoundEffectFx* GetSoundEffectFx(int32_t index) const
    {
        return index >= 0 && index < MAX_SOUNDEFFECTFX ? m_SoundEffectFx[index] : nullptr;
    }
    // Each frame: the filtered volume of every playing placed sound that names a filter, worked
    // out here and published to the sound thread; a sound that stopped gives its slot back.
    void UpdateSoundFilters();

    // ---- placed sounds, custom sounds and the listener (LevelSounds.cpp) ----
    // Starts the sounds that should play now (the second frame after the level starts).
    void StartLevelSounds();
    // Switches between the normal and the alarm set; nothing when the state is already on.
    void EnableAlarmSounds(bool on);
    // The first level sound of the name (with case), or -1.
    int32_t FindLevelSound(const char* name) const;
    // Starts (a volume above 0 replaces its own) or stops the first level sound of the name;
    // while a saved game is restored a start is only requested.
    bool PlayLevelSound(const char* name, bool on, float volume);
    // Whether the sound plays; one that ended by itself has its handle cleared.
    bool IsLevelSoundPlaying(LevelSound& sound);
    bool StartLevelSound(LevelSound& sound, float volume, float fadeIn);
    void StopLevelSound(LevelSound& sound);
    const SM_SoundEffectDesc* DescOf(LevelSound& sound);
    // A level sound of the name played for a script or the AI, at the position or on the node;
    // its custom id, or -1 (unknown name, no sound manager, refused).
    int32_t PlayCustomSound(const char* name, const Vector3* position, INode* node, float start);
    void StopCustomSound(int32_t id);
    void SetCustomSoundPosition(int32_t id, const Vector3& position);
    void OnCustomSoundFinished(uint32_t handle, int32_t id);
    static void OnCustomSoundStopped(uint32_t handle, uintptr_t owner, void* level);
    // The id after this one: 2 again where the count would reach -1.
    static int32_t NextCustomSoundId(int32_t id);
    CustomSound* FindCustomSound(int32_t id);
    // Stops the playing custom sounds without their callbacks and frees every record.
    void ReleaseCustomSounds();
    // The listener follows the camera; the music-room rule runs with the listener's room.
    void UpdateListener(float dt);

    // ---- music (LevelMusic.cpp) ----
    // Switches the music to the mood (0 silence, 1 ambient, 2 action, 3 stealth, 4 attention)
    // with a cross-fade of fade seconds; a mood outside 0..4 empties the lists.
    bool SetMusic(int32_t mood, float fade);
    // Appends a track ("name" or "#volume#name") to the list of mood 1..4; others are ignored.
    void AddMusic(int32_t mood, const char* name);
    void ClearMusic();
    void UpdateMoodMusic();
    void EnableMusic(bool on);
    bool IsMusicPlaying() const { return m_AudioStream != nullptr; }
    void PauseMusic(bool pause, bool withStreams);
    void UpdateMusicRoom();
    // One frame of the music: the cross-fade and its queue, the ambient cycle.
    void UpdateMusic(float dt);
    // The listener's part: music allowed in the room, the ambient mood started or stopped.
    void MusicRoomRule(WorldHandle room);
    bool MusicAllowedAt(WorldHandle room) const;
    WorldHandle ListenerRoom(bool* known);
    // A track entry's name and volume; false (warned) when the volume lacks its closing '#'.
    static bool ParseMusicEntry(const char* entry, BufString<32, 0>& name, float& volume);
    // Both streams stopped and released, the queue emptied.
    void ReleaseMusic();

    // ---- the world's events (LevelEvents.cpp) ----
    // 'EXTS': a breakable object of the material broke (the object, or for 'VEHG' the address of
    // its position): the AI hears it, its sound plays, 'SCRG' tells the script.
    void OnObjectBroken(uint32_t material, uintptr_t objectOrPosition);
    // A player character was killed: the steered one ends the mission ('PLRD' in 2 s), another
    // fails it with its name.
    void OnPlayerActorKilled(BaseActor* actor);

    // ---- action handlers (LevelHandlers.cpp) ----
    // A game event of the kind about the character (the cause of a kill or hit): statistics,
    // kill counters and limits, and the script functions the level script subscribed to.
    void DispatchActionHandler(int32_t kind, BaseActor* actor, int32_t cause);
    // Whether the script enabled kind 8, 9, 11, 12 or 15.
    bool IsActionHandlerEnabled(int32_t kind) const;
    // The notifications queued for the update (kinds 12 and 17), last first; the queue empties.
    void DispatchHandlerNotifys();
    // The bit of m_ActionHandlerMask that enables the kind, 0 for kinds without one.
    static uint32_t HandlerMaskBit(int32_t kind);
    // The first per-character handler of the kind and character, with the character's id.
    void CallActorHandler(int32_t kind, BaseActor* actor, bool withId);

    // ---- saved games (LevelSave.cpp) ----
    // The version of the level's chunk in a saved game.
    static constexpr int32_t STATE_VERSION = 0x101;
    // Writes the "LEVL" chunk (the application writes the HUD's after it); false when a part
    // refused to be saved.
    bool SaveState(ISave* save);
    // Rebuilds the level from a stream just after the file's header, up to the end of "LEVL";
    // false when the file is refused or broken (the caller deletes the half-restored level).
    bool LoadState(ILoad* load);
    // What follows the level's name in its chunk, read into the level already built from its world.
    bool LoadStateValues(ILoad* load);
    void SaveEntities(ISave* save);
    bool LoadEntitys(ILoad* load);
    // A saved text of at most limit bytes with its zero (at most kMaxSavedText); false (the text
    // empty) when it cannot be read or is longer, a longer one passed over by its length.
    static constexpr uint32_t kMaxSavedText = 512;
    static bool ReadSavedText(ILoad* load, BufString<32, 0>& out, uint32_t limit);

    // ---- the four bases' other operations ----
    void DebugDraw(float time, int32_t first, int32_t second) override;
    void OnMessage(uint32_t message, void* sender, uint32_t value) override;
    void OnCollisions(const PhysicsCollisionInfo* records, int32_t count) override;
    // The contacts of items' nodes become the items' contacts: their collision hook and the
    // collision message 'CLPH'.
    void DeliverItemContacts(const PhysicsCollisionInfo* records, int32_t count);
    // The contacts whose first node is a character's go to that character first (LevelCharacters.cpp).
    void DeliverActorContacts(const PhysicsCollisionInfo* records, int32_t count);

    // ---- read by the rest of the game ----
    IWorld* GetWorld() const { return m_World; }
    ai::ILevelAI* GetAI() const { return m_AI; }
    const char* GetName() const { return m_Name.Get(); }
    const char* GetScriptName() const { return m_ScriptName.Empty() ? m_Name.Get() : m_ScriptName.Get(); }
    CameraObject* GetActiveCamera() const { return m_ActiveCamera; }
    void SetActiveCamera(CameraObject* camera);
    BaseCombatActor* GetPlayer() const { return m_Player; }
    int32_t GetNumUpdateObjects() const { return m_UpdateEntitys.Size(); }
    int32_t GetNumPostRenderObjects() const { return m_NumPostRenderUpdate; }
    bool IsRestoring() const { return m_Restoring; }
    // While set, the player's key presses reach no action (their releases still do).
    bool BlocksPlayerActions() const { return m_BlockPlayerActions; }
    void SetBlockPlayerActions(bool on) { m_BlockPlayerActions = on; }
    bool HasExternalCamera() const { return m_ExternalCamera; }
    int32_t GetLoadPercent() const { return m_LoadPercent; }
    int32_t GetLoadStageSpan() const { return m_LoadStageSpan; }
    ui::Sprite* GetLoaderFrame(int32_t i) const { return m_LoaderFrames[i]; }
    // The aspect ratio (height / width) of the render server's aspect mode 0, 1 or other, from
    // the back buffer's size for mode 0.
    static float AspectFor(int32_t mode, float width, float height);
    // Whether the frame's view is drawn as indoors (the world's outdoor switch off): the
    // player's own camera, no external one, and the player's model inside a room.
    bool ViewIsIndoors() const;
    // The opacity of loading picture i (0..2) at a percentage.
    static float LoaderFrameOpacity(int32_t percent, int32_t i);
    // A level name a console, script or save may hand over: relative, without '..' or ':', and
    // short enough for the level's paths.
    static bool IsValidLevelName(const char* name);
    // "<levels folder><level>\<file>".
    static std::string LevelFilePath(const char* level, const char* file);

    // ---- the world file's game chunks (LevelChunks.cpp) ----
    void LoadWorldEntities(IFileStream* stream, uint32_t size);
    void LoadObjectList(IFileStream* stream, uint32_t size, ListStructContainer& list, uint16_t superClass);
    void LoadTriggers(IFileStream* stream, uint32_t size);
    void LoadFlares(IFileStream* stream, uint32_t size);
    void LoadWallSnapHelpers(IFileStream* stream, uint32_t size);
    void LoadGeomHelpers(IFileStream* stream, uint32_t size);
    void LoadSounds(IFileStream* stream, uint32_t size);
    void LoadActionLists(IFileStream* stream, uint32_t size);
    // Frees what the chunks made (triggers, helpers, flares, sounds, action lists, packs).
    void ReleaseGameChunks();

    // ---- objects: creation, lists and look-ups (LevelObjects.cpp) ----
    BaseActor* CreateActorFromTemplate(const char* name, const ItemInitParams* params);
    ObjectClass* CreateItemFromTemplate(const char* name, const char* keyword, const ItemInitParams* params);
    ObjectClass* CreateItem(BaseClassTemplate* tmpl, const ItemInitParams* params);
    void DeleteItem(ObjectClass* item);
    void ReleaseItem(ObjectClass* item);
    // Takes an item of this level off its list; false (reported for the operation) for any other.
    bool UnlinkItem(ObjectClass* item, const char* operation);
    BaseActor* FindActorById(uint32_t id) const;
    BaseActor* FindActor(const void* object) const;
    // The level's character whose scene node this is; null for any other node.
    BaseActor* FindActorByNode(const void* node) const;
    // True when the object is in one of the two item lists.
    bool HasItem(const void* object) const;
    BaseDoor* FindDoorById(uint32_t id) const;
    BaseDoor* FindDoorByObject(uint32_t value, bool byHandle) const;
    bool HasDoor(const void* door) const;
    BaseLift* FindLiftById(uint32_t id) const;
    // ---- doors and lifts (LevelDoorsLifts.cpp) ----
    // A 'DOOR' or 'LIFT' parameter block of a world object.
    bool LoadWorldObjectParams(IFileStream* stream, TWorldModel* brush, uint32_t kind);
    // Binds doors and lifts and puts the geometry helpers' nodes into the world.
    void InitWorldObjects();
    void ReleaseDoorsAndLifts();
    BaseDoor* FindDoorByLeaf(WorldObject object) const;
    // Travelling lifts collect their riders again (a character asks when it moved).
    void CollectLiftRiders();
    void SaveDoors(ISave* save);
    // False when the chunk is broken; a door that fails its state warns and ends the list.
    bool LoadDoors(ILoad* load);
    void RestoreDoorPointers();
    GeomHelper* FindClimbObject(uint32_t id) const;
    WallSnapHelper* FindWallSnapHelper(uint32_t id) const;
    WorldHandle FindFlare(uint32_t id) const;
    TagPoint* FindTagPoint(const char* name) const;

    // ---- players (LevelPlayers.cpp) ----
    bool SpawnPlayers(const char* tagPointName);
    // The player character of control index takes the AI player AddPlayer gave as his AI
    // controller (nothing when it gave none); all of them let go before the AI manager goes.
    void LinkPlayerToAI(int32_t index, BaseActor* actor, const ai::ILevelAI::PlayerPair& links);
    void UnlinkPlayersFromAI();
    // Drops the link of the character (nothing when he has none).
    void UnlinkPlayerFromAI(const BaseEntity* actor);
    bool SetControlledPlayer(uint32_t id);
    // The risk the AI gave each player becomes his HUD danger level (called while the AI thread
    // is parked).
    void ApplyRiskTable();
    int32_t GetNextPlayableActorId() const;
    int32_t GetPlayerIndex(const BaseActor* actor) const;
    LevelControl* GetActorControl(const BaseActor* actor);
    void SetPlayerActor(BaseActor* actor);
    // The model node of the steered character (the listener's room, the music's area); null
    // without one.
    INode* PlayerModelNode() const;
    // With behind set while an external camera is active, the camera to return to afterwards.
    void SetActiveCamera(CameraObject* camera, bool behind);
    bool SetExternalCamera(CameraObject* camera);
    bool CanSaveGame() const;
    int32_t ComputePlayerDamage(BaseActor* actor, uint32_t hitCode, int32_t kind, float amount,
                                const Vector3* point, const Vector3* direction);

    // ---- explosions, lit explosives, mines and door traps (Explosions.cpp) ----
    struct ExplosionParams
    {
        Vector3 position{0.0f, 0.0f, 0.0f};
        const char* weaponTemplate = nullptr; // its numbers fill those below 0.001 (or 0)
        float unused = 0.0f;
        float impulseStrength = -1.0f;
        float impulseRadius = -1.0f;
        float noiseRadius = -1.0f; // negative: the template's
    };
    static constexpr float kDefaultImpulseStrength = 35000.0f;
    static constexpr uint32_t kFuseListenerMessage = 0xAE000001u;
    void CreateExplosion(const ExplosionParams& params);
    // The weapon goes off where it is and is deleted.
    void ExplodeWeapon(BaseCombatWeapon* weapon);
    // A fused mine that is hit goes off; others are left alone.
    void DetonateMine(BaseCombatWeapon* weapon);
    bool IsMineTriggered(BaseCombatWeapon* mine);
    // A door fitted with a grenade lights it at the trap position; false without a trap.
    bool ArmDoorTrap(BaseDoor* door, float fuseTime);
    // Lights a weapon's fuse for the level's per-frame check; false when it is fused already.
    bool FuseExplosive(BaseCombatWeapon* weapon, float delay);
    bool ArmMine(BaseCombatWeapon* mine);
    // Once an update, after the entities: at most one explosive and one mine go off a frame.
    void UpdateExplosives();
    // The level's clock starts at the global time of its first frame: the fuses and mines lit
    // on the unstarted clock (0) are timed from there.
    void StartFuseClock(float time);
    // After a load: the weapons' saved times (a lit fuse's start) are relative to the clock at
    // saving and move onto this one, or a fuse lit before the save would burn out on the first
    // frame.
    void RestoreWeaponTimes(float time);

    // ---- the level map (LevelMap.cpp) ----
    // Makes m_Map from "<levels folder><level>\map.veskvs"; none when the file cannot be read.
    void LoadLevelMap(const char* name);
    void ReleaseLevelMap();
    // The map's title (its mission name), or null without a map or title.
    const char* MapTitle() const;

    // ---- cinematic cameras and cut-scenes (CutSceneLevel.cpp) ----
    // A camera loaded from its file by name, or an empty one; appended to m_CinematicCameras.
    CinematicCamera* AddCinematicCamera(const char* name);
    CinematicCamera* NewCinematicCamera(const char* name);
    CinematicCamera* FindCinematicCamera(const char* name) const;
    CutScene* NewCutScene(const char* name, float startFrame, float endFrame);
    CutScene* FindCutScene(const char* name) const;
    // Whether the address is one of the level's cut-scenes (scripts hand them back).
    bool HasCutScene(const void* cutScene) const;
    // The pre-render pass: each cut-scene is evaluated (and rendered by the caller) at its
    // pre-cache frame without starting its stream.
    void PreCacheCutScenes(void (*render)(Level& level, CutScene& cutScene, void* data), void* data);
    void ReleaseCutScenes();

    // ---- the "Level" script table (LevelScript.cpp) ----
    void RegisterScriptLibrary();
    static void UnregisterScriptLibrary();

    // ---- members, in declaration order ----
    BufString<32, 0> m_Name;
    BufString<32, 0> m_ScriptName;
    uint32_t m_StateVersion = 0;
    uint32_t m_ActionHandlerMask = 0;
    uint32_t m_Flags = 0;
    PlayerAction m_PlayerActions[MAX_PLAYER_ACTIONS];
    int32_t m_NumPlayerActions = 0;
    int32_t m_PendingControlId = -1;
    int32_t m_PrevPlayerId = -1;
    CameraFirstPerson m_FreeCamera;
    CameraObject* m_ActiveCamera = nullptr;
    CameraObject* m_ReturnCamera = nullptr;
    BaseTemplateManager* m_ActorTemplates = nullptr;
    BaseTemplateManager* m_WeaponTemplates = nullptr;
    uint32_t m_TutorialNotifyMask = 0;
    LevelMap* m_Map = nullptr;
    IWorld* m_World = nullptr;
    ai::ILevelAI* m_AI = nullptr;
    ListStructContainer m_Actors;
    ListStructContainer m_WeaponItems;
    ListStructContainer m_GeneralItems;
    ListStructContainer m_ReleasedItems;
    ListStructContainer m_TagPoints;
    float m_Time = 0.0f;
    float m_FrameTime = 0.0f;
    int32_t m_PlayerInitialForm = -1;
    float m_TotalTime = 0.0f;
    GeomHelper** m_GeomHelpers = nullptr;
    int32_t m_NumGeomHelpers = 0;
    int32_t m_NumBodyHideObjects = 0;
    BodyHideParam* m_BodyHideLoadParams = nullptr;
    BaseBodyHide** m_BodyHideObjects = nullptr;
    Array<BaseDoor*> m_DoorPool{32};
    Array<BaseDoor*> m_Doors{32};
    Array<BaseLift*> m_Lifts{8};
    FixArray<BaseEntity*, MAX_UPDATE_OBJECTS> m_UpdateEntitys;
    BaseEntity* m_PostRenderUpdate[MAX_POST_RENDER_UPDATE] = {};
    int32_t m_NumPostRenderUpdate = 0;
    BaseTrigger** m_Triggers = nullptr;
    int32_t m_NumTriggers = 0;
    Array<TriggerCommand> m_TriggerCommands{MAX_TRIGGER_COMMANDS};
    MissionTask m_MissionTasks[MAX_MISSION_TASKS];
    int32_t m_NumMissionTasks = 0;
    bool m_MissionEnded = false;
    BaseCombatActor* m_Player = nullptr;
    float m_ScreenTint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_ScreenTintTime = 0.0f;
    LevelControlSlots<MAX_PLAYERS> m_PlayerControls;
    int32_t m_NumPlayers = 0;
    // The players' risk as the AI's last pass left it (written on the AI thread during the pass;
    // NaN where it gave none); the update hands it to the HUD once the AI thread is parked.
    float m_RiskValues[MAX_PLAYERS] = {kNoRisk, kNoRisk, kNoRisk};
    static constexpr float kNoRisk = std::numeric_limits<float>::quiet_NaN();
    static_assert(MAX_PLAYERS == 3, "one kNoRisk for each player above");
    int32_t m_CurrentControl = 0;
    CameraTargetActor m_TargetCamera;
    struct PlayerHitState
    {
        bool hit = false;
        float timer = 0.0f;
        float value = 0.0f;
    } m_PlayerHits[MAX_PLAYERS];
    // Each player character's AI controller: his AI player, as the AI manager gave it.
    AIPlayerLink m_PlayerAILinks[MAX_PLAYERS];
    BufArray<TimerHandler, INLINE_TIMERS> m_Timers;
    Vector3 m_DropBodyPosition;
    bool m_DropBodyArmed = false;
    Flare* m_Flares = nullptr;
    int32_t m_NumFlares = 0;
    LevelSound* m_Sounds = nullptr;
    int32_t m_NumSounds = 0;
    int32_t m_SoundStartCountdown = -1;
    float m_PhysicsSoundTimes[MAX_PHYSICS_SOUND_EFFECTS];
    Vector3 m_PhysicsSoundPositions[MAX_PHYSICS_SOUND_EFFECTS];
    Array<CustomSound*> m_CustomSoundPool{64};
    ListStructContainer m_PlayingCustomSounds;
    int32_t m_CustomSoundId = 2;
    int32_t m_LastImpactSoundId = -1;
    BufString<32, 0> m_LastImpactSoundName;
    float m_PainSoundTime = -1.0f; // level time of the last pain sound, -1 none yet
    bool m_CameraChanged = false;
    ISoundEffectFx* m_SoundEffectFx[MAX_SOUNDEFFECTFX] = {};
    Array<BufString<32, 0>> m_MusicLists[NUM_MUSIC_MOODS];
    float m_MusicTimer = 0.0f;
    uint32_t m_MusicFlags = 0;
    IAudioStream* m_AudioStream = nullptr;
    IAudioStream* m_AudioStream2 = nullptr; // the one fading out
    float m_MusicFade = 0.0f;
    Array<MusicQueue> m_MusicQueue{8};
    int32_t m_CombatMusicState = 0;
    float m_CombatMusicTimer = 0.0f;
    Array<CinematicCamera*> m_CinematicCameras{8};
    Array<CutScene*> m_CutScenes{8};
    bool m_ExternalCamera = false;
    bool m_CutScenePreRender = false;
    bool m_BlockPlayerActions = false;
    int32_t m_LoadStageSpan = 0; // loading progress: the current chunk's span ...
    int32_t m_LoadPercent = 0;   // ... and the current stage's start percent
    Statistics m_Statistics;
    uint16_t m_KillCounters[4] = {};
    uint16_t m_KillLimits[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    Array<BaseCombatWeapon*> m_FusedExplosives{32};
    Array<BaseCombatWeapon*> m_FusedMines{16};
    Array<ActorActionHandler> m_ActorHandlers{16};
    bool m_Restoring = false;
    // The script's message timer: its text and time in seconds (level flag bit 11 while set).
    BufString<32, 0> m_MessageTimerText;
    float m_MessageTimerTime = 0.0f;
    Array<WaterZone> m_WaterZones{32};
    float m_WaterTimer = 0.0f;
    ui::Sprite* m_LoaderFrames[NUM_LOADER_FRAMES] = {};
    uint32_t m_HudEffectFlags = 0;
    Array<ActionHandlerNotify> m_HandlerNotifys{16};
    ScriptPhysicsNotification* m_PhysicsNotification = nullptr;
    Vector3 m_PushVector;
    bool m_PushPlayer = false;
    bool m_PushClearAfterUse = false;
    Array<ActionList> m_ActionLists{32};
    ActionListEntry* m_ActionListData = nullptr;
    WallSnapHelper** m_WallSnapHelpers = nullptr;
    int32_t m_NumWallSnapHelpers = 0;
    // The equipment packs and the triggers' string table ("TRGR" version 258).
    EquipmentPack m_EquipmentPack;
    char* m_TriggerStringPool = nullptr;
    const char** m_TriggerStrings = nullptr;
    int32_t m_NumTriggerStrings = 0;
    int32_t m_NumActionListEntries = 0;
    // The one-frame-late pose of the player and of a second character (Render).
    Pose m_PrevPlayerPose;
    bool m_PrevPoseValid = false;
    Pose m_PrevBotPose;
    BoneOverride m_BoneOverrides[MAX_BONE_OVERRIDES];
    int32_t m_NumBoneOverrides = 0;
    Matrix4* m_PlayerBones[2] = {};  // A and B, MAX_PLAYER_BONES each
    Matrix4* m_PlayerHelpers[2] = {}; // MAX_PLAYER_HELPERS each
    Matrix4* m_BotBones[2] = {};     // MAX_BOT_BONES each
    Matrix4* m_BotHelpers[2] = {};   // MAX_PLAYER_HELPERS each
    Matrix4* m_BotChildren[2] = {};  // the first two child nodes
    int32_t m_PoseBufferA = 0;       // which of the pairs is A now
    const uint64_t m_Serial = NextSerial();
    static uint64_t NextSerial();

    // Not part of the saved layout: what the level gives the AI manager, and the cloth system.
    AILevel m_AILevel{*this};
    ILevelCloth* m_ClothSystem = nullptr;
    int32_t m_LoadScreenPercent = -1; // the percentage the loading screen drew last
    bool m_TaskListChanged = false;   // the HUD rebuilds its task list
    // The sounds of breaking materials: the last one, and every material looked up (none found
    // kept as such).
    uint32_t m_LastBreakMaterial = 0xFFFFFFFFu;
    uint32_t m_LastBreakEffect = 0xFFFFFFFFu;
    std::unordered_map<uint32_t, uint32_t> m_BreakSounds;
    // The music beyond its saved members: the cross-fade's time run, the mood playing, the
    // ambient cycle (track and pause ranges, waiting in a pause), the play position the last
    // ambient track reached, and whether music is wanted at the listener's place.
    bool m_MusicCrossFade = false;
    float m_MusicFadeElapsed = 0.0f;
    int32_t m_MusicMood = 1;
    bool m_MusicPauseWaiting = false;
    float m_MusicTrackMin = 0.0f;
    float m_MusicTrackMax = 0.0f;
    float m_MusicPauseMin = 0.0f;
    float m_MusicPauseMax = 0.0f;
    float m_MusicAmbientPosition = 0.0f;
    bool m_MusicAllowed = true;
    bool m_MusicOutdoor = true;
    bool m_MusicReevaluate = true;
    // The playing custom sounds end on the sound thread.
    std::mutex m_CustomSoundLock;
};

} // namespace Vesk::kavrel
