// The table routines that the folder and media model writes through, as
// one small interface: the program forwards them to the folder database
// layer (DbFolderTables), tests put a recording stand-in in their place to
// see every order key that reaches the tables. Each routine reports its own
// failures with its catalogue message, as the data layer's routines do; the
// model only learns true or false.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsrecords.h"
#include "workspace/db/wsmsg.h"

// How a read of all rows of a table ended.
enum class TableRead {
    Ok,           // every row was fetched
    OpenFailed,   // the statement was refused; no rows
    FetchFailed,  // a fetch failed; the rows before it are there
};

class FolderTables {
public:
    virtual ~FolderTables() = default;

    // Where the model's own messages go (5001, 5003, 1009, 1010).
    virtual MessageSink* Sink() = 0;
    // The start-up connect failed (the program goes on without a database).
    virtual bool ConnectFailed() = 0;

    // The rows of "select OID,FolderId,Title,Width,Height,BorderWidth,index
    // from Folder order by FolderId", each as its seven texts, the OID in
    // upper case.
    virtual TableRead ReadFolderRows(std::vector<DbRow>* rows) = 0;
    // The rows of "select OID,FolderId,title,filename(media),MediaType,index,
    // filename(MediaNail) from MediaData order by FolderId,index", likewise.
    virtual TableRead ReadMediaRows(std::vector<DbRow>* rows) = 0;

    virtual double GetMaxFolderIndex() = 0;
    virtual bool InsertFolderRow(const std::string& title, TsFolder& out, int width, int height, int borderWidth) = 0;
    virtual bool UpdateFolderIndex(const std::string& oid, double index) = 0;
    virtual bool DeleteFolderRows(const std::string& oid, const std::string& folderId) = 0;

    virtual bool DeleteMediaRow(const std::string& oid) = 0;
    virtual bool MoveMediaToFolder(const std::string& oid, const std::string& folderId) = 0;
    virtual bool UpdateMediaIndex(const std::string& oid, double index) = 0;
    // Uploads the file as a new medium of the folder (*oid its OID), and
    // reads a medium's stored path. Stand-ins that never import keep the
    // refusing defaults.
    virtual bool InsertMediaFromFile(const std::string& /*folderId*/, const std::string& /*fileName*/,
                                     const std::string& /*title*/, double /*index*/, std::string* /*oid*/) {
        return false;
    }
    virtual bool GetMediaFileName(const std::string& /*oid*/, std::string* /*path*/) { return false; }
    virtual bool UpdateMediaType(const std::string& /*oid*/, std::int32_t /*mediaType*/) { return false; }
};

// The program's tables: the routines of the folder database layer on one
// session. The session must outlive the object.
class DbFolderTables final : public FolderTables {
public:
    explicit DbFolderTables(DbSession& session) : s_(session) {}

    MessageSink* Sink() override { return s_.sink; }
    bool ConnectFailed() override { return s_.db == nullptr; }
    TableRead ReadFolderRows(std::vector<DbRow>* rows) override;
    TableRead ReadMediaRows(std::vector<DbRow>* rows) override;
    double GetMaxFolderIndex() override;
    bool InsertFolderRow(const std::string& title, TsFolder& out, int width, int height, int borderWidth) override;
    bool UpdateFolderIndex(const std::string& oid, double index) override;
    bool DeleteFolderRows(const std::string& oid, const std::string& folderId) override;
    bool DeleteMediaRow(const std::string& oid) override;
    bool MoveMediaToFolder(const std::string& oid, const std::string& folderId) override;
    bool UpdateMediaIndex(const std::string& oid, double index) override;
    bool InsertMediaFromFile(const std::string& folderId, const std::string& fileName, const std::string& title,
                             double index, std::string* oid) override;
    bool GetMediaFileName(const std::string& oid, std::string* path) override;
    bool UpdateMediaType(const std::string& oid, std::int32_t mediaType) override;

private:
    DbSession& s_;
};
