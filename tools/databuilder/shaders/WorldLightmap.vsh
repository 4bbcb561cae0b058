// <version: vs_2_0>
// A lightmapped wall: its colour (the object's ambient term, as the plain walls have it), the
// light around it (from the object's ambient cube by the facing of the surface, or else a little
// by the facing alone), the picture's coordinates (channel 0) and the lightmap's (channel 1), with
// the distance fog.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 TCameraWorldPos;
float4 TFogParameters; // start, end, 1 / (end - start), density
float4 TAmbientColor;
#ifdef AMBIENT_CUBE
float4 TAmbientCube[6]; // +x, -x, +y, -y, +z, -z
#endif

struct Output
{
    float4 position : POSITION;
    float4 ambient : COLOR0;
    float4 surface : COLOR1;
    float2 uv0 : TEXCOORD0;
    float2 uv1 : TEXCOORD1;
    float fog : FOG;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL, float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float3 world = mul(position, TWorld);
    float3 n = normalize(mul(normal, (float3x3)TWorld));
#ifdef AMBIENT_CUBE
    // Each axis's colour on its side, weighted by the squared normal.
    float3 sq = n * n;
    float3 x = lerp(TAmbientCube[1].rgb, TAmbientCube[0].rgb, step(0.0, n.x));
    float3 y = lerp(TAmbientCube[3].rgb, TAmbientCube[2].rgb, step(0.0, n.y));
    float3 z = lerp(TAmbientCube[5].rgb, TAmbientCube[4].rgb, step(0.0, n.z));
    float3 around = sq.x * x + sq.y * y + sq.z * z;
#else
    float3 around = 0.2 + 0.1 * dot(n, float3(0.25, 0.85, 0.45));
#endif
    o.ambient = float4(around, 1.0);
    o.surface = TAmbientColor;
    o.uv0 = uv0;
    o.uv1 = uv1;
    float eyeDistance = length(TCameraWorldPos.xyz - world);
    o.fog = saturate((TFogParameters.y - eyeDistance) * TFogParameters.z);
    return o;
}
