// The registered keyhole view (main thread only).
#include "Client/app/LevelKeyhole.h"

namespace Vesk::kavrel
{

namespace
{
ILevelKeyhole* s_Keyhole = nullptr;
} // namespace

ILevelKeyhole* GetLevelKeyhole()
{
    return s_Keyhole;
}

void SetLevelKeyhole(ILevelKeyhole* keyhole)
{
    s_Keyhole = keyhole;
}

} // namespace Vesk::kavrel
