/* The least any ODBC client must do for one value: the floor norvalix is
 * measured against. Usage: odbc_floor DSN USER PASSWORD STATEMENT */
#include <stdio.h>
#include <string.h>
#include <sql.h>
#include <sqlext.h>

/* Prints the first diagnostic record of handle h under the given handle kind and returns 1, main's
   exit code for a failed ODBC call; with no handle, state and text print empty. */
static int fail(const char *what, SQLSMALLINT kind, SQLHANDLE h) {
    SQLCHAR state[6] = "", text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (h)
        SQLGetDiagRec(kind, h, 1, state, &native, text, sizeof text, &len);
    fprintf(stderr, "%s failed: [%s] %s\n", what, state, text);
    return 1;
}

int main(int argc, char **argv) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    char value[64] = "";
    SQLLEN ind = 0;

    /* Exit codes: 2 for wrong usage, 1 for a failing call, 0 after the value is printed. */
    if (argc != 5) {
        fprintf(stderr, "usage: %s DSN USER PASSWORD STATEMENT\n", argv[0]);
        return 2;
    }
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return fail("SQLAllocHandle(ENV)", 0, NULL);
    /* The ODBC version must be set on the environment before a connection handle is allocated from
       it. */
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
        return fail("SQLAllocHandle(DBC)", SQL_HANDLE_ENV, env);
    if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)argv[1], SQL_NTS, (SQLCHAR *)argv[2], SQL_NTS,
                                  (SQLCHAR *)argv[3], SQL_NTS)))
        return fail("SQLConnect", SQL_HANDLE_DBC, dbc);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return fail("SQLAllocHandle(STMT)", SQL_HANDLE_DBC, dbc);
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR *)argv[4], SQL_NTS)))
        return fail("SQLExecDirect", SQL_HANDLE_STMT, stmt);
    if (!SQL_SUCCEEDED(SQLFetch(stmt)))
        return fail("SQLFetch", SQL_HANDLE_STMT, stmt);
    /* Column 1 comes back as text in 64 bytes; a longer value arrives truncated and still passes,
       since SQL_SUCCEEDED accepts success with info. */
    if (!SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_CHAR, value, sizeof value, &ind)))
        return fail("SQLGetData", SQL_HANDLE_STMT, stmt);
    printf("%s\n", value);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}
