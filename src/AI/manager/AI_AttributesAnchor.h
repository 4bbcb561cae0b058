// The anchors set ("anchors", set 2), from the base file: no values of its own.
#pragma once

#include "AI/manager/AI_Template.h"

namespace Vesk::kavrel::ai
{

class AnchorsAttributes : public IAttributes
{
public:
    static constexpr uint32_t SetId = ATTRIBUTES_ANCHORS;

    AnchorsAttributes();
};

} // namespace Vesk::kavrel::ai
