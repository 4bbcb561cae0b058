// The characters' run sound on a real sound manager.
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseActorTemplate.h"
#include "Client/tests/SoundEffectsFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vesk::kavrel
{
namespace
{

// Moves a bare character through walk, run, stop and a hit, and follows the handle in m_RunSound
// both in the character and in the sound manager.
class RunSounds : public test::SoundEffects
{
};

TEST_F(RunSounds, ARunLoopsTheTemplatesRunSoundUntilTheCharacterStopsOrGoesDown)
{
    using T = BaseActorTemplate;
    BaseActorTemplate tmpl;
    std::memset(tmpl.m_States, 255, sizeof(tmpl.m_States));
    tmpl.m_Sounds[T::ASND_RUN] = int32_t(Id("Loop"));
    ASSERT_GE(tmpl.m_Sounds[T::ASND_RUN], 0);
    BaseCombatActor actor;
    actor.m_Template = &tmpl;
    auto move = [&](int32_t kind, uint32_t mask)
    {
        actor.m_MoveStateKind = kind;
        actor.m_NextMove = mask;
        actor.UpdateMovement(0.05f);
    };
    move(T::ST_WALK, MOVE_FORWARD);
    EXPECT_EQ(actor.m_RunSound, -1) << "a walk";
    move(T::ST_RUN, MOVE_FORWARD);
    // The handle is kept in a local because the character's own field goes back to -1 on stopping,
    // and the manager is asked about the old handle afterwards.
    const int32_t loop = actor.m_RunSound;
    ASSERT_NE(loop, -1);
    EXPECT_TRUE(manager->IsEffectValid(SoundEffectHandle(loop)));
    move(T::ST_RUN_RIGHT, MOVE_FORWARD);
    EXPECT_EQ(actor.m_RunSound, loop) << "one loop while running, not one a frame";
    // The state kind stays ST_RUN and only the move mask goes idle, so the mask alone has to end
    // the loop.
    move(T::ST_RUN, MOVE_IDLE);
    EXPECT_EQ(actor.m_RunSound, -1);
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(SoundEffectHandle(loop)));

    // Shot down in the run: the body is silent.
    move(T::ST_RUN, MOVE_FORWARD);
    const int32_t again = actor.m_RunSound;
    ASSERT_NE(again, -1);
    actor.SetFlag(BaseActor::F_NODAMAGE, false);
    EXPECT_TRUE(actor.Damage(ActorCode('H', 'E', 'A', 'D'), 2, 1.0f, 0.0f, nullptr, nullptr, 0));
    // No movement update runs between the hit and this check, so Damage itself must have cleared
    // the handle.
    EXPECT_EQ(actor.m_RunSound, -1);
    Frame();
    EXPECT_FALSE(manager->IsEffectValid(SoundEffectHandle(again)));
    // The template is a local of this test, so the character lets go of it before its destructor
    // runs.
    actor.m_Template = nullptr;
}

} // namespace
} // namespace Vesk::kavrel
