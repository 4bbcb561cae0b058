// The interfaces that the rest of the AI builds on compile together and keep their numbers.
#include <gtest/gtest.h>

#include "AI/AI_Actor.h"
#include "AI/AI_ActorManager.h"
#include "AI/AI_AttributesActor.h"
#include "AI/AI_AttributesAnchor.h"
#include "AI/AI_AttributesBaseNPC.h"
#include "AI/AI_AttributesCamouflage.h"
#include "AI/AI_AttributesNavigate.h"
#include "AI/AI_AttributesSence.h"
#include "AI/AI_AttributesTactical.h"
#include "AI/AI_BaseNPC.h"
#include "AI/AI_CamouflageAnalyzer.h"
#include "AI/AI_Component.h"
#include "AI/AI_ComponentFactory.h"
#include "AI/AI_DynamicObstacleManager.h"
#include "AI/AI_EnemyInformation.h"
#include "AI/AI_Field.h"
#include "AI/AI_FirePoint.h"
#include "AI/AI_FirePositionAnalyzer.h"
#include "AI/AI_IActor.h"
#include "AI/AI_IManager.h"
#include "AI/AI_IPlayer.h"
#include "AI/AI_Manager.h"
#include "AI/AI_MemoryManager.h"
#include "AI/AI_NPC.h"
#include "AI/AI_NavigateService.h"
#include "AI/AI_Network.h"
#include "AI/AI_Object.h"
#include "AI/AI_ObjectsManager.h"
#include "AI/AI_PathManager.h"
#include "AI/AI_Player.h"
#include "AI/AI_RoomAnalyzer.h"
#include "AI/AI_Sence.h"
#include "AI/AI_ServiceThread.h"
#include "AI/AI_Space.h"
#include "AI/AI_Task.h"
#include "AI/AI_TaskDeclaration.h"
#include "AI/AI_TaskManager.h"
#include "AI/AI_TaskPath.h"
#include "AI/AI_TacticalLevel.h"
#include "AI/AI_TaskSystem.h"
#include "AI/AI_Template.h"
#include "AI/AI_Threat.h"
#include "AI/AI_UC_Path.h"
#include "AI/AI_UC_WayPointPath.h"
#include "AI/AI_WayPoint.h"
#include "AI/AI_WayPointList.h"
#include "AI/AI_WorldWrapper.h"
#include "AI/ai_common.h"

namespace Vesk::kavrel::ai
{
namespace
{

TEST(AIInterfaces, AttentionSourcesCarryTheirPriorityAboveTheirIndex)
{
    EXPECT_EQ(uint32_t(SOURCE_DIRTY_ONCE), 0x3000Au);
    EXPECT_EQ(GetAttentionSourcePriority(SOURCE_TACTICAL_NETWORK), 1u);
    EXPECT_EQ(GetAttentionSourceIndex(SOURCE_HIT_DAMAGE), 12u);
}

TEST(AIInterfaces, ActorImplementationBlockFitsItsBuffer)
{
    EXPECT_LE(sizeof(ActorImpl), size_t(Actor::IMPL_BUFFER_SIZE));
    EXPECT_EQ(Actor::CLASS_TAG, uint32_t('P') << 24 | uint32_t('A') << 16 | uint32_t('C') << 8 | uint32_t('T'));
    EXPECT_EQ(uint32_t(Actor::INITIAL_CONFIG), 20u);
}

} // namespace
} // namespace Vesk::kavrel::ai
