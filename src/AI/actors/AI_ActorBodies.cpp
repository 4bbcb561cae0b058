// What the actor remembers of bodies and objects, the condition registers that name its memory
// kinds for the logic, its waits and the nested requests of its sleeping state.
#include <cctype>
#include <cstring>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_Object.h"
#include "AI/logic/AI_RegCash.h"
#include "Core/AssertText.h"
#include "Core/BufString.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Dead-body record flags read and set here.
constexpr uint32_t BODY_COUNTED = 0x40;
constexpr uint32_t BODY_FORM_KNOWN = DeadBodyInfo::F_NO_CLOTHES;
// The statistic of bodies found by the guards.
constexpr uint32_t STATISTIC_BODIES_FOUND = 1;
// A switched-off character counts no bodies.
constexpr uint32_t NPC_NO_BODY_STATISTIC = 1u << 26;
// Passed as the time argument of Store, where the other calls here pass -1.
constexpr float CUSTOM_ACTOR_MEMORY_TIME = 3.0f;

// Shared gate for the body methods: a null pointer or an object that is not a body is reported by
// the assertion and then answered with false, so callers need no check of their own.
bool IsBodyArgument(const Object* body)
{
    VESK_ASSERT_TEXT(body != nullptr, "body != NULL");
    if (body == nullptr)
        return false;
    VESK_ASSERT_TEXT(body->IsBody(), "body->IsBody()");
    return body->IsBody();
}

// Accepts null memory and null entity silently and answers false. The register is checked for
// existence before it is searched, because a kind may have no register in this actor's memory.
bool HoldsEntity(const BaseMemory* memory, uint32_t kind, const Object* entity)
{
    if (memory == nullptr || entity == nullptr)
        return false;
    const MemoryKinds* kinds = memory->GetMemoryManager();
    const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
    return reg != VESK_INVALID && memory->HasRegister(reg) && memory->FindByEntity(reg, entity) != nullptr;
}

BaseMemory::ObjectData EntityRecord(Object* entity)
{
    BaseMemory::ObjectData data;
    data.m_EntityData = entity;
    return data;
}

} // namespace

// ---- bodies and objects ------------------------------------------------------------------------------

bool Actor::IsNotStrangeBody(Object* body)
{
    // False covers two cases, an unusable argument and a body remembered as strange. An actor
    // without memory answers true for any valid body.
    return IsBodyArgument(body) && !HoldsEntity(m_Memory, MEMORY_STRANGE_BODY, body);
}

bool Actor::IsBodyInvestigated(Object* body)
{
    return IsBodyArgument(body) && HoldsEntity(m_Memory, MEMORY_INVESTIGATED_BODY, body);
}

bool Actor::IsEntityInvestigated(Object* object)
{
    return HoldsEntity(m_Memory, MEMORY_INVESTIGATED_ENTITY, object);
}

// Takes the body out of the five body registers; what is held under MEMORY_INVESTIGATED_ENTITY or
// MEMORY_ENTITY is not touched.
bool Actor::ForgetBody(Object* body)
{
    if (!IsBodyArgument(body) || m_Memory == nullptr)
        return false;
    const MemoryKinds* kinds = m_Memory->GetMemoryManager();
    BaseMemory::ObjectQuery query;
    // The entity is the only field set, so the same query serves for each register.
    query.m_Entity = body;
    bool removed = false;
    for (uint32_t kind : {MEMORY_BODY, MEMORY_INVESTIGATED_BODY, MEMORY_STRANGE_BODY, MEMORY_SEE_BODY,
                          MEMORY_ACCIDENT_BODY})
    {
        const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(kind) : VESK_INVALID;
        if (reg == VESK_INVALID || !m_Memory->HasRegister(reg))
        {
            removed = false;
            continue;
        }
        const uint32_t before = m_Memory->GetRegister(reg).Size();
        m_Memory->Remove(reg, &query);
        removed = m_Memory->GetRegister(reg).Size() != before;
    }
    return removed;
}

// Adds or removes the body in this actor's own memory. The counted mark, by contrast, sits in the
// body's record, which other actors share.
void Actor::SetBodyInvestigated(Object* body, bool on)
{
    if (!IsBodyArgument(body) || m_Memory == nullptr)
        return;
    DeadBodyInfo* record = body->GetDeadBodyObject();
    if (on)
    {
        // Must be read before Store, which would otherwise make the body look known and keep it
        // from being counted.
        const bool known = HoldsEntity(m_Memory, MEMORY_INVESTIGATED_BODY, body);
        const BaseMemory::ObjectData data = EntityRecord(body);
        m_Memory->Store(MEMORY_INVESTIGATED_BODY, &data, BaseMemory::STORE_SAME_ENTITY | BaseMemory::STORE_KEEP_TIMERS,
                        -1.0f);
        // Each body counts once in the whole game, whoever investigates it.
        if (!known && (GetFlag() & NPC_NO_BODY_STATISTIC) == 0 && record != nullptr &&
            (record->flags & BODY_COUNTED) == 0)
        {
            // Switching the state off does not clear this mark, so a body that is forgotten and
            // investigated again is not counted twice.
            record->flags |= BODY_COUNTED;
            if (m_Manager != nullptr)
                m_Manager->AddStatistic(STATISTIC_BODIES_FOUND, 1);
        }
    }
    else
    {
        // Matches by entity, so other investigated bodies stay in the register.
        BaseMemory::ObjectQuery query;
        query.m_Entity = body;
        const MemoryKinds* kinds = m_Memory->GetMemoryManager();
        const uint32_t reg = kinds != nullptr ? kinds->GetGameRegister(MEMORY_INVESTIGATED_BODY) : VESK_INVALID;
        if (reg != VESK_INVALID && m_Memory->HasRegister(reg))
            m_Memory->Remove(reg, &query);
    }
    // The record's last word is the form the body wears, -1 when none is known.
    if (record != nullptr && (record->flags & BODY_FORM_KNOWN) != 0 && record->index != -1)
    {
        BaseMemory::ObjectData form;
        form.m_Id = record->index;
        m_Memory->Store(MEMORY_SUSPECT_FORM, &form, BaseMemory::STORE_SILENT, -1.0f);
    }
}

void Actor::RememberEntity(Object* object)
{
    VESK_ASSERT_TEXT(object != nullptr, "object != NULL");
    if (object == nullptr || m_Memory == nullptr)
        return;
    const BaseMemory::ObjectData data = EntityRecord(object);
    // Unlike the other entity records stored here, this one also asks for the position to be
    // added.
    m_Memory->Store(MEMORY_ENTITY, &data, BaseMemory::STORE_SAME_ENTITY | BaseMemory::STORE_ADD_POSITION, -1.0f);
}

void Actor::RememberCustomActor(Actor* actor)
{
    VESK_ASSERT_TEXT(actor != nullptr, "actor != NULL");
    if (actor == nullptr || m_Memory == nullptr)
        return;
    const BaseMemory::ObjectData data = EntityRecord(actor);
    m_Memory->Store(MEMORY_CUSTOM_ACTOR, &data, BaseMemory::STORE_SAME_ENTITY, CUSTOM_ACTOR_MEMORY_TIME);
}

// ---- the memory kinds as condition registers ------------------------------------------------------------

int32_t Actor::GetMemoryConditionRegister(uint32_t kind, const char* kindName, bool synchro)
{
    // The map holds one register per kind, so the synchro variant must bypass it; otherwise it
    // could replace the plain register. An invalid kind has no key to store under.
    const bool mapped = !synchro && kind != VESK_INVALID;
    if (mapped && m_MemoryConditionsMap != nullptr)
    {
        const uint32_t known = m_MemoryConditionsMap->Get(kind);
        if (known != VESK_INVALID)
            return int32_t(known);
    }
    VESK_ASSERT_TEXT(m_Conditions != nullptr, "m_Ref != NULL");
    if (m_Conditions == nullptr || kindName == nullptr)
        return -1;
    BufString<64, 0> name("MEMORY_");
    for (const char* c = kindName; *c != '\0'; ++c)
    {
        // The cast matters because toupper is undefined for negative char values, which non-ASCII
        // letters can yield. The second element terminates the one-letter string for the append.
        const char upper[2] = {char(std::toupper(static_cast<unsigned char>(*c))), '\0'};
        name += upper;
    }
    if (synchro)
        name += "_SYNCHRO";
    RegCache& bools = m_Conditions->GetCache()->GetBoolCache();
    const uint32_t reg = bools.GetCondReg(name.Get());
    VESK_ASSERT_TEXT(reg != VESK_INVALID, "size < BASE_BITSET_SIZE * 32");
    if (reg == VESK_INVALID)
        return -1;
    // A mapped kind returns earlier on later calls and keeps its current value. A call that
    // bypasses the map gets here each time and sets the register to false again.
    m_Conditions->SetBool(reg, false);
    if (mapped && m_MemoryConditionsMap != nullptr)
        m_MemoryConditionsMap->Set(kind, reg);
    return int32_t(reg);
}

// ---- waits and sleep -------------------------------------------------------------------------------------

void Actor::SetWait(bool on, const float* waitTime)
{
    if (on)
        m_ActorFlags |= F_WAITING;
    else
        m_ActorFlags &= ~F_WAITING;
    utility::LimitedTimer& wait = m_Impl->m_WaitTimer;
    if (on && waitTime != nullptr)
    {
        wait.SetLimit(*waitTime);
        wait.Start();
    }
    else
        wait.Stop();
}

// Requests nest, and the return value is the depth. The sequence on, on, off, off yields 1, 2, 1,
// 0; the flag and the condition change only at the first and the last step.
int32_t Actor::SetSleeping(bool on)
{
    // A fall below 0 (an unpaired "off") stays at 0 instead of wrapping to 255.
    if (on)
    {
        // The count stops at 255, since one more step would wrap to 0 and lose the sleeping state.
        if (m_SlippingCount < 255)
            ++m_SlippingCount;
    }
    else if (m_SlippingCount > 0)
        --m_SlippingCount;
    else
        return 0;
    // Testing the direction together with the count singles out the two edges. Without it, an
    // "off" going from 2 to 1 would look like the start of sleep.
    if (on && m_SlippingCount == 1)
    {
        m_ActorFlags |= F_SLEEPING;
        if (m_Conditions != nullptr)
            m_Conditions->SetBool("ACTOR_SLIPPING", VESK_INVALID, true);
    }
    else if (!on && m_SlippingCount == 0)
    {
        m_ActorFlags &= ~F_SLEEPING;
        if (m_Conditions != nullptr)
            m_Conditions->SetBool("ACTOR_SLIPPING", VESK_INVALID, false);
    }
    return m_SlippingCount;
}

} // namespace Vesk::kavrel::ai
