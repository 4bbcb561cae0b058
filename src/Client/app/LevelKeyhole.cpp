// The keyhole view and the body hiding places the folders above the level register (main thread
// only).
#include "Client/app/LevelBodyHides.h"
#include "Client/app/LevelKeyhole.h"

namespace Vesk::kavrel
{

namespace
{
ILevelKeyhole* s_Keyhole = nullptr;
ILevelBodyHides* s_BodyHides = nullptr;
} // namespace

ILevelKeyhole* GetLevelKeyhole()
{
    return s_Keyhole;
}

void SetLevelKeyhole(ILevelKeyhole* keyhole)
{
    s_Keyhole = keyhole;
}

ILevelBodyHides* GetLevelBodyHides()
{
    return s_BodyHides;
}

void SetLevelBodyHides(ILevelBodyHides* hides)
{
    s_BodyHides = hides;
}

} // namespace Vesk::kavrel
