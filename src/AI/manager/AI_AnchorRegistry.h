// The level's placed anchors as the manager's scripts ask them of the component in the anchor
// manager's slot: the look-ups the anchor handles are checked against, and the bind protection.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"

namespace Vesk::kavrel::ai
{

class Anchor;

class IAnchorRegistry
{
public:
    static constexpr uint32_t ClassId = COMPONENT_ANCHOR_MANAGER;

    // The first anchor with the id, or null.
    virtual Anchor* FindAnchor(uint32_t id) const = 0;
    // Sets or clears the bind protection; nothing while a saved game loads.
    virtual void SetAnchorBindProtect(Anchor* anchor, bool protect) = 0;
    virtual int32_t GetNumAnchors() const = 0;
    virtual Anchor* GetAnchor(int32_t index) const = 0;
    // The index of an anchor of this registry, or -1.
    virtual int32_t GetAnchorIndex(const Anchor* anchor) const = 0;

protected:
    ~IAnchorRegistry() = default;
};

} // namespace Vesk::kavrel::ai
