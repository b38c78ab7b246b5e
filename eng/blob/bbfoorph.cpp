#include "eng/blob/bbfoorph.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "eng/blob/bbfo.h"
#include "eng/bt/btfmt.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnrec.h"
#include "eng/jn/jnundo.h"
#include "eng/page/pghooks.h"
#include "eng/sm/smjn.h"
#include "plat/plfile.h"
#include "ut/src/utcfg.h"
#include "ut/src/uterrno.h"

namespace {

// Field offsets of a row insert's record after the common page part.
constexpr int kTupFlag = 48;
constexpr int kTupHdrLen = 52;
constexpr int kTupDataLen = 54;
constexpr int kFather = 4;     // the record is a forward pointer
constexpr int kShared = 8;     // the record uses the page's shared header
constexpr int kNameAt = 8;     // FILE_NAME in the row's data

// The path of the engine-made row that a row insert's record carries; ""
// for a record of any other row.
int insertedPath(db_act* act, JournalAddress b, int o, const unsigned char* h, std::uint32_t len, std::string* path) {
    path->clear();
    const std::uint16_t flag = leGet16(h + kTupFlag);
    const auto hdLen = static_cast<std::int16_t>(leGet16(h + kTupHdrLen));
    const auto dataLen = static_cast<std::int16_t>(leGet16(h + kTupDataLen));
    // Any other shape is no row of the file-object table.
    if (dataLen != BB_FO_ROW_DATA || hdLen < 0 || (flag & kFather)) return RTN_OK;
    const std::int32_t at = JNH_TUP + ((flag & kShared) ? 0 : hdLen);
    if (static_cast<std::uint32_t>(at) + static_cast<std::uint32_t>(dataLen) > len) return RTN_OK;
    unsigned char d[BB_FO_ROW_DATA];
    int rc = jnRead(act, b, o + at, dataLen, d);
    if (rc != RTN_OK) return rc;
    // A user's linked file is never the engine's to remove.
    if (d[0] != 1 || d[1] != BB_FO_SYSTEM) return RTN_OK;
    const char* s = reinterpret_cast<const char*>(d + kNameAt);
    std::size_t n = strnlen(s, BB_FO_NAME);
    while (n > 0 && s[n - 1] == ' ') --n;
    if (n > BB_FO_NAME - 1) n = BB_FO_NAME - 1;
    path->assign(s, n);
    return RTN_OK;
}

// Notes the path of an engine-made file-object row that a row insert of the
// chain carries.
int noteInsert(db_act* act, const unsigned char* h, JournalAddress b, int o, void* ctx) {
    JnRecHead r = jnDecodeHead(h);
    if (r.type != JN_TUPA || !(leGet16(h + kTupFlag) & SM_JN_FILEOBJ)) return RTN_OK;
    std::string p;
    int rc = insertedPath(act, b, o, h, r.len, &p);
    if (rc != RTN_OK || p.empty()) return rc;
    try {
        static_cast<BbFoOrphans*>(ctx)->paths.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEM;
    }
    return RTN_OK;
}

// DB_FODIR of the database's section, absolute and ending in one separator,
// as the start keeps it; false when none is configured or it is unusable.
bool configuredDir(const dbMain* dbm, char dir[BB_FO_NAME]) {
    char section[DB_NAME_MAX + 1] = {};
    std::memcpy(section, dbm->name, dbm->nameLen < DB_NAME_MAX ? dbm->nameLen : DB_NAME_MAX);
    ConfigFile cf{};
    char text[BB_FO_NAME] = {};
    char errText[CFG_ERRTEXT_SIZE] = {};
    int rc = proc_file_open(&cf, nullptr, section, "r");
    if (rc == RTN_OK) rc = proc_get_para(&cf, errText, "DB_FODIR", text, CFG_TEXT, BB_FO_NAME);
    proc_file_close(&cf);
    if (rc != RTN_OK) return false;
    text[BB_FO_NAME - 1] = '\0';
    std::size_t n = std::strlen(text);
    if (n == 0 || text[0] != '/') return false;
    while (n > 1 && text[n - 1] == '/') text[--n] = '\0';
    if (n >= 67) return false;
    std::memset(dir, 0, BB_FO_NAME);
    std::memcpy(dir, text, n);
    if (n > 1) dir[n] = '/';
    return true;
}

using PgAllocFn = int (*)(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next,
                          int kind, int mode, int format);
PgAllocFn g_alloc = nullptr;
PgCoreHooks g_hooks{};

// A data page allocated to the file-object table asks for no unjournaled
// life (mode 1 would allow one); everything else passes unchanged. As with
// an index page, the page's image follows its allocation: a restart then
// rebuilds the page from the journal alone should a later write of it be
// torn, whether or not the allocation's transaction committed.
int allocJournaled(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next, int kind,
                   int mode, int format) {
    if (mode != 1 || !oidEqual(owner, BB_FO_TABLE)) return g_alloc(act, page, owner, prev, next, kind, mode, format);
    int rc = g_alloc(act, page, owner, prev, next, kind, 0, format);
    if (rc == RTN_OK) rc = pgHooks()->smJnPageImage(act, page, JN_PGJN);
    return rc;
}

}  // namespace

void bbFoInstallJournaling() {
    const PgCoreHooks* cur = pgHooks();
    // Installed again at every start: the allocation wrapped stays the one
    // found the first time unless another installer has replaced it since.
    if (cur->jnWritePgAlloc != allocJournaled) g_alloc = cur->jnWritePgAlloc;
    if (g_alloc == nullptr) return;
    g_hooks = *cur;
    g_hooks.jnWritePgAlloc = allocJournaled;
    pgSetHooks(&g_hooks);
}

void bbFoNoteOrphans(db_act* act, BbFoOrphans* out) {
    out->paths.clear();
    const JournalControl* jc = act != nullptr ? jnCtl(act) : nullptr;
    if (jc == nullptr) return;
    RB saved{};
    if (act->rb != nullptr) saved = *act->rb;
    for (int i = 0; i < JN_MAX_SLOTS; ++i) {
        const JournalTxEntry& e = jc->tx[i];
        // Through rollbacks to savepoints: the inserts they took back are
        // met as well.
        if (e.lastB != 0) (void)jnWalkChain(act, e.lastB, e.lastO, 0, 0, noteInsert, out, true);
    }
    if (act->rb != nullptr) *act->rb = saved;
}

void bbFoRemoveOrphans(db_act* act, const BbFoOrphans& noted) {
    if (noted.paths.empty() || act == nullptr || act->dbm == nullptr) return;
    char dir[BB_FO_NAME];
    if (!configuredDir(act->dbm, dir)) return;
    std::vector<std::string> paths;
    try {
        paths = noted.paths;
    } catch (const std::bad_alloc&) {
        return;
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    RB saved{};
    if (act->rb != nullptr) saved = *act->rb;
    // The start has not copied the name index's catalog row yet.
    unsigned char btRow[CA_BT_SIZE] = {};
    unsigned char* r = btRow;
    if (caGetTuple(act, CA_KIND_BT, BB_FO_INDEX, &r, CA_MODE_READ) == RTN_OK) {
        if (r != btRow) std::memcpy(btRow, r, sizeof btRow);
        for (const std::string& p : paths) {
            if (!bbFoEngineMade(dir, p.c_str())) continue;
            char padded[BB_FO_NAME];
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, p.data(), p.size());
            // A row that names the file now belongs to a committed
            // transaction: the file is its value.
            OID found{};
            if (bbFoFindIn(act, btRow, padded, &found) == ERR_NO_MORE_REC) plFileRemove(p.c_str());
        }
    }
    if (act->rb != nullptr) *act->rb = saved;
}
