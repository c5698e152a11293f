/*
 * Runs a Python script on a workbook and turns the JSON it prints into a Workbook, whose lookups
 * then work on maps in memory. The process has to end before its output is parsed, so the caller
 * blocks for up to the limit. Looking up something absent gives a fallback value, not a failure.
 */
#include "WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

namespace tvx::test {

Workbook Workbook::read(const std::string& path, std::chrono::milliseconds limit) {
    Workbook book;
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(READ_WORKBOOK_SCRIPT), QString::fromStdString(path)});
    // Also taken when python3 cannot be started; standard error is empty then, and the fixed text
    // below keeps `error` from staying empty.
    if (!reader.waitForFinished(static_cast<int>(limit.count())) || reader.exitCode() != 0) {
        book.error = reader.readAllStandardError().toStdString();
        if (book.error.empty()) book.error = "the reader did not finish";
        return book;
    }
    const QJsonObject all = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    const QJsonObject widths = all["widths"].toObject();
    book.defaultColumnWidth = all["default_width"].toDouble();
    // JSON object keys are strings, so the key "3" has to become column 3 here.
    for (auto it = widths.begin(); it != widths.end(); ++it) {
        book.columnWidths[it.key().toInt()] = it.value().toDouble();
    }
    for (const QJsonValue& v : all["cells"].toArray()) {
        const QJsonObject c = v.toObject();
        book.cells[{c["row"].toInt(), c["column"].toInt()}] =
            WorkbookCell{c["type"].toString().toStdString(), c["value"].toString().toStdString(),
                         c["format"].toString().toStdString()};
    }
    return book;
}

std::string Workbook::value(int row, int column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? std::string() : it->second.value;
}

std::string Workbook::type(int row, int column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? std::string() : it->second.type;
}

double Workbook::columnWidth(int column) const {
    const auto it = columnWidths.find(column);
    return it == columnWidths.end() ? defaultColumnWidth : it->second;
}

// Rows count from 1, so 0 means there are no cells.
int Workbook::lastRow() const {
    int last = 0;
    for (const auto& [at, cell] : cells) last = std::max(last, at.first);
    return last;
}

}  // namespace tvx::test
