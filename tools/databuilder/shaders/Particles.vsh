// <version: vs_2_0>
// Particles. Every vertex of a quad carries its particle's position: billboards are expanded
// by their corner offsets in view space, so the quad always faces the camera; quads built on
// the CPU (oriented ones, or facing the camera from its position) come with offsets of 0.
// c0-c3 hold the camera's projection and c4-c7 its view, one matrix row a register (points are
// row vectors). Fog fades a particle out between the fog's start and end distance; with
// TFogParameters.z of 0 there is no fog. BUMP_ENABLED (the second pair) draws without fog.
float4 Projection[4] : register(c0);
float4 View[4] : register(c4);
#ifndef BUMP_ENABLED
float4 TFogParameters : register(c8); // start, end, 1 / (end - start), density
#endif

struct Output
{
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float4 color : COLOR0, float2 uv : TEXCOORD0, float2 corner : TEXCOORD1)
{
    Output o;
    float4 v = position.x * View[0] + position.y * View[1] + position.z * View[2] + View[3];
    v.xy = v.xy + corner;
    o.position = v.x * Projection[0] + v.y * Projection[1] + v.z * Projection[2] + v.w * Projection[3];
    float4 c = color;
#ifndef BUMP_ENABLED
    float fog = saturate((TFogParameters.y - v.z) * TFogParameters.z + step(TFogParameters.z, 0));
    c.a = c.a * fog;
#endif
    o.color = c;
    o.uv = uv;
    return o;
}
