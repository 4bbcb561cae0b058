/*
 * Fills the table of functions through which an anchor questions and drives the actor that uses
 * it. The functions keep no state and take the actor with each call, so one table serves any
 * number of actors. A null actor is accepted throughout: actions do nothing, and questions answer
 * false, 0 or null. The script objects are looked up through the actor's manager, so an actor
 * without one gives null there too.
 */
#include "AI/npc/AI_AnchorNpcHooks.h"

#include <cstdint>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Anchor.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ManagerScript.h"

namespace Vesk::kavrel::ai
{

namespace
{
// Standing, the normal stand and the simple standing body.
void SetStatus(Actor* actor)
{
    if (actor == nullptr)
        return;
    actor->SetStatusKind(BaseNPC::STATUS_STAND);
    actor->SetPolicy(BaseNPC::STAND_POLICY, BaseNPC::STAND_POLICY_NORMAL);
    actor->SetPolicy(BaseNPC::BODY_POLICY, BaseNPC::BODY_POLICY_SIMPLE_STANDING);
}

void CustomAnimation(Actor* actor, const char* name)
{
    if (actor != nullptr)
        actor->DoCustomAnimation(name);
}

void Voice(Actor* actor, uint32_t voice)
{
    if (actor != nullptr)
        actor->HandleVoice(int32_t(voice), nullptr, -1, false);
}

bool IsUsingCustomAnimation(const Actor* actor)
{
    return actor != nullptr && actor->IsUsingCustomAnimation();
}

// The actor's group for anchors is its idle group: the group its idle anchors are chosen by.
int32_t AnchorUseGroup(const Actor* actor)
{
    return actor != nullptr ? int32_t(actor->GetIdleGroup()) : 0;
}

int32_t AlertGroup(const Actor* actor)
{
    return actor != nullptr ? int32_t(actor->GetAlertGroup()) : 0;
}

Manager* ManagerOf(const Actor* actor)
{
    return actor != nullptr ? actor->GetManager() : nullptr;
}

// Scripts know AI objects and anchors by their handles in the manager's table.
void* ScriptObject(Actor* actor)
{
    Manager* manager = ManagerOf(actor);
    if (manager == nullptr)
        return nullptr;
    // The result is a handle number carried in a pointer, not an address, so it must not be
    // dereferenced. The cast to Object picks the base under which the table is asked.
    return reinterpret_cast<void*>(uintptr_t(ManagerScript::HandleOf(manager, static_cast<Object*>(actor))));
}

void* AnchorScriptObject(Actor* actor, BaseAnchor* anchor)
{
    Manager* manager = ManagerOf(actor);
    if (manager == nullptr || anchor == nullptr)
        return nullptr;
    // The manager comes from the actor and not from the anchor, so both are needed for a handle.
    return reinterpret_cast<void*>(uintptr_t(ManagerScript::HandleOf(manager, anchor)));
}

} // namespace

IAnchor::NpcHooks MakeAnchorNpcHooks()
{
    // Hooks not assigned below keep their default from NpcHooks.
    IAnchor::NpcHooks hooks;
    hooks.setStatus = &SetStatus;
    hooks.customAnimation = &CustomAnimation;
    hooks.voice = &Voice;
    hooks.isUsingCustomAnimation = &IsUsingCustomAnimation;
    hooks.anchorUseGroup = &AnchorUseGroup;
    hooks.alertGroup = &AlertGroup;
    hooks.manager = &ManagerOf;
    hooks.scriptObject = &ScriptObject;
    hooks.anchorScriptObject = &AnchorScriptObject;
    return hooks;
}

} // namespace Vesk::kavrel::ai
