// <version: vs_2_0>
// A shadow projector's lit pass: as the plain projector's, and the position in the projector's
// depth map (TProjectmapID2: the texture matrix onto the map's square of the shadow target).
float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;
float4x4 TProjectmapID2;
float4 ProjectorDirection : register(c20);

struct Output
{
    float4 position : POSITION;
    float4 picture : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float3 toProjector : TEXCOORD2;
    float4 map : TEXCOORD3;
};

Output VS(float4 position : POSITION, float3 normal : NORMAL)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.picture = mul(position, TProjectmapID1);
    o.normal = normal;
    o.toProjector = ProjectorDirection.xyz;
    o.map = mul(position, TProjectmapID2);
    return o;
}
