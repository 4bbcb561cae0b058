// <version: vs_2_0>
// A lamp's additive pass over a lit object: the position in the frame, the direction from the
// lamp to the point in world space (for the falloff, the indirection cube and the distance) and
// the world normal. The light pass sets the lamp's world position into c21 itself: the light
// stream's object-space position does not carry every object's scale, and on a scaled wall or
// floor the distances taken from it came out wrong, so the falloff never reached its end.
float4x4 TWorldViewProjection;
float4x3 TWorld;
float4 LampWorld : register(c21); // the lamp in world space (xyz) and its radius (w)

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
    o.fromLight = mul(position, TWorld) - LampWorld.xyz;
    o.normal = mul(normal, (float3x3)TWorld);
    return o;
}
