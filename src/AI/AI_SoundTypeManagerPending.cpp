// Not yet: the sound type manager comes with its own unit. Until then nothing makes one, no sound
// type has a name, and sound memories describe their channels by number.
#include "AI/AI_SoundTypeManager.h"

namespace Vesk::kavrel::ai
{

SoundTypeManager::~SoundTypeManager() = default;

bool SoundTypeManager::Initialize()
{
    return false;
}

bool SoundTypeManager::LoadConfig(const VScriptBlock*)
{
    return false;
}

const char* SoundTypeManager::GetSoundTypeName(uint32_t) const
{
    return nullptr;
}

} // namespace Vesk::kavrel::ai
