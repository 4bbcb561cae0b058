/*
 * Connects perception to the level AI by filling registries: makers for the zone visitor and the
 * player vision job, a creator for each component id, the script functions and the level data
 * readers. No component is created here; the registered functions do that when they are called. It
 * therefore has to run before a manager asks for any of these components or reads its level data.
 */
#include "AI/perception/AI_PerceptionLevelAI.h"

#include "AI/foundation/AI_Alloc.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/manager/AI_ComponentCreators.h"
#include "AI/manager/AI_ManagerScriptLists.h"
#include "AI/perception/AI_CamouflageAnalyzer.h"
#include "AI/perception/AI_ConferenceAnalyzer.h"
#include "AI/perception/AI_MemoryManager.h"
#include "AI/perception/AI_PerceptionLevelData.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_SoundSystem.h"
#include "AI/perception/AI_SoundTypeManager.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/perception/AI_WearFormManager.h"
#include "AI/perception/AI_ZoneManager.h"

namespace Vesk::kavrel::ai
{

void RegisterPerceptionLevelAI()
{
    // The visitor comes from the static space and the job below from the dynamic one, so each has
    // to be released through the matching allocator.
    IZoneVisitor::SetMaker([]() -> IZoneVisitor* { return utility::new_static<ZoneVisitor>(); });
    PlayerVisionJob::SetMaker(
        [](Manager* manager, IAsyncCallback* receiver, uint32_t request, const PlayerVisionJob::Probe& probe)
            -> PlayerVisionJob* { return utility::new_dynamic<ComputeVisionAsyncWorker>(manager, receiver, request, probe); });
    ComponentCreators& creators = ComponentCreators::Get();
    // The slot gets the game's class, not the MemoryManager base, so the manager's memories come
    // from the pool and the 23 ids are bound.
    creators.Register(COMPONENT_MEMORY_MANAGER, &CreateComponentOf<KavrelMemoryManager>);
    creators.Register(COMPONENT_VISION_ANALYZER, &CreateComponentOf<VisionAnalyzer>);
    creators.Register(COMPONENT_SOUND_TYPE_MANAGER, &CreateComponentOf<SoundTypeManager>);
    creators.Register(COMPONENT_SOUND_SYSTEM, &CreateComponentOf<sound::SoundSystem>);
    creators.Register(COMPONENT_SENSE_MACHINE, &CreateComponentOf<SenseMachine>);
    creators.Register(COMPONENT_ZONE_MANAGER, &CreateComponentOf<ZoneManager>);
    creators.Register(COMPONENT_WEAR_FORM_MANAGER, &CreateComponentOf<WearFormManager>);
    // The last two are registered under the CLASS_ID of their class instead of a COMPONENT_
    // constant.
    creators.Register(CamouflageAnalyzer::CLASS_ID, &CreateComponentOf<CamouflageAnalyzer>);
    creators.Register(ConferentionAnalyzer::CLASS_ID, &CreateComponentOf<ConferentionAnalyzer>);
    AddManagerScriptFunctions(GetPerceptionScriptFunctions());
    RegisterPerceptionLevelData();
}

} // namespace Vesk::kavrel::ai
