// <version: vs_2_0>
// A batched plant into a cascade's depth map: each copy's own world x light view x projection
// (four rows a copy), and its depth for the pixel program.
float4x4 TWorldViewProjection[16];

struct Output
{
    float4 position : POSITION;
    float2 depth : TEXCOORD0;
};

Output VS(float4 position : POSITION, float4 copy : BLENDINDICES)
{
    Output o;
    int4 at = (int4)(copy * 255.001953);
    o.position = mul(position, TWorldViewProjection[at.x]);
    o.depth = o.position.zw;
    return o;
}
