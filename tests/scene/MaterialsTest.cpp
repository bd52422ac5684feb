// Images to DDS paths, textures to descriptors, and materials to their 56-byte records.
#include "scene/Materials.h"

#include "support/GltfBuilder.h"
#include "support/GltfLoading.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fixture;

namespace {

// Builds an expected record from its factors and stored texture numbers; each field it does not
// set stays zero because of the value-initialisation below.
Material record(Vec4 baseColor, uint32_t baseColorTexture, uint32_t normalTexture, Vec3 emissive,
                uint32_t emissiveTexture, uint32_t metallicRoughnessTexture, float roughness,
                float metallic) {
    Material m = {};
    m.baseColorFactor = baseColor;
    m.baseColorTexture = baseColorTexture;
    m.normalTexture = normalTexture;
    m.emissiveFactor = emissive;
    m.emissiveTexture = emissiveTexture;
    m.metallicRoughnessTexture = metallicRoughnessTexture;
    m.roughnessFactor = roughness;
    m.metallicFactor = metallic;
    return m;
}

// Compares whole records byte for byte, so any byte of the struct that the shader would read
// counts, not only the named fields.
std::string bytesOf(const Material& m) {
    return std::string(reinterpret_cast<const char*>(&m), sizeof m);
}

} // namespace

// Each URI is percent-decoded and placed under the scene folder, and only its last extension
// becomes ".dds". An embedded "data:" URI or a missing URI gives no path.
TEST(SceneTextures, ImageUrisBecomeDdsPathsBesideTheScene) {
    const std::filesystem::path folder = "scenes/tavern";
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"textures/wood%20planks.png", "scenes/tavern/textures/wood planks.dds"},
        {"a%zzb%4.png", "scenes/tavern/a%zzb%4.dds"}, // "%" without two hexadecimal digits stays
        {"%41%2e%42.jpg", "scenes/tavern/A.B.dds"},   // decoded before the extension is replaced
        {"noextension", "scenes/tavern/noextension.dds"},
        {"archive.tar.gz", "scenes/tavern/archive.tar.dds"},
        {"data:image/png;base64,iVBORw0KGgo=", std::nullopt},
        {"data/wood.png", "scenes/tavern/data/wood.dds"}, // only a "data:" URI holds its texels
        {"database.png", "scenes/tavern/database.dds"},
        {nullptr, std::nullopt},
    };
    // The streamed URI names the failing case; a null URI is printed as "no URI".
    for (const Case& c : cases)
        EXPECT_EQ(ddsPathForImage(folder, c.uri), c.path) << (c.uri ? c.uri : "no URI");
}

TEST(SceneTextures, TexturesTakeTheDescriptorOfTheirImage) {
    GltfBuilder b;
    b.root["images"] = Json::array({{{"uri", "a.png"}}, {{"uri", "b.png"}}, {{"uri", "c.png"}}});
    b.root["textures"] =
        Json::array({{{"source", 0}}, {{"source", 1}}, {{"source", 2}}, {{"source", 0}}, Json::object()});
    Loaded loaded = loadFromMemory(b.json(BufferStorage::DataUri));
    ASSERT_EQ(loaded.failedStep, Step::None);
    // The table passed in has one descriptor per image. Each texture takes the entry of its source
    // image, so texture 3 (image 0) gets 3 and texture 1 (image 1) gets nothing. Texture 4 has no
    // source and also gets nothing.
    const std::vector<TextureSlot> table = buildTextureTable(loaded.data.get(), {3u, std::nullopt, 9u});
    EXPECT_EQ(table, (std::vector<TextureSlot>{3u, std::nullopt, 9u, 3u, std::nullopt}));
}

TEST(Materials, RecordsFollowTheMaterialRules) {
    GltfBuilder b;
    b.root["images"] = Json::array({{{"uri", "a.png"}}, {{"uri", "b.png"}}});
    b.root["textures"] = Json::array({{{"source", 0}}, {{"source", 1}}, {{"source", 0}}, {{"source", 1}}});
    // Texture 0 and 2 share descriptor 5, texture 3 has 7, texture 1 has none (its image was not loaded).
    const std::vector<TextureSlot> table = {5u, std::nullopt, 5u, 7u};
    b.addMaterial({{"pbrMetallicRoughness",
                    {{"baseColorFactor", {0.1, 0.2, 0.3, 0.4}},
                     {"baseColorTexture", {{"index", 0}}},
                     {"metallicRoughnessTexture", {{"index", 3}}},
                     {"metallicFactor", 0.25},
                     {"roughnessFactor", 0.75}}},
                   {"normalTexture", {{"index", 2}}},
                   {"emissiveTexture", {{"index", 3}}},
                   {"emissiveFactor", {1, 0.5, 0.25}}});
    // Without pbrMetallicRoughness: zero base colour, factors and pbr textures; normal and emissive kept.
    b.addMaterial({{"normalTexture", {{"index", 3}}},
                   {"emissiveTexture", {{"index", 0}}},
                   {"emissiveFactor", {0.2, 0.3, 0.4}}});
    // An empty pbrMetallicRoughness: the library's defaults.
    b.addMaterial({{"pbrMetallicRoughness", Json::object()}});
    // An emissive factor without an emissive texture counts for nothing; a texture without a loaded image is
    // 0.
    b.addMaterial({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}},
                   {"emissiveFactor", {1, 1, 1}},
                   {"normalTexture", {{"index", 1}}}});
    // A material with no properties at all: no pbrMetallicRoughness, so it is expected to be all
    // zeros like the second material.
    b.addMaterial();
    Loaded loaded = loadFromMemory(b.json(BufferStorage::DataUri));
    ASSERT_EQ(loaded.failedStep, Step::None);

    const std::vector<Material> materials = buildMaterials(loaded.data.get(), table);
    // A stored texture number is its descriptor plus one, with 0 meaning none. For example, base
    // colour texture 0 maps to descriptor 5 and is stored as 6, normal texture 2 also maps to 5
    // and is stored as 6, and texture 3 maps to 7 and is stored as 8. In the fourth record,
    // texture 1 has no descriptor, so its base colour and normal textures are 0, and its emissive
    // factor is zeroed because it has no emissive texture.
    const Material expected[] = {
        record({0.1f, 0.2f, 0.3f, 0.4f}, 6, 6, {1, 0.5f, 0.25f}, 8, 8, 0.75f, 0.25f),
        record({0, 0, 0, 0}, 0, 8, {0.2f, 0.3f, 0.4f}, 6, 0, 0, 0),
        record({1, 1, 1, 1}, 0, 0, {0, 0, 0}, 0, 0, 1, 1),
        record({1, 1, 1, 1}, 0, 0, {0, 0, 0}, 0, 0, 1, 1),
        record({0, 0, 0, 0}, 0, 0, {0, 0, 0}, 0, 0, 0, 0),
    };
    // Stops the test here if the count is wrong, so the loop below never indexes past a shorter
    // vector.
    ASSERT_EQ(materials.size(), 5u);
    for (size_t m = 0; m < 5; ++m)
        EXPECT_EQ(bytesOf(materials[m]), bytesOf(expected[m])) << "material " << m;
}
