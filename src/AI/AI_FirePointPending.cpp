// Stand-ins for what the anchor manager's own component brings: not yet.
#include "AI/AI_FirePoint.h"

namespace Vesk::kavrel::ai
{

// The anchor classes live in the anchor manager, which comes with its own component: not yet.
// Until then no fire point finds its anchor class.
IAnchorInterface* FindFirePointAnchorClass(IManager* /*manager*/, uint32_t /*anchorClassId*/)
{
    return nullptr;
}

} // namespace Vesk::kavrel::ai
