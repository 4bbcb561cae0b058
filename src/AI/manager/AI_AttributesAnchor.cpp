/*
 * Builds the anchors set under its name from strAttributesNames.
 */
#include "AI/manager/AI_AttributesAnchor.h"

namespace Vesk::kavrel::ai
{

AnchorsAttributes::AnchorsAttributes() : IAttributes(strAttributesNames[SetId], "default") {}

} // namespace Vesk::kavrel::ai
