#pragma once

// Calling conventions at the two seams: the host calls the plugin's exports,
// the plugin calls the analysis library. 32-bit Windows uses stdcall for both;
// every other target has one convention.
#if defined(_WIN32) && !defined(_WIN64)
#define AVF_HOST_CALL __stdcall
#define AVF_LIBRARY_CALL __stdcall
#else
#define AVF_HOST_CALL
#define AVF_LIBRARY_CALL
#endif

// Marks the plugin's exports for the Linux link, whose version script hides
// everything else; Windows exports through the module definition file alone.
#if defined(_WIN32)
#define AVF_EXPORT
#else
#define AVF_EXPORT __attribute__((visibility("default")))
#endif
