// The script table "Entity": scripts query and change entities, handed over as light userdata
// holding the entity's address. Its registrator ("BaseEntity") joins the host's registration
// pass; a host that does not run the pass registers the table alone.
#pragma once

namespace Vesk
{
class ScriptManager;
}

namespace Vesk::kavrel
{

void RegisterEntityScript(ScriptManager* manager);
void UnregisterEntityScript(ScriptManager* manager);

} // namespace Vesk::kavrel
