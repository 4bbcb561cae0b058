/*
 * Mirrors an entity of the world into an AI object and keeps that copy current. An update reads
 * the entity's node for position, facing, velocity, room and box, and raises a moved flag that
 * UpdateSpace later needs before it touches the space index. An object with a dead-body record
 * also gets a sight point from its ragdoll and a light value, probed at intervals set by a timer.
 * Events mark the object dead or cut it from its entity and the index. The stream code saves the
 * copied state but not the index id, so a loaded object is filed anew; the adapters at the end
 * turn pointers and the timer into stream data.
 */
#include "AI/manager/AI_Object.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ObjectItems.h"
#include "AI/manager/AI_ObjectRegistry.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/manager/AI_Player.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Client/app/BaseEntity.h"
#include "Core/AssertText.h"
#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "World/INode.h"
#include "World/INodePhysicsController.h"
#include "World/INodeRagdollController.h"

namespace Vesk::kavrel::ai
{

namespace
{
// The physics controller kind of ragdolls.
constexpr int32_t RAGDOLL_CONTROLLER = 3;

// The physics controller of a node when it is of a kind that moves by itself (ragdoll, body,
// cloth, kind 7), else null.
INodePhysicsController* MovingController(INode* node)
{
    if (node == nullptr || node->m_PhysicsController == nullptr)
        return nullptr;
    // The class id is tested before the cast, so a controller of another kind counts as not moving
    // even if it has the interface.
    const int32_t kind = node->m_PhysicsController->GetClassID();
    if (kind != 3 && kind != 5 && kind != 6 && kind != 7)
        return nullptr;
    return dynamic_cast<INodePhysicsController*>(node->m_PhysicsController);
}

// Squared length spares the square root, so callers compare it with squared limits.
float LengthSq(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The room saver of the object record: the room id as a 32-bit word.
bool SaveRoom(ISave* save, const void* value, IManager*)
{
    return save->WriteInt(*static_cast<const int32_t*>(value));
}
bool LoadRoom(ILoad* load, void* value, IManager*)
{
    return load->ReadInt(*static_cast<int32_t*>(value));
}
} // namespace

Object* Object::New(uint32_t type, BaseEntity* entity, Manager* manager)
{
    VESK_ASSERT_TEXT(type != OBJECT_TYPE_PLAYER, "type != OBJECT_TYPE_PLAYER");
    VESK_ASSERT_TEXT(type != OBJECT_TYPE_NPC, "type != OBJECT_TYPE_NPC");
    // Repeats the asserted type tests so that players and NPCs get null here even when an
    // assertion lets the call go on. A null entity or manager gives null without an assertion.
    if (type == OBJECT_TYPE_PLAYER || type == OBJECT_TYPE_NPC || entity == nullptr || manager == nullptr)
        return nullptr;
    return utility::new_static<Object>(type, entity, manager);
}

Object::Object(uint32_t type, BaseEntity* entity, Manager* manager)
    : m_Manager(manager), m_Type(type), m_Entity(entity)
{
    VESK_ASSERT_TEXT(manager != nullptr, "manager != NULL");
    VESK_ASSERT_TEXT(m_Entity != nullptr, "m_Entity != NULL");
    VESK_ASSERT_TEXT(type < OBJECT_TYPE_LAST, "type < OBJECT_TYPE_LAST");
    m_Box = Box3{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    m_LightTimer.SetLimit(LIGHT_PROBE_PERIOD);
    // Starts as moved, so the first UpdateSpace can file an object that has never changed place.
    m_SpaceFlags = SPACE_MOVED;
    if (m_Entity != nullptr)
    {
        // The id is a copy of its own: it stays readable after an event has set m_Entity to null.
        m_EntityId = m_Entity->m_UniqueID;
        m_Node = m_Entity->m_Node;
    }
    // Comes last because it reads the members set above. The manager must be valid here, since the
    // room lookup of a node standing free in a world goes through it.
    UpdateFromEntity();
}

Object::~Object()
{
    if (m_Type != OBJECT_TYPE_PLAYER && m_Type != OBJECT_TYPE_NPC)
        LeaveSpace();
    if (m_LightTimer.IsConnected())
        m_LightTimer.Disconnect();
    else
        m_LightTimer.Stop();
}

ISpaceIndex* Object::Space() const
{
    if (m_Manager == nullptr)
        return nullptr;
    return dynamic_cast<ISpaceIndex*>(m_Manager->GetComponentSlot(COMPONENT_SPACE));
}

void Object::LeaveSpace()
{
    // -1 means not filed, which makes a second call harmless. The id is reset below even when no
    // index is found.
    if (m_SpaceId == -1)
        return;
    if (ISpaceIndex* space = Space())
        space->RemoveObject(this, m_SpaceId);
    m_SpaceId = -1;
}

float Object::AngleOfDirection(const Vector3& direction)
{
    return utility::Angle(direction).Get();
}

void Object::UpdateFromEntity()
{
    // Without an entity only velocity and room are cleared; position, direction, angle and box
    // keep their last values.
    if (m_Entity == nullptr)
    {
        m_Velocity = Vector3(0.0f, 0.0f, 0.0f);
        m_Room = -1;
        return;
    }
    INode* node = m_Entity->m_Node;
    // Set before the early return below, so a carried body still has a correct in-world flag
    // although its position is frozen.
    if (node != nullptr && node->GetWorld() != nullptr)
        m_SpaceFlags |= SPACE_IN_WORLD;
    else
        m_SpaceFlags &= ~SPACE_IN_WORLD;
    // Attached to something (a carried body), or out of the world: the last position stays.
    if (node == nullptr || node->GetParent() != nullptr || node->GetWorld() == nullptr)
        return;

    const Matrix4& world = node->GetWorldMatrix();
    m_Position = world.GetTranslation();
    // Forward is the negated third row of the world matrix: an unrotated node faces (0, 0, -1).
    m_Direction = world.GetRow(2) * -1.0f;
    m_SightPoint = m_Position;
    m_Angle = utility::Angle(m_Direction);

    // Cleared first, so a node without a moving controller reports no speed. OBJECT_STILL changes
    // only in the branch below and otherwise keeps its value.
    m_Velocity = Vector3(0.0f, 0.0f, 0.0f);
    m_Room = m_Manager->GetComponent<WorldWrapper>()->GetNodeRoomId(node);
    if (INodePhysicsController* controller = MovingController(node))
    {
        controller->GetLinearVelocity(m_Velocity);
        // The limit is squared and stands for a speed of 0.1: (0.05, 0, 0.05) gives 0.005 and is
        // still, (0.1, 0, 0.1) gives 0.02 and is moving.
        if (LengthSq(m_Velocity) < 0.01f)
            m_ObjectFlags |= OBJECT_STILL;
        else
            m_ObjectFlags &= ~OBJECT_STILL;
    }

    // Measured from the last accepted position, not from the previous update, so slow drift adds
    // up until it passes the threshold. Only then does a body's light value become invalid.
    if (LengthSq(m_Position - m_LastPosition) > MOVE_THRESHOLD_SQ)
    {
        m_LastPosition = m_Position;
        m_SpaceFlags |= SPACE_MOVED;
        if (m_DeadBody != nullptr)
        {
            m_DeadBody->flags &= ~DeadBodyInfo::F_LIGHT_VALID;
            m_DeadBody->position = m_Position;
        }
    }
    m_Box = node->m_WorldBox;

    if (m_DeadBody != nullptr)
    {
        // A ragdoll is seen at its reference point (the head of a human one).
        if (node->m_PhysicsController != nullptr &&
            node->m_PhysicsController->GetClassID() == RAGDOLL_CONTROLLER)
            if (const auto* ragdoll = dynamic_cast<const INodeRagdollController*>(node->m_PhysicsController))
                if (const Vector3* reference = ragdoll->GetReferencePosition())
                    m_SightPoint = *reference;
        // Both conditions are needed: the value must be out of date and the timer idle or run out.
        // A body that keeps sliding is thus probed once per timer period, not on every update.
        if ((m_DeadBody->flags & DeadBodyInfo::F_LIGHT_VALID) == 0 &&
            (!m_LightTimer.IsActive() || m_LightTimer.IsExpired()))
            ProbeBodyLight();
    }
}

// Needs a dead-body record, which the caller has checked.
void Object::ProbeBodyLight()
{
    m_LightTimer.Start();
    const Vector3 point = m_Position + Vector3(0.0f, LIGHT_PROBE_HEIGHT, 0.0f);
    float level = 1.0f;
    // The vision analyzer's probe is preferred; the world's light level serves when that slot is
    // empty or holds a class without the probe interface.
    if (auto* probe = dynamic_cast<ILightProbe*>(m_Manager->GetComponentSlot(COMPONENT_VISION_ANALYZER)))
        level = probe->ProbeLight(point, LIGHT_PROBE_MODE);
    else
        level = m_Manager->GetComponent<WorldWrapper>()->GetLightLevel(point);
    // Stretches 0.25..1 to 0..1: a level of 0.625 gives 0.5, while 0.1 gives -0.2 and is clamped
    // to 0.
    float mapped = (level - 0.25f) / 0.75f;
    mapped = mapped < 0.0f ? 0.0f : (mapped > 1.0f ? 1.0f : mapped);
    // NaN fails both comparisons of the clamp and would pass through it, so it is caught
    // separately.
    if (std::isnan(mapped))
        mapped = 0.0f;
    m_DeadBody->light = mapped;
    m_DeadBody->flags |= DeadBodyInfo::F_LIGHT_VALID;
}

void Object::UpdateSpace()
{
    VESK_ASSERT_TEXT(m_Type < OBJECT_TYPE_LAST, "type < OBJECT_TYPE_LAST");
    if (m_Type >= OBJECT_TYPE_LAST || (m_SpaceFlags & SPACE_MOVED) == 0)
        return;
    auto* objects = dynamic_cast<IObjectRegistry*>(m_Manager->GetComponentSlot(COMPONENT_OBJECTS_MANAGER));
    if (objects == nullptr || (objects->GetInfo(m_Type).flags & IObjectRegistry::F_IN_SPACE) == 0)
        return;
    ISpaceIndex* space = Space();
    if (space == nullptr)
        return;
    // The returned id replaces the old one after an update too, so later calls must use m_SpaceId
    // and not a kept copy.
    m_SpaceId = m_SpaceId == -1 ? space->InsertObject(this) : space->UpdateObject(this, m_SpaceId);
}

bool Object::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // The object named by an object or an actor value (an actor's AI object is its first base):
    // the manager reports a killed actor with an actor value.
    const Object* named = first.Type == utility::Variant::VARIANT_TYPE_OBJECT ||
                                  first.Type == utility::Variant::VARIANT_TYPE_ACTOR
                              ? static_cast<const Object*>(first.GetPointer())
                              : nullptr;
    if ((kind == 1 || kind == 5) && named == this)
        m_ObjectFlags |= OBJECT_DEAD;
    else if (kind == 0)
    {
        // Compares entities rather than objects, so the pointer is also dropped when the event
        // names another AI object of the same entity. Later updates then take the branch without
        // an entity.
        if (named != nullptr && named->m_Entity == m_Entity)
            m_Entity = nullptr;
        LeaveSpace();
    }
    return true;
}

// The order of the fields is the stream format: Load must read them in the same order, and a
// change to one side needs the same change to the other.
bool Object::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    pass.Save(m_Velocity);
    pass.Save(m_Position);
    pass.Save(m_Direction);
    pass.Save(m_SightPoint);
    pass.Save(m_Angle);
    pass.Save(m_ObjectFlags);
    pass.Save(m_Type);
    pass.Save(utility::EntityItem{&m_Entity});
    pass.SaveCustom(&m_Room, SaveRoom);
    pass.Save(utility::DeadBodyItem{&m_DeadBody});
    pass.Save(m_Box);
    pass.Save(m_LastPosition);
    pass.Save(m_EntityId);
    pass.Save(utility::LightTimerItem{&m_LightTimer});
    return !pass.HasError();
}

bool Object::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, AI_DATA_VERSION, 0))
        return false;
    pass.Load(m_Velocity);
    pass.Load(m_Position);
    pass.Load(m_Direction);
    pass.Load(m_SightPoint);
    pass.Load(m_Angle);
    pass.Load(m_ObjectFlags);
    // Read into a local first, so that a value out of range never reaches m_Type, which is used to
    // look up the registry's info.
    uint32_t type = m_Type;
    pass.Load(type);
    if (type < OBJECT_TYPE_LAST)
        m_Type = type;
    else
        pass.SetError("Loaded object is incorrect");
    // The item only holds the member's address; reading it writes straight into m_Entity.
    utility::EntityItem entity{&m_Entity};
    pass.Load(entity);
    pass.LoadCustom(&m_Room, LoadRoom);
    utility::DeadBodyItem body{&m_DeadBody};
    pass.Load(body);
    pass.Load(m_Box);
    pass.Load(m_LastPosition);
    pass.Load(m_EntityId);
    utility::LightTimerItem timer{&m_LightTimer};
    pass.Load(timer);
    // The node is not in the stream and is taken from the entity just read.
    m_Node = m_Entity != nullptr ? m_Entity->m_Node : nullptr;
    // The next AI step files the object in the Space again.
    m_SpaceFlags = SPACE_MOVED;
    // An id from before the load must not be used again; -1 makes UpdateSpace insert instead of
    // update.
    m_SpaceId = -1;
    return !pass.HasError();
}

void Object::Log(const char* text1, const char* text2)
{
    const char* name = GetLogName();
    // Each separator depends on its own text: "a" and null print "name;a", null and "b" print
    // "name;b".
    LogPrintf("%s%s%s%s%s", name != nullptr ? name : "", text1 != nullptr ? ";" : "",
              text1 != nullptr ? text1 : "", text2 != nullptr ? ";" : "", text2 != nullptr ? text2 : "");
}

const char* Object::GetLogName()
{
    auto* objects = dynamic_cast<IObjectRegistry*>(m_Manager->GetComponentSlot(COMPONENT_OBJECTS_MANAGER));
    return objects != nullptr ? objects->GetInfo(m_Type).name.Get() : "";
}

// ---- the object items of the save stream ----------------------------------------------------

namespace utility
{

namespace
{
IObjectRegistry* ObjectsOf(IManager* manager)
{
    return manager != nullptr
               ? dynamic_cast<IObjectRegistry*>(manager->GetComponentSlot(COMPONENT_OBJECTS_MANAGER))
               : nullptr;
}
} // namespace

// The entity and object items are the save stream's reference items (AI_SaveReferences.h).
bool SerializeAdapterObject<EntityItem>::Write(ISave* s, char* e, const EntityItem& v, IManager*, uint32_t)
{
    return WriteEntityPayload(s, e, *v.entity);
}

bool SerializeAdapterObject<EntityItem>::Read(ILoad* l, char* e, EntityItem& v, IManager*, uint32_t options)
{
    return ReadEntityPayload(l, e, *v.entity, 0, options);
}

bool SerializeAdapterObject<DeadBodyItem>::Write(ISave* s, char*, const DeadBodyItem& v, IManager* manager,
                                                 uint32_t)
{
    IObjectRegistry* objects = ObjectsOf(manager);
    // The pointer is stored as its index in the registry. The record at index 2 becomes the byte 1
    // and the dword 2; a null record, a missing registry or a negative index becomes the single
    // byte 0.
    const int32_t index = *v.record != nullptr && objects != nullptr ? objects->GetDeadBodyIndex(*v.record) : -1;
    if (index < 0)
        return s->WriteChar(0);
    return s->WriteChar(1) && s->WriteDword(uint32_t(index));
}

bool SerializeAdapterObject<DeadBodyItem>::Read(ILoad* l, char* e, DeadBodyItem& v, IManager* manager, uint32_t)
{
    bool present = false;
    if (!ReadPresence(l, e, present, "Can't load dead body"))
        return false;
    *v.record = nullptr;
    // The record was set to null just before, so an absent body also clears one the object held
    // until now.
    if (!present)
        return true;
    // The index has meaning only if the registry already holds its dead bodies in the order they
    // had at saving.
    uint32_t index = 0;
    if (!l->ReadDword(index))
    {
        SafeStrCopy(e, "Can't load dead body", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    // An index from the stream that names no record is bad data, not a broken rule: no record.
    IObjectRegistry* objects = ObjectsOf(manager);
    *v.record = objects != nullptr && index < objects->GetNumDeadBodies() ? objects->GetDeadBodyByIndex(index)
                                                                          : nullptr;
    return true;
}

bool SerializeAdapterObject<ObjectItem>::Write(ISave* s, char* e, const ObjectItem& v, IManager* manager, uint32_t)
{
    return WriteObjectPayload(s, e, *v.object, manager);
}

bool SerializeAdapterObject<ObjectItem>::Read(ILoad* l, char* e, ObjectItem& v, IManager* manager, uint32_t options)
{
    return ReadObjectPayload(l, e, *v.object, manager, options);
}

bool SerializeAdapterObject<LightTimerItem>::Write(ISave* s, char*, const LightTimerItem& v, IManager*, uint32_t)
{
    // The qualified call writes just the Timer base part; the limit and the closing mark 't'
    // follow it.
    return v.timer->Timer::Save(s) && s->WriteFloat(v.timer->GetLimit()) && s->WriteChar('t');
}

bool SerializeAdapterObject<LightTimerItem>::Read(ILoad* l, char* e, LightTimerItem& v, IManager*, uint32_t)
{
    float limit = 0.0f;
    uint8_t mark = 0;
    // The mark shows that the reader is still in step with the stream. The limit is applied only
    // once it matches, but the base timer has been read into by then.
    if (!v.timer->Timer::Load(l) || !l->ReadFloat(limit) || !l->ReadChar(mark) || mark != 't')
    {
        SafeStrCopy(e, "Incorrect format", SERIALIZER_ERROR_TEXT_SIZE);
        return false;
    }
    v.timer->SetLimit(limit);
    return true;
}


} // namespace utility

} // namespace Vesk::kavrel::ai
