// Any bytes as a VScript image (beginning with the version word): when they load, the tree is
// read as the physics configuration; every record must come out whole (ids in place, no material
// its own parent, every pair resolved) and every lookup and shape must be answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Core/VScript.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

#include "../QuietLog.h"

namespace
{

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

Vesk::TPhysicsManager& Manager()
{
    static Vesk::TPhysicsManager* manager = new Vesk::TPhysicsManager();
    return *manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> image(data, data + size); // exactly the bytes: reads past them are caught
    Vesk::VScript script;
    const Vesk::VScriptBlock* root = script.Load(image.data(), uint32_t(image.size()), "fuzz");
    if (root == nullptr)
        return 0;
    Vesk::TPhysicsManager& m = Manager();
    Check(m.LoadFromBlock(root));

    const int32_t materials = m.GetNumMaterials();
    Check(materials <= Vesk::TPhysicsManager::kMaxMaterials);
    for (int32_t i = 0; i < materials; ++i)
    {
        const Vesk::TPhysicsManager::Material* a = m.GetMaterial(i);
        Check(a->MaterialID == i && a->Owner == a && a->Parent != a);
        Check(m.FindMaterial(a->Name.Get()) != nullptr);
        for (int32_t k = 0; k < materials; ++k)
        {
            Check(a->FrictionTable[k] != -1.0f && a->BounceTable[k] != -1.0f);
            const Vesk::TPhysicsManager::Material* b = m.GetMaterial(k);
            (void)m.GetFriction(a, b);
            (void)m.GetBounce(a, b);
        }
    }
    for (int32_t i = 0; i < m.GetNumTemplates(); ++i)
    {
        const Vesk::TPhysicsManager::Template* t = m.GetTemplate(i);
        Check(t->TemplateMaskID == (1u << (i % 32)) && m.IsTemplateCorrect(t));
    }
    const Vesk::Box3 box{{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}};
    for (int32_t i = 0; i < m.GetNumModelParameters(); ++i)
    {
        const Vesk::TPhysicsManager::ModelParameterEx* p = m.GetModelParameters(i);
        (void)m.FindModelParameters(p->Name.Get());
        Vesk::TPhysicsManager::ShapeParams shape;
        for (uint32_t kind = 0; kind < Vesk::PHYSICS_NUM_SHAPES; ++kind)
            Check(m.BuildShapeParams(materials > 0 ? *m.GetMaterial(0) : Vesk::PhysicsMaterialParams{}, kind,
                                     1.0f, p, box, shape));
    }
    (void)m.GetDefaultTemplate(0);
    return 0;
}
