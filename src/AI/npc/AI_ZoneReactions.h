// What the level's zone manager answers the enemy records: the guard flag and the type name of a
// zone reaction, and which forms hear of a peaceful disguise.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai
{

class IZoneReactions
{
public:
    // A reaction index outside the table is no reaction: no guard flag, an empty name.
    virtual bool ReactionGuardsTerritory(uint32_t reaction) const = 0;
    virtual const char* ReactionTypeName(uint32_t reaction) const = 0;
    // Whether an actor of the older form hears of the giver's peaceful news.
    virtual bool FormHearsPeacefulNews(int32_t giverForm, int32_t olderForm) const = 0;

protected:
    ~IZoneReactions() = default;
};

} // namespace Vesk::kavrel::ai
