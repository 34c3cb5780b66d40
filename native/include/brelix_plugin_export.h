#pragma once
// Marks the functions the plug-in library exports with C linkage.
#ifdef __cplusplus
#define BRELIX_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define BRELIX_EXPORT __attribute__((visibility("default")))
#endif
