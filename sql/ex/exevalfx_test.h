// Test support for evaluation inside the SQL engine: raw values (kind and
// bytes) for source rows and row images, a source table whose sources each
// hold one current row, and parameter areas as the execute request carries
// them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/expbind.h"
#include "sql/ex/exfx_test.h"
#include "sql/ex/srcpool.h"
#include "ut/src/uterrno.h"
#include "ut/src/utcolval.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace exeval {

struct Raw {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;
};
inline Raw rawNull() { return {VK_NULL, {}}; }
inline Raw rawInt(std::int32_t v, int width = 4) {
    std::vector<unsigned char> b(4);
    lePut32(b.data(), static_cast<std::uint32_t>(v));
    b.resize(static_cast<std::size_t>(width));
    return {VK_INT, b};
}
inline Raw rawFloat(float f) {
    std::vector<unsigned char> b(4);
    std::memcpy(b.data(), &f, 4);
    return {VK_FLT, b};
}
inline Raw rawDouble(double d) {
    std::vector<unsigned char> b(8);
    std::memcpy(b.data(), &d, 8);
    return {VK_FLT, b};
}
inline Raw rawText(const std::string& s, std::uint16_t kind = VK_CHAR) {
    return {kind, std::vector<unsigned char>(s.begin(), s.end())};
}

// A row image as DML builds them: one directory word (kind | length) per
// field, the values back to back.
struct RowImage {
    std::vector<unsigned char> dir;
    std::vector<unsigned char> values;
    explicit RowImage(const std::vector<Raw>& fields) {
        for (const Raw& f : fields) {
            unsigned char w[2];
            lePut16(w, static_cast<std::uint16_t>(f.kind | f.bytes.size()));
            dir.insert(dir.end(), w, w + 2);
            values.insert(values.end(), f.bytes.begin(), f.bytes.end());
        }
        values.push_back(0);   // never empty, so that data() is an address
    }
};

// A parameter area: entry 0, one entry per value, the values.
struct ParamArea {
    std::vector<unsigned char> bytes;
    using Values = std::vector<std::pair<std::int16_t, std::vector<unsigned char>>>;
    ParamArea() : ParamArea(Values{}) {}
    explicit ParamArea(const std::vector<std::pair<std::int16_t, std::vector<unsigned char>>>& values) {
        const std::size_t dirLen = 8 * (values.size() + 1);
        bytes.assign(dirLen, 0);
        lePut32(bytes.data() + 4, static_cast<std::uint32_t>(dirLen));
        for (std::size_t i = 0; i < values.size(); ++i) {
            bytes.insert(bytes.end(), values[i].second.begin(), values[i].second.end());
            lePut16(bytes.data() + 8 * (i + 1), static_cast<std::uint16_t>(values[i].first));
            lePut32(bytes.data() + 8 * (i + 1) + 4, static_cast<std::uint32_t>(bytes.size()));
        }
    }
    ExParamArea area() const { return ExParamArea{bytes.data(), static_cast<std::int32_t>(bytes.size())}; }
};
inline std::vector<unsigned char> textBytes(const std::string& s) { return {s.begin(), s.end()}; }
inline std::vector<unsigned char> intBytes(std::int32_t v, int width = 4) { return rawInt(v, width).bytes; }

// A key column slot reserved for a run-time value.
struct KeySlot {
    std::int16_t sdt;      // of the value reserved (a host parameter's described type)
    std::int16_t length;
    PredHostDesc desc;     // off: 2 x entry number, negative in the stop key
};
inline PredHostDesc keyHost(int entry, int hid, std::int16_t colSdt, std::int16_t colLen, std::int16_t op = KEY_OP_EQL) {
    PredHostDesc d{};
    d.kind = PDH_PARM;
    d.hid = static_cast<std::uint8_t>(hid);
    d.off = static_cast<std::int16_t>(2 * entry);
    d.type = colSdt;
    d.length = colLen;
    d.op = op;
    return d;
}
inline PredHostDesc keyColumn(int entry, int source, int column) {
    PredHostDesc d{};
    d.kind = PDH_OUTER;
    d.source = static_cast<std::uint8_t>(source);
    d.column = static_cast<std::uint8_t>(column);
    d.off = static_cast<std::int16_t>(2 * entry);
    return d;
}

// A run-time value of the data area: a host parameter (source -2) or an
// outer column.
struct DataRef {
    int source;
    int hidOrColumn;
};

// Lays a block out as the predicate compiler does: start and stop key slots
// reserved for run-time values, one INT constant (42), the run-time values of
// the data area, room bytes behind them, and the program EQ of the first
// run-time value (the constant without one) and the constant. Without the
// constant the program compares the first two run-time values.
struct LaidBlock {
    PredBlock* block = nullptr;
    std::vector<std::int16_t> rtOffs;   // directory entry offsets of the run-time values
    int constOff = 0;
};
inline int keyImage(const std::vector<KeySlot>& slots, unsigned char* img) {
    if (slots.empty()) return 0;
    std::memset(img, 0, PD_KEY_IMAGE);
    const int k = static_cast<int>(slots.size());
    pdPutU16(img, static_cast<std::uint16_t>((k + 2) * 2));
    std::int16_t run = static_cast<std::int16_t>((k + 2) * 2);
    for (int j = 0; j < k; ++j)
        EXPECT_EQ(utPredPutKeyValue(img, &run, slots[j].sdt, j + 1, nullptr, slots[j].length), 0);
    pdPutU16(img + 2 * (k + 1), static_cast<std::uint16_t>(run));   // the low marker
    return run;
}
inline void layBlock(Heap* heap, HeapCmdList** chain, const std::vector<KeySlot>& start,
                     const std::vector<KeySlot>& stop, const std::vector<DataRef>& data, int room, LaidBlock* out,
                     bool constant = true) {
    unsigned char startImg[PD_KEY_IMAGE], stopImg[PD_KEY_IMAGE];
    const int startLen = keyImage(start, startImg), stopLen = keyImage(stop, stopImg);
    std::vector<PredHostDesc> given;
    for (const KeySlot& s : start) given.push_back(s.desc);
    for (KeySlot s : stop) {
        s.desc.off = static_cast<std::int16_t>(-s.desc.off);
        given.push_back(s.desc);
    }
    const int nHosts = static_cast<int>(given.size() + data.size());
    const int nConst = constant ? 1 : 0;
    const int dirEntries = 1 + nConst + static_cast<int>(data.size());
    std::int16_t firstRt = 0, nextRt = 0;
    PredBlock* b = nullptr;
    ASSERT_EQ(utPredAlloc(heap, chain, startLen ? startImg : nullptr, startLen, stopLen ? stopImg : nullptr, stopLen,
                          nullptr, 0, nullptr, 0, 6, 12 * nHosts, 2 * dirEntries + 4 * nConst, room, dirEntries, &b,
                          static_cast<int>(given.size()), given.data(), &firstRt, &nextRt, 0),
              0);
    unsigned char* area = pdBase(b) + b->doff;
    const int dirLen = pdGetU16(area) & 0xFFF;
    if (constant) {
        lePut32(area + dirLen, 42);
        pdPutU16(area + 2, static_cast<std::uint16_t>(VK_INT | (dirLen + 4)));
    }
    out->block = b;
    out->constOff = b->doff + 2;
    out->rtOffs.clear();
    for (const DataRef& d : data) {
        std::int16_t off = 0;
        ASSERT_EQ(utPredHostRef(b, d.source, d.hidOrColumn, &off, static_cast<int>(given.size()), firstRt, &nextRt),
                  0);
        out->rtOffs.push_back(off);
    }
    const int left = out->rtOffs.empty() ? out->constOff : out->rtOffs[0];
    const int right = constant || out->rtOffs.size() < 2 ? out->constOff : out->rtOffs[1];
    const std::uint16_t prog[3] = {PDOP_EQ, static_cast<std::uint16_t>(PD_W_OD | left),
                                   static_cast<std::uint16_t>(PD_W_OD | right)};
    std::memcpy(pdBase(b) + b->ooff, prog, sizeof prog);
}

// A session whose statement has sources 1 .. n, each with one current row.
class EvalSession : public ExSession {
protected:
    SourceTable* tab = nullptr;
    void makeSources(int n) {
        ASSERT_EQ(execute(), ERR_SQL_INTERNAL);   // no root: leaves the execution record
        ASSERT_EQ(exNewSourceTable(st, n), 0);
        tab = st->execRecord->sources;
    }
    void setRow(int src, const std::vector<Raw>& row) {
        RowBuffer* b = nullptr;
        ASSERT_EQ(exNewRowBuffer(s->heap, &st->tmhp, tab, &b), 0);
        b->nCols = static_cast<std::int16_t>(row.size());
        exResetWriteBuffer(b);
        ASSERT_EQ(exStartRow(b), 0);
        unsigned char* p = b->nextRow;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (!row[c].bytes.empty()) std::memcpy(p, row[c].bytes.data(), row[c].bytes.size());
            p += row[c].bytes.size();
            lePut16(b->current + 2 * c, static_cast<std::uint16_t>(row[c].kind | row[c].bytes.size()));
        }
        b->cursor += static_cast<std::int32_t>(p - b->nextRow);
        b->nextRow = p;
        int done = 0;
        ASSERT_EQ(exLengthsToOffsets(st, b->data, b->nCols, b->count, &done), 0);
        exResetRowBuffer(b, b->count);
        b->status = 41;   // the producer has ended
        tab->entry[src] = b;
        exNextRow(b);
        ASSERT_NE(b->current, nullptr);
    }
};

}  // namespace exeval
