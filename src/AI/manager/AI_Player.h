// The AI's model of one player character: an Object of type OBJECT_TYPE_PLAYER bound to the
// player's client actor, with his disguise, clothing changes, lock picking, blows, decamouflage
// actions, visibility and zone visitor. Actors, senses and the camouflage analysis read it
// through IPlayer and its flag word.
#pragma once

#include <cstdint>

#include "Client/app/AI_IPlayer.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_Zones.h"
#include "Core/BufArray.h"

namespace Vesk::kavrel
{
class BaseCombatWeapon;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class Actor;
class IActorRoster;
class IWearForms;
class WayPoint;
class PlayerVisionJob;

class Player : public Object, public IPlayer
{
public:
    enum : uint32_t
    {
        F_CHANGING_CLOTH = 0x1,
        F_HIT_ACTOR = 0x2,
        F_ARMED = 0x8,
        F_WALKING = 0x10,
        F_RUNNING = 0x20,
        F_WAYPOINT_KNOWN = 0x80,
        F_STOPPED = 0x100,
        F_NEAR_BODY = 0x200,
        F_NEUTRALIZED = 0x1000,
        F_CLIENT_MARK = 0x2000,
        F_SCRIPT_MARK = 0x4000,
        F_QUIET_WEAPON = 0x8000,
        F_LOCKPICKING = 0x10000,
        F_LOCKPICKED = 0x20000,
        F_AT_WALL = 0x80000,
        F_CROUCHED = 0x100000,
        F_CROUCH_RUNNING = 0x200000,
        F_START_ATTRACT_JOB = 0x400000,
        F_STOP_ATTRACT_JOB = 0x800000,
        F_HIDDEN = 0x1000000,
        F_NOTICED = 0x2000000,
        F_CONTROL_STATE = 0x4000000,
        F_NEUTRALIZE_BROKEN = 0x8000000,
        F_WAITING = 0x10000000,
    };

    // The decamouflage action of a picked lock, and the zone and key of lock picking.
    static constexpr uint32_t LOCKPICK_ACTION_ID = 0;
    static constexpr uint32_t LOCKPICK_ZONE_KEY = 0x4C43504B; // 'LCPK'
    static constexpr const char* LOCKPICK_ZONE = "#lockpick";
    // Below this visibility a player who is not the active one counts as invisible.
    static constexpr float INVISIBLE_BELOW = 0.17f;

    // The wear form a player wears: the form index plus one, and when the record was made.
    struct FormRecord
    {
        uint32_t formId = 0;
        utility::Timer timer;
    };

    Player(BaseEntity* actor, Manager* manager, uint32_t index);
    ~Player() override;

    // IPlayer
    float GetVisibility() override;
    bool IsNoticed() override { return (m_dwFlags & F_NOTICED) != 0; }
    void SetFollowMode(uint32_t mode, BaseEntity* entity) override;
    uint32_t GetFollowMode() override { return m_FollowMode; }
    void SetFollowerWeapon(BaseEntity* weapon) override;
    BaseEntity* GetFollowerWeapon() override { return m_FollowerWeapon; }
    bool CanAttractActor(BaseEntity* actorEntity) override;
    BaseEntity* GetAttractActorEntity() override;
    void SetAttractActor(BaseEntity* actorEntity) override;
    bool HasAttractForms() override;
    BaseEntity* GetFollowerTarget() override;
    const char* GetZoneFormName() override;

    // Object
    const char* GetLogName() override;
    Vector3 GetLabelPosition() override { return m_Position + Vector3(0.0f, 18.0f, 0.0f); }
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result) override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;

    // The frame steps (main thread, AI thread).
    void Update();
    void UpdateAsync();

    // State driven by messages and script functions.
    void BeginChangeCloth();
    void EndChangeCloth();
    void SetForm(uint32_t wearFormIndex);
    void SetZoneForm(int32_t zoneFormIndex);
    void SetCloth(uint32_t formIndex);
    uint32_t GetFormId() const;
    void AddAction(const DC_Info& info);
    void RemoveAction(uint32_t id);
    bool HasActions() const { return m_ActiveActions > 0; }
    const DC_Info* GetActions(uint32_t max, uint32_t* count) const;
    void StartDecamouflageAction(const DC_Info& info) { AddAction(info); }
    void FinishDecamouflageAction(uint32_t id) { RemoveAction(id); }
    void BeginLockPick();
    void EndLockPick(uint32_t result);
    void BeginWait() { m_dwFlags |= F_WAITING; }
    void EndWait() { m_dwFlags &= ~F_WAITING; }
    void MarkHit();
    // The HUD's screen is up (F_SCRIPT_MARK) or gone.
    void SetMenuMode(bool on);
    void SetNeutralized(bool on);
    void ChangeNoLightZone(bool enter);
    uint32_t GetSightPoints(Vector3* out, uint32_t maxN) const;
    Vector3 GetHeadPoint() const;
    bool IsInvisible();
    uint32_t GetNearBodies(Object** out, uint32_t max) const;
    // The zone whose reaction an actor has to the player where he stands, or -1 (none, or no
    // zones, visitor or actor).
    int32_t FindZoneReaction(Actor* actor) const;

    uint32_t GetIndex() const { return m_Index; }
    // 0 standing still, 1 walking, 2 running, 3 crouched.
    uint8_t GetStance() const { return m_Stance; }
    uint32_t GetFlags() const { return m_dwFlags; }
    void SetFlags(uint32_t flags) { m_dwFlags = flags; }
    int32_t GetZoneFormId() const { return m_ZoneFormId; }
    // The form a player falls back to (-1 when he has none) and the room he was in before.
    int32_t GetDefaultZoneFormId() const { return m_DefaultZoneFormId; }
    int32_t GetPrevRoom() const { return m_PrevRoom; }
    BaseEntity* GetActorEntity() const { return m_Actor; }
    Actor* GetFollower() const { return m_Follower; }
    void SetFollower(Actor* follower) { m_Follower = follower; }
    uint32_t GetUniqueId() const { return m_UniqueId; }
    void SetUniqueId(uint32_t id) { m_UniqueId = id; }
    IZoneVisitor* GetZoneVisitor() const { return m_ZoneVisitor; }
    uint8_t GetNoLightZones() const { return m_NoLightZones; }
    int32_t GetNumActions() const { return m_ActiveActions; }
    const utility::Timer* GetActionTimerSlot(uint32_t position) const
    {
        return position < MAX_DC_ACTIONS ? &m_DC_Timers[position] : nullptr;
    }
    const Vector3& GetNeutralizePosition() const { return m_NeutralizePosition; }
    // The last vision result (0..1); the vision job sets it (with the frame steps).
    void SetVisionResult(float visibility) { m_Visibility = visibility; }
    // The player of an object Variant, or null.
    static Player* GetPlayer(const utility::Variant& v);
    // The waypoint nearest the player (kept by the player's step), or null.
    WayPoint* GetNearestWayPoint() const { return m_WayPoint; }
    // Read by the camouflage analysis: the weapon class in hand, the body carried, the end of
    // the last change of clothes.
    int32_t GetWeaponClass() const { return m_WeaponClass; }
    BaseEntity* GetCarriedBody() const { return m_Child; }
    const utility::Timer& GetClothEndTimer() const { return m_ClothEndTimer; }
    // How long the player has been at ease, read before a guard throws a grenade at him. It runs
    // from the player's arrival; his own steps leave it, and only RestartRelaxTimer starts it anew.
    const utility::Timer& GetRelaxTimer() const { return m_RelaxTimer; }
    void RestartRelaxTimer() { m_RelaxTimer.Start(); }
    // Runs from the player's last shot (inactive until his first): the frame step starts it when
    // the pistol or machine gun in his hand has fired since the frame before.
    const utility::Timer& GetShotTimer() const { return m_ShotTimer; }
    void NoteShot() { m_ShotTimer.Start(); }

protected:
    Vector3 m_FlatDirection;
    utility::Angle m_FrameAngle;
    FormRecord* m_Form = nullptr;
    utility::Timer m_ClothBeginTimer;
    utility::Timer m_ClothEndTimer;
    utility::LimitedTimer m_LockPickTimer;
    utility::Timer m_WeaponRaisedTimer;
    utility::Timer m_HitTimer;
    DC_Info m_DC_Info[MAX_DC_ACTIONS];
    utility::Timer m_DC_Timers[MAX_DC_ACTIONS];
    int32_t m_ActiveActions = 0;
    Vector3 m_FarPosition;
    utility::Timer m_FarMoveTimer;
    int32_t m_LastRoom = -1;
    int32_t m_PrevRoom = -1;
    utility::Timer m_RoomTimer;
    uint32_t m_dwFlags = F_STOPPED;
    IZoneVisitor* m_ZoneVisitor = nullptr;
    int32_t m_ZoneFormId = -1;
    float m_Visibility = 1.0f;
    float m_Reserved1 = 1.0f;
    utility::LimitedTimer m_VisionTimer;
    float m_Reserved2 = 1.0f;
    float m_Reserved3 = 1.0f;
    int32_t m_DefaultZoneFormId = -1;
    int32_t m_ReservedRoom = -1;
    BaseEntity* m_Weapon = nullptr;
    int32_t m_WeaponClass = 0;
    uint32_t m_WeaponRaised = 0;
    BaseEntity* m_Child = nullptr;
    uint32_t m_FrameWord = 0;
    void* m_Item = nullptr;
    uint32_t m_WeaponSlots[5] = {};
    uint8_t m_Stance = 0;
    uint8_t m_Index;
    WayPoint* m_WayPoint = nullptr;
    utility::LimitedTimer m_WayPointTimer;
    BaseEntity* m_Actor;
    float m_TemplateValue = 0.0f;
    utility::LimitedTimer m_GoAsideTimer;
    utility::Timer m_WalkTimer;
    Vector3 m_AimOffset;
    utility::LimitedTimer m_BodyCheckTimer;
    Vector3 m_NeutralizePosition;
    Actor* m_Follower = nullptr;
    utility::Timer m_AimTimer;
    utility::LimitedTimer m_NearBodiesTimer;
    BufArray<Object*, 8> m_NearBodies;
    PlayerVisionJob* m_VisionWorker = nullptr;
    uint32_t m_VisionRequest = 0;
    uint32_t m_FollowMode = 0;
    BaseEntity* m_FollowerWeapon = nullptr;
    Actor* m_AttractActor = nullptr;
    Actor* m_WasAttractActor = nullptr;
    volatile int32_t m_AttractLock = 0;
    uint8_t m_NoLightZones = 0;
    uint32_t m_UniqueId = 0;
    utility::Timer m_RelaxTimer;
    // The last shot, and the weapon in hand at the frame before with its shots since the trigger
    // was pressed and its cartridges then.
    utility::Timer m_ShotTimer;
    const BaseEntity* m_ShotWeapon = nullptr;
    uint32_t m_ShotBurst = 0;
    int32_t m_ShotCartridges = 0;

private:
    // Parts of the frame steps.
    void CollectNearBodies();
    void StepAttraction();
    void CheckShot(const BaseCombatWeapon* weapon);
    void ChangeRoom();
    void CheckNearBody();
    Actor* FindActorInFront();
    // A new vision job (it replaces one in flight) and the end of the one in flight.
    void StartVisionJob(uint32_t request, const Vector3& position, uint32_t mode, float first, float second);
    void DropVisionJob();
    IZones* ZoneForms() const;
    // The actor manager's roster, or null; an actor as the AI object it is (null for null).
    IActorRoster* Actors() const;
    const Object* AsObject(Actor* actor) const;
    IWearForms* WearForms() const;
    const ZoneForm* CurrentZoneForm() const;
};

} // namespace Vesk::kavrel::ai
