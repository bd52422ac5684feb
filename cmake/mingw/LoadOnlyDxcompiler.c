/* A dxcompiler.dll that only loads: Wine ships no DirectX Shader Compiler, and the cross-built program
 * imports one. It offers the compiler's two entry points and creates nothing, as a compiler without the
 * requested class would; the program, which stops at the adapter step under Wine, never reaches them. */
#include <windows.h>

HRESULT WINAPI DxcCreateInstance(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    (void)rclsid;
    (void)riid;
    if (ppv)
        *ppv = NULL;
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT WINAPI DxcCreateInstance2(void* malloc, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    (void)malloc;
    return DxcCreateInstance(rclsid, riid, ppv);
}
