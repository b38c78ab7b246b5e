// The SQL engine library as the client loads it: exactly its documented
// entry points, bound by name, and a request answered through the real
// in-process transport.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "cli/net/netmul.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

const std::string kLibrary = std::string(SV_LIBRARY_DIR) + "/libqvsqlr32.so";

TEST(SvLibrary, ExportsExactlyItsEntryPoints) {
    void* h = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    for (const char* name : {"sqlCall", "sviAllocDCB", "sviFreeDCB", "ciFreeBbCb", "ciGetBb", "cishow", "cistart",
                             "cirollover", "cishut", "ciset"})
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    for (const char* name : {"LibMain", "WEP", "ciCall", "ciCommit", "svInvalidRequest", "svSetError", "utRetCode",
                             "netmulPut"})
        EXPECT_EQ(dlsym(h, name), nullptr) << name;
    // The storage engine's entry comes from its own library, bound by name.
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(h, "db_call1"), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libqveng32.so"), std::string::npos) << info.dli_fname;
    dlclose(h);
}

// A login reaches the engine's request entry through the transport and the
// connect handler; a database that is not running answers the engine's 902,
// which ends the session, and the transport frees its block.
TEST(SvLibrary, ALoginThroughTheInProcessTransport) {
    TuWinDirScope win;
    netmulSetEngineLibrary(kLibrary.c_str());
    MessageBlock mb{};
    netInitBlock(&mb);
    mb.mode = NET_MODE_IN_PROCESS;
    std::int32_t id = -1;
    EXPECT_EQ(netmulConnect(&mb, "DB1", "U", "", &id, NET_CONNECT_PLAIN), ERR_ENG_NOT_STR);
    EXPECT_EQ(mb.mul.session, nullptr);
    EXPECT_EQ(netmulLiveSessions(), 0);
    EXPECT_EQ(mb.error.code, ERR_ENG_NOT_STR);
    netmulSetEngineLibrary(nullptr);
}

}  // namespace
