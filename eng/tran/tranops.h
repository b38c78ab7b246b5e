// What transaction ends need of modules that come later in the engine (scans,
// blob control blocks, the catalog's cached rows). Installed by those
// modules. The defaults hold for a transaction that has none of them; one
// that has some cannot be released without its module and answers 30015.
#pragma once

struct db_act;
struct tran;

struct TranOps {
    // Closes and frees every open scan of the transaction.
    int (*closeScans)(db_act* act, tran* t);
    // Releases the transaction's blob control blocks and their frames.
    int (*releaseBlobs)(db_act* act, tran* t);
    // Writes the cached table serials back (and with release, frees them).
    int (*flushSerials)(db_act* act, int release);
    // Journals the image of each catalog page whose cached serials are to be
    // written back, where the page has none since the last status write:
    // called while the transaction can still take records, before its end.
    int (*imageSerials)(db_act* act);
    // Writes the cached table serials back through journal records of the
    // transaction: called before its commit record.
    int (*journalSerials)(db_act* act);
};

const TranOps* tranOps();
const TranOps* tranSetOps(const TranOps* ops);
