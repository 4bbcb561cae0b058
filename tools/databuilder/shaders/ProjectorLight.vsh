// <version: vs_2_0>
// A projector's additive pass over a lit object: the position in the frame, the position in the
// projector's picture (the render manager hands the object's world times the projector's texture
// matrix as TProjectmapID1) and, for the facing, the object's normal and the direction towards the
// projector, both in the object's own space (the light stream carries the projector's reversed
// direction as a directional light).
float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;
float4 ProjectorDirection : register(c20);

struct Output
{
    float4 position : POSITION;
    float4 picture : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float3 toProjector : TEXCOORD2;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.picture = mul(position, TProjectmapID1);
    o.normal = normal;
    o.toProjector = ProjectorDirection.xyz;
    return o;
}
