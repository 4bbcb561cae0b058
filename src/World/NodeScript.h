// The script table "node" (its registrator joins the host's registration pass); a host that
// does not run the pass registers the table alone.
#pragma once

namespace Vesk
{
class ScriptManager;

void RegisterNodeScript(ScriptManager* manager);
} // namespace Vesk
