// The tactical group record's own part: made for its actor and told of actors and NPCs that die
// or leave, so that no neighbour outlives its actor. Its pool, its lists' upkeep and its saved
// form are the tactics' (AI/tactics/AI_TacticalData.cpp); this part sits with the actor, which
// holds the record, so that the record's type is the actors' own.
#include "AI/actors/AI_TacticalData.h"

#include "AI/actors/AI_Actor.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

TacticalData::TacticalData(Actor* parent) : m_Parent(parent)
{
    VESK_ASSERT_TEXT(m_Parent != nullptr, "m_Parent != NULL");
}

bool TacticalData::OnEvent(int32_t kind, utility::Variant first, utility::Variant)
{
    // Neighbours are compared as AI objects: an NPC named by an object value need not be an actor.
    const Object* gone = nullptr;
    if (kind == 0 && first.Type == utility::Variant::VARIANT_TYPE_OBJECT)
    {
        const Object* object = static_cast<const Object*>(first.GetPointer());
        if (object != nullptr && object->IsNpc())
            gone = object;
    }
    else if ((kind == 0 || kind == 1 || kind == 2) && first.Type == utility::Variant::VARIANT_TYPE_ACTOR &&
             first.GetPointer() != nullptr)
        gone = static_cast<const Object*>(static_cast<const Actor*>(first.GetPointer()));
    if (gone == nullptr || gone == static_cast<const Object*>(m_Parent))
        return true;
    for (int32_t i = 0; i < m_Neighbours.Size(); ++i)
        if (static_cast<const Object*>(m_Neighbours[i]) == gone)
        {
            m_Neighbours.Erase(i);
            if (i < m_fSoundDistance.Size())
                m_fSoundDistance.Erase(i);
            break;
        }
    return true;
}

} // namespace Vesk::kavrel::ai
