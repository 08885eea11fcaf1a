/* tabscatter: a tabulated scatter model for ray-tracing hosts.
 *
 * This header is the library's whole public interface: two functions exported under plain names
 * with C linkage, and the slot numbers of the data block the host passes to them.
 *
 * Data block: an array of doubles owned by the host, lent for one call. Slot k lies at byte 8k.
 * The block must span at least 2,400 bytes (slots 0..299). The library reads and writes only the
 * slots named below and the table-directory bytes 2000..2399; every other slot is left alone.
 *
 * Table directory: bytes 2000..2399 hold a zero-terminated 8-bit text of at most 378 characters,
 * the directory with the table files QLM\HOV4417WT101.bin ... QLM\HOV4417WT507.bin under it (no
 * separator at its end). It is read once, by the call that loads the tables.
 */
#ifndef TABSCATTER_H
#define TABSCATTER_H

#include <stdint.h>

/* The library's own build defines TABSCATTER_BUILDING_LIBRARY and exports the two functions; a
 * host or test that includes this header imports them (Windows) or sees plain declarations. */
#if defined(TABSCATTER_BUILDING_LIBRARY)
#if defined(_WIN32)
#define TABSCATTER_API __declspec(dllexport)
#else
#define TABSCATTER_API __attribute__((visibility("default")))
#endif
#elif defined(_WIN32)
#define TABSCATTER_API __declspec(dllimport)
#else
#define TABSCATTER_API
#endif

/* Neither function throws: nothing a C++ exception could carry crosses into the host. */
#if defined(__cplusplus)
#define TABSCATTER_NOEXCEPT noexcept
#else
#define TABSCATTER_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kSlotDirectionL = 4, /* in/out: ray direction cosines; the scattered direction on success */
  kSlotDirectionM = 5,
  kSlotDirectionN = 6,
  kSlotNormalX = 7, /* in: surface normal */
  kSlotNormalY = 8,
  kSlotNormalZ = 9,
  kSlotUnity = 10,        /* out: set to 1.0 on every call */
  kSlotTransmission = 12, /* out: the Transmission parameter, or 1.0 if it lies outside 0..1 */
  kSlotSeed = 16,         /* in: seed of the call's random draws */
  kSlotTransmissionParameter = 51, /* in: the user parameter "Transmission" */
  kTableDirectoryByte = 2000,      /* in: table directory text, 400 bytes */
  kTableDirectoryBytes = 400,
  kDataBlockMinBytes = 2400,
  kNameBufferMinBytes = 13
};

/* Writes the name of user parameter number name_buffer[0] (a signed 8-bit value) into
 * name_buffer as a zero-terminated text: "Transmission" for 1, the empty name for any other
 * number. The buffer must hold at least 13 bytes. Returns 0. */
TABSCATTER_API int32_t UserParamNames(char* name_buffer) TABSCATTER_NOEXCEPT;

/* Scatters one ray. Always sets slot 10 to 1.0 and slot 12 to the transmission value. Returns 0
 * with the scattered unit direction in slots 4..6, or -1 with slots 4..6 as they came when the
 * ray is refused:
 *   - the normal is not along the z axis (|nz| < 0.9999999);
 *   - the table set cannot be loaded (a file missing, shorter than 104,240 bytes, or holding a
 *     quantile that is not finite or lies outside 0..127; or a directory text that is too long or
 *     unterminated): nothing is kept, and a later call tries again;
 *   - the direction has no polar angle (n not a number or outside -1..1, l or m not finite);
 *   - the ray's incidence lies beyond the tables (polar angle of 20 degrees or more, refused with
 *     the probability of taking the next polar node; always from 25 degrees);
 *   - every candidate direction for 1,000 restarts lay on the negative side of the normal;
 *   - the direction cosines are so large that no finite scattered direction results.
 * The tables are read at the first call whose normal passes, then never again; a load that fails
 * for any other reason (even one the C++ runtime reports by an exception) is a failed load too.
 * Calls may come from many threads at once. */
TABSCATTER_API int32_t UserScatterDefinition(double* data_block) TABSCATTER_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TABSCATTER_H */
