/*
 * Keeps one record per registered door, copies the state of the door object into it and answers
 * door questions from these records. Registration marks a record for indexing; the next
 * UpdateAsync fills it, looks for its waypoint if it is closed and puts it into Space, which the
 * searches by place then query. Requests to open, close, lock, unlock or protect are queued, and
 * UpdateMain carries them out once the door is at rest, then refreshes records whose state, lock
 * or name changed. UpdateDoor also adds or removes the door's box in the obstacle manager. Save
 * and Load carry records and queue in one fixed field order, and Load commits nothing until the
 * whole stream has been read without error.
 */
#include "AI/navigation/AI_RoomAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "AI/foundation/AI_Alloc.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Object.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/navigation/AI_Space.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/manager/AI_WayPointItem.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseDoor.h"
#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Memory.h"

namespace Vesk::kavrel::ai
{

namespace
{
// A door that characters may not operate themselves (scripts only), and one that always blocks.
constexpr uint32_t DOOR_OBJECT_SCRIPT_ONLY = BaseDoor::F_SCRIPTONLY; // 0x100
constexpr uint32_t DOOR_OBJECT_OBSTACLE = 0x800;
constexpr uint32_t ROOM_TAG = 0x41565754; // 'AVWT'

// The world box of the local box under the matrix (its eight corners).
Box3 Transformed(const Box3& local, const Matrix4& m)
{
    // The box starts inside out, so the first corner replaces both ends and no separate first case
    // is needed.
    const float inf = std::numeric_limits<float>::infinity();
    Box3 out{Vector3(inf, inf, inf), Vector3(-inf, -inf, -inf)};
    for (int i = 0; i < 8; ++i)
    {
        // The three bits of i choose max or min for x, y and z: i = 5 (binary 101) gives max.x,
        // min.y, max.z.
        const Vector3 c((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                        (i & 4) ? local.max.z : local.min.z);
        const Vector3 w = m.TransformPoint(c);
        out.min = Vector3(std::min(out.min.x, w.x), std::min(out.min.y, w.y), std::min(out.min.z, w.z));
        out.max = Vector3(std::max(out.max.x, w.x), std::max(out.max.y, w.y), std::max(out.max.z, w.z));
    }
    return out;
}

// Open: state 0, or finishing a movement towards open; closed likewise.
bool ObjectOpen(const BaseDoor* d)
{
    return d->IsOpened();
}

bool ObjectClosed(const BaseDoor* d)
{
    return d->IsClosed();
}

// A door object caches no name when its code is 0 or -1.
bool Unnamed(uint32_t code)
{
    // Both values are tested because either can stand for no name; NameOf relies on this to decide
    // when to fall back.
    return code == 0 || code == 0xFFFFFFFFu;
}

// What scripts find the door by: its object's cached name, else its world object's code.
uint32_t NameOf(const Door* door)
{
    // The record must have its door object here. With cached 0 and world code 0x1234 the result is
    // 0x1234; if both are unnamed, the cached value comes back as it is.
    const uint32_t cached = door->m_DoorObject->m_Names[0];
    return Unnamed(cached) && !Unnamed(door->m_WorldNameCode) ? door->m_WorldNameCode : cached;
}

BaseActor* ActorEntity(Object* actor)
{
    // Gives null for a missing actor and for an entity that is not a BaseActor, so a command
    // without an actor can still reach the door.
    return actor != nullptr ? dynamic_cast<BaseActor*>(actor->GetEntity()) : nullptr;
}

// The obstacle's box: a sliding door's whole box grown by 4 on every side, any other the leaf box
// grown by 4 downward and upward.
Box3 ObstacleBox(const Door* door)
{
    if (door->m_DoorObject != nullptr && door->m_DoorObject->m_Kind == BaseDoor::KIND_SLIDE)
        return Box3{door->m_Box.min - Vector3(4.0f, 4.0f, 4.0f), door->m_Box.max + Vector3(4.0f, 4.0f, 4.0f)};
    // The sideways extent stays that of the leaf: a leaf box with y from 0 to 100 gives -4 to 104,
    // with x and z unchanged.
    return Box3{door->m_LeafBox.min - Vector3(0.0f, 4.0f, 0.0f),
                door->m_LeafBox.max + Vector3(0.0f, 4.0f, 0.0f)};
}

// A room of the save: the tag, then the room (or -1).
bool SaveRoom(ISave* s, const void* value, IManager*)
{
    // The signed cast makes an invalid room of 0xFFFFFFFF go out as -1; LoadRoom casts it back to
    // the same bits.
    return s->WriteDword(ROOM_TAG) && s->WriteInt(int32_t(*static_cast<const uint32_t*>(value)));
}

bool LoadRoom(ILoad* l, void* value, IManager*)
{
    uint32_t tag = 0;
    int32_t room = -1;
    // The target is written after both reads succeed, so a wrong tag or a short stream leaves the
    // room as it was.
    if (!l->ReadDword(tag) || tag != ROOM_TAG || !l->ReadInt(room))
        return false;
    *static_cast<uint32_t*>(value) = uint32_t(room);
    return true;
}
} // namespace

RoomAnalyzer::~RoomAnalyzer()
{
    // Space may be gone already when the analyzer is destroyed, so it is looked up once and tested
    // for null.
    Space* space = dynamic_cast<Space*>(GetComponentAt(m_Manager, Space::ClassId));
    for (Door* door : m_Doors)
    {
        // Space holds the record's pointer, so the record must leave it before the memory is
        // freed. A negative node means it was never inserted.
        if (space != nullptr && door->m_SpaceNode >= 0)
            space->RemoveDoor(door, door->m_SpaceNode);
        utility::delete_static(door);
    }
    m_Doors.clear();
}

// The records are owned by m_Doors and freed in the destructor. A null object or one already
// registered is ignored, so a door has one record however often it is announced.
void RoomAnalyzer::RegisterDoor(BaseDoor* object)
{
    if (object == nullptr || FindDoor(object) != nullptr)
        return;
    VESK_MARK_ALLOCATION_SITE("RoomAnalyzer::RegisterDoor");
    Door* door = utility::new_static<Door>();
    if (door == nullptr)
        return;
    door->m_DoorObject = object;
    // Position, boxes and state are still unset here; the flag makes the next UpdateAsync, after
    // filling them, insert the record into Space.
    door->m_Flags = Door::DOOR_REINDEX;
    // The world's code is kept even for a door named now, for the time a script takes its name away.
    if (object->m_WorldObjectID != 0xFFFFFFFFu)
        door->m_WorldNameCode = GetComponent<WorldWrapper>(m_Manager)->GetObjectById(object->m_WorldObjectID);
    // Set already now so that FindDoorByName can find the door before its first update.
    door->m_NameCode = NameOf(door);
    // Such a door starts protected: open, close, lock and unlock commands for it wait in the queue
    // until an UNPROTECT command clears the flag.
    if ((object->m_Flags & DOOR_OBJECT_SCRIPT_ONLY) != 0)
        door->m_Flags |= Door::DOOR_ALWAYS_BLOCKS | Door::DOOR_PROTECTED;
    // The two bits differ in effect: 0x100 also set DOOR_ALWAYS_BLOCKS above, so that door blocks
    // whenever it is not open, while 0x800 alone makes it block when it is locked and not open.
    if ((object->m_Flags & (DOOR_OBJECT_SCRIPT_ONLY | DOOR_OBJECT_OBSTACLE)) != 0)
    {
        door->m_Flags |= Door::DOOR_OBSTACLE;
        // One counter for every obstacle owner: a door's id can never meet another's.
        door->m_ObstacleId = int32_t(GetComponent<DynamicObstacleManager>(m_Manager)->NewUniqueId());
    }
    m_Doors.push_back(door);
}

void RoomAnalyzer::AddObstacle(Door* door)
{
    GetComponent<DynamicObstacleManager>(m_Manager)->AddBox(uint32_t(door->m_ObstacleId), ObstacleBox(door));
}

// Works in order: place and boxes, facts taken once, the state flags, then the obstacle, which
// depends on the flags just set.
void RoomAnalyzer::UpdateDoor(Door* door)
{
    VESK_ASSERT_TEXT(door->m_DoorObject != nullptr, "door != NULL");
    BaseDoor* d = door->m_DoorObject;
    if (d == nullptr)
        return;
    const Matrix4& leaf = d->m_LeafMatrix[0];
    door->m_Position = leaf.GetTranslation();
    // The leaf's third row is flattened to the horizontal plane and brought to length 1: (3, 7, 4)
    // becomes (3, 0, 4), length 5, and then (0.6, 0, 0.8).
    Vector3 axis = leaf.GetRow(2);
    axis.y = 0.0f;
    // The lower bound prevents a division by zero when the row points straight up or down.
    const float length = std::max(std::sqrt(axis.x * axis.x + axis.z * axis.z), 1e-6f);
    door->m_Axis = axis * (1.0f / length);
    d->GetBox(door->m_Box);
    door->m_LeafBox = Transformed(d->m_LocalBox, leaf);
    // UpdateMain compares this copy and the name below with the door object to see whether the
    // record is out of date.
    door->m_State = d->m_State;
    door->m_NameCode = NameOf(door);
    // Centre, rooms and the double flag are taken on the first update and then kept, although the
    // boxes above follow the leaf on each call.
    if (door->m_CentreKnown == 0)
    {
        door->m_CentreKnown = 1;
        door->m_Centre = (door->m_Box.min + door->m_Box.max) * 0.5f;
        // The rooms come from the world's portal that the door shuts: its handle, which the door
        // found by the file's portal id when it was set up (0 when the world has no such portal).
        PortalInfo portal;
        if (d->m_Portal != 0 && d->m_Portal != VESK_INVALID &&
            GetComponent<WorldWrapper>(m_Manager)->GetPortal(d->m_Portal, &portal))
        {
            door->m_RoomA = uint32_t(portal.room1);
            door->m_RoomB = uint32_t(portal.room2);
        }
        if (d->HasSecondLeaf())
            door->m_Flags |= Door::DOOR_DOUBLE;
        else
            door->m_Flags &= ~uint32_t(Door::DOOR_DOUBLE);
    }
    const bool closed = ObjectClosed(d);
    const bool open = ObjectOpen(d);
    // The axis is kept from the first time the door is seen closed. A door that starts open has no
    // closed axis until then.
    if (door->m_ClosedAxisKnown == 0 && closed)
    {
        door->m_ClosedAxisKnown = 1;
        door->m_ClosedAxis = door->m_Axis;
    }
    // All three are rebuilt from the object. A moving door may end up with neither OPEN nor
    // CLOSED, so one must not be read as the opposite of the other.
    door->m_Flags &= ~uint32_t(Door::DOOR_OPEN | Door::DOOR_CLOSED | Door::DOOR_LOCKED);
    if (open)
        door->m_Flags |= Door::DOOR_OPEN;
    if (closed)
        door->m_Flags |= Door::DOOR_CLOSED;
    if (d->IsLocked())
        door->m_Flags |= Door::DOOR_LOCKED;
    if ((door->m_Flags & Door::DOOR_OBSTACLE) == 0)
        return;
    DynamicObstacleManager* obstacles = GetComponent<DynamicObstacleManager>(m_Manager);
    if (!open)
    {
        // DOOR_OBSTACLE_ON records that the box is in the manager, so repeated updates do not add
        // it again.
        if ((door->m_Flags & Door::DOOR_OBSTACLE_ON) == 0 &&
            (door->m_Flags & (Door::DOOR_LOCKED | Door::DOOR_ALWAYS_BLOCKS)) != 0)
        {
            AddObstacle(door);
            door->m_Flags |= Door::DOOR_OBSTACLE_ON;
        }
    }
    else if ((door->m_Flags & Door::DOOR_OBSTACLE_ON) != 0)
    {
        // The box is taken out by the id it was added with, and the flag is cleared so that it can
        // be added again later.
        obstacles->RemoveById(uint32_t(door->m_ObstacleId));
        door->m_Flags &= ~uint32_t(Door::DOOR_OBSTACLE_ON);
    }
}

void RoomAnalyzer::UpdateAsync()
{
    for (Door* door : m_Doors)
    {
        if (door->m_DoorObject == nullptr)
            continue;
        UpdateDoor(door);
        if ((door->m_Flags & Door::DOOR_REINDEX) == 0)
            continue;
        // A door that is not closed keeps the waypoint it had, which after a load is the saved
        // one. The search is limited to fixed waypoints, which Load counts on when it refuses
        // temporary ones.
        if ((door->m_Flags & Door::DOOR_CLOSED) != 0)
            door->m_WayPoint = GetComponent<NavigateService>(m_Manager)->FindNearestWayPoint(
                door->m_Position, WayPoint::F_FIXED);
        Space* space = GetComponent<Space>(m_Manager);
        // After a load the record may still be in Space from before; the old entry has to go first
        // or the door would be listed twice.
        if (door->m_SpaceNode >= 0)
            space->RemoveDoor(door, door->m_SpaceNode);
        // The node must be kept: this function and the destructor need it to remove the door.
        door->m_SpaceNode = space->InsertDoor(door, door->m_Box);
        door->m_Flags &= ~uint32_t(Door::DOOR_REINDEX);
    }
}

Door* RoomAnalyzer::FindNearestDoor(const Vector3& point, float r)
{
    Door* found[16];
    // r is half the side of a square, not a radius, and the height is fixed at 10 up and down.
    // With r = 5, a door 5 away on both x and z, about 7.07 in all, can still be returned.
    const Box3 box{Vector3(point.x - r, point.y - 10.0f, point.z - r),
                   Vector3(point.x + r, point.y + 10.0f, point.z + r)};
    const int32_t n = GetComponent<Space>(m_Manager)->FindDoorsInBox(box, found, 16);
    Door* best = nullptr;
    float bestDist = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < n; ++i)
    {
        const Vector3 d = found[i]->m_Position - point;
        const float dist = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squared distances are enough to compare. On a tie the door found first stays, and with
        // nothing found the result is null.
        if (dist < bestDist)
        {
            bestDist = dist;
            best = found[i];
        }
    }
    return best;
}

Door* RoomAnalyzer::FindDoorOnWay(const Vector3& pos, const Vector3& dir, bool nearOnly)
{
    Door* found[8];
    // The reach is 15 or 30 times the length of dir, so dir should have length 1 for these to be
    // world units.
    const Vector3 end = pos + dir * (nearOnly ? 15.0f : 30.0f);
    const int32_t n = GetComponent<Space>(m_Manager)->FindDoorsOnSegment(pos, end, found, 8);
    // Returns the first door that IsDoorOnWay accepts in the order Space gave them; distances are
    // not compared here.
    for (int32_t i = 0; i < n; ++i)
        if (IsDoorOnWay(pos, dir, found[i], nearOnly))
            return found[i];
    return nullptr;
}

bool RoomAnalyzer::CanActorPassDoor(const Object* npc, const Door* door) const
{
    if (door == nullptr || (door->m_Flags & Door::DOOR_BARRED) != 0)
        return false;
    // Uses the same tests as OpenDoor, so an actor that passes here also gets its open request
    // queued as long as the flags do not change.
    return (door->m_Flags & Door::DOOR_LOCKED) == 0 || CanOpenLocked(npc);
}

int32_t RoomAnalyzer::GetRoomDoors(int32_t room, Door** out, int32_t maximum)
{
    VESK_ASSERT_TEXT(room != int32_t(VESK_INVALID), "roomId != VESK_INVALID");
    WorldWrapper* world = GetComponent<WorldWrapper>(m_Manager);
    void* portals[32];
    int32_t n = world->GetRoomObjects(room, portals, 32, 0, 0);
    n = std::clamp(n, 0, 32);
    // The second query, with a different fourth argument, appends behind the first in the same
    // array: 20 results from the first leave room for 12. The clamps keep a negative or too large
    // count from moving n outside 0 to 32.
    const int32_t more = world->GetRoomObjects(room, portals + n, 32 - n, 1, 0);
    n += std::clamp(more, 0, 32 - n);
    int32_t written = 0;
    Space* space = GetComponent<Space>(m_Manager);
    for (int32_t i = 0; i < n && written < maximum; ++i)
    {
        PortalInfo portal;
        // The array entries are handles carried in pointer-sized slots, so they are cast back to
        // numbers and not followed.
        if (!world->GetPortal(uint32_t(reinterpret_cast<uintptr_t>(portals[i])), &portal))
            continue;
        // Portal and door are matched by place: a door counts when Space finds it in a box
        // reaching 5 from the portal's centre on each axis, and one door is taken per portal.
        const Vector3 grow(5.0f, 5.0f, 5.0f);
        Door* door = nullptr;
        if (space->FindDoorsInBox(Box3{portal.center - grow, portal.center + grow}, &door, 1) > 0)
            out[written++] = door;
    }
    return written;
}

bool RoomAnalyzer::IsNearRoomPortal(int32_t room, const Vector3& point)
{
    // Both -1 and 0 are answered without asking the world.
    if (room == -1 || room == 0)
        return false;
    WorldWrapper* world = GetComponent<WorldWrapper>(m_Manager);
    void* portals[16];
    const int32_t n = std::clamp(world->GetRoomObjects(room, portals, 16, 0, 0), 0, 16);
    for (int32_t i = 0; i < n; ++i)
    {
        PortalInfo portal;
        if (!world->GetPortal(uint32_t(reinterpret_cast<uintptr_t>(portals[i])), &portal))
            continue;
        const float dx = portal.center.x - point.x, dz = portal.center.z - point.z;
        // 225 is 15 squared, and height is ignored. With dx = 9 and dz = 12 the sum is 81 + 144 =
        // 225, which no longer counts as near.
        if (dx * dx + dz * dz < 225.0f)
            return true;
    }
    return false;
}

Door* RoomAnalyzer::FindDoor(const BaseDoor* object)
{
    for (Door* door : m_Doors)
        if (door->m_DoorObject == object)
            return door;
    return nullptr;
}

Door* RoomAnalyzer::FindDoorByHandle(uint32_t handle)
{
    // Every door of the level is registered here: the records are the level's doors.
    for (Door* door : m_Doors)
        if (door->m_DoorObject != nullptr && door->m_DoorObject->m_WorldObjectHandle == handle)
            return door;
    return nullptr;
}

// Compares with the name from the record's last refresh; UpdateMain refreshes a record once its
// object's name differs.
Door* RoomAnalyzer::FindDoorByName(uint32_t nameCode)
{
    for (Door* door : m_Doors)
        if (door->m_NameCode == nameCode)
            return door;
    return nullptr;
}

// ---------------------------------------------------------------- commands

void RoomAnalyzer::AddCommand(Door* door, uint32_t command, Object* actor)
{
    m_DoorCommands.push_back({door, command, actor});
}

void RoomAnalyzer::RemoveCommand(size_t index)
{
    // An index past the end is ignored.
    if (index >= m_DoorCommands.size())
        return;
    // With four commands, removing index 1 puts command 3 there and leaves 0, 3, 2; with nine,
    // erase keeps the order. Either way entries below the index do not move, which the loops that
    // call this depend on.
    if (m_DoorCommands.size() <= INLINE_COMMANDS)
    {
        m_DoorCommands[index] = m_DoorCommands.back();
        m_DoorCommands.pop_back();
    }
    else
        m_DoorCommands.erase(m_DoorCommands.begin() + std::ptrdiff_t(index));
}

// True means that the request was queued, not that the door opened. The lock is tested now, for
// this actor, and not again when the command runs.
bool RoomAnalyzer::OpenDoor(Object* actor, Door* door)
{
    if (door == nullptr || (door->m_Flags & Door::DOOR_BARRED) != 0)
        return false;
    if ((door->m_Flags & Door::DOOR_LOCKED) != 0 && !CanOpenLocked(actor))
        return false;
    AddCommand(door, DoorCommand::OPEN, actor);
    return true;
}

// Unlike OpenDoor, this does not look at the lock.
bool RoomAnalyzer::CloseDoor(Object* actor, Door* door)
{
    if (door == nullptr || (door->m_Flags & Door::DOOR_BARRED) != 0)
        return false;
    AddCommand(door, DoorCommand::CLOSE, actor);
    return true;
}

bool RoomAnalyzer::LockDoor(Object* actor, Door* door)
{
    if (door == nullptr)
        return false;
    AddCommand(door, DoorCommand::LOCK, actor);
    return true;
}

bool RoomAnalyzer::UnlockDoor(Object* actor, Door* door)
{
    if (door == nullptr)
        return false;
    AddCommand(door, DoorCommand::UNLOCK, actor);
    return true;
}

void RoomAnalyzer::ProtectDoor(Door* door, bool on)
{
    VESK_ASSERT_TEXT(door != nullptr, "door != NULL");
    // No actor is attached, so these commands do not depend on any object staying alive.
    if (door != nullptr)
        AddCommand(door, on ? DoorCommand::PROTECT : DoorCommand::UNPROTECT, nullptr);
}

void RoomAnalyzer::UpdateMain()
{
    // Walking from the end lets RemoveCommand run inside the loop, since it disturbs only
    // positions already visited. The newest command is therefore tried first.
    for (size_t i = m_DoorCommands.size(); i-- > 0;)
    {
        DoorCommand& c = m_DoorCommands[i];
        VESK_ASSERT_TEXT(c.pDoor != nullptr, "m_DoorCommands[i].pDoor != NULL");
        BaseDoor* d = c.pDoor != nullptr ? c.pDoor->m_DoorObject : nullptr;
        if (d == nullptr)
        {
            RemoveCommand(i);
            continue;
        }
        // A door in motion is left alone, and its command stays for a later pass.
        if (d->m_State == BaseDoor::STATE_OPENING || d->m_State == BaseDoor::STATE_CLOSING)
            continue;
        // Read afresh for each command, so an earlier one in this pass can change it. With OPEN
        // queued and then UNPROTECT, UNPROTECT runs first and OPEN goes through in the same pass.
        const bool protectedDoor = (c.pDoor->m_Flags & Door::DOOR_PROTECTED) != 0;
        // A command leaves the queue when done is still true after the switch; false means try
        // again on the next pass.
        bool done = true;
        switch (c.command)
        {
        // If Open starts a movement, the state is OPENING, done turns false and the command stays.
        // Once the door is open it is no longer in STATE_CLOSED, so nothing is called and the
        // command is dropped as fulfilled. A refused Open is tried again on the next pass.
        case DoorCommand::OPEN:
            if (protectedDoor)
                done = false;
            else if (d->m_State == BaseDoor::STATE_CLOSED)
                done = d->Open(ActorEntity(c.actor)) &&
                       (d->m_State == BaseDoor::STATE_OPEN || d->m_State == BaseDoor::STATE_SETTLING);
            break;
        // Mirrors OPEN: Close is called from STATE_OPEN alone, and a door resting in another state
        // counts as done.
        case DoorCommand::CLOSE:
            if (protectedDoor)
                done = false;
            else if (d->m_State == BaseDoor::STATE_OPEN)
                done = d->Close(ActorEntity(c.actor)) &&
                       (d->m_State == BaseDoor::STATE_CLOSED || d->m_State == BaseDoor::STATE_SETTLING);
            break;
        // Locking takes one step, so the command is finished as soon as the call returns.
        case DoorCommand::LOCK:
            if (protectedDoor)
                done = false;
            else
                d->Lock(true);
            break;
        case DoorCommand::UNLOCK:
            if (protectedDoor)
                done = false;
            else
                d->Unlock(true);
            break;
        // PROTECT and UNPROTECT do not look at protectedDoor; otherwise a protected door could not
        // be released through the queue.
        case DoorCommand::PROTECT:
            c.pDoor->m_Flags |= Door::DOOR_PROTECTED;
            break;
        case DoorCommand::UNPROTECT:
            c.pDoor->m_Flags &= ~uint32_t(Door::DOOR_PROTECTED);
            break;
        default:
            // A bad command word only comes from broken data: it is dropped.
            LogWarning("WARNING: Bad door command %u", c.command);
            break;
        }
        if (done)
            RemoveCommand(i);
    }
    if (m_DoorCommands.empty())
        m_DoorCommands.shrink_to_fit();
    // Picks up changes made by the commands above as well as those made directly on the door
    // object, without waiting for the next UpdateAsync.
    for (Door* door : m_Doors)
    {
        const BaseDoor* d = door->m_DoorObject;
        if (d == nullptr)
            continue;
        if (d->m_State != door->m_State || d->IsLocked() != ((door->m_Flags & Door::DOOR_LOCKED) != 0) ||
            NameOf(door) != door->m_NameCode)
            UpdateDoor(door);
    }
}

bool RoomAnalyzer::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    if (kind != 0 && kind != 1)
        return true;
    const void* gone = first.GetPointer();
    // Without this test a null pointer would match the commands that ProtectDoor queued without an
    // actor, and they would be lost.
    if (gone == nullptr)
        return true;
    // The pointer is compared, not followed. Dropping the commands keeps UpdateMain from using an
    // object that has gone away.
    for (size_t i = m_DoorCommands.size(); i-- > 0;)
        if (m_DoorCommands[i].actor == gone)
            RemoveCommand(i);
    return true;
}

// ---------------------------------------------------------------- save

bool RoomAnalyzer::Save(ISave* stream)
{
    // The order and width of the fields below must match Load step by step; a change here needs
    // the same change there and affects existing saves.
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.Save(int32_t(m_Doors.size()));
    for (const Door* door : m_Doors)
    {
        // Pointers mean nothing in a later session, so the door goes out as its handle, which Load
        // resolves with FindDoorByHandle.
        pass.Save(GetDoorHandle(door));
        pass.Save(door->m_Flags);
        const WayPoint* wp = door->m_WayPoint;
        pass.Save(utility::WayPointItem{&wp});
        pass.Save(door->m_Position);
        pass.Save(door->m_Axis);
        pass.Save(door->m_ClosedAxisKnown);
        pass.Save(door->m_ClosedAxis);
        pass.Save(door->m_Box);
        pass.Save(door->m_LeafBox);
        pass.Save(door->m_CentreKnown);
        pass.Save(door->m_Centre);
        pass.Save(uint32_t(door->m_State));
        pass.Save(door->m_NameCode);
        pass.SaveCustom(&door->m_RoomA, SaveRoom);
        pass.SaveCustom(&door->m_RoomB, SaveRoom);
        pass.Save(uint32_t(door->m_ObstacleId));
    }
    pass.Save(int32_t(m_DoorCommands.size()));
    for (const DoorCommand& c : m_DoorCommands)
    {
        pass.Save(c.command);
        const bool named = c.pDoor != nullptr;
        // This byte tells Load whether a door handle follows.
        pass.Save(uint8_t(named ? 1 : 0));
        if (named)
            pass.Save(GetDoorHandle(c.pDoor));
        Object* actor = c.actor;
        pass.Save(utility::ObjectItem{&actor});
    }
    return !pass.HasError();
}

bool RoomAnalyzer::Load(ILoad* stream)
{
    utility::SerializerEx pass(stream, AI_DATA_VERSION, 0, m_Manager);
    // Takes up the door count that Save wrote first, to be matched against the doors registered
    // now.
    pass.Check(int32_t(m_Doors.size()));
    // Read aside first: a save that does not fit the level's doors leaves the records and the
    // queue as they were.
    std::vector<Door> records(m_Doors.size());
    for (size_t i = 0; i < m_Doors.size() && !pass.HasError(); ++i)
    {
        Door& r = records[i];
        uint32_t handle = 0, state = 0, obstacle = 0;
        pass.Load(handle);
        pass.Load(r.m_Flags);
        utility::WayPointItem item{&r.m_WayPoint};
        pass.Load(item);
        pass.Load(r.m_Position);
        pass.Load(r.m_Axis);
        pass.Load(r.m_ClosedAxisKnown);
        pass.Load(r.m_ClosedAxis);
        pass.Load(r.m_Box);
        pass.Load(r.m_LeafBox);
        pass.Load(r.m_CentreKnown);
        pass.Load(r.m_Centre);
        pass.Load(state);
        pass.Load(r.m_NameCode);
        pass.LoadCustom(&r.m_RoomA, LoadRoom);
        pass.LoadCustom(&r.m_RoomB, LoadRoom);
        pass.Load(obstacle);
        if (pass.HasError())
            break;
        r.m_State = int32_t(state);
        r.m_ObstacleId = int32_t(obstacle);
        // The level must still have the door: a record of a door that is gone fails the load.
        r.m_DoorObject =
            FindDoorByHandle(handle) != nullptr ? FindDoorByHandle(handle)->m_DoorObject : nullptr;
        // Only the error is set here; the loop condition then ends the reading.
        if (r.m_DoorObject == nullptr)
            pass.SetError("Loaded object is incorrect");
        // The pointer is cleared after the release so that the clean-up further down does not
        // release the same waypoint twice.
        if (r.m_WayPoint != nullptr && r.m_WayPoint->IsTemp())
        {
            WayPoint::ReleaseTemporary(const_cast<WayPoint*>(r.m_WayPoint));
            r.m_WayPoint = nullptr;
            pass.SetError("Temporary waypoint at a door");
        }
    }
    int32_t count = 0;
    pass.Load(count);
    // A negative count would skip the loop below and pass for an empty queue, so it is made an
    // error.
    if (!pass.HasError() && count < 0)
        pass.SetError("Loaded object is incorrect");
    std::vector<DoorCommand> commands;
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        DoorCommand c;
        uint8_t named = 0;
        pass.Load(c.command);
        pass.Load(named);
        // If the byte is not 1, no handle is read and pDoor stays null, which the test below
        // rejects.
        if (!pass.HasError() && named == 1)
        {
            uint32_t handle = 0;
            pass.Load(handle);
            c.pDoor = FindDoorByHandle(handle);
        }
        utility::ObjectItem actor{&c.actor};
        pass.Load(actor);
        // A command always names a door the level has, with a command word there is.
        if (!pass.HasError() && (c.pDoor == nullptr || c.command > DoorCommand::UNPROTECT))
            pass.SetError("Loaded object is incorrect");
        if (!pass.HasError())
            commands.push_back(c);
    }
    // The live records and queue are still untouched here. Only temporary waypoints need
    // releasing, including one from a record whose reading broke off before its own test.
    if (pass.HasError())
    {
        for (Door& r : records)
            if (r.m_WayPoint != nullptr && r.m_WayPoint->IsTemp())
                WayPoint::ReleaseTemporary(const_cast<WayPoint*>(r.m_WayPoint));
        LogWarning("WARNING: The room analyzer is not loaded: %s", pass.GetErrorText());
        return false;
    }
    for (size_t i = 0; i < m_Doors.size(); ++i)
    {
        Door* door = m_Doors[i];
        const Door& r = records[i];
        door->m_DoorObject = r.m_DoorObject;
        // Forces a new insert into Space, as the box may have changed. m_SpaceNode is not copied,
        // so the live record still knows its old entry and UpdateAsync can remove it.
        door->m_Flags = r.m_Flags | Door::DOOR_REINDEX;
        door->m_WayPoint = r.m_WayPoint;
        door->m_Position = r.m_Position;
        door->m_Axis = r.m_Axis;
        door->m_ClosedAxisKnown = r.m_ClosedAxisKnown;
        door->m_ClosedAxis = r.m_ClosedAxis;
        door->m_Box = r.m_Box;
        door->m_LeafBox = r.m_LeafBox;
        door->m_CentreKnown = r.m_CentreKnown;
        door->m_Centre = r.m_Centre;
        door->m_State = r.m_State;
        door->m_NameCode = r.m_NameCode;
        door->m_RoomA = r.m_RoomA;
        door->m_RoomB = r.m_RoomB;
        door->m_ObstacleId = r.m_ObstacleId;
        const uint32_t blocking = Door::DOOR_CLOSED | Door::DOOR_OBSTACLE_ON;
        // The loaded flags already say that the box is in place, so UpdateDoor would not add it;
        // it is handed to the obstacle manager here under the loaded id.
        if ((door->m_Flags & blocking) == blocking &&
            (door->m_Flags & (Door::DOOR_LOCKED | Door::DOOR_ALWAYS_BLOCKS)) != 0)
            AddObstacle(door);
    }
    // The queue is replaced last, once nothing can fail any more; commands waiting before the load
    // are discarded.
    m_DoorCommands = std::move(commands);
    return true;
}

} // namespace Vesk::kavrel::ai
