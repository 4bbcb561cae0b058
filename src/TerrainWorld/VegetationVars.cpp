// The vegetation's console variables, in the order they are registered.
#include "TerrainWorld/VegetationVars.h"

namespace Vesk
{

// Defines the switches, distances and limits of the plants with their defaults; the map loader
// reads the two batch counts and the camera bend, and the world's cull step reads r_grass, each
// through GetInt or GetBool.
ConVar r_grass("r_grass", true);
ConVar r_grassdist("r_grassdist", 800.0f);
ConVar r_grassdetail("r_grassdetail", int32_t(1));
ConVar r_veg("r_veg", true);
ConVar r_vegsort("r_vegsort", true);
ConVar r_vegalpha("r_vegalpha", int32_t(128));
ConVar r_vegbatches_lod0("r_vegbatches_lod0", int32_t(12));
ConVar r_vegbatches_lod1("r_vegbatches_lod1", int32_t(12));
ConVar r_vegalphazw("r_vegalphazw", true);
ConVar r_vegbendcameraview("r_vegbendcameraview", true);
ConVar r_vegreceiveshadows("r_vegreceiveshadows", true);
ConVar r_grassalpha("r_grassalpha", int32_t(64));
ConVar r_vegtwoside("r_vegtwoside", false);

} // namespace Vesk
