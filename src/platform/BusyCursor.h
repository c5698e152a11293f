#pragma once

namespace tvx {

// The busy mouse cursor shown during long operations (scans, Instrument commands).
class BusyCursor {
  public:
    virtual ~BusyCursor() = default;
    virtual void setBusy(bool busy) = 0;
};

// The busy cursor for the length of a scope (a command exchange).
class BusyScope {
  public:
    explicit BusyScope(BusyCursor& cursor) : m_cursor(cursor) { m_cursor.setBusy(true); }
    ~BusyScope() { m_cursor.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    BusyCursor& m_cursor;
};

// For code paths and tests without a screen.
class NoBusyCursor final : public BusyCursor {
  public:
    void setBusy(bool busy) override { m_busy = busy; }
    [[nodiscard]] bool busy() const { return m_busy; }

  private:
    bool m_busy = false;
};

}  // namespace tvx
