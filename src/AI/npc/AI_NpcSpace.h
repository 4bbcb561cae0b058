// The spatial index as the NPCs use it: the level's Space keeps each NPC in its tree and finds the
// NPCs and doors in a box or along a segment.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "Core/AssertText.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Object;
class Door;

class INpcSpace
{
public:
    // The node the NPC was put in (or moved to), -1 when it lies outside the tree.
    virtual int32_t InsertNpc(Object* npc) = 0;
    virtual int32_t UpdateNpc(Object* npc, int32_t node) = 0;
    virtual void RemoveNpc(Object* npc, int32_t node) = 0;
    virtual int32_t FindNpcsInBox(const Box3& box, Object** out, int32_t maximum) = 0;
    // The NPCs along the segment that the test keeps (all of them without one).
    using NpcTest = bool (*)(const Object* object, const void* data);
    virtual int32_t FindNpcsOnSegment(const Vector3& start, const Vector3& vector, Object** out, int32_t maximum,
                                      NpcTest test = nullptr, const void* data = nullptr) = 0;
    virtual int32_t FindDoorsInBox(const Box3& box, Door** out, int32_t maximum) = 0;

protected:
    ~INpcSpace() = default;
};

// The manager's Space (its slot must hold one, as GetComponent asserts).
inline INpcSpace* GetNpcSpace(const IManager* manager)
{
    IComponent* component = GetComponentAt(manager, COMPONENT_SPACE);
    VESK_ASSERT_TEXT(component != nullptr, "component != NULL");
    VESK_ASSERT_TEXT(component->GetClassId() == COMPONENT_SPACE,
                     "component->GetClassId() == VeskTraits<ComponentClass>::ValueType::ClassId");
    return dynamic_cast<INpcSpace*>(component);
}

} // namespace Vesk::kavrel::ai
