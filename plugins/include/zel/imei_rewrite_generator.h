/*
 * Contract of the IMEI-rewrite code generator (libimei_rewrite_generator.so):
 * the 8-character code that unlocks rewriting the IMEI of a unit which
 * already carries one, derived from that IMEI.
 */
#ifndef ZEL_IMEI_REWRITE_GENERATOR_H
#define ZEL_IMEI_REWRITE_GENERATOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IMEI_REWRITE_LIBRARY_FILE "libimei_rewrite_generator.so"
#define IMEI_REWRITE_SYMBOL "imei_rewrite_generator"

#define IMEI_REWRITE_IMEI_LENGTH 15
#define IMEI_REWRITE_CODE_LENGTH 8
#define IMEI_REWRITE_CODE_CAPACITY 9 /* the code and a NUL */

/*
 * imei:  NUL-terminated, exactly IMEI_REWRITE_IMEI_LENGTH characters (the IMEI the unit carries now)
 * code:  receives IMEI_REWRITE_CODE_LENGTH characters and a NUL; codeCapacity >= IMEI_REWRITE_CODE_CAPACITY
 * error: receives the reason of a failure, cut to fit and NUL-terminated (may be null)
 * Returns 0 on success; anything else is a failure with `code` empty.
 */
typedef int (*ImeiRewriteGeneratorFn)(const char* imei, char* code, size_t codeCapacity, char* error,
                                      size_t errorCapacity);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_IMEI_REWRITE_GENERATOR_H */
