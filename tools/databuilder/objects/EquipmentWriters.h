// Writers of equipment template files ("Scripts\Templates\Equipment.veskvs") and the demo's file,
// shared by the data builder and the tests.
#pragma once

#include "objects/SurfaceWriters.h"

#include <vector>

namespace Vesk::objwriters
{

// The root of an equipment template file: its "templateClass" key names the "Equipment" manager.
void SetEquipmentTemplateClass(VScriptSave::Block& root);

// A template block ("Equipment" with the template's name as its identifier) under the root.
VScriptSave::Block* AddEquipmentTemplate(VScriptSave::Block& root, const char* name);

// The demo's "Scripts\Templates\Equipment.veskvs": a wear form, a throwable and a custom item.
std::vector<ObjectDemoFile> EquipmentDemoFiles();

} // namespace Vesk::objwriters
