// The objects of the shadow stage made at start: the shared root signature, the library compile, the state
// object, the shader table and the denoise pipeline, with the failures that switch the stage off or stop
// start-up.
#include "ShadowStageFixture.h"

#include "raytracing/DenoiseProgram.h"
#include "renderer/Program.h"
#include "standin/Dxc.h"
#include "support/TempDirectory.h"

#include <stdexcept>

namespace {

using RaytracingPipelineTest = ShadowStageFixture;

// Relative path the pipeline compiles from. Tests that change the library write their own copy at
// this path inside a temporary directory, and make that directory the working directory while the
// pipeline is made.
const char LIBRARY_PATH[] = "src/Shaders/Raytracing.hlsl";

// A library of the program's kind in a few lines; the variants below change one thing each.
const std::string RAY_GENERATION = "RWTexture2D<float4> output : register(u0);\n"
                                   "[shader(\"raygeneration\")]\n"
                                   "void RayGeneration() { output[DispatchRaysIndex().xy] = 1.0; }\n";
// Miss writes a payload of one float. Joined with RAY_GENERATION it gives a library with both
// entry points that createRaytracingPipeline looks up; leaving either one out gives the export
// cases of the table further down.
const std::string MISS = "struct Payload { float visibility; };\n"
                         "[shader(\"miss\")]\n"
                         "void Miss(inout Payload payload) { payload.visibility = 1.0; }\n";

// By parameter index the expected layout is: 0 a table of one UAV at u0, 1 a root SRV at t0, 2
// three 32-bit constants at b0, 3 a root CBV at b1, 4 a table of one SRV at t1.
TEST_F(RaytracingPipelineTest, RootSignatureHasTheFiveParametersOfVersionOneForEveryStage) {
    createRaytracingRootSignature();
    standin::RootSignatureInfo info = standin::describeRootSignature(rtRootSignature);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.version, D3D_ROOT_SIGNATURE_VERSION_1_0);
    EXPECT_EQ(info.flags, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    EXPECT_TRUE(info.staticSamplers.empty());
    ASSERT_EQ(info.parameters.size(), 5u);
    const D3D12_ROOT_PARAMETER_TYPE types[] = {
        D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, D3D12_ROOT_PARAMETER_TYPE_SRV,
        D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, D3D12_ROOT_PARAMETER_TYPE_CBV,
        D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE};
    for (size_t i = 0; i < 5; ++i) {
        // SCOPED_TRACE tags each failure with the loop index, so a mismatch names which of the
        // five parameters it is.
        SCOPED_TRACE(i);
        EXPECT_EQ(info.parameters[i].type, types[i]);
        EXPECT_EQ(info.parameters[i].visibility, D3D12_SHADER_VISIBILITY_ALL);
        EXPECT_EQ(info.parameters[i].registerSpace, 0u);
    }
    EXPECT_EQ(info.parameters[1].shaderRegister, 0u);
    EXPECT_EQ(info.parameters[2].shaderRegister, 0u);
    // The inline constants take b0 and the root CBV takes b1, so the two never claim the same
    // constant-buffer register.
    EXPECT_EQ(info.parameters[2].num32BitValues, 3u);
    EXPECT_EQ(info.parameters[3].shaderRegister, 1u);
    struct Range {
        size_t parameter;
        D3D12_DESCRIPTOR_RANGE_TYPE type;
        UINT shaderRegister;
    };
    // Only parameters 0 and 4 are tables. Each must hold exactly one range of one descriptor: a
    // UAV at u0 and an SRV at t1.
    for (const Range& expected :
         {Range{0, D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0}, Range{4, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1}}) {
        SCOPED_TRACE(expected.parameter);
        const auto& ranges = info.parameters[expected.parameter].ranges;
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].RangeType, expected.type);
        EXPECT_EQ(ranges[0].NumDescriptors, 1u);
        EXPECT_EQ(ranges[0].BaseShaderRegister, expected.shaderRegister);
        EXPECT_EQ(ranges[0].RegisterSpace, 0u);
        // APPEND places the range right after the one before it; with a single range per table,
        // that means the start of the table.
        EXPECT_EQ(ranges[0].OffsetInDescriptorsFromTableStart, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
    }
    // An empty debugger output shows that neither serialisation nor creation wrote the error text
    // the root-signature failure test checks for.
    EXPECT_EQ(standin::debugOutput(), "");
}

TEST_F(RaytracingPipelineTest, LibraryCompilesWithItsSevenArgumentsIntoAStateObjectOfFourSubobjects) {
    createRaytracingRootSignature();
    // The compile record is emptied first, so the single entry counted below is the compile made
    // by createRaytracingPipeline.
    standin::clearDxcCompiles();
    createRaytracingPipeline();
    const std::vector<standin::DxcCompileRecord> compiles = standin::dxcCompiles();
    ASSERT_EQ(compiles.size(), 1u);
    // The arguments are pinned in count and order: the source path first, then the entry, the
    // lib_6_3 target, the optimisation level and the flag that strips reflection data.
    EXPECT_EQ(compiles[0].arguments,
              (std::vector<std::wstring>{L"src/Shaders/Raytracing.hlsl", L"-E", L"main", L"-T", L"lib_6_3",
                                         L"-O3", L"-Qstrip_reflect"}));
    // The compile must go through the shared hlslIncludeHandler, so #include lines in the library
    // resolve through it.
    EXPECT_EQ(compiles[0].includeHandler, hlslIncludeHandler);
    EXPECT_EQ(compiles[0].status, S_OK);

    standin::StateObjectInfo info = standin::describeStateObject(rtStateObject);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.type, D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE);
    // Four subobjects in this order: the DXIL library, the shader config that carries the payload
    // and attribute limits, the global root signature, and the pipeline config that carries the
    // recursion depth.
    EXPECT_EQ(info.subobjects, (std::vector<D3D12_STATE_SUBOBJECT_TYPE>{
                                   D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY,
                                   D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG,
                                   D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE,
                                   D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG}));
    EXPECT_EQ(info.listedExports, 0u) << "every export of the library is part of the pipeline";
    EXPECT_EQ(info.exports, (std::vector<std::string>{"Miss", "RayGeneration"}));
    EXPECT_EQ(info.globalRootSignature, rtRootSignature);
    // The payload limit of 20 bytes, the attribute limit of 8 bytes and the recursion depth of 2
    // come from the config subobjects listed above.
    EXPECT_EQ(info.maxPayloadSize, 20u);
    EXPECT_EQ(info.maxAttributeSize, 8u);
    EXPECT_EQ(info.maxRecursionDepth, 2u);
    // A successful build leaves the stage switched on and writes nothing to the debugger output.
    EXPECT_TRUE(shadowStageEnabled);
    EXPECT_EQ(standin::debugOutput(), "");
}

TEST_F(RaytracingPipelineTest, ShaderTableHoldsTheTwoIdentifiersInThreeRecordsOf64Bytes) {
    createRaytracingRootSignature();
    createRaytracingPipeline();
    ASSERT_NE(shaderTable, nullptr);
    D3D12_RESOURCE_DESC desc = shaderTable->GetDesc();
    EXPECT_EQ(desc.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    // 192 bytes is three records of 64: each 32-byte shader identifier is padded to the 64-byte
    // shader-table alignment, with RayGeneration at 0 and Miss at 64.
    EXPECT_EQ(desc.Width, 192u);
    EXPECT_EQ(desc.Layout, D3D12_TEXTURE_LAYOUT_ROW_MAJOR);
    EXPECT_EQ(desc.Flags, D3D12_RESOURCE_FLAG_NONE);
    D3D12_HEAP_PROPERTIES heap = {};
    ASSERT_EQ(shaderTable->GetHeapProperties(&heap, nullptr), S_OK);
    // An upload heap in GENERIC_READ lets the CPU write the identifiers through Map, and lets the
    // GPU read the table without a state transition.
    EXPECT_EQ(heap.Type, D3D12_HEAP_TYPE_UPLOAD);
    EXPECT_EQ(standin::resourceState(shaderTable), D3D12_RESOURCE_STATE_GENERIC_READ);

    const std::vector<uint8_t> bytes = standin::readResource(shaderTable);
    ASSERT_EQ(bytes.size(), 192u);
    ID3D12StateObjectProperties* properties = nullptr;
    // The bytes are compared with the identifiers the state object itself reports, so the table
    // must hold exactly those 32 bytes at each record start.
    ASSERT_EQ(rtStateObject->QueryInterface(IID_PPV_ARGS(&properties)), S_OK);
    EXPECT_EQ(std::memcmp(bytes.data(), properties->GetShaderIdentifier(L"RayGeneration"), 32), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 64, properties->GetShaderIdentifier(L"Miss"), 32), 0);
    properties->Release();
    EXPECT_EQ(standin::shaderIdentifierExport(bytes.data()), "RayGeneration");
    EXPECT_EQ(standin::shaderIdentifierExport(bytes.data() + 64), "Miss");
    // The padding after each identifier (bytes 32 to 63 and 96 to 127) and the whole third record
    // (128 to 191) must be zero.
    for (size_t at : {32, 96, 128, 160})
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 32),
                  std::vector<uint8_t>(32, 0))
            << "bytes " << at << " to " << at + 31;
}

TEST_F(RaytracingPipelineTest, AWarningReachesTheDebuggerOutputAndThePipelineIsStillBuilt) {
    TempDirectory directory;
    // A #warning line ahead of the two shaders makes the compile succeed while still producing a
    // diagnostic.
    directory.write(LIBRARY_PATH, "#warning \"the light is a point\"\n" + RAY_GENERATION + MISS);
    createRaytracingRootSignature();
    std::string lines;
    {
        // The WorkingDirectory object lasts only for this block, so the relative LIBRARY_PATH
        // resolves to the file just written while the pipeline is made.
        WorkingDirectory inside(directory.path());
        // raytracerLines runs the call and returns what the raytracer printed. The empty result
        // checked below shows that a warning does not switch the stage off.
        lines = raytracerLines([] { createRaytracingPipeline(); });
    }
    const std::string output = standin::debugOutput();
    EXPECT_NE(output.find("warning"), std::string::npos) << output;
    EXPECT_NE(output.find("the light is a point"), std::string::npos) << output;
    EXPECT_NE(rtStateObject, nullptr);
    ASSERT_NE(shaderTable, nullptr);
    // Finding the Miss identifier in the second record shows the table was filled from the library
    // that produced the warning.
    EXPECT_EQ(standin::shaderIdentifierExport(standin::readResource(shaderTable).data() + 64), "Miss");
    EXPECT_TRUE(shadowStageEnabled);
    EXPECT_EQ(lines, "");
}

// A library that cannot be used leaves the objects not made null and switches the stage off with one line;
// nothing reaches the stand-in's validation.
TEST_F(RaytracingPipelineTest, AnUnusableLibrarySwitchesTheStageOffWithOneLine) {
    // written false leaves the file absent; line is the reason printed after the common prefix;
    // debugOutput is text that must appear in the debugger output; stateObject says whether
    // rtStateObject is left made.
    struct Case {
        const char* name;
        bool written;
        std::string source;
        const char* line;
        const char* debugOutput;
        bool stateObject;
    };
    // In the two export cases, the state object is made before the missing export is found, so it
    // stays non-null while the shader table stays null. Their debugOutput is empty, which find
    // always matches at position 0, so those cases put no condition on the debugger output.
    const Case cases[] = {
        {"missing file", false, "", "\"src/Shaders/Raytracing.hlsl\" could not be read", "", false},
        {"compile error", true, RAY_GENERATION + MISS + "#error \"unfinished\"\n",
         "\"src/Shaders/Raytracing.hlsl\" did not compile into a library", "error: \"unfinished\"", false},
        {"no miss shader", true, RAY_GENERATION, "the ray-tracing library does not export \"Miss\"", "",
         true},
        {"no ray generation", true, MISS, "the ray-tracing library does not export \"RayGeneration\"", "",
         true},
    };
    createRaytracingRootSignature();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        TempDirectory directory;
        if (each.written)
            directory.write(LIBRARY_PATH, each.source);
        // The debugger output and shadowStageEnabled are reset for each case, so no case can pass
        // on an earlier case's result.
        standin::clearDebugOutput();
        shadowStageEnabled = true;
        std::string lines;
        {
            WorkingDirectory inside(directory.path());
            lines = raytracerLines([] { createRaytracingPipeline(); });
        }
        EXPECT_EQ(lines, std::string("Ray-traced shadows are off: ") + each.line + "\n");
        EXPECT_FALSE(shadowStageEnabled);
        EXPECT_NE(standin::debugOutput().find(each.debugOutput), std::string::npos) << standin::debugOutput();
        EXPECT_EQ(rtStateObject != nullptr, each.stateObject);
        EXPECT_EQ(shaderTable, nullptr);
        // The state object made in the export cases is released and nulled here, so the next case
        // starts without one.
        safeRelease(rtStateObject);
        rtStateObject = nullptr;
    }
}

TEST_F(RaytracingPipelineTest, ARefusedStateObjectSwitchesTheStageOff) {
    createRaytracingRootSignature();
    // Only CreateStateObject is made to fail. The root signature already exists, so the stage
    // switches off for the state object alone and no shader table follows.
    standin::failCall("CreateStateObject");
    const std::string lines = raytracerLines([] { createRaytracingPipeline(); });
    EXPECT_EQ(lines, "Ray-traced shadows are off: the ray-tracing state object could not be made\n");
    EXPECT_EQ(rtStateObject, nullptr);
    EXPECT_EQ(shaderTable, nullptr);
}

TEST_F(RaytracingPipelineTest, ARefusedShaderTableTakesTheReportingPathWithTheCallsText) {
    createRaytracingRootSignature();
    standin::failCall("CreateCommittedResource");
    // A refused shader table does not switch the stage off the way the failures above do. It takes
    // the stop path, whose text is "Error: " followed by the failing call's source text.
    EXPECT_EQ(outputOfStop([] { createRaytracingPipeline(); }),
              "Error: device->CreateCommittedResource(&uploadHeapProperties, D3D12_HEAP_FLAG_NONE, "
              "&shaderTableDesc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&shaderTable))\n");
    // Whatever the first run made is released and the globals are nulled, so the second run builds
    // the state object again and gets as far as Map.
    for (IUnknown* made : std::initializer_list<IUnknown*>{shaderTable, rtStateObject})
        safeRelease(made);
    shaderTable = nullptr;
    rtStateObject = nullptr;
    standin::clearFailures();
    // With CreateCommittedResource working again, the failure moves to the Map through which the
    // identifiers are written.
    standin::failCall("ID3D12Resource::Map");
    EXPECT_EQ(outputOfStop([] { createRaytracingPipeline(); }),
              "Error: shaderTable->Map(0, nullptr, reinterpret_cast<void**>(&mapped))\n");
}

// The root signature's failures go to the debugger output only; start-up then ends at the denoise pipeline,
// which cannot be made without it.
TEST_F(RaytracingPipelineTest, ARefusedRootSignatureIsWrittenToTheDebuggerOutputAndStopsTheDenoisePipeline) {
    standin::failCall("CreateRootSignature");
    std::string lines = raytracerLines([] {
        createRaytracingRootSignature();
        createRaytracingPipeline();
    });
    // The root-signature failure is written only to the debugger output. The switch-off line comes
    // later, from createRaytracingPipeline finding rtRootSignature null.
    EXPECT_EQ(standin::debugOutput(), "Failed to create root signature\n");
    EXPECT_EQ(rtRootSignature, nullptr);
    EXPECT_EQ(rtStateObject, nullptr);
    EXPECT_EQ(lines, "Ray-traced shadows are off: the ray-tracing root signature could not be made\n");
    // createDenoisePipeline needs rtRootSignature; with it null, the call throws runtime_error
    // with this text.
    try {
        createDenoisePipeline();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "pipeline denoise creation failed");
    }

    // A refused serialisation writes the serialiser's error text as it stands, and nothing when it gives
    // none.
    standin::clearFailures();
    standin::clearDebugOutput();
    // The refused serialisation hands this text over as the serialiser's error, and it is written
    // after the prefix with no newline added.
    standin::refuseNextRootSignatureSerialization("the description is refused");
    createRaytracingRootSignature();
    EXPECT_EQ(rtRootSignature, nullptr);
    EXPECT_EQ(standin::debugOutput(), "Root signature serialization error: the description is refused");
    standin::clearDebugOutput();
    // A failed D3D12SerializeRootSignature here gives no error text, so nothing at all is written.
    standin::failCall("D3D12SerializeRootSignature");
    createRaytracingRootSignature();
    EXPECT_EQ(rtRootSignature, nullptr);
    EXPECT_EQ(standin::debugOutput(), "");
}

TEST_F(RaytracingPipelineTest, DenoisePipelineRunsTheEmbeddedProgramOnTheSharedRootSignature) {
    createRaytracingRootSignature();
    createDenoisePipeline();
    standin::PipelineInfo info = standin::describePipeline(denoisePipeline);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.kind, standin::PipelineKind::Compute);
    EXPECT_EQ(info.rootSignature, rtRootSignature);
    // The compute shader must equal the embedded DenoiseCS array byte for byte, DenoiseCSSize
    // bytes long.
    EXPECT_EQ(info.cs, std::vector<uint8_t>(DenoiseCS, DenoiseCS + DenoiseCSSize));
    EXPECT_EQ(info.nodeMask, 0u);
    EXPECT_EQ(info.flags, D3D12_PIPELINE_STATE_FLAG_NONE);

    // The pipeline is released and nulled first, so the failed attempt below shows that a failure
    // leaves the pointer null rather than keeping an old object.
    safeRelease(denoisePipeline);
    denoisePipeline = nullptr;
    standin::failCall("CreateComputePipelineState");
    try {
        createDenoisePipeline();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "pipeline denoise creation failed");
    }
    EXPECT_EQ(denoisePipeline, nullptr);
}

TEST_F(RaytracingPipelineTest, TheDenoiseFailureReachesTheEntrysHandler) {
    createRaytracingRootSignature();
    standin::failCall("CreateComputePipelineState");
    testing::internal::CaptureStdout();
    // runProgram takes the initialisation, frame and shutdown steps in that order. Here
    // initialisation throws from createDenoisePipeline, and the other two steps fail the test if
    // they ever run.
    const int exitCode = runProgram({[] {
                                         createDenoisePipeline();
                                         return true;
                                     },
                                     [] { ADD_FAILURE() << "a frame ran"; },
                                     [] { ADD_FAILURE() << "the program shut down"; }});
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(exitCode, 1);
    // The entry's handler prints the exception text after a fixed prefix to stdout, and the
    // program returns exit code 1.
    EXPECT_EQ(output, "Exception, something went wrong: pipeline denoise creation failed\n");
}

} // namespace
