// The navigation set ("navigation", set 5), from the base file.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

// The initialisers are the values held until Load; a new value needs a field here and a matching
// read there.
class NavigateAttributes : public IAttributes
{
public:
    // Also the index of the set's name in strAttributesNames.
    static constexpr uint32_t SetId = ATTRIBUTES_NAVIGATION;

    NavigateAttributes();
    void Load(const VScriptBlock* block) override;

    float LinksObbHeight = 20.0f;
    float LinksObbWeight = 6.0f;
    float LinksObbDoorWeight = 4.0f;
    float AnchorFreeBoxRadius = 6.0f;
    float AnchorFreeBoxHeight = 20.0f;
    float PathFinishCriterion = 2.0f;
    float PathSetupDistance = 5.0f;
};

} // namespace Vesk::kavrel::ai
