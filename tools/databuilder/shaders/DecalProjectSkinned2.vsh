// <version: vs_2_0>
// Decals on skinned models: each vertex follows up to three bones of the decal's own palette
// (bone bytes in BLENDINDICES, the first two weights in BLENDWEIGHT, the third makes the sum
// one), then the decal's world x view x projection, whose depth range leans towards the camera.
float4x4 TWorldViewProjection;
float4x3 TBonesPalette[24];

struct Input
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 indices : BLENDINDICES;
    float2 weights : BLENDWEIGHT;
};

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};

Output VS(Input i)
{
    Output o;
    int4 bone = (int4)(i.indices * 255.001953);
    float last = 1.0 - i.weights.x - i.weights.y;
    float4x3 m = TBonesPalette[bone.x] * i.weights.x;
    m += TBonesPalette[bone.y] * i.weights.y;
    m += TBonesPalette[bone.z] * last;
    float3 p = mul(i.position, m);
    o.position = mul(float4(p, 1), TWorldViewProjection);
    o.uv = i.uv;
    return o;
}
