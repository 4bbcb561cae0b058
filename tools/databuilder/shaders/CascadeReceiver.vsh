// <version: vs_2_0>
// A sun-shadow receiver of one split: the position in the frame, the position in the split's
// shadow map (the group's shadow matrix, world x light view x tight projection x texture
// adjustment) and the distance from the camera. It shades what the object's own pass drew, so
// it takes no fog.
float4x4 TWorldViewProjection;
float4x4 TProjectmapID1;

struct Output
{
    float4 position : POSITION;
    float4 shadow : TEXCOORD0;
    float distance : TEXCOORD1;
    float fog : FOG;
};

Output VS(float4 position : POSITION)
{
    Output o;
    o.position = mul(position, TWorldViewProjection);
    o.shadow = mul(position, TProjectmapID1);
    o.distance = o.position.w;
    o.fog = 1.0;
    return o;
}
