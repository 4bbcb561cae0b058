// <version: vs_2_0>
// A lamp's additive pass over a lit object: the position in the frame, the direction from the
// lamp to the point in world space (for the falloff, the indirection cube and the distance) and
// the world normal.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 LightPosition; // the lamp's position and radius

struct Output
{
    float4 position : POSITION;
    float3 fromLight : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    float3 world = mul(position, TWorld);
    o.fromLight = world - LightPosition.xyz;
    o.normal = mul(normal, (float3x3)TWorld);
    return o;
}
