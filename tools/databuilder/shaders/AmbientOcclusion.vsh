// <version: vs_3_0>
// The ambient occlusion's quad: the texture coordinate and the noise texture's coordinate, which
// repeats every four pixels (c0.zw = the screen size / 4).
float4 Screen : register(c0);

struct Output
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float2 noise : TEXCOORD1;
};

Output VS(float4 position : POSITION, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = position + float4(Screen.xy, 0, 0) * position.w; // half a pixel left and up (c0.xy = -1 / width, 1 / height)
    o.uv = uv;
    o.noise = uv * Screen.zw;
    return o;
}
