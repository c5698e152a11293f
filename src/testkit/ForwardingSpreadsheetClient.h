#pragma once
// A spreadsheet client that hands every call to another one. A subclass overrides the calls
// it watches, e.g. to note the commands or time the saves of a real conversation. Threads
// and ownership as the client it forwards to; that client must outlive this one.

#include "model/SpreadsheetClient.h"

namespace tvx {

class ForwardingSpreadsheetClient : public SpreadsheetClient {
  public:
    explicit ForwardingSpreadsheetClient(SpreadsheetClient& inner) : m_inner(inner) {}

    int launch(const std::string& path) override { return m_inner.launch(path); }
    Handle connectProgram() override { return m_inner.connectProgram(); }
    int openWorkbook(Handle program, const std::string& path, WorkbookFormat format) override {
        return m_inner.openWorkbook(program, path, format);
    }
    int createWorkbook(Handle program, const std::string& path, WorkbookFormat format) override {
        return m_inner.createWorkbook(program, path, format);
    }
    int save(Handle program) override { return m_inner.save(program); }
    int closeWorkbook(Handle program, CloseAction action) override {
        return m_inner.closeWorkbook(program, action);
    }
    int quit(Handle program) override { return m_inner.quit(program); }
    Handle connectWorkbook(const std::string& path) override {
        return m_inner.connectWorkbook(path);
    }
    int writeCells(Handle workbook, CellAddress first, std::span<const SheetCell> cells) override {
        return m_inner.writeCells(workbook, first, cells);
    }
    std::optional<CellValue> readCell(Handle workbook, CellAddress at) override {
        return m_inner.readCell(workbook, at);
    }
    int fitColumns(Handle workbook, int firstColumn, int lastColumn) override {
        return m_inner.fitColumns(workbook, firstColumn, lastColumn);
    }
    int disconnect(Handle conversation) override { return m_inner.disconnect(conversation); }
    void endProgram() override { m_inner.endProgram(); }
    void setDisconnectHandler(DisconnectHandler handler) override {
        m_inner.setDisconnectHandler(std::move(handler));
    }
    [[nodiscard]] std::string lastError() const override { return m_inner.lastError(); }

  private:
    SpreadsheetClient& m_inner;
};

}  // namespace tvx
