// Adapting a loaded table descriptor to the binder's descriptor record. The
// row images are read by their field offsets, little-endian, and copied: the
// binder's record stays valid however the cache later treats the descriptor.
#include "sql/bi/bitdfill.h"

#include <algorithm>
#include <cstring>

#include "sql/bi/biint.h"
#include "sql/sca/scadesc.h"
#include "eng/engut/engle.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

std::int16_t get16(const unsigned char* at) { return static_cast<std::int16_t>(leGet16(at)); }
std::int32_t get32(const unsigned char* at) { return static_cast<std::int32_t>(leGet32(at)); }

bool fits16(std::int32_t v) { return v >= 0 && v <= INT16_MAX; }

}  // namespace

void biTableDescFromSca(BiBind* b, const TableDesc* d, BiTableDesc* out) {
    if (d == nullptr || out == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL);
    const int n = scaDescNumCol(d);
    if (n <= 0 || n > SCA_DESC_MAX_COLS || d->cols == nullptr) BI_FAIL(b, ERR_INV_NCOL, n);
    const bool view = scaDescIsView(d);

    auto* cols = static_cast<BiColumnDesc*>(biAlloc(b, sizeof(BiColumnDesc) * static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) {
        const unsigned char* r = d->cols[i].row;
        BiColumnDesc& c = cols[i];
        const std::int32_t len = get32(r + SCA_CLR_LENGTH);
        // The catalog writes -1 for a type without precision or scale.
        const std::int32_t prec = std::max<std::int32_t>(get32(r + SCA_CLR_PRECISION), 0);
        const std::int16_t scale = std::max<std::int16_t>(get16(r + SCA_CLR_SCALE), 0);
        // A stored length or precision the binder's 16-bit fields cannot hold
        // would bind as a different type: the catalog rows are unusable.
        if (!fits16(len) || !fits16(prec)) BI_FAIL(b, ERR_INV_NCOL, i, len, prec);
        std::memcpy(c.name, r + SCA_CLR_NAME, QT_NAME_LEN);
        // The column's number is the low byte of its order.
        c.order = static_cast<std::int16_t>(leGet16(r + SCA_CLR_ORDER) & 0xff);
        c.tl = TypeDesc{get16(r + SCA_CLR_SDT), static_cast<std::int16_t>(len), static_cast<std::int16_t>(prec), scale};
        c.nullable = get16(r + SCA_CLR_NULLABLE) != 0 ? 1 : 0;
    }

    BiTableDesc t{};
    t.kind = view ? BI_TABLE_VIEW : BI_TABLE_BASE;
    std::memcpy(t.owner, d->tbRow + SCA_TBR_OWNER, QT_OWNER_LEN);
    std::memcpy(t.name, d->tbRow + SCA_TBR_NAME, QT_NAME_LEN);
    const std::int32_t serial = get32(d->tbRow + SCA_TBR_SERIAL_COL);
    // A serial column beyond the descriptor's columns names none of them.
    t.serialCol = serial > 0 && serial < SCA_DESC_MAX_COLS ? static_cast<std::int16_t>(serial) : 0;
    t.nCol = static_cast<std::int16_t>(n);
    t.cols = cols;
    *out = t;
}
