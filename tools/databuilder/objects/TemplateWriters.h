// Writers of template files: a root naming its manager with "templateClass", template blocks
// named with the manager's keyword, and the "Physics" block of item templates. Shared by the data
// builder and the tests; the files are compiled with VScriptImage.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::objwriters
{

// Gives the root its key "templateClass": the manager's keyword (once per file).
void SetTemplateClass(VScriptSave::Block& root, const char* keyword);

// A template block of the keyword named name under the root ("CopyFrom" when a source is given).
VScriptSave::Block* AddTemplate(VScriptSave::Block& root, const char* keyword, const char* name,
                                const char* copyFrom = nullptr);

// The values of an item's "Physics" block; a value left at its default is not written.
struct PhysicsBlock
{
    const char* templateName = nullptr;
    const char* shape = nullptr;
    const char* material = nullptr;
    float mass = -1.0f;
    float density = -1.0f;
    float friction = -1.0f;
    float bounce = -1.0f;
    bool planeCollider = false;
};
VScriptSave::Block* AddPhysics(VScriptSave::Block& item, const PhysicsBlock& physics);

} // namespace Vesk::objwriters
