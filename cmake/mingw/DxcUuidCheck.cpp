// Compiled with the dependencies: under MinGW-w64, __uuidof of the compiler's interfaces that the program
// asks DxcCreateInstance and QueryInterface for must be the UUIDs the compiler documents, or the real
// dxcompiler.dll would refuse every request (the load-only one beside the cross-built program cannot tell).
// DxcUuidOf.h, force-included by the toolchain file, makes them from dxcapi.h's own text; this checks the
// result against the values written out here.
#include <windows.h>

#include <dxcapi.h>

namespace {

struct Expected {
    const GUID& actual;
    unsigned long data1;
    unsigned short data2;
    unsigned short data3;
    unsigned char data4[8];
};

// A pointer's UUID is its interface's, as IID_PPV_ARGS needs (the last row).
constexpr Expected interfaces[] = {
    {__uuidof(IDxcBlob), 0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}},
    {__uuidof(IDxcBlobEncoding),
     0x7241d424,
     0x2646,
     0x4191,
     {0x97, 0xc0, 0x98, 0xe9, 0x6e, 0x42, 0xfc, 0x68}},
    {__uuidof(IDxcBlobUtf8), 0x3da636c9, 0xba71, 0x4024, {0xa3, 0x01, 0x30, 0xcb, 0xf1, 0x25, 0x30, 0x5b}},
    {__uuidof(IDxcIncludeHandler),
     0x7f61fc7d,
     0x950d,
     0x467f,
     {0xb3, 0xe3, 0x3c, 0x02, 0xfb, 0x49, 0x18, 0x7c}},
    {__uuidof(IDxcLibrary), 0xe5204dc7, 0xd18c, 0x4c3c, {0xbd, 0xfb, 0x85, 0x16, 0x73, 0x98, 0x0f, 0xe7}},
    {__uuidof(IDxcOperationResult),
     0xcedb484a,
     0xd4e9,
     0x445a,
     {0xb9, 0x91, 0xca, 0x21, 0xca, 0x15, 0x7d, 0xc2}},
    {__uuidof(IDxcCompiler), 0x8c210bf3, 0x011f, 0x4422, {0x8d, 0x70, 0x6f, 0x9a, 0xcb, 0x8d, 0xb6, 0x17}},
    {__uuidof(IDxcUtils), 0x4605c4cb, 0x2019, 0x492a, {0xad, 0xa4, 0x65, 0xf2, 0x0b, 0xb7, 0xd6, 0x7f}},
    {__uuidof(IDxcResult), 0x58346cda, 0xdde7, 0x4497, {0x94, 0x61, 0x6f, 0x87, 0xaf, 0x5e, 0x06, 0x59}},
    {__uuidof(IDxcCompiler3), 0x228b4687, 0x5a6a, 0x4730, {0x90, 0x0c, 0x97, 0x02, 0xb2, 0x20, 0x3f, 0x54}},
    {__uuidof(IDxcCompiler3*), 0x228b4687, 0x5a6a, 0x4730, {0x90, 0x0c, 0x97, 0x02, 0xb2, 0x20, 0x3f, 0x54}},
};

constexpr bool same(const Expected& expected) {
    const GUID& actual = expected.actual;
    if (actual.Data1 != expected.data1 || actual.Data2 != expected.data2 || actual.Data3 != expected.data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (actual.Data4[i] != expected.data4[i])
            return false;
    return true;
}

// The row of the first interface whose UUID differs, or -1: the compiler's message shows it.
constexpr int firstDifferent() {
    for (int row = 0; row < static_cast<int>(sizeof(interfaces) / sizeof(interfaces[0])); ++row)
        if (!same(interfaces[row]))
            return row;
    return -1;
}
static_assert(firstDifferent() == -1, "an interface's __uuidof is not the compiler's documented UUID");

} // namespace
