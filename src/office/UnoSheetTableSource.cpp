/*
 * Reads the first sheet of a workbook by running an office of its own for each read and handing
 * the rows to a sink. readFirstSheet() checks the file, starts the process, retries the pipe until
 * the office answers, opens a UNO bridge over it, loads the document, copies the used area in
 * blocks and ends the office again. UNO failures become the returned sentence. A mutex lets one
 * read run at a time, and the local component context, made when first needed, is kept for later
 * reads.
 */
#include "office/UnoSheetTableSource.h"

#include <sys/stat.h>

#include <chrono>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <rtl/bootstrap.hxx>
#include <thread>
#include <vector>

#include "office/OfficeProcess.h"
#include "office/UnoText.h"

#ifndef TERMIVOX_OFFICE_PROGRAM_DIR
#define TERMIVOX_OFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace tvx {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

constexpr std::chrono::milliseconds kPollStep{50};
// A starting office (twice with a new profile) on a busy machine.
constexpr std::chrono::seconds kStartWait{60};
constexpr std::chrono::milliseconds kEndGrace{5000};
// Rows fetched per call.
constexpr sal_Int32 kRowsPerBlock = 2000;

using uno_text::fromOu;
using uno_text::property;
using uno_text::toOu;

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast matters: tolower() is undefined for negative values other than EOF, which a plain
    // char may hold in a UTF-8 name. "A.XLSX" gives ".xlsx".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Why `path` (of extension `ext`) cannot be a workbook to read; empty when it can.
std::string workbookFileProblem(const std::string& path, const std::string& ext) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string("it cannot be found: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is not a file";
    if (st.st_size == 0) return "it is empty (0 bytes)";
    if (ext != ".xls" && ext != ".xlsx") return "its name does not end in .xls or .xlsx";
    return {};
}

// Opens the workbook hidden, read-only, with the filter of the name's form (no guessing, no
// import question), no macro ever run and no link updated. Null, with `error` said, when
// the office cannot read it.
Reference<css::lang::XComponent> openHidden(const Reference<css::frame::XDesktop2>& desktop,
                                            const std::string& path, const std::string& ext,
                                            std::string& error) {
    // workbookFileProblem() has let only .xls and .xlsx through, so whatever is not .xlsx is the
    // older format.
    const OUString filter =
        OUString::createFromAscii(ext == ".xlsx" ? "Calc MS Excel 2007 XML" : "MS Excel 97");
    const css::beans::PropertyValue list[] = {
        property("Hidden", Any(true)), property("ReadOnly", Any(true)),
        property("FilterName", Any(filter)),
        property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
        property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE))};
    const Sequence<css::beans::PropertyValue> args(list, 5);
    std::error_code ec;
    try {
        return desktop->loadComponentFromURL(
            toOu(OfficeProcess::fileUrl(std::filesystem::absolute(path, ec).string())), "_blank", 0,
            args);
    } catch (const css::uno::Exception& e) {
        error = "it is not a workbook LibreOffice can read (" + fromOu(e.Message) + ")";
    }
    return {};
}

// Hands the used area of the first sheet to `sink`, kRowsPerBlock rows at a time, until the
// end, the cancel or the sink's stop. UNO's exceptions pass through.
void copyFirstSheet(const Reference<css::sheet::XSpreadsheetDocument>& sheets,
                    const SheetTableSource::RowSink& sink, const std::atomic<bool>& cancel,
                    const SheetTableSource::Progress& progress) {
    Reference<css::container::XIndexAccess> index(sheets->getSheets(), UNO_QUERY_THROW);
    Reference<css::sheet::XSpreadsheet> sheet(index->getByIndex(0), UNO_QUERY_THROW);
    Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
    // Collapses the cursor to the last used cell, so its range gives zero-based end indexes.
    // Blocks still start at column and row 0, which keeps empty leading rows and columns in place.
    Reference<css::sheet::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
    const css::table::CellRangeAddress end =
        Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
    const sal_Int32 lastRow = end.EndRow;
    const sal_Int32 lastColumn = end.EndColumn;
    std::vector<std::vector<CellValue>> rows;
    // With lastRow 4999 the blocks are rows 0 to 1999, 2000 to 3999 and 4000 to 4999, announced to
    // the sink as starting at 1, 2001 and 4001. Cancel is looked at between blocks, so a block
    // already being fetched is finished.
    for (sal_Int32 r = 0; r <= lastRow && !cancel.load(); r += kRowsPerBlock) {
        const sal_Int32 r1 = std::min(lastRow, r + kRowsPerBlock - 1);
        Reference<css::sheet::XCellRangeData> data(
            sheet->getCellRangeByPosition(0, r, lastColumn, r1), UNO_QUERY_THROW);
        const Sequence<Sequence<Any>> block = data->getDataArray();
        rows.clear();
        rows.reserve(static_cast<std::size_t>(block.getLength()));
        for (const Sequence<Any>& cells : block) {
            std::vector<CellValue>& row = rows.emplace_back();
            row.reserve(static_cast<std::size_t>(cells.getLength()));
            for (const Any& a : cells) {
                CellValue v;
                double number = 0;
                OUString text;
                // A cell arrives as a double or a string; dates and times are plain numbers too. A
                // number leaves the text empty, a text leaves the number unset, and an empty cell,
                // which comes as an empty string, ends with neither.
                if (a >>= number) {
                    v.number = number;
                } else if (a >>= text) {
                    v.text = fromOu(text);
                }
                row.push_back(std::move(v));
            }
        }
        if (!sink(r + 1, rows)) break;
        // The first tenth belongs to starting and connecting. Of 5000 rows, the first block brings
        // 0.1 + 0.9 * 2000 / 5000 = 0.46, the last 1.0.
        if (progress) progress(0.1 + 0.9 * double(r1 + 1) / double(lastRow + 1));
    }
}

// The office is ended whatever happened: asked first, then stopped.
void endOffice(Reference<css::frame::XDesktop2>& desktop, Reference<css::bridge::XBridge>& bridge,
               OfficeProcess& process) {
    if (desktop.is()) {
        try {
            // The office may drop the connection while it quits, so an exception here need not
            // mean failure; process.end() waits for the result.
            desktop->terminate();
        } catch (const css::uno::Exception&) {
        }
    }
    desktop.clear();
    if (bridge.is()) {
        try {
            Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->dispose();
        } catch (const css::uno::Exception&) {
        }
    }
    process.end(kEndGrace);
}

}  // namespace

struct UnoSheetTableSource::Impl {
    Options options;
    std::mutex call;
    Reference<css::uno::XComponentContext> local;
};

UnoSheetTableSource::UnoSheetTableSource(Options options) : m(std::make_unique<Impl>()) {
    m->options = std::move(options);
}

UnoSheetTableSource::~UnoSheetTableSource() = default;

// Relative and absolute spellings of a folder are normalised before hashing, so they give the same
// name, and the hash is padded to 16 hexadecimal digits to keep the length even.
std::string UnoSheetTableSource::pipeNameFor(const std::string& profileFolder) {
    std::error_code ec;
    const std::string absolute =
        std::filesystem::absolute(profileFolder, ec).lexically_normal().string();
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(absolute));
    return std::string("termivox-review-") + hash;
}

// Returns an empty string when the rows were read, but also when the cancel or the sink stopped
// the read, so the caller must consult its own flag to tell these apart.
std::string UnoSheetTableSource::readFirstSheet(const std::string& path, const RowSink& sink,
                                                const std::atomic<bool>& cancel,
                                                const Progress& progress) {
    // Two reads at once could share the profile and the pipe name, and so reach each other's
    // office.
    std::lock_guard lock(m->call);
    const std::string ext = lowerExtension(path);
    if (std::string problem = workbookFileProblem(path, ext); !problem.empty()) return problem;

    OfficeProcess::Options o;
    o.profileDir = m->options.profileFolder ? m->options.profileFolder() : std::string();
    if (o.profileDir.empty()) return "there is no folder for the office's profile";
    std::error_code ec;
    o.pipeName = pipeNameFor(o.profileDir);
    o.profileDir = std::filesystem::absolute(o.profileDir, ec).lexically_normal().string();
    o.headless = true;
    // Destroying this object does not stop a running office, so the way out after a successful
    // start leads through endOffice().
    OfficeProcess process;
    const int started = process.start(m->options.officePath, o);
    if (started != 0) return "LibreOffice cannot be started (" + m->options.officePath + ")";
    if (progress) progress(0.02);

    std::string error;
    Reference<css::bridge::XBridge> bridge;
    Reference<css::frame::XDesktop2> desktop;
    try {
        if (!m->local.is()) {
            // Must be set before the context is created, because the bootstrap finds its services
            // and types through the file named here.
            rtl::Bootstrap::set("URE_BOOTSTRAP",
                                "vnd.sun.star.pathname:" TERMIVOX_OFFICE_PROGRAM_DIR
                                "/fundamentalrc");
            m->local = cppu::defaultBootstrap_InitialComponentContext();
        }
        // The office opens its pipe once it has started.
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        Reference<css::connection::XConnection> connection;
        while (!connection.is()) {
            // A failed attempt is normal until the pipe exists; only NoConnectException is
            // retried, and any other UNO exception ends the read through the outer catch.
            try {
                connection = css::connection::Connector::create(m->local)->connect(
                    toOu("pipe,name=" + o.pipeName));
            } catch (const css::connection::NoConnectException&) {
                if (cancel.load()) break;
                // poll() also performs the restart a fresh profile asks for, so this loop must
                // keep calling it for such a first start to succeed.
                if (!process.poll()) {
                    error = "LibreOffice ended before it could read the workbook";
                    break;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    error = "LibreOffice does not answer";
                    break;
                }
                std::this_thread::sleep_for(kPollStep);
            }
        }
        if (connection.is() && !cancel.load()) {
            if (progress) progress(0.1);
            // The protocol name matches the urp in the office's --accept argument. Null as the
            // last argument offers the office no objects from this side.
            bridge = css::bridge::BridgeFactory::create(m->local)->createBridge(
                "", "urp", connection, nullptr);
            Reference<css::uno::XComponentContext> remote(
                bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
            desktop = css::frame::Desktop::create(remote);
            const Reference<css::lang::XComponent> doc = openHidden(desktop, path, ext, error);
            Reference<css::sheet::XSpreadsheetDocument> sheets(doc, UNO_QUERY);
            // A message from openHidden() is kept when there is one. This test catches a null
            // document and one that is no spreadsheet.
            if (error.empty() && !sheets.is()) error = "it is not a workbook";
            if (error.empty()) copyFirstSheet(sheets, sink, cancel, progress);
            if (doc.is()) {
                try {
                    // True passes ownership to whoever vetoes the close, which then has to close
                    // the document itself.
                    Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
                } catch (const css::uno::Exception&) {
                }
            }
        }
    } catch (const css::uno::Exception& e) {
        if (error.empty()) error = "LibreOffice could not read it (" + fromOu(e.Message) + ")";
    }
    // Reached after success, UNO failure and cancel alike; desktop and bridge are still null when
    // no connection was made, and then only the process is ended.
    endOffice(desktop, bridge, process);
    return error;
}

}  // namespace tvx
