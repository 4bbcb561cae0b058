// The level's doors and lifts as it reaches them (Client/app/LevelDoors.h): each call is the door's
// or the lift's own operation, or the field it names.
#include "Client/app/LevelDoors.h"

#include "Client/characters/BaseDoor.h"
#include "Client/characters/BaseLift.h"

namespace Vesk::kavrel
{

// Lets the level create, load, save, trap and move doors and lifts through ILevelDoors without
// knowing their classes. Doors and lifts are made here with new and must come back through
// DeleteDoor and DeleteLift. A door is created empty by NewDoor, filled by LoadDoor and then set
// up by InitDoors, while LoadLift creates and fills a lift in one call. The level has its own
// copies of two constants, and the build stops if they differ from the classes' values.
static_assert(kDoorDeadlock == BaseDoor::kDeadlock);
// LiftState hands the raw state number to the level, so the level's constant must equal the lift's
// own.
static_assert(kLiftWaiting == BaseLift::STATE_WAITING);

namespace
{

class LevelDoors : public ILevelDoors
{
public:
    BaseDoor* NewDoor() override { return new BaseDoor(); }
    bool LoadDoor(BaseDoor* door, Level* level, IFileStream* stream, INode* leaf) override
    {
        // A failed load leaves the door alive without its leaf node; the caller still owns it and
        // has to delete it.
        if (!door->LoadParams(level, stream, 0))
            return false;
        door->m_LeafNode = leaf;
        return true;
    }
    void DeleteDoor(BaseDoor* door) override { delete door; }
    BaseLift* LoadLift(Level* level, IFileStream* stream, INode* cabin) override
    {
        auto* lift = new BaseLift();
        if (!lift->LoadParams(level, stream, 0))
        {
            // The lift was created in this call and the caller never sees it on failure, so it is
            // deleted here. This differs from LoadDoor, where the caller owns the door throughout.
            delete lift;
            return nullptr;
        }
        lift->m_CabinNode = cabin;
        return lift;
    }
    void DeleteLift(BaseLift* lift) override { delete lift; }
    void InitDoors(BaseDoor* const* doors, int32_t count) override
    {
        for (int32_t i = 0; i < count; ++i)
            doors[i]->InitObject();
        // The caches belong to the class and not to one door, so they are cleared once after the
        // loop, even when count is 0.
        BaseDoor::ClearSoundCaches();
    }
    void BindLift(BaseLift* lift) override { lift->BindObjects(); }
    void CollectRiders(BaseLift* lift) override
    {
        // A lift in any other state is left alone, so the level can call this without checking the
        // state.
        if (lift->GetState() == BaseLift::STATE_MOVING)
            lift->CollectRiders(true);
    }

    uint32_t DoorId(const BaseDoor* door) const override { return door->m_UniqueID; }
    // This is the world object's id, not the scene node that LoadDoor stored in m_LeafNode.
    WorldObject DoorLeaf(const BaseDoor* door) const override { return door->m_ObjectId; }
    uint32_t DoorWorldObject(const BaseDoor* door, bool byHandle) const override
    {
        return byHandle ? door->m_WorldObjectHandle : door->m_WorldObjectID;
    }
    uint32_t LiftId(const BaseLift* lift) const override { return lift->m_UniqueID; }

    uint32_t TakeDataTrap(BaseDoor* door) override
    {
        const uint32_t id = door->m_DataTrapId;
        // Taking the id also clears it, so it is handed out once: a stored 7 gives 7 on the first
        // call and 0 on the next.
        door->m_DataTrapId = 0;
        return id;
    }
    void SetTrap(BaseDoor* door, BaseCombatWeapon* grenade) override { door->SetDoorTrap(grenade); }
    BaseCombatWeapon* Trap(const BaseDoor* door, Vector3* position) const override
    {
        // The position is written even when no trap is set, so it means something only if the
        // returned weapon is not null.
        if (position != nullptr)
            *position = door->m_TrapPosition;
        return door->m_Trap;
    }
    // This only forgets the grenade. It is not deleted, and m_TrapPosition keeps its old value.
    void ClearTrap(BaseDoor* door) override { door->m_Trap = nullptr; }

    bool NeedsSave(const BaseDoor* door) const override { return door->NeedsSave(); }
    int32_t SaveId(const BaseDoor* door) const override { return door->m_SaveId; }
    bool SaveDoor(BaseDoor* door, ISave* save) override { return door->SaveState(save); }
    bool LoadDoorState(BaseDoor* door, ILoad* load) override
    {
        if (door != nullptr)
            return door->LoadState(load);
        // The state of a door that no longer exists is read into a throwaway door, so that the
        // load moves on past its data to what follows.
        BaseDoor temporary;
        return temporary.LoadState(load);
    }
    void RestoreDoor(BaseDoor* door) override
    {
        // Doors without the flag have no loaded state whose pointers need restoring, so the level
        // may call this for any door.
        if ((door->m_Flags & BaseDoor::F_LOADSTATE) != 0)
            door->RestorePointers();
    }
    bool SaveLift(BaseLift* lift, ISave* save) override { return lift->SaveState(save); }
    bool LoadLift(BaseLift* lift, ILoad* load) override { return lift->LoadState(load); }

    bool IsOpened(const BaseDoor* door) const override { return door->IsOpened(); }
    bool IsClosed(const BaseDoor* door) const override { return door->IsClosed(); }
    bool IsLocked(const BaseDoor* door) const override { return door->IsLocked(); }
    int32_t DoorState(const BaseDoor* door) const override { return door->m_State; }
    void SetNotifyScript(BaseDoor* door, bool on, bool atStart) override { door->SetNotifyScript(on, atStart); }
    void Switch(BaseDoor* door, DoorSwitch what, bool on) override
    {
        // There is no default case, so a value outside these three changes nothing.
        switch (what)
        {
        case DoorSwitch::NotifyLook:
            door->SetNotifyLook(on);
            break;
        case DoorSwitch::NotifyPickLock:
            door->SetNotifyPickLock(on);
            break;
        case DoorSwitch::Save:
            door->SetSaveFlag(on);
            break;
        }
    }
    void SetUnlockKey(BaseDoor* door, uint32_t key) override { door->m_UnlockKey = key; }
    void SetLockPick(BaseDoor* door, uint16_t value) override { door->m_LockPickLevel = value; }
    void SetLocked(BaseDoor* door, bool locked, bool persist) override
    {
        if (locked)
            door->Lock(persist);
        else
            door->Unlock(persist);
    }
    void Enable(BaseDoor* door, bool on) override { door->Enable(on); }
    void EnableCollision(BaseDoor* door, bool on) override { door->EnableCollision(on); }
    void EnableSeeThrough(BaseDoor* door, bool on) override { door->EnableSeeThrough(on); }
    // The index is used as given; the caller must keep it within the door's name array.
    void SetName(BaseDoor* door, int32_t which, uint32_t id) override { door->m_Names[which] = id; }
    void Move(BaseDoor* door, BaseActor* actor, bool close) override
    {
        if (close)
            door->Close(actor);
        else
            door->Open(actor);
    }
    int32_t LiftState(const BaseLift* lift) const override { return lift->GetState(); }
    const char* LiftStateName(const BaseLift* lift) const override { return lift->GetStateName(); }
    int32_t NumFloors(const BaseLift* lift) const override { return lift->m_NumFloors; }
    int32_t CurrentFloor(const BaseLift* lift) const override { return lift->m_CurrentFloor; }
    void Call(BaseLift* lift, int32_t floor, bool direct) override
    {
        if (direct)
            lift->CallDirect(floor);
        else
            lift->Call(floor);
    }
};

} // namespace

void RegisterLevelDoors()
{
    // The instance is static so that the registered pointer stays valid. It is not const, because
    // the interface's changing methods are not const.
    static LevelDoors doors;
    SetLevelDoors(&doors);
}

} // namespace Vesk::kavrel
