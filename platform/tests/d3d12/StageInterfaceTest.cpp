// Graphics pipelines of real DXIL: the stages agree on what passes between them (the payload, the attributes
// the pixel shader reads), and each stage sees the root parameters its bindings need.
#include "d3d12/DxilFixture.h"

using namespace standin;

namespace {

// Entry points in one HLSL source, each compiled alone by SetUp, pair up into the cases below: a
// matching set (AmplificationMain, MeshMain, PixelMain) and variants that each differ in one way.
// Examples are payload size (Payload holds four uints, 16 bytes; SmallPayload one, 4 bytes),
// semantic index, component count or type, or per-primitive attributes. Only the pixel shaders
// that multiply by tint bind b0.
const char STAGES[] = R"(
struct Payload { uint indices[4]; };
struct SmallPayload { uint index; };
groupshared Payload groupPayload;
groupshared SmallPayload smallPayload;

[numthreads(4, 1, 1)]
void AmplificationMain(uint i : SV_GroupThreadID) {
    groupPayload.indices[i] = i;
    DispatchMesh(1, 1, 1, groupPayload);
}

[numthreads(1, 1, 1)]
void SmallAmplificationMain() {
    smallPayload.index = 0;
    DispatchMesh(1, 1, 1, smallPayload);
}

struct Vertex {
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD0;
};

[outputtopology("triangle")]
[numthreads(3, 1, 1)]
void MeshMain(uint i : SV_GroupThreadID, in payload Payload p, out vertices Vertex outVertices[3],
              out indices uint3 outTriangles[1]) {
    SetMeshOutputCounts(3, 1);
    outVertices[i].position = float4(i, p.indices[i], 0, 1);
    outVertices[i].texcoord = float2(i, 0);
    if (i == 0)
        outTriangles[0] = uint3(0, 1, 2);
}

// A face normal per triangle, which the mesh shader writes in its signature of per-primitive attributes.
struct Face {
    float3 normal : FACE_NORMAL;
};

[outputtopology("triangle")]
[numthreads(3, 1, 1)]
void FacedMeshMain(uint i : SV_GroupThreadID, in payload Payload p, out vertices Vertex outVertices[3],
                   out indices uint3 outTriangles[1], out primitives Face outFaces[1]) {
    SetMeshOutputCounts(3, 1);
    outVertices[i].position = float4(i, p.indices[i], 0, 1);
    outVertices[i].texcoord = float2(i, 0);
    if (i == 0) {
        outTriangles[0] = uint3(0, 1, 2);
        outFaces[0].normal = float3(0, 0, 1);
    }
}

Vertex VertexMain(uint id : SV_VertexID) {
    Vertex v;
    v.position = float4(id, 0, 0, 1);
    v.texcoord = float2(id, 1);
    return v;
}

struct Tint { float4 value; };
ConstantBuffer<Tint> tint : register(b0);
float4 PixelMain(Vertex v) : SV_Target {
    return float4(v.texcoord, 0, 1) * tint.value;
}

float4 FacedPixelMain(Vertex v, Face face) : SV_Target {
    return float4(v.texcoord, 0, 1) * tint.value + float4(face.normal, 0);
}

struct WideFace {
    float4 normal : FACE_NORMAL;
};
float4 WideFacedPixelMain(Vertex v, WideFace face) : SV_Target {
    return float4(v.texcoord, 0, 1) * tint.value + face.normal;
}

struct OtherVertex {
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD1;
};
float4 OtherPixelMain(OtherVertex v) : SV_Target {
    return float4(v.texcoord, 0, 1);
}

struct WideVertex {
    float4 position : SV_Position;
    float4 texcoord : TEXCOORD0;
};
float4 WidePixelMain(WideVertex v) : SV_Target {
    return v.texcoord;
}

// A normal per vertex before the texture coordinate, which the pixel shaders here do not read.
struct LitVertex {
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 texcoord : TEXCOORD0;
};

[outputtopology("triangle")]
[numthreads(3, 1, 1)]
void LitMeshMain(uint i : SV_GroupThreadID, in payload Payload p, out vertices LitVertex outVertices[3],
                 out indices uint3 outTriangles[1]) {
    SetMeshOutputCounts(3, 1);
    outVertices[i].position = float4(i, p.indices[i], 0, 1);
    outVertices[i].normal = float3(0, 0, 1);
    outVertices[i].texcoord = float2(i, 0);
    if (i == 0)
        outTriangles[0] = uint3(0, 1, 2);
}

// A triangle's tag packed into the last component of its normal's register.
struct TaggedFace {
    float3 normal : FACE_NORMAL;
    uint tag : FACE_TAG;
};

[outputtopology("triangle")]
[numthreads(3, 1, 1)]
void TaggedMeshMain(uint i : SV_GroupThreadID, in payload Payload p, out vertices Vertex outVertices[3],
                    out indices uint3 outTriangles[1], out primitives TaggedFace outFaces[1]) {
    SetMeshOutputCounts(3, 1);
    outVertices[i].position = float4(i, p.indices[i], 0, 1);
    outVertices[i].texcoord = float2(i, 0);
    if (i == 0) {
        outTriangles[0] = uint3(0, 1, 2);
        outFaces[0].normal = float3(0, 0, 1);
        outFaces[0].tag = 7;
    }
}

// The texture coordinate written per vertex and again per primitive.
struct TexturedFace {
    float2 texcoord : TEXCOORD0;
};

[outputtopology("triangle")]
[numthreads(3, 1, 1)]
void TwiceTexturedMeshMain(uint i : SV_GroupThreadID, in payload Payload p, out vertices Vertex outVertices[3],
                           out indices uint3 outTriangles[1], out primitives TexturedFace outFaces[1]) {
    SetMeshOutputCounts(3, 1);
    outVertices[i].position = float4(i, p.indices[i], 0, 1);
    outVertices[i].texcoord = float2(i, 0);
    if (i == 0) {
        outTriangles[0] = uint3(0, 1, 2);
        outFaces[0].texcoord = float2(1, 1);
    }
}

float4 FaceFirstPixelMain(Face face, Vertex v) : SV_Target {
    return float4(v.texcoord, 0, 1) * tint.value + float4(face.normal, 0);
}

float4 TaggedPixelMain(Vertex v, nointerpolation uint tag : FACE_TAG) : SV_Target {
    return float4(v.texcoord, tag, 1);
}

float4 FloatTagPixelMain(Vertex v, float tag : FACE_TAG) : SV_Target {
    return float4(v.texcoord, tag, 1);
}

float4 TexcoordPixelMain(float2 texcoord : TEXCOORD0) : SV_Target {
    return float4(texcoord, 0, 1);
}

float4 LowerCasePixelMain(float2 texcoord : texcoord0) : SV_Target {
    return float4(texcoord, 0, 1);
}

float4 UintPixelMain(nointerpolation uint2 texcoord : TEXCOORD0) : SV_Target {
    return float4(texcoord, 0, 1);
}

float4 PartlyReadPixelMain(float4 texcoord : TEXCOORD0) : SV_Target {
    return float4(texcoord.xy, 0, 1);
}
)";

// The members' order is the stream's order: each CD3DX12 subobject carries its own type tag, so
// this struct laid out as declared is the whole stream that CreatePipelineState walks.
struct MeshStream {
    CD3DX12_PIPELINE_STATE_STREAM_ROOT_SIGNATURE rootSignature;
    CD3DX12_PIPELINE_STATE_STREAM_AS as;
    CD3DX12_PIPELINE_STATE_STREAM_MS ms;
    CD3DX12_PIPELINE_STATE_STREAM_PS ps;
    CD3DX12_PIPELINE_STATE_STREAM_RENDER_TARGET_FORMATS formats;
};

} // namespace

// SetUp compiles every entry point once into `code`. The helpers build a pipeline from entry names
// and return only the HRESULT, which each test passes with the expected finding text (empty when
// the pipeline must be accepted) to expectOutcome.
class StageInterfaceTest : public DxilTest {
protected:
    void SetUp() override {
        DxilTest::SetUp();
        // When the base fixture skipped the test, nothing is compiled, since a skip in SetUp does
        // not end the caller's SetUp.
        if (IsSkipped())
            return;
        // Amplification and mesh shaders need shader model 6.5, and every stage here is compiled
        // at 6.5.
        for (const wchar_t* entry : {L"AmplificationMain", L"SmallAmplificationMain"})
            code[entry] = compile(STAGES, entry, L"as_6_5");
        for (const wchar_t* entry :
             {L"MeshMain", L"FacedMeshMain", L"LitMeshMain", L"TaggedMeshMain", L"TwiceTexturedMeshMain"})
            code[entry] = compile(STAGES, entry, L"ms_6_5");
        code[L"VertexMain"] = compile(STAGES, L"VertexMain", L"vs_6_5");
        // The pixel shaders vary most, so most cases differ only in this list's entries.
        for (const wchar_t* entry :
             {L"PixelMain", L"OtherPixelMain", L"WidePixelMain", L"FacedPixelMain", L"WideFacedPixelMain",
              L"FaceFirstPixelMain", L"TaggedPixelMain", L"FloatTagPixelMain", L"TexcoordPixelMain",
              L"LowerCasePixelMain", L"UintPixelMain", L"PartlyReadPixelMain"})
            code[entry] = compile(STAGES, entry, L"ps_6_5");
    }

    // The pixel shader's b0, visible to one stage.
    ID3D12RootSignature*
    tintRootSignature(D3D12_SHADER_VISIBILITY visibility,
                      D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE) {
        // One root CBV at b0, space 0, with the requested visibility and no static samplers; a
        // visibility other than PIXEL, or a deny flag, hides b0 from PixelMain.
        CD3DX12_ROOT_PARAMETER1 tint;
        tint.InitAsConstantBufferView(0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE, visibility);
        return rootSignature(1, &tint, 0, nullptr, flags);
    }

    // An entry name that SetUp did not compile is inserted by operator[] as an empty vector,
    // giving empty bytecode rather than an error.
    D3D12_SHADER_BYTECODE stage(const wchar_t* entry) { return {code[entry].data(), code[entry].size()}; }

    // Every mesh pipeline here has an amplification stage; the mesh stage defaults to MeshMain so
    // that cases about the pixel stage need not name it.
    HRESULT meshPipeline(ID3D12RootSignature* root, const wchar_t* amplification, const wchar_t* pixel,
                         const wchar_t* mesh = L"MeshMain") {
        MeshStream stream;
        stream.rootSignature = root;
        stream.as = stage(amplification);
        stream.ms = stage(mesh);
        stream.ps = stage(pixel);
        // One render target format; the other seven slots stay zero, DXGI_FORMAT_UNKNOWN.
        D3D12_RT_FORMAT_ARRAY formats{{DXGI_FORMAT_R8G8B8A8_UNORM}, 1};
        stream.formats = formats;
        // The size is the whole struct's, so the device reads all five subobjects starting at
        // &stream.
        D3D12_PIPELINE_STATE_STREAM_DESC desc{sizeof stream, &stream};
        ID3D12PipelineState* pipeline = nullptr;
        HRESULT result = device->CreatePipelineState(&desc, IID_PPV_ARGS(&pipeline));
        // A failed creation leaves pipeline null, and only a created one is passed to keep.
        if (pipeline)
            keep(pipeline);
        return result;
    }

    // The vertex stage is always VertexMain, which reads only SV_VertexID, so no input layout is
    // given; only the pixel shader varies.
    HRESULT classicPipeline(ID3D12RootSignature* root, const wchar_t* pixel) {
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
        desc.pRootSignature = root;
        desc.VS = stage(L"VertexMain");
        desc.PS = stage(pixel);
        desc.BlendState = CD3DX12_BLEND_DESC(D3D12_DEFAULT);
        // Every sample enabled, with a single sample per pixel below.
        desc.SampleMask = UINT_MAX;
        desc.RasterizerState = CD3DX12_RASTERIZER_DESC(D3D12_DEFAULT);
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        desc.NumRenderTargets = 1;
        desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        ID3D12PipelineState* pipeline = nullptr;
        HRESULT result = device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&pipeline));
        if (pipeline)
            keep(pipeline);
        return result;
    }

    // DXIL bytes keyed by entry point name.
    std::map<std::wstring, std::vector<uint8_t>> code;
};

TEST_F(StageInterfaceTest, AMeshPipelinesStagesAgreeOnPayloadAttributesAndWhatEachSees) {
    struct Case {
        const char* what;
        D3D12_SHADER_VISIBILITY tintVisibility;
        D3D12_ROOT_SIGNATURE_FLAGS flags;
        const wchar_t* amplification;
        const wchar_t* pixel;
        const char* finding;
        // Defaults to MeshMain, so only the per-primitive cases name their mesh shader.
        const wchar_t* mesh = L"MeshMain";
    } cases[] = {
        {"matching stages", D3D12_SHADER_VISIBILITY_PIXEL, D3D12_ROOT_SIGNATURE_FLAG_NONE,
         L"AmplificationMain", L"PixelMain", ""},
        {"the pixel shader's buffer visible to the mesh stage", D3D12_SHADER_VISIBILITY_MESH,
         D3D12_ROOT_SIGNATURE_FLAG_NONE, L"AmplificationMain", L"PixelMain", "the pixel shader binds b0"},
        {"the pixel stage denied root access", D3D12_SHADER_VISIBILITY_ALL,
         D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS, L"AmplificationMain", L"PixelMain",
         "denies the pixel stage root access"},
        {"a smaller payload", D3D12_SHADER_VISIBILITY_PIXEL, D3D12_ROOT_SIGNATURE_FLAG_NONE,
         L"SmallAmplificationMain", L"PixelMain",
         "the amplification shader's payload is 4 bytes, but the mesh shader's is 16"},
        {"an attribute the mesh shader does not write", D3D12_SHADER_VISIBILITY_PIXEL,
         D3D12_ROOT_SIGNATURE_FLAG_NONE, L"AmplificationMain", L"OtherPixelMain",
         "the pixel shader reads TEXCOORD1, which the mesh shader does not write"},
        {"more components than the mesh shader writes", D3D12_SHADER_VISIBILITY_PIXEL,
         D3D12_ROOT_SIGNATURE_FLAG_NONE, L"AmplificationMain", L"WidePixelMain",
         "the pixel shader reads TEXCOORD0 at register 1 (xyzw, float), but the mesh shader writes it at "
         "register 1 (xy, float)"},
        {"a per-primitive attribute", D3D12_SHADER_VISIBILITY_PIXEL, D3D12_ROOT_SIGNATURE_FLAG_NONE,
         L"AmplificationMain", L"FacedPixelMain", "", L"FacedMeshMain"},
        {"a per-primitive attribute the mesh shader does not write", D3D12_SHADER_VISIBILITY_PIXEL,
         D3D12_ROOT_SIGNATURE_FLAG_NONE, L"AmplificationMain", L"FacedPixelMain",
         "the pixel shader reads FACE_NORMAL0, which the mesh shader does not write"},
        {"more components than the mesh shader writes per primitive", D3D12_SHADER_VISIBILITY_PIXEL,
         D3D12_ROOT_SIGNATURE_FLAG_NONE, L"AmplificationMain", L"WideFacedPixelMain",
         "the pixel shader reads FACE_NORMAL0 at register 2 (xyzw, float), but the mesh shader writes it per "
         "primitive at register 0 (xyz, float)",
         L"FacedMeshMain"},
    };
    // Each case builds its own root signature, since visibility and flags vary per case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Worked example for WideFacedPixelMain: the pixel shader packs SV_Position at register 0,
        // TEXCOORD0 at 1 and FACE_NORMAL at 2 (xyzw). FacedMeshMain writes the normal in its
        // separate per-primitive signature at register 0 (xyz). The mismatch reported is the
        // component count, not the register.
        expectOutcome(
            meshPipeline(tintRootSignature(c.tintVisibility, c.flags), c.amplification, c.pixel, c.mesh),
            c.finding);
    }
}

// The mesh shader packs its vertex and primitive attributes apart and the pixel shader packs its inputs as it
// declares them, so the two meet by semantic whatever registers and components each chose.
TEST_F(StageInterfaceTest, AMeshShaderLinksToThePixelShaderBySemantic) {
    struct Case {
        const char* what;
        const wchar_t* mesh;
        const wchar_t* pixel;
        // Every case here expects a pixel-visible b0, so one root signature serves all.
        const char* finding;
    } cases[] = {
        {"the per-primitive input declared first", L"FacedMeshMain", L"FaceFirstPixelMain", ""},
        {"a vertex attribute the pixel shader does not read", L"LitMeshMain", L"PixelMain", ""},
        {"a subset of the vertex attributes", L"MeshMain", L"TexcoordPixelMain", ""},
        {"an attribute packed into other components", L"TaggedMeshMain", L"TaggedPixelMain", ""},
        {"a semantic named in another case", L"MeshMain", L"LowerCasePixelMain", ""},
        {"a wider input of which only the written components are read", L"MeshMain", L"PartlyReadPixelMain",
         ""},
        {"an input no output provides", L"LitMeshMain", L"FaceFirstPixelMain",
         "the pixel shader reads FACE_NORMAL0, which the mesh shader does not write"},
        {"another component type per vertex", L"MeshMain", L"UintPixelMain",
         "the pixel shader reads TEXCOORD0 at register 0 (xy, uint), but the mesh shader writes it at "
         "register "
         "1 (xy, float)"},
        {"another component type per primitive", L"TaggedMeshMain", L"FloatTagPixelMain",
         "the pixel shader reads FACE_TAG0 at register 1 (z, float), but the mesh shader writes it per "
         "primitive at register 0 (w, uint)"},
        {"an input written both per vertex and per primitive", L"TwiceTexturedMeshMain", L"PixelMain",
         "the pixel shader reads TEXCOORD0, which the mesh shader writes both per vertex and per primitive"},
        {"more components read than written", L"LitMeshMain", L"WidePixelMain",
         "the pixel shader reads TEXCOORD0 at register 1 (xyzw, float), but the mesh shader writes it at "
         "register 2 (xy, float)"},
    };
    // Worked example for TaggedPixelMain: the pixel shader packs the uint tag into register 1's z
    // after TEXCOORD0's xy, while TaggedMeshMain writes it per primitive in register 0's w beside
    // the normal. They link because the semantic and type agree; FloatTagPixelMain, reading it as
    // float, is refused.
    ID3D12RootSignature* root = tintRootSignature(D3D12_SHADER_VISIBILITY_PIXEL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registers alone never cause a finding here: UintPixelMain reads TEXCOORD0 at register 0
        // where MeshMain writes register 1, and it is refused only for uint against float.
        // LowerCasePixelMain's texcoord0 matches TEXCOORD0 regardless of case.
        expectOutcome(meshPipeline(root, L"AmplificationMain", c.pixel, c.mesh), c.finding);
    }
}

// Without a mesh shader the pixel shader reads each attribute in the register the vertex shader wrote it to.
TEST_F(StageInterfaceTest, AClassicPipelinesPixelShaderReadsWhatTheVertexShaderWrites) {
    // Unlike the mesh cases, registers must match here.
    ID3D12RootSignature* root = tintRootSignature(D3D12_SHADER_VISIBILITY_PIXEL);
    expectOutcome(classicPipeline(root, L"PixelMain"), "");
    expectOutcome(classicPipeline(root, L"OtherPixelMain"),
                  "the pixel shader reads TEXCOORD1, which the vertex shader does not write");
    // TexcoordPixelMain declares no SV_Position, so its TEXCOORD0 lands at register 0, while
    // VertexMain writes it at register 1 after the position. The same shader was accepted with
    // MeshMain above.
    expectOutcome(
        classicPipeline(root, L"TexcoordPixelMain"),
        "the pixel shader reads TEXCOORD0 at register 0 (xy, float), but the vertex shader writes it at "
        "register 1 (xy, float)");
}
