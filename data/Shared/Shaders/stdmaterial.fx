// The standard-material effect, "[SHARED]\SHADERS\STDMATERIAL.FX.PRD": every standard
// material draws with one technique of the family below, named "T" and the material's
// normalised feature flags in hexadecimal. The first technique (key 0, the material
// colour alone) is the one a feature set without its own technique falls back to. One
// GLSL source serves the family, switched on FEATURES.
//
// Feature bits used here: Tex 0x1, SecondaryTex 0x2, SecondaryBlendTex 0x4,
// SecondaryBlendVertexAlpha 0x8, SecondaryBlendMaterialAlpha 0x10, Lighting 0x20,
// VertexColor 0x40, VertexAmbient 0x80, LightMap 0x100, ReflectionTex 0x200,
// ReflectionFull 0x400, ReflectionMainIntensity 0x800, ReflectionGlossIntensity 0x1000,
// BumpMap 0x2000, SpecularLighting 0x4000, SpecularGlossMap 0x8000, TexAlpha 0x10000,
// MaskTex 0x20000, TextureAnimation 0x40000, Skinning 0x80000. Lighting works in object
// space: the effect manager sends the eye and the lights through the inverse world.
// Distances (fog, the scene depth) are measured in world units: an object-space length
// would shrink with the object's scale.
//
// Skinning: the vertex (position code 0xC) carries three blend weights w0..w2 and a word
// of four byte-sized bone indices i0..i3; the fourth weight is 1 - w0 - w1 - w2. The
// position and normal are the weighted sums of p x aBone[ik] (the normal without the
// translation) before anything else reads them. The palette holds 64 bones: 64 x 12 =
// 768 of the 1024 vertex uniform components GL 3.3 guarantees, so a subset of a skin
// has at most 64 bones.
//
// uv is the vertex's first texture-coordinate set (plus vTC0Offset under
// TextureAnimation only), uv1 its second. The colour of a pixel, in order:
//
//   c      = vMaterialDiffuse
//   Tex:             t = TexMain(uv)
//     SecondaryTex:  t = mix(t, TexSecondary(uv), b), the blend b being
//                    TexBlend(uv1).a (SecondaryBlendTex), the vertex colour's alpha
//                    (SecondaryBlendVertexAlpha) or vMaterialDiffuse.a
//                    (SecondaryBlendMaterialAlpha, which then leaves c.a = t.a)
//                    c *= t                            (colour and alpha)
//   TexAlpha:        c.a *= TexMain(uv).a              (without Tex)
//   MaskTex:         c.a *= TexMask(uv).a
//   VertexColor:     c *= vertex colour
//   N      = the vertex normal; BumpMap: with the tangent T = dP/dt (the direction in
//            which the second coordinate t grows) made normal to N and S = T x N,
//            m = TexBump(uv).xyz * 2 - 1 and N = normalize(m.x S + m.y T + m.z N)
//   light  = 1
//   VertexAmbient:   light = vertex colour (rgb)       (the baked ambient)
//   LightMap:        light *= TexLightMap(uv1).rgb     (baked light)
//   Lighting:        light = ambient + sum over the four lights of
//                            vLightCol * max(N.L, 0) * attenuation
//                    ambient = the baked light above when VertexAmbient or LightMap,
//                    else vAmbientCol
//                    directional light (vLightAtten.w 0): L = -vLightDir, attenuation
//                    vLightAtten.x (1 for a light, 0 for an empty slot);
//                    point light (w 1): L = vLightPos - p, attenuation
//                    1 / (A0 + A1 d + A2 d^2) with d = |vLightPos - p|
//                    Shadows (bShadowMapping): the first light's term is multiplied by
//                    the shadow factor s below
//                    Projected light (b_projected_light): + the projected term below
//                    times max(Nw.L, 0), Nw the normal in world space and L =
//                    -vProjectedLightDir
//   c.rgb *= light
//   SpecularLighting: s = vMaterialSpecular * sum vLightCol * att * max(N.H, 0)^16,
//                    H = normalize(L + V), V towards vEyePos
//     SpecularGlossMap: s *= TexGloss(uv).rgb
//                    c.rgb += s
//   ReflectionTex:   c.rgb += TexReflection(R) * k, TexReflection a cube map looked up
//                    by R = the eye ray p - vEyePos reflected about N, turned into
//                    world space by mWorld; k = 1 (ReflectionFull), TexMain(uv).a
//                    (ReflectionMainIntensity) or TexGloss(uv).a (ReflectionGlossIntensity)
//   c = c * vFinalColorMul + vFinalColorAdd
//   e      = |mWorld (p - vEyePos)|                   (the eye distance in world units)
//   fog    = clamp((e - fFogStart) * fFogFactor, 0, 1) * vFogColor.a
//   c.rgb  = mix(c.rgb, vFogColor.rgb, fog)           (vFogColor.a 0: no fog)
//
// The second output (colour target 1, the after-effects' depth target, R32F) receives the
// scene depth in its red channel: the eye distance e. The depth-of-field effect forms
// fNearA, fNearB, fFarA and fFarB in these units (see depthoffield.fx). The device binds
// that target only while the colour target has its size; without it the output goes
// nowhere.
//
// Shadow factor (variance shadow maps, two splits). With w = mWorld x p the world point and
// d = |mWorld (p - vEyePos)| the view distance in world units, split i gives q = ShadowMatrixArray[i] x w (texture
// coordinates and light depth z); its map holds the moments m1, m2 (16-bit fixed point in
// r, g and b, a: see VarianceShadowMap.fx):
//   var    = max(m2 - m1^2, 0.00002)
//   p      = 1 when z <= m1, else var / (var + (z - m1)^2)
//   p'     = saturate(p x vShadowConst.w + vShadowConst.z)   (bleeding cut)
//   t      = saturate(d x vShadowConst.y + vShadowConst.x)   (0 at split 1's near, 1 at
//            split 0's far)
//   s      = mix(p'(split 0), p'(split 1), t)
//
// Projected light (a light that casts an image, such as a flashlight's beam). Its matrix
// takes the object point into the light's texture space: q = mProjectedLight x p, the
// world matrix, the light's view and projection and the texture bias in one. With
// t = q.xy / q.w and z = q.z / q.w (0 at the light's near plane, below 1 at its far), a
// point lights only when q.w > 0 and t and z lie in [0, 1]:
//   shadow = 0 when z > 1 - shadowmap(t).r + 0.002, else 1. The depth pass leaves 1 - z
//            of the nearest caster in the map's red channel, so a cleared map (0), or none
//            bound, casts nothing.
//   a      = clamp((q.w - fProjLightNear) / (fProjLightFar - fProjLightNear), 0, 1), the
//            place along the beam
//   term   = vProjectedLightClr x projectedlight(t) x falloff(a, 0.5) x shadow
// The fall-off texture fades the beam along its length (u 0 at the near distance, 1 at
// the far); without one the light gives nothing, as without its image.

shared float4x4 mWorld;
shared float4x4 mOTP;
shared float4 vEyePos;
shared float4 vEyeDir;
shared float4 vMaterialDiffuse = {1, 1, 1, 1};
shared float4 vMaterialEmmissive;
shared float4 vMaterialSpecular = {1, 1, 1, 1};
shared float4 vFinalColorMul = {1, 1, 1, 1};
shared float4 vFinalColorAdd;
shared float2 vTC0Offset;
shared float4 vLightPos[4];
shared float4 vLightDir[4];
shared float4 vLightAtten[4];
shared float4 vLightCol[4];
shared float4 vAmbientCol;
shared float4x3 aBone[64];
shared float4 vFogColor;
shared float fFogStart;
shared float fFogFactor;
shared bool bShadowMapping = false;
shared float4x4 ShadowMatrixArray[2];
shared texture ShadowMapSplit0;
shared texture ShadowMapSplit1;
shared float4 vShadowConst;

// The eight texture slots, each with its filter, address and bias parameters (filters
// and addresses take the sampler-state constants: POINT 1, LINEAR 2; WRAP 1, CLAMP 3).
texture TexMain;
int TexMainMinFilter = 2;
int TexMainMagFilter = 2;
float TexMainMipBias;
int TexMainAddressU = 1;
int TexMainAddressV = 1;
texture TexSecondary;
int TexSecondaryMinFilter = 2;
int TexSecondaryMagFilter = 2;
float TexSecondaryMipBias;
int TexSecondaryAddressU = 1;
int TexSecondaryAddressV = 1;
texture TexBlend;
int TexBlendMinFilter = 2;
int TexBlendMagFilter = 2;
float TexBlendMipBias;
int TexBlendAddressU = 1;
int TexBlendAddressV = 1;
texture TexReflection;
int TexReflectionMinFilter = 2;
int TexReflectionMagFilter = 2;
float TexReflectionMipBias;
int TexReflectionAddressU = 1;
int TexReflectionAddressV = 1;
texture TexGloss;
int TexGlossMinFilter = 2;
int TexGlossMagFilter = 2;
float TexGlossMipBias;
int TexGlossAddressU = 1;
int TexGlossAddressV = 1;
texture TexBump;
int TexBumpMinFilter = 2;
int TexBumpMagFilter = 2;
float TexBumpMipBias;
int TexBumpAddressU = 1;
int TexBumpAddressV = 1;
texture TexLightMap;
int TexLightMapMinFilter = 2;
int TexLightMapMagFilter = 2;
float TexLightMapMipBias;
int TexLightMapAddressU = 1;
int TexLightMapAddressV = 1;
texture TexMask;
int TexMaskMinFilter = 2;
int TexMaskMagFilter = 2;
float TexMaskMipBias;
int TexMaskAddressU = 1;
int TexMaskAddressV = 1;

// The projected light every standard material is given.
texture projectedlight;
texture shadowmap;
texture falloff;
bool b_projected_light = false;
float4x4 mProjectedLight;
float4 vProjectedLightDir;
float fProjLightNear;
float fProjLightFar;
float4 vProjectedLightClr;

sampler sMain {
    Texture = TexMain;
    MinFilter = TexMainMinFilter;
    MagFilter = TexMainMagFilter;
    MipFilter = LINEAR;
    AddressU = TexMainAddressU;
    AddressV = TexMainAddressV;
    MipMapLodBias = TexMainMipBias;
}

sampler sSecondary {
    Texture = TexSecondary;
    MinFilter = TexSecondaryMinFilter;
    MagFilter = TexSecondaryMagFilter;
    MipFilter = LINEAR;
    AddressU = TexSecondaryAddressU;
    AddressV = TexSecondaryAddressV;
    MipMapLodBias = TexSecondaryMipBias;
}

sampler sBlend {
    Texture = TexBlend;
    MinFilter = TexBlendMinFilter;
    MagFilter = TexBlendMagFilter;
    MipFilter = LINEAR;
    AddressU = TexBlendAddressU;
    AddressV = TexBlendAddressV;
    MipMapLodBias = TexBlendMipBias;
}

samplerCUBE sReflection {
    Texture = TexReflection;
    MinFilter = TexReflectionMinFilter;
    MagFilter = TexReflectionMagFilter;
    MipFilter = LINEAR;
    MipMapLodBias = TexReflectionMipBias;
}

sampler sGloss {
    Texture = TexGloss;
    MinFilter = TexGlossMinFilter;
    MagFilter = TexGlossMagFilter;
    MipFilter = LINEAR;
    AddressU = TexGlossAddressU;
    AddressV = TexGlossAddressV;
    MipMapLodBias = TexGlossMipBias;
}

sampler sBump {
    Texture = TexBump;
    MinFilter = TexBumpMinFilter;
    MagFilter = TexBumpMagFilter;
    MipFilter = LINEAR;
    AddressU = TexBumpAddressU;
    AddressV = TexBumpAddressV;
    MipMapLodBias = TexBumpMipBias;
}

sampler sLightMap {
    Texture = TexLightMap;
    MinFilter = TexLightMapMinFilter;
    MagFilter = TexLightMapMagFilter;
    MipFilter = LINEAR;
    AddressU = TexLightMapAddressU;
    AddressV = TexLightMapAddressV;
    MipMapLodBias = TexLightMapMipBias;
}

sampler sShadow0 {
    Texture = ShadowMapSplit0;
    MinFilter = POINT;
    MagFilter = POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
}
sampler sShadow1 {
    Texture = ShadowMapSplit1;
    MinFilter = POINT;
    MagFilter = POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
}
sampler sMask {
    Texture = TexMask;
    MinFilter = TexMaskMinFilter;
    MagFilter = TexMaskMagFilter;
    MipFilter = LINEAR;
    AddressU = TexMaskAddressU;
    AddressV = TexMaskAddressV;
    MipMapLodBias = TexMaskMipBias;
}
sampler sProjected {
    Texture = projectedlight;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}
sampler sProjectedShadow {
    Texture = shadowmap;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}
sampler sFalloff {
    Texture = falloff;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
    AddressU = CLAMP;
    AddressV = CLAMP;
}

glsl features {
    const uint kTex = 0x1u;
    const uint kSecondaryTex = 0x2u;
    const uint kSecondaryBlendTex = 0x4u;
    const uint kSecondaryBlendVertexAlpha = 0x8u;
    const uint kSecondaryBlendMaterialAlpha = 0x10u;
    const uint kLighting = 0x20u;
    const uint kVertexColor = 0x40u;
    const uint kVertexAmbient = 0x80u;
    const uint kLightMap = 0x100u;
    const uint kReflectionTex = 0x200u;
    const uint kReflectionFull = 0x400u;
    const uint kReflectionMainIntensity = 0x800u;
    const uint kBumpMap = 0x2000u;
    const uint kSpecularLighting = 0x4000u;
    const uint kSpecularGlossMap = 0x8000u;
    const uint kTexAlpha = 0x10000u;
    const uint kMaskTex = 0x20000u;
    const uint kTextureAnimation = 0x40000u;
    const uint kSkinning = 0x80000u;
    bool has(uint bit) { return (uint(FEATURES) & bit) != 0u; }
}

glsl vsStd {
    out vec2 uv;
    out vec2 uv1;
    out vec4 vertexColour;
    out vec3 objectPos;
    out vec3 objectNormal;
    out vec3 objectTangent;
    out vec4 projectedPos;
    // The blend of the vertex's four bones applied to (v, w): w 1 for a point, 0 for a
    // direction.
    vec3 skin(vec3 v, float w)
    {
        vec4 weights = vec4(d3d_BlendWeight.xyz, 1.0 - d3d_BlendWeight.x - d3d_BlendWeight.y - d3d_BlendWeight.z);
        ivec4 bones = clamp(ivec4(d3d_BlendIndices + 0.5), 0, 63);
        vec3 sum = vec3(0.0);
        for (int k = 0; k < 4; ++k)
            sum += weights[k] * (aBone[bones[k]] * vec4(v, w));
        return sum;
    }

    void main()
    {
        uv = d3d_TexCoord0.xy;
        uv1 = d3d_TexCoord1.xy;
        objectTangent = d3d_Tangent.xyz;
        if (has(kTextureAnimation))
            uv += vTC0Offset;
        vertexColour = d3d_Color0;
        objectPos = d3d_Position.xyz;
        objectNormal = d3d_Normal.xyz;
        if (has(kSkinning)) {
            objectPos = skin(objectPos, 1.0);
            objectNormal = skin(objectNormal, 0.0);
        }
        projectedPos = mProjectedLight * vec4(objectPos, 1.0);
        gl_Position = d3dPosition(mOTP * vec4(objectPos, 1.0));
    }
}

glsl fsStd {
    in vec2 uv;
    in vec2 uv1;
    in vec4 vertexColour;
    in vec3 objectPos;
    in vec3 objectNormal;
    in vec3 objectTangent;
    in vec4 projectedPos;
    layout(location = 0) out vec4 colour;
    layout(location = 1) out vec4 sceneDepth;

    vec3 safeNormalize(vec3 v, vec3 otherwise)
    {
        float len = length(v);
        return len > 0.0 ? v / len : otherwise;
    }

    // The vertex normal, under BumpMap turned by the bump map in the tangent frame.
    vec3 surfaceNormal()
    {
        vec3 n = safeNormalize(objectNormal, vec3(0.0));
        if (!has(kBumpMap))
            return n;
        vec3 t = safeNormalize(objectTangent - n * dot(n, objectTangent), vec3(0.0));
        vec3 s = cross(t, n);
        vec3 m = texture(sBump, uv).xyz * 2.0 - 1.0;
        return safeNormalize(m.x * s + m.y * t + m.z * n, n);
    }

    float fixed16(vec2 bytes) { return dot(floor(bytes * 255.0 + 0.5), vec2(256.0, 1.0)) / 65535.0; }
    // The bleeding-cut visibility of the world point in one split's map.
    float splitVisibility(int i, vec3 world)
    {
        vec4 q = ShadowMatrixArray[i] * vec4(world, 1.0);
        vec4 texel = i == 0 ? texture(sShadow0, q.xy) : texture(sShadow1, q.xy);
        float m1 = fixed16(texel.rg);
        float m2 = fixed16(texel.ba);
        float variance = max(m2 - m1 * m1, 0.00002);
        float excess = q.z - m1;
        float p = excess <= 0.0 ? 1.0 : variance / (variance + excess * excess);
        return clamp(p * vShadowConst.w + vShadowConst.z, 0.0, 1.0);
    }
    float shadowFactor()
    {
        if (!bShadowMapping)
            return 1.0;
        vec3 world = (mWorld * vec4(objectPos, 1.0)).xyz;
        // The splits are cut at world distances: the eye ray in world units, as for the depth.
        float d = length((mWorld * vec4(objectPos - vEyePos.xyz, 0.0)).xyz);
        float t = clamp(d * vShadowConst.y + vShadowConst.x, 0.0, 1.0);
        return mix(splitVisibility(0, world), splitVisibility(1, world), t);
    }
    // The projected light's colour at this pixel, before the normal's share; 0 outside
    // its beam and in its shadow.
    vec3 projectedLight()
    {
        if (!b_projected_light || projectedPos.w <= 0.0)
            return vec3(0.0);
        vec3 q = projectedPos.xyz / projectedPos.w;
        if (any(lessThan(q, vec3(0.0))) || any(greaterThan(q, vec3(1.0))))
            return vec3(0.0);
        if (q.z > 1.0 - texture(sProjectedShadow, q.xy).r + 0.002)
            return vec3(0.0);
        float range = fProjLightFar - fProjLightNear;
        float along = range > 0.0 ? clamp((projectedPos.w - fProjLightNear) / range, 0.0, 1.0) : 0.0;
        return vProjectedLightClr.rgb * texture(sProjected, q.xy).rgb * texture(sFalloff, vec2(along, 0.5)).rgb;
    }
    // The diffuse and specular sums of the four lights and the projected light; the first
    // light is shadowed.
    void lights(vec3 n, out vec3 diffuse, out vec3 specular)
    {
        float shadow = shadowFactor();
        diffuse = vec3(0.0);
        specular = vec3(0.0);
        vec3 v = normalize(vEyePos.xyz - objectPos);
        for (int i = 0; i < 4; ++i) {
            vec3 l;
            float att;
            if (vLightAtten[i].w == 0.0) {
                float len = length(vLightDir[i].xyz);
                l = len > 0.0 ? -vLightDir[i].xyz / len : vec3(0.0);
                att = vLightAtten[i].x;
            } else {
                vec3 toLight = vLightPos[i].xyz - objectPos;
                float d = length(toLight);
                l = d > 0.0 ? toLight / d : vec3(0.0);
                att = clamp(vLightAtten[i].x + vLightAtten[i].y * d, 0.0, 1.0);
            }
            if (i == 0)
                att *= shadow;
            float nl = max(dot(n, l), 0.0);
            diffuse += vLightCol[i].rgb * nl * att;
            if (has(kSpecularLighting) && nl > 0.0) {
                vec3 h = normalize(l + v);
                specular += vLightCol[i].rgb * att * pow(max(dot(n, h), 0.0), 16.0);
            }
        }
        if (b_projected_light) {
            vec3 worldNormal = safeNormalize((mWorld * vec4(n, 0.0)).xyz, vec3(0.0));
            diffuse += projectedLight() * max(dot(worldNormal, -vProjectedLightDir.xyz), 0.0);
        }
    }

    void main()
    {
        vec4 c = vMaterialDiffuse;
        if (has(kTex)) {
            vec4 t = texture(sMain, uv);
            if (has(kSecondaryTex)) {
                float b = has(kSecondaryBlendTex)          ? texture(sBlend, uv1).a
                          : has(kSecondaryBlendVertexAlpha) ? vertexColour.a
                                                            : vMaterialDiffuse.a;
                t = mix(t, texture(sSecondary, uv), b);
            }
            c *= t;
            if (has(kSecondaryBlendMaterialAlpha))
                c.a = t.a;
        } else if (has(kTexAlpha)) {
            c.a *= texture(sMain, uv).a;
        }
        if (has(kMaskTex))
            c.a *= texture(sMask, uv).a;
        if (has(kVertexColor))
            c *= vertexColour;
        vec3 n = has(kLighting) || has(kReflectionTex) || has(kSpecularLighting) ? surfaceNormal() : vec3(0.0);
        vec3 light = has(kVertexAmbient) ? vertexColour.rgb : vec3(1.0);
        if (has(kLightMap))
            light *= texture(sLightMap, uv1).rgb;
        vec3 specular = vec3(0.0);
        if (has(kLighting)) {
            vec3 diffuse;
            lights(n, diffuse, specular);
            light = (has(kVertexAmbient) || has(kLightMap) ? light : vAmbientCol.rgb) + diffuse;
        }
        c.rgb *= light;
        specular *= vMaterialSpecular.rgb;
        if (has(kSpecularGlossMap))
            specular *= texture(sGloss, uv).rgb;
        c.rgb += specular;
        if (has(kReflectionTex)) {
            vec3 r = reflect(objectPos - vEyePos.xyz, n);
            vec3 env = texture(sReflection, (mWorld * vec4(r, 0.0)).xyz).rgb;
            float k = has(kReflectionFull)            ? 1.0
                      : has(kReflectionMainIntensity) ? texture(sMain, uv).a
                                                      : texture(sGloss, uv).a;
            c.rgb += env * k;
        }
        c = c * vFinalColorMul + vFinalColorAdd;
        float eyeDistance = length((mWorld * vec4(objectPos - vEyePos.xyz, 0.0)).xyz);
        float fog = clamp((eyeDistance - fFogStart) * fFogFactor, 0.0, 1.0) * vFogColor.a;
        c.rgb = mix(c.rgb, vFogColor.rgb, fog);
        colour = c;
        sceneDepth = vec4(eyeDistance, 0.0, 0.0, 1.0);
        d3dAlphaTest(colour.a);
    }
}

// Key 0 first: the fallback.
techniques T (0x0, 0x1, 0x40, 0x41, 0x80, 0x81,
              0x20, 0x21, 0x60, 0x61, 0xA0, 0xA1,
              0x4020, 0x4021, 0x4060, 0x4061,
              0x10000, 0x10001, 0x10040, 0x10041, 0x10020, 0x10021, 0x10061,
              0x20000, 0x20001, 0x20040, 0x20041, 0x20021,
              0x40001, 0x40041, 0x40021, 0x50001, 0x50041,
              0x7, 0xB, 0x13, 0x27, 0x2B, 0x33, 0x47, 0x4B,
              0x100, 0x101, 0x121, 0x141, 0x107, 0x127,
              0x600, 0x601, 0x621, 0xA01, 0xA21, 0x1200, 0x1201, 0x1221,
              0xC020, 0xC021, 0xC061,
              0x2020, 0x2021, 0x6021, 0xE021, 0x2601, 0x2621, 0x2121,
              0x80000, 0x80001, 0x80040, 0x80041, 0x80020, 0x80021, 0x80061,
              0x84020, 0x84021, 0x90001, 0x90021, 0xA0001, 0xA0021, 0x80101, 0x80121,
              0x80601, 0x80621, 0x82021, 0x86021) {
    pass { vertex = features, vsStd; fragment = features, fsStd; }
}
