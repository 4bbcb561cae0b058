// <version: vs_2_0>
// The default vertex program of the world renderer. Its features come from the vertex key:
// lights (NUM_DIRLIGHTS, NUM_POINTLIGHTS), fog, vertex colours, skinning with SKIN_BONES
// bones per vertex from a palette of BONES_PALETTE_SIZE, and NUM_TEXCOORDS texture sets.

#ifndef NUM_TEXCOORDS
#define NUM_TEXCOORDS 1
#endif
#ifndef NUM_DIRLIGHTS
#define NUM_DIRLIGHTS 0
#endif
#ifndef NUM_POINTLIGHTS
#define NUM_POINTLIGHTS 0
#endif
#ifndef BONES_PALETTE_SIZE
#define BONES_PALETTE_SIZE 20
#endif

float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 TCameraWorldPos;
float4 TFogParameters;   // start, end, 1 / (end - start), density
float4 TAmbientColor;
float4 TDiffuseColor;
float4x3 TBonesPalette[BONES_PALETTE_SIZE];

// Light streams: directions (directional lights) or positions (point lights) in world space,
// colours, and for point lights the attenuation (1 / range in x).
float4 LightDirections[NUM_DIRLIGHTS + 1];
float4 LightDirColors[NUM_DIRLIGHTS + 1];
float4 LightPositions[NUM_POINTLIGHTS + 1];
float4 LightPointColors[NUM_POINTLIGHTS + 1];
float4 LightAttenuation[NUM_POINTLIGHTS + 1];
float4 MatSpecularPower;  // power in x

struct Input
{
    float4 position : POSITION;
    float3 normal : NORMAL;
#ifdef VERTEX_COLORS_ENABLED
    float4 color : COLOR0;
#endif
#ifdef SKIN_BONES
    float4 weights : BLENDWEIGHT;
    float4 indices : BLENDINDICES;
#endif
#if NUM_TEXCOORDS > 0
    float2 uv0 : TEXCOORD0;
#endif
#if NUM_TEXCOORDS > 1
    float2 uv1 : TEXCOORD1;
#endif
};

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
#ifdef SPECULAR_ENABLED
    float4 specular : COLOR1;
#endif
#if NUM_TEXCOORDS > 0
    float2 uv0 : TEXCOORD0;
#endif
#if NUM_TEXCOORDS > 1
    float2 uv1 : TEXCOORD1;
#endif
#ifdef FOG_ENABLED
    float fog : FOG;
#endif
};

#ifdef SKIN_BONES
// The blended bone matrix of the vertex's SKIN_BONES influences; the last weight makes the
// sum one. The palette word packs the slots as a colour (slot 0 red, 1 green, 2 blue, 3 alpha),
// so the colour element reads them in order.
float4x3 Skin(float4 weights, float4 indices)
{
    int4 bone = (int4)(indices * 255.001953);
    float last = 1.0;
    float4x3 m = 0;
    [unroll] for (int i = 0; i < SKIN_BONES - 1; i++)
    {
        m += TBonesPalette[bone[i]] * weights[i];
        last -= weights[i];
    }
    m += TBonesPalette[bone[SKIN_BONES - 1]] * last;
    return m;
}
#endif

void Light(float3 n, float3 toLight, float3 toEye, float4 color, inout float3 diffuse, inout float3 specular)
{
    float d = saturate(dot(n, toLight));
    diffuse += color.rgb * d;
#ifdef SPECULAR_ENABLED
    float3 h = normalize(toLight + toEye);
    specular += color.rgb * pow(saturate(dot(n, h)), MatSpecularPower.x) * (d > 0);
#endif
}

Output VS(Input v)
{
    Output o;
    float4 position = v.position;
    float3 normal = v.normal;
#ifdef SKIN_BONES
    float4x3 bones = Skin(v.weights, v.indices);
    position = float4(mul(v.position, bones), 1);
    normal = mul(v.normal, (float3x3)bones);
#endif
    o.position = mul(position, TWorldViewProjection);
    float3 world = mul(position, TWorld);
    float3 n = normalize(mul(normal, (float3x3)TWorld));
    float3 toEye = normalize(TCameraWorldPos.xyz - world);

    float3 diffuse = 0;
    float3 specular = 0;
#ifdef AMBIENT_ENABLED
    diffuse = TAmbientColor.rgb;
#endif
#ifdef LIGHTING_ENABLED
    [unroll] for (int d = 0; d < NUM_DIRLIGHTS; d++)
        Light(n, -LightDirections[d].xyz, toEye, LightDirColors[d], diffuse, specular);
    [unroll] for (int p = 0; p < NUM_POINTLIGHTS; p++)
    {
        float3 delta = LightPositions[p].xyz - world;
        float distance = length(delta);
        float fade = saturate(1 - distance * LightAttenuation[p].x);
        Light(n, delta / distance, toEye, LightPointColors[p] * fade, diffuse, specular);
    }
#else
    diffuse = 1;
#endif
    o.diffuse = float4(diffuse, 1) * TDiffuseColor;
#ifdef VERTEX_COLORS_ENABLED
    o.diffuse *= v.color;
#endif
#ifdef SPECULAR_ENABLED
    o.specular = float4(specular, 0);
#endif
#if NUM_TEXCOORDS > 0
    o.uv0 = v.uv0;
#endif
#if NUM_TEXCOORDS > 1
    o.uv1 = v.uv1;
#endif
#ifdef FOG_ENABLED
    float eyeDistance = length(TCameraWorldPos.xyz - world);
    o.fog = saturate((TFogParameters.y - eyeDistance) * TFogParameters.z);
#endif
    return o;
}
