/* The C interface between the viewer (and the IDE packages) and a
 * source-control provider library.
 *
 * A provider is a shared library exporting functions of the names below with
 * C linkage; the viewer loads it with dlopen and looks each one up with dlsym.
 * A provider may leave out any function but SccGetVersion; a function it
 * lacks is simply never called. The version-control product's agent library
 * (libVcAgent.so, used by the IDE packages) exports functions of the same
 * names and argument positions.
 *
 * Conventions:
 * - Every number that crosses the interface is a 32-bit int32_t, whatever the
 *   size of long on the platform.
 * - File names are full paths, NUL-terminated UTF-8 (the bytes of the name
 *   on disk). Comments are NUL-terminated UTF-8; a null pointer is no
 *   comment.
 * - Every function but SccGetVersion returns XR_SCC_OK (0) for success and a
 *   negative XR_SCC_E_* value for failure.
 * - The window handle is an opaque pointer; callers here always pass null,
 *   and a provider that wants to show a window of its own makes a top-level
 *   one.
 * - Functions are called on one thread at a time (the caller's UI thread) and
 *   must not let C++ exceptions escape.
 */
#ifndef XR_SCC_API_H
#define XR_SCC_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define XR_SCC_OK 0
#define XR_SCC_E_INITIALIZEFAILED (-1)
#define XR_SCC_E_NONSPECIFICERROR (-2)
#define XR_SCC_E_FILENOTCONTROLLED (-3)
#define XR_SCC_E_NOTCHECKEDOUT (-4)
#define XR_SCC_E_ACCESSFAILURE (-5)
#define XR_SCC_E_NOTSUPPORTED (-6)

/* The version a provider reports: major version in the high 16 bits, minor
 * in the low 16. A major version of 0 is refused. */
#define XR_SCC_VERSION_MAJOR(v) ((((uint32_t)(v)) >> 16) & 0xFFFFu)

/* Bits of a file's status word (SccQueryInfo). XR_SCC_STATUS_INVALID is the
 * whole word for a file the provider cannot say anything about. */
#define XR_SCC_STATUS_INVALID (-1)
#define XR_SCC_STATUS_NOTCONTROLLED 0x0000
#define XR_SCC_STATUS_CONTROLLED 0x0001
#define XR_SCC_STATUS_CHECKEDOUT 0x0002
#define XR_SCC_STATUS_OUTBYUSER 0x1000

/* Flags of SccCheckin. */
#define XR_SCC_KEEP_CHECKEDOUT 0x1000

/* Size of the provider-name and auxiliary-path-label buffers of
 * SccInitialize, in bytes. A provider may fill all of them; the terminating
 * zero is then missing. */
#define XR_SCC_NAME_LEN 32

typedef int32_t (*TSccGetVersionFn)(void);
/* context: receives the provider's connection context. caller: the calling
 * program's name. providerName, auxPathLabel: XR_SCC_NAME_LEN-byte buffers.
 * capabilities: provider-defined bits. checkoutCommentLen, commentLen: the
 * longest comments the provider takes, in bytes without the terminating zero;
 * 0 or less means it takes none. */
typedef int32_t (*TSccInitializeFn)(void** context, void* window, const char* caller, char* providerName,
                                    int32_t* capabilities, char* auxPathLabel, int32_t* checkoutCommentLen,
                                    int32_t* commentLen);
typedef int32_t (*TSccUninitializeFn)(void* context);
/* status: one word per file, filled by the provider. */
typedef int32_t (*TSccQueryInfoFn)(void* context, int32_t fileCount, const char** files, int32_t* status);
typedef int32_t (*TSccCheckoutFn)(void* context, void* window, int32_t fileCount, const char** files,
                                  const char* comment, int32_t flags, void* options);
typedef int32_t (*TSccUncheckoutFn)(void* context, void* window, int32_t fileCount, const char** files, int32_t flags,
                                    void* options);
typedef int32_t (*TSccCheckinFn)(void* context, void* window, int32_t fileCount, const char** files,
                                 const char* comment, int32_t flags, void* options);
/* flags: one word per file, or null. */
typedef int32_t (*TSccAddFn)(void* context, void* window, int32_t fileCount, const char** files, const char* comment,
                             int32_t* flags, void* options);
/* Starts the version-control product itself. */
typedef int32_t (*TSccRunSccFn)(void* context, void* window, int32_t fileCount, const char** files);

#ifdef __cplusplus
}
#endif

#endif /* XR_SCC_API_H */
