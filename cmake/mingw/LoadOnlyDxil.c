/* A dxil.dll that only loads, copied beside the cross-built program as the real one is beside the product:
 * the real dxcompiler.dll loads it at run time to sign the programs it compiles. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
