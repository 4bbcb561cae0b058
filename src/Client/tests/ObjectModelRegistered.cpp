// The client's tests start the application with the object model's start-up registered, as the
// game program registers it.
#include "Client/app/ObjectModelStartup.h"

namespace
{

const bool g_Registered = (Vesk::kavrel::RegisterObjectModelStartup(), true);

} // namespace
