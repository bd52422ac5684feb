// A buffer that a view reads but that loading left without bytes: the load step stops and names it, in the
// .gltf and the GLB form, instead of passing every attribute and index on as zeros.
#include "scene/GltfLoad.h"

#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"
#include "support/ProgramStop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixture;

namespace {

GltfBuilder triangle() {
    GltfBuilder builder;
    int positions = builder.addData(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    builder.addMesh(Json::array(
        {primitive({{"POSITION", positions}}, builder.addIndices(std::vector<uint16_t>{0, 1, 2}))}));
    return builder;
}

// The file's JSON with a second buffer named "extra" and without a URI, which a view of its own reads when
// read is set and nothing reads otherwise.
std::string withSecondBuffer(const GltfBuilder& builder, BufferStorage storage, bool read) {
    Json root = Json::parse(builder.json(storage));
    root["buffers"].push_back({{"byteLength", 12}, {"name", "extra"}});
    if (read)
        root["bufferViews"].push_back({{"buffer", 1}, {"byteLength", 12}});
    return root.dump();
}

} // namespace

TEST(BufferWithoutData, AViewOfABufferWithoutBytesStopsTheLoadAndNamesTheBuffer) {
    TempFolder folder("nodata");
    const GltfBuilder plain = triangle();
    GltfBuilder named = triangle();
    named.bufferOverrides = {{"name", "geometry"}};
    const std::string reason = " has no data (no uri, and no GLB BIN chunk for it)\n";
    struct Case {
        const char* name;
        std::string path;
        std::string bufferLine;
    } cases[] = {
        {".gltf buffer without a uri", folder.write("nouri.gltf", plain.json(BufferStorage::Glb)),
         "Buffer 0" + reason},
        {"named .gltf buffer without a uri", folder.write("named.gltf", named.json(BufferStorage::Glb)),
         "Buffer 0 \"geometry\"" + reason},
        {"GLB without its BIN chunk",
         folder.write("nobin.glb", glbContainer(named.json(BufferStorage::Glb), {})),
         "Buffer 0 \"geometry\"" + reason},
        {"GLB whose second buffer has no uri",
         folder.write("second.glb",
                      glbContainer(withSecondBuffer(plain, BufferStorage::Glb, true), plain.bin)),
         "Buffer 1 \"extra\"" + reason},
        {".gltf whose second buffer has no uri",
         folder.write("second.gltf", withSecondBuffer(plain, BufferStorage::DataUri, true)),
         "Buffer 1 \"extra\"" + reason},
    };
    ProgramEndGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outputOfExit([&] { cgltf_free(loadGltf(c.path.c_str())); }),
                  "cgltf_load_buffers(&options, data, filePath) failed\n" + c.bufferLine);
    }
}

TEST(BufferWithoutData, ABufferThatNoViewReadsIsNoFault) {
    TempFolder folder("unused");
    const GltfBuilder plain = triangle();
    const std::string paths[] = {
        folder.write("unused.gltf", withSecondBuffer(plain, BufferStorage::DataUri, false)),
        folder.write("unused.glb",
                     glbContainer(withSecondBuffer(plain, BufferStorage::Glb, false), plain.bin)),
    };
    ProgramEndGuard guard;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        GltfPointer data;
        EXPECT_EQ(outputOfExit([&] { data.reset(loadGltf(path.c_str())); }), "(did not stop)");
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->buffers_count, 2u);
        EXPECT_NE(data->buffers[0].data, nullptr);
        EXPECT_EQ(data->buffers[1].data, nullptr);
    }
}
