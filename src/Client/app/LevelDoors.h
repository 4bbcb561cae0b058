// The doors and lifts as the level reaches them: it makes them of the world objects its world
// file marks 'DOOR' and 'LIFT', binds them once the world has loaded, finds them by their
// identifiers, saves and restores them, lets them go with itself, and its script table's door and
// lift functions read and change them. The characters' door and lift code implements this
// (Client/characters/LevelDoors.cpp) and the object model's start-up registers it; without it the
// level makes no doors or lifts.
#pragma once

#include <cstdint>

#include "World/IWorld.h"

class IFileStream;

namespace Vesk
{
class ILoad;
class INode;
class ISave;
class Vector3;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatWeapon;
class BaseDoor;
class BaseLift;
class Level;

// A door's unlock key that no character's key opens.
inline constexpr uint32_t kDoorDeadlock = 1;
// The last state of a lift that takes a call (it stands at a floor).
inline constexpr int32_t kLiftWaiting = 4;

class ILevelDoors
{
public:
    // The notifications and flags a script switches beside the door's own notification.
    enum class DoorSwitch : int32_t
    {
        NotifyLook,
        NotifyPickLock,
        Save,
    };

    virtual ~ILevelDoors() = default;

    // ---- making, binding and letting go ----
    virtual BaseDoor* NewDoor() = 0;
    // Reads the door's world-file record, the leaf its world object; false (with the door's
    // warning, nothing kept) for a broken record.
    virtual bool LoadDoor(BaseDoor* door, Level* level, IFileStream* stream, INode* leaf) = 0;
    virtual void DeleteDoor(BaseDoor* door) = 0;
    // A lift read from its world-file record, the cabin its world object; null (with the lift's
    // warning) for a broken record.
    virtual BaseLift* LoadLift(Level* level, IFileStream* stream, INode* cabin) = 0;
    virtual void DeleteLift(BaseLift* lift) = 0;
    // Binds the doors to the loaded world, then lets the sound-name caches of the read go.
    virtual void InitDoors(BaseDoor* const* doors, int32_t count) = 0;
    // Resolves the lift's doors and cabin once the doors are bound.
    virtual void BindLift(BaseLift* lift) = 0;
    // A travelling lift collects its riders again; a standing one is left alone.
    virtual void CollectRiders(BaseLift* lift) = 0;

    // ---- identity ----
    virtual uint32_t DoorId(const BaseDoor* door) const = 0;
    // The first leaf's world object once bound.
    virtual WorldObject DoorLeaf(const BaseDoor* door) const = 0;
    // The first leaf's world handle, or its world id.
    virtual uint32_t DoorWorldObject(const BaseDoor* door, bool byHandle) const = 0;
    virtual uint32_t LiftId(const BaseLift* lift) const = 0;

    // ---- traps ----
    // The entity id of the grenade the world file fits to the door, taken (0 afterwards); 0 for
    // none.
    virtual uint32_t TakeDataTrap(BaseDoor* door) = 0;
    virtual void SetTrap(BaseDoor* door, BaseCombatWeapon* grenade) = 0;
    // The grenade fitted to the door and where it goes off; null without one.
    virtual BaseCombatWeapon* Trap(const BaseDoor* door, Vector3* position) const = 0;
    // The door lets its grenade go (the place is left as it was).
    virtual void ClearTrap(BaseDoor* door) = 0;

    // ---- saving ----
    virtual bool NeedsSave(const BaseDoor* door) const = 0;
    virtual int32_t SaveId(const BaseDoor* door) const = 0;
    virtual bool SaveDoor(BaseDoor* door, ISave* save) = 0;
    // Reads a door's state; for a null door, the state of a door the world does not have is read
    // and dropped.
    virtual bool LoadDoorState(BaseDoor* door, ILoad* load) = 0;
    // A door whose state was loaded finds the objects it points to again.
    virtual void RestoreDoor(BaseDoor* door) = 0;
    virtual bool SaveLift(BaseLift* lift, ISave* save) = 0;
    virtual bool LoadLift(BaseLift* lift, ILoad* load) = 0;

    // ---- what the level's script functions read and change ----
    virtual bool IsOpened(const BaseDoor* door) const = 0;
    virtual bool IsClosed(const BaseDoor* door) const = 0;
    virtual bool IsLocked(const BaseDoor* door) const = 0;
    virtual int32_t DoorState(const BaseDoor* door) const = 0;
    virtual void SetNotifyScript(BaseDoor* door, bool on, bool atStart) = 0;
    virtual void Switch(BaseDoor* door, DoorSwitch what, bool on) = 0;
    virtual void SetUnlockKey(BaseDoor* door, uint32_t key) = 0;
    virtual void SetLockPick(BaseDoor* door, uint16_t value) = 0;
    // Locks or unlocks the door; persist marks it for the save.
    virtual void SetLocked(BaseDoor* door, bool locked, bool persist) = 0;
    virtual void Enable(BaseDoor* door, bool on) = 0;
    virtual void EnableCollision(BaseDoor* door, bool on) = 0;
    virtual void EnableSeeThrough(BaseDoor* door, bool on) = 0;
    // The door's name of a kind (0 what it is seen as, 1 the other), a string id or all ones.
    virtual void SetName(BaseDoor* door, int32_t which, uint32_t id) = 0;
    // The character closes (or opens) the door.
    virtual void Move(BaseDoor* door, BaseActor* actor, bool close) = 0;
    virtual int32_t LiftState(const BaseLift* lift) const = 0;
    virtual const char* LiftStateName(const BaseLift* lift) const = 0;
    virtual int32_t NumFloors(const BaseLift* lift) const = 0;
    virtual int32_t CurrentFloor(const BaseLift* lift) const = 0;
    // Calls the lift to the floor, straight there when direct.
    virtual void Call(BaseLift* lift, int32_t floor, bool direct) = 0;
};

// The registered doors and lifts; null before the object model's start-up registered them.
ILevelDoors* GetLevelDoors();
void SetLevelDoors(ILevelDoors* doors);

} // namespace Vesk::kavrel
