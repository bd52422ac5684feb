#pragma once
// The project's declaration of the compiler's API (platform/include/dxcapi.h) takes its basic types from
// DirectX-Headers' Linux adapter; on Windows they are the Windows headers' own.
#include <windows.h>
#include <unknwn.h>
