// The path manager's table of paths as the NPCs' saves use it: a path an NPC holds goes into its
// record by its index in the table, and comes back as the loaded table's path at that index.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class IPath;

class INpcPathTable
{
public:
    // The path at an index; null for an emptied entry or past the table.
    virtual IPath* GetPath(int32_t index) const = 0;
    // The index of a path, -1 for one the table does not hold.
    virtual int32_t GetPathIndex(const IPath* path) const = 0;
    virtual uint32_t GetPathCount() const = 0;

protected:
    ~INpcPathTable() = default;
};

} // namespace Vesk::kavrel::ai
