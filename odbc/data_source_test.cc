// The driver check after the connect, on a real connection of the real
// driver manager: the library it loaded is told by its file, not its name.
#include "odbc/data_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/sql_state.h"

#include "odbc/odbc_api.h"
#include "tests/support/local_odbc.h"
#include "tests/support/odbc_config.h"

namespace fs = std::filesystem;

namespace {

class ConfirmDriver : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_SQLITE_DRIVER();
        local_odbc::UseInThisProcess();
        char pattern[] = "/tmp/norvalix-drv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        copy_ = dir_ + "/nv-copy.so";
        fs::copy_file(fs::canonical(local_odbc::SqliteDriver()), copy_);
        linked_ = dir_ + "/nv-linked.so";
        ASSERT_EQ(link(copy_.c_str(), linked_.c_str()), 0) << std::strerror(errno);
        fs::create_symlink(linked_, dir_ + "/nv-symlink.so");
        // The user's file is read afresh for every lookup, whatever this
        // process read before; a name of its own keeps any cache out.
        odbc_config::Write(
            dir_ + "/odbc.ini",
            odbc_config::SqliteSource("NV_CONFIRM_LINKED", local_odbc::Dir() + "/qv.db", {{"Driver", linked_}}));
        setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
    }
    void TearDown() override {
        dbc_.reset();
        env_.reset();
        local_odbc::UseInThisProcess();
        std::error_code ignored;
        if (!dir_.empty())
            fs::remove_all(dir_, ignored);
    }

    // Connected through the hard link; the driver manager loads that file.
    void Connect() {
        env_ = odbc::EnvHandle(nullptr, "");
        ASSERT_TRUE(odbc::Succeeded(
            SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
        dbc_ = odbc::DbcHandle(env_.get(), "");
        SQLCHAR dsn[] = "NV_CONFIRM_LINKED";
        ASSERT_TRUE(odbc::Succeeded(SQLConnect(dbc_.get(), dsn, SQL_NTS, nullptr, 0, nullptr, 0)));
    }

    std::string dir_;
    std::string copy_;
    std::string linked_;
    odbc::EnvHandle env_;
    odbc::DbcHandle dbc_;
};

TEST_F(ConfirmDriver, TheLoadedLibraryIsToldByItsFileNotItsName) {
    Connect();
    struct {
        std::string file;
        bool refused;
    } cases[] = {
        {linked_, false},
        // Other names of the same file.
        {copy_, false},
        {dir_ + "/nv-symlink.so", false},
        // The same bytes in another file, which the driver manager did not
        // load.
        {fs::canonical(local_odbc::SqliteDriver()).string(), true},
        // A file that is gone says nothing against the driver.
        {"/nonexistent/libnvmissing.so", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        odbc::ResolvedDriver driver;
        driver.entry = "NV Resolved";
        driver.library = driver.file = c.file;
        if (!c.refused) {
            EXPECT_NO_THROW(odbc::ConfirmDriver(dbc_, "NV_CONFIRM_LINKED", driver, "Confirm-pw-5"));
            continue;
        }
        try {
            odbc::ConfirmDriver(dbc_, "NV_CONFIRM_LINKED", driver, "Confirm-pw-5");
            FAIL() << "a driver from another file was taken for the one resolved";
        } catch (const EDBEngineError& e) {
            EXPECT_EQ(SqlState(e), "IM003");
            EXPECT_EQ(e.Message(), "[IM003] The driver that answered for data source 'NV_CONFIRM_LINKED' is '" +
                                       linked_ + "', not the library its Driver 'NV Resolved' names: '" + c.file + "'");
        }
    }
}

}  // namespace
