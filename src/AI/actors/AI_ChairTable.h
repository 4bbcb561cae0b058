// The chairs of the level's objects as an actor asks for them: the position a model's chair gives
// the one who sits on it. The NPCs' animation configurator holds the chair table and answers.
#pragma once

#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class IChairTable
{
public:
    // The chair of the model's name (ignoring case) into position; false, and position as it
    // was, when there is none.
    virtual bool FindChairPosition(const char* modelName, Vector3& position) const = 0;

protected:
    ~IChairTable() = default;
};

} // namespace Vesk::kavrel::ai
