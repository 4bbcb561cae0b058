// The AI-side controller of a character as the player's control and the level reach it: the
// command channel of a player character steered by the AI (a second player character, or one
// made to attend another actor).
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{
class BaseActor;
class BaseEntity;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{

class IWeaponUser
{
public:
    // Takes a command: a four-character code or a small number, with an actor parameter (or null).
    virtual void SetCommand(uint32_t command, BaseActor* actor) = 0;
    // Whether the character may attract the actor now.
    virtual bool CanAttract(BaseActor* actor) = 0;
    // The actor that the current command attends, or null.
    virtual BaseActor* GetCommandActor() = 0;
    // The controller's name, or null.
    virtual const char* GetName() = 0;
    // The weapon the controller holds for the character (handed on to his follower), or null; a
    // controller that holds none answers null and ignores what it is given.
    virtual BaseEntity* GetWeapon() { return nullptr; }
    // Gives the controller a weapon to hold, or takes it back (null).
    virtual void SetWeapon(BaseEntity*) {}

protected:
    ~IWeaponUser() = default;
};

} // namespace Vesk::kavrel::ai
