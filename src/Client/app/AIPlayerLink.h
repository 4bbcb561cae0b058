// The AI controller of a player character: the link the level keeps between the character and
// the AI player the AI manager made for him. Set as the character's m_AIWeaponUser, it answers
// the character's and the control's questions through that AI player (a command is its follow
// mode, the attended actor its follower's target, or under the pushed command 2 the actor he
// attracts, the name its zone form's name), and while it is set the character's footsteps are
// heard by the AI.
#pragma once

#include <cstdint>

#include "Client/app/AIWeaponUser.h"

namespace Vesk::kavrel
{
class BaseActor;
class BaseEntity;
} // namespace Vesk::kavrel

namespace Vesk::kavrel::ai
{
class IPlayer;
}

namespace Vesk::kavrel
{

class AIPlayerLink final : public ai::IWeaponUser
{
public:
    AIPlayerLink() = default;
    // The characters go with the level that holds the links: nothing is touched here.
    ~AIPlayerLink() = default;
    AIPlayerLink(const AIPlayerLink&) = delete;
    AIPlayerLink& operator=(const AIPlayerLink&) = delete;

    // Links the character to his AI player (nothing without both). A link already held is let
    // go first.
    void Attach(BaseActor* actor, ai::IPlayer* player);
    // The character loses his AI controller (when it is still this link); the AI player is
    // forgotten. Called before the AI manager that owns the player goes.
    void Detach();
    BaseActor* GetActor() const { return m_Actor; }
    ai::IPlayer* GetPlayer() const { return m_Player; }

    // The command the control pushes while the player attracts an actor.
    static constexpr uint32_t kPushedCommand = 2;

    void SetCommand(uint32_t command, BaseActor* actor) override;
    bool CanAttract(BaseActor* actor) override;
    BaseActor* GetCommandActor() override;
    // The player's zone form name; null while he has none.
    const char* GetName() override;
    // The weapon the player handed to his follower.
    BaseEntity* GetWeapon() override;
    void SetWeapon(BaseEntity* weapon) override;

private:
    BaseActor* m_Actor = nullptr;
    ai::IPlayer* m_Player = nullptr;
};

} // namespace Vesk::kavrel
