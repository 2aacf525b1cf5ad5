shared float4x4 mWorld : WORLD;
shared float4 vLightPos[4];
float4x3 aBone[2] = {1,0,0, 0,1,0, 0,0,1, 0,0,0, 2,0,0, 0,2,0, 0,0,2, 1,2,3};
bool bFlag = true;
int TexMainMinFilter = 2;
float TexMainMipBias = -0.5f;
int3 iv = {1, -2, 0x10};
texture TexMain;
shared texture ShadowMapSplit0;
textureCUBE envMap;
sampler sMain { Texture = TexMain; MinFilter = TexMainMinFilter; MagFilter = POINT; AddressU = CLAMP;
                MipMapLodBias = TexMainMipBias; };
samplerCUBE sEnv { Texture = envMap; }
glsl common { /* { */ vec4 tint(vec4 c) { return c; } }
glsl vs { void main() { gl_Position = d3dPosition(mWorld * d3d_Position); } }
glsl fs { out vec4 colour; void main() { colour = tint(texture(sMain, vec2(0.5))); d3dAlphaTest(colour.a); } }
technique Plain { pass { vertex = vs; fragment = common, fs; } }
technique Two { pass first { vertex = vs; fragment = common, fs; } pass second { vertex = vs; fragment = common, fs; } }
techniques T (0x1, 0x41, 0x10041) { pass { vertex = vs; fragment = common, fs; } }
