/*
 * Contract of the cell-lock key generator (libGenPWD.so): a key of at most 8
 * characters, derived from the IMEI.
 */
#ifndef ZEL_GEN_PWD_H
#define ZEL_GEN_PWD_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GEN_PWD_LIBRARY_FILE "libGenPWD.so"
#define GEN_PWD_SYMBOL "generate_password"
#define GEN_PWD_ERROR_SYMBOL "generate_password_error"

#define GEN_PWD_KEY_BUFFER_SIZE 9   /* at most 8 characters and a NUL */
#define GEN_PWD_IMEI_BUFFER_SIZE 16 /* 15 IMEI characters and a NUL */

/*
 * key:  GEN_PWD_KEY_BUFFER_SIZE zero bytes; receives the key, NUL-terminated
 * imei: GEN_PWD_IMEI_BUFFER_SIZE bytes holding the 15 IMEI characters and a NUL
 * Returns 0 with the key written; otherwise the key stays empty and the
 * optional export below tells why.
 */
typedef int (*GeneratePasswordFn)(char* key, const char* imei);

/* Optional: the calling thread's last failure, cut to fit and NUL-terminated;
 * returns the whole text's length. */
typedef int (*GeneratePasswordErrorFn)(char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_GEN_PWD_H */
