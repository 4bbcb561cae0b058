/*
 * Reads the navigation set's seven floats from the LinksObb, Anchor and Path sub-blocks, then
 * calls the OnLoaded hook.
 */
#include "AI/manager/AI_AttributesNavigate.h"

namespace Vesk::kavrel::ai
{

NavigateAttributes::NavigateAttributes() : IAttributes(strAttributesNames[SetId], "default") {}

void NavigateAttributes::Load(const VScriptBlock* b)
{
    using namespace attribute_read;
    Float(b, "LinksObb/Height", &LinksObbHeight);
    Float(b, "LinksObb/Weight", &LinksObbWeight);
    Float(b, "LinksObb/DoorWeight", &LinksObbDoorWeight);
    Float(b, "Anchor/FreeBoxRadius", &AnchorFreeBoxRadius);
    Float(b, "Anchor/FreeBoxHeight", &AnchorFreeBoxHeight);
    Float(b, "Path/FinishCriterion", &PathFinishCriterion);
    // The field does not repeat the Path prefix, since the key's last part already starts with it.
    Float(b, "Path/PathSetupDistance", &PathSetupDistance);
    OnLoaded();
}

} // namespace Vesk::kavrel::ai
