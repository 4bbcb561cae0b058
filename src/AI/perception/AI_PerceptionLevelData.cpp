// The perception's part of the level's AI data: the global data's vision boxes, sound faders and
// body-hiding boxes for the sense machine, and the vision maps for the vision analyzer.
#include "AI/perception/AI_PerceptionLevelData.h"

#include "AI/manager/AI_ComponentInSlot.h"
#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_LevelData.h"
#include "AI/manager/AI_LevelDataReaders.h"
#include "AI/perception/AI_SenceMachine.h"
#include "AI/perception/AI_VisionAnalyzer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"

namespace Vesk::kavrel::ai
{

namespace
{

// A restored game brings its own boxes and faders: the global data holds none of them then.
bool ReadGlobalSenses(IManager* manager, const LevelDataSource& source)
{
    SenseMachine* senses = ComponentInSlot<SenseMachine>(manager);
    if (senses == nullptr)
        return true;
    const GlobalAIData& global = *source.global;
    for (const GlobalAIData::VisionBox& b : global.visionBoxes)
        senses->AddBlockVisionBox(b.id, Box3{b.minimum, b.maximum}, b.density1, b.density2, b.flag);
    for (const GlobalAIData::SoundFader& f : global.faders)
        senses->AddSoundFader(f.id, f.position, f.value1, f.value2, 0xFFFFu,
                              f.is2D ? uint32_t(SenseMachine::SoundFader::F_2D) : 0u);
    for (const GlobalAIData::HideBodyBox& h : global.hideBodyBoxes)
        senses->AddHideBodyBox(h.id, Box3{h.minimum, h.maximum});
    return true;
}

bool ReadOutdoorVisionMap(IManager* manager, const LevelDataSource& source)
{
    VisionAnalyzer* vision = ComponentInSlot<VisionAnalyzer>(manager);
    if (vision == nullptr)
        return ReportNoChunkReader("ODGL", "vision analyzer");
    if (!vision->LoadOutdoorVisionMap(source.stream))
    {
        LogWarning("WARNING: Can't load the outdoor vision map");
        return false;
    }
    return true;
}

bool ReadVegetationVisionMap(IManager* manager, const LevelDataSource& source)
{
    VisionAnalyzer* vision = ComponentInSlot<VisionAnalyzer>(manager);
    if (source.path == nullptr || vision == nullptr)
        return false;
    return vision->LoadGrassVisionMap(ResolvePath(source.path));
}

} // namespace

void RegisterPerceptionLevelData()
{
    LevelDataReaders& readers = LevelDataReaders::Get();
    readers.Register(LEVEL_DATA_GLOBAL_SENSES, &ReadGlobalSenses);
    readers.Register(LEVEL_DATA_OUTDOOR_VISION, &ReadOutdoorVisionMap);
    readers.Register(LEVEL_DATA_VEGETATION_VISION, &ReadVegetationVisionMap);
}

} // namespace Vesk::kavrel::ai
