#include "odbc/database.h"

#include <algorithm>
#include <climits>

#include "odbc/cancel.h"
#include "odbc/data_source.h"
#include "odbc/odbc_api.h"

using odbc::HandleKind;

namespace {

std::vector<TDatabase*>& Registry() {
    static std::vector<TDatabase*> databases;
    return databases;
}

SQLCHAR* Text(std::string& s) {
    return reinterpret_cast<SQLCHAR*>(&s[0]);
}

SQLSMALLINT ShortLength(const std::string& s, const char* what) {
    if (s.size() > SHRT_MAX)
        throw EDatabaseError(std::string(what) + " is too long");
    return static_cast<SQLSMALLINT>(s.size());
}

}  // namespace

TDatabase::TDatabase() {
    params_.OnChanging = [this] { CheckInactive("change the parameters"); };
    Registry().push_back(this);
}

TDatabase::~TDatabase() {
    try {
        Close();
    } catch (...) {
        // A failed disconnect during clean-up has no one to report to.
    }
    for (TQuery* query : queries_)
        query->database_ = nullptr;
    auto& databases = Registry();
    databases.erase(std::remove(databases.begin(), databases.end(), this), databases.end());
}

void TDatabase::SetDatabaseName(const std::string& name) {
    CheckInactive("change the database name");
    databaseName_ = name;
}

void TDatabase::SetAliasName(const std::string& alias) {
    CheckInactive("change the alias name");
    aliasName_ = alias;
}

void TDatabase::CheckInactive(const char* what) const {
    if (Connected())
        throw EDatabaseError(std::string("Cannot ") + what + " of an open database");
}

std::string TDatabase::ParamValue(const char* name) const {
    const std::string prefix = std::string(name) + "=";
    for (int i = 0; i < params_.Count(); ++i) {
        const std::string& line = params_.Strings(i);
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    }
    return std::string();
}

TDatabase* TDatabase::Find(const std::string& name) {
    for (TDatabase* database : Registry())
        if (database->databaseName_ == name)
            return database;
    return nullptr;
}

void TDatabase::Open() {
    if (Connected())
        return;
    // The alias and the "ODBC DSN" line name the same source. Where they
    // differ the line wins, as a parameter line overrides what an alias says.
    std::string dsn = ParamValue("ODBC DSN");
    if (dsn.empty())
        dsn = aliasName_;
    std::string user = ParamValue("USER NAME");
    std::string password = ParamValue("PASSWORD");
    if (dsn.empty())
        throw EDatabaseError("No data source name: the alias name and the ODBC DSN line are empty");

    // First: allocating the environment already has the driver manager
    // read its configuration.
    const odbc::ResolvedDriver driver = odbc::ResolveDataSource(dsn, password);
    odbc::EnvHandle env(nullptr, password);
    odbc::Check(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                HandleKind::Env, env.get(), "SQLSetEnvAttr", password);

    odbc::DbcHandle dbc(env.get(), password);
    // Data source, user and password go to the driver as separate
    // arguments: nothing in them can change what the other two mean.
    SQLRETURN rc =
        SQLConnect(dbc.get(), Text(dsn), ShortLength(dsn, "The data source name"), Text(user),
                   ShortLength(user, "The user name"), Text(password), ShortLength(password, "The password"));
    if (!odbc::Succeeded(rc))
        throw odbc::MakeError(HandleKind::Dbc, dbc.get(), "SQLConnect", password);
    try {
        odbc::ConfirmDriver(dbc, dsn, driver, password);
    } catch (...) {
        SQLDisconnect(dbc.get());
        throw;
    }
    env_ = std::move(env);
    dbc_ = std::move(dbc);
    secret_ = password;
    served_ = driver.served;
}

void TDatabase::Close() {
    if (!Connected())
        return;
    for (TQuery* query : std::vector<TQuery*>(queries_))
        query->UnPrepare();
    SQLRETURN rc = SQLDisconnect(dbc_.get());
    if (!odbc::Succeeded(rc)) {
        EDBEngineError error = odbc::MakeError(HandleKind::Dbc, dbc_.get(), "SQLDisconnect", secret_);
        dbc_.reset();
        env_.reset();
        secret_.clear();
        served_.reset();
        throw error;
    }
    dbc_.reset();
    env_.reset();
    secret_.clear();
    served_.reset();
}

void TDatabase::Attach(TQuery* query) {
    if (std::find(queries_.begin(), queries_.end(), query) == queries_.end())
        queries_.push_back(query);
}

void TDatabase::Detach(TQuery* query) noexcept {
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

TQuery::TQuery() {
    sql_.OnChange = [this] {
        Close();
        UnPrepare();
    };
}

TQuery::~TQuery() {
    UnPrepare();
}

void TQuery::SetDatabaseName(const std::string& name) {
    if (active_)
        throw EDatabaseError("Cannot change the database name of an open query");
    UnPrepare();
    databaseName_ = name;
}

TDatabase& TQuery::ConnectedDatabase() const {
    TDatabase* database = TDatabase::Find(databaseName_);
    if (database == nullptr || !database->Connected())
        throw EDatabaseError("Database '" + databaseName_ + "' is not open");
    return *database;
}

std::string TQuery::Statement() const {
    std::string text;
    for (int i = 0; i < sql_.Count(); ++i) {
        if (i > 0)
            text += '\n';
        text += sql_.Strings(i);
    }
    return text;
}

void TQuery::Prepare() {
    Close();
    UnPrepare();
    TDatabase& database = ConnectedDatabase();
    std::string text = Statement();
    if (text.size() > INT_MAX)
        throw EDatabaseError("The statement is too long");
    // Nothing goes to the server yet: Open runs the text in one call. A
    // driver that prepares on the server would spend round trips of its own
    // on a statement that runs once (psqlODBC: parse, describe and a
    // deallocate; MariaDB: a prepare before the execute).
    odbc::StmtHandle stmt(database.dbc_.get(), database.secret_);
    text_ = std::move(text);
    stmt_ = std::move(stmt);
    prepared_ = true;
    database_ = &database;
    database.Attach(this);
}

void TQuery::ForgetResult() noexcept {
    active_ = false;
    onRow_ = false;
    fetched_ = false;
    columns_ = 0;
    row_.clear();
}

void TQuery::UnPrepare() noexcept {
    ForgetResult();
    prepared_ = false;
    text_.clear();
    stmt_.reset();
    if (database_ != nullptr) {
        database_->Detach(this);
        database_ = nullptr;
    }
}

void TQuery::Open() {
    if (active_)
        return;
    if (!prepared_)
        Prepare();
    const std::string& secret = database_->secret_;
    SQLRETURN rc;
    {
        // The one call that sends the statement, and the one that may wait
        // on the server for it (a lock, say): it must stay cancellable.
        odbc::CancellableCall running(stmt_.get());
        rc = SQLExecDirect(stmt_.get(), Text(text_), static_cast<SQLINTEGER>(text_.size()));
    }
    if (!odbc::Succeeded(rc) && rc != SQL_NO_DATA)
        throw odbc::MakeError(HandleKind::Stmt, stmt_.get(), "SQLExecDirect", secret);
    SQLSMALLINT columns = 0;
    odbc::Check(SQLNumResultCols(stmt_.get(), &columns), HandleKind::Stmt, stmt_.get(), "SQLNumResultCols", secret);
    if (columns <= 0) {
        SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        throw EDatabaseError("The statement returned no result set");
    }
    columns_ = columns;
    row_.assign(static_cast<size_t>(columns), std::nullopt);
    onRow_ = false;
    fetched_ = false;
    active_ = true;
}

void TQuery::Close() {
    if (!active_)
        return;
    ForgetResult();
    odbc::Check(SQLFreeStmt(stmt_.get(), SQL_CLOSE), HandleKind::Stmt, stmt_.get(), "SQLFreeStmt",
                database_ != nullptr ? database_->secret_ : std::string());
}

bool TQuery::FindFirst() {
    if (!active_)
        throw EDatabaseError("Cannot perform this operation on a closed query");
    // The cursor only moves forward; the first row, once fetched, stays current.
    if (fetched_)
        return onRow_;
    SQLRETURN rc;
    {
        odbc::CancellableCall running(stmt_.get());
        rc = SQLFetch(stmt_.get());
    }
    fetched_ = true;
    if (rc == SQL_NO_DATA)
        return false;
    odbc::Check(rc, HandleKind::Stmt, stmt_.get(), "SQLFetch", database_->secret_);
    onRow_ = true;
    return true;
}

const std::string& TQuery::FieldText(int index) {
    if (!active_ || !onRow_)
        throw EDatabaseError("No current record");
    if (index < 0 || index >= columns_)
        throw EDatabaseError("Field index out of range: " + std::to_string(index));
    std::optional<std::string>& cached = row_[static_cast<size_t>(index)];
    if (cached)
        return *cached;
    // Most drivers hand out a column's data once per row, so it is read once
    // and kept; a long value comes in pieces.
    std::string value;
    for (;;) {
        char buffer[512];
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt_.get(), static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR, buffer,
                                  static_cast<SQLLEN>(sizeof buffer), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        odbc::Check(rc, HandleKind::Stmt, stmt_.get(), "SQLGetData", database_->secret_);
        if (indicator == SQL_NULL_DATA)
            break;
        bool whole = indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer);
        value.append(buffer, whole ? static_cast<size_t>(indicator) : sizeof buffer - 1);
        if (rc == SQL_SUCCESS || whole)
            break;
    }
    cached = std::move(value);
    return *cached;
}

std::string TField::AsString() const {
    return query_->FieldText(index_);
}

TField TFields::operator[](int index) const {
    return TField(query_, index);
}
