// The characters as the level asks them: its player and its actors are combat characters that the
// level keeps by pointer and asks for their node, their id, their state and a few of their acts
// (a blow, a fall into water, a physics template, a pain sound). The characters' code implements
// this (Client/characters/LevelCharacters.cpp); the object model's start-up registers it, and so
// does the first character made, so that whoever holds a character can ask through it.
#pragma once

#include <cstdint>
#include <vector>

#include "Client/app/ExParameterView.h"
#include "Client/app/ObjectClass.h"
#include "Math/Vector3.h"

namespace Vesk
{
class INode;
class VmfNode;
struct ListStruct;
struct PhysicsCollisionInfo;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseActor;
class BaseCombatActor;
class BaseEntity;
class Level;
class ObjectClass;
namespace ai
{
class IActor;
class IWeaponUser;
}

class ILevelCharacters
{
public:
    virtual ~ILevelCharacters() = default;

    // The combat character as a character of any kind; null for null.
    virtual BaseActor* ActorOf(BaseCombatActor* actor) const = 0;
    virtual const BaseActor* ActorOf(const BaseCombatActor* actor) const = 0;
    // The combat character a character is, by its class: null when its class is another.
    virtual BaseCombatActor* CombatActorOf(BaseActor* actor) const = 0;

    // The node the character is drawn and moved at, its scene node (null before it has one), its
    // four-character id and its name.
    virtual VmfNode& ModelNodeOf(BaseActor& actor) const = 0;
    virtual INode* NodeOf(const BaseActor& actor) const = 0;
    virtual uint32_t IdOf(const BaseActor& actor) const = 0;
    virtual const char* NameOf(const BaseActor& actor) const = 0;
    // The character as the object the level's lists and saves hold and as an entity, and an
    // object or an entity as the character it is (null for null and for one of another class).
    virtual ObjectClass* ObjectOf(BaseActor& actor) const = 0;
    virtual BaseEntity* EntityOf(BaseActor& actor) const = 0;
    virtual BaseActor* ActorOfObject(ObjectClass* object) const = 0;
    virtual BaseActor* ActorOfEntity(BaseEntity* entity) const = 0;
    // The level the character belongs to (null while it has none).
    virtual Level* LevelOf(const BaseActor& actor) const = 0;
    // The world position of the character's head bone; false when its model has none.
    virtual bool HeadPositionOf(const BaseActor& actor, Vector3& out) const = 0;
    // The heading the character faces (radians about y, 0 faces +Z), and the one it is to turn to.
    virtual float HeadingOf(const BaseActor& actor) const = 0;
    virtual void TurnTo(BaseActor& actor, float heading) const = 0;
    // Whether the character stands crouched (true) or upright (false) now; neither while it carries
    // a body or has no stand.
    virtual bool StandsAs(const BaseActor& actor, bool crouched) const = 0;

    // The health left (0 to 255), down (knocked out or dead), dead, stunned, lying as a ragdoll.
    virtual int32_t HealthOf(const BaseActor& actor) const = 0;
    virtual bool IsDisabled(const BaseActor& actor) const = 0;
    virtual bool IsDead(const BaseActor& actor) const = 0;
    virtual bool IsStunned(const BaseActor& actor) const = 0;
    virtual bool HasRagdoll(const BaseActor& actor) const = 0;
    // In water since a zone of the level took it, until the next frame's zones look again.
    virtual bool IsInWater(const BaseActor& actor) const = 0;
    virtual void SetInWater(BaseActor& actor, bool on) const = 0;
    // The character's own word that it is a player character (the level gives it to those it
    // spawns for the players).
    virtual bool IsMarkedPlayer(const BaseActor& actor) const = 0;
    virtual void MarkPlayer(BaseActor& actor) const = 0;

    // What the level's map asks: a character kept off it (a marked target, one its own mark hides),
    // the body the character carries (null for none), its nation, whether it carries a rifle or a
    // pistol, whether the level's task marks its body to be hidden, and the heading of the AI body
    // that steers it (false when none does).
    virtual bool IsOffMap(const BaseActor& actor) const = 0;
    virtual const BaseActor* CarriedBodyOf(const BaseActor& actor) const = 0;
    virtual uint32_t NationOf(const BaseActor& actor) const = 0;
    virtual bool IsArmed(const BaseActor& actor) const = 0;
    virtual bool IsMarkedToHide(const BaseActor& actor) const = 0;
    virtual bool AIBodyHeading(const BaseActor& actor, float& heading) const = 0;

    // The level's marks on its characters (player, steered, dead: the level's own bits).
    virtual uint32_t LevelMarksOf(const BaseActor& actor) const = 0;
    virtual void SetLevelMarks(BaseActor& actor, uint32_t marks) const = 0;
    // A player character that control may not pass to.
    virtual bool IsSwitchLocked(const BaseActor& actor) const = 0;
    virtual void SetSwitchLocked(BaseActor& actor, bool locked) const = 0;

    // The character's AI actor (null without one).
    virtual ai::IActor* AIActorOf(const BaseActor& actor) const = 0;
    virtual void SetAIActor(BaseActor& actor, ai::IActor* aiActor) const = 0;
    // The AI controller that answers for a player character (null for none).
    virtual ai::IWeaponUser* AIWeaponUserOf(const BaseActor& actor) const = 0;
    virtual void SetAIWeaponUser(BaseActor& actor, ai::IWeaponUser* user) const = 0;
    // The job the character's placement names for its AI, with its ex-parameters as the AI's keys,
    // which point into the job: the character keeps it until ReleaseLoadJob. Null without a job.
    virtual const char* LoadJobOf(const BaseActor& actor, std::vector<ai::utility::ExParameterView>& keys) const = 0;
    virtual void ReleaseLoadJob(BaseActor& actor) const = 0;
    // Whether a saved game's record says the character had an AI actor.
    virtual bool HadAIActor(const BaseActor& actor) const = 0;
    virtual void SetHadAIActor(BaseActor& actor, bool had) const = 0;
    // Some living character of the list from first on, other than the level's player, whose AI is
    // in a fight (the level's combat music).
    virtual bool AnyoneFighting(ListStruct* first) const = 0;
    // The character of the list from first on whose scene node is the node (null for none and
    // for a null node), and the physics contacts handed each to the character of its first node.
    virtual BaseActor* ActorWithNode(ListStruct* first, const void* node) const = 0;
    virtual void DeliverContacts(ListStruct* first, const PhysicsCollisionInfo* records,
                                 int32_t count) const = 0;
    // A new frame of the level: the characters' budget of step sounds starts afresh.
    virtual void StartFrame() const = 0;

    // From the character's template: whether it has one, its rank (0 civilian .. 3 major, -1
    // without a template) and whether it is a woman.
    virtual bool HasTemplate(const BaseActor& actor) const = 0;
    virtual int32_t RankOf(const BaseActor& actor) const = 0;
    virtual bool IsFemale(const BaseActor& actor) const = 0;
    // The form the character wears now.
    virtual int32_t WornFormOf(const BaseActor& actor) const = 0;

    // A blow as the character takes it (the part, the kind, the amount, the impulse's scale, its
    // direction and place when known, the hit's flags): true when it took effect.
    virtual bool Damage(BaseActor& actor, uint32_t hitPart, uint32_t kind, float amount, float impulseScale,
                        const Vector3* direction, const Vector3* hitPosition, int32_t hitFlags) const = 0;
    // A fall into water ends the motion the character's physics carried.
    virtual void PutPhysicsToRest(BaseActor& actor) const = 0;
    virtual void SetPhysicsTemplate(BaseActor& actor, const char* name) const = 0;
    // The item the character holds in its hand, if any, dropped with the hand's animation.
    virtual void DropHeldItem(BaseActor& actor) const = 0;
    // The pain sound of the character's template, when it has one, for damage below its health:
    // true when the template has one.
    virtual bool HasPainSound(const BaseActor& actor) const = 0;
    virtual void PlayPainSound(BaseActor& actor) const = 0;
};

// The registered characters; null before the object model's start-up or the first character
// registered them.
const ILevelCharacters* GetLevelCharacters();
void SetLevelCharacters(const ILevelCharacters* characters);
// The registered characters, for a caller that holds a character (so that one was made).
inline const ILevelCharacters& Characters()
{
    return *GetLevelCharacters();
}
// The combat character as a character; null for null (asking nothing then).
inline BaseActor* CharacterOf(BaseCombatActor* actor)
{
    return actor != nullptr ? Characters().ActorOf(actor) : nullptr;
}
inline const BaseActor* CharacterOf(const BaseCombatActor* actor)
{
    return actor != nullptr ? Characters().ActorOf(actor) : nullptr;
}
// The character as an object (of the level's lists and saves) and as an entity (as the AI and the
// scripts take it); null for null.
inline ObjectClass* ObjectOfCharacter(BaseActor* actor)
{
    return actor != nullptr ? Characters().ObjectOf(*actor) : nullptr;
}
inline BaseEntity* EntityOfCharacter(BaseActor* actor)
{
    return actor != nullptr ? Characters().EntityOf(*actor) : nullptr;
}
inline const BaseEntity* EntityOfCharacter(const BaseActor* actor)
{
    return EntityOfCharacter(const_cast<BaseActor*>(actor));
}
// The object or the entity as the character it is: null for null, for one of another class, and
// while no characters are registered (then no character was made).
inline BaseActor* CharacterOfObject(ObjectClass* object)
{
    const ILevelCharacters* characters = GetLevelCharacters();
    return object != nullptr && characters != nullptr ? characters->ActorOfObject(object) : nullptr;
}
inline BaseActor* CharacterOfEntity(BaseEntity* entity)
{
    const ILevelCharacters* characters = GetLevelCharacters();
    return entity != nullptr && characters != nullptr ? characters->ActorOfEntity(entity) : nullptr;
}
// An entry of the level's list of characters as the character it is.
inline BaseActor* ListedCharacter(ListStruct* entry)
{
    return Characters().ActorOfObject(static_cast<ObjectClass*>(entry));
}

} // namespace Vesk::kavrel
