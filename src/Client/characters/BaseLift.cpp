// Lifts: the world-file record, binding, the five states, calls, the travel with its ramps and
// sway, riders, the move after rendering and the saved state.
#include "Client/characters/BaseLift.h"

#include <cmath>
#include <cstring>

#include "Client/characters/BaseActor.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/characters/BaseDoor.h"
#include "Client/app/Level.h"
#include "Client/app/SoundManager.h"
#include "resvault/resvault.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "Script/ScriptManager.h"
#include "World/INodeController.h"
#include "World/INodePhysicsController.h"
#include "Visibility/QuadTree.h"
#include "World/ITraceCollision.h"

namespace Vesk::kavrel
{

namespace
{

// Drives a lift cabin between floors with a small state machine that runs while the lift is in the
// level's update list. LoadParams reads the record, and BindObjects later turns its ids into doors
// and puts the lift's own node into the world. Call and CallDirect either change the state or
// leave a bit in m_Calls or a new m_TargetFloor for Update to act on. While moving, MoveStep
// shifts the node at once and hands the step before it to m_FrameStep, which PostRenderUpdate then
// applies to the visible object, the cabin door and the riders. SaveState and LoadState share one
// field order and must change together.
const char* const kStateName[] = {"STATE_MOVING", "STATE_IDLE", "STATE_OPENING", "STATE_CLOSING", "STATE_WAITING"};

// Builds the value from single bytes, lowest first, so the result doesn't depend on the byte order
// of the machine. Read must return 1 to count as success; otherwise out keeps its old value.
bool ReadU32(IFileStream* s, uint32_t& out)
{
    uint8_t b[4];
    if (s->Read(b, 4) != 1)
        return false;
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadF32(IFileStream* s, float& out)
{
    uint32_t v = 0;
    if (!ReadU32(s, v))
        return false;
    // The bits are copied, not converted. NaN and infinity count as a failed read, so one such
    // number refuses the whole record.
    std::memcpy(&out, &v, 4);
    return std::isfinite(out);
}

bool ReadVec(IFileStream* s, Vector3& v)
{
    return ReadF32(s, v.x) && ReadF32(s, v.y) && ReadF32(s, v.z);
}

// A name of at most size bytes (terminator included); a longer one refuses the record.
bool ReadName(IFileStream* s, char* buffer, uint32_t size)
{
    buffer[0] = 0;
    uint8_t b[2];
    if (s->Read(b, 2) != 1)
        return false;
    // The length is a 16-bit count, low byte first, and includes the terminator: a stored length
    // of 5 leaves 4 usable characters. Length 0 is a valid empty name with no bytes after it.
    const uint32_t length = uint32_t(b[0] | b[1] << 8);
    if (length > size)
    {
        LogWarning("WARNING: Lift name of %u bytes is longer than %u", unsigned(length), unsigned(size));
        return false;
    }
    if (length == 0)
        return true;
    if (s->Read(buffer, length) != 1)
        return false;
    // The last byte is overwritten with 0 whatever the stream held, so the buffer ends within its
    // size.
    buffer[length - 1] = 0;
    return true;
}

// Turns a name into an effect id, with -1 for an empty name, no sound manager or no match; the
// play code tests for that -1. The lookup with 4 as its last argument comes first, and the wider
// one runs only if it finds nothing.
int32_t FindSound(const char* name)
{
    if (name[0] == 0 || g_sgSoundMgr == nullptr)
        return -1;
    SoundEffectId id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), 4);
    if (id == SOUND_EFFECT_NONE)
        id = g_sgSoundMgr->FindEffect(name, uint32_t(-1), uint32_t(-1));
    return id == SOUND_EFFECT_NONE ? -1 : int32_t(id);
}

bool WriteVector(ISave* save, const Vector3& v)
{
    return save->WriteFloat(v.x) && save->WriteFloat(v.y) && save->WriteFloat(v.z);
}

bool ReadVector(ILoad* load, Vector3& v)
{
    return load->ReadFloat(v.x) && load->ReadFloat(v.y) && load->ReadFloat(v.z);
}

} // namespace

BaseLift::BaseLift()
{
    m_Node = &m_LiftNode;
}

BaseLift::~BaseLift()
{
    // The node is a member of the lift, so the world has to let go of it before its memory goes
    // away.
    if (IWorld* world = m_LiftNode.GetWorld())
        world->RemoveNode(&m_LiftNode);
}

// Reads the fields in the order of the record, with ok short-circuiting the rest after the first
// failure. A false result can leave the lift partly filled. Doors are kept as ids here and
// resolved in BindObjects.
bool BaseLift::LoadParams(Level* level, IFileStream* stream, WorldObject object)
{
    m_Level = level;
    m_Node = &m_LiftNode;
    m_Object = object;
    if (stream == nullptr)
        return false;
    uint32_t version = 0, flags = 0, floors = 0, cabin = 0, start = 0;
    char name[kNameSize];
    bool ok = ReadU32(stream, version) && ReadU32(stream, flags) && ReadVec(stream, m_Axis) &&
              ReadF32(stream, m_Speed) && ReadF32(stream, m_AccelTime) && ReadF32(stream, m_Sway) &&
              ReadU32(stream, floors);
    // This test has to come before the loop that fills m_Floors, since floors is used there as the
    // bound.
    if (ok && floors >= uint32_t(MAX_FLOORS))
    {
        LogWarning("WARNING: A lift of %u floors is refused (m_NumFloors < MAX_FLOORS)", floors);
        return false;
    }
    ok = ok && ReadF32(stream, m_WaitTime) && ReadName(stream, name, sizeof(name));
    if (ok)
        m_MoveSound = FindSound(name);
    ok = ok && ReadU32(stream, cabin);
    m_NumFloors = uint8_t(floors);
    for (uint32_t i = 0; ok && i < floors; ++i)
        ok = ReadF32(stream, m_Floors[i].height) && ReadU32(stream, m_Floors[i].doorId);
    // Marks the door ids as not yet resolved; BindObjects does its work only while this flag is
    // set, then clears it.
    m_Flags |= F_DOOR_ID_ACTUAL;
    ok = ok && ReadVec(stream, m_Base) && ReadU32(stream, start);
    // At least one floor and a start inside the range are required because the door code indexes
    // m_Floors with m_CurrentFloor without a further check.
    if (ok && (floors == 0 || start >= floors))
    {
        LogWarning("WARNING: A lift's start floor %u lies outside its %u floors", start, floors);
        return false;
    }
    // Bit 0 of the flags says that a box offset and size follow in the stream, so reading them
    // without it would shift every later field.
    if (ok && (flags & 1) != 0)
    {
        ok = ReadVec(stream, m_BoxOffset) && ReadVec(stream, m_BoxSize);
        m_Flags |= F_CUSTOMBOX;
    }
    if ((flags & 2) != 0)
        m_Flags |= F_SOUNDVOLUME;
    // Records with a version above 0x1000 carry three more names: start sound, stop sound and
    // script function. Others end here and leave those members as they were.
    if (ok && version > 0x1000)
    {
        ok = ReadName(stream, name, sizeof(name));
        if (ok)
            m_StartSound = FindSound(name);
        ok = ok && ReadName(stream, name, sizeof(name));
        if (ok)
            m_StopSound = FindSound(name);
        ok = ok && ReadName(stream, name, sizeof(name));
        if (ok)
            m_ScriptFunction = name;
    }
    if (!ok)
    {
        LogWarning("WARNING: Broken lift record");
        return false;
    }
    // Times of 0 or less would stop the ramps; the speed divides.
    if (!(m_Speed > 0.0f))
        m_Speed = 10.0f;
    if (!(m_AccelTime > 0.0f))
        m_AccelTime = 1.0f;
    m_CabinDoorId = cabin;
    m_CurrentFloor = uint8_t(start);
    // With target and current floor equal, a lift that opens and closes its doors goes back to
    // idle instead of setting off.
    m_TargetFloor = uint8_t(start);
    m_Calls = 0;
    return true;
}

// Runs once per loaded record and needs the doors to be findable in the level already, because an
// id that finds nothing is not looked up again.
void BaseLift::BindObjects()
{
    if ((m_Flags & F_DOOR_ID_ACTUAL) == 0)
        return; // bound already
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world != nullptr && m_CabinNode != nullptr)
    {
        const WorldObject object = world->NodeToObject(m_CabinNode);
        // Maps a failed lookup to VESK_INVALID_PTR, the value that the later tests of m_Object
        // compare with.
        m_Object = object == VESK_INVALID ? VESK_INVALID_PTR : object;
        m_CabinNode = nullptr;
    }
    auto doorOf = [&](uint32_t id) -> BaseDoor* {
        if (id == 0 || world == nullptr || m_Level == nullptr)
            return nullptr;
        return m_Level->FindDoorByLeaf(world->FindObjectByID(id));
    };
    m_CabinDoor = doorOf(m_CabinDoorId);
    if (m_CabinDoor != nullptr)
        m_CabinDoor->SetSaveFlag(true); // it moves with the cabin
    for (int32_t i = 0; i < m_NumFloors; ++i)
        m_Floors[i].door = doorOf(m_Floors[i].doorId);
    m_Flags &= ~F_DOOR_ID_ACTUAL;
    const bool hasObject = world != nullptr && m_Object != VESK_INVALID_PTR && m_Object != 0;
    if (hasObject)
        m_UniqueID = world->GetObjectID(m_Object);
    Vector3 p(0.0f, 0.0f, 0.0f);
    if (hasObject)
        world->GetObjectPlacement(m_Object, &p, nullptr, nullptr);
    // The node sits at the floor position while the object may have its own origin; the difference
    // goes into m_ObjectOffset. For an object at height 12 and a floor at 10 the offset is 2.
    const Vector3 f = ValidFloor(m_CurrentFloor) ? FloorPosition(m_CurrentFloor) : m_Base;
    m_ObjectOffset = p - f;
    m_LiftNode.m_Position = f;
    m_LiftNode.m_Scale = Vector3(1.0f, 1.0f, 1.0f);
    m_LiftNode.m_Rotation = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    m_LiftNode.m_LocalMatrix = Matrix4::IDENTITY;
    // m_Position and the matrix translation hold the same place and have to be set together, here
    // and in MoveStep.
    m_LiftNode.m_LocalMatrix.SetTranslationPart(f);
    if (hasObject)
        world->GetObjectBox(m_Object, m_LiftNode.m_WorldBox, 1);
    m_LiftNode.SetTypeMask(kNodeMask);
    if (world != nullptr)
        world->AddNode(&m_LiftNode, 0);
    // A lift with loaded state keeps that state; any other starts idle.
    if ((m_Flags & F_LOADED) == 0)
        SetState(STATE_IDLE);
    else if ((m_Flags & F_INUPDATE) != 0)
    {
        // JoinUpdate returns at once while the flag is set, so it is cleared first to make the
        // lift really register.
        m_Flags &= ~F_INUPDATE;
        JoinUpdate();
    }
}

const char* BaseLift::GetStateName() const
{
    // The state value is the index, so the order of kStateName has to follow the numbering of the
    // states. Values of 5 and up give an empty text.
    return m_State < 5 ? kStateName[m_State] : "";
}

// F_INUPDATE mirrors membership in the level's list, which makes repeated calls harmless. It is
// set only if the level accepts the lift, so a refused attempt can be repeated.
void BaseLift::JoinUpdate()
{
    if ((m_Flags & F_INUPDATE) != 0 || m_Level == nullptr)
        return;
    if (m_Level->AddUpdateObject(this))
        m_Flags |= F_INUPDATE;
}

void BaseLift::LeaveUpdate()
{
    if ((m_Flags & F_INUPDATE) == 0)
        return;
    if (m_Level != nullptr)
        m_Level->RemoveUpdateObject(this);
    m_Flags &= ~F_INUPDATE;
}

void BaseLift::FadeTravelSound()
{
    if (m_MoveSoundHandle != -1 && g_sgSoundMgr != nullptr)
        g_sgSoundMgr->FadeOutEffect(SoundEffectHandle(m_MoveSoundHandle), 0.1f);
    // The handle is dropped as soon as the fade begins, so the next trip starts a new sound and no
    // volume change reaches the fading one.
    m_MoveSoundHandle = -1;
}

// Works on the door of m_CurrentFloor, so it must run before the lift takes on another floor. A
// null door is skipped.
void BaseLift::CloseBothDoors()
{
    if (m_Floors[m_CurrentFloor].door != nullptr)
        m_Floors[m_CurrentFloor].door->Close(nullptr);
    if (m_CabinDoor != nullptr)
        m_CabinDoor->Close(nullptr);
}

void BaseLift::CallScript(const char* event) const
{
    if (m_ScriptFunction.Empty() || g_ScriptMgr == nullptr)
        return;
    // Unpacks the id into four characters, highest byte first, plus a terminator: 0x41424344
    // becomes "ABCD". The script gets this text and the event name.
    char id[5] = {char(m_UniqueID >> 24), char(m_UniqueID >> 16), char(m_UniqueID >> 8), char(m_UniqueID), 0};
    const ScriptValue args[2] = {ScriptValue::String(id), ScriptValue::String(event)};
    ScriptLock lock;
    g_ScriptMgr->SetCurrentTable("Level");
    // A function name that the "Level" table doesn't know is passed over without a warning. The
    // current table is reset afterwards either way.
    if (g_ScriptMgr->HasFunction(m_ScriptFunction.Get()))
        g_ScriptMgr->CallFunction(m_ScriptFunction.Get(), args, 2, nullptr, 0);
    g_ScriptMgr->SetCurrentTable(nullptr);
}

// Does the entry work of a state. Every valid state except moving leaves through the break and
// fades the travel sound; moving returns earlier to keep it playing.
void BaseLift::SetState(uint8_t state)
{
    // Leaving the travel rearms the stop sound, which Update plays once per trip.
    if (m_State == STATE_MOVING && state != STATE_MOVING)
        m_Flags &= ~F_STOPSOUND;
    const uint8_t previous = m_State;
    m_State = state;
    switch (state)
    {
    case STATE_MOVING:
        if (previous != STATE_MOVING)
        {
            m_Step = m_Velocity = Vector3(0.0f, 0.0f, 0.0f);
            m_MoveTime = 0.0f;
            // The order matters: the old marks are cleared while the old list still exists, since
            // CollectRiders empties it. m_State is already STATE_MOVING here, which CollectRiders
            // needs in order to mark the new riders.
            MarkRiders(false);
            CollectRiders(true);
        }
        if (g_sgSoundMgr != nullptr)
        {
            SoundPlayParams params;
            if (m_StartSound != -1)
                g_sgSoundMgr->PlayEffectOnNode(SoundEffectId(m_StartSound), &m_LiftNode, nullptr, params);
            // The travel sound is started only if none is still playing, so entering the state
            // again doesn't stack a second one.
            if (m_MoveSound != -1 &&
                (m_MoveSoundHandle == -1 || !g_sgSoundMgr->IsEffectValid(SoundEffectHandle(m_MoveSoundHandle))))
            {
                const SoundEffectHandle h =
                    g_sgSoundMgr->PlayEffectOnNode(SoundEffectId(m_MoveSound), &m_LiftNode, nullptr, params);
                m_MoveSoundHandle = h == SOUND_EFFECT_NONE ? -1 : int32_t(h);
                // Where the volume follows the speed, the sound starts silent and Update raises it
                // as the cabin gains speed.
                if (m_MoveSoundHandle != -1 && (m_Flags & F_SOUNDVOLUME) != 0)
                    g_sgSoundMgr->SetEffectVolume(h, 0.0f);
            }
        }
        CallScript("ON_START");
        JoinUpdate();
        return;
    case STATE_IDLE:
        if (previous != STATE_IDLE)
        {
            m_Step = m_Velocity = Vector3(0.0f, 0.0f, 0.0f);
            // The marks must go before the count is zeroed, because MarkRiders finds the actors
            // through the list.
            MarkRiders(false);
            m_NumRiders = 0;
        }
        // An idle lift with nothing to do costs no updates. With calls left it stays in the list
        // so that Update can pick the next floor.
        if (m_Calls != 0)
            JoinUpdate();
        else
            LeaveUpdate();
        break;
    case STATE_OPENING:
        // Opening serves the call for this floor, so its bit goes: at floor 2 a mask of binary 101
        // becomes 001.
        m_Calls &= uint8_t(~(1u << m_CurrentFloor));
        if (m_Floors[m_CurrentFloor].door != nullptr)
            m_Floors[m_CurrentFloor].door->Open(nullptr);
        if (m_CabinDoor != nullptr)
            m_CabinDoor->Open(nullptr);
        MarkRiders(false);
        JoinUpdate();
        break;
    case STATE_CLOSING:
        CloseBothDoors();
        MarkRiders(false);
        JoinUpdate();
        break;
    case STATE_WAITING:
        m_Calls &= uint8_t(~(1u << m_CurrentFloor));
        m_WaitTimer = m_WaitTime;
        JoinUpdate();
        MarkRiders(false);
        break;
    default:
        LogWarning("WARNING: Bad lift state %u", unsigned(state));
        m_State = STATE_IDLE;
        return;
    }
    FadeTravelSound();
}

// A floor or cabin without a door counts as open here and as closed in AreDoorsClosed, so a lift
// without doors still passes through both states.
bool BaseLift::AreDoorsOpen() const
{
    const BaseDoor* floor = m_Floors[m_CurrentFloor].door;
    return (floor == nullptr || floor->m_State == BaseDoor::STATE_OPEN) &&
           (m_CabinDoor == nullptr || m_CabinDoor->m_State == BaseDoor::STATE_OPEN);
}

bool BaseLift::AreDoorsClosed() const
{
    const BaseDoor* floor = m_Floors[m_CurrentFloor].door;
    return (floor == nullptr || floor->m_State == BaseDoor::STATE_CLOSED) &&
           (m_CabinDoor == nullptr || m_CabinDoor->m_State == BaseDoor::STATE_CLOSED);
}

bool BaseLift::CanCloseDoors() const
{
    const BaseDoor* floor = m_Floors[m_CurrentFloor].door;
    return (floor == nullptr || floor->CanClose(nullptr)) && (m_CabinDoor == nullptr || m_CabinDoor->CanClose(nullptr));
}

// Only an idle lift reacts at once. Otherwise the floor becomes a bit in m_Calls that Update
// serves when the lift is idle again, so repeated calls for one floor merge into one.
bool BaseLift::Call(int32_t floor)
{
    // A floor the lift lacks is refused: its bit would lie outside the call mask.
    if (!ValidFloor(floor))
        return false;
    const uint8_t bit = uint8_t(1u << floor);
    switch (m_State)
    {
    case STATE_IDLE:
        if (floor == m_CurrentFloor)
            SetState(STATE_OPENING);
        else
        {
            m_TargetFloor = uint8_t(floor);
            SetState(STATE_MOVING);
        }
        return true;
    case STATE_OPENING:
    case STATE_WAITING:
        // A call for the floor where the lift stands restarts the full wait and keeps the doors
        // open longer.
        if (floor == m_CurrentFloor)
            m_WaitTimer = m_WaitTime;
        else
            m_Calls |= bit;
        return true;
    case STATE_MOVING:
    case STATE_CLOSING:
        // This includes the current floor while the doors close: they finish closing, then the
        // idle state finds the bit and opens them again.
        m_Calls |= bit;
        return true;
    default:
        return false;
    }
}

// Sets the target itself instead of queueing a call, so it can redirect a moving cabin. The result
// doesn't tell whether the target was taken: a moving or opening lift takes it but returns false.
bool BaseLift::CallDirect(int32_t floor)
{
    if (!ValidFloor(floor))
        return false;
    switch (m_State)
    {
    case STATE_IDLE:
        return Call(floor);
    case STATE_MOVING:
        m_TargetFloor = uint8_t(floor);
        return false;
    case STATE_OPENING:
        // The doors still open and the wait still runs. When they have closed, Update sees that
        // target and current floor differ and starts the travel.
        if (floor != m_CurrentFloor)
            m_TargetFloor = uint8_t(floor);
        return false;
    case STATE_CLOSING:
        m_TargetFloor = uint8_t(floor);
        return true;
    case STATE_WAITING:
        if (floor != m_CurrentFloor)
        {
            // Performs the steps of SetState(STATE_CLOSING) without waiting for the timer or
            // asking CanCloseDoors.
            m_TargetFloor = uint8_t(floor);
            CloseBothDoors();
            MarkRiders(false);
            JoinUpdate();
            FadeTravelSound();
            m_State = STATE_CLOSING;
        }
        return true;
    default:
        return false;
    }
}

// Computes the speed afresh from the remaining way and the elapsed time, so a changed target or a
// sideways drift corrects itself in the next step. It changes no member, and Update also calls it
// to look ahead.
Vector3 BaseLift::GetVelocity(float dt)
{
    if (m_State != STATE_MOVING || !ValidFloor(m_TargetFloor))
        return Vector3(0.0f, 0.0f, 0.0f);
    const Vector3 v = FloorPosition(m_TargetFloor) - m_LiftNode.m_Position;
    const float u = v.GetLength();
    const Vector3 n = u > 1e-6f ? v / u : Vector3(0.0f, 0.0f, 0.0f);
    // The braking ramp a depends on the distance left, the starting ramp b on the time since
    // departure; both run from 0.25 to 1. With speed 10 and ramp time 1, the cabin starts at 2.5,
    // reaches 10 after 0.75 seconds and begins to brake 7.5 units before the floor.
    const float a = std::fmin(1.0f, (u / m_Speed) / m_AccelTime + 0.25f);
    const float b = std::fmin(1.0f, m_MoveTime / m_AccelTime + 0.25f);
    // A step of almost no time yields no motion and keeps the division below from blowing up.
    if (!(dt > 1e-6f))
        return Vector3(0.0f, 0.0f, 0.0f);
    // The limit u / dt stops the cabin from passing the floor. With 0.2 units left and dt 0.1, the
    // ramp would allow 2.7, but the limit gives 2, a step of exactly 0.2.
    const float speed = std::fmin(u / dt, m_Speed * a * b);
    Vector3 out = n * speed;
    // The sway is a circling horizontal velocity that fades out where the ramps multiply to 0.25
    // or less. At the floor a is 0.25, so the sway is zero and the cabin can come to rest. At full
    // speed the factor is 0.75.
    const float e = std::fmax(0.0f, a * b - 0.25f);
    out.x += m_Sway * std::sin(4.0f * m_MoveTime) * e * 2.0f;
    out.z += m_Sway * std::cos(4.0f * m_MoveTime) * e * 2.0f;
    return out;
}

// Estimates the time left from the present position, not that of the whole trip. With 40 units to
// go, speed 10 and ramp time 1 it gives 4 + 0.5 = 4.5 seconds.
float BaseLift::GetTravelTime() const
{
    if (!ValidFloor(m_TargetFloor))
        return 0.0f;
    const float g = (FloorPosition(m_TargetFloor) - m_LiftNode.m_Position).GetLength() / m_Speed;
    const float h = std::fmin(1.0f, g / m_AccelTime + 0.25f);
    return g + m_AccelTime * h * 0.5f;
}

// Moves the node by the new step but publishes the previous one. With steps d1 and d2, the first
// call publishes zero and the second publishes d1, so the visible cabin follows the node one step
// behind.
bool BaseLift::MoveStep(float dt)
{
    const Vector3 v = GetVelocity(dt);
    const Vector3 d = v * dt;
    const Vector3 previous = m_Step;
    // The player's character rides by the level's record of his platform motion, which the level
    // applies in its update; the other riders are moved after rendering.
    const BaseActor* player = m_Level != nullptr ? m_Level->GetPlayer() : nullptr;
    const INode* playerNode = player != nullptr ? player->m_Node : nullptr;
    if (playerNode != nullptr && playerNode->GetParent() == nullptr && IsRider(playerNode))
    {
        // The player gets the same step that the cabin object receives after rendering, so the two
        // stay together.
        m_Level->m_PushVector = previous;
        m_Level->m_PushPlayer = true;
        // Given again every step of the travel: it stops when the lift does.
        m_Level->m_PushClearAfterUse = true;
    }
    m_FrameStep = previous;
    const Vector3 before = m_LiftNode.m_Position;
    m_LiftNode.m_Position += d;
    m_LiftNode.m_LocalMatrix.SetTranslationPart(m_LiftNode.m_Position);
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world != nullptr && m_Object != VESK_INVALID_PTR && m_Object != 0)
        world->GetObjectBox(m_Object, m_LiftNode.m_WorldBox, 1);
    // Arrival needs both the node on the floor, within 0.001, and a previous step of almost zero.
    // The second condition delays it until the last real step has been published; otherwise the
    // object and the riders would stop one step short.
    const bool arrived = ValidFloor(m_TargetFloor) &&
                         (before - FloorPosition(m_TargetFloor)).GetSquaredLength() < 1e-6f &&
                         previous.GetSquaredLength() < 1e-6f;
    // Stored only now, because everything above still uses the step of the call before.
    m_Step = d;
    m_Velocity = v;
    return arrived;
}

void BaseLift::Update(float dt)
{
    // Cleared first so that PostRenderUpdate moves nothing in states without travel.
    m_FrameStep = Vector3(0.0f, 0.0f, 0.0f);
    switch (m_State)
    {
    case STATE_MOVING:
    {
        m_MoveTime += dt;
        if (MoveStep(dt))
        {
            CallScript("ON_FINISH");
            // The new floor must be set before SetState, which uses it to pick the door to open
            // and the call bit to clear.
            m_CurrentFloor = m_TargetFloor;
            SetState(STATE_OPENING);
            return;
        }
        // The speed of the coming step, from where the cabin stands now: the stop sound starts
        // as soon as the cabin will slow down.
        const float r = GetVelocity(dt).GetLength() / m_Speed;
        if ((m_Flags & F_SOUNDVOLUME) != 0 && m_MoveSoundHandle != -1 && g_sgSoundMgr != nullptr)
            g_sgSoundMgr->SetEffectVolume(SoundEffectHandle(m_MoveSoundHandle), r * r);
        // The time condition keeps the slow start of a longer trip from counting as braking. For
        // 40 units at speed 10 it first holds after about a third of the way, when the starting
        // ramp is over.
        if (m_MoveTime > GetTravelTime() * 0.5f && std::fabs(r - 1.0f) > 0.05f && (m_Flags & F_STOPSOUND) == 0)
        {
            if (m_StopSound != -1 && g_sgSoundMgr != nullptr)
            {
                SoundPlayParams params;
                g_sgSoundMgr->PlayEffectOnNode(SoundEffectId(m_StopSound), &m_LiftNode, nullptr, params);
            }
            m_Flags |= F_STOPSOUND;
        }
        return;
    }
    case STATE_IDLE:
        if (m_Calls != 0)
        {
            // A call for the current floor comes first, then the lowest numbered floor, not the
            // nearest or the oldest call. At floor 1 with floors 0, 2 and 3 called, the lift goes
            // to 0 and keeps 2 and 3.
            const uint8_t current = uint8_t(1u << m_CurrentFloor);
            if ((m_Calls & current) != 0)
            {
                m_Calls &= uint8_t(~current);
                SetState(STATE_OPENING);
                return;
            }
            for (int32_t f = 0; f < m_NumFloors; ++f)
                if ((m_Calls & (1u << f)) != 0)
                {
                    m_TargetFloor = uint8_t(f);
                    m_Calls &= uint8_t(~(1u << f));
                    SetState(STATE_MOVING);
                    return;
                }
            m_Calls = 0; // bits of floors the lift lacks
        }
        LeaveUpdate();
        return;
    case STATE_OPENING:
        if (AreDoorsOpen())
        {
            m_Calls &= uint8_t(~(1u << m_CurrentFloor));
            // The wait begins only when the doors stand fully open. The lift is being updated
            // already, so the state is set here without JoinUpdate.
            m_WaitTimer = m_WaitTime;
            MarkRiders(false);
            FadeTravelSound();
            m_State = STATE_WAITING;
        }
        return;
    case STATE_CLOSING:
        // The floors differ if CallDirect chose a new target while the doors were open or closing.
        if (AreDoorsClosed())
            SetState(m_CurrentFloor == m_TargetFloor ? STATE_IDLE : STATE_MOVING);
        return;
    case STATE_WAITING:
        m_WaitTimer -= dt;
        if (m_WaitTimer <= 0.0f)
        {
            // If something keeps the doors from closing, the timer stays at 0 and the question is
            // asked again in every update.
            m_WaitTimer = 0.0f;
            if (CanCloseDoors())
                SetState(STATE_CLOSING);
        }
        return;
    default:
        LogWarning("WARNING: Bad lift state %u", unsigned(m_State));
        m_State = STATE_IDLE;
        return;
    }
}

void BaseLift::PostRenderUpdate(float)
{
    // The comparison uses the squared length, so steps of 0.001 or less move nothing.
    if (!(m_FrameStep.GetSquaredLength() > 1e-6f))
        return;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    if (world != nullptr && m_Object != VESK_INVALID_PTR && m_Object != 0)
    {
        Matrix4 m;
        world->GetObjectMatrix(m_Object, m);
        // Only the translation changes, by the step, so the object keeps its rotation and its
        // offset from the node.
        m.SetTranslationPart(m.GetTranslation() + m_FrameStep);
        world->SetObjectMatrix(m_Object, m);
    }
    if (m_CabinDoor != nullptr)
        m_CabinDoor->MoveBy(m_FrameStep);
    const BaseActor* player = m_Level != nullptr ? m_Level->GetPlayer() : nullptr;
    const INode* playerNode = player != nullptr ? player->m_Node : nullptr;
    for (int32_t i = 0; i < m_NumRiders; ++i)
    {
        // A node with a parent is left out because it isn't placed on its own, and the player
        // because MoveStep already passed his motion to the level; moving him here would carry him
        // twice.
        INode* node = m_Riders[i];
        if (node == nullptr || node->GetParent() != nullptr || node == playerNode)
            continue;
        INodeController* controller = node->m_PhysicsController;
        const int32_t kind = controller != nullptr ? controller->GetClassID() : 0;
        if (kind == 3 || kind == 5 || kind == 6 || kind == 7)
        {
            // A simulated body that is awake is carried by its own controller.
            auto* body = dynamic_cast<INodePhysicsController*>(controller);
            if (body != nullptr && !body->IsDisabled())
            {
                body->Translate(m_FrameStep);
                continue;
            }
        }
        // Reached by nodes without such a controller and by bodies that are disabled. Position and
        // matrix get the same step so that they stay in agreement.
        node->m_Position += m_FrameStep;
        node->m_LocalMatrix.SetTranslationPart(node->m_LocalMatrix.GetTranslation() + m_FrameStep);
        node->m_INodeFlags |= INode::TRANSFORM_CHANGED;
        node->TransformChanged(3);
        // Its own update spent the mark: the world places it again (its box and its record for
        // the traces) only with the mark set.
        node->m_INodeFlags |= INode::TRANSFORM_CHANGED | INode::MOVED;
        node->NotifyUpdate(1);
        // A controller that keeps its own place (a character's move controller) takes the new one.
        if (controller != nullptr)
            controller->SetTransform(node->GetWorldMatrix());
    }
}

// Gives the volume in which riders are looked for: the custom box, else the object's box, or the
// node's box if there is no object.
void BaseLift::GetBox(Box3& out) const
{
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    Vector3 p(0.0f, 0.0f, 0.0f);
    out = m_LiftNode.m_WorldBox;
    if (world != nullptr && m_Object != VESK_INVALID_PTR && m_Object != 0)
    {
        if ((m_Flags & F_CUSTOMBOX) != 0)
        {
            world->GetObjectPlacement(m_Object, &p, nullptr, nullptr);
            const Vector3 c = p + m_BoxOffset;
            // The size is the full extent around the centre. An offset of 100 and a size of 200 in
            // height span 0 to 200 above the placement.
            out = Box3{c - m_BoxSize * 0.5f, c + m_BoxSize * 0.5f};
        }
        else
            world->GetObjectBox(m_Object, out, 1);
    }
    // Lowers the bottom by 5, so a rider whose origin lies slightly under the cabin floor still
    // counts.
    out.min.y -= 5.0f;
}

bool BaseLift::IsRider(const INode* node) const
{
    for (int32_t i = 0; i < m_NumRiders; ++i)
        if (m_Riders[i] == node)
            return true;
    return false;
}

// Rebuilds the rider list from the nodes now in the box. With mark set during travel it also flags
// the riders' actors as being on a lift; without it only the list changes.
void BaseLift::CollectRiders(bool mark)
{
    if (mark && m_State != STATE_MOVING)
        MarkRiders(false);
    m_NumRiders = 0;
    IWorld* world = m_Level != nullptr ? m_Level->GetWorld() : nullptr;
    ITraceCollision* trace = world != nullptr ? world->GetTraceContext(0) : nullptr;
    if (trace != nullptr)
    {
        Box3 box;
        GetBox(box);
        QTreeData* found[MAX_RIDERS] = {};
        const int32_t count = trace->CollectNodes(box, found, MAX_RIDERS, int32_t(kRiderMask), 0, nullptr);
        for (int32_t i = 0; i < count && i < MAX_RIDERS; ++i)
        {
            if (found[i] == nullptr)
                continue;
            // The owner of a node record is a node, or an entity with its node.
            INode* node = nullptr;
            if (BaseActor* actor = m_Level->FindActor(found[i]->m_Owner))
                node = actor->m_Node;
            else if (INode::IsLiveNode(found[i]->m_Owner))
                node = static_cast<INode*>(found[i]->m_Owner);
            // Several records can lead to the same node. Without this test a rider would be listed
            // twice and moved twice per step.
            if (node == nullptr || IsRider(node))
                continue;
            // The origin itself must lie inside the box, so something that merely reaches into the
            // cabin is not taken along.
            const Vector3 p = node->GetWorldPosition();
            if (p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
                p.z <= box.max.z)
                m_Riders[m_NumRiders++] = node;
        }
    }
    if (mark && m_State == STATE_MOVING && (m_Flags & F_RIDERSMARKED) == 0)
    {
        // m_Level needs no test here, as the list can hold riders only if the level supplied the
        // trace context.
        for (int32_t i = 0; i < m_NumRiders; ++i)
            for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
                if (auto* actor = dynamic_cast<BaseActor*>(static_cast<ObjectClass*>(l)))
                    if (actor->m_Node == m_Riders[i])
                        actor->m_Flags |= BaseActor::F_ONLIFT;
        m_Flags |= F_RIDERSMARKED;
    }
}

// Only removes marks; called with true it does nothing, since CollectRiders does the marking. It
// must run while the old list is intact. Rider pointers are merely compared with the actors'
// nodes, and the list itself stays as it is.
void BaseLift::MarkRiders(bool mark)
{
    if (mark || m_Level == nullptr)
        return;
    for (int32_t i = 0; i < m_NumRiders; ++i)
        for (ListStruct* l = m_Level->m_Actors.BeginIt; l != nullptr; l = l->NextIt)
            if (auto* actor = dynamic_cast<BaseActor*>(static_cast<ObjectClass*>(l)))
                if (actor->m_Node == m_Riders[i])
                    actor->m_Flags &= ~BaseActor::F_ONLIFT;
    m_Flags &= ~F_RIDERSMARKED;
}

bool BaseLift::SaveState(ISave* save)
{
    if (!BaseEntity::SaveState(save))
        return false;
    bool ok = save->WriteWord(kStateVersion) && save->WriteWord(0) && WriteVector(save, m_Axis) &&
              WriteVector(save, Vector3(0.0f, 0.0f, 0.0f)) && WriteVector(save, m_Base);
    // The order of these six bytes, and of the six floats below, is fixed by the indexes that
    // LoadState uses.
    const uint8_t bytes[6] = {m_NumFloors, m_CurrentFloor, m_TargetFloor, m_State, m_Calls, m_Flags};
    for (uint8_t b : bytes)
        ok = ok && save->WriteChar(char(b));
    // m_Step is written twice because the format has two slots for it; LoadState reads both and
    // keeps the second.
    ok = ok && WriteVector(save, m_ObjectOffset) && WriteVector(save, m_Step) && WriteVector(save, m_Step) &&
         WriteVector(save, m_Velocity);
    for (float f : {m_WaitTimer, m_MoveTime, m_Speed, m_AccelTime, m_Sway, m_WaitTime})
        ok = ok && save->WriteFloat(f);
    ok = ok && WriteVector(save, m_BoxOffset) && WriteVector(save, m_BoxSize) && WriteVector(save, m_FrameStep) &&
         WriteVector(save, m_LiftNode.m_Position);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            ok = ok && save->WriteFloat(m_LiftNode.m_LocalMatrix.m[r][c]);
    ok = ok && WriteVector(save, m_LiftNode.m_WorldBox.min) && WriteVector(save, m_LiftNode.m_WorldBox.max);
    return ok;
}

// Reads everything into locals and checks it before assigning, so a short or broken file leaves
// the lift's own members unchanged. LoadParams must have run before, since the floor count is
// compared with the record's.
bool BaseLift::LoadState(ILoad* load)
{
    uint32_t classWord = 0;
    if (!load->ReadDword(classWord) || !BaseEntity::LoadState(load))
        return false;
    int16_t version = 0, zero = 0;
    if (!load->ReadShort(version) || !load->ReadShort(zero))
        return false;
    if (uint16_t(version) > kStateVersion)
    {
        LogWarning("Invalid lift store version: 0x%X", unsigned(uint16_t(version)));
        return false;
    }
    Vector3 axis, reserved, base, offset, step2, step, velocity, boxOffset, boxSize, frameStep, position;
    uint8_t bytes[6] = {};
    float values[6] = {};
    Matrix4 matrix;
    Box3 box;
    bool ok = ReadVector(load, axis) && ReadVector(load, reserved) && ReadVector(load, base);
    for (uint8_t& b : bytes)
        ok = ok && load->ReadChar(b);
    ok = ok && ReadVector(load, offset) && ReadVector(load, step2) && ReadVector(load, step) &&
         ReadVector(load, velocity);
    for (float& f : values)
        ok = ok && load->ReadFloat(f);
    ok = ok && ReadVector(load, boxOffset) && ReadVector(load, boxSize) && ReadVector(load, frameStep) &&
         ReadVector(load, position);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            ok = ok && load->ReadFloat(matrix.m[r][c]);
    ok = ok && ReadVector(load, box.min) && ReadVector(load, box.max);
    if (!ok)
        return false;
    // The floors come from the world file: a saved floor the lift lacks, or a state outside
    // the five, is a broken file.
    const uint8_t numFloors = bytes[0], current = bytes[1], target = bytes[2], state = bytes[3];
    // The target alone may also be kNoFloor. Speed and ramp time must be above 0 because the
    // travel code divides by them; written this way, the test also refuses NaN.
    if (numFloors != m_NumFloors || current >= m_NumFloors || (target >= m_NumFloors && target != kNoFloor) ||
        state > STATE_WAITING || !(values[2] > 0.0f) || !(values[3] > 0.0f))
    {
        LogWarning("WARNING: Broken lift state");
        return false;
    }
    m_Axis = axis;
    m_Base = base;
    m_CurrentFloor = current;
    m_TargetFloor = target;
    m_State = state;
    // Drops bits above the last floor: with 3 floors the mask is 7, so binary 1010 becomes 0010.
    m_Calls = uint8_t(bytes[4] & ((1u << m_NumFloors) - 1u));
    // These two flags describe the running lift, whether its doors are bound and whether it is in
    // the update list, so the live values win over the saved ones. F_LOADED keeps BindObjects from
    // resetting the state to idle.
    const uint8_t keep = m_Flags & (F_DOOR_ID_ACTUAL | F_INUPDATE);
    m_Flags = uint8_t((bytes[5] & ~(F_DOOR_ID_ACTUAL | F_INUPDATE)) | keep | F_LOADED);
    const bool wasInUpdate = (bytes[5] & F_INUPDATE) != 0;
    m_ObjectOffset = offset;
    m_Step = step;
    m_Velocity = velocity;
    m_WaitTimer = values[0];
    m_MoveTime = values[1];
    m_Speed = values[2];
    m_AccelTime = values[3];
    m_Sway = values[4];
    m_WaitTime = values[5];
    m_BoxOffset = boxOffset;
    m_BoxSize = boxSize;
    m_FrameStep = frameStep;
    m_LiftNode.m_Position = position;
    m_LiftNode.m_LocalMatrix = matrix;
    m_LiftNode.m_WorldBox = box;
    // The level's saved update list names the lift by its id.
    RegisterLoadPointer();
    // The saved membership is restored through the real calls, so that flag and list agree.
    if (wasInUpdate)
        JoinUpdate();
    else
        LeaveUpdate();
    // Riders are not part of the saved state, so they are searched for again, without touching the
    // actors' flags.
    CollectRiders(false);
    uint32_t error = 0;
    return !load->GetError(&error) || error == 0;
}

} // namespace Vesk::kavrel
