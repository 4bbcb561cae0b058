// A door of the level: one or two leaves (world objects of the terrain world) swung about a
// vertical hinge or slid sideways, with its lock, lock-picking data, trap, movement sounds,
// script notifications and the way it treats characters standing in its path.
//
// Doors come from the world file: a world object whose custom parameters carry 'DOOR' makes the
// level take a door from its pool and read the record (LoadParams); InitObject binds it once the
// world has loaded. A door is in the level's update list only while it moves, settles or counts
// down to closing by itself.
#pragma once

#include <cstdint>

#include "Client/app/BaseEntity.h"
#include "Math/Vector3.h"
#include "Math/Vector4.h"
#include "World/INode.h"
#include "World/IWorld.h"

namespace Vesk::kavrel
{

class Level;
class BaseActor;
class BaseCombatWeapon;

class BaseDoor : public BaseEntity
{
public:
    enum Flag : uint32_t
    {
        F_POSITIVE = 0x1,     // opens with a positive angle; the lock is on the leaf's +x side
        F_SEETHROUGH = 0x2,   // the player may look through the closed door
        F_AUTOCLOSE = 0x4,    // the open door closes by itself
        F_LOCKED = 0x8,
        F_ONEWAY = 0x10,      // always opens to the same side
        F_NOCOLLISION = 0x20, // movement ignores characters
        F_NOTIFY = 0x40,
        F_SCRIPTONLY = 0x100,  // characters neither open nor close it; a closing is not reversed
        F_FRONTCHECK = 0x200,  // a character must stand in front of a leaf
        F_LOCKOPTION = 0x1000, // record: the lock-picking option follows
        F_MOVED = 0x2000,      // moved as a whole (by a lift)
        F_REFERENCED = 0x40000,
        F_NOTIFYPICKLOCK = 0x80000,
        F_NOTIFYATSTART = 0x100000,
        F_NOTIFYLOOK = 0x200000,
        F_DISABLED = 0x400000,
        F_LOOKING = 0x800000,
        F_BYPLAYER = 0x1000000,
        F_NOTIFYPENDING = 0x2000000,
        F_UPDATE = 0x4000000,
        F_SAVE = 0x8000000,
        F_EXTRA = 0x10000000,       // record: an extra block follows; run time: Open refuses
        F_RCOLLISION = 0x20000000,  // record: a noise radius follows; run time: collision off soon
        F_CLOSETIME = 0x40000000,   // record: two sound names follow; run time: auto-close counts
        F_LOADSTATE = 0x80000000u,  // state loaded, pointers not yet restored
    };
    enum State : int32_t
    {
        STATE_OPEN = 0,
        STATE_CLOSED = 1,
        STATE_OPENING = 2,
        STATE_CLOSING = 3,
        STATE_SETTLING = 4,
    };
    enum : int32_t
    {
        KIND_SWING = 0,
        KIND_SLIDE = 1,
    };
    static constexpr int32_t NAME_NUM_STRINGS = 2;
    static constexpr uint32_t kStateVersion = 0x100;
    static constexpr uint32_t kDeadlock = 1; // m_UnlockKey: never unlocked or opened by a character
    static constexpr uint32_t kSoundNameSize = 384;
    static constexpr uint32_t kNodeMask = 0x200;
    static constexpr float kSoundRange = 200.0f;
    static constexpr float kAutoCloseDelay = 4.0f;
    static constexpr float kAutoCloseCheck = 0.25f;
    static constexpr int32_t kMaxCandidates = 16;

    BaseDoor();
    ~BaseDoor() override;

    bool Initialize(Level* level, const ItemInitParams* params, BaseClassTemplate* tmpl) override;
    bool LoadExParameters(IFileStream* stream) override;
    void Update(float dt) override;
    bool SaveState(ISave* save) override;
    bool LoadState(ILoad* load) override;
    void RestorePointers() override;
    // A saved reference points at the door: it must be saved and registered.
    void MarkReferenced() { m_Flags |= F_REFERENCED; }

    // Reads the door record of the world file for the world object; false (with a warning) for a
    // broken record.
    bool LoadParams(Level* level, IFileStream* stream, WorldObject object);
    // Binds the door to the world after it has loaded.
    void InitObject();
    bool Open(BaseActor* actor);
    bool Close(BaseActor* actor);
    void Lock(bool persist);
    void Unlock(bool persist);
    BaseCombatWeapon* SetDoorTrap(BaseCombatWeapon* trap);
    float GetOpenFraction(float time, bool opening) const;
    void GetBox(Box3& out) const;
    bool OverlapsLeaves(const Box3& box) const;
    void MoveBy(const Vector3& offset);
    bool IsPlayerNear() const;
    // The leaves' world matrices at an opening amount (radians for a swinging door, leaf widths
    // for a sliding one).
    void GetLeafPose(float amount, Matrix4& first, Matrix4& second) const;

    void SetNotifyScript(bool notify, bool atStart);
    void EnableCollision(bool on);
    void Enable(bool on);
    void EnableSeeThrough(bool on) { SetFlag(F_SEETHROUGH, on); }
    void SetNotifyLook(bool on) { SetFlag(F_NOTIFYLOOK, on); }
    void SetNotifyPickLock(bool on) { SetFlag(F_NOTIFYPICKLOCK, on); }
    void SetLooking(bool on) { SetFlag(F_LOOKING, on); }
    void SetSaveFlag(bool on) { SetFlag(F_SAVE, on); }
    void MarkNotifyPending() { m_Flags |= F_NOTIFYPENDING; }

    // Rules of use.
    bool CanOpen(const BaseActor* actor) const;
    bool CanClose(const BaseActor* actor) const;
    bool CanPickLock(const BaseActor* actor) const;
    bool CanLookThrough(const BaseActor* actor) const;
    bool CheckPickLockScript(const BaseActor* actor) const;
    void GetLockPosition(Vector3& point, Vector3& direction) const;
    bool NeedsSave() const;
    // 0 and 2 "OnOpenDoor", 1 and 3 "OnCloseDoor".
    void NotifyScript(int32_t code) const;

    bool IsOpened() const { return m_State == STATE_OPEN || (m_State == STATE_SETTLING && m_NextState == 0); }
    bool IsClosed() const
    {
        return m_State == STATE_CLOSED || (m_State == STATE_SETTLING && m_NextState == STATE_CLOSED);
    }
    bool IsLocked() const { return (m_Flags & F_LOCKED) != 0; }
    bool HasSecondLeaf() const { return m_ObjectId2 != 0; }

    // The sound-name caches live while a world file is read.
    static void ClearSoundCaches();
    static int32_t FindSoundId(const char* name, bool opening);

    // ---- fields, in order ----
    uint32_t m_Flags = 0;
    WorldObject m_ObjectId = 0;  // first leaf
    WorldObject m_ObjectId2 = 0; // second leaf: its id from the record, then its handle
    INode m_DoorNode;
    uint32_t m_PortalId = 0;
    WorldHandle m_Portal = 0;
    int32_t m_SaveId = -1;
    Vector3 m_Position2{0.0f, 0.0f, 0.0f};
    Vector3 m_Scale2{1.0f, 1.0f, 1.0f};
    Quaternion m_Rotation2{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 m_HalfWidth2{0.0f, 0.0f, 0.0f};
    Vector3 m_Euler2{0.0f, 0.0f, 0.0f};
    Vector3 m_Hinge2{0.0f, 0.0f, 0.0f};
    int32_t m_State = STATE_CLOSED;
    Vector3 m_Euler{0.0f, 0.0f, 0.0f};
    float m_Time = 0.0f;
    float m_OpenTime = 1.0f;
    float m_CheckTime = 0.0f;
    float m_NoiseRadius = 1.0f;
    Vector3 m_Center{0.0f, 0.0f, 0.0f};
    Vector3 m_Hinge{0.0f, 0.0f, 0.0f};
    Vector3 m_HalfWidth{0.0f, 0.0f, 0.0f};
    Vector3 m_PlaneNormal{0.0f, 0.0f, 1.0f};
    float m_PlaneDistance = 0.0f;
    float m_Angle = 1.0f;
    float m_Direction = 1.0f;
    float m_MaxAngle = 1.5707964f;
    int32_t m_NextState = -1;
    uint16_t m_LockPickLevel = 0;
    uint16_t m_LockPickOption = 0;
    Vector3 m_LeafCenter[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    int32_t m_OpenSound = -1;
    int32_t m_CloseSound = -1;
    bool m_SoundPaused = false;
    int32_t m_SoundHandle = -1;
    float m_SoundPauseTime = 0.0f;
    uint32_t m_Names[NAME_NUM_STRINGS] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t m_UnlockKey = 0;
    int8_t m_StartDelay = 0;
    float m_Exponent = 4.0f;
    uint32_t m_Kind = KIND_SWING;
    // The first leaf at rest: placement and the object-space box, kept from InitObject.
    Vector3 m_Position{0.0f, 0.0f, 0.0f};
    Vector3 m_Scale{1.0f, 1.0f, 1.0f};
    Box3 m_LocalBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Box3 m_LocalBox2{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Matrix4 m_LeafMatrix[2] = {Matrix4::IDENTITY, Matrix4::IDENTITY};

    // Kept from before: the first leaf's world id and the trap (lit at m_TrapPosition).
    uint32_t m_WorldObjectID = 0xFFFFFFFFu;
    uint32_t m_WorldObjectHandle = 0xFFFFFFFFu;
    BaseCombatWeapon* m_Trap = nullptr;
    Vector3 m_TrapPosition{0.0f, 0.0f, 0.0f};
    // The trap's saved identity until RestorePointers finds it.
    uint32_t m_LoadedTrapId = 0;
    // The level entity id of the grenade the world file fits to the door as its trap (extra block
    // bit 4), until the level has read its entities and binds it; 0 for none.
    uint32_t m_DataTrapId = 0;
    // The first leaf's node while the world file is read; InitObject turns it into m_ObjectId.
    INode* m_LeafNode = nullptr;

private:
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    bool IsLevelPlayer(const BaseActor* actor) const;
    float PlaneDistance(const Vector3& p) const { return p.Dot(m_PlaneNormal) + m_PlaneDistance; }
    float Facing(const BaseActor* actor) const;
    float HeightDifference(const BaseActor* actor) const;
    bool FrontCheck(const BaseActor* actor) const;
    bool GrownBoxOverlapsLeaf(const BaseActor* actor) const;
    void JoinUpdate();
    void LeaveUpdate();
    void StartSound(int32_t sound);
    float MoveStep(float dt, bool opening, bool playersOnly);
    bool IsPathBlocked(float fraction, bool playersOnly) const;
    bool IsCloseAreaFree() const;
    void CheckAutoClose(float dt);
    void OnOpened();
    void OnClosed();
    bool FinishSettling(bool force);
    bool CharacterInLeafBoxes(float grow) const;
    // Characters of the level whose node box overlaps the box (at most capacity).
    int32_t CollectCharacters(const Box3& box, BaseActor** out, int32_t capacity, bool playersOnly) const;
    // Places the leaves at the fraction of the movement; arrived: this frame ends it.
    void ApplyPose(float fraction, float dt, bool arrived);
    void SetLeavesCollision(bool on);
    void SetPortalOpen(bool open);
    void LeafWorldBox(int32_t leaf, Box3& out) const;
};

// Registers the doors and lifts as the level reaches them (Client/app/LevelDoors.h).
void RegisterLevelDoors();

} // namespace Vesk::kavrel
