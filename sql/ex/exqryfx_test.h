// The query tests' fixture: tables made and filled by SQL, a query run to
// its end through the execute and fetch drivers, its rows as "v|v" texts,
// and the engine's count of open temporary tables.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/tran/tranx.h"
#include "sql/ex/exfx_test.h"
#include "sql/sv/svci.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

using Rows = std::vector<std::string>;

class ExQuery : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        const SviExecEntries e = sviExecEntries();
        utSetPageGetFn(e.blobPageGet, 1);
        utSetBlobMatchFn(e.blobMatch, 1);
    }
    // The engine's temporary tables of the open transaction.
    int tempTables() {
        const db_act* a = rb().act;
        return a != nullptr && a->tr != nullptr ? a->tr->nTempTables : 0;
    }
    // Runs a statement without rows; the code of its prepare or execute.
    int exec(const std::string& text) {
        int rc = prepare(text);
        if (rc > 99) return rc;
        return execute();
    }
    void sql(const std::vector<std::string>& texts) {
        for (const std::string& t : texts) ASSERT_EQ(exec(t), 0) << t << " " << where() << st->err.text;
    }
    static std::string value(const unsigned char* row, int start, int end, std::uint16_t w) {
        switch (w & VK_MASK) {
            case VK_NULL: return "NULL";
            case VK_INT:
                return std::to_string(end - start == 2 ? static_cast<std::int16_t>(leGet16(row + start))
                                                       : static_cast<std::int32_t>(leGet32(row + start)));
            case VK_CHAR: {
                std::string v(reinterpret_cast<const char*>(row + start), static_cast<std::size_t>(end - start));
                while (!v.empty() && v.back() == ' ') v.pop_back();
                return v;
            }
            case VK_FLT: {
                double d = 0;
                if (end - start == 8) std::memcpy(&d, row + start, sizeof d);
                char text[32];
                std::snprintf(text, sizeof text, "%g", d);
                return text;
            }
            default: return "?";
        }
    }
    void replyRows(Rows* out) {
        const RowBuffer* r = st->execRecord->replyRows;
        const unsigned char* row = r->data;
        for (int i = 0; i < r->count; ++i) {
            std::string s;
            int start = 2 * r->nCols;
            for (int c = 0; c < r->nCols; ++c) {
                const std::uint16_t w = leGet16(row + 2 * c);
                if (c > 0) s += "|";
                s += value(row, start, w & 0x0FFF, w);
                start = w & 0x0FFF;
            }
            out->push_back(s);
            row += exRowLength(row, r->nCols);
        }
    }
    // The rows of a query; code receives the first failing code (0 when
    // all went well).
    Rows query(const std::string& text, int* code = nullptr, std::int32_t capacity = 256) {
        Rows out;
        int rc = prepare(text);
        if (rc <= 99) rc = run(&out, capacity);
        if (code != nullptr) *code = rc == ERR_NO_MORE_REC ? 0 : rc;
        else EXPECT_EQ(rc, ERR_NO_MORE_REC) << text << " " << st->err.text;
        return out;
    }
    // The rows of the prepared statement run again in a request of its own,
    // as a client's next execute: the request memory of the earlier runs
    // is gone first.
    Rows rerun(int* code, std::int32_t capacity = 256) {
        sviReleaseTmhp(st);
        st->execRecord = nullptr;
        st->compileArea = nullptr;
        st->pieceBuffer = nullptr;
        Rows out;
        const int rc = run(&out, capacity);
        *code = rc == ERR_NO_MORE_REC ? 0 : rc;
        return out;
    }
    // Executes and fetches to the end; the last code.
    int run(Rows* out, std::int32_t capacity) {
        std::int32_t cap = capacity;
        int rc = execute(&cap);
        for (int guard = 0; guard < 10000 && rc <= 99; ++guard) {
            replyRows(out);
            if (rc == ERR_NO_MORE_REC) break;
            std::int32_t bytes = 0;
            rc = fetch(&bytes);
        }
        return rc;
    }
};
