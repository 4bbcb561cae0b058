// The AI's picture of one thing in the game world: a body, a grenade, a knife, a script object,
// a player or a computer-controlled character. Every frame it copies its entity's position,
// facing, velocity, room and box into fields of its own, so the AI thread never reads the
// client entity. Plain objects are made by the objects manager (Object::New); players by the
// manager, NPCs by the actor manager.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_Timer.h"
#include "Client/app/LevelAI.h"
#include "Core/ListClass.h"
#include "Math/Vector3.h"
#include "Script/ScriptBinding.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel
{
class BaseEntity;
}

namespace Vesk::kavrel::ai
{

class Manager;
class IPath;

// Save and load of an AI object's own state.
class ISerializable
{
public:
    virtual bool Save(ISave* stream) = 0;
    virtual bool Load(ILoad* stream) = 0;
    virtual ~ISerializable() = default;
};

// Receives path-search results.
class IPathReceiver
{
public:
    virtual void OnPathResult(IPath* path, uint32_t request) = 0;

protected:
    ~IPathReceiver() = default;
};

class ILogable
{
public:
    // One log line: the log name, then ";" and each text that is not null.
    virtual void Log(const char* text1, const char* text2) = 0;
    virtual const char* GetLogName() = 0;

protected:
    ~ILogable() = default;
};

class ITargetReceiver
{
public:
    enum : int32_t
    {
        TR_CLASS_ANALYZER = 0,
        TR_CLASS_OBJECT = 1,
    };
    virtual void OnTarget(uint32_t kind, const void* data) = 0;
    virtual int32_t GetReceiverType() = 0;

protected:
    ~ITargetReceiver() = default;
};

class IDebugDrawCheck
{
public:
    virtual bool IsDrawn() = 0;
    virtual Vector3 GetPosition() = 0;
    virtual Vector3 GetLabelPosition() = 0;
    virtual const char* GetDebugName() = 0;

protected:
    ~IDebugDrawCheck() = default;
};

// The record of one dead body at the objects manager.
struct DeadBodyInfo
{
    enum : uint32_t
    {
        F_HIDDEN = 0x4,
        F_NO_CLOTHES = 0x10,
        F_LIGHT_VALID = 0x20,
    };
    explicit DeadBodyInfo(BaseEntity* body) : ParentActor(body) {}
    Vector3 position;
    utility::Timer timer;
    uint32_t flags = 0;
    float light = 1.0f;
    Vector3 position2;
    BaseEntity* ParentActor;
    uint32_t word = 0;
    int32_t index = -1;
};

class Object;
// A test on an object (IsBody, IsBodyHidden, ...), for the Space's queries.
using ObjectTest = bool (Object::*)() const;

// The object tree of the Space (component 20) as objects use it: insertion gives an entry id,
// an update may move the entry (its new id), removal drops it. The Space implements it; while
// the slot holds a component that does not, objects keep no entry.
class ISpaceIndex
{
public:
    virtual int32_t InsertObject(Object* object) = 0;
    virtual int32_t UpdateObject(Object* object, int32_t entryId) = 0;
    virtual void RemoveObject(Object* object, int32_t entryId) = 0;
    // The plain objects whose box overlaps the query box (touching counts), accepted by accept
    // and not by reject (either may be null), at most capacity; the point is not used.
    virtual uint32_t FindObjectsInBox(const Box3& box, Object** out, uint32_t capacity, ObjectTest accept,
                                      ObjectTest reject, const Vector3& point) = 0;
    // The NPCs whose box overlaps the query box, at most maximum; the actors near the segment from
    // start along vector, at most maximum.
    virtual int32_t FindNpcsInBox(const Box3& box, Object** out, int32_t maximum) = 0;
    virtual int32_t FindActorsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum) = 0;

protected:
    ~ISpaceIndex() = default;
};

// The light probe of the vision analyzer (component 13): the light level at a point in a probe
// mode. While the slot holds a component that does not answer it, the world's light level at the
// point serves.
class ILightProbe
{
public:
    virtual float ProbeLight(const Vector3& point, uint32_t mode) = 0;

protected:
    ~ILightProbe() = default;
};

class Object : public ListStruct,
               public ISerializable,
               public ::Vesk::ILuaObject,
               public IPathReceiver,
               public ILogable,
               public IEventReceiver,
               public ITargetReceiver,
               public IDebugDrawCheck,
               public IAsyncCallback
{
public:
    // The kinds, which the level names in its messages (Client/app/LevelAI.h).
    using Type = ObjectType;
    using enum ObjectType;
    enum : uint32_t
    {
        OBJECT_STILL = 0x1,
        OBJECT_DEAD = 0x2,
        SPACE_MOVED = 0x1,
        SPACE_IN_WORLD = 0x2,
    };

    // The script type identifier of every AI object.
    static constexpr uint32_t LUA_TYPE_ID = 0xFA7B810C;
    // A dead body's light probe: how often, how high above the body and in which mode.
    static constexpr float LIGHT_PROBE_PERIOD = 1.0f;
    static constexpr float LIGHT_PROBE_HEIGHT = 4.0f;
    static constexpr uint32_t LIGHT_PROBE_MODE = 5;
    // A squared move above this marks the object moved.
    static constexpr float MOVE_THRESHOLD_SQ = 0.1f;

    // A plain object (neither player nor NPC) in the AI static space, or null.
    static Object* New(uint32_t type, BaseEntity* entity, Manager* manager);

    Object(uint32_t type, BaseEntity* entity, Manager* manager);
    ~Object() override;

    // Main-thread refresh from the entity; AI-thread refresh of the Space entry.
    void UpdateFromEntity();
    void UpdateSpace();

    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    void OnPathResult(IPath*, uint32_t) override {}
    void Log(const char* text1, const char* text2) override;
    const char* GetLogName() override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void OnTarget(uint32_t, const void*) override {}
    int32_t GetReceiverType() override { return TR_CLASS_OBJECT; }
    bool IsDrawn() override { return true; }
    Vector3 GetPosition() override { return m_Position; }
    Vector3 GetLabelPosition() override { return m_Position; }
    const char* GetDebugName() override { return GetLogName(); }
    void OnAsyncResult(uint32_t, uint32_t, const utility::Variant*) override {}
    uint32_t GetTypeMagic() override { return LUA_TYPE_ID; }

    uint32_t GetType() const { return m_Type; }
    bool IsPlayer() const { return m_Type == OBJECT_TYPE_PLAYER; }
    bool IsNpc() const { return m_Type == OBJECT_TYPE_NPC; }
    bool IsBody() const { return m_Type == OBJECT_TYPE_BODY; }
    bool IsDead() const { return (m_ObjectFlags & OBJECT_DEAD) != 0; }
    bool IsBodyHidden() const
    {
        return m_DeadBody != nullptr && (m_DeadBody->flags & DeadBodyInfo::F_HIDDEN) != 0;
    }
    BaseEntity* GetEntity() const { return m_Entity; }
    Manager* GetManager() const { return m_Manager; }
    const Vector3& GetPositionRef() const { return m_Position; }
    const Vector3& GetDirection() const { return m_Direction; }
    int32_t GetRoom() const { return m_Room; }
    DeadBodyInfo* GetDeadBodyObject() const { return m_DeadBody; }
    void SetDeadBodyObject(DeadBodyInfo* info) { m_DeadBody = info; }
    uint32_t GetEntityId() const { return m_EntityId; }
    const Vector3& GetVelocity() const { return m_Velocity; }
    const Vector3& GetSightPoint() const { return m_SightPoint; }
    float GetAngle() const { return m_Angle.Get(); }
    uint32_t GetObjectFlags() const { return m_ObjectFlags; }
    bool IsStill() const { return (m_ObjectFlags & OBJECT_STILL) != 0; }
    const Box3& GetBox() const { return m_Box; }
    const Vector3& GetLastPosition() const { return m_LastPosition; }
    uint32_t GetSpaceFlags() const { return m_SpaceFlags; }
    int32_t GetSpaceId() const { return m_SpaceId; }
    void* GetNode() const { return m_Node; }
    const utility::LimitedTimer& GetLightTimer() const { return m_LightTimer; }

    // The angle of a facing direction: 0 for (0, 0, -1), growing clockwise seen from above.
    static float AngleOfDirection(const Vector3& direction);

protected:
    Vector3 m_Velocity;
    Vector3 m_Position;
    Vector3 m_Direction;
    Vector3 m_SightPoint;
    utility::Angle m_Angle;
    uint32_t m_ObjectFlags = OBJECT_STILL;
    Manager* m_Manager;
    uint32_t m_Type;
    BaseEntity* m_Entity;
    int32_t m_Room = -1;
    DeadBodyInfo* m_DeadBody = nullptr;
    Box3 m_Box;
    Vector3 m_LastPosition;
    uint32_t m_SpaceFlags = SPACE_MOVED;
    int32_t m_SpaceId = -1;
    uint32_t m_EntityId = 0;
    void* m_Node = nullptr;
    utility::LimitedTimer m_LightTimer;

private:
    // The Space's object tree, or null while slot 20 holds none.
    ISpaceIndex* Space() const;
    void LeaveSpace();
    void ProbeBodyLight();
};

} // namespace Vesk::kavrel::ai
