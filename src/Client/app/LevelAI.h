// The level and its AI as each sees the other: what the AI reads of the level that owns it
// (ILevel), what the level and its objects ask of the AI (ILevelAI), the messages they post to
// it with their payload records, and the kinds of the AI's objects (a knife's or a grenade's
// going names its kind).
#pragma once

#include <cstdint>

#include "Client/app/AI_IPlayer.h"
#include "Client/app/ExParameterView.h"
#include "Math/Vector3.h"
#include "Script/IScriptRunSynchro.h"

namespace Vesk
{
class IWorld;
class INode;
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseEntity;
class BaseDoor;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Actor;
class IActor;

namespace utility
{
class VariantTableParams;
}

// The kinds of the AI's objects.
enum ObjectType : uint32_t
{
    OBJECT_TYPE_GRENADE = 0,
    OBJECT_TYPE_BODY = 1,
    OBJECT_TYPE_BASE_ACTOR = 2,
    OBJECT_TYPE_KNIFE = 3,
    OBJECT_TYPE_PLAYER = 4,
    OBJECT_TYPE_NPC = 5,
    OBJECT_TYPE_SCRIPT = 6,
    OBJECT_TYPE_LAST = 7,
};

// What the AI reads of the level that owns it. The level implements it; tests and the demo use
// small stand-ins.
class ILevel
{
public:
    // The level's clock, seconds.
    virtual float GetLevelTime() const = 0;
    // The camera's position and view direction; false when the level has no camera object.
    virtual bool GetCamera(Vector3* position, Vector3* direction) const
    {
        (void)position;
        (void)direction;
        return false;
    }
    // The mission's name (the folder of its jobs file); null when there is none.
    virtual const char* GetMissionName() const = 0;
    // The level's player entities, in its order.
    virtual uint32_t GetNumPlayerEntities() const { return 0; }
    virtual BaseEntity* GetPlayerEntity(uint32_t /*index*/) const { return nullptr; }
    virtual IWorld* GetWorld() const { return nullptr; }
    // The HUD's form indicator (0..1) and its risk table, by level player index. The risk comes
    // from the AI thread's pass; the level hands it to the HUD while that thread is parked.
    virtual void SetFormIndicator(float /*value*/) {}
    virtual void SetRiskValue(uint32_t /*playerIndex*/, float /*value*/) {}
    // The level script's alert handlers: kind 2 starts a local alert of a group ("OnAlert"),
    // kind 3 finishes it ("OnFinishAlert"); caller is the 32-bit id of whoever raised it.
    virtual void DispatchAlertAction(int32_t /*kind*/, uint32_t /*group*/, uint32_t /*caller*/) {}
    // The target point of the player control when it is the level's current camera object and
    // controls this character; false otherwise.
    virtual bool GetControlTarget(const BaseEntity* /*character*/, Vector3* /*target*/) const { return false; }
    // The guards' voices: the position of the level's player control, false while the level's
    // view is handed to another object or it has none; a level sound object played at a scene
    // node as a custom sound (its id, or -1), a custom sound stopped (-1 ignored), a named level
    // sound switched on or off (false when there is none).
    virtual bool GetPlayerControlPosition(Vector3* /*position*/) const { return false; }
    virtual int32_t PlayCustomSound(const char* /*name*/, INode* /*node*/) { return -1; }
    virtual void StopCustomSound(int32_t /*id*/) {}
    virtual bool SwitchSound(const char* /*name*/, bool /*on*/) { return false; }
    // The AI player of the character is about to be destroyed (the manager's removal, which a
    // script may call too): whatever the level keeps of it must go now.
    virtual void OnPlayerRemoved(BaseEntity* /*character*/) {}

protected:
    ~ILevel() = default;
};

// Message ids.
enum MessageId : uint32_t
{
    MSG_BEGIN_CHANGE_CLOTH = 1,
    MSG_END_CHANGE_CLOTH = 2,
    MSG_PLAYER_SET_WEAR_FORM = 3,
    MSG_PLAYER_SET_FORM = 4,
    MSG_REGISTER_WEAR_FORM = 5,
    MSG_APPEAR_ENTITY = 17,
    MSG_DISAPPEAR_ENTITY = 18,
    MSG_RECEIVE_DAMAGE = 33,
    MSG_ACTOR_KILLED = 49,
    MSG_PLAYER_KILLED = 50,
    MSG_DISABLE_ACTOR = 51,
    MSG_ENABLE_ACTOR = 52,
    MSG_SWITCH_ACTIVE_PLAYER = 53,
    MSG_START_DECAMOUFLAGE_ACTION = 65,
    MSG_FINISH_DECAMOUFLAGE_ACTION = 66,
    MSG_HUD_SCREEN = 67,
    MSG_GLOBAL_ALERT = 81,
    MSG_BULLET_EFFECT = 82,
    MSG_PLAYER_ENTER_ZONE = 99,
    MSG_PLAYER_LEAVE_ZONE = 100,
    MSG_HIDE_BODY = 113,
    MSG_SET_BODY_NO_CLOTHES = 114,
    MSG_SET_STATE = 129,
    MSG_BEGIN_TAKEDOWN_BLOCK = 145,
    MSG_END_TAKEDOWN_BLOCK = 146,
    MSG_PLAYER_HIT_ACTOR = 257,
    MSG_BEGIN_LOCKPICK = 273,
    MSG_END_LOCKPICK = 274,
    MSG_SWITCH_LIGHT = 288,
    MSG_RECEIVE_DART = 512,
    MSG_BEGIN_WAIT = 528,
    MSG_END_WAIT = 529,
    MSG_ENABLE_ZONE = 530,
};

// States that MSG_SET_STATE names.
enum MessageState : uint32_t
{
    STATE_ALERT = 0,
    STATE_SUBORDINATE = 1,
    STATE_GRENADES = 2,
};

// The base of message payloads. A payload carried by a message lives in the AI dynamic space;
// releasing it runs its destructor and gives the block back (ReleaseMsgData).
struct MsgData
{
    MsgData(uint32_t length, uint32_t kind) : szLength(length), kind(kind) {}
    virtual ~MsgData() = default;

    uint32_t szLength; // the record's full size, checked when it is copied
    uint32_t kind;
};

// Runs the payload's destructor and gives its block back to the AI dynamic space.
void ReleaseMsgData(MsgData* data);

struct SwitchLightInfo : MsgData
{
    SwitchLightInfo() : MsgData(sizeof(SwitchLightInfo), 1) {}
    uint32_t lightId = 0;
    void* pNode = nullptr; // the light's scene node
    Vector3 position;
};

struct ZoneInfo : MsgData
{
    ZoneInfo() : MsgData(sizeof(ZoneInfo), 2) {}
    const char* pZoneName = nullptr; // the caller's text
    int32_t value = 0;
};

struct BulletEffectInfo : MsgData
{
    BulletEffectInfo() : MsgData(sizeof(BulletEffectInfo), 3) {}
    // A record from the start point to the end point: the direction is of unit length unless
    // the points are closer than 1e-6 (then the plain difference).
    static BulletEffectInfo FromPoints(const Vector3& start, const Vector3& end);
    Vector3 end;
    Vector3 direction;
    Vector3 start;
};

struct RecieveDamageInfo : MsgData
{
    RecieveDamageInfo() : MsgData(sizeof(RecieveDamageInfo), 4) {}
    Vector3 damage;
    uint32_t kind4cc = 0; // the damage kind as a four-character code
};

struct HitInfo : MsgData
{
    HitInfo() : MsgData(sizeof(HitInfo), 5) {}
    BaseEntity* pBaseActor = nullptr; // the client entity that was hit
    Actor* pActor = nullptr;          // its AI actor, filled in when posted
    uint32_t word = 0;
};

struct DC_InfoMData : MsgData
{
    DC_InfoMData() : MsgData(sizeof(DC_InfoMData), 0) {}
    DC_Info info;
};

// What the level and its objects ask of the level's AI: the AI's manager implements it and the
// program registers its creator at start-up. The level makes one per loaded level, feeds it the
// level's AI data, hands it its characters, players and doors, runs the frame handshake with it,
// posts it messages and sounds and saves it with the level. The script host waits on it before
// it runs script text (IScriptRunSynchro).
class ILevelAI : public IScriptRunSynchro
{
public:
    // The creator of the one AI class; null while none is registered. The AI's manager, which
    // links beneath the level, registers it, so it lives here and not in the level's library.
    using Creator = ILevelAI* (*)();
    static void SetCreator(Creator creator) { s_Creator = creator; }
    // A new AI through the registered creator; null when there is none or memory runs out.
    static ILevelAI* Create() { return s_Creator != nullptr ? s_Creator() : nullptr; }
    // Deletes the AI (null is ignored).
    static void Destroy(ILevelAI* ai) { delete ai; }

    // The level's AI chunks, each with a reader positioned at the chunk's body.
    virtual bool LoadGlobalData(ILoad* stream, uint32_t unused, bool restoring) = 0;
    virtual bool LoadWayPoints(ILoad* stream, ILevel* level) = 0;
    virtual bool LoadPaths(ILoad* stream, ILevel* level) = 0;
    virtual bool LoadAnchors(ILoad* stream, uint32_t unused) = 0;
    virtual bool LoadZones(const char* path) = 0;
    virtual bool LoadVegetationVisionMap(const char* path) = 0;
    virtual bool LoadOutdoorVisionMap(ILoad* stream, uint32_t unused) = 0;

    // Stores the level and starts the AI thread.
    virtual bool Initialize(ILevel* level) = 0;
    // Stops the AI thread.
    virtual bool Shutdown() = 0;
    virtual void LockComponents(bool lock) = 0;

    // The AI actor of a character, made from his placement's keys (null: he has none), or null.
    virtual IActor* CreateActorFromKeys(BaseEntity* entity, const utility::ExParameterList* keys) = 0;
    // The AI actor the AI holds for a client entity, or null.
    virtual Actor* FindActor(BaseEntity* entity) const = 0;
    virtual void SetActorFlagOn(BaseEntity* entity) = 0;
    virtual void SetActorFlagOff(BaseEntity* entity) = 0;
    virtual void SetActivePlayer(BaseEntity* entity) = 0;
    struct PlayerPair
    {
        IPlayer* player = nullptr;
        IActor* actor = nullptr;
    };
    virtual PlayerPair AddPlayer(BaseEntity* entity, const utility::VariantTableParams* params, bool createActor,
                                 bool startIdle) = 0;
    virtual void AddDoor(BaseDoor* door) = 0;
    // Gives a character a job with the job's keys (null: none).
    virtual bool AssignJobFromKeys(BaseEntity* entity, const char* job, const utility::ExParameterList* keys,
                                   const char* jobLevel) = 0;
    virtual void AddSoundEvent(const Vector3& position, float radius, uint32_t type) = 0;
    virtual void AddSoundEventEx(const Vector3& position, float radius, uint32_t type, const void* info) = 0;

    // The frame handshake: BeginFrame runs the main-thread half and wakes the AI thread;
    // WaitFrame returns once the AI thread's pass has ended (at once on the AI thread itself).
    virtual void BeginFrame(float timeStep) = 0;
    virtual void WaitFrame() = 0;
    virtual bool Save(ISave* stream) = 0;
    virtual bool Load(ILoad* stream) = 0;
    virtual void PostLoad() = 0;
    virtual bool IsBodyHidden(BaseEntity* entity) = 0;
    // True when the character wears a form the zones mark as a civilian's.
    virtual bool IsCivilian(BaseEntity* entity) = 0;
    // Builds and queues a message; false (nothing queued) when a required lookup fails.
    virtual bool PostMessage(uint32_t msgId, BaseEntity* entity, const void* payload) = 0;
    virtual uint32_t GetCheatFlags() const = 0;
    virtual void SetCheatFlags(uint32_t flags) = 0;

private:
    static inline Creator s_Creator = nullptr;
};

} // namespace Vesk::kavrel::ai
