// The format a shader-resource view reads in: never typeless and never a depth format, whether the view
// names it or takes the resource's, with the raw buffer view's R32_TYPELESS as the one exception.
#include "d3d12/GpuFixture.h"

using namespace standin;

namespace {

// Returns a single-mip 2D view description in the given format. plane picks the slice, so the
// stencil case passes 1 and every other case keeps plane 0. All other fields stay zero from the
// value-initialisation.
D3D12_SHADER_RESOURCE_VIEW_DESC view2D(DXGI_FORMAT format, UINT plane = 0) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.Texture2D.MipLevels = 1;
    desc.Texture2D.PlaneSlice = plane;
    return desc;
}

// Returns a 16-element buffer view starting at element 0. stride is nonzero only for the
// structured case. The flags choose raw or typed, which is why R32_TYPELESS is accepted in one
// table and refused in the other.
D3D12_SHADER_RESOURCE_VIEW_DESC bufferView(DXGI_FORMAT format, UINT stride, D3D12_BUFFER_SRV_FLAGS flags) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    desc.Buffer.NumElements = 16;
    desc.Buffer.StructureByteStride = stride;
    desc.Buffer.Flags = flags;
    return desc;
}

} // namespace

// The tables store pointers to these members rather than the resources themselves, and write()
// resolves them against the fixture. Each resource is therefore the one SetUp made for the running
// test.
class ViewFormatTest : public GpuTest {
public: // the cases name the resources by member pointer
    // Holds the only two descriptors the tests use: slot 0 receives the views expected to succeed
    // and slot 1 the views expected to be refused.
    ID3D12DescriptorHeap* views = nullptr;
    ID3D12Resource* colour = nullptr;       // R8G8B8A8_UNORM
    ID3D12Resource* compressed = nullptr;   // BC7_UNORM
    ID3D12Resource* typeless = nullptr;     // R32_TYPELESS, a depth target read as R32_FLOAT
    ID3D12Resource* depth = nullptr;        // D32_FLOAT
    ID3D12Resource* depthStencil = nullptr; // R24G8_TYPELESS: depth and stencil planes
    ID3D12Resource* words = nullptr;        // a 256-byte buffer

    void SetUp() override {
        GpuTest::SetUp();
        views = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, true);
        colour = texture(DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, D3D12_RESOURCE_FLAG_NONE,
                         D3D12_RESOURCE_STATE_COMMON);
        compressed =
            texture(DXGI_FORMAT_BC7_UNORM, 8, 8, 1, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COMMON);
        // Allowing depth-stencil and starting in the depth-write state makes this a depth target,
        // so any view of it has to supply a typed format.
        typeless = texture(DXGI_FORMAT_R32_TYPELESS, 8, 8, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                           D3D12_RESOURCE_STATE_DEPTH_WRITE);
        depth = texture(DXGI_FORMAT_D32_FLOAT, 8, 8, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                        D3D12_RESOURCE_STATE_DEPTH_WRITE);
        // Both planes of this one texture are viewed, through plane slices 0 and 1.
        depthStencil = texture(DXGI_FORMAT_R24G8_TYPELESS, 8, 8, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                               D3D12_RESOURCE_STATE_DEPTH_WRITE);
        words = buffer(D3D12_HEAP_TYPE_DEFAULT, 256, D3D12_RESOURCE_STATE_COMMON);
    }

protected:
    // Gives the CPU handle of descriptor i, with descriptors taken 32 bytes apart from the heap
    // start. i must be 0 or 1, because the heap holds two descriptors.
    D3D12_CPU_DESCRIPTOR_HANDLE slot(UINT i) {
        return {views->GetCPUDescriptorHandleForHeapStart().ptr + i * 32};
    }

    // One table row: a label for SCOPED_TRACE, the resource to view, whether desc is passed, and
    // the expected start of the message. A null member pointer means no resource.
    struct Case {
        const char* name;
        ID3D12Resource* ViewFormatTest::*resource;
        bool described; // false: a null description, the resource's format and dimension
        D3D12_SHADER_RESOURCE_VIEW_DESC desc;
        // The empty default lets rows of the valid-view table leave this field out.
        const char* finding = ""; // its start after the call's name; empty for a valid view
    };

    // A null pointer-to-member becomes a null resource. desc is passed only when described is set;
    // otherwise the device takes the format and dimension from the resource.
    void write(const Case& c, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
        device->CreateShaderResourceView(c.resource ? this->*c.resource : nullptr,
                                         c.described ? &c.desc : nullptr, handle);
    }
};

// Every case writes into slot 0, replacing the view written before it. Each write must leave a
// shader-resource descriptor there, and the whole run must raise no validation error.
TEST_F(ViewFormatTest, TypedViewsOfTypelessResourcesAndRawBuffersAreWrittenSilently) {
    // This view has no resource and leaves its format unset, so the case checks that a null
    // acceleration structure passes the format rule.
    D3D12_SHADER_RESOURCE_VIEW_DESC accelerationStructure{};
    accelerationStructure.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    accelerationStructure.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    const Case cases[] = {
        {"a typed texture's own format", &ViewFormatTest::colour, false, {}},
        {"a typed view of a typeless texture", &ViewFormatTest::typeless, true,
         view2D(DXGI_FORMAT_R32_FLOAT)},
        {"the depth plane of a depth-stencil texture", &ViewFormatTest::depthStencil, true,
         view2D(DXGI_FORMAT_R24_UNORM_X8_TYPELESS)},
        {"the stencil plane of a depth-stencil texture", &ViewFormatTest::depthStencil, true,
         view2D(DXGI_FORMAT_X24_TYPELESS_G8_UINT, 1)},
        {"a raw buffer", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_R32_TYPELESS, 0, D3D12_BUFFER_SRV_FLAG_RAW)},
        {"a structured buffer", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_UNKNOWN, 16, D3D12_BUFFER_SRV_FLAG_NONE)},
        {"a typed buffer", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_R32_UINT, 0, D3D12_BUFFER_SRV_FLAG_NONE)},
        {"a null acceleration structure", nullptr, true, accelerationStructure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c, slot(0));
        // descriptorAt reads back what the latest call stored in slot 0.
        EXPECT_EQ(descriptorAt(slot(0)).kind, DescriptorKind::ShaderResourceView);
    }
    // Errors are counted once after the loop, so a finding from any case fails the test, and
    // firstFinding names the earliest.
    EXPECT_EQ(errors(), 0u) << firstFinding();
}

// Each case must raise exactly one error whose message contains "CreateShaderResourceView: "
// followed by the case's finding, and slot 1 must stay empty.
TEST_F(ViewFormatTest, ATypelessOrDepthFormatInAViewIsOneFinding) {
    // A finding names the resource's format whenever the format came from the resource. That
    // happens with a null description and also with an UNKNOWN format inside a description.
    // R32_TYPELESS is refused on a buffer once the RAW flag is gone, and RAW does not admit any
    // other typeless format.
    const Case cases[] = {
        {"a typeless view of a typed texture", &ViewFormatTest::colour, true,
         view2D(DXGI_FORMAT_R8G8B8A8_TYPELESS), "the view's format 27 is typeless"},
        {"a typeless block-compressed view", &ViewFormatTest::compressed, true,
         view2D(DXGI_FORMAT_BC7_TYPELESS), "the view's format 97 is typeless"},
        {"a typeless view of a typeless texture", &ViewFormatTest::typeless, true,
         view2D(DXGI_FORMAT_R32_TYPELESS), "the view's format 39 is typeless"},
        {"a depth view format", &ViewFormatTest::typeless, true, view2D(DXGI_FORMAT_D32_FLOAT),
         "the view's format 40 is a depth format"},
        {"no description on a typeless texture",
         &ViewFormatTest::typeless,
         false,
         {},
         "the resource's format 39 is typeless"},
        {"no description on a depth texture",
         &ViewFormatTest::depth,
         false,
         {},
         "the resource's format 40 is a depth format"},
        {"no format on a typeless texture", &ViewFormatTest::typeless, true, view2D(DXGI_FORMAT_UNKNOWN),
         "the resource's format 39 is typeless"},
        {"a typed buffer view in R32_TYPELESS", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_R32_TYPELESS, 0, D3D12_BUFFER_SRV_FLAG_NONE),
         "the view's format 39 is typeless"},
        {"a raw buffer view in another typeless format", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_R16G16_TYPELESS, 0, D3D12_BUFFER_SRV_FLAG_RAW),
         "the view's format 33 is typeless"},
        {"a buffer view in a depth format", &ViewFormatTest::words, true,
         bufferView(DXGI_FORMAT_D16_UNORM, 0, D3D12_BUFFER_SRV_FLAG_NONE),
         "the view's format 55 is a depth format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the errors of earlier cases so that a count of one belongs to this case alone.
        clearValidationErrors();
        write(c, slot(1));
        // Stops at the first case with zero or several findings; otherwise the message check would
        // read another case's message.
        ASSERT_EQ(errors(), 1u) << firstFinding();
        // A search, not an equality test: the prefix and finding only have to appear in the first
        // message, and any text after them is not checked.
        EXPECT_NE(firstFinding().find(std::string("CreateShaderResourceView: ") + c.finding),
                  std::string::npos)
            << firstFinding();
        // Slot 1 never receives a valid view in this test, so Empty shows that the refused call
        // wrote nothing.
        EXPECT_EQ(descriptorAt(slot(1)).kind, DescriptorKind::Empty) << "a refused view is not written";
    }
}
