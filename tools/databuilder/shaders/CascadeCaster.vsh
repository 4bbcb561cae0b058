// <version: vs_2_0>
// A sun caster into a cascade's depth map: the position through the light's view and split
// projection, and its depth for the pixel program.
float4x4 TWorldViewProjection;

struct Output
{
    float4 position : POSITION;
    float2 depth : TEXCOORD0;
};

Output VS(float4 position : POSITION)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.depth = o.position.zw;
    return o;
}
