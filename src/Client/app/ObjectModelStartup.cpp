// The object model's start-up steps that the program registers (Client/app/ObjectModelStartup.h).
#include "Client/app/ObjectModelStartup.h"

namespace Vesk::kavrel
{

namespace
{
const IObjectModelStartup* s_Startup = nullptr;
} // namespace

const IObjectModelStartup* GetObjectModelStartup()
{
    return s_Startup;
}

void SetObjectModelStartup(const IObjectModelStartup* startup)
{
    s_Startup = startup;
}

} // namespace Vesk::kavrel
