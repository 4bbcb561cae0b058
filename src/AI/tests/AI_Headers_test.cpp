// The interfaces that the rest of the AI builds on compile together and keep their numbers.
#include <gtest/gtest.h>

#include "AI/actors/AI_Actor.h"
#include "AI/actors/AI_ActorManager.h"
#include "AI/manager/AI_AttributesActor.h"
#include "AI/manager/AI_AttributesAnchor.h"
#include "AI/manager/AI_AttributesBaseNPC.h"
#include "AI/manager/AI_AttributesCamouflage.h"
#include "AI/manager/AI_AttributesNavigate.h"
#include "AI/manager/AI_AttributesSence.h"
#include "AI/manager/AI_AttributesTactical.h"
#include "AI/actors/AI_BaseNPC.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/navigation/AI_DynamicObstacleManager.h"
#include "AI/actors/AI_EnemyInformation.h"
#include "AI/navigation/AI_Field.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/tactics/AI_FirePositionAnalyzer.h"
#include "AI/manager/AI_AttentionNames.h"
#include "Client/app/AI_IActor.h"
#include "AI/manager/AI_IManager.h"
#include "Client/app/AI_IPlayer.h"
#include "AI/manager/AI_Manager.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/actors/AI_NPC.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_Network.h"
#include "AI/manager/AI_Object.h"
#include "AI/actors/AI_ObjectsManager.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/manager/AI_Player.h"
#include "AI/navigation/AI_RoomAnalyzer.h"
#include "AI/actors/AI_Sence.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/navigation/AI_Space.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_TaskDeclaration.h"
#include "AI/tasks/AI_TaskManager.h"
#include "AI/tasks/AI_TaskPath.h"
#include "AI/tactics/AI_TacticalLevel.h"
#include "AI/tasks/AI_TaskSystem.h"
#include "AI/manager/AI_Template.h"
#include "AI/actors/AI_Threat.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/navigation/AI_UC_WayPointPath.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "AI/foundation/ai_common.h"

namespace Vesk::kavrel::ai
{
namespace
{

// Pins the packed form of an attention source from both sides: one whole value as a literal, then
// each helper that takes a value apart. Expectations don't stop the test, so one run reports each
// number that moved.
TEST(AIInterfaces, AttentionSourcesCarryTheirPriorityAboveTheirIndex)
{
    // A changed index shows in the low digits and a changed priority in the high ones, so this one
    // literal catches either, as well as a move of the boundary between them.
    EXPECT_EQ(uint32_t(SOURCE_DIRTY_ONCE), 0x3000Au);
    EXPECT_EQ(GetAttentionSourcePriority(SOURCE_TACTICAL_NETWORK), 1u);
    // The index helper must drop the priority held above it, leaving just 12 here.
    EXPECT_EQ(GetAttentionSourceIndex(SOURCE_HIT_DAMAGE), 12u);
}

// A member added to ActorImpl can break the first expectation without any change to Actor itself.
TEST(AIInterfaces, ActorImplementationBlockFitsItsBuffer)
{
    // An exact fit passes; one byte more means IMPL_BUFFER_SIZE has to grow too.
    EXPECT_LE(sizeof(ActorImpl), size_t(Actor::IMPL_BUFFER_SIZE));
    // The first letter takes the highest byte, so the four letters give 0x50414354.
    EXPECT_EQ(Actor::CLASS_TAG, uint32_t('P') << 24 | uint32_t('A') << 16 | uint32_t('C') << 8 | uint32_t('T'));
    EXPECT_EQ(uint32_t(Actor::INITIAL_CONFIG), 20u);
}

} // namespace
} // namespace Vesk::kavrel::ai
