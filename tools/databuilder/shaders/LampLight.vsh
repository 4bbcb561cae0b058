// <version: vs_2_0>
// A lamp's additive pass over a lit object: the position in the frame, the direction from the
// lamp to the point in world space (for the falloff, the indirection cube and the distance) and
// the world normal. The light pass hands the lamp's position in the object's own space, so the
// difference is taken there and turned into world space with the object's rotation.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 LightPosition : register(c20); // the lamp, in the object's space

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
    o.fromLight = mul(position.xyz - LightPosition.xyz, (float3x3)TWorld);
    o.normal = mul(normal, (float3x3)TWorld);
    return o;
}
