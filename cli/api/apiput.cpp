// SQLPutData: hands over the value, or one piece of it, of the parameter
// that the last SQLParamData named. The value is converted as it is put into
// the area of its data-at-execution item; long values are gathered in the
// item's LongPutBuffer and stored in the engine whenever it fills (request
// kind 5), and a client file named for a long parameter is uploaded at once.
// A refusal found before the value is touched returns at once and leaves the
// sequence where it was; every other result ends the call through the state
// machine, which for an error ends the sequence.
#include <cmath>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apilost.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/utcvt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

namespace {

constexpr std::int32_t kDefaultParam = -5;
constexpr std::int32_t kFileNameArea = 80;
constexpr std::int32_t kTextLimit = 1 << 20;   // no piece text is measured further
constexpr double kFloatMax = 3.4028234663852886e38;

struct Put {
    CCMD* s;
    DataAtExecItem* item;
    const ParamRecord* rec;
    std::int16_t described;
    int f;                 // the file-object flag of every piece
    const void* v;
    std::int32_t n;
};

bool fixedSdt(int sdt) {
    return sdt == PSDT_INT || sdt == PSDT_FLT || sdt == PSDT_DEC || sdt == PSDT_TIMESTAMP || sdt == PSDT_DATE ||
           sdt == PSDT_TIME;
}
bool longSdt(int sdt) { return sdt == PSDT_LCHR || sdt == PSDT_LBIN || sdt == PSDT_FILE; }

int area(Put& p, std::int32_t size) {
    void* mem = nullptr;
    const int rc = utHeapAlloc(p.s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(size > 0 ? size : 1), &mem,
                               &p.s->resultKey);
    if (rc != RTN_OK) return API_POST(p.s, rc, size, p.item->sdt, 0);
    p.item->value = mem;
    return RTN_OK;
}

// The value area of the first put, by the item's SDT. *through is cleared
// for the refusals that leave the sequence as it was.
int firstPut(Put& p, bool* through) {
    DataAtExecItem* it = p.item;
    const int sdt = it->sdt;
    *through = false;
    if (fixedSdt(sdt)) {
        if (it->value != nullptr) return API_POST(p.s, ERR_PUT_NUMERIC_MORE_THAN_ONCE, 0, sdt, 0);
        return area(p, p.rec->valueLength);
    }
    if (sdt == PSDT_BIN || sdt == PSDT_CHR || sdt == PSDT_VAR) {
        if (it->value != nullptr) return API_POST(p.s, ERR_PUT_MORE_THAN_ONCE, 0, sdt, 0);
        it->valueLength = p.rec->valueLength;
        return area(p, p.rec->valueLength);
    }
    if (sdt == PSDT_LCHR || sdt == PSDT_LBIN) {
        if (!longSdt(p.described)) {
            *through = true;
            return API_POST(p.s, ERR_TYPE_MISMATCH, sdt, p.described, 0);
        }
        if (it->value == nullptr && p.rec->cType != SQL_C_TINYINT) {
            const int rc = area(p, API_LONG_PUT_BUFFER);
            if (rc != RTN_OK) return rc;
            apiInitLongRef(static_cast<unsigned char*>(it->value));
            it->valueLength = API_LONGREF_SIZE;
        }
        return RTN_OK;
    }
    if (sdt == PSDT_FILE) {
        if (p.described != PSDT_FILE) return API_POST(p.s, ERR_TYPE_MISMATCH, sdt, p.described, 0);
        // The name and its terminator share the 80-byte area: 79 characters
        // at most, as the upload and the column read count them.
        if (p.n >= kFileNameArea) {
            *through = true;
            apiSetErrorText(p.s, ": %.77s", static_cast<const char*>(p.v));
            return API_POST(p.s, ERR_FNAME_TOO_LONG, p.n, 0, 0);
        }
        if (it->value != nullptr) return API_POST(p.s, ERR_PUT_MORE_THAN_ONCE, 0, sdt, 0);
        it->valueLength = 0;
        return area(p, kFileNameArea);
    }
    return RTN_OK;   // NULL, default or an uploaded file: nothing to hold
}

// A conversion of the bound-value path, reading the piece instead of the
// bound variable.
int convert(Put& p, int (*cvt)(CCMD*, ParamCvt*)) {
    ParamRecord r = *p.rec;
    r.value = const_cast<void*>(p.v);
    r.sdt = p.item->sdt;
    ParamCvt c{&r, p.n, p.described, static_cast<unsigned char*>(p.item->value), p.rec->valueLength, 0, r.sdt};
    const int rc = cvt(p.s, &c);
    if (rc < NET_CODE_FAILURE && (r.sdt == PSDT_BIN || r.sdt == PSDT_CHR || r.sdt == PSDT_VAR))
        p.item->valueLength = c.written;
    return rc;
}

// Long binary text: decoded into a work area, then gathered. A text that
// does not decode cancels what was stored for the statement.
int putHexText(Put& p) {
    const std::int32_t room = p.n / 2 + 1;
    void* mem = nullptr;
    int rc = utHeapAlloc(p.s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(room), &mem, &p.s->resultKey);
    if (rc != RTN_OK) return API_POST(p.s, rc, room, 0, 0);
    int got = 0;
    rc = p.n == 0 ? RTN_OK
                  : utHexToBin(static_cast<const char*>(p.v), p.n, static_cast<unsigned char*>(mem), room, &got);
    if (rc != RTN_OK) {
        API_POST(p.s, rc, p.n, got, 0);
        const int cancel = apiCancelPutData(p.s);
        return cancel >= NET_CODE_FAILURE ? cancel : rc;
    }
    return apiCollectLongData(p.s, p.item, mem, got, p.f);
}

int putFileName(Put& p) {
    DataAtExecItem* it = p.item;
    if (it->value != nullptr) return API_POST(p.s, ERR_PUT_MORE_THAN_ONCE, 0, it->sdt, 0);
    if (!longSdt(p.described)) return API_POST(p.s, ERR_TYPE_MISMATCH, it->sdt, p.described, 0);
    it->valueLength = API_LONGREF_SIZE;
    int rc = area(p, API_LONGREF_SIZE);
    if (rc != RTN_OK) return rc;
    auto* ref = static_cast<unsigned char*>(it->value);
    apiInitLongRef(ref);
    rc = apiUploadFile(p.s, static_cast<const char*>(p.v), p.n, ref, p.f);
    if (rc == RTN_OK) it->sdt = PSDT_LONGREF;
    return rc;
}

int putChar(Put& p) {
    DataAtExecItem* it = p.item;
    switch (it->sdt) {
    case PSDT_LCHR: return apiCollectLongData(p.s, it, p.v, p.n, p.f);
    case PSDT_LBIN: return putHexText(p);
    case PSDT_FILE:
        if (p.n > 0) std::memcpy(it->value, p.v, static_cast<std::size_t>(p.n));
        it->valueLength = p.n;
        return RTN_OK;
    case PSDT_NULL:
    case PSDT_DEFAULT:
    case PSDT_LONGREF: return API_POST(p.s, ERR_DRV_CONV_NOT_CAPABLE, it->sdt, p.rec->cType, 0);
    default: return convert(p, apiCvtChar);
    }
}

int putBinary(Put& p) {
    DataAtExecItem* it = p.item;
    if (it->sdt == PSDT_LBIN) return apiCollectLongData(p.s, it, p.v, p.n, p.f);
    if (it->sdt == PSDT_BIN) return convert(p, apiCvtBinary);
    return API_POST(p.s, ERR_DRV_CONV_NOT_CAPABLE, it->sdt, p.rec->cType, 0);
}

int putFixed(Put& p) {
    DataAtExecItem* it = p.item;
    const int cType = p.rec->cType;
    if (it->sdt == PSDT_NULL || it->sdt == PSDT_DEFAULT || it->sdt == PSDT_LONGREF || it->value == nullptr)
        return API_POST(p.s, ERR_TYPE_INCOMPATIBLE, it->sdt, cType, 0);
    switch (apiParamClass(cType)) {
    case 1: return convert(p, apiCvtInteger);
    case 2: {
        double d = 0;
        if (cType == SQL_C_FLOAT) {
            float x = 0;
            std::memcpy(&x, p.v, sizeof x);
            d = x;
        } else {
            std::memcpy(&d, p.v, sizeof d);
        }
        if (it->sdt == PSDT_FLT && p.rec->valueLength == 8 && !(std::fabs(d) <= kFloatMax))
            return API_POST(p.s, ERR_DATA_CVT_OVERFLOW, 0, 0, 0);
        const int rc = convert(p, apiCvtFloat);
        // A number put for an integer is cut toward zero without a warning.
        return it->sdt == PSDT_INT && rc == ERR_DATA_CVT_TRUNCATED ? RTN_OK : rc;
    }
    case 4: return convert(p, apiCvtDate);
    case 5: return convert(p, apiCvtTime);
    case 6: return convert(p, apiCvtTimestamp);
    default: return API_POST(p.s, ERR_TYPE_INCOMPATIBLE, it->sdt, cType, 0);
    }
}

int endStep(CCMD* s, int rc) {
    CDCB* c = s->conn;
    if (rc >= NET_CODE_SESSION_LOST) return c->sessionId == API_SESSION_LOST ? rc : apiConnLost(c, rc);
    if (rc >= NET_CODE_ROLLED_BACK) apiReleaseResults(c);
    stateNext(s, SQL_API_SQLPUTDATA, rc);
    if (rc == ERR_DATA_CVT_TRUNCATED) API_POST(s, rc, 0, 0, 0);
    return rc;
}

}  // namespace

int apiPutData(CCMD* s, void* v, std::int32_t n) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if ((s->state & STATE_CANCELLED) != 0) return API_POST(s, ERR_OPERATION_CANCEL, 0, 0, 0);
    int rc = stateCheck(s, SQL_API_SQLPUTDATA);
    if (rc != RTN_OK) return rc;
    if (s->daeItems == nullptr || s->daeIndex < 0 || s->daeIndex >= s->daeCount)
        return API_POST(s, ERR_API_INTERNAL, s->daeIndex, s->daeCount, 0);
    DataAtExecItem* item = &s->daeItems[s->daeIndex];
    if (v == nullptr && n != 0) return API_POST(s, ERR_INV_ARG_VAL, 0, n, 0);
    if (v != nullptr && n == SQL_NTS)
        n = static_cast<std::int32_t>(strnlen(static_cast<const char*>(v), static_cast<std::size_t>(kTextLimit)));
    if (v != nullptr && n < 0 && n != SQL_NULL_DATA && n != kDefaultParam)
        return API_POST(s, ERR_INV_BUFFER_LEN, 0, n, 0);
    if (n == SQL_NULL_DATA || n == kDefaultParam) {
        item->sdt = n == SQL_NULL_DATA ? PSDT_NULL : PSDT_DEFAULT;
        item->valueLength = 0;
        return endStep(s, RTN_OK);
    }
    const ParamRecord* rec = apiParamRecord(s, item->param);
    if (rec == nullptr) return API_POST(s, ERR_API_INTERNAL, item->param, 0, 0);
    const std::int16_t described =
        s->params != nullptr && item->param <= s->paramCount ? s->params[item->param - 1].sdt : -1;
    Put p{s, item, rec, described, 0, v, n};
    if (described == PSDT_FILE) {
        if (item->sdt == PSDT_LONGREF) return API_POST(s, ERR_PUT_MORE_THAN_ONCE, 0, item->sdt, 0);
        if (!longSdt(item->sdt)) return API_POST(s, ERR_TYPE_MISMATCH, item->sdt, described, 0);
        p.f = API_PIECE_FILE_OBJECT;
    }
    bool through = false;
    rc = firstPut(p, &through);
    if (rc != RTN_OK) return through ? endStep(s, rc) : rc;
    const int cls = apiParamClass(rec->cType);
    if (cls == 0) {
        rc = putChar(p);
    } else if (cls == 3) {
        rc = putBinary(p);
    } else if (cls == 7) {
        if (item->sdt != PSDT_LCHR && item->sdt != PSDT_LBIN) {
            if (item->value != nullptr) return API_POST(s, ERR_PUT_MORE_THAN_ONCE, 0, item->sdt, 0);
            rc = API_POST(s, ERR_TYPE_INCOMPATIBLE, item->sdt, rec->cType, 0);
        } else {
            if (item->value != nullptr) return API_POST(s, ERR_PUT_MORE_THAN_ONCE, 0, item->sdt, 0);
            rc = putFileName(p);
        }
    } else {
        rc = putFixed(p);
    }
    return endStep(s, rc);
}

extern "C" {

RETCODE SQLPutData(HSTMT hstmt, PTR rgbValue, SDWORD cbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiPutData(s, rgbValue, cbValue));
}

}  // extern "C"
