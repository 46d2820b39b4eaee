/*
 * Contract of the lock-code generator (liblock_encrypt_generator.so): the
 * 8-character codes of the SIM lock and the PIN lock, derived from the IMEI.
 */
#ifndef ZEL_LOCK_ENCRYPT_GENERATOR_H
#define ZEL_LOCK_ENCRYPT_GENERATOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOCK_ENCRYPT_GENERATOR_LIBRARY_FILE "liblock_encrypt_generator.so"
#define LOCK_ENCRYPT_GENERATOR_SYMBOL "lock_encrypt_generator"
#define LOCK_ENCRYPT_GENERATOR_ERROR_SYMBOL "lock_encrypt_generator_error"

#define LOCK_ENCRYPT_BUFFER_SIZE 100 /* both buffers the caller passes */
#define LOCK_ENCRYPT_IMEI_LENGTH 15
#define LOCK_ENCRYPT_CODE_LENGTH 8
#define LOCK_TYPE_SIM 1
#define LOCK_TYPE_PIN 2

/*
 * imei:       buffer of LOCK_ENCRYPT_BUFFER_SIZE bytes, the IMEI's characters then zero bytes
 * imeiLength: LOCK_ENCRYPT_IMEI_LENGTH
 * lockType:   the lock in the low byte (LOCK_TYPE_SIM, LOCK_TYPE_PIN)
 * code:       buffer of LOCK_ENCRYPT_BUFFER_SIZE zero bytes; receives the code and a NUL
 * codeLength: LOCK_ENCRYPT_CODE_LENGTH
 * Returns 0 with the code written; otherwise the code buffer is left empty and
 * the optional export below tells why.
 */
typedef int (*LockEncryptGeneratorFn)(char* imei, int imeiLength, int lockType, char* code, int codeLength);

/* Optional: the calling thread's last failure, cut to fit and NUL-terminated;
 * returns the whole text's length. */
typedef int (*LockEncryptGeneratorErrorFn)(char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_LOCK_ENCRYPT_GENERATOR_H */
