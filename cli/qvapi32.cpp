// The client API library: its calls live in api/ and odbc/; this unit gives
// the library a body of its own and keeps in it the utility routines that it
// exports under their own names, which nothing inside the library calls.
#include "ut/src/lxscan.h"
#include "ut/src/utcfg.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterr.h"
#include "ut/src/utstr.h"

namespace {

__attribute__((used)) const void* const exportedUtilities[] = {
    reinterpret_cast<const void*>(&proc_file_open),     reinterpret_cast<const void*>(&proc_file_close),
    reinterpret_cast<const void*>(&proc_get_para),      reinterpret_cast<const void*>(&proc_insert),
    reinterpret_cast<const void*>(&proc_time_to_str),   reinterpret_cast<const void*>(&proc_str_to_time),
    reinterpret_cast<const void*>(&proc_intervl_to_str), reinterpret_cast<const void*>(&proc_str_to_intervl),
    reinterpret_cast<const void*>(&utGenIdStr),         reinterpret_cast<const void*>(&utStrUpper),
    reinterpret_cast<const void*>(&utStrLower),         reinterpret_cast<const void*>(&utRetCode),
};

}  // namespace
