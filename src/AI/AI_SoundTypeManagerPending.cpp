// Not yet: the sound type manager's names come with its own unit; until then no sound type has a
// name, so sound memories describe their channels by number.
#include "AI/AI_SoundTypeManager.h"

namespace Vesk::kavrel::ai
{

const char* SoundTypeManager::GetSoundTypeName(uint32_t) const
{
    return nullptr;
}

} // namespace Vesk::kavrel::ai
