/*
 * A fault-injecting ODBC 3 driver for the tests, loaded by the unixODBC driver
 * manager. The data source name given to SQLConnect picks the behaviour, so
 * one odbc.ini with several data sources on this driver covers every fault:
 *
 *   FAULT_OK          one row, first value "7"
 *   FAULT_NOROW       one column, no row
 *   FAULT_NULL        one row, first value NULL
 *   FAULT_EMPTY       one row, first value ""
 *   FAULT_LONG        one row, first value 100000 digits
 *   FAULT_FETCH       SQLFetch fails (HY000)
 *   FAULT_GETDATA     SQLGetData fails (HY000)
 *   FAULT_DISCONNECT  SQLDisconnect fails (HY000), every time
 *   FAULT_PREPARE     the statement's prepare fails (42S02): SQLPrepare, or
 *                     SQLExecDirect before it runs anything
 *   FAULT_EXECUTE     the statement's execute fails (42000): SQLExecute, or
 *                     SQLExecDirect once prepared
 *   FAULT_CONNECT     SQLConnect fails (28000), naming the user
 *   FAULT_ECHO        SQLConnect fails (28000), echoing the password
 *   FAULT_MULTI       SQLConnect fails with three records (HY000, 28000, 08001)
 *   FAULT_HANG_FETCH  SQLFetch never returns
 *   FAULT_CANCEL_FETCH  SQLFetch waits until SQLCancel is called, then fails
 *                     at once (HY008), as a statement that the server cancels
 *   FAULT_OTHER_NAME  connects, but names another driver's library
 *   FAULT_SWAP_CONFIG replaces the file that ODBCINI names with a FIFO, as
 *                     another process could between the check of a run and
 *                     the reads of the driver manager, then reads its own
 *                     Driver entry from odbc.ini through unixODBC's
 *                     configuration library, as drivers read their settings;
 *                     connects when it gets it, fails (HY000) when it does not
 *
 * SQLCancel, from another thread, is taken only by FAULT_CANCEL_FETCH; every
 * other source refuses it, as a driver without a cancel does.
 *
 * Any SQL text is accepted. It exports no SQLGetFunctions: the driver manager
 * then takes the exported symbols as the supported functions.
 *
 * Every entry point counts its calls in the process, so that a run can be
 * made to fail at exactly one call of the sequence, whichever it is. The
 * environment of the run says which, since the first calls come before any
 * data source is named:
 *
 *   NVFAULT_FAIL_AT=N    call N (counted from 1) does nothing but fail with
 *                        SQL_ERROR, leaving the record HY000 "fault driver:
 *                        call N failed (name)" on the handle it was given
 *   NVFAULT_NODIAG=1     the failing call leaves no record
 *   NVFAULT_RECORD=path  appends a line "N name detail" for every call, and
 *                        "unload live=K" with the handles still allocated
 *                        when the driver is unloaded
 *
 * Without these, and but for FAULT_SWAP_CONFIG, the driver touches no file. Live handles stay linked from a
 * global list, so a free the driver refused is no leak of the caller's.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum fault {
    NV_OK, NV_NOROW, NV_NULL, NV_EMPTY, NV_LONG, NV_FETCH, NV_GETDATA, NV_DISCONNECT,
    NV_PREPARE, NV_EXECUTE, NV_CONNECT, NV_ECHO, NV_MULTI, NV_HANG_FETCH, NV_CANCEL_FETCH, NV_OTHER_NAME,
    NV_SWAP_CONFIG
};

static const struct {
    const char *dsn;
    enum fault fault;
} faults[] = {
    {"FAULT_OK", NV_OK},           {"FAULT_NOROW", NV_NOROW},
    {"FAULT_NULL", NV_NULL},       {"FAULT_EMPTY", NV_EMPTY},
    {"FAULT_LONG", NV_LONG},       {"FAULT_FETCH", NV_FETCH},
    {"FAULT_GETDATA", NV_GETDATA}, {"FAULT_DISCONNECT", NV_DISCONNECT},
    {"FAULT_PREPARE", NV_PREPARE}, {"FAULT_EXECUTE", NV_EXECUTE},
    {"FAULT_CONNECT", NV_CONNECT}, {"FAULT_ECHO", NV_ECHO},
    {"FAULT_MULTI", NV_MULTI},     {"FAULT_HANG_FETCH", NV_HANG_FETCH},
    {"FAULT_CANCEL_FETCH", NV_CANCEL_FETCH}, {"FAULT_OTHER_NAME", NV_OTHER_NAME},
    {"FAULT_SWAP_CONFIG", NV_SWAP_CONFIG},
};

/* FAULT_CANCEL_FETCH: SQLCancel writes a byte that the waiting fetch reads. */
static int cancel_pipe[2] = {-1, -1};

#define LONG_LENGTH 100000
#define MAX_RECORDS 3

struct record {
    char state[6];
    char text[1024];
};

/* First member of every handle, so any handle can be read as its diagnostics. */
struct diag {
    int count;
    struct record rec[MAX_RECORDS];
};

/* Every handle starts so: its diagnostics, then its place in the live list. */
struct head {
    struct diag diag;
    struct head *prev, *next;
};

struct env {
    struct head head;
    SQLINTEGER odbc_version;
};

struct dbc {
    struct head head;
    enum fault fault;
};

struct stmt {
    struct head head;
    struct dbc *dbc;
    int prepared;
    int open;     /* a cursor is open */
    int row;      /* 0 before the row, 1 on it, 2 after it */
    size_t sent;  /* characters of the value handed out so far */
    int done;     /* the whole value has been handed out */
};

static void clear(void *handle) {
    ((struct diag *)handle)->count = 0;
}

static SQLRETURN post(void *handle, const char *state, const char *text, SQLRETURN rc) {
    struct diag *d = handle;
    if (d->count < MAX_RECORDS) {
        struct record *r = &d->rec[d->count++];
        snprintf(r->state, sizeof r->state, "%s", state);
        snprintf(r->text, sizeof r->text, "%s", text);
    }
    return rc;
}

static struct head live = {{0, {{"", ""}}}, &live, &live};

static void *link_handle(void *handle) {
    struct head *h = handle;
    if (h != NULL) {
        h->prev = live.prev;
        h->next = &live;
        live.prev->next = h;
        live.prev = h;
    }
    return h;
}

static void free_handle(void *handle) {
    struct head *h = handle;
    h->prev->next = h->next;
    h->next->prev = h->prev;
    free(h);
}

#define NO_DETAIL LONG_MIN

static unsigned long calls;  /* entry points called so far */

static void record_line(const char *line) {
    const char *path = getenv("NVFAULT_RECORD");
    int fd;
    if (path == NULL || *path == '\0')
        return;
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (write(fd, line, strlen(line)) < 0) {
        /* A lost line shows in the test as a short sequence. */
    }
    close(fd);
}

/*
 * Counts the call of an entry point; true when it is the one to fail. The
 * record then goes onto handle, which may be NULL.
 */
static int failing(const char *name, long detail, void *handle) {
    const char *at = getenv("NVFAULT_FAIL_AT");
    const char *nodiag = getenv("NVFAULT_NODIAG");
    char line[128];
    ++calls;
    if (detail == NO_DETAIL)
        snprintf(line, sizeof line, "%lu %s\n", calls, name);
    else
        snprintf(line, sizeof line, "%lu %s %ld\n", calls, name, detail);
    record_line(line);
    if (at == NULL || strtoul(at, NULL, 10) != calls)
        return 0;
    if (handle != NULL) {
        clear(handle);
        if (nodiag == NULL || strcmp(nodiag, "1") != 0) {
            snprintf(line, sizeof line, "fault driver: call %lu failed (%s)", calls, name);
            post(handle, "HY000", line, SQL_ERROR);
        }
    }
    return 1;
}

__attribute__((destructor)) static void unload(void) {
    char line[64];
    unsigned long n = 0;
    const struct head *h;
    for (h = live.next; h != &live; h = h->next)
        ++n;
    snprintf(line, sizeof line, "unload live=%lu\n", n);
    record_line(line);
}

static int same_name(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? (char)(*a - 'a' + 'A') : *a;
        char y = *b >= 'a' && *b <= 'z' ? (char)(*b - 'a' + 'A') : *b;
        if (x != y)
            return 0;
    }
    return *a == *b;
}

/* Copies an argument given with a length or SQL_NTS; cuts what does not fit. */
static void take(char *dst, size_t size, const SQLCHAR *src, SQLINTEGER length) {
    size_t n = 0;
    if (src != NULL)
        n = length == SQL_NTS ? strlen((const char *)src) : length > 0 ? (size_t)length : 0;
    if (n >= size)
        n = size - 1;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

/*
 * Hands out a string in the ODBC way: as much as fits with its terminator,
 * the full length in *length, and SQL_SUCCESS_WITH_INFO when it was cut.
 */
static SQLRETURN give(const char *value, SQLPOINTER buffer, SQLINTEGER size, SQLSMALLINT *length) {
    size_t n = strlen(value);
    if (length != NULL)
        *length = (SQLSMALLINT)n;
    if (buffer == NULL)
        return SQL_SUCCESS;
    if (size > 0) {
        size_t m = n < (size_t)size ? n : (size_t)size - 1;
        memcpy(buffer, value, m);
        ((char *)buffer)[m] = '\0';
    }
    return size > 0 && n < (size_t)size ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

static size_t value_length(enum fault fault) {
    switch (fault) {
    case NV_EMPTY: return 0;
    case NV_LONG: return LONG_LENGTH;
    default: return 1;
    }
}

static char value_char(enum fault fault, size_t i) {
    return fault == NV_LONG ? (char)('0' + (i + 1) % 10) : '7';
}

SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output) {
    void *handle = NULL;
    int fail = failing("SQLAllocHandle", type, input);
    if (output == NULL)
        return SQL_ERROR;
    *output = SQL_NULL_HANDLE;
    if (fail)
        return SQL_ERROR;
    switch (type) {
    case SQL_HANDLE_ENV:
        handle = link_handle(calloc(1, sizeof(struct env)));
        break;
    case SQL_HANDLE_DBC:
        if (input == SQL_NULL_HANDLE)
            return SQL_INVALID_HANDLE;
        handle = link_handle(calloc(1, sizeof(struct dbc)));
        break;
    case SQL_HANDLE_STMT:
        if (input == SQL_NULL_HANDLE)
            return SQL_INVALID_HANDLE;
        handle = link_handle(calloc(1, sizeof(struct stmt)));
        if (handle != NULL)
            ((struct stmt *)handle)->dbc = input;
        break;
    default:
        /* No descriptors: the statement's implicit ones are never handed out. */
        if (input == SQL_NULL_HANDLE)
            return SQL_INVALID_HANDLE;
        clear(input);
        return post(input, "HYC00", "fault driver: descriptors are not supported", SQL_ERROR);
    }
    if (handle == NULL)
        return SQL_ERROR;
    *output = handle;
    return SQL_SUCCESS;
}

SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    if (failing("SQLFreeHandle", type, handle))
        return SQL_ERROR;
    if (handle == SQL_NULL_HANDLE)
        return SQL_INVALID_HANDLE;
    if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC && type != SQL_HANDLE_STMT)
        return SQL_ERROR;
    free_handle(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    struct env *env = handle;
    if (failing("SQLSetEnvAttr", attribute, handle))
        return SQL_ERROR;
    (void)length;
    if (env == NULL)
        return SQL_INVALID_HANDLE;
    clear(env);
    if (attribute == SQL_ATTR_ODBC_VERSION)
        env->odbc_version = (SQLINTEGER)(SQLLEN)value;
    return SQL_SUCCESS;
}

SQLRETURN SQLGetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                        SQLINTEGER *length) {
    struct env *env = handle;
    if (failing("SQLGetEnvAttr", attribute, handle))
        return SQL_ERROR;
    (void)size;
    if (env == NULL)
        return SQL_INVALID_HANDLE;
    clear(env);
    if (attribute != SQL_ATTR_ODBC_VERSION && attribute != SQL_ATTR_OUTPUT_NTS)
        return post(env, "HY092", "fault driver: unsupported environment attribute", SQL_ERROR);
    if (value != NULL)
        *(SQLINTEGER *)value = attribute == SQL_ATTR_ODBC_VERSION ? env->odbc_version : SQL_TRUE;
    if (length != NULL)
        *length = sizeof(SQLINTEGER);
    return SQL_SUCCESS;
}

/* The driver manager passes on the attributes it was given; all are accepted. */
SQLRETURN SQLSetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (failing("SQLSetConnectAttr", attribute, handle))
        return SQL_ERROR;
    (void)attribute, (void)value, (void)length;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    return SQL_SUCCESS;
}

SQLRETURN SQLGetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                            SQLINTEGER *length) {
    SQLUINTEGER result;
    if (failing("SQLGetConnectAttr", attribute, handle))
        return SQL_ERROR;
    (void)size;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT: result = SQL_AUTOCOMMIT_ON; break;
    case SQL_ATTR_CONNECTION_DEAD: result = SQL_CD_FALSE; break;
    case SQL_ATTR_ACCESS_MODE: result = SQL_MODE_READ_WRITE; break;
    case SQL_ATTR_LOGIN_TIMEOUT: result = 0; break;
    default: return post(handle, "HY092", "fault driver: unsupported connection attribute", SQL_ERROR);
    }
    if (value != NULL)
        *(SQLUINTEGER *)value = result;
    if (length != NULL)
        *length = sizeof result;
    return SQL_SUCCESS;
}

SQLRETURN SQLSetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (failing("SQLSetStmtAttr", attribute, handle))
        return SQL_ERROR;
    (void)attribute, (void)value, (void)length;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    return SQL_SUCCESS;
}

/* The driver manager asks for the implicit descriptors; it copes with a refusal. */
SQLRETURN SQLGetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                         SQLINTEGER *length) {
    if (failing("SQLGetStmtAttr", attribute, handle))
        return SQL_ERROR;
    (void)size;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    if (attribute != SQL_ATTR_ROW_ARRAY_SIZE)
        return post(handle, "HY092", "fault driver: unsupported statement attribute", SQL_ERROR);
    if (value != NULL)
        *(SQLULEN *)value = 1;
    if (length != NULL)
        *length = sizeof(SQLULEN);
    return SQL_SUCCESS;
}

SQLRETURN SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                     SQLSMALLINT *length) {
    const char *text = NULL;
    SQLUINTEGER number = 0;
    int is_short = 0;
    if (failing("SQLGetInfo", type, handle))
        return SQL_ERROR;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    switch (type) {
    case SQL_DRIVER_ODBC_VER: text = "03.00"; break;
    case SQL_DRIVER_NAME: text = ((struct dbc *)handle)->fault == NV_OTHER_NAME ? "psqlodbca.so" : "libnvfault.so"; break;
    case SQL_DRIVER_VER: text = "01.00.0000"; break;
    case SQL_DBMS_NAME: text = "NV Fault"; break;
    case SQL_DBMS_VER: text = "01.00.0000"; break;
    case SQL_GETDATA_EXTENSIONS: number = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER; break;
    case SQL_ASYNC_MODE: number = SQL_AM_NONE; break;
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR: number = SQL_CB_PRESERVE; is_short = 1; break;
    case SQL_TXN_CAPABLE: number = SQL_TC_NONE; is_short = 1; break;
    case SQL_MAX_CONCURRENT_ACTIVITIES:
    case SQL_MAX_DRIVER_CONNECTIONS: number = 0; is_short = 1; break;
    default: return post(handle, "HY096", "fault driver: unsupported information type", SQL_ERROR);
    }
    if (text != NULL) {
        SQLRETURN rc = give(text, value, size, length);
        return rc == SQL_SUCCESS ? rc : post(handle, "01004", "fault driver: string data, right truncated", rc);
    }
    if (is_short) {
        if (value != NULL)
            *(SQLUSMALLINT *)value = (SQLUSMALLINT)number;
        if (length != NULL)
            *length = sizeof(SQLUSMALLINT);
    } else {
        if (value != NULL)
            *(SQLUINTEGER *)value = number;
        if (length != NULL)
            *length = sizeof(SQLUINTEGER);
    }
    return SQL_SUCCESS;
}

/* FAULT_SWAP_CONFIG: the user's odbc.ini made a FIFO without a writer, then
   read by path, as a driver reads its settings. */
static SQLRETURN swap_config(struct dbc *dbc, const char *dsn) {
    typedef int (*profile_string)(const char *, const char *, const char *, char *, int, const char *);
    const char *ini = getenv("ODBCINI");
    char fifo[PATH_MAX], driver[1024] = "";
    void *library;
    profile_string read_entry;
    if (ini == NULL || snprintf(fifo, sizeof fifo, "%s.fifo", ini) >= (int)sizeof fifo)
        return post(dbc, "HY000", "fault driver: no ODBCINI to swap", SQL_ERROR);
    unlink(fifo);
    if (mkfifo(fifo, 0600) != 0 || rename(fifo, ini) != 0)
        return post(dbc, "HY000", "fault driver: the FIFO could not take the file's place", SQL_ERROR);
    library = dlopen("libodbcinst.so.2", RTLD_LAZY | RTLD_LOCAL);
    read_entry = library != NULL ? (profile_string)dlsym(library, "SQLGetPrivateProfileString") : NULL;
    if (read_entry == NULL)
        return post(dbc, "HY000", "fault driver: no libodbcinst", SQL_ERROR);
    read_entry(dsn, "Driver", "", driver, (int)sizeof driver, "odbc.ini");
    if (driver[0] == '\0')
        return post(dbc, "HY000", "fault driver: its own Driver entry was not read", SQL_ERROR);
    dbc->fault = NV_OK;
    return SQL_SUCCESS;
}

SQLRETURN SQLConnect(SQLHDBC handle, SQLCHAR *dsn_in, SQLSMALLINT dsn_length, SQLCHAR *user_in,
                     SQLSMALLINT user_length, SQLCHAR *password_in, SQLSMALLINT password_length) {
    struct dbc *dbc = handle;
    char dsn[256], user[256], password[256], text[1024];
    size_t i;
    if (failing("SQLConnect", NO_DETAIL, handle))
        return SQL_ERROR;
    if (dbc == NULL)
        return SQL_INVALID_HANDLE;
    clear(dbc);
    take(dsn, sizeof dsn, dsn_in, dsn_length);
    take(user, sizeof user, user_in, user_length);
    take(password, sizeof password, password_in, password_length);
    for (i = 0; i < sizeof faults / sizeof faults[0]; ++i)
        if (same_name(dsn, faults[i].dsn))
            break;
    if (i == sizeof faults / sizeof faults[0]) {
        snprintf(text, sizeof text, "fault driver: unknown data source '%s'", dsn);
        return post(dbc, "08001", text, SQL_ERROR);
    }
    switch (faults[i].fault) {
    case NV_CONNECT:
        snprintf(text, sizeof text, "fault driver: login failed for user %s", user);
        return post(dbc, "28000", text, SQL_ERROR);
    case NV_ECHO:
        snprintf(text, sizeof text, "fault driver: bad password '%s'", password);
        return post(dbc, "28000", text, SQL_ERROR);
    case NV_MULTI:
        /* The driver manager queues connect records sorted by SQLSTATE,
           highest first: descending states keep the order they are given. */
        post(dbc, "HY000", "fault driver: first of three records", SQL_ERROR);
        post(dbc, "28000", "fault driver: second of three records", SQL_ERROR);
        return post(dbc, "08001", "fault driver: third of three records", SQL_ERROR);
    case NV_SWAP_CONFIG:
        return swap_config(dbc, dsn);
    case NV_CANCEL_FETCH:
        if (cancel_pipe[0] < 0 && pipe(cancel_pipe) != 0)
            return post(dbc, "HY001", "fault driver: no pipe for the cancel", SQL_ERROR);
        fcntl(cancel_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(cancel_pipe[1], F_SETFD, FD_CLOEXEC);
        dbc->fault = faults[i].fault;
        return SQL_SUCCESS;
    default:
        dbc->fault = faults[i].fault;
        return SQL_SUCCESS;
    }
}

/* Called from another thread than the statement's own call, so it leaves
   the statement as it is: a refusal has no record. */
SQLRETURN SQLCancel(SQLHSTMT handle) {
    struct stmt *stmt = handle;
    char byte = 1;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    if (stmt->dbc->fault != NV_CANCEL_FETCH)
        return SQL_ERROR;
    while (write(cancel_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    return SQL_SUCCESS;
}

SQLRETURN SQLDisconnect(SQLHDBC handle) {
    struct dbc *dbc = handle;
    if (failing("SQLDisconnect", NO_DETAIL, handle))
        return SQL_ERROR;
    if (dbc == NULL)
        return SQL_INVALID_HANDLE;
    clear(dbc);
    if (dbc->fault == NV_DISCONNECT)
        return post(dbc, "HY000", "fault driver: disconnect failed", SQL_ERROR);
    return SQL_SUCCESS;
}

static void close_cursor(struct stmt *stmt) {
    stmt->open = 0;
    stmt->row = 0;
    stmt->sent = 0;
    stmt->done = 0;
}

/*
 * SQLExecDirect shares these with SQLPrepare and SQLExecute. A call to an
 * exported name from inside the driver would reach the driver manager's
 * function of that name, which is loaded first.
 */
static SQLRETURN prepare(struct stmt *stmt) {
    clear(stmt);
    close_cursor(stmt);
    stmt->prepared = 0;
    if (stmt->dbc->fault == NV_PREPARE)
        return post(stmt, "42S02", "fault driver: prepare failed", SQL_ERROR);
    stmt->prepared = 1;
    return SQL_SUCCESS;
}

static SQLRETURN execute(struct stmt *stmt) {
    clear(stmt);
    if (!stmt->prepared)
        return post(stmt, "HY010", "fault driver: no prepared statement", SQL_ERROR);
    close_cursor(stmt);
    if (stmt->dbc->fault == NV_EXECUTE)
        return post(stmt, "42000", "fault driver: execute failed", SQL_ERROR);
    stmt->open = 1;
    return SQL_SUCCESS;
}

SQLRETURN SQLPrepare(SQLHSTMT handle, SQLCHAR *text, SQLINTEGER length) {
    (void)text, (void)length;
    if (failing("SQLPrepare", NO_DETAIL, handle))
        return SQL_ERROR;
    return handle == NULL ? SQL_INVALID_HANDLE : prepare(handle);
}

SQLRETURN SQLExecute(SQLHSTMT handle) {
    if (failing("SQLExecute", NO_DETAIL, handle))
        return SQL_ERROR;
    return handle == NULL ? SQL_INVALID_HANDLE : execute(handle);
}

SQLRETURN SQLExecDirect(SQLHSTMT handle, SQLCHAR *text, SQLINTEGER length) {
    SQLRETURN rc;
    (void)text, (void)length;
    if (failing("SQLExecDirect", NO_DETAIL, handle))
        return SQL_ERROR;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    rc = prepare(handle);
    return SQL_SUCCEEDED(rc) ? execute(handle) : rc;
}

SQLRETURN SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT *columns) {
    struct stmt *stmt = handle;
    if (failing("SQLNumResultCols", NO_DETAIL, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    if (columns != NULL)
        *columns = stmt->prepared ? 1 : 0;
    return SQL_SUCCESS;
}

SQLRETURN SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR *name, SQLSMALLINT size,
                         SQLSMALLINT *name_length, SQLSMALLINT *type, SQLULEN *column_size,
                         SQLSMALLINT *digits, SQLSMALLINT *nullable) {
    struct stmt *stmt = handle;
    SQLRETURN rc;
    if (failing("SQLDescribeCol", column, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    if (!stmt->prepared || column != 1)
        return post(stmt, "07009", "fault driver: invalid column number", SQL_ERROR);
    if (type != NULL)
        *type = SQL_VARCHAR;
    if (column_size != NULL)
        *column_size = LONG_LENGTH;
    if (digits != NULL)
        *digits = 0;
    if (nullable != NULL)
        *nullable = SQL_NULLABLE;
    rc = give("count", name, size, name_length);
    return rc == SQL_SUCCESS ? rc : post(stmt, "01004", "fault driver: string data, right truncated", rc);
}

/* Enough for isql, which asks for the display size and the label. */
SQLRETURN SQLColAttribute(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT size, SQLSMALLINT *length, SQLLEN *number) {
    struct stmt *stmt = handle;
    SQLRETURN rc;
    if (failing("SQLColAttribute", field, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    if (!stmt->prepared || column != 1)
        return post(stmt, "07009", "fault driver: invalid column number", SQL_ERROR);
    switch (field) {
    case SQL_DESC_LABEL:
    case SQL_DESC_NAME:
    case SQL_DESC_BASE_COLUMN_NAME:
        rc = give("count", text, size, length);
        return rc == SQL_SUCCESS ? rc : post(stmt, "01004", "fault driver: string data, right truncated", rc);
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
        if (number != NULL)
            *number = 16;
        return SQL_SUCCESS;
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
        if (number != NULL)
            *number = SQL_VARCHAR;
        return SQL_SUCCESS;
    case SQL_DESC_NULLABLE:
        if (number != NULL)
            *number = SQL_NULLABLE;
        return SQL_SUCCESS;
    default:
        return post(stmt, "HY091", "fault driver: unsupported column attribute", SQL_ERROR);
    }
}

SQLRETURN SQLRowCount(SQLHSTMT handle, SQLLEN *count) {
    if (failing("SQLRowCount", NO_DETAIL, handle))
        return SQL_ERROR;
    if (handle == NULL)
        return SQL_INVALID_HANDLE;
    clear(handle);
    if (count != NULL)
        *count = -1;
    return SQL_SUCCESS;
}

SQLRETURN SQLFetch(SQLHSTMT handle) {
    struct stmt *stmt = handle;
    if (failing("SQLFetch", NO_DETAIL, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    if (!stmt->open)
        return post(stmt, "24000", "fault driver: no open cursor", SQL_ERROR);
    switch (stmt->dbc->fault) {
    case NV_FETCH:
        return post(stmt, "HY000", "fault driver: fetch failed", SQL_ERROR);
    case NV_HANG_FETCH:
        for (;;)
            pause();
    case NV_CANCEL_FETCH: {
        char byte;
        while (read(cancel_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return post(stmt, "HY008", "fault driver: fetch cancelled", SQL_ERROR);
    }
    default:
        break;
    }
    if (stmt->row == 0 && stmt->dbc->fault != NV_NOROW) {
        stmt->row = 1;
        stmt->sent = 0;
        stmt->done = 0;
        return SQL_SUCCESS;
    }
    stmt->row = 2;
    return SQL_NO_DATA;
}

SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER buffer,
                     SQLLEN size, SQLLEN *indicator) {
    struct stmt *stmt = handle;
    enum fault fault;
    size_t rest, n, i;
    if (failing("SQLGetData", column, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    fault = stmt->dbc->fault;
    if (!stmt->open || stmt->row != 1)
        return post(stmt, "24000", "fault driver: no current row", SQL_ERROR);
    if (column != 1)
        return post(stmt, "07009", "fault driver: invalid column number", SQL_ERROR);
    if (c_type != SQL_C_CHAR && c_type != SQL_C_DEFAULT)
        return post(stmt, "HYC00", "fault driver: only SQL_C_CHAR is supported", SQL_ERROR);
    if (size < 0)
        return post(stmt, "HY090", "fault driver: invalid buffer length", SQL_ERROR);
    if (fault == NV_GETDATA)
        return post(stmt, "HY000", "fault driver: getdata failed", SQL_ERROR);
    if (stmt->done)
        return SQL_NO_DATA;
    if (fault == NV_NULL) {
        if (indicator == NULL)
            return post(stmt, "22002", "fault driver: indicator variable required", SQL_ERROR);
        *indicator = SQL_NULL_DATA;
        stmt->done = 1;
        return SQL_SUCCESS;
    }
    rest = value_length(fault) - stmt->sent;
    if (indicator != NULL)
        *indicator = (SQLLEN)rest;
    n = 0;
    if (buffer != NULL && size > 0) {
        n = rest < (size_t)size ? rest : (size_t)size - 1;
        for (i = 0; i < n; ++i)
            ((char *)buffer)[i] = value_char(fault, stmt->sent + i);
        ((char *)buffer)[n] = '\0';
    }
    stmt->sent += n;
    if (n < rest)
        return post(stmt, "01004", "fault driver: string data, right truncated", SQL_SUCCESS_WITH_INFO);
    stmt->done = 1;
    return SQL_SUCCESS;
}

SQLRETURN SQLCloseCursor(SQLHSTMT handle) {
    struct stmt *stmt = handle;
    if (failing("SQLCloseCursor", NO_DETAIL, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    if (!stmt->open)
        return post(stmt, "24000", "fault driver: no open cursor", SQL_ERROR);
    close_cursor(stmt);
    return SQL_SUCCESS;
}

SQLRETURN SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    struct stmt *stmt = handle;
    if (failing("SQLFreeStmt", option, handle))
        return SQL_ERROR;
    if (stmt == NULL)
        return SQL_INVALID_HANDLE;
    clear(stmt);
    switch (option) {
    case SQL_CLOSE:
        close_cursor(stmt);
        return SQL_SUCCESS;
    case SQL_DROP:
        free_handle(stmt);
        return SQL_SUCCESS;
    case SQL_UNBIND:
    case SQL_RESET_PARAMS:
        return SQL_SUCCESS;
    default:
        return post(stmt, "HY092", "fault driver: invalid option", SQL_ERROR);
    }
}

/* Reads the records of the last call on the handle; leaves them in place. */
SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR *state,
                        SQLINTEGER *native, SQLCHAR *text, SQLSMALLINT size, SQLSMALLINT *length) {
    const struct diag *d = handle;
    const struct record *r;
    if (failing("SQLGetDiagRec", number, NULL))
        return SQL_ERROR;
    (void)type;
    if (d == NULL)
        return SQL_INVALID_HANDLE;
    if (number < 1 || size < 0)
        return SQL_ERROR;
    if (number > d->count)
        return SQL_NO_DATA;
    r = &d->rec[number - 1];
    if (state != NULL)
        memcpy(state, r->state, sizeof r->state);
    if (native != NULL)
        *native = 0;
    return give(r->text, text, size, length);
}

SQLRETURN SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                          SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT *length) {
    const struct diag *d = handle;
    if (failing("SQLGetDiagField", field, NULL))
        return SQL_ERROR;
    (void)type;
    if (d == NULL)
        return SQL_INVALID_HANDLE;
    if (number == 0 && field == SQL_DIAG_NUMBER) {
        if (value != NULL)
            *(SQLINTEGER *)value = d->count;
        return SQL_SUCCESS;
    }
    if (number < 1)
        return SQL_ERROR;
    if (number > d->count)
        return SQL_NO_DATA;
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return give(d->rec[number - 1].state, value, size, length);
    case SQL_DIAG_MESSAGE_TEXT:
        return give(d->rec[number - 1].text, value, size, length);
    case SQL_DIAG_NATIVE:
        if (value != NULL)
            *(SQLINTEGER *)value = 0;
        return SQL_SUCCESS;
    default:
        /* Other fields are not kept; SQL_ERROR tells the caller so. */
        return SQL_ERROR;
    }
}
