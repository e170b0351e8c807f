#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "odbc/errors.h"
#include "odbc/handles.h"
#include "odbc/strings.h"

class TQuery;

// A connection to an ODBC data source, configured by an alias name and
// "NAME=value" parameter lines. Connections register under their
// DatabaseName so that a query can find its connection by that name.
class TDatabase {
public:
    TDatabase();
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    const std::string& AliasName() const { return aliasName_; }
    void SetAliasName(const std::string& alias);
    // Carried as the data module's template sets them: the layer never asks
    // for a log-in, and has one session.
    bool LoginPrompt = true;
    std::string SessionName;
    TStrings& Params() { return params_; }
    const TStrings& Params() const { return params_; }

    bool Connected() const { return static_cast<bool>(dbc_); }

    // Connects to the data source named by the "ODBC DSN" line, or by the
    // alias name when that line is missing or empty, logging in with the
    // "USER NAME" and "PASSWORD" lines. Raises EDBEngineError on failure.
    void Open();
    // Closes the queries on this connection, then disconnects.
    void Close();

    // The connection registered under name, or nullptr.
    static TDatabase* Find(const std::string& name);

private:
    friend class TQuery;
    std::string ParamValue(const char* name) const;
    void CheckInactive(const char* what) const;
    void Attach(TQuery* query);
    void Detach(TQuery* query) noexcept;

    std::string databaseName_;
    std::string aliasName_;
    TStringList params_;
    std::string secret_;  // the password of the open connection, to mask it in errors
    std::shared_ptr<void> served_;  // the configuration files, served as checked while connected
    odbc::EnvHandle env_;
    odbc::DbcHandle dbc_;
    std::vector<TQuery*> queries_;
};

class TField {
public:
    // The value as text: a number in plain digits, the empty text for NULL.
    std::string AsString() const;

private:
    friend class TQuery;
    friend class TFields;
    TField(TQuery* query, int index) : query_(query), index_(index) {}
    TQuery* query_;
    int index_;
};

class TFields {
public:
    TField operator[](int index) const;

private:
    friend class TQuery;
    explicit TFields(TQuery* query) : query_(query) {}
    TQuery* query_;
};

// A statement run on the connection named by DatabaseName. The SQL list is
// the statement; any change of it closes the query and drops the prepared
// statement.
class TQuery {
public:
    TQuery();
    ~TQuery();
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    const std::string& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const std::string& name);
    TStrings& SQL() { return sql_; }
    const TStrings& SQL() const { return sql_; }

    bool Prepared() const { return prepared_; }
    // Makes the statement ready on its connection without sending it: the
    // database sees it first in Open, which runs it in one call. So a
    // statement the database rejects is reported by Open, on every driver.
    void Prepare();
    void UnPrepare() noexcept;

    bool Active() const { return active_; }
    // Executes the statement and opens its result; raises EDatabaseError.
    void Open();
    void Close();

    // Makes the first row current; false when the result has no row.
    bool FindFirst();
    TFields Fields() { return TFields(this); }

private:
    friend class TDatabase;
    friend class TField;
    friend class TFields;
    TDatabase& ConnectedDatabase() const;
    std::string Statement() const;
    void ForgetResult() noexcept;
    const std::string& FieldText(int index);

    std::string databaseName_;
    TStringList sql_;
    TDatabase* database_ = nullptr;  // the connection holding stmt_
    odbc::StmtHandle stmt_;
    bool prepared_ = false;
    std::string text_;  // the statement that stmt_ is for
    bool active_ = false;
    bool fetched_ = false;
    bool onRow_ = false;
    short columns_ = 0;
    std::vector<std::optional<std::string>> row_;  // field texts read so far
};
