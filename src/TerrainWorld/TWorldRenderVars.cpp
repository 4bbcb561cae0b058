// The world renderer's console variables, in the order they are registered (see the header).
#include "TerrainWorld/TWorldRenderVars.h"

namespace Vesk
{

// Globals of one source file are built from top to bottom, so moving a line here changes the
// registration order. Across source files C++ fixes no such order, so another global's constructor
// must not count on these variables being built yet.
ConVar r_brushes("r_brushes", true);
ConVar r_entitys("r_entitys", true);
ConVar r_sky("r_sky", true);
ConVar r_terrain("r_terrain", true);
ConVar r_terrainbatchmat("r_terrainbatchmat", false);
ConVar r_depthmap("r_depthmap", true);
ConVar r_depthmappass("r_depthmappass", false);
ConVar r_decalbias("r_decalbias", 1.005f);
ConVar r_decals("r_decals", true);
ConVar r_glow("r_glow", false);
ConVar r_dof("r_dof", true);
ConVar r_dofsky("r_dofsky", 1.0f);
ConVar r_dofblur("r_dofblur", 1.0f);
ConVar r_dofblend("r_dofblend", 1.0f);
// The argument's own type decides what the constructor is handed: a bool for true, a float for
// 1.0f, a whole number here. Writing 1.0f instead would hand over a float.
ConVar r_tex_filter("r_tex_filter", int32_t(1));
ConVar r_nearclip("r_nearclip", 0.5f);
ConVar r_farclip("r_farclip", 4000.0f);
ConVar r_lodfactor("r_lodfactor", 1.0f);
ConVar r_fogfactor("r_fogfactor", 1.0f);
ConVar r_waterreflections("r_waterreflections", true);
ConVar r_waterrefractions("r_waterrefractions", true);
ConVar r_shadowmaps("r_shadowmaps", true);
ConVar r_blurshadows("r_blurshadows", true);
ConVar r_shadowmapsize("r_shadowmapsize", int32_t(1024));
ConVar r_shadowmaplimit("r_shadowmaplimit", int32_t(0));
ConVar r_flares("r_flares", true);
ConVar r_motionblurenabled("r_motionblurenabled", true);
ConVar r_motionblur("r_motionblur", 0.0f);
ConVar r_csmdist("r_csmdist", 1000.0f);
ConVar r_csmsplits("r_csmsplits", int32_t(3));
ConVar r_ssao("r_ssao", false);
ConVar r_tablefilter("r_tablefilter", true);
ConVar r_terrainlod("r_terrainlod", 600.0f);
ConVar r_clippl("r_clippl", false);
ConVar rvs("rvs", true);
// The d_ switches start as false, so a normal run begins with the debug views off; a new one added
// here should keep to that.
ConVar d_view_bbox("d_view_bbox", false);
ConVar d_showsm("d_showsm", false);
ConVar d_showlights("d_showlights", false);
ConVar d_view_cshape("d_view_cshape", false);
ConVar d_view_collision("d_view_collision", false);
ConVar d_view_occluders("d_view_occluders", false);
ConVar d_debugshadows("d_debugshadows", false);
ConVar d_view_bsp("d_view_bsp", false);
ConVar d_view_portals("d_view_portals", false);
ConVar d_view_land_bbox("d_view_land_bbox", false);

} // namespace Vesk
