#pragma once
// A thin owner of an SQLite connection and its prepared statements: every value goes in
// as a bound parameter, never as SQL text. One thread uses a connection at a time.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

class SqlStatement {
  public:
    SqlStatement() = default;
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    [[nodiscard]] bool valid() const { return m_stmt != nullptr; }
    // The result of preparing it (SQLITE_OK when valid).
    [[nodiscard]] int prepareResult() const { return m_prepared; }

    SqlStatement& bind(int index, std::int64_t v);
    SqlStatement& bind(int index, double v);
    SqlStatement& bind(int index, std::string_view text);
    SqlStatement& bindBlob(int index, std::string_view bytes);
    SqlStatement& bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    // Steps to the end; SQLITE_DONE or the error.
    int run();
    void reset();

    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string_view blob(int column) const;
    [[nodiscard]] bool isNull(int column) const;

  private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepared = SQLITE_ERROR;
};

class SqlDb {
  public:
    SqlDb() = default;
    ~SqlDb() { close(); }
    SqlDb(const SqlDb&) = delete;
    SqlDb& operator=(const SqlDb&) = delete;

    // SQLITE_OK or the error; `flags` as sqlite3_open_v2's.
    int open(const std::string& path, int flags);
    void close();
    [[nodiscard]] bool isOpen() const { return m_db != nullptr; }
    [[nodiscard]] sqlite3* handle() const { return m_db; }

    // Runs fixed SQL text (no values in it); SQLITE_OK or the error.
    int exec(const char* sql);
    [[nodiscard]] SqlStatement prepare(std::string_view sql) const { return {m_db, sql}; }
    [[nodiscard]] std::string errorText() const;
    // The extended code of the last error, and the errno of the last failed system call.
    [[nodiscard]] int extendedError() const;
    [[nodiscard]] int systemErrno() const;

  private:
    sqlite3* m_db = nullptr;
};

// True for the result codes of a file that is not a database or is damaged.
[[nodiscard]] bool isDamage(int code);

}  // namespace tvx
