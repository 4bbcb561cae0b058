// <version: vs_2_0>
// A lamp's caster into one cube face tile: the position through the face's camera, and the
// position seen from the lamp (the face view puts the lamp at the origin) for its distance.
float4x4 TWorldViewProjection;
float4x4 TWorldView;

struct Output
{
    float4 position : POSITION;
    float3 fromLight : TEXCOORD0;
};

Output VS(float4 position : POSITION)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.fromLight = mul(position, TWorldView).xyz;
    return o;
}
