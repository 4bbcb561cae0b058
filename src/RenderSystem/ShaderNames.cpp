/*
 * Translates state names, symbolic values, built-in constant names and feature words into the
 * numbers the renderer works with, using constant tables that nothing alters at run time. A name
 * look-up gives a table row or null; a value or feature look-up gives true and writes the number,
 * or gives false and leaves the caller's variable alone. Render-state names, render-state values
 * and texture-stage values go through hash buckets built on first use, while the other tables are
 * scanned in order. State and value words match without ASCII case, but built-in constants and
 * feature words must match exactly.
 */
#include "RenderSystem/ShaderNames.h"

#include "Platform/gpu/GpuTypes.h"
#include "RenderSystem/ShaderParser.h"
#include "RenderSystem/ShaderPass.h"

#include <cstring>
#include <iterator>
#include <vector>

namespace Vesk
{

namespace Shader
{

namespace
{

// The tag travels with the row that a look-up returns, so the caller knows which kind of number
// the state takes. It matters because Direct3D 9 passes render states as 32-bit words: a float
// state such as FOGSTART expects the bits of the float, 0x3F800000 for 1.0, and not the integer 1.
constexpr uint8_t I = STATE_INTEGER;
constexpr uint8_t F = STATE_FLOAT;
constexpr uint8_t C = STATE_COLOR;

// WRAP0 to WRAP7 and WRAP8 to WRAP15 stand in two runs because Direct3D 9 numbers them apart (128
// to 135, then 198 to 205), so a wrap state can't be computed as WRAP0 plus an index. Row order
// has no effect on a look-up as long as the names differ.
const StateName s_RenderStateNames[] = {
    {"ZENABLE", I, D3DRS_ZENABLE},
    {"FILLMODE", I, D3DRS_FILLMODE},
    {"ZWRITEENABLE", I, D3DRS_ZWRITEENABLE},
    {"ALPHATESTENABLE", I, D3DRS_ALPHATESTENABLE},
    {"LASTPIXEL", I, D3DRS_LASTPIXEL},
    {"SRCBLEND", I, D3DRS_SRCBLEND},
    {"DESTBLEND", I, D3DRS_DESTBLEND},
    {"CULLMODE", I, D3DRS_CULLMODE},
    {"ZFUNC", I, D3DRS_ZFUNC},
    {"ALPHAREF", I, D3DRS_ALPHAREF},
    {"ALPHAFUNC", I, D3DRS_ALPHAFUNC},
    {"SHADEMODE", I, D3DRS_SHADEMODE},
    {"DITHERENABLE", I, D3DRS_DITHERENABLE},
    {"FOGENABLE", I, D3DRS_FOGENABLE},
    {"SPECULARENABLE", I, D3DRS_SPECULARENABLE},
    {"FOGCOLOR", C, D3DRS_FOGCOLOR},
    {"FOGTABLEMODE", I, D3DRS_FOGTABLEMODE},
    {"FOGSTART", F, D3DRS_FOGSTART},
    {"FOGEND", F, D3DRS_FOGEND},
    {"FOGDENSITY", F, D3DRS_FOGDENSITY},
    {"RANGEFOGENABLE", I, D3DRS_RANGEFOGENABLE},
    {"TEXTUREFACTOR", C, D3DRS_TEXTUREFACTOR},
    {"CLIPPING", I, D3DRS_CLIPPING},
    {"LIGHTING", I, D3DRS_LIGHTING},
    {"AMBIENT", C, D3DRS_AMBIENT},
    {"FOGVERTEXMODE", I, D3DRS_FOGVERTEXMODE},
    {"COLORVERTEX", I, D3DRS_COLORVERTEX},
    {"LOCALVIEWER", I, D3DRS_LOCALVIEWER},
    {"NORMALIZENORMALS", I, D3DRS_NORMALIZENORMALS},
    {"DIFFUSEMATERIALSOURCE", I, D3DRS_DIFFUSEMATERIALSOURCE},
    {"SPECULARMATERIALSOURCE", I, D3DRS_SPECULARMATERIALSOURCE},
    {"AMBIENTMATERIALSOURCE", I, D3DRS_AMBIENTMATERIALSOURCE},
    {"EMISSIVEMATERIALSOURCE", I, D3DRS_EMISSIVEMATERIALSOURCE},
    {"VERTEXBLEND", I, D3DRS_VERTEXBLEND},
    {"POINTSCALEENABLE", I, D3DRS_POINTSCALEENABLE},
    {"POINTSCALE_A", F, D3DRS_POINTSCALE_A},
    {"POINTSCALE_B", F, D3DRS_POINTSCALE_B},
    {"POINTSCALE_C", F, D3DRS_POINTSCALE_C},
    {"PATCHEDGESTYLE", I, D3DRS_PATCHEDGESTYLE},
    {"DEBUGMONITORTOKEN", I, D3DRS_DEBUGMONITORTOKEN},
    {"INDEXEDVERTEXBLENDENABLE", I, D3DRS_INDEXEDVERTEXBLENDENABLE},
    {"TWEENFACTOR", F, D3DRS_TWEENFACTOR},
    {"POSITIONDEGREE", I, D3DRS_POSITIONDEGREE},
    {"NORMALDEGREE", I, D3DRS_NORMALDEGREE},
    {"ANTIALIASEDLINEENABLE", I, D3DRS_ANTIALIASEDLINEENABLE},
    {"ADAPTIVETESS_X", F, D3DRS_ADAPTIVETESS_X},
    {"ADAPTIVETESS_Y", F, D3DRS_ADAPTIVETESS_Y},
    {"ADAPTIVETESS_Z", F, D3DRS_ADAPTIVETESS_Z},
    {"ADAPTIVETESS_W", F, D3DRS_ADAPTIVETESS_W},
    {"ENABLEADAPTIVETESSELLATION", I, D3DRS_ENABLEADAPTIVETESSELLATION},
    {"SRGBWRITEENABLE", I, D3DRS_SRGBWRITEENABLE},
    {"ALPHABLENDENABLE", I, D3DRS_ALPHABLENDENABLE},
    {"STENCILENABLE", I, D3DRS_STENCILENABLE},
    {"STENCILFAIL", I, D3DRS_STENCILFAIL},
    {"STENCILZFAIL", I, D3DRS_STENCILZFAIL},
    {"STENCILPASS", I, D3DRS_STENCILPASS},
    {"STENCILFUNC", I, D3DRS_STENCILFUNC},
    {"STENCILREF", I, D3DRS_STENCILREF},
    {"STENCILMASK", I, D3DRS_STENCILMASK},
    {"STENCILWRITEMASK", I, D3DRS_STENCILWRITEMASK},
    {"WRAP0", I, D3DRS_WRAP0},
    {"WRAP1", I, D3DRS_WRAP1},
    {"WRAP2", I, D3DRS_WRAP2},
    {"WRAP3", I, D3DRS_WRAP3},
    {"WRAP4", I, D3DRS_WRAP4},
    {"WRAP5", I, D3DRS_WRAP5},
    {"WRAP6", I, D3DRS_WRAP6},
    {"WRAP7", I, D3DRS_WRAP7},
    {"CLIPPLANEENABLE", I, D3DRS_CLIPPLANEENABLE},
    {"POINTSIZE", F, D3DRS_POINTSIZE},
    {"POINTSIZE_MIN", F, D3DRS_POINTSIZE_MIN},
    {"POINTSPRITEENABLE", I, D3DRS_POINTSPRITEENABLE},
    {"MULTISAMPLEANTIALIAS", I, D3DRS_MULTISAMPLEANTIALIAS},
    {"MULTISAMPLEMASK", I, D3DRS_MULTISAMPLEMASK},
    {"POINTSIZE_MAX", F, D3DRS_POINTSIZE_MAX},
    {"COLORWRITEENABLE", I, D3DRS_COLORWRITEENABLE},
    {"BLENDOP", I, D3DRS_BLENDOP},
    {"SCISSORTESTENABLE", I, D3DRS_SCISSORTESTENABLE},
    {"SLOPESCALEDEPTHBIAS", F, D3DRS_SLOPESCALEDEPTHBIAS},
    {"MINTESSELLATIONLEVEL", F, D3DRS_MINTESSELLATIONLEVEL},
    {"MAXTESSELLATIONLEVEL", F, D3DRS_MAXTESSELLATIONLEVEL},
    {"TWOSIDEDSTENCILMODE", I, D3DRS_TWOSIDEDSTENCILMODE},
    {"CCW_STENCILFAIL", I, D3DRS_CCW_STENCILFAIL},
    {"CCW_STENCILZFAIL", I, D3DRS_CCW_STENCILZFAIL},
    {"CCW_STENCILPASS", I, D3DRS_CCW_STENCILPASS},
    {"CCW_STENCILFUNC", I, D3DRS_CCW_STENCILFUNC},
    {"COLORWRITEENABLE1", I, D3DRS_COLORWRITEENABLE1},
    {"COLORWRITEENABLE2", I, D3DRS_COLORWRITEENABLE2},
    {"COLORWRITEENABLE3", I, D3DRS_COLORWRITEENABLE3},
    {"BLENDFACTOR", C, D3DRS_BLENDFACTOR},
    {"DEPTHBIAS", F, D3DRS_DEPTHBIAS},
    {"WRAP8", I, D3DRS_WRAP8},
    {"WRAP9", I, D3DRS_WRAP9},
    {"WRAP10", I, D3DRS_WRAP10},
    {"WRAP11", I, D3DRS_WRAP11},
    {"WRAP12", I, D3DRS_WRAP12},
    {"WRAP13", I, D3DRS_WRAP13},
    {"WRAP14", I, D3DRS_WRAP14},
    {"WRAP15", I, D3DRS_WRAP15},
    {"SEPARATEALPHABLENDENABLE", I, D3DRS_SEPARATEALPHABLENDENABLE},
    {"SRCBLENDALPHA", I, D3DRS_SRCBLENDALPHA},
    {"DESTBLENDALPHA", I, D3DRS_DESTBLENDALPHA},
    {"BLENDOPALPHA", I, D3DRS_BLENDOPALPHA},
};
// Pins the row count, so a row lost or added by accident stops the build. A deliberate change to
// the table has to change this number too; the same goes for the asserts after the tables below.
static_assert(std::size(s_RenderStateNames) == 103);

const StateName s_TextureStageStateNames[] = {
    {"COLOROP", I, D3DTSS_COLOROP},
    {"COLORARG1", I, D3DTSS_COLORARG1},
    {"COLORARG2", I, D3DTSS_COLORARG2},
    {"ALPHAOP", I, D3DTSS_ALPHAOP},
    {"ALPHAARG1", I, D3DTSS_ALPHAARG1},
    {"ALPHAARG2", I, D3DTSS_ALPHAARG2},
    {"BUMPENVMAT00", F, D3DTSS_BUMPENVMAT00},
    {"BUMPENVMAT01", F, D3DTSS_BUMPENVMAT01},
    {"BUMPENVMAT10", F, D3DTSS_BUMPENVMAT10},
    {"BUMPENVMAT11", F, D3DTSS_BUMPENVMAT11},
    {"TEXCOORDINDEX", I, D3DTSS_TEXCOORDINDEX},
    {"BUMPENVLSCALE", F, D3DTSS_BUMPENVLSCALE},
    {"BUMPENVLOFFSET", F, D3DTSS_BUMPENVLOFFSET},
    {"TEXTURETRANSFORMFLAGS", I, D3DTSS_TEXTURETRANSFORMFLAGS},
    {"COLORARG0", I, D3DTSS_COLORARG0},
    {"ALPHAARG0", I, D3DTSS_ALPHAARG0},
    {"RESULTARG", I, D3DTSS_RESULTARG},
    {"CONSTANT", C, D3DTSS_CONSTANT},
};
static_assert(std::size(s_TextureStageStateNames) == 18);

const StateName s_SamplerStateNames[] = {
    {"ADDRESSU", I, D3DSAMP_ADDRESSU},
    {"ADDRESSV", I, D3DSAMP_ADDRESSV},
    {"ADDRESSW", I, D3DSAMP_ADDRESSW},
    {"BORDERCOLOR", C, D3DSAMP_BORDERCOLOR},
    {"MAGFILTER", I, D3DSAMP_MAGFILTER},
    {"MINFILTER", I, D3DSAMP_MINFILTER},
    {"MIPFILTER", I, D3DSAMP_MIPFILTER},
    {"MIPMAPLODBIAS", I, D3DSAMP_MIPMAPLODBIAS},
    {"MAXMIPLEVEL", I, D3DSAMP_MAXMIPLEVEL},
    {"MAXANISOTROPY", I, D3DSAMP_MAXANISOTROPY},
    {"SRGBTEXTURE", I, D3DSAMP_SRGBTEXTURE},
    {"ELEMENTINDEX", I, D3DSAMP_ELEMENTINDEX},
    {"DMAPOFFSET", I, D3DSAMP_DMAPOFFSET},
};
static_assert(std::size(s_SamplerStateNames) == 13);

// One table serves all render states, so a word is not tied to the state it is meant for: "ONE"
// gives D3DBLEND_ONE whichever state is being set. Words that several enumerations share belong to
// one of them and the others carry a prefix: "NONE" is the cull mode beside "FOG_NONE", and "ZERO"
// is the blend factor beside "STENCILOP_ZERO". A new word must not repeat one already here, since
// the earlier row would win.
const ValueName s_RenderStateValues[] = {
    {"FALSE", 0},
    {"TRUE", 1},
    {"POINT", D3DFILL_POINT},
    {"WIREFRAME", D3DFILL_WIREFRAME},
    {"SOLID", D3DFILL_SOLID},
    {"ZERO", D3DBLEND_ZERO},
    {"ONE", D3DBLEND_ONE},
    {"SRCCOLOR", D3DBLEND_SRCCOLOR},
    {"INVSRCCOLOR", D3DBLEND_INVSRCCOLOR},
    {"SRCALPHA", D3DBLEND_SRCALPHA},
    {"INVSRCALPHA", D3DBLEND_INVSRCALPHA},
    {"DESTALPHA", D3DBLEND_DESTALPHA},
    {"INVDESTALPHA", D3DBLEND_INVDESTALPHA},
    {"DESTCOLOR", D3DBLEND_DESTCOLOR},
    {"INVDESTCOLOR", D3DBLEND_INVDESTCOLOR},
    {"SRCALPHASAT", D3DBLEND_SRCALPHASAT},
    {"BLENDFACTOR", D3DBLEND_BLENDFACTOR},
    {"INVBLENDFACTOR", D3DBLEND_INVBLENDFACTOR},
    {"NONE", D3DCULL_NONE},
    {"CULL_NONE", D3DCULL_NONE},
    {"CW", D3DCULL_CW},
    {"CCW", D3DCULL_CCW},
    {"NEVER", D3DCMP_NEVER},
    {"LESS", D3DCMP_LESS},
    {"EQUAL", D3DCMP_EQUAL},
    {"LESSEQUAL", D3DCMP_LESSEQUAL},
    {"GREATER", D3DCMP_GREATER},
    {"NOTEQUAL", D3DCMP_NOTEQUAL},
    {"GREATEREQUAL", D3DCMP_GREATEREQUAL},
    {"ALWAYS", D3DCMP_ALWAYS},
    {"FOG_NONE", D3DFOG_NONE},
    {"FOG_EXP", D3DFOG_EXP},
    {"FOG_EXP2", D3DFOG_EXP2},
    {"FOG_LINEAR", D3DFOG_LINEAR},
    {"STENCILOP_KEEP", D3DSTENCILOP_KEEP},
    {"STENCILOP_ZERO", D3DSTENCILOP_ZERO},
    {"STENCILOP_REPLACE", D3DSTENCILOP_REPLACE},
    {"STENCILOP_INCRSAT", D3DSTENCILOP_INCRSAT},
    {"STENCILOP_DECRSAT", D3DSTENCILOP_DECRSAT},
    {"STENCILOP_INVERT", D3DSTENCILOP_INVERT},
    {"STENCILOP_INCR", D3DSTENCILOP_INCR},
    {"STENCILOP_DECR", D3DSTENCILOP_DECR},
    {"WRAP_U", D3DWRAP_U},
    {"WRAP_V", D3DWRAP_V},
    {"WRAP_W", D3DWRAP_W},
    {"WRAPCOORD_0", D3DWRAPCOORD_0},
    {"WRAPCOORD_1", D3DWRAPCOORD_1},
    {"WRAPCOORD_2", D3DWRAPCOORD_2},
    {"WRAPCOORD_3", D3DWRAPCOORD_3},
    {"MATERIAL", D3DMCS_MATERIAL},
    {"COLOR1", D3DMCS_COLOR1},
    {"COLOR2", D3DMCS_COLOR2},
    {"VBF_DISABLE", D3DVBF_DISABLE},
    {"VBF_1WEIGHTS", D3DVBF_1WEIGHTS},
    {"VBF_2WEIGHTS", D3DVBF_2WEIGHTS},
    {"VBF_3WEIGHTS", D3DVBF_3WEIGHTS},
    {"VBF_TWEENING", D3DVBF_TWEENING},
    {"VBF_0WEIGHTS", D3DVBF_0WEIGHTS},
    {"CLIPPLANE0", D3DCLIPPLANE0},
    {"CLIPPLANE1", D3DCLIPPLANE1},
    {"CLIPPLANE2", D3DCLIPPLANE2},
    {"CLIPPLANE3", D3DCLIPPLANE3},
    {"CLIPPLANE4", D3DCLIPPLANE4},
    {"CLIPPLANE5", D3DCLIPPLANE5},
    {"DISCRETE", D3DPATCHEDGE_DISCRETE},
    {"CONTINUOUS", D3DPATCHEDGE_CONTINUOUS},
    {"ENABLE_RED", D3DCOLORWRITEENABLE_RED},
    {"ENABLE_GREEN", D3DCOLORWRITEENABLE_GREEN},
    {"ENABLE_BLUE", D3DCOLORWRITEENABLE_BLUE},
    {"ENABLE_ALPHA", D3DCOLORWRITEENABLE_ALPHA},
    {"ADD", D3DBLENDOP_ADD},
    {"SUBTRACT", D3DBLENDOP_SUBTRACT},
    {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT},
    {"MIN", D3DBLENDOP_MIN},
    {"MAX", D3DBLENDOP_MAX},
    {"USEW", D3DZB_USEW},
    {"BOTHSRCALPHA", D3DBLEND_BOTHSRCALPHA},
    {"BOTHINVSRCALPHA", D3DBLEND_BOTHINVSRCALPHA},
    {"DEGREE_LINEAR", D3DDEGREE_LINEAR},
    {"DEGREE_QUADRATIC", D3DDEGREE_QUADRATIC},
    {"DEGREE_CUBIC", D3DDEGREE_CUBIC},
    {"DEGREE_QUINTIC", D3DDEGREE_QUINTIC},
};
static_assert(std::size(s_RenderStateValues) == 82);

// Operations, arguments, coordinate sources and transform flags share this table, hence the prefix
// on "TF_DISABLE": in Direct3D 9 it is 0, whereas "DISABLE" is the operation D3DTOP_DISABLE, 1.
// Some rows are modifier bits that mean something only together with another value, such as
// COMPLEMENT (0x10) on TEXTURE (2), which makes 0x12. A look-up resolves one word at a time, so
// combining them is up to the caller.
const ValueName s_TextureStageValues[] = {
    {"FALSE", 0},
    {"TRUE", 1},
    {"DISABLE", D3DTOP_DISABLE},
    {"SELECTARG1", D3DTOP_SELECTARG1},
    {"SELECTARG2", D3DTOP_SELECTARG2},
    {"MODULATE", D3DTOP_MODULATE},
    {"MODULATE2X", D3DTOP_MODULATE2X},
    {"MODULATE4X", D3DTOP_MODULATE4X},
    {"ADD", D3DTOP_ADD},
    {"TOP_ADD", D3DTOP_ADD},
    {"ADDSIGNED", D3DTOP_ADDSIGNED},
    {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X},
    {"SUBTRACT", D3DTOP_SUBTRACT},
    {"TOP_SUBTRACT", D3DTOP_SUBTRACT},
    {"ADDSMOOTH", D3DTOP_ADDSMOOTH},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA},
    {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA},
    {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM},
    {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA},
    {"PREMODULATE", D3DTOP_PREMODULATE},
    {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR},
    {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA},
    {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
    {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
    {"BUMPENVMAP", D3DTOP_BUMPENVMAP},
    {"BUMPENVMAPLUMINANCE", D3DTOP_BUMPENVMAPLUMINANCE},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3},
    {"MULTIPLYADD", D3DTOP_MULTIPLYADD},
    {"LERP", D3DTOP_LERP},
    {"SELECTMASK", D3DTA_SELECTMASK},
    {"DIFFUSE", D3DTA_DIFFUSE},
    {"CURRENT", D3DTA_CURRENT},
    {"TEXTURE", D3DTA_TEXTURE},
    {"TFACTOR", D3DTA_TFACTOR},
    {"SPECULAR", D3DTA_SPECULAR},
    {"TEMP", D3DTA_TEMP},
    {"CONSTANT", D3DTA_CONSTANT},
    {"COMPLEMENT", D3DTA_COMPLEMENT},
    {"ALPHAREPLICATE", D3DTA_ALPHAREPLICATE},
    {"PASSTHRU", D3DTSS_TCI_PASSTHRU},
    {"CAMERASPACENORMAL", D3DTSS_TCI_CAMERASPACENORMAL},
    {"CAMERASPACEPOSITION", D3DTSS_TCI_CAMERASPACEPOSITION},
    {"CAMERASPACEREFLECTIONVECTOR", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR},
    {"SPHEREMAP", D3DTSS_TCI_SPHEREMAP},
    {"TF_DISABLE", D3DTTFF_DISABLE},
    {"COUNT1", D3DTTFF_COUNT1},
    {"COUNT2", D3DTTFF_COUNT2},
    {"COUNT3", D3DTTFF_COUNT3},
    {"COUNT4", D3DTTFF_COUNT4},
    {"PROJECTED", D3DTTFF_PROJECTED},
};
static_assert(std::size(s_TextureStageValues) == 51);

// Kept apart from the render-state values because the words collide: "POINT" is a filter here and
// a fill mode there, and "NONE" is D3DTEXF_NONE here but D3DCULL_NONE there.
const ValueName s_SamplerValues[] = {
    {"FALSE", 0},
    {"TRUE", 1},
    {"WRAP", D3DTADDRESS_WRAP},
    {"MIRROR", D3DTADDRESS_MIRROR},
    {"CLAMP", D3DTADDRESS_CLAMP},
    {"BORDER", D3DTADDRESS_BORDER},
    {"MIRRORONCE", D3DTADDRESS_MIRRORONCE},
    {"NONE", D3DTEXF_NONE},
    {"POINT", D3DTEXF_POINT},
    {"LINEAR", D3DTEXF_LINEAR},
    {"ANISOTROPIC", D3DTEXF_ANISOTROPIC},
    {"PYRAMIDALQUAD", D3DTEXF_PYRAMIDALQUAD},
    {"GAUSSIANQUAD", D3DTEXF_GAUSSIANQUAD},
    {"CUSTOM", D3DTEXF_CUSTOM},
};
static_assert(std::size(s_SamplerValues) == 14);

// The kinds come from two classes, Pass and Parser, yet fill the same column of the table below,
// so their values must stay distinct from one another.
constexpr uint8_t MAT = Pass::DSTATE_PARAM_MATERIAL;
constexpr uint8_t OBJ = Pass::DSTATE_PARAM_OBJECT;
constexpr uint8_t LPOS = Parser::REF_LIGHT_POSITION;
constexpr uint8_t LDIF = Parser::REF_LIGHT_DIFFUSE;
constexpr uint8_t LSPE = Parser::REF_LIGHT_SPECULAR;
constexpr uint8_t LATT = Parser::REF_LIGHT_ATTENUATION;

// Each row pairs a name with a kind and an index within that kind. The form without a number is a
// second spelling of index 0: "Light_Diffuse" and "Light0_Diffuse" both give LDIF, 0. Indices run
// from 0 to 3 for materials, 0 to 7 for objects and 0 to 4 for lights, so "Light5_Position" is not
// found.
const ConstantName s_BuiltinConstants[] = {
    {"MaterialConstant", MAT, 0},     {"MaterialConstant_0", MAT, 0},   {"MaterialConstant_1", MAT, 1},
    {"MaterialConstant_2", MAT, 2},   {"MaterialConstant_3", MAT, 3},   {"ObjectConstant", OBJ, 0},
    {"ObjectConstant_0", OBJ, 0},     {"ObjectConstant_1", OBJ, 1},     {"ObjectConstant_2", OBJ, 2},
    {"ObjectConstant_3", OBJ, 3},     {"ObjectConstant_4", OBJ, 4},     {"ObjectConstant_5", OBJ, 5},
    {"ObjectConstant_6", OBJ, 6},     {"ObjectConstant_7", OBJ, 7},     {"Light_Position", LPOS, 0},
    {"Light0_Position", LPOS, 0},     {"Light1_Position", LPOS, 1},     {"Light2_Position", LPOS, 2},
    {"Light3_Position", LPOS, 3},     {"Light4_Position", LPOS, 4},     {"Light_Diffuse", LDIF, 0},
    {"Light0_Diffuse", LDIF, 0},      {"Light1_Diffuse", LDIF, 1},      {"Light2_Diffuse", LDIF, 2},
    {"Light3_Diffuse", LDIF, 3},      {"Light4_Diffuse", LDIF, 4},      {"Light_Specular", LSPE, 0},
    {"Light0_Specular", LSPE, 0},     {"Light1_Specular", LSPE, 1},     {"Light2_Specular", LSPE, 2},
    {"Light3_Specular", LSPE, 3},     {"Light4_Specular", LSPE, 4},     {"Light_Attenuation", LATT, 0},
    {"Light0_Attenuation", LATT, 0},  {"Light1_Attenuation", LATT, 1},  {"Light2_Attenuation", LATT, 2},
    {"Light3_Attenuation", LATT, 3},  {"Light4_Attenuation", LATT, 4},
};
static_assert(std::size(s_BuiltinConstants) == 38);

// Pixel and vertex features have separate tables because words such as "fog", "bump" and
// "specular" occur in both and stand for a PSK_ value here and a VSK_ value there.
const FeatureName s_PixelFeatures[] = {
    {"specmask", PSK_SPECULARMASK_ENABLED}, {"ambient", PSK_AMBIENT_ENABLED},
    {"diffuse", PSK_DIFFUSE_ENABLED},       {"shadows", PSK_SHADOWS_ENABLED},
    {"lights", PSK_LIGHTS_ENABLED},         {"detail", PSK_DETAIL_ENABLED},
    {"lightmap", PSK_LIGHTMAP_ENABLED},     {"rimlight", PSK_RIMLIGHT_ENABLED},
    {"bump", PSK_BUMP_ENABLED},             {"ambientcube", PSK_AMBIENT_CUBE},
    {"specular", PSK_SPECULAR_ENABLED},     {"parallax", PSK_PARALLAX_ENABLED},
    {"debugasm", PSK_NO_MACRO},             {"fog", PSK_FOG_ENABLED},
    {"emissive", PSK_EMISSIVECOLOR_ENABLED}, {"alphatest", PSK_ALPHATEST_ENABLED},
};

const FeatureName s_VertexFeatures[] = {
    {"fog", VSK_FOG_ENABLED},          {"lighting", VSK_LIGHTING_ENABLED},
    {"vcolors", VSK_VERTEX_COLORS_ENABLED}, {"specular", VSK_SPECULAR_ENABLED},
    {"batched", VSK_BATCHING_ENABLED}, {"deform", VSK_DEFORM_ENABLED},
    {"intensity", VSK_INTENSITY_ENABLED}, {"noambient", VSK_AMBIENT_OFF},
    {"ambientcube", VSK_AMBIENT_CUBE}, {"sharmonics", VSK_SPHERICAL_HARMONICS},
    {"bump", VSK_BUMP_ENABLED},        {"shadows", VSK_SHADOWS_ENABLED},
    {"parallax", VSK_PARALLAX_ENABLED},
};

// Folds a to z only and returns digits, underscores and bytes above 127 unchanged, whatever the
// locale. NameBucket and EqualsNoCase must fold alike; otherwise a name could equal a row and
// still be sought in the wrong bucket.
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        if (Upper(*a) != Upper(*b))
            return false;
    }
    // The loop stops at the end of the shorter string, so the names are equal only if both end
    // here. For "WRAP1" and "WRAP10" five characters match, then the terminator meets '0' and the
    // result is false.
    return *a == *b;
}

// A table searched through 16 buckets, each keeping its names in table order.
template <class Row> class HashedNames
{
public:
    // Keeps pointers to the rows and copies nothing, so the array passed in must outlive this
    // object. The static tables of this file do.
    template <size_t N> explicit HashedNames(const Row (&rows)[N])
    {
        for (const Row& r : rows)
            m_Buckets[NameBucket(r.Name)].push_back(&r);
    }
    const Row* Find(const char* name) const
    {
        if (name == nullptr)
            return nullptr;
        // Different names can share a bucket, so the full comparison is still needed: "ONE" and
        // "NONE" both fall into bucket 10. If a name were listed twice, the row nearer the top of
        // the table would be returned, as in FindLinear.
        for (const Row* r : m_Buckets[NameBucket(name)])
        {
            if (EqualsNoCase(r->Name, name))
                return r;
        }
        return nullptr;
    }

private:
    std::vector<const Row*> m_Buckets[16];
};

// Built once per process, at the first look-up.
const HashedNames<StateName>& RenderStateNameTable()
{
    // The language runs this initialiser once even if several threads make the first call
    // together, and the later callers wait until the table is complete. Nothing changes it
    // afterwards.
    static const HashedNames<StateName> table(s_RenderStateNames);
    return table;
}
const HashedNames<ValueName>& RenderStateValueTable()
{
    static const HashedNames<ValueName> table(s_RenderStateValues);
    return table;
}
const HashedNames<ValueName>& TextureStageValueTable()
{
    static const HashedNames<ValueName> table(s_TextureStageValues);
    return table;
}

// Compares row by row and returns the first match, or null for a null or unknown name. With noCase
// false the spelling must agree exactly, so "Fog" does not find "fog".
template <class Row, size_t N> const Row* FindLinear(const Row (&rows)[N], const char* name, bool noCase)
{
    if (name == nullptr)
        return nullptr;
    for (const Row& r : rows)
    {
        if (noCase ? EqualsNoCase(r.Name, name) : std::strcmp(r.Name, name) == 0)
            return &r;
    }
    return nullptr;
}

// Turns a row or null into the result of the value look-ups. Callers must test the return value
// and not the number, because 0 is a valid result ("FALSE"). On a miss the variable keeps what it
// held.
bool Value(const ValueName* row, uint32_t& value)
{
    if (row == nullptr)
        return false;
    value = row->Value;
    return true;
}

} // namespace

// Bucket 0 to 15 of a name, the same for any ASCII case. The name must not be null;
// HashedNames::Find checks that before calling. An empty name gives 0.
uint32_t NameBucket(const char* name)
{
    uint8_t sum = 0;
    // Weights each character by its position counted from 1, so the order of letters counts: "CW"
    // is 67 + 2 * 87 = 241, bucket 1, while "WC" is 87 + 2 * 67 = 221, bucket 13. Cutting the sum
    // to eight bits loses nothing, since only the low four bits are used. The cast of the
    // character to uint8_t keeps bytes above 127 from turning negative where char is signed.
    for (uint32_t i = 0; name[i] != '\0'; ++i)
        sum = uint8_t(sum + uint8_t((i + 1) * uint8_t(Upper(name[i]))));
    return sum & 15u;
}

NameTable GetRenderStateNames()
{
    return {s_RenderStateNames, uint32_t(std::size(s_RenderStateNames))};
}
NameTable GetTextureStageStateNames()
{
    return {s_TextureStageStateNames, uint32_t(std::size(s_TextureStageStateNames))};
}
NameTable GetSamplerStateNames()
{
    return {s_SamplerStateNames, uint32_t(std::size(s_SamplerStateNames))};
}
// The count is of rows, not of distinct values: second spellings such as "CULL_NONE" beside "NONE"
// are included.
NameTable GetRenderStateValues()
{
    return {s_RenderStateValues, uint32_t(std::size(s_RenderStateValues))};
}
NameTable GetTextureStageValues()
{
    return {s_TextureStageValues, uint32_t(std::size(s_TextureStageValues))};
}
NameTable GetSamplerValues()
{
    return {s_SamplerValues, uint32_t(std::size(s_SamplerValues))};
}

// The row belongs to the static table, so it stays valid for the whole run and must not be freed.
const StateName* FindRenderStateName(const char* name)
{
    return RenderStateNameTable().Find(name);
}

const StateName* FindTextureStageStateName(const char* name)
{
    return FindLinear(s_TextureStageStateNames, name, true);
}

const StateName* FindSamplerStateName(const char* name)
{
    return FindLinear(s_SamplerStateNames, name, true);
}

// Only words are resolved here. Numeric text such as "5" matches no row and gives false, so a
// caller that accepts numbers has to read them itself.
bool FindRenderStateValue(const char* name, uint32_t& value)
{
    return Value(RenderStateValueTable().Find(name), value);
}

// "add" gives D3DTOP_ADD here but D3DBLENDOP_ADD from FindRenderStateValue, so the kind of state
// being set decides which of the value look-ups to call.
bool FindTextureStageValue(const char* name, uint32_t& value)
{
    return Value(TextureStageValueTable().Find(name), value);
}

bool FindSamplerValue(const char* name, uint32_t& value)
{
    return Value(FindLinear(s_SamplerValues, name, true), value);
}

// Case counts here, unlike in the state look-ups: "ObjectConstant_2" gives OBJ, 2, and
// "objectconstant_2" gives null.
const ConstantName* FindBuiltinConstant(const char* name)
{
    return FindLinear(s_BuiltinConstants, name, false);
}

// Overwrites the caller's variable with the value of this one feature and does not merge it, so a
// caller gathering several features needs a separate variable and must OR each result into its own
// mask. An unknown or null name leaves the variable as it was.
bool FindPixelFeature(const char* name, uint32_t& bit)
{
    const FeatureName* f = FindLinear(s_PixelFeatures, name, false);
    if (f != nullptr)
        bit = f->Bit;
    return f != nullptr;
}

bool FindVertexFeature(const char* name, uint32_t& bit)
{
    const FeatureName* f = FindLinear(s_VertexFeatures, name, false);
    if (f != nullptr)
        bit = f->Bit;
    return f != nullptr;
}

} // namespace Shader

} // namespace Vesk
