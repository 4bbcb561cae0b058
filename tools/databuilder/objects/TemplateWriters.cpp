// Writers of template files.
#include "objects/TemplateWriters.h"

namespace Vesk::objwriters
{

// Adds a key on each call and does not look for an earlier one, hence the limit of one call per
// file.
void SetTemplateClass(VScriptSave::Block& root, const char* keyword)
{
    root.NewKey("templateClass")->AddString(keyword);
}

// The keyword becomes the block's type and the name its identifier; the returned block takes the
// template's own keys.
VScriptSave::Block* AddTemplate(VScriptSave::Block& root, const char* keyword, const char* name, const char* copyFrom)
{
    VScriptSave::Block* b = root.NewBlock(keyword, name);
    if (copyFrom != nullptr)
        b->NewKey("CopyFrom")->AddString(copyFrom);
    return b;
}

// Null texts and negative numbers mean "not set". Zero counts as a value, so a friction of 0 is
// written while the default of -1 leaves the key out.
VScriptSave::Block* AddPhysics(VScriptSave::Block& item, const PhysicsBlock& physics)
{
    VScriptSave::Block* b = item.NewBlock("Physics");
    if (physics.templateName != nullptr)
        b->NewKey("Template")->AddString(physics.templateName);
    if (physics.shape != nullptr)
        b->NewKey("Shape")->AddString(physics.shape);
    if (physics.material != nullptr)
        b->NewKey("Material")->AddString(physics.material);
    if (physics.mass >= 0.0f)
        b->NewKey("Mass")->AddFloat(physics.mass);
    if (physics.density >= 0.0f)
        b->NewKey("Density")->AddFloat(physics.density);
    if (physics.friction >= 0.0f)
        b->NewKey("Friction")->AddFloat(physics.friction);
    if (physics.bounce >= 0.0f)
        b->NewKey("Bounce")->AddFloat(physics.bounce);
    // Written only when true; false looks the same in the file as a value never set.
    if (physics.planeCollider)
        b->NewKey("PlaneCollider")->AddBool(true);
    return b;
}

} // namespace Vesk::objwriters
