// The statement text rewriting over a compile area of its own: edits in
// position order whatever their registration order, items without a
// replacement left as written, quoted names replaced with their quotes,
// and the refusals of overlapping pieces and of over-long texts.
#include "sql/cg/cgrw.h"

#include <gtest/gtest.h>

#include <string>

#include "sql/ex/exfx_test.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

class CgRw : public ExSession {
protected:
    CompileArea area{};
    std::string text;
    void use(const std::string& t) {
        text = t;
        area = CompileArea{};
        area.lx.text = text.data();
        area.lx.textLength = static_cast<std::int32_t>(text.size());
        st->compileArea = &area;
    }
    void TearDown() override {
        st->compileArea = nullptr;
        ExSession::TearDown();
    }
    // The rewritten text, or the code raised.
    std::string rewrite(int* rc) {
        *rc = 0;
        const char* out = nullptr;
        try {
            rwRewriteText(st, &out);
        } catch (const SvRaise& r) {
            *rc = r.code;
            return "";
        }
        return out;
    }
};

TEST_F(CgRw, EditsApplyInPositionOrder) {
    use("SELECT * FROM T, \"u\"");
    qn_t node{};
    rwNewHostVarName(st, q_CSTAR, 7, 1, "A,B", 0);
    rwNewHostVarName(st, q_TABLE, 14, 1, "ALICE.T", 0);
    rwNewHostVar(st, &node, 0, 6);                       // never given a replacement
    rwNewHostVarName(st, q_TABLE, 17, 1, "ALICE.\"u\"", 1);
    int rc = 0;
    EXPECT_EQ(rewrite(&rc), "SELECT A,B FROM ALICE.T, ALICE.\"u\"");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(area.rwCount, 3);
}

TEST_F(CgRw, OverlapsAndOverlongTextsAreRefused) {
    const struct {
        int p1, l1, p2, l2;
        int rc;
    } cases[] = {{0, 4, 2, 4, ERR_SQL_INTERNAL}, {0, 4, 0, 1, ERR_SQL_INTERNAL}, {0, 4, 4, 2, 0}};
    for (const auto& c : cases) {
        use("abcdefgh");
        rwNewHostVarName(st, 0, c.p1, c.l1, "x", 0);
        rwNewHostVarName(st, 0, c.p2, c.l2, "y", 0);
        int rc = 0;
        rewrite(&rc);
        EXPECT_EQ(rc, c.rc) << c.p1 << " " << c.p2;
    }
    use("abc");
    const std::string big(32766, 'x');
    rwNewHostVarName(st, 0, 0, 1, big.c_str(), 0);   // 32766 + 2 + 1 bytes
    int rc = 0;
    rewrite(&rc);
    EXPECT_EQ(rc, ERR_STMT_TOO_LONG);
    // A piece outside the text, or quotes that are not there.
    use("abc");
    EXPECT_THROW(rwNewHostVarName(st, 0, 2, 5, "x", 0), SvRaise);
    EXPECT_THROW(rwNewHostVarName(st, 0, 0, 1, "x", 1), SvRaise);
}

}  // namespace
