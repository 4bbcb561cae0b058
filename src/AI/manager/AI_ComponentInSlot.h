// The manager's component in its slot as the class or interface a caller asks for.
#pragma once

#include "AI/foundation/AI_Component.h"

namespace Vesk::kavrel::ai
{

// The manager's component of class T (or of the interface T, with the slot T::ClassId) while its
// slot holds one (a factory of another kind may have filled it with another class), or null.
template <class T> T* ComponentInSlot(const IManager* manager)
{
    return dynamic_cast<T*>(GetComponentAt(manager, T::ClassId));
}

} // namespace Vesk::kavrel::ai
