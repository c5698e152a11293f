/*
 * Picks a workbook's format from its last extension; "log.xlsx.bak" has ".bak" and gives Xls.
 */
#include "model/SpreadsheetClient.h"

#include <filesystem>

namespace tvx {

WorkbookFormat workbookFormatOf(std::string_view path) {
    const std::string ext = std::filesystem::path(path).extension().string();
    return ext == ".xlsx" || ext == ".XLSX" ? WorkbookFormat::Xlsx : WorkbookFormat::Xls;
}

}  // namespace tvx
