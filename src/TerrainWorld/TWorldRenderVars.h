// The world renderer's console variables, registered in this order when the program's globals
// are built (TWorldRenderVars.cpp): the r_ switches and tuning values the passes read each
// frame, "rvs" (vegetation shadows in the sun cascades) and the d_ debug switches.
#pragma once

#include "UI/ConVar.h"

namespace Vesk
{

extern ConVar r_brushes;
extern ConVar r_entitys;
extern ConVar r_sky;
extern ConVar r_terrain;
extern ConVar r_terrainbatchmat;
extern ConVar r_depthmap;
extern ConVar r_depthmappass;
extern ConVar r_decalbias;
extern ConVar r_decals;
extern ConVar r_glow;
extern ConVar r_dof;
extern ConVar r_dofsky;
extern ConVar r_dofblur;
extern ConVar r_dofblend;
extern ConVar r_tex_filter;
extern ConVar r_nearclip;
extern ConVar r_farclip;
extern ConVar r_lodfactor;
extern ConVar r_fogfactor;
extern ConVar r_waterreflections;
extern ConVar r_waterrefractions;
extern ConVar r_shadowmaps;
extern ConVar r_blurshadows;
extern ConVar r_shadowmapsize;
extern ConVar r_shadowmaplimit;
extern ConVar r_flares;
extern ConVar r_motionblurenabled;
extern ConVar r_motionblur;
extern ConVar r_csmdist;
extern ConVar r_csmsplits;
extern ConVar r_ssao;
extern ConVar r_tablefilter;
extern ConVar r_terrainlod;
extern ConVar r_clippl;
extern ConVar rvs;
extern ConVar d_view_bbox;
extern ConVar d_showsm;
extern ConVar d_showlights;
extern ConVar d_view_cshape;
extern ConVar d_view_collision;
extern ConVar d_view_occluders;
extern ConVar d_debugshadows;
extern ConVar d_view_bsp;
extern ConVar d_view_portals;
extern ConVar d_view_land_bbox;


} // namespace Vesk
