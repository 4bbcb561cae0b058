// A cloth's copy of a physics material of the manager: the coefficients in the cloth's order, the
// material itself as the world data. World models and characters' clothes both take it.
#pragma once

#include "TerrainWorld/NodeClothController.h"
#include "TerrainWorld/TWorldPhysicsManager.h"

namespace Vesk
{

inline ClothMaterial ClothMaterialOf(const TPhysicsManager::Material& m)
{
    ClothMaterial out;
    out.WorldData = &m;
    const float coefficients[] = {m.StretchFactor,
                                  m.ShareFactor,
                                  m.BendFactor,
                                  m.StretchDamp,
                                  m.ShareDamp,
                                  m.BendDamp,
                                  m.StretchCompressFactor,
                                  m.ShareCompressFactor,
                                  m.BendCompressFactor,
                                  m.EnvorinmentViscosity,
                                  m.GlobalDissipation,
                                  m.WindFactor,
                                  m.WindNoiseFactor,
                                  m.StaticContactErp,
                                  m.StaticContactBounce,
                                  m.StaticContactFriction,
                                  m.DynamicContactErp,
                                  m.DynamicContactBounce,
                                  m.DynamicContactFriction,
                                  m.ClothDensity,
                                  m.DynamicPushFactor};
    static_assert(sizeof(coefficients) / sizeof(coefficients[0]) <= ClothMaterial::MAX_COEFF);
    for (size_t i = 0; i < sizeof(coefficients) / sizeof(coefficients[0]); ++i)
        out.Coeff[i] = coefficients[i];
    return out;
}

} // namespace Vesk
