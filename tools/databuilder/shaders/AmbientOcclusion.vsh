// <version: vs_3_0>
// The ambient occlusion's quad: the texture coordinate and the view ray of the corner (c0 holds
// the half extents of the far plane).
float4 FarPlane : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 ray : TEXCOORD1;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position;
    o.uv = uv;
    o.ray = float3(position.x * FarPlane.x, position.y * FarPlane.y, 1.0);
    return o;
}
