// The spatial index as the NPCs use it: the level's Space keeps each NPC in its tree and finds the
// NPCs and doors in a box or along a segment.
#pragma once

#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/AssertText.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class Door;

class INpcSpace : public IActorSpace
{
public:
    // The node the NPC was put in (or moved to), -1 when it lies outside the tree.
    virtual int32_t InsertNpc(Object* npc) = 0;
    virtual int32_t UpdateNpc(Object* npc, int32_t node) = 0;
    // The NPCs along the segment that the test keeps (all of them without one).
    using NpcTest = bool (*)(const Object* object, const void* data);
    virtual int32_t FindNpcsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum,
                                      NpcTest test = nullptr, const void* data = nullptr) = 0;
    virtual int32_t FindDoorsInBox(const Box3& box, Door** out, int32_t maximum) = 0;

protected:
    ~INpcSpace() = default;
};

// The component of a manager's slot as one of the interfaces it implements; the slot must hold
// the component of that class, as GetComponent asserts.
template <class Interface> Interface* GetComponentAs(const IManager* manager, uint32_t classId)
{
    IComponent* component = GetComponentAt(manager, classId);
    VESK_ASSERT_TEXT(component != nullptr, "component != NULL");
    VESK_ASSERT_TEXT(component->GetClassId() == classId,
                     "component->GetClassId() == VeskTraits<ComponentClass>::ValueType::ClassId");
    return dynamic_cast<Interface*>(component);
}

// The manager's Space.
inline INpcSpace* GetNpcSpace(const IManager* manager)
{
    return GetComponentAs<INpcSpace>(manager, COMPONENT_SPACE);
}

} // namespace Vesk::kavrel::ai
