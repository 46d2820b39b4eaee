/* The contracts are plain C: this file builds only while they stay so. */
#include "zel/gen_pwd.h"
#include "zel/imei_rewrite_generator.h"
#include "zel/lock_encrypt_generator.h"
#include "zel/qarn_ate_communicate.h"

int zel_contracts_are_c(void) { return QARN_OK; }
