/* The two records between the archive component and the worker library
 * "ZPWork179.dll", the callback and entry point types, and the numbers both
 * sides agree on (action codes, answers, results, skip reasons).
 *
 * The 32-bit layout is the one the library has always had and is checked
 * field by field below. On 64-bit Windows the records are the same C
 * structs: every address or handle field is pointer-sized, integers stay 32
 * bits (Size and Written 64), reserved areas keep their byte sizes, and the
 * compiler's natural alignment places them. Another program can therefore
 * build a record from the field list alone, in C or C++.
 *
 * All integers are little-endian; a flag is 0 for false and non-zero
 * (written as 1) for true; texts are zero-terminated, in the ANSI code page.
 */
#ifndef ZP_RECORDS_H
#define ZP_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZP_STDCALL __stdcall
#else
/* x86_64 Windows has one calling convention; native test builds have none. */
#define ZP_STDCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions ---------------------------------------------------------- */

enum {
    ZP_WORKER_VERSION = 179,      /* ZP_Version, WorkerVersion, CallerVersion */
    ZP_WORKER_BUILD = 1790801,    /* ZP_PrivVersion: 1.79.08.01 */
    ZP_RECORD_CHECK = 7           /* RecordCheck of an extraction command */
};

/* ---- Extraction command record (component to worker) ------------------- */

/* One line of the component's pattern list. */
typedef struct ZpSpecEntry {
    const char* Text;         /* the pattern, one line of FSpecArgs */
    uint8_t Reserved[24];
    int32_t MatchState;       /* written by the worker during the call: ZP_MATCH_ */
} ZpSpecEntry;

/* Match states of a pattern. A plain name selects one entry and is done
 * with it; a pattern with '*' or '?' goes on matching after its first
 * match (bit 0 cleared). A pattern still at 1 or -1 after the run matched
 * nothing. */
enum {
    ZP_MATCH_DONE = 0,         /* an empty pattern, or a plain name that has matched */
    ZP_MATCH_PLAIN = 1,        /* a plain name not yet matched */
    ZP_MATCH_WILD = -1,        /* a pattern with '*' or '?' not yet matched */
    ZP_MATCH_WILD_MATCHED = -2 /* a pattern with '*' or '?' that has matched */
};

struct ZpCallbackRecord;
typedef int32_t(ZP_STDCALL* ZpCallbackProc)(void* caller, struct ZpCallbackRecord* record);

/* Allocated and zero-filled by the component, owned by it for the whole
 * call; the worker writes only MatchState of the pattern entries. */
typedef struct ZpUnzipCommand {
    void* OwnerWindow;          /* 0 forces quiet mode */
    void* Caller;               /* handed back to every callback */
    int32_t CallerVersion;      /* 179 */
    ZpCallbackProc CallbackProc;/* 0: no callbacks at all */
    int32_t TraceOn;
    int32_t NameCodePage;       /* 0 automatic, 1 none, 2 OEM */
    uint8_t Reserved1[4];
    const char* PasswordText;   /* first password when not empty (max 80) */
    int32_t TestOnly;           /* test entries, write nothing */
    uint8_t Reserved2[4];
    int32_t TextConversion;     /* 0 never, 1 text entries, other all: CR LF */
    int32_t Quiet;              /* 1 no "Archive:" line, 2 no test summaries */
    int32_t VerboseOn;
    int32_t UpdateOnly;
    int32_t FreshenOnly;
    int32_t KeepDirNames;       /* 0 drops the stored folder part */
    int32_t OverwriteAll;       /* default answer to overwrite questions */
    int32_t SpecCount;          /* 0 selects every entry */
    const char* ArchivePath;    /* required */
    ZpSpecEntry* SpecList;      /* SpecCount entries */
    uint8_t Reserved3[4];
    int32_t ToMemory;           /* output goes to OutBlock */
    void* OutBlock;
    uint32_t OutBlockSize;      /* must equal the entry's uncompressed size */
    int32_t FromMemory;         /* archive data is InBlock, not a file */
    const void* InBlock;
    uint32_t InBlockSize;
    int32_t PasswordTries;      /* low 4 bits; 0 skips encrypted entries */
    char* ExtractFolder;        /* 261-byte buffer, or 0 for the current folder */
    uint8_t Reserved4[32];
    int32_t RecordCheck;        /* ZP_RECORD_CHECK */
} ZpUnzipCommand;

/* ---- Callback record (worker to component) ----------------------------- */

enum { ZP_REPLY_SIZE = 512 }; /* 511 characters and the terminating zero */

/* Limits both sides keep: the worker uses at most this many characters of
 * a password (the component's prompts take no more), counts password tries
 * (PasswordTries, Arg1 of code 8) in four bits, and takes a base folder of
 * at most this many characters once it is absolute and ends with "\" (so
 * that its entries' paths still fit in 260 characters); the component
 * refuses a longer one before it calls. */
enum {
    ZP_MAX_PASSWORD = 80,
    ZP_MAX_PASSWORD_TRIES = 15,
    ZP_MAX_BASE_FOLDER = 240
};

/* The beginning of the worker's per-call state, valid only during one
 * callback. The component reads it and writes only the answer fields
 * (ActionCode, Arg1 for code 8, Size and Data for code 13, Reply). */
typedef struct ZpCallbackRecord {
    void* Caller;               /* the command's Caller */
    int32_t WorkerVersion;      /* 179 */
    int32_t IsZipOperation;     /* 0 for extraction */
    int32_t ActionCode;         /* the code; answered with -1, -2 or -3 */
    int32_t Arg1;
    const char* ItemText;
    /* The answer text shares its storage with the arguments (anonymous
     * members, as C11 and every Windows compiler accept them). */
    union {
        struct {
            int64_t Size;
            int64_t Written;    /* archive-writing calls only */
            void* Data;
            int32_t Arg2;
            int32_t Arg3;
        };
        char Reply[ZP_REPLY_SIZE];
    };
} ZpCallbackRecord;

/* Action codes of an extraction (ActionCode before the callback). */
enum {
    ZP_ACTION_MESSAGE = 4,       /* Arg1 message code, ItemText text */
    ZP_ACTION_COUNT = 5,         /* Arg1 entries to process */
    ZP_ACTION_BYTES = 6,         /* Size bytes to process */
    ZP_ACTION_ITEM_START = 1,    /* ItemText name, Size uncompressed size */
    ZP_ACTION_PROGRESS = 2,      /* Size bytes just written or tested */
    ZP_ACTION_BATCH_END = 3,
    ZP_ACTION_OUTPUT_PATH = 7,   /* ItemText full path; -1 with Reply */
    ZP_ACTION_PASSWORD = 8,      /* Arg1 offered count; -1 Reply, -2, -3 */
    ZP_ACTION_CRC_ERROR = 9,     /* Arg1 found, Arg2 expected; -1 keep, -3 delete */
    ZP_ACTION_OVERWRITE = 10,    /* Arg1 proposal, Arg2 index, Arg3 ZP_EXISTING_ */
    ZP_ACTION_SKIPPED = 11,      /* Arg2 reason, Arg1 error */
    ZP_ACTION_BLOCK_SIZE = 13,   /* Size needed; -1 with Data, -2 */
    ZP_ACTION_ENTRY_NAME = 17,   /* ItemText name; -1 with Reply */
    ZP_ACTION_ABORT_HANDLE = 18, /* Arg1 handle, 0 at the end of the call */
    /* Written by the worker after a stop so that it never reads as an answer. */
    ZP_ACTION_STOPPED = 255
};

/* Answers written into ActionCode. */
enum {
    ZP_ANSWER_YES = -1,      /* overwrite, keep the output, use Reply */
    ZP_ANSWER_NO = -2,       /* keep the existing file, no password */
    ZP_ANSWER_NO_TO_ALL = -3 /* delete the output, no more password questions */
};

/* Arg3 of an overwrite question (code 10): how the file already there
 * compares with the entry, by last-write time. */
enum {
    ZP_EXISTING_OLDER = 1,
    ZP_EXISTING_NEWER = 2      /* or of the same time */
};

/* Callback results. */
enum {
    ZP_CALLBACK_CONTINUE = 0,
    ZP_CALLBACK_HANDLER_FAILED = 10106 /* any other non-zero value stops */
};

/* Skip reasons (Arg2 of code 11). */
enum {
    ZP_SKIP_NO_FILE_TO_FRESHEN = 0x101,
    ZP_SKIP_EXISTING_OLDER = 0x102,
    ZP_SKIP_EXISTING_NEWER = 0x103,
    ZP_SKIP_BAD_PASSWORD = 0x104,
    ZP_SKIP_METHOD = 0x106,
    ZP_SKIP_VERSION = 0x107,
    ZP_SKIP_NEEDS_OVERWRITE = 0x108,
    ZP_SKIP_FAILED = 0x109
};

/* Results of ZP_UnzExec; 0 or more counts the entries acted on. */
enum {
    ZP_RESULT_CANCELLED = -1,       /* the callback asked to stop */
    ZP_RESULT_ABORTED = -2,         /* ZP_Abort */
    ZP_RESULT_EXCEPTION = -3,       /* handler failure or exception in the callback */
    ZP_RESULT_NO_MEMORY = -4,
    ZP_RESULT_BAD_RECORD = -5,      /* RecordCheck is not 7 */
    ZP_RESULT_NO_ARCHIVE = -6,      /* ArchivePath is 0 */
    ZP_RESULT_BAD_FOLDER = -8,      /* the base folder is longer than ZP_MAX_BASE_FOLDER (after a message) */
    ZP_RESULT_NO_RECORD = -9,       /* the command record address is 0 */
    ZP_RESULT_NOT_SUPPORTED = -10   /* ZP_ZipExec: archive writing is not part of this library */
};

/* ---- Temporary files --------------------------------------------------- */

/* The worker writes each file under a temporary name beside its target and
 * renames it into place only when the entry is whole: "~zp", eight lowercase
 * hexadecimal digits, ".tmp" ("~zp0a1b2c3d.tmp"). A run that was killed
 * leaves such a file behind; whoever tidies the folder later recognises it
 * by this pattern (ZpIsTemporaryName), and by nothing looser. */
#define ZP_TEMP_PREFIX "~zp"
#define ZP_TEMP_SUFFIX ".tmp"
enum { ZP_TEMP_DIGITS = 8, ZP_TEMP_NAME_LENGTH = 3 + ZP_TEMP_DIGITS + 4 };

/* Writes the temporary name made of random into name (room for
 * ZP_TEMP_NAME_LENGTH characters and the terminating zero). */
static inline void ZpTemporaryName(char* name, uint32_t random)
{
    static const char digits[] = "0123456789abcdef";
    int i;
    name[0] = '~'; name[1] = 'z'; name[2] = 'p';
    for (i = 0; i < ZP_TEMP_DIGITS; ++i)
        name[3 + i] = digits[(random >> (28 - 4 * i)) & 0xF];
    name[11] = '.'; name[12] = 't'; name[13] = 'm'; name[14] = 'p'; name[15] = '\0';
}

/* 1 when the file name (without its folder) is a worker's temporary name,
 * in any letter case: Windows' names are. */
static inline int ZpIsTemporaryName(const char* name)
{
    static const char prefix[] = ZP_TEMP_PREFIX, suffix[] = ZP_TEMP_SUFFIX;
    int i;
    for (i = 0; i < ZP_TEMP_NAME_LENGTH; ++i) {
        const char c = name[i];
        const char lower = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (i < 3) {
            if (lower != prefix[i])
                return 0;
        } else if (i < 3 + ZP_TEMP_DIGITS) {
            if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f')))
                return 0;
        } else if (lower != suffix[i - 3 - ZP_TEMP_DIGITS]) {
            return 0;
        }
    }
    return name[ZP_TEMP_NAME_LENGTH] == '\0';
}

/* ---- Entry points ------------------------------------------------------ */

typedef int32_t(ZP_STDCALL* ZpUnzExecFn)(const ZpUnzipCommand* command);
typedef int32_t(ZP_STDCALL* ZpZipExecFn)(const void* command);
typedef int32_t(ZP_STDCALL* ZpAbortFn)(uint32_t handle);
typedef int32_t(ZP_STDCALL* ZpVersionFn)(void);
typedef int32_t(ZP_STDCALL* ZpPrivVersionFn)(void);
typedef const char*(ZP_STDCALL* ZpPathFn)(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks ----------------------------------------------------- */

#ifdef __cplusplus
#define ZP_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#define ZP_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define ZP_AT(type, field, off) ZP_LAYOUT_ASSERT(offsetof(type, field) == (off), #type "." #field " at " #off)

#if UINTPTR_MAX == 0xFFFFFFFFu
/* The specified 32-bit layout, byte for byte. */
ZP_LAYOUT_ASSERT(sizeof(ZpSpecEntry) == 32, "pattern entry is 32 bytes");
ZP_AT(ZpSpecEntry, Text, 0);
ZP_AT(ZpSpecEntry, Reserved, 4);
ZP_AT(ZpSpecEntry, MatchState, 28);

ZP_LAYOUT_ASSERT(sizeof(ZpUnzipCommand) == 152, "extraction command record is 152 bytes");
ZP_AT(ZpUnzipCommand, OwnerWindow, 0);
ZP_AT(ZpUnzipCommand, Caller, 4);
ZP_AT(ZpUnzipCommand, CallerVersion, 8);
ZP_AT(ZpUnzipCommand, CallbackProc, 12);
ZP_AT(ZpUnzipCommand, TraceOn, 16);
ZP_AT(ZpUnzipCommand, NameCodePage, 20);
ZP_AT(ZpUnzipCommand, Reserved1, 24);
ZP_AT(ZpUnzipCommand, PasswordText, 28);
ZP_AT(ZpUnzipCommand, TestOnly, 32);
ZP_AT(ZpUnzipCommand, Reserved2, 36);
ZP_AT(ZpUnzipCommand, TextConversion, 40);
ZP_AT(ZpUnzipCommand, Quiet, 44);
ZP_AT(ZpUnzipCommand, VerboseOn, 48);
ZP_AT(ZpUnzipCommand, UpdateOnly, 52);
ZP_AT(ZpUnzipCommand, FreshenOnly, 56);
ZP_AT(ZpUnzipCommand, KeepDirNames, 60);
ZP_AT(ZpUnzipCommand, OverwriteAll, 64);
ZP_AT(ZpUnzipCommand, SpecCount, 68);
ZP_AT(ZpUnzipCommand, ArchivePath, 72);
ZP_AT(ZpUnzipCommand, SpecList, 76);
ZP_AT(ZpUnzipCommand, Reserved3, 80);
ZP_AT(ZpUnzipCommand, ToMemory, 84);
ZP_AT(ZpUnzipCommand, OutBlock, 88);
ZP_AT(ZpUnzipCommand, OutBlockSize, 92);
ZP_AT(ZpUnzipCommand, FromMemory, 96);
ZP_AT(ZpUnzipCommand, InBlock, 100);
ZP_AT(ZpUnzipCommand, InBlockSize, 104);
ZP_AT(ZpUnzipCommand, PasswordTries, 108);
ZP_AT(ZpUnzipCommand, ExtractFolder, 112);
ZP_AT(ZpUnzipCommand, Reserved4, 116);
ZP_AT(ZpUnzipCommand, RecordCheck, 148);

ZP_LAYOUT_ASSERT(sizeof(ZpCallbackRecord) == 536, "callback record is 536 bytes");
ZP_AT(ZpCallbackRecord, Caller, 0);
ZP_AT(ZpCallbackRecord, WorkerVersion, 4);
ZP_AT(ZpCallbackRecord, IsZipOperation, 8);
ZP_AT(ZpCallbackRecord, ActionCode, 12);
ZP_AT(ZpCallbackRecord, Arg1, 16);
ZP_AT(ZpCallbackRecord, ItemText, 20);
ZP_AT(ZpCallbackRecord, Size, 24);
ZP_AT(ZpCallbackRecord, Written, 32);
ZP_AT(ZpCallbackRecord, Data, 40);
ZP_AT(ZpCallbackRecord, Arg2, 44);
ZP_AT(ZpCallbackRecord, Arg3, 48);
ZP_AT(ZpCallbackRecord, Reply, 24);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
/* The 64-bit layout that follows from the rules above, for other programs. */
ZP_LAYOUT_ASSERT(sizeof(ZpSpecEntry) == 40, "64-bit pattern entry");
ZP_AT(ZpSpecEntry, MatchState, 32);

ZP_LAYOUT_ASSERT(sizeof(ZpUnzipCommand) == 200, "64-bit extraction command record");
ZP_AT(ZpUnzipCommand, Caller, 8);
ZP_AT(ZpUnzipCommand, CallbackProc, 24);
ZP_AT(ZpUnzipCommand, PasswordText, 48);
ZP_AT(ZpUnzipCommand, ArchivePath, 96);
ZP_AT(ZpUnzipCommand, SpecList, 104);
ZP_AT(ZpUnzipCommand, OutBlock, 120);
ZP_AT(ZpUnzipCommand, OutBlockSize, 128);
ZP_AT(ZpUnzipCommand, InBlock, 136);
ZP_AT(ZpUnzipCommand, PasswordTries, 148);
ZP_AT(ZpUnzipCommand, ExtractFolder, 152);
ZP_AT(ZpUnzipCommand, Reserved4, 160);
ZP_AT(ZpUnzipCommand, RecordCheck, 192);

ZP_LAYOUT_ASSERT(sizeof(ZpCallbackRecord) == 544, "64-bit callback record");
ZP_AT(ZpCallbackRecord, ActionCode, 16);
ZP_AT(ZpCallbackRecord, Arg1, 20);
ZP_AT(ZpCallbackRecord, ItemText, 24);
ZP_AT(ZpCallbackRecord, Size, 32);
ZP_AT(ZpCallbackRecord, Data, 48);
ZP_AT(ZpCallbackRecord, Arg2, 56);
ZP_AT(ZpCallbackRecord, Arg3, 60);
ZP_AT(ZpCallbackRecord, Reply, 32);
#endif

#undef ZP_AT

#endif /* ZP_RECORDS_H */
