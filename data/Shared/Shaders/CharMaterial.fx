// The character material effect, "[SHARED]\Shaders\CharMaterial.fx.prd", bound by the
// game's character shader. Techniques C0 to C4 are one source: technique i is technique
// i - 1 with one more feature.
//
//   C0  colour:  c = vMaterialDiffuse, c.rgb += vMaterialEmmissive.rgb
//   C1  + TexMain:  c *= sampler_TexMain(uv)
//   C2  + specular lighting:  c.rgb *= vAmbientCol + sum of the four lights' vLightCol *
//                             max(N.L, 0) * attenuation; c.rgb += vMaterialSpecular *
//                             sum vLightCol * att * max(N.H, 0)^16
//   C3  + reflection and gloss:  the specular sum *= sampler_TexGloss(uv).rgb and
//                                c.rgb += sampler_TexReflection(R).rgb * sampler_TexGloss(uv).a,
//                                R the eye ray reflected about N, in world space
//   C4  + bump:  N turned by sampler_TexBump(uv) in the tangent frame
//   all  rim:  c.rgb += vRimLightCol.rgb * vRimLightCol.a * (1 - max(N.V, 0))^2 (N.V 1
//              without lighting, so C0 and C1 have no rim)
//        projected light (b_projected_light): c.rgb += vProjectedLightClr.rgb *
//              projectedlight(t).rgb * falloff(a, 0.5).rgb, t and a as in the standard
//              material (q = mProjectedLight x p; inside [0, 1] and q.w > 0). The shadow
//              map's depth test is the flashlight's depth pass's to add.
//   c.a as computed; the alpha test as the device asks.
//
// The light map sampler is bound for the materials that name one; no technique reads it.

shared float4x4 mWorld;
shared float4x4 mOTP;
shared float4 vEyePos;
shared float4 vMaterialDiffuse = {1, 1, 1, 1};
shared float4 vMaterialEmmissive;
shared float4 vMaterialSpecular = {1, 1, 1, 1};
shared float4 vLightPos[4];
shared float4 vLightDir[4];
shared float4 vLightAtten[4];
shared float4 vLightCol[4];
shared float4 vAmbientCol;
float4 vRimLightCol;

texture TexMain;
texture TexReflection;
texture TexGloss;
texture TexBump;
texture TexLightMap;

texture projectedlight;
texture shadowmap;
texture falloff;
bool b_projected_light = false;
float4x4 mProjectedLight;
float4 vProjectedLightDir;
float fProjLightNear;
float fProjLightFar;
float4 vProjectedLightClr;

sampler sampler_TexMain {
    Texture = TexMain;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
}
sampler sampler_TexReflection {
    Texture = TexReflection;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
}
sampler sampler_TexGloss {
    Texture = TexGloss;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
}
sampler sampler_TexBump {
    Texture = TexBump;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
}
sampler sampler_TexLightMap {
    Texture = TexLightMap;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
    MipFilter = NONE;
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

glsl vsChar {
    out vec2 uv;
    out vec3 objectPos;
    out vec3 objectNormal;
    out vec3 objectTangent;
    out vec4 projectedPos;
    void main()
    {
        uv = d3d_TexCoord0.xy;
        objectPos = d3d_Position.xyz;
        objectNormal = d3d_Normal.xyz;
        objectTangent = d3d_Tangent.xyz;
        projectedPos = mProjectedLight * vec4(objectPos, 1.0);
        gl_Position = d3dPosition(mOTP * vec4(objectPos, 1.0));
    }
}

glsl fsChar {
    in vec2 uv;
    in vec3 objectPos;
    in vec3 objectNormal;
    in vec3 objectTangent;
    in vec4 projectedPos;
    layout(location = 0) out vec4 colour;

    const int kLevel = int(FEATURES);

    vec3 safeNormalize(vec3 v, vec3 otherwise)
    {
        float len = length(v);
        return len > 0.0 ? v / len : otherwise;
    }

    vec3 surfaceNormal()
    {
        vec3 n = safeNormalize(objectNormal, vec3(0.0, 0.0, 1.0));
        if (kLevel < 4)
            return n;
        vec3 t = safeNormalize(objectTangent - n * dot(n, objectTangent), vec3(0.0));
        vec3 s = cross(t, n);
        vec3 m = texture(sampler_TexBump, uv).xyz * 2.0 - 1.0;
        return safeNormalize(m.x * s + m.y * t + m.z * n, n);
    }

    vec3 projectedLight()
    {
        if (!b_projected_light || projectedPos.w <= 0.0)
            return vec3(0.0);
        vec3 q = projectedPos.xyz / projectedPos.w;
        if (any(lessThan(q, vec3(0.0))) || any(greaterThan(q, vec3(1.0))))
            return vec3(0.0);
        float range = fProjLightFar - fProjLightNear;
        float along = range > 0.0 ? clamp((projectedPos.w - fProjLightNear) / range, 0.0, 1.0) : 0.0;
        return vProjectedLightClr.rgb * texture(sProjected, q.xy).rgb * texture(sFalloff, vec2(along, 0.5)).rgb;
    }

    void main()
    {
        vec4 c = vMaterialDiffuse;
        c.rgb += vMaterialEmmissive.rgb;
        if (kLevel >= 1)
            c *= texture(sampler_TexMain, uv);
        float facing = 1.0;
        if (kLevel >= 2) {
            vec3 n = surfaceNormal();
            vec3 v = safeNormalize(vEyePos.xyz - objectPos, vec3(0.0, 0.0, 1.0));
            vec3 diffuse = vAmbientCol.rgb;
            vec3 specular = vec3(0.0);
            for (int i = 0; i < 4; ++i) {
                vec3 l;
                float att;
                if (vLightAtten[i].w == 0.0) {
                    l = safeNormalize(-vLightDir[i].xyz, vec3(0.0));
                    att = vLightAtten[i].x;
                } else {
                    vec3 toLight = vLightPos[i].xyz - objectPos;
                    float d = length(toLight);
                    l = d > 0.0 ? toLight / d : vec3(0.0);
                    att = clamp(vLightAtten[i].x + vLightAtten[i].y * d, 0.0, 1.0);
                }
                float nl = max(dot(n, l), 0.0);
                diffuse += vLightCol[i].rgb * nl * att;
                if (nl > 0.0)
                    specular += vLightCol[i].rgb * att * pow(max(dot(n, normalize(l + v)), 0.0), 16.0);
            }
            specular *= vMaterialSpecular.rgb;
            c.rgb *= diffuse;
            if (kLevel >= 3) {
                vec4 gloss = texture(sampler_TexGloss, uv);
                specular *= gloss.rgb;
                vec3 r = reflect(objectPos - vEyePos.xyz, n);
                c.rgb += texture(sampler_TexReflection, (mWorld * vec4(r, 0.0)).xy * 0.5 + 0.5).rgb * gloss.a;
            }
            c.rgb += specular;
            facing = max(dot(n, v), 0.0);
        }
        float rim = 1.0 - facing;
        c.rgb += vRimLightCol.rgb * vRimLightCol.a * rim * rim;
        c.rgb += projectedLight();
        colour = c;
        d3dAlphaTest(colour.a);
    }
}

techniques C (0x0, 0x1, 0x2, 0x3, 0x4) {
    pass { vertex = vsChar; fragment = fsChar; }
}
