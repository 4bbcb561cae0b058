// The characters as the level asks them (Client/app/LevelCharacters.h).
#include "Client/app/AI_IActor.h"
#include "Client/app/LevelCharacters.h"

#include "Client/app/Level.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "TerrainWorld/TWorldCollisionRecords.h"

namespace Vesk::kavrel
{

namespace
{

// Gives the level its view of the characters: casts, flag and field access, list searches and
// forwarded operations, all reached through ILevelCharacters. The object holds no state, since
// what it reads and writes lives in the actor passed in, and the setters change that actor
// although the methods are const. Methods that take a list head walk the level's linked list of
// actors themselves. RegisterLevelCharacters installs the one shared instance and must run before
// the level uses the interface.
class LevelCharacters final : public ILevelCharacters
{
public:
    BaseActor* ActorOf(BaseCombatActor* actor) const override { return actor; }
    const BaseActor* ActorOf(const BaseCombatActor* actor) const override { return actor; }
    BaseCombatActor* CombatActorOf(BaseActor* actor) const override
    {
        // The class id decides whether the static cast is valid, so no dynamic cast is needed. The
        // actor is dereferenced first and must not be null.
        return actor->IsClassID(BASEACTOR_CLASS_ID) ? static_cast<BaseCombatActor*>(actor) : nullptr;
    }

    VmfNode& ModelNodeOf(BaseActor& actor) const override { return actor.GetModelNode(); }
    INode* NodeOf(const BaseActor& actor) const override { return actor.m_Node; }
    uint32_t IdOf(const BaseActor& actor) const override { return actor.m_UniqueID; }
    const char* NameOf(const BaseActor& actor) const override { return actor.GetName(); }
    ObjectClass* ObjectOf(BaseActor& actor) const override { return &actor; }
    BaseEntity* EntityOf(BaseActor& actor) const override { return &actor; }
    BaseActor* ActorOfObject(ObjectClass* object) const override { return dynamic_cast<BaseActor*>(object); }
    BaseActor* ActorOfEntity(BaseEntity* entity) const override { return dynamic_cast<BaseActor*>(entity); }
    Level* LevelOf(const BaseActor& actor) const override { return actor.m_Level; }
    bool HeadPositionOf(const BaseActor& actor, Vector3& out) const override
    {
        return actor.GetHeadBonePosition(out);
    }
    float HeadingOf(const BaseActor& actor) const override { return actor.m_Angle; }
    // Only the wanted angle is written; m_Angle, which HeadingOf reads, does not change in this
    // call.
    void TurnTo(BaseActor& actor, float heading) const override { actor.m_TargetAngle = heading; }
    bool StandsAs(const BaseActor& actor, bool crouched) const override
    {
        // The stance must match exactly. An actor in another stance, such as STAND_BODY while
        // carrying, gets false for both values of crouched.
        return actor.m_StandType == (crouched ? STAND_CROUCH : STAND_STAND);
    }

    int32_t HealthOf(const BaseActor& actor) const override { return actor.m_Health; }
    bool IsDisabled(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_DISABLED); }
    bool IsDead(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_DEAD); }
    bool IsStunned(const BaseActor& actor) const override { return actor.HasFlag2(BaseActor::F2_STUNNED); }
    bool HasRagdoll(const BaseActor& actor) const override { return actor.m_Ragdoll != nullptr; }
    bool IsInWater(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_INWATER); }
    void SetInWater(BaseActor& actor, bool on) const override { actor.SetFlag(BaseActor::F_INWATER, on); }
    bool IsMarkedPlayer(const BaseActor& actor) const override { return actor.HasFlag(BaseActor::F_PLAYER); }
    // This only sets the mark; nothing in this interface takes it off again.
    void MarkPlayer(BaseActor& actor) const override { actor.SetFlag(BaseActor::F_PLAYER, true); }

    bool IsOffMap(const BaseActor& actor) const override
    {
        // The two flags lie in different flag words, hence the two tests; either one is enough.
        return actor.HasFlag(BaseActor::F_MARKTARGET) || actor.HasFlag2(BaseActor::F2_CUSTOMANIMEND);
    }
    const BaseActor* CarriedBodyOf(const BaseActor& actor) const override { return actor.m_PickupBody; }
    // The nation is the upper half of the type id: 0x00020005 gives 2.
    uint32_t NationOf(const BaseActor& actor) const override { return actor.m_ActorTypeId >> 16; }
    bool IsArmed(const BaseActor& actor) const override
    {
        const auto* combat = dynamic_cast<const BaseCombatActor*>(&actor);
        // Only the shoulder and pistol slots count, so weapons in other slots do not make an actor
        // armed. An actor that is not a combat actor has no slots and is never armed.
        return combat != nullptr && (combat->m_WeaponSlots[WEAPON_SLOT_SHOULDER] != nullptr ||
                                     combat->m_WeaponSlots[WEAPON_SLOT_PISTOL] != nullptr);
    }
    bool IsMarkedToHide(const BaseActor& actor) const override
    {
        return actor.HasFlag(BaseActor::F_MARKHIDEBODY);
    }
    bool AIBodyHeading(const BaseActor& actor, float& heading) const override
    {
        return actor.GetAIBodyHeading(heading);
    }

    uint32_t LevelMarksOf(const BaseActor& actor) const override { return actor.m_StateFlags; }
    // The whole word is replaced. To change one mark, read the word with LevelMarksOf, alter the
    // bit and write it back, or the other marks are lost.
    void SetLevelMarks(BaseActor& actor, uint32_t marks) const override { actor.m_StateFlags = marks; }
    bool IsSwitchLocked(const BaseActor& actor) const override { return actor.m_SwitchLocked; }
    void SetSwitchLocked(BaseActor& actor, bool locked) const override { actor.m_SwitchLocked = locked; }

    ai::IActor* AIActorOf(const BaseActor& actor) const override { return actor.m_AIActor; }
    // This stores the pointer and does nothing to the one it replaces, so releasing the old AI
    // actor is up to the caller.
    void SetAIActor(BaseActor& actor, ai::IActor* aiActor) const override { actor.m_AIActor = aiActor; }
    ai::IWeaponUser* AIWeaponUserOf(const BaseActor& actor) const override { return actor.m_AIWeaponUser; }
    void SetAIWeaponUser(BaseActor& actor, ai::IWeaponUser* user) const override { actor.m_AIWeaponUser = user; }
    const char* LoadJobOf(const BaseActor& actor, std::vector<ai::utility::ExParameterView>& keys) const override
    {
        const ActorLoadJob* job = actor.GetLoadJob();
        // With no job the result is null and keys is left as the caller passed it, so test the
        // result before using keys.
        if (job == nullptr)
            return nullptr;
        // The keys and the name both come out of the job, so use them before calling
        // ReleaseLoadJob.
        keys = ExParameterViewsForAI(job->Params);
        return job->Name;
    }
    void ReleaseLoadJob(BaseActor& actor) const override { actor.ReleaseLoadJob(); }
    bool HadAIActor(const BaseActor& actor) const override { return actor.HasFlag2(BaseActor::F2_AIBRAIN); }
    void SetHadAIActor(BaseActor& actor, bool had) const override
    {
        actor.SetFlag2(BaseActor::F2_AIBRAIN, had);
    }
    bool AnyoneFighting(ListStruct* first) const override
    {
        // An empty list, given as a null head, runs no step and answers false.
        for (ListStruct* item = first; item != nullptr; item = item->NextIt)
        {
            // The casts go from the list link to the object and from there to the actor without a
            // check, so the list must hold nothing but actors.
            const auto* actor = static_cast<const BaseActor*>(static_cast<ObjectClass*>(item));
            // The null test has to stand before the IsInCombatTask call, as an actor may have no
            // AI. Disabled actors and the level's own player do not count as fighting.
            if (!actor->HasFlag(BaseActor::F_DISABLED) && actor->m_AIActor != nullptr &&
                !actor->IsLevelPlayer() && actor->m_AIActor->IsInCombatTask())
                return true;
        }
        return false;
    }
    BaseActor* ActorWithNode(ListStruct* first, const void* node) const override
    {
        // An actor may have no node. Without this test a null node would match the first such
        // actor.
        if (node == nullptr)
            return nullptr;
        for (ListStruct* l = first; l != nullptr; l = l->NextIt)
        {
            auto* actor = static_cast<BaseActor*>(static_cast<ObjectClass*>(l));
            // The node is compared purely as an address, and the first actor in list order wins.
            if (static_cast<const void*>(actor->m_Node) == node)
                return actor;
        }
        return nullptr;
    }
    void DeliverContacts(ListStruct* first, const PhysicsCollisionInfo* records, int32_t count) const override
    {
        // Each record searches the list from its head again, and a record whose source is no
        // actor's node is passed over. The actor receives a pointer into the caller's array, which
        // must stay valid during the call.
        for (int32_t i = 0; i < count; ++i)
            if (BaseActor* actor = ActorWithNode(first, records[i].Source))
                actor->OnRagdollImpact(&records[i]);
    }
    // The count is static, shared by all actors, so one call a frame covers them.
    void StartFrame() const override { BaseActor::ResetStepSoundCount(); }

    bool HasTemplate(const BaseActor& actor) const override { return actor.GetActorTemplate() != nullptr; }
    int32_t RankOf(const BaseActor& actor) const override
    {
        const BaseActorTemplate* tmpl = actor.GetActorTemplate();
        // The rank is the lower half of the type word: 0x00030002 gives 2. The -1 for a missing
        // template cannot be confused with a rank, which lies between 0 and 65535.
        return tmpl != nullptr ? int32_t(tmpl->m_TypeWord & 0xFFFF) : -1;
    }
    bool IsFemale(const BaseActor& actor) const override
    {
        const BaseActorTemplate* tmpl = actor.GetActorTemplate();
        // An actor without a template counts as not female.
        return tmpl != nullptr && (tmpl->m_Flags & BaseActorTemplate::AF_FEMALE) != 0;
    }
    int32_t WornFormOf(const BaseActor& actor) const override { return int32_t(actor.m_WearFormId); }

    bool Damage(BaseActor& actor, uint32_t hitPart, uint32_t kind, float amount, float impulseScale,
                const Vector3* direction, const Vector3* hitPosition, int32_t hitFlags) const override
    {
        return actor.Damage(hitPart, kind, amount, impulseScale, direction, hitPosition, hitFlags);
    }
    void PutPhysicsToRest(BaseActor& actor) const override { actor.PutPhysicsToRest(); }
    void SetPhysicsTemplate(BaseActor& actor, const char* name) const override
    {
        actor.SetPhysicsTemplate(name);
    }
    void DropHeldItem(BaseActor& actor) const override
    {
        // The test makes the call harmless for empty hands, so the level need not ask first.
        if (actor.m_PickupItem != nullptr)
            actor.DropPickupItemAnimated(nullptr, true, true);
    }
    bool HasPainSound(const BaseActor& actor) const override
    {
        const BaseActorTemplate* tmpl = actor.GetActorTemplate();
        // Sound number 0 is a valid sound; a negative number means that the template has none.
        return tmpl != nullptr && tmpl->m_Sounds[BaseActorTemplate::ASND_DAMAGE] >= 0;
    }
    // Played above the character's feet, at about its head.
    void PlayPainSound(BaseActor& actor) const override
    {
        actor.PlayTemplateSound(BaseActorTemplate::ASND_DAMAGE,
                                actor.m_VmfNode.GetWorldPosition() + Vector3(0.0f, 16.0f, 0.0f));
    }
};

} // namespace

void RegisterLevelCharacters()
{
    // The instance outlives every use by the level because it is static, and calling this again
    // registers the same object.
    static const LevelCharacters characters;
    SetLevelCharacters(&characters);
}

} // namespace Vesk::kavrel
