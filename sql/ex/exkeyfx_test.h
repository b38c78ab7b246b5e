// The fixture of the index, key and storage statement tests: the
// executor's database with the session working as an ordinary user, and
// statements run as the execute-direct request runs them.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "sql/ex/exfx_test.h"

class ExKeyDb : public ExDb {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExDb::SetUp());
        as("ANNA");
    }
    void as(const char* user) {
        std::memset(s->userName, ' ', 8);
        std::memcpy(s->userName, user, std::strlen(user));
    }
    // Prepares and runs text: the first failure's code.
    int run(const std::string& text) {
        const int rc = prepare(text);
        return rc != 0 ? rc : execute();
    }
    TableDesc* desc(const char* owner, const char* name) {
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGet(s, owner, name, &d), 0) << name << " " << where();
        return d;
    }
    // The index names of a table in chain order.
    std::vector<std::string> indexNames(const char* owner, const char* name) {
        std::vector<std::string> out;
        TableDesc* d = desc(owner, name);
        for (int i = 0; d != nullptr && i < scaDescNumIndex(d); ++i) {
            std::string n(reinterpret_cast<const char*>(d->indexes[i].row + SCA_IXR_NAME), SCA_NAME_LEN);
            while (!n.empty() && n.back() == ' ') n.pop_back();
            out.push_back(n);
        }
        return out;
    }
};
