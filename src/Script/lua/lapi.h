// Auxiliary functions of the C interface.
#pragma once

#include "Script/lua/lobject.h"

void luaA_pushobject(lua_State* L, const TObject* o);
