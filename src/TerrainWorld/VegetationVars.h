// The vegetation's console variables. The batch sizes and the bend variant take effect when a map
// is loaded; the others at the next frame.
#pragma once

#include "UI/ConVar.h"

namespace Vesk
{

extern ConVar r_grass;
extern ConVar r_grassdist;
extern ConVar r_grassdetail;
extern ConVar r_veg;
extern ConVar r_vegsort;
extern ConVar r_vegalpha;
extern ConVar r_vegbatches_lod0;
extern ConVar r_vegbatches_lod1;
extern ConVar r_vegalphazw;
extern ConVar r_vegbendcameraview;
extern ConVar r_vegreceiveshadows;
extern ConVar r_grassalpha;
extern ConVar r_vegtwoside;

} // namespace Vesk
