/*
 * Contract of the factory information system's client library
 * (libQarnAteCommunicate.so on Linux).
 *
 * The library exports one function, CreateObject, which hands out link
 * objects. A link is a pointer to a table of functions; each function takes
 * the link as its first argument. The slot of a function (its index in the
 * table) is part of the contract: slots the tool never calls stay as reserved
 * entries so that every slot keeps its number.
 *
 * Plain C across the boundary: strings in are NUL-terminated 8-bit text
 * (null counts as empty); texts out go to caller-provided buffers with their
 * capacity in bytes; lists out go to a callback, one call per entry, whose
 * pointers are valid only during that call. No C++ object and no exception
 * crosses it.
 *
 * Results follow the factory system's conventions, which differ between
 * operations (see each one): most return QARN_OK (0) on success, while
 * GetImei, LinkPhyNo, GetCustomizedInfo and CheckPhyValid return QARN_FAILED
 * (1) on failure and anything else on success. After every failure
 * GetErrorMessage gives a text saying what was wrong.
 *
 * A link is used by one thread at a time; separate links may be used from
 * separate threads at once.
 */
#ifndef ZEL_QARN_ATE_COMMUNICATE_H
#define ZEL_QARN_ATE_COMMUNICATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Library file and its one export. */
#define QARN_LIBRARY_FILE "libQarnAteCommunicate.so"
#define QARN_CREATE_OBJECT_SYMBOL "CreateObject"
#define QARN_INTERFACE_NAME "IQarnAteCommunicate"

/* Results. */
#define QARN_OK 0
#define QARN_FAILED 1
/* An output buffer was too small; nothing was handed out or changed. Only for
 * operations whose success is QARN_OK (GetImei answers QARN_FAILED instead). */
#define QARN_TOO_SMALL 3
/* CheckPhyValid: the unit keeps the IMEI found on it / needs a new one. */
#define QARN_PHY_KEEP 4
#define QARN_PHY_NEW 5

/* Buffer sizes that always suffice for the fixed-size texts (NUL included). */
#define QARN_IMEI_CAPACITY 16 /* 15 digits */
#define QARN_MAC_CAPACITY 13  /* 12 upper-case hexadecimal digits */

/* GetPhyType: the unit takes an IMEI. */
#define QARN_PHY_TYPE_IMEI 0

/* One customisation record (GetCustomizedInfo). */
typedef struct QarnSelfInfo {
  const char* name;
  int32_t number;
  const char* value;
} QarnSelfInfo;

/* One batch entry (GetBatchInfo). */
typedef struct QarnBatchInfo {
  const char* strName;
  const char* strValue;
} QarnBatchInfo;

typedef void (*QarnSelfInfoCallback)(void* context, const QarnSelfInfo* record);
typedef void (*QarnBatchInfoCallback)(void* context, const QarnBatchInfo* entry);

typedef struct QarnAteCommunicate QarnAteCommunicate;
typedef void (*QarnReservedSlot)(void);

/* The operation table in slot order. */
typedef struct QarnAteCommunicateVtbl {
  QarnReservedSlot Reserved0;
  QarnReservedSlot Reserved1;
  /* 2: frees the link; it must not be used afterwards. Returns 0. */
  int32_t (*Release)(QarnAteCommunicate* self);
  QarnReservedSlot Reserved3;
  QarnReservedSlot Reserved4;
  QarnReservedSlot Reserved5;
  QarnReservedSlot Reserved6;
  QarnReservedSlot Reserved7;
  /* 8: QARN_OK when the unit may be processed at this station. */
  int32_t (*ValidateWorkstate)(QarnAteCommunicate* self, const char* mobileSn);
  /* 9: QARN_OK when the unit with this board may be printed/finished. */
  int32_t (*ValidatePrintWorkstate)(QarnAteCommunicate* self, const char* mobileSn, const char* boardSn);
  QarnReservedSlot Reserved10;
  /* 11: QARN_FAILED on failure; otherwise success with the unit's IMEI (15 digits) in `imei`. */
  int32_t (*GetImei)(QarnAteCommunicate* self, const char* mobileSn, char* imei, size_t capacity);
  /* 12: binds the IMEI to the unit; QARN_FAILED on failure. `flag` is passed as 1. */
  int32_t (*LinkPhyNo)(QarnAteCommunicate* self, const char* imei, const char* mobileSn, int32_t flag);
  /* 13: the current unit's customisation records, in order; QARN_FAILED on failure. */
  int32_t (*GetCustomizedInfo)(QarnAteCommunicate* self, QarnSelfInfoCallback onRecord, void* context);
  /* 14: QARN_FAILED on failure, QARN_PHY_KEEP or QARN_PHY_NEW. */
  int32_t (*CheckPhyValid)(QarnAteCommunicate* self, const char* mobileSn, const char* imei);
  /* 15: stores one item for the current unit; QARN_OK on success. */
  int32_t (*UploadCustomizedInfo)(QarnAteCommunicate* self, const char* name, const char* value);
  /* 16: copies the text of the last failure (empty when the last operation
   * succeeded; after CheckPhyValid answered QARN_PHY_NEW, the reason), cut to
   * fit and always NUL-terminated when capacity > 0.
   * Returns the length of the whole text, so a result >= capacity means it was cut. */
  int32_t (*GetErrorMessage)(QarnAteCommunicate* self, char* buffer, size_t capacity);
  QarnReservedSlot Reserved17;
  /* 18: QARN_OK with the unit's MAC (12 upper-case hexadecimal digits) in `mac`. */
  int32_t (*GetMac)(QarnAteCommunicate* self, const char* mobileSn, char* mac, size_t capacity);
  QarnReservedSlot Reserved19;
  /* 20: QARN_OK with the value of item `name` of the unit holding `imei`. */
  int32_t (*GetPhyItem)(QarnAteCommunicate* self, const char* imei, const char* name, char* value, size_t capacity);
  QarnReservedSlot Reserved21;
  QarnReservedSlot Reserved22;
  QarnReservedSlot Reserved23;
  QarnReservedSlot Reserved24;
  QarnReservedSlot Reserved25;
  QarnReservedSlot Reserved26;
  QarnReservedSlot Reserved27;
  /* 28: QARN_OK with the unit's kind in `kind` (QARN_PHY_TYPE_IMEI: takes an IMEI). */
  int32_t (*GetPhyType)(QarnAteCommunicate* self, const char* mobileSn, int32_t* kind);
  QarnReservedSlot Reserved29;
  QarnReservedSlot Reserved30;
  QarnReservedSlot Reserved31;
  QarnReservedSlot Reserved32;
  QarnReservedSlot Reserved33;
  QarnReservedSlot Reserved34;
  QarnReservedSlot Reserved35;
  /* 36: QARN_OK with `inUse` 0 when `value` is free for item `name` (it is then
   * reserved for this unit), not 0 when another unit holds it. */
  int32_t (*CheckUnique)(QarnAteCommunicate* self, const char* mobileSn, const char* name, const char* value,
                         int32_t* inUse);
  QarnReservedSlot Reserved37;
  /* 38: records a test result (pass 1, fail 0); QARN_OK on success. `reserved` is passed as 0. */
  int32_t (*UploadTestResult)(QarnAteCommunicate* self, const char* mobileSn, int32_t pass, int32_t reserved);
  /* 39: the unit's batch entries (one named "MAC" among them); QARN_OK on success. */
  int32_t (*GetBatchInfo)(QarnAteCommunicate* self, const char* mobileSn, QarnBatchInfoCallback onEntry,
                          void* context, const char* customer);
  QarnReservedSlot Reserved40;
  QarnReservedSlot Reserved41;
  /* 42: links the unit to its board; QARN_OK with `linkKind` 0, 1 or 2. `flag` is passed as 1. */
  int32_t (*AutoLink)(QarnAteCommunicate* self, const char* mobileSn, const char* boardSn, int32_t* linkKind,
                      int32_t flag);
  QarnReservedSlot Reserved43;
  QarnReservedSlot Reserved44;
  QarnReservedSlot Reserved45;
  /* 46: connects the link; QARN_OK on success. The tool passes "XG151", its
   * QARN_IP setting, "ZQT4R2XL07", "1000" and 0. */
  int32_t (*Init)(QarnAteCommunicate* self, const char* station, const char* serverAddress, const char* tool,
                  const char* timeout, int32_t flags);
} QarnAteCommunicateVtbl;

struct QarnAteCommunicate {
  const QarnAteCommunicateVtbl* vtbl;
};

/* The export: a new link for interface QARN_INTERFACE_NAME, or null (unknown
 * interface, out of memory). `reserved` is passed as null. */
typedef QarnAteCommunicate* (*QarnCreateObjectFn)(const char* interfaceName, void* reserved);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The slot numbers are the contract: a table laid out otherwise must not build. */
#define ZEL_QARN_SLOT(name, slot) \
  static_assert(offsetof(QarnAteCommunicateVtbl, name) == (slot) * sizeof(void*), #name " must be slot " #slot)
#else
#define ZEL_QARN_SLOT(name, slot) \
  _Static_assert(offsetof(QarnAteCommunicateVtbl, name) == (slot) * sizeof(void*), #name " must be slot " #slot)
#endif
ZEL_QARN_SLOT(Release, 2);
ZEL_QARN_SLOT(ValidateWorkstate, 8);
ZEL_QARN_SLOT(ValidatePrintWorkstate, 9);
ZEL_QARN_SLOT(GetImei, 11);
ZEL_QARN_SLOT(LinkPhyNo, 12);
ZEL_QARN_SLOT(GetCustomizedInfo, 13);
ZEL_QARN_SLOT(CheckPhyValid, 14);
ZEL_QARN_SLOT(UploadCustomizedInfo, 15);
ZEL_QARN_SLOT(GetErrorMessage, 16);
ZEL_QARN_SLOT(GetMac, 18);
ZEL_QARN_SLOT(GetPhyItem, 20);
ZEL_QARN_SLOT(GetPhyType, 28);
ZEL_QARN_SLOT(CheckUnique, 36);
ZEL_QARN_SLOT(UploadTestResult, 38);
ZEL_QARN_SLOT(GetBatchInfo, 39);
ZEL_QARN_SLOT(AutoLink, 42);
ZEL_QARN_SLOT(Init, 46);
#undef ZEL_QARN_SLOT

#endif /* ZEL_QARN_ATE_COMMUNICATE_H */
