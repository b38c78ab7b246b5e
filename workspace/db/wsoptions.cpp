// OptionTable: its rows read into the option fields and written from them.
#include "workspace/db/wsoptions.h"

#include <string>

#include "workspace/db/wsschema.h"

// Reads the program's options from OptionTable and writes them back, one row per key. A key's
// position in this array is the number by which OptionField finds its field, so the two must
// change together. LoadOptions goes from key to field by comparing names; CreateOptionTable and
// WriteOptions both end in WriteRows, which goes through the positions in order.
const std::array<const char*, kOptionCount> kOptionKeys = {
    "SizeOptionChecked",  "PosOptionChecked", "CustomDisplay.Width", "CustomDisplay.Height",
    "DefaultPanelWidth",  "DefaultPanelHeight", "DefaultPanelBorderWidth", "ScanImageType",
    "WallPaperStyle",     "WallPaperChecked",
};

std::int32_t& OptionField(Options& o, int i) {
    switch (i) {
    case 0: return o.SizeOptionChecked;
    case 1: return o.PosOptionChecked;
    case 2: return o.CustomDisplay.Width;
    case 3: return o.CustomDisplay.Height;
    case 4: return o.DefaultPanelWidth;
    case 5: return o.DefaultPanelHeight;
    case 6: return o.DefaultPanelBorderWidth;
    case 7: return o.ScanImageType;
    case 8: return o.WallPaperStyle;
    // Position 9, and any number outside the range as well.
    default: return o.WallPaperChecked;
    }
}

namespace {

constexpr int kWallPaperChecked = 9;

// The ten rows through one prepared statement run once per key.
bool WriteRows(DbSession& s, const Options& o) {
    // OptionField gives a writable reference, so the constant options are read through a copy.
    Options values = o;
    DbCall c(s);
    if (c.Open("insert into OptionTable(OptionValue,Option) values (?,?) ") != kDbNeedData) {
        c.Close();
        DbReport(s, 5005, "OptionTable");
        // The next start creates the table afresh.
        DbExec(s, "drop table OptionTable");
        return false;
    }
    for (int i = 0; i < kOptionCount; ++i) {
        RETCODE rc = c.Repeat();
        if (DbParamOk(rc)) rc = c.Params({DbParam::Int(OptionField(values, i)), DbParam::Text(kOptionKeys[i])});
        if (DbParamOk(rc)) rc = c.End();
        // A failed row is reported and the next key is still tried.
        if (!DbOk(rc)) DbReport(s, 5007, "OptionTable");
    }
    return true;
}

}  // namespace

bool OptionTableExists(DbSession& s) {
    DbCall c(s);
    if (!DbOk(c.Open("select * from SYSTABLE where TABLE_NAME = 'OptionTable'"))) {
        c.Close();
        DbReport(s, 5003, "SYSTABLE");
        return false;
    }
    // False means either no such table or an unreadable catalogue; only the latter has shown a
    // message.
    return DbOk(c.Fetch());
}

bool LoadOptions(DbSession& s, Options& o) {
    DbCall c(s);
    if (!DbOk(c.Open("select Option,OptionValue from OptionTable"))) {
        c.Close();
        DbReport(s, 5003, "OptionTable");
        return false;
    }
    DbRow row;
    RETCODE rc;
    while (DbOk(rc = c.Fetch(&row))) {
        if (row.size() < 2) continue;
        for (int i = 0; i < kOptionCount; ++i) {
            // Keys compare exactly. A row with an unknown key matches nothing and is passed over,
            // and a field without a row keeps its value.
            if (row[0] != kOptionKeys[i]) continue;
            std::int32_t v = 0;
            // Only this option may also be stored as a word: "TRUE" gives 1 and "FALSE" 0, while
            // "1" goes through the number reading below.
            if (i == kWallPaperChecked && row[1] == "TRUE") v = 1;
            else if (i == kWallPaperChecked && row[1] == "FALSE") v = 0;
            // A value the program never writes leaves the field alone
            // rather than turning into 0.
            else if (!DbTextToInt(row[1], &v)) break;
            OptionField(o, i) = v;
            break;
        }
    }
    c.Close();
    // Any other end of the loop is a failed fetch; fields set from earlier rows keep their new
    // values.
    if (rc == kDbNoData) return true;
    DbReport(s, 5003, "OptionTable");
    return false;
}

bool CreateOptionTable(DbSession& s, const Options& o) {
    if (!DbOk(DbExec(s, kCreateOptionTable))) {
        DbReport(s, 5010, "OptionTable");
        return false;
    }
    return WriteRows(s, o);
}

bool WriteOptions(DbSession& s, const Options& o) {
    // WriteRows only inserts, so the old rows go first; otherwise each key would stand in the
    // table twice.
    DbExec(s, "delete from OptionTable");
    return WriteRows(s, o);
}
