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
