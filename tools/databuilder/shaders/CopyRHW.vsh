// <version: vs_2_0>
// The UI's vertices: positions in back-buffer pixels (y downwards) to clip space, with
// c0 = (back-buffer width, back-buffer height, 0.5, 2.0); colour and texture coordinates pass.
float4 ScreenSize : register(c0);

struct Output
{
    float4 position : POSITION;
    float4 diffuse : COLOR0;
    float2 uv : TEXCOORD0;
};

Output VS(float4 position : POSITION, float4 diffuse : COLOR0, float2 uv : TEXCOORD0)
{
    Output o;
    float2 unit = position.xy / ScreenSize.xy;
    o.position = float4((unit.x - ScreenSize.z) * ScreenSize.w, (ScreenSize.z - unit.y) * ScreenSize.w,
                        position.z, 1);
    o.diffuse = diffuse;
    o.uv = uv;
    return o;
}
