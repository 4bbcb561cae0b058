// Selection of a record for an NPC, event answers, and command texts.
#include "AI/AI_AnimationConfigurator.h"

namespace Vesk::kavrel::ai
{

void ParseConditions(const char*, uint32_t& required, uint32_t& forbidden)
{
    required = 0; // not yet
    forbidden = 0;
}

AnimationConfigurator::AnimInfoResult AnimationConfigurator::SelectAnimInfo(const char*,
                                                                             const SelectionInput*) const
{
    return AnimInfoResult(); // not yet
}

const char* AnimationConfigurator::ChooseEventCommand(uint32_t, const SelectionInput&) const
{
    return nullptr; // not yet
}

const Animation* AnimationConfigurator::FindAnimation(const AnimInfo*, const char*) const
{
    return nullptr; // not yet
}

int32_t AnimationConfigurator::ProcessCommand(const char*, AnimCommand& command, const SelectionInput*) const
{
    command.pInfo = nullptr; // not yet
    return 1;
}

} // namespace Vesk::kavrel::ai
