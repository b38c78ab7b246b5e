/*
 * Copies catalog rows by id into decoded structs for the foreign-key modules, passing the
 * look-up's own error code on and refusing a foreign-key or index row that fails its validity
 * check.
 */
#include "eng/bt/fkrow.h"

#include "eng/ca/cacat.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

int fkGetFk(db_act* act, const OID& id, ca_fk* out) {
    unsigned char* r = nullptr;
    int rc = caGetTuple(act, CA_KIND_FK, id, &r, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    caFkDecode(r, out);
    // The row is decoded into *out before this check, so after a refusal *out holds the bad values
    // and must not be used.
    if (!caFkValid(*out)) return ENG_ERR(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo, out->ncFk);
    return RTN_OK;
}

int fkGetBt(db_act* act, const OID& id, ca_bt* out) {
    unsigned char* r = nullptr;
    int rc = caGetTuple(act, CA_KIND_BT, id, &r, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    *out = caBtDecode(r);
    if (!caBtValid(*out)) return ENG_ERR(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo, out->ncBt);
    return RTN_OK;
}

int fkGetTb(db_act* act, const OID& id, ca_tb* out) {
    unsigned char buf[CA_TB_SIZE] = {};
    unsigned char* r = buf;
    int rc = caGetTuple(act, CA_KIND_TB, id, &r, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    caTbDecode(r, out);
    return RTN_OK;
}
