/*
 * Keeps one workbook open in a LibreOffice of its own and writes, reads and saves it through UNO.
 * A caller uses launch(), then connectProgram() for a program handle, opens or creates the
 * workbook with it, and gets a second handle for its cells from connectWorkbook(). Two mutexes
 * divide the state: `call` is held through a UNO call, `table` just long enough to read or change
 * the handles, flags and error text. When both are needed, `call` is taken first. Listeners on UNO
 * threads take `table` alone and pass lost connections on to the UI thread. Failures return -1, a
 * launch code or an empty optional, with the text in lastError().
 */
#include "office/UnoSpreadsheetClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>
#include <thread>
#include <vector>

#include "office/OfficeProcess.h"
#include "office/StoreFailure.h"
#include "office/UnoText.h"
#include "platform/UiThread.h"

#ifndef TERMIVOX_OFFICE_PROGRAM_DIR
// Has to be a string literal, as it is joined to the literals around it in ensureLocalContext().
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

// The pause between two attempts of connectProgram() to reach the pipe.
constexpr std::chrono::milliseconds kPollStep{50};
// How long quit() waits for the office to end, and the grace before it is ended.
constexpr std::chrono::milliseconds kQuitWait{10000};
// Used by endProgram(), where the office has not been asked to quit first.
constexpr std::chrono::milliseconds kEndGrace{3000};

using uno_text::fromOu;
using uno_text::property;
using uno_text::toOu;

// A UNO Sequence takes a pointer and a sal_Int32 length, and copies the elements, so the list may
// be a temporary.
Sequence<css::beans::PropertyValue> properties(std::initializer_list<css::beans::PropertyValue> l) {
    return Sequence<css::beans::PropertyValue>(l.begin(), static_cast<sal_Int32>(l.size()));
}

// The filter that reads and writes a workbook of `format`.
OUString filterFor(WorkbookFormat format) {
    // The names are the ones LibreOffice registers its filters under. They are looked up as they
    // stand, so they must not be translated or reworded.
    return OUString::createFromAscii(format == WorkbookFormat::Xlsx ? "Calc MS Excel 2007 XML"
                                                                    : "MS Excel 97");
}

// "row 6, column 4": a cell as the failures name it.
std::string cellName(CellAddress cell) {
    return "row " + std::to_string(cell.row) + ", column " + std::to_string(cell.column);
}

// Works on the text of the path: "/a/./b/../c" becomes "/a/c", while symbolic links are left as
// they are. openWorkbook(), createWorkbook() and connectWorkbook() all pass through here, so the
// paths they compare have one form.
std::string absolutePath(const std::string& path) {
    std::error_code ec;
    return std::filesystem::absolute(path, ec).lexically_normal().string();
}

// The format code for a cell, in English notation as formatKey() expects: a number with 2 decimals
// gives "0.00", one with 0 or fewer gives "0". Text gives "@", which writeCells() uses to tell
// runs apart but does not set.
std::string numberFormat(const SheetCell& cell) {
    switch (cell.kind) {
        case SheetCell::Kind::Date:
            return "DD/MM/YYYY";
        case SheetCell::Kind::Time:
            return "HH:MM:SS";
        case SheetCell::Kind::Number:
            return cell.decimals <= 0
                       ? "0"
                       : "0." + std::string(static_cast<std::size_t>(cell.decimals), '0');
        case SheetCell::Kind::Text:
            break;
    }
    return "@";
}

// Why an existing workbook must not be opened for logging; empty when it may.
std::string refusalToOpen(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "is not a file";
    // Without write permission bits the file is read-only, also for a user who could
    // write it anyway.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        access(path.c_str(), R_OK | W_OK) != 0) {
        return "is read-only";
    }
    // A writable file is not enough: the office puts a new file beside the old one when it saves,
    // and that takes write permission in the folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        return "is in a read-only folder";
    }
    // An office that has the file open holds a lock on it.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
    // The zeroed start and length, with SEEK_SET, cover the file from its first byte to its end,
    // however long it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_GETLK takes no lock. It asks whether this one could be placed and answers F_UNLCK when it
    // could; otherwise it overwrites `lock` with the one in the way.
    const bool locked = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    if (locked) {
        // The process id is not positive when the lock belongs to an open file description and not
        // to a process; then it is left out.
        return "is in use by another program" +
               (lock.l_pid > 0 ? " (process " + std::to_string(lock.l_pid) + ")" : std::string());
    }
    return {};
}

// Passes the end of the bridge on to a callback. The call comes on a UNO thread, so the callback
// must not wait for the `call` mutex, which may be held by a call to this same office.
class BridgeWatcher final : public cppu::WeakImplHelper1<css::lang::XEventListener> {
  public:
    explicit BridgeWatcher(std::function<void()> gone) : m_gone(std::move(gone)) {}
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_gone(); }

  private:
    std::function<void()> m_gone;
};

// Tells when the document closes. Both notifyClosing() and disposing() report it, as a document
// may go either way; if both arrive, workbookClosed() drops the second.
class CloseWatcher final : public cppu::WeakImplHelper1<css::util::XCloseListener> {
  public:
    explicit CloseWatcher(std::function<void()> closed) : m_closed(std::move(closed)) {}
    // Returning without a CloseVetoException lets the document close.
    void SAL_CALL queryClosing(const css::lang::EventObject&, sal_Bool) override {}
    void SAL_CALL notifyClosing(const css::lang::EventObject&) override { m_closed(); }
    void SAL_CALL disposing(const css::lang::EventObject&) override { m_closed(); }

  private:
    std::function<void()> m_closed;
};

}  // namespace

struct UnoSpreadsheetClient::Impl {
    // The document with what has been looked up in it. Conversations share it with Impl, so it can
    // outlive its place as the current workbook.
    struct Workbook {
        std::string path;
        Reference<css::lang::XComponent> document;
        Reference<css::sheet::XSpreadsheet> sheet;
        // Format code to number format key. Keys belong to one document, so the cache lives and
        // goes with its workbook.
        std::map<std::string, sal_Int32> formats;
        // Also set when the office reports a close from its side, so that the loss is told once.
        // Read and written under `table`.
        bool closing = false;  // closed by us: no notification
    };
    // What a handle stands for: the program when `system` is true, and then `workbook` is null;
    // otherwise a workbook, and then it is set. workbookOf() relies on the second half of this.
    struct Conversation {
        bool system = true;
        std::shared_ptr<Workbook> workbook;
    };

    explicit Impl(Options o) : options(std::move(o)) {
        // A caller can supply another way to the UI thread; without one the program's own is used.
        if (!options.toUi) options.toUi = &postToUiThread;
    }

    // --- Under m_call (one UNO call at a time) ---
    bool ensureLocalContext();
    int openWorkbook(const std::string& path, WorkbookFormat format);
    int newWorkbook(const std::string& path, WorkbookFormat format);
    int save(const std::shared_ptr<Workbook>& wb);
    int closeWorkbook(const std::shared_ptr<Workbook>& wb, bool saveFirst);
    int quit();
    void dropBridge();
    // Wraps a loaded document: finds its first sheet and listens for its closing. Throws a UNO
    // exception when the document is no spreadsheet.
    std::shared_ptr<Workbook> adopt(const std::string& path, Reference<css::lang::XComponent> doc);
    sal_Int32 formatKey(Workbook& wb, const std::string& code);

    // The open workbook a conversation is about; null (and the error set) when the
    // conversation is not a workbook's or its workbook is closing.
    std::shared_ptr<Workbook> workbookOf(Handle conversation);
    // Runs `act` on the program conversation `program` under the call lock; -1 (and the
    // error set) when it is not one, the office has gone, or `act` throws.
    int onProgram(Handle program, const std::function<int()>& act);

    // --- Notifications (UNO threads): only the table lock ---
    void bridgeGone(std::uint64_t generation);
    // Takes a weak pointer, since the report can come after the workbook has been let go.
    void workbookClosed(const std::weak_ptr<Workbook>& wb);
    void notify(std::vector<Handle> handles);

    // Takes `table` itself, and the mutex is not recursive. Code that already holds `table` must
    // set `error` directly, as workbookOf() and onProgram() do.
    void fail(std::string text) {
        std::lock_guard lock(table);
        error = std::move(text);
    }

    Options options;
    OfficeProcess process;
    OfficeProcess::Options processOptions;

    // Serialises the calls to the office. endProgram() and the notifications stay clear of it,
    // since a call on a hung office can hold it for long.
    std::mutex call;
    Reference<css::uno::XComponentContext> local;
    Reference<css::bridge::XBridge> bridge;
    Reference<css::frame::XDesktop2> desktop;
    std::shared_ptr<Workbook> workbook;  // the one workbook the log keeps open

    // Guards the members from here to `handler`, and each workbook's `closing`. No UNO call is
    // made while it is held, because the office's answer can bring a notification that needs it.
    mutable std::mutex table;
    std::map<Handle, Conversation> conversations;
    // Counts up and is not set back, so the handle of an ended conversation does not come to mean
    // another one. Handles start at 1; -1 stands for failure.
    Handle next = 1;
    // Numbers the bridges, so that a late report about an old one is not taken for the present
    // one.
    std::uint64_t bridgeGeneration = 0;
    bool bridgeAlive = false;
    // Set while this side ends the connection itself; bridgeGone() then tells nobody.
    bool expectBridgeGone = false;
    std::string error;
    DisconnectHandler handler;
    // Notices waiting for the UI thread hold a weak pointer to this flag, and the destructor sets
    // it to false.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

bool UnoSpreadsheetClient::Impl::ensureLocalContext() {
    if (local.is()) return true;
    try {
        // The bootstrap must find the office's own settings, or creating its desktop
        // crashes instead of failing.
        rtl::Bootstrap::set("URE_BOOTSTRAP",
                            "vnd.sun.star.pathname:" TERMIVOX_OFFICE_PROGRAM_DIR "/fundamentalrc");
        local = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const css::uno::Exception& e) {
        fail("UNO cannot start: " + fromOu(e.Message));
        return false;
    }
    return local.is();
}

// Posts the handles to the UI thread, where the handler runs. Both the life of the client and the
// presence of a handle are checked there again, since either may have changed while the notice
// waited.
void UnoSpreadsheetClient::Impl::notify(std::vector<Handle> handles) {
    if (handles.empty()) return;
    std::weak_ptr<std::atomic<bool>> weak = alive;
    options.toUi([this, weak, handles = std::move(handles)] {
        const std::shared_ptr<std::atomic<bool>> stillAlive = weak.lock();
        if (!stillAlive || !*stillAlive) return;
        for (Handle h : handles) {
            // Copied under the lock and called after it is released, so the handler may call back
            // into the client without blocking on `table`.
            DisconnectHandler target;
            {
                std::lock_guard lock(table);
                // Disconnected from this side in the meantime: nothing to tell.
                if (conversations.count(h) == 0) continue;
                target = handler;
            }
            if (target) target(h);
        }
    });
}

void UnoSpreadsheetClient::Impl::bridgeGone(std::uint64_t generation) {
    std::vector<Handle> handles;
    {
        std::lock_guard lock(table);
        // A report with an old generation, or a second one for the same bridge, ends here.
        if (generation != bridgeGeneration || !bridgeAlive) return;
        bridgeAlive = false;
        if (expectBridgeGone) return;
        for (const auto& [h, c] : conversations) {
            // Program conversations alone are told: with the connection gone, they are the ones
            // that have lost their partner.
            if (c.system) handles.push_back(h);
        }
    }
    notify(std::move(handles));
}

void UnoSpreadsheetClient::Impl::workbookClosed(const std::weak_ptr<Workbook>& weak) {
    std::vector<Handle> handles;
    {
        std::lock_guard lock(table);
        // The workbook is gone, or its close was started by closeWorkbook(), or it has been
        // reported already: nothing to tell in these cases.
        const std::shared_ptr<Workbook> wb = weak.lock();
        if (!wb || wb->closing) return;
        wb->closing = true;
        for (const auto& [h, c] : conversations) {
            if (!c.system && c.workbook == wb) handles.push_back(h);
        }
    }
    notify(std::move(handles));
}

std::shared_ptr<UnoSpreadsheetClient::Impl::Workbook> UnoSpreadsheetClient::Impl::adopt(
    const std::string& path, Reference<css::lang::XComponent> doc) {
    auto wb = std::make_shared<Workbook>();
    wb->path = path;
    wb->document = doc;
    Reference<css::sheet::XSpreadsheetDocument> sheets(doc, UNO_QUERY_THROW);
    Reference<css::container::XIndexAccess> index(sheets->getSheets(), UNO_QUERY_THROW);
    wb->sheet.set(index->getByIndex(0), UNO_QUERY_THROW);
    // The listener is held by the document, and the workbook holds the document. A strong pointer
    // here would close that circle and keep both alive.
    std::weak_ptr<Workbook> weak = wb;
    Reference<css::util::XCloseBroadcaster> broadcaster(doc, UNO_QUERY_THROW);
    broadcaster->addCloseListener(new CloseWatcher([this, weak] { workbookClosed(weak); }));
    return wb;
}

// Expects an absolute path and runs inside onProgram(), which holds `call` and has checked the
// desktop. `workbook` changes only once the document has loaded and been adopted; a failure leaves
// it as it was.
int UnoSpreadsheetClient::Impl::openWorkbook(const std::string& path, WorkbookFormat format) {
    // Asked before the office sees the file, so the user gets the plain reason and not the
    // office's general load error.
    if (const std::string why = refusalToOpen(path); !why.empty()) {
        fail("the file " + why);
        return -1;
    }
    try {
        OUString url;
        url = toOu(OfficeProcess::fileUrl(path));
        // The filter of the name's form: no type detection, so no import question for a
        // file that is something else; such a file does not load.
        const Sequence<css::beans::PropertyValue> args =
            properties({property("Hidden", Any(options.headless)),
                        property("FilterName", Any(filterFor(format)))});
        Reference<css::lang::XComponent> doc =
            desktop->loadComponentFromURL(url, "_blank", 0, args);
        if (!doc.is()) {
            fail("the file is not a workbook of the form its name gives");
            return -1;
        }
        if (!Reference<css::sheet::XSpreadsheetDocument>(doc, UNO_QUERY).is()) {
            // The filter loaded something that is no spreadsheet. It is closed here because
            // nothing else would hold or close it.
            Reference<css::util::XCloseable>(doc, UNO_QUERY_THROW)->close(true);
            fail("the file is not a workbook");
            return -1;
        }
        workbook = adopt(path, doc);
        return 0;
    } catch (const css::uno::Exception& e) {
        fail("the workbook cannot be loaded: " + fromOu(e.Message));
        return -1;
    }
}

// Makes an empty spreadsheet and stores it at once, so the file exists when this returns 0 and
// later saves have a place to go.
int UnoSpreadsheetClient::Impl::newWorkbook(const std::string& path, WorkbookFormat format) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        fail("the folder " + folder + " cannot be written: " + std::strerror(errno));
        return -1;
    }
    try {
        const Sequence<css::beans::PropertyValue> hidden =
            properties({property("Hidden", Any(options.headless))});
        Reference<css::lang::XComponent> doc =
            desktop->loadComponentFromURL("private:factory/scalc", "_blank", 0, hidden);
        if (!doc.is()) {
            fail("no new workbook");
            return -1;
        }
        std::shared_ptr<Workbook> wb = adopt(path, doc);
        // Never over a file that appeared in the meantime.
        const Sequence<css::beans::PropertyValue> store = properties(
            {property("FilterName", Any(filterFor(format))), property("Overwrite", Any(false))});
        try {
            // storeAsURL() also makes `path` the document's own location, which is why save() can
            // call store() without a name.
            Reference<css::frame::XStorable>(doc, UNO_QUERY_THROW)
                ->storeAsURL(toOu(OfficeProcess::fileUrl(path)), store);
        } catch (const css::uno::Exception&) {
            // The unsaved document would stay open in the office otherwise. Closing through
            // closeWorkbook() marks it first, so no disconnect notice goes out. The rethrow then
            // lets the outer handler set the final error text, over one that closing may have
            // left.
            closeWorkbook(wb, false);
            throw;
        }
        workbook = wb;
        return 0;
    } catch (const css::uno::Exception& e) {
        fail("the workbook cannot be saved: " + storeFailureText(path, fromOu(e.Message)));
        return -1;
    }
}

int UnoSpreadsheetClient::Impl::save(const std::shared_ptr<Workbook>& wb) {
    if (!wb) {
        fail("no workbook is open");
        return -1;
    }
    try {
        // The office writes a temporary file beside the workbook and puts it in place at
        // the end, so a save cut short leaves the previous one.
        Reference<css::frame::XStorable>(wb->document, UNO_QUERY_THROW)->store();
        return 0;
    } catch (const css::uno::Exception& e) {
        // The office says only that the store failed; the file system says why.
        fail("the workbook cannot be saved: " + storeFailureText(wb->path, fromOu(e.Message)));
        return -1;
    }
}

int UnoSpreadsheetClient::Impl::closeWorkbook(const std::shared_ptr<Workbook>& wb, bool saveFirst) {
    if (!wb) {
        fail("no workbook is open");
        return -1;
    }
    // A failed save stops the close, so the workbook stays open with its changes and `closing` is
    // still false.
    if (saveFirst && save(wb) != 0) return -1;
    {
        std::lock_guard lock(table);
        // Set before the close below, because the close listener reports back during it. `table`
        // is released again first, since that report takes it on a UNO thread.
        wb->closing = true;
    }
    try {
        // `true` hands over ownership: if something in the office objects for now, that party
        // closes the document later.
        Reference<css::util::XCloseable>(wb->document, UNO_QUERY_THROW)->close(true);
    } catch (const css::lang::DisposedException&) {
        // Already gone (closed by hand, office ended): closed all the same.
    } catch (const css::uno::Exception& e) {
        fail("the workbook cannot be closed: " + fromOu(e.Message));
        return -1;
    }
    // The comparison matters for a document newWorkbook() could not store: it was not made the
    // current workbook, and the current one must stay.
    if (workbook == wb) workbook.reset();
    return 0;
}

// Closes the workbook without saving, asks the office to terminate, and waits for its process.
// Returns -1 with the office still running when it refuses; unsaved changes must have been saved
// by the caller before.
int UnoSpreadsheetClient::Impl::quit() {
    {
        std::lock_guard lock(table);
        // Set first, as the bridge can break before terminate() has returned, and that end is
        // wanted.
        expectBridgeGone = true;
    }
    if (workbook) closeWorkbook(workbook, false);
    bool terminated = false;
    try {
        // False means that something in the office objected to ending.
        terminated = desktop->terminate();
    } catch (const css::lang::DisposedException&) {
        terminated = true;  // gone while answering
    } catch (const css::uno::Exception& e) {
        fail("the office does not quit: " + fromOu(e.Message));
    }
    if (!terminated) {
        std::lock_guard lock(table);
        // The connection goes on, so losing it later is to be reported again.
        expectBridgeGone = false;
        if (error.empty()) error = "the office refused to quit";
        return -1;
    }
    // The next start must not find this one still on its way out; one that hangs there
    // (its workbook is closed) is ended.
    process.end(kQuitWait);
    return 0;
}

// Ends this side's connection and leaves the office process alone. Works on a half-built
// connection too, which connectProgram() needs after a failure. The caller holds `call` but not
// `table`, since the flags are set here and disposing the bridge brings bridgeGone(), which locks
// it as well.
void UnoSpreadsheetClient::Impl::dropBridge() {
    {
        std::lock_guard lock(table);
        expectBridgeGone = true;
    }
    // The remote references held here go before the bridge that carries them.
    workbook.reset();
    desktop.clear();
    if (bridge.is()) {
        try {
            Reference<css::lang::XComponent>(bridge, UNO_QUERY_THROW)->dispose();
        } catch (const css::uno::Exception&) {
        }
        bridge.clear();
    }
    std::lock_guard lock(table);
    bridgeAlive = false;
}

// Turns a code into the document's key for it: from the cache, else from the document's list, else
// added as new. A row repeated with the same kinds of cells therefore asks the office once per
// code and workbook.
sal_Int32 UnoSpreadsheetClient::Impl::formatKey(Workbook& wb, const std::string& code) {
    if (const auto it = wb.formats.find(code); it != wb.formats.end()) return it->second;
    Reference<css::util::XNumberFormatsSupplier> supplier(wb.document, UNO_QUERY_THROW);
    Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
    // The codes are read in English (US), so the cells show "21.53" and "14/12/2026"
    // whatever the office's own locale.
    css::lang::Locale english;
    english.Language = "en";
    english.Country = "US";
    sal_Int32 key = formats->queryKey(toOu(code), english, false);
    // queryKey() answers -1 for a code the document does not have yet.
    if (key == -1) key = formats->addNew(toOu(code), english);
    wb.formats[code] = key;
    return key;
}

// Returns a shared pointer, so the caller's workbook stays valid after `table` is released, even
// if the conversation ends meanwhile. The `closing` test also catches a window closed by hand.
std::shared_ptr<UnoSpreadsheetClient::Impl::Workbook> UnoSpreadsheetClient::Impl::workbookOf(
    Handle conversation) {
    std::lock_guard lock(table);
    const auto it = conversations.find(conversation);
    if (it == conversations.end() || it->second.system || it->second.workbook->closing) {
        error = "no workbook conversation";
        return nullptr;
    }
    return it->second.workbook;
}

// The common frame of the program-level calls. `act` runs with `call` held and `table` free,
// because what it calls locks `table` through fail(). It returns its own result and has set its
// own error, unless it throws; then the text is taken from the exception.
int UnoSpreadsheetClient::Impl::onProgram(Handle program, const std::function<int()>& act) {
    std::lock_guard lock(call);
    {
        std::lock_guard guard(table);
        const auto it = conversations.find(program);
        if (it == conversations.end() || !it->second.system) {
            error = "not a program conversation";
            return -1;
        }
        // The flag falls as soon as the bridge reports its end, whereas `desktop` may still hold a
        // reference into the dead connection; so both are asked.
        if (!bridgeAlive || !desktop.is()) {
            error = "the office has gone";
            return -1;
        }
    }
    try {
        return act();
    } catch (const css::uno::Exception& e) {
        fail(fromOu(e.Message));
    }
    return -1;
}

// --- The client ------------------------------------------------------------------------

UnoSpreadsheetClient::UnoSpreadsheetClient(Options options)
    : m(std::make_unique<Impl>(std::move(options))) {}

// The flag goes down before the wait for `call`, so notices delivered from then on are dropped.
// Waiting for `call` lets a running UNO call finish before the bridge is taken from under it. No
// exception may leave a destructor, hence the catch around it.
UnoSpreadsheetClient::~UnoSpreadsheetClient() {
    *m->alive = false;
    std::lock_guard lock(m->call);
    try {
        m->dropBridge();
    } catch (...) {
    }
}

// Takes `table` and not `call`, so it answers while a long call is under way.
std::string UnoSpreadsheetClient::pipeName() const {
    std::lock_guard lock(m->table);
    return m->processOptions.pipeName;
}

// Starts the process and returns without waiting for the office to listen; connectProgram() does
// that waiting. The result of OfficeProcess::start() is passed on as it is.
int UnoSpreadsheetClient::launch(const std::string& path) {
    std::lock_guard lock(m->call);
    OfficeProcess::Options o;
    o.profileDir = m->options.profileFolder ? m->options.profileFolder() : std::string();
    if (o.profileDir.empty()) {
        m->fail("no folder for the office's profile");
        return kLaunchFailed;
    }
    std::error_code ec;
    // Made absolute and normalised before hashing, so that one folder gives one pipe name in
    // whatever form it was written.
    o.profileDir = std::filesystem::absolute(o.profileDir, ec).lexically_normal().string();
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(o.profileDir));
    o.pipeName = std::string("termivox-calc-") + hash;
    o.headless = m->options.headless;
    o.locale = m->options.locale;
    {
        std::lock_guard table(m->table);
        // Kept for connectProgram() and pipeName(), and set before the start, so it holds the name
        // of the last attempt even if that failed.
        m->processOptions = o;
    }
    const int r = m->process.start(path, o);
    if (r == kLaunchNotFound) m->fail("no program at " + path);
    if (r == kLaunchFailed) m->fail(path + " cannot be started");
    return r;
}

// Opens nothing: it gives a handle to the workbook openWorkbook() or createWorkbook() has made
// current, provided the path is the same after absolutePath().
SpreadsheetClient::Handle UnoSpreadsheetClient::connectWorkbook(const std::string& path) {
    std::lock_guard lock(m->call);
    // The workbook the office has open under that path.
    const std::string absolute = absolutePath(path);
    std::lock_guard table(m->table);
    if (!m->workbook || m->workbook->closing || m->workbook->path != absolute) {
        m->error = "no workbook open as " + path;
        return -1;
    }
    const Handle h = m->next++;
    m->conversations[h] = Impl::Conversation{false, m->workbook};
    return h;
}

// A first call builds the bridge to the launched office, retrying until its pipe is there; further
// calls share a living bridge and just get a new handle. Returns -1 when the office was not
// started, has ended, does not answer within `attemptWait`, or fails in another way.
SpreadsheetClient::Handle UnoSpreadsheetClient::connectProgram() {
    std::lock_guard lock(m->call);
    {
        std::lock_guard table(m->table);
        if (m->bridgeAlive) {
            const Handle h = m->next++;
            m->conversations[h] = Impl::Conversation{true, nullptr};
            return h;
        }
    }
    if (!m->ensureLocalContext()) return -1;
    std::string pipe;
    {
        std::lock_guard table(m->table);
        pipe = m->processOptions.pipeName;
    }
    if (pipe.empty()) {
        m->fail("the office was not started");
        return -1;
    }
    // Counted from this call and not from launch(), so a caller may try several times with a short
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + m->options.attemptWait;
    for (;;) {
        try {
            Reference<css::connection::XConnection> connection =
                css::connection::Connector::create(m->local)->connect(toOu("pipe,name=" + pipe));
            std::uint64_t generation = 0;
            {
                std::lock_guard table(m->table);
                // The state is set before the listener exists. If the bridge broke right after
                // being made, bridgeGone() would otherwise see an old generation or a dead bridge
                // and ignore the report.
                generation = ++m->bridgeGeneration;
                m->bridgeAlive = true;
                m->expectBridgeGone = false;
            }
            m->bridge = css::bridge::BridgeFactory::create(m->local)->createBridge(
                "", "urp", connection, nullptr);
            Reference<css::lang::XComponent>(m->bridge, UNO_QUERY_THROW)
                ->addEventListener(new BridgeWatcher(
                    [impl = m.get(), generation] { impl->bridgeGone(generation); }));
            Reference<css::uno::XComponentContext> remote(
                m->bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
            m->desktop = css::frame::Desktop::create(remote);
            std::lock_guard table(m->table);
            const Handle h = m->next++;
            m->conversations[h] = Impl::Conversation{true, nullptr};
            return h;
        } catch (const css::connection::NoConnectException&) {
            // No pipe yet. Another try makes sense as long as the process runs and time is left.
            if (!m->process.poll()) {
                m->fail("the office is not running");
                return -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                m->fail("the office does not answer");
                return -1;
            }
            std::this_thread::sleep_for(kPollStep);
        } catch (const css::uno::Exception& e) {
            m->fail("no connection with the office: " + fromOu(e.Message));
            // The pipe was reached but a later step may have failed; what was built so far is
            // taken down, so the next call starts afresh.
            m->dropBridge();
            return -1;
        }
    }
}

int UnoSpreadsheetClient::openWorkbook(Handle program, const std::string& path,
                                       WorkbookFormat format) {
    return m->onProgram(program, [&] { return m->openWorkbook(absolutePath(path), format); });
}

int UnoSpreadsheetClient::createWorkbook(Handle program, const std::string& path,
                                         WorkbookFormat format) {
    return m->onProgram(program, [&] { return m->newWorkbook(absolutePath(path), format); });
}

int UnoSpreadsheetClient::save(Handle program) {
    return m->onProgram(program, [&] { return m->save(m->workbook); });
}

int UnoSpreadsheetClient::closeWorkbook(Handle program, CloseAction action) {
    return m->onProgram(
        program, [&] { return m->closeWorkbook(m->workbook, action == CloseAction::SaveChanges); });
}

int UnoSpreadsheetClient::quit(Handle program) {
    return m->onProgram(program, [&] { return m->quit(); });
}

// Writes one row of cells to the right from `first`, the values in one call and then the display
// formats. An empty span is a success that changes nothing. If setting a format fails, the result
// is -1 although the values are already in the sheet.
int UnoSpreadsheetClient::writeCells(Handle workbook, CellAddress first,
                                     std::span<const SheetCell> cells) {
    std::lock_guard lock(m->call);
    const std::shared_ptr<Impl::Workbook> wb = m->workbookOf(workbook);
    if (!wb) return -1;
    if (cells.empty()) return 0;
    // Three cells from column 4 end in column 4 + 3 - 1 = 6. Testing both ends is enough, as the
    // cells between them lie in the same row.
    const CellAddress last{first.row, first.column + static_cast<int>(cells.size()) - 1};
    if (!isInSheet(first) || !isInSheet(last)) {
        m->fail("not a cell: " + cellName(isInSheet(first) ? last : first));
        return -1;
    }
    // Addresses count from 1, UNO from 0: row 6, column 4 becomes 5 and 3, and three cells take
    // columns 3..5.
    const sal_Int32 row = first.row - 1;
    const sal_Int32 column = first.column - 1;
    const auto width = static_cast<sal_Int32>(cells.size());
    try {
        // The row goes in as one range.
        Sequence<Any> values(width);
        Any* v = values.getArray();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const SheetCell& c = cells[i];
            // Text goes in as text, never read as a number or a formula.
            v[i] = c.kind == SheetCell::Kind::Text ? Any(toOu(c.text)) : Any(c.value);
        }
        Reference<css::table::XCellRange> range =
            wb->sheet->getCellRangeByPosition(column, row, column + width - 1, row);
        // setDataArray() wants rows of cells matching the range exactly, so the single row is
        // wrapped in an outer sequence of length 1.
        Reference<css::sheet::XCellRangeData>(range, UNO_QUERY_THROW)
            ->setDataArray(Sequence<Sequence<Any>>(&values, 1));
        // Display formats, one call per run of cells that share one.
        for (std::size_t i = 0; i < cells.size();) {
            // `j` moves to the last cell with the same code. Codes "DD/MM/YYYY", "0.00", "0.00",
            // "@" give the runs 0..0, 1..2 and 3..3, and so two calls, as the text run gets no
            // format.
            std::size_t j = i;
            const std::string code = numberFormat(cells[i]);
            while (j + 1 < cells.size() && numberFormat(cells[j + 1]) == code) ++j;
            if (cells[i].kind != SheetCell::Kind::Text) {
                Reference<css::beans::XPropertySet> props(
                    wb->sheet->getCellRangeByPosition(column + static_cast<sal_Int32>(i), row,
                                                      column + static_cast<sal_Int32>(j), row),
                    UNO_QUERY_THROW);
                props->setPropertyValue("NumberFormat", Any(m->formatKey(*wb, code)));
            }
            i = j + 1;
        }
    } catch (const css::uno::Exception& e) {
        m->fail("cells not written: " + fromOu(e.Message));
        return -1;
    }
    return 0;
}

// `text` is what the cell displays, so it follows the number format. `number` is set only for a
// cell that holds a plain value: a formula has another content type and gives just its text.
std::optional<CellValue> UnoSpreadsheetClient::readCell(Handle workbook, CellAddress at) {
    std::lock_guard lock(m->call);
    const std::shared_ptr<Impl::Workbook> wb = m->workbookOf(workbook);
    if (!wb) return std::nullopt;
    if (!isInSheet(at)) {
        m->fail("not a cell: " + cellName(at));
        return std::nullopt;
    }
    try {
        Reference<css::table::XCell> cell = wb->sheet->getCellByPosition(at.column - 1, at.row - 1);
        CellValue value;
        value.text = fromOu(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
        if (cell->getType() == css::table::CellContentType_VALUE) value.number = cell->getValue();
        return value;
    } catch (const css::uno::Exception& e) {
        m->fail("the cell cannot be read: " + fromOu(e.Message));
        return std::nullopt;
    }
}

// Widens the columns of an inclusive range, counted from 1, to fit their present contents, without
// making one narrower.
int UnoSpreadsheetClient::fitColumns(Handle workbook, int firstColumn, int lastColumn) {
    std::lock_guard lock(m->call);
    const std::shared_ptr<Impl::Workbook> wb = m->workbookOf(workbook);
    if (!wb) return -1;
    // Row 1 merely completes the address, so that the sheet's column limits can be tested with
    // isInSheet().
    if (!isInSheet({1, firstColumn}) || !isInSheet({1, lastColumn}) || lastColumn < firstColumn) {
        m->fail("not a column range: " + std::to_string(firstColumn) + ".." +
                std::to_string(lastColumn));
        return -1;
    }
    try {
        Reference<css::container::XIndexAccess> columns(
            Reference<css::table::XColumnRowRange>(wb->sheet, UNO_QUERY_THROW)->getColumns(),
            UNO_QUERY_THROW);
        for (int c = firstColumn; c <= lastColumn; ++c) {
            Reference<css::beans::XPropertySet> column(columns->getByIndex(c - 1), UNO_QUERY_THROW);
            // Calc's optimal width fits what the column holds now; a column that is wider
            // already (the user's choice in an earlier run) stays as it is.
            sal_Int32 before = 0;
            column->getPropertyValue("Width") >>= before;
            column->setPropertyValue("OptimalWidth", Any(true));
            sal_Int32 fitted = 0;
            // Read back, since the office works out the width itself. If the column was 5000 and
            // now is 3200, it is set to 5000 again; if it grew to 6100, it stays so.
            column->getPropertyValue("Width") >>= fitted;
            if (fitted < before) column->setPropertyValue("Width", Any(before));
        }
    } catch (const css::uno::Exception& e) {
        m->fail("columns not sized: " + fromOu(e.Message));
        return -1;
    }
    return 0;
}

// Removes a handle. Ending a workbook conversation does not close the workbook.
int UnoSpreadsheetClient::disconnect(Handle conversation) {
    std::lock_guard lock(m->call);
    bool lastSystem = false;
    {
        std::lock_guard table(m->table);
        const auto it = m->conversations.find(conversation);
        if (it == m->conversations.end()) {
            m->error = "no such conversation";
            return -1;
        }
        const bool system = it->second.system;
        m->conversations.erase(it);
        if (system) {
            // Looked for after the erase, so a program conversation found here is another one and
            // keeps the connection. dropBridge() must wait until the block has released `table`,
            // which it locks itself.
            lastSystem = true;
            for (const auto& [h, c] : m->conversations) {
                if (c.system) lastSystem = false;
            }
        }
    }
    // The last system conversation ends the connection; the office itself goes on.
    if (lastSystem) m->dropBridge();
    return 0;
}

// The end is not marked as expected here, so a lost bridge is reported to the program
// conversations through bridgeGone().
void UnoSpreadsheetClient::endProgram() {
    // No call lock: a call waiting on a hung office ends when the office does.
    m->process.end(kEndGrace);
}

// The handler is looked up when a notice is delivered, so a new one also receives notices posted
// before it was set.
void UnoSpreadsheetClient::setDisconnectHandler(DisconnectHandler handler) {
    std::lock_guard lock(m->table);
    m->handler = std::move(handler);
}

// Holds the text of the latest failure. A successful call does not clear it, so it tells something
// only right after a call that failed.
std::string UnoSpreadsheetClient::lastError() const {
    std::lock_guard lock(m->table);
    return m->error;
}

}  // namespace tvx
