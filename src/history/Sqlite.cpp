/*
 * Wraps SQLite's C calls so that statements and connections are released by their owners. A
 * SqlStatement that failed to prepare stays usable: binding does nothing and step() returns the
 * prepare error, so callers can chain bind() calls and check one result at the end. The usual
 * order is bind, step, read columns, reset.
 */
#include "history/Sqlite.h"

#include <utility>

namespace tvx {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) return;
    // The length is passed explicitly, so the text needs no terminating zero.
    m_prepared = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (m_prepared != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(m_stmt);
}

SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_prepared(other.m_prepared) {}

// Finalizes the statement held so far before taking the other. Assigning {} is therefore the way
// to end a statement early, for example before its connection closes.
SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_prepared = other.m_prepared;
    }
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::int64_t v) {
    if (m_stmt != nullptr) sqlite3_bind_int64(m_stmt, index, v);
    return *this;
}

SqlStatement& SqlStatement::bind(int index, double v) {
    if (m_stmt != nullptr) sqlite3_bind_double(m_stmt, index, v);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
// before step(). Parameter indexes start at 1, column indexes at 0.
SqlStatement& SqlStatement::bind(int index, std::string_view text) {
    if (m_stmt != nullptr)
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bindBlob(int index, std::string_view bytes) {
    if (m_stmt != nullptr)
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bindNull(int index) {
    if (m_stmt != nullptr) sqlite3_bind_null(m_stmt, index);
    return *this;
}

int SqlStatement::step() {
    return m_stmt != nullptr ? sqlite3_step(m_stmt) : m_prepared;
}

// The result is kept from the last step. The reset clears the bindings too, so each run needs all
// its values bound again.
int SqlStatement::run() {
    int rc = step();
    while (rc == SQLITE_ROW) rc = step();
    reset();
    return rc;
}

void SqlStatement::reset() {
    if (m_stmt == nullptr) return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

std::int64_t SqlStatement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double SqlStatement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string SqlStatement::text(int column) const {
    const auto* p = sqlite3_column_text(m_stmt, column);
    // Asked after sqlite3_column_text, which may convert the value; the length then fits the
    // converted text.
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p),
                                                      static_cast<std::size_t>(n));
}

// The view points into SQLite's memory and ends with the next step, reset or finalize. NULL and an
// empty blob both give an empty view.
std::string_view SqlStatement::blob(int column) const {
    const void* p = sqlite3_column_blob(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(p),
                                                                static_cast<std::size_t>(n));
}

// Tells NULL from zero, which integer() would return for both.
bool SqlStatement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

int SqlDb::open(const std::string& path, int flags) {
    close();
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which has to be closed.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return rc;
    }
    sqlite3_extended_result_codes(m_db, 1);
    return SQLITE_OK;
}

void SqlDb::close() {
    if (m_db != nullptr) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

int SqlDb::exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

std::string SqlDb::errorText() const {
    return m_db == nullptr ? std::string("not open") : std::string(sqlite3_errmsg(m_db));
}

int SqlDb::extendedError() const {
    return m_db == nullptr ? SQLITE_CANTOPEN : sqlite3_extended_errcode(m_db);
}

int SqlDb::systemErrno() const {
    return m_db == nullptr ? 0 : sqlite3_system_errno(m_db);
}

// The low byte of an extended code is its primary code: 267 & 0xFF = 11, SQLITE_CORRUPT.
bool isDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace tvx
