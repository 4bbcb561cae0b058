// A trigger volume of the level: a box in world space that the world files in its quad tree, so
// that moving nodes find the triggers they enter and leave. The world keeps its own record behind
// the trigger (its world data) from registration until removal.
#pragma once

#include <cstdint>

#include "Math/Vector3.h"

namespace Vesk
{

class INode;

class IAreaTrigger
{
public:
    IAreaTrigger() = default;
    IAreaTrigger(const IAreaTrigger&) = delete;
    IAreaTrigger& operator=(const IAreaTrigger&) = delete;

    // A node came into or went out of the box.
    virtual void OnEnter(INode* node) = 0;
    virtual void OnLeave(INode* node) = 0;
    virtual ~IAreaTrigger() = default;

    void* GetWorldData() const { return m_WorldData; }
    void SetWorldData(void* data) { m_WorldData = data; }
    const Box3& GetBox() const { return m_Box; }
    void SetBox(const Box3& box) { m_Box = box; }
    // The categories of nodes the trigger reacts to (a std node's trigger mask); all by default.
    uint32_t GetCategoryMask() const { return uint32_t(m_Word); }
    void SetCategoryMask(uint32_t mask) { m_Word = int32_t(mask); }

protected:
    Box3 m_Box{};
    void* m_WorldData = nullptr;
    int32_t m_Word = -1;
};

} // namespace Vesk
