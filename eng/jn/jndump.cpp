/*
 * Prints journal records through utTrace, following either the backward links of a transaction or
 * page, or the record lengths that lead forward. Both walkers, dumpBack and jnDumpForward, run the
 * same cycle: readHeader fetches a header and settles where the record really starts, jnDumpRecord
 * filters and prints it, and the walker takes the next position from that header. The slot dumps
 * enter the cycle at the newest record the transaction table names. The page filter and detail
 * level are kept between calls and apply to later walks until set again.
 */
#include "eng/jn/jndump.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engle.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnappriv.h"
#include "eng/jn/jnrdhdr.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnrec.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

// A value of -1 lets any file or page through. The settings belong to the process and not to a
// connection, so a change made for one dump also shapes the dumps of others.
std::int16_t g_file = -1;
std::int32_t g_page = -1;
int g_level = 3;

int mostOf(int most) { return most < 1 ? 100 : most; }

// The dump's own header read: a record that would start past a block's
// data is looked for once more at the start of the next block.
int readHeader(db_act* act, JournalAddress* blk, int* off, unsigned char* hdr) {
    const JournalControl* jc = jnCtl(act);
    if (!jnAddrValid(jc, *blk) || !jnOffValid(*off)) return ERR_ENG_INTNL;
    int rc = jnRead(act, *blk, *off, JN_BASE_HDR, hdr);
    if (rc == ERR_JNL_INV_OFF) {
        // The position is moved in the caller's own variables, because the caller prints the
        // record, reads its body and steps onward from there, and all three need the place where
        // the header was found.
        utTrace("       Bno=%d  Off=%d\n", static_cast<int>(*blk), *off);
        *blk += 1;
        *off = JN_PAYLOAD_OFF;
        if (!jnAddrValid(jc, *blk)) return ERR_ENG_INTNL;
        rc = jnRead(act, *blk, *off, JN_BASE_HDR, hdr);
    }
    if (rc != RTN_OK) return rc;
    const int type = jnHdrI16(hdr, JNH_TYPE);
    // The type is checked before it serves as an index into JnHeaderLen. Only the base header has
    // a length known beforehand; the type then tells how many more bytes to read.
    if (!jnTypeValid(type)) return -907;
    return jnRead(act, *blk, *off + JN_BASE_HDR, JnHeaderLen[type] - JN_BASE_HDR, hdr + JN_BASE_HDR);
}

void oidText(const unsigned char* p, const char* lead) {
    const OID o = oidDecode(p);
    utTrace("%s%x:%x:%x:%x", lead, o.ver, o.fno, static_cast<unsigned>(o.pno), o.slo);
}

// Prints the fields peculiar to the record's type. The header in h is enough for most of them;
// values that lie in the body are read from the journal again, which is why the record's position
// is passed along.
int typeFields(db_act* act, const unsigned char* h, JournalAddress blk, int off) {
    const int type = jnHdrI16(h, JNH_TYPE);
    const std::uint32_t len = jnHdrU32(h, JNH_LEN);
    switch (type) {
    case JN_RSV: utTrace("        rsvB=%d rsvO=%d\n", static_cast<int>(jnHdrU32(h, 24)), jnHdrI16(h, 28)); break;
    case JN_CFILE:
    case JN_DFILE: utTrace("        fno=%d\n", jnHdrI16(h, 24)); break;
    case JN_EXTPG: utTrace("        fno=%d  nPg=%d\n", jnHdrI16(h, 24), static_cast<int>(jnHdrU32(h, 28))); break;
    case JN_SERN: {
        const OID o = oidDecode(h + 24);
        utTrace("         oidTb=%d.%d.%d NewSer = %d\n", o.fno, static_cast<int>(o.pno), o.slo, static_cast<int>(jnHdrU32(h, 32)));
        break;
    }
    case JN_PGA:
    case JN_PGF: {
        utTrace("      NewPgFlag=0x%x\n", jnHdrU16(h, 50));
        oidText(h + 52, "      OwnerOid= ");
        utTrace("  iTim=%x.%x\n", jnHdrU32(h, 60), jnHdrU32(h, 64));
        // The two page links are optional. They take 16 bytes from offset 68, so a record holds
        // them only if it is at least 68 + 16 = 84 bytes long.
        if (len > 83) {
            unsigned char b[16];
            int rc = jnRead(act, blk, off + 68, 16, b);
            if (rc != RTN_OK) return rc;
            oidText(b, "      prv= ");
            oidText(b + 8, "  nxt= ");
            utTrace("\n");
        }
        break;
    }
    case JN_SHA:
    case JN_SHF: utTrace("        HdLen=%d\n", jnHdrI16(h, 48)); break;
    case JN_PGUD: utTrace("         DataOff=%d DataLen=%d\n", jnHdrI16(h, 48), jnHdrI16(h, 50)); break;
    case JN_FLAG: {
        const int w = jnHdrI16(h, 50);
        utTrace("        FlagOff=%d FlagLen=%d\n", jnHdrI16(h, 48), w);
        // This check must come before the read: the buffer has room for three values of at most 4
        // bytes, and the get helper below knows only these three widths.
        if (w != 1 && w != 2 && w != 4) {
            utTrace("Unsupported length %x\n", w);
            return -906;
        }
        unsigned char b[12];
        int rc = jnRead(act, blk, off + 52, 3 * w, b);
        if (rc != RTN_OK) return rc;
        auto get = [w](const unsigned char* p) -> unsigned { return w == 1 ? p[0] : w == 2 ? leGet16(p) : leGet32(p); };
        // The old value, the clear mask and the set mask lie one after the other, each w bytes
        // wide. With w = 2 they start at offsets 52, 54 and 56 of the record.
        utTrace("        OLD_%xB=0x%04x  CLR_%xM=0x%04x  SET_%xM=0x%04x\n", w, get(b), w, get(b + w), w, get(b + 2 * w));
        break;
    }
    case JN_PGJN:
    case JN_PGSP:
    case JN_PGCMP:
        utTrace("        DLen1=%d DOff2=%d DLen2=%d\n", jnHdrI16(h, 48), jnHdrI16(h, 50), jnHdrI16(h, 52));
        break;
    case JN_TUPUD:
        utTrace("        sn=0x%x UpdOff=%d UpdLen=%d\n", jnHdrU16(h, 48), jnHdrI16(h, 50), jnHdrI16(h, 52));
        break;
    case JN_TUPA:
    case JN_TUPF:
        utTrace("        flag=0x%x sn=0x%x HdLen=%d DaTaLen=%d Off=%d\n", jnHdrU16(h, 48), jnHdrU16(h, 50), jnHdrI16(h, 52),
                jnHdrI16(h, 54), jnHdrI16(h, 56));
        break;
    case JN_TUPDUD: utTrace("        sn=%x ncl=%x\n", jnHdrU16(h, 48), jnHdrU16(h, 50)); break;
    case JN_FRUD: {
        const std::uint32_t n = jnHdrU32(h, 52);
        utTrace("         DataOff=%d DataLen=%d\n", static_cast<int>(jnHdrU32(h, 48)), static_cast<int>(n));
        // Only a four-byte change is shown by value, as the old word followed by the new one; for
        // other lengths the offset and length printed above must do.
        if (n == 4) {
            unsigned char b[8];
            int rc = jnRead(act, blk, off + 56, 8, b);
            if (rc != RTN_OK) return rc;
            utTrace("Old=%x  New=%x\n", leGet32(b), leGet32(b + 4));
        }
        break;
    }
    case JN_FRJN: utTrace("         DataLen = %d\n", static_cast<int>(jnHdrU32(h, 48))); break;
    // A type that passed jnTypeValid but has no case here is not an error: the result stays RTN_OK
    // and the walk goes on to the next record.
    default: utTrace("!!!!  unknow journal type!\n\n"); break;
    }
    return RTN_OK;
}

// Follows a chain backwards: the transaction's (pvB, pvO) or the page's.
int dumpBack(db_act* act, JournalAddress blk, int off, int most, bool pageChain) {
    most = mostOf(most);
    // Block 0 means no record, so a link of 0 ends the chain with success, as does reaching the
    // limit.
    for (int n = 1; n <= most && blk != 0; ++n) {
        utTrace("\n[%d] Bno=%d  Off=%d\n", n, static_cast<int>(blk), off);
        unsigned char h[JN_MAX_HDR];
        int rc = readHeader(act, &blk, &off, h);
        if (rc != RTN_OK) return rc;
        rc = jnDumpRecord(act, g_level, 1, h, blk, off, static_cast<std::int32_t>(jnHdrU32(h, JNH_LEN)));
        if (rc != RTN_OK) return rc;
        if (pageChain) {
            // The page link exists only in the headers of page records, so it must not be read
            // from another type. The record itself has already been printed by then, which shows
            // where the chain went astray.
            if (jnHdrI16(h, JNH_TYPE) < JN_PGA) return -901;
            blk = jnHdrU32(h, JNH_PVJPB);
            off = jnHdrU16(h, JNH_PVJPO);
        } else {
            blk = jnHdrU32(h, JNH_PVB);
            off = jnHdrI16(h, JNH_PVO);
        }
    }
    return RTN_OK;
}

}  // namespace

int jnDumpSetPage(std::int16_t file, std::int32_t page) {
    g_file = file < 0 ? -1 : file;
    g_page = page < 0 ? -1 : page;
    return RTN_OK;
}

int jnDumpSetLevel(int level) {
    // The level is stored unchecked and compared with greater-than, so values below 1 act like 1
    // and values above 4 like 4.
    g_level = level;
    return RTN_OK;
}

// Prints one record in layers: the common line at every level, the page line above 1, the type's
// fields above 2 and the body above 3. A record that the filter rejects returns RTN_OK, so a
// walker passes over it and continues.
int jnDumpRecord(db_act* act, int level, int lead, const unsigned char* hdr, JournalAddress block, int offset,
                 std::int32_t) {
    const int type = jnHdrI16(hdr, JNH_TYPE);
    if (!jnTypeValid(type)) return -907;
    const bool pageType = type > JN_FRMARK;
    // The two filters work independently: a page set without a file matches that page number in
    // any file. While either is set, records that concern no page are left out.
    if (g_file >= 0 && !(pageType && jnHdrI16(hdr, JNH_FN) == g_file)) return RTN_OK;
    if (g_page >= 0 && !(pageType && static_cast<std::int32_t>(jnHdrU32(hdr, JNH_PN)) == g_page)) return RTN_OK;
    const std::uint32_t len = jnHdrU32(hdr, JNH_LEN);
    if (lead) utTrace("-");
    utTrace("{%s} bno=%d off=%d JnLen=%d TxIdx=%d pvB=%d pvO=%d nTim=0x%x.%x\n", JnTypeName[type],
            static_cast<int>(block), offset, static_cast<int>(len), jnHdrI16(hdr, JNH_TXIDX),
            static_cast<int>(jnHdrU32(hdr, JNH_PVB)), jnHdrI16(hdr, JNH_PVO), jnHdrU32(hdr, JNH_NTIM),
            jnHdrU32(hdr, JNH_NTIM + 4));
    if (level > 1 && pageType)
        utTrace("      Pg  fn=%d pn=%d pvJPB=%d pvJPO=%d flag=%x oTim=0x%x.%x\n", jnHdrI16(hdr, JNH_FN),
                static_cast<int>(jnHdrU32(hdr, JNH_PN)), static_cast<int>(jnHdrU32(hdr, JNH_PVJPB)),
                jnHdrI16(hdr, JNH_PVJPO), jnHdrU16(hdr, JNH_FLAG), jnHdrU32(hdr, JNH_OTIM), jnHdrU32(hdr, JNH_OTIM + 4));
    if (level > 2) {
        int rc = typeFields(act, hdr, block, offset);
        if (rc != RTN_OK) return rc;
    }
    const std::uint32_t hl = static_cast<std::uint32_t>(JnHeaderLen[type]);
    if (level > 3 && len > hl) {
        unsigned char body[400];
        // The body is cut at 400 bytes and printed in whole words, five to a line. A tail of one
        // to three bytes is not shown: 10 bytes give two words.
        const int n = static_cast<int>(len - hl < sizeof body ? len - hl : sizeof body);
        int rc = jnRead(act, block, offset + static_cast<int>(hl), n, body);
        if (rc != RTN_OK) return rc;
        for (int w = 0; w * 4 + 4 <= n; ++w) {
            if (w % 5 == 0) utTrace("\n               ");
            utTrace(" 0x%08X", leGet32(body + 4 * w));
        }
        utTrace("\n");
    }
    return RTN_OK;
}

int jnDumpTx(db_act* act, int slot, int most) {
    const JournalControl* jc = jnCtl(act);
    if (jc == nullptr || slot < 0 || slot >= JN_MAX_SLOTS) return ERR_ENG_INTNL;
    const JournalTxEntry& e = jc->tx[slot];
    if (e.lastB == 0) {
        utTrace("NO journal in tx.");
        return -908;
    }
    return dumpBack(act, e.lastB, e.lastO, most, false);
}

int jnDumpCurTx(db_act* act, int most) {
    if (act == nullptr || act->tr == nullptr) return ERR_ENG_INTNL;
    return jnDumpTx(act, act->tr->slot, most);
}

int jnDumpAllTx(db_act* act, int most) {
    const JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ERR_ENG_INTNL;
    int rc = RTN_OK;
    for (int s = 0; s < JN_MAX_SLOTS; ++s) {
        // Slots without records are passed over here, so jnDumpTx does not answer -908 for them. A
        // slot whose dump fails does not keep the later ones from being printed.
        if (jc->tx[s].lastB == 0) continue;
        utTrace("@@@@@@@@@@@@@@@   TxIdx = %d   @@@@@@@@@@@@@@@\n", s);
        rc = jnDumpTx(act, s, most);
        utTrace("$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$\n");
    }
    return rc;
}

int jnDumpChain(db_act* act, JournalAddress block, int offset, int most) {
    return dumpBack(act, block, offset, most, false);
}

int jnDumpPageChain(db_act* act, JournalAddress block, int offset, int most) {
    return dumpBack(act, block, offset, most, true);
}

int jnDumpForward(db_act* act, JournalAddress block, int offset, int most) {
    const JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ERR_ENG_INTNL;
    most = mostOf(most);
    // Tells the journal's end from damage. Once the walk is in the current block, an unreadable
    // header or a bad length is taken as the end and gets a code of its own; before that, the read
    // error or the length plus 1000 is returned.
    bool reachedCur = false;
    for (int n = 1; n <= most; ++n) {
        reachedCur = reachedCur || block == jc->cur;
        utTrace("\n[%d] Bno=%d  Off=%d\n", n, static_cast<int>(block), offset);
        unsigned char h[JN_MAX_HDR];
        int rc = readHeader(act, &block, &offset, h);
        if (rc != RTN_OK) return reachedCur ? -903 : rc;
        const std::uint32_t len = jnHdrU32(h, JNH_LEN);
        if (len < static_cast<std::uint32_t>(JN_BASE_HDR)) return reachedCur ? -904 : static_cast<int>(len) + 1000;
        rc = jnDumpRecord(act, g_level, 0, h, block, offset, static_cast<std::int32_t>(len));
        if (rc != RTN_OK) return rc;
        // Computed in 64 bits, as a garbled length could overflow an int. The check below then
        // keeps such a length from driving the loop through block after block.
        std::int64_t next = offset + static_cast<std::int64_t>(jnRound4(len));
        // No record is longer than the journal.
        if ((next - JN_PAYLOAD_OFF) / JN_PAYLOAD > jnUsable(jc)) return reachedCur ? -905 : static_cast<int>(len) + 1000;
        // Carries the position over block borders, since the payload covers offsets 16 to 503. A
        // record of 152 bytes at offset 400 gives 552, which becomes 552 - 488 = 64 in the next
        // block; exactly 504 becomes 16.
        while (next > JN_PAYLOAD_END - 1) {
            // The record would run on past the current block, and nothing has been written after
            // that one.
            if (reachedCur) return -905;
            block = jnAddrAdd(act, block, 1);
            reachedCur = block == jc->cur;
            next -= JN_PAYLOAD;
        }
        offset = static_cast<int>(next);
    }
    return RTN_OK;
}
