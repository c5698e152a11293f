// The conversation with a real LibreOffice Calc, headless, in a German locale: what the
// cells hold when the files are read back by openpyxl and xlrd, the next-row cell, cells
// outside the sheet, names that hold quotes and brackets, and the workbooks that must not
// be opened. One office serves these tests.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>
#include <memory>

#include "OfficeSupport.h"
#include "TempDir.h"
#include "office/UnoSpreadsheetClient.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::Workbook;

// The tests share one office, one temporary folder and one program conversation through the static
// members, so state carries over from test to test. A test therefore closes the workbook it opened
// before it ends, and uses file names of its own.
class UnoClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<test::TempDir>();
        UnoSpreadsheetClient::Options o;
        // The folder is worked out when the client asks for it, through the static s_dir, so s_dir
        // must be set before the client is used and outlive it.
        o.profileFolder = [] { return (s_dir->path() / "german-profile").string(); };
        o.headless = true;
        o.locale = "de-DE";
        // Jobs meant for the user interface run at once on the calling thread, as no event loop is
        // needed here.
        o.toUi = [](std::function<void()> job) { job(); };
        s_client = std::make_unique<UnoSpreadsheetClient>(o);
        ASSERT_EQ(s_client->launch("/usr/bin/soffice"), 0);
        // A first start creates the profile and starts twice; a loaded machine is slow.
        const auto end = std::chrono::steady_clock::now() + 120s;
        // Each failed connection leaves s_system at zero or below, and the next attempt follows
        // until a positive handle comes back or 120 seconds have passed.
        while (s_system <= 0 && std::chrono::steady_clock::now() < end) {
            s_system = s_client->connectProgram();
        }
        // This has to precede the assertion, which returns from the function on failure.
        // TearDownTestSuite asks only a connected office to quit, so one that never answered is
        // ended here.
        if (s_system <= 0) s_client->endProgram();
        ASSERT_GT(s_system, 0) << s_client->lastError();
    }
    static void TearDownTestSuite() {
        // The office quits first, then the client goes, and the folder last, because the office's
        // profile lies inside it.
        if (s_system > 0) s_client->quit(s_system);
        s_client.reset();
        s_dir.reset();
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests never talk through a
    // missing conversation.
    void SetUp() override { ASSERT_GT(s_system, 0) << "no office"; }

    static std::string path(const std::string& name) { return (s_dir->path() / name).string(); }
    static int open(const std::string& name) {
        return s_client->openWorkbook(s_system, path(name), workbookFormatOf(name));
    }
    static int close(CloseAction action) { return s_client->closeWorkbook(s_system, action); }
    // A new workbook at `name`, with its workbook conversation.
    static SpreadsheetClient::Handle newWorkbook(const std::string& name) {
        // A failed creation gives -1, so a caller's single check for a positive handle covers both
        // creating and connecting.
        if (s_client->createWorkbook(s_system, path(name), workbookFormatOf(name)) != 0) return -1;
        return s_client->connectWorkbook(path(name));
    }
    static int write(SpreadsheetClient::Handle wb, CellAddress first,
                     const std::vector<SheetCell>& cells) {
        return s_client->writeCells(wb, first, cells);
    }

    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline std::unique_ptr<UnoSpreadsheetClient> s_client;
    static inline SpreadsheetClient::Handle s_system = 0;
};

// Each cell is checked twice: through the office while the workbook is open, then in the stored
// file. Dates and times travel as day counts with their text beside them: 14/12/2026 is day 46370,
// and 09:30:07 is 34207 of 86400 seconds.
TEST_F(UnoClientTest, cellsShowTheirTextAndKeepTheirTypeInBothForms) {
    using K = SheetCell::Kind;
    // A data row as the log writes it, and labels that a typing office would misread.
    const std::vector<SheetCell> row = {
        {K::Date, "14/12/2026", 46370.0, 0},
        {K::Time, "09:30:07", (9 * 3600 + 30 * 60 + 7) / 86400.0, 0},
        {K::Number, "5.0", 5.0, 1},
        {K::Number, "21.53", 21.53, 2},
        {K::Number, "-999.66", -999.66, 2},
        {K::Number, "7", 7.0, 0},
        SheetCell::label("=1+1"),
        SheetCell::label("12/01/2026"),
        SheetCell::label("1(A1234)"),
    };
    // Runs parallel to the row: entry i is the type expected in column i + 1. The three labels
    // must stay text although they look like a formula, a date and a bracketed number.
    const char* expectedType[] = {"date",   "time", "number", "number", "number",
                                  "number", "text", "text",   "text"};
    for (const char* name : {"typed.xlsx", "typed.xls"}) {
        SCOPED_TRACE(name);
        const SpreadsheetClient::Handle wb = newWorkbook(name);
        ASSERT_GT(wb, 0) << s_client->lastError();
        ASSERT_EQ(write(wb, {6, 1}, row), 0) << s_client->lastError();
        // The German office shows every cell exactly as written.
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            const std::optional<CellValue> v = s_client->readCell(wb, {6, column});
            ASSERT_TRUE(v) << column;
            EXPECT_EQ(v->text, row[i].text) << column;
            // Only a text cell may lack a number; dates and times carry one too.
            EXPECT_EQ(v->number.has_value(), row[i].kind != K::Text) << column;
        }
        // Saved, disconnected and closed in this order, so the file is complete and released by
        // the office before it is read from disk.
        ASSERT_EQ(s_client->save(s_system), 0) << s_client->lastError();
        ASSERT_EQ(s_client->disconnect(wb), 0);
        ASSERT_EQ(close(CloseAction::SaveChanges), 0);

        const Workbook book = Workbook::read(path(name));
        ASSERT_TRUE(book.error.empty()) << book.error;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            SCOPED_TRACE(column);
            EXPECT_EQ(book.type(6, column), expectedType[i]);
            if (row[i].kind == K::Number) {
                EXPECT_DOUBLE_EQ(std::stod(book.value(6, column)), row[i].value);
                // Two decimals give 0.00, one gives 0.0 and none gives 0. The format is only
                // searched for this part, so whatever else the office puts around it does not
                // matter.
                const std::string decimals =
                    row[i].decimals == 0 ? "0" : "0." + std::string(row[i].decimals, '0');
                EXPECT_NE(book.cells.at({6, column}).format.find(decimals), std::string::npos)
                    << book.cells.at({6, column}).format;
            } else {
                EXPECT_EQ(book.value(6, column), row[i].text);
            }
        }
        EXPECT_NE(book.cells.at({6, 1}).format.find("dd/mm/yyyy"), std::string::npos);
    }
}

// Row 1, column 3 is written first as a number and then as text; the text 120 is the same both
// times, and only the number tells the two apart.
TEST_F(UnoClientTest, theNextRowCellReadsAsANumberOrAsTheTextOfAnOlderWorkbook) {
    const SpreadsheetClient::Handle wb = newWorkbook("next.xls");
    ASSERT_GT(wb, 0) << s_client->lastError();
    ASSERT_EQ(write(wb, {1, 3}, {SheetCell{SheetCell::Kind::Number, "120", 120.0, 0}}), 0);
    std::optional<CellValue> v = s_client->readCell(wb, {1, 3});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "120");
    EXPECT_EQ(v->number, 120.0);
    // Overwriting the same cell with a label must also remove its numeric value, not just change
    // how it looks.
    ASSERT_EQ(write(wb, {1, 3}, {SheetCell::label("120")}), 0);
    v = s_client->readCell(wb, {1, 3});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "120");
    EXPECT_FALSE(v->number);
    // Cells outside the sheet are refused, and nothing of their row is written.
    for (const CellAddress outside :
         {CellAddress{0, 4}, CellAddress{6, 0}, CellAddress{kSheetMaxRow + 1, 1}}) {
        // Rows and columns count from 1, so row 0, column 0 and the row after the last are each
        // outside the sheet, for reading as well as writing.
        EXPECT_EQ(write(wb, outside, {SheetCell::label("?")}), -1);
        EXPECT_NE(s_client->lastError().find("not a cell"), std::string::npos);
        EXPECT_FALSE(s_client->readCell(wb, outside));
    }
    // The first cell fits in the last column and the second falls beyond it. The whole write is
    // refused, and the read that follows shows that the first cell stayed empty.
    EXPECT_EQ(write(wb, {6, kSheetMaxColumn}, {SheetCell::label("a"), SheetCell::label("b")}), -1);
    const std::optional<CellValue> lastColumn = s_client->readCell(wb, {6, kSheetMaxColumn});
    ASSERT_TRUE(lastColumn) << s_client->lastError();
    // An empty cell inside the sheet is a successful read with empty text, unlike a cell outside
    // it, which gives no value.
    EXPECT_EQ(lastColumn->text, "");
    s_client->disconnect(wb);
    ASSERT_EQ(close(CloseAction::DiscardChanges), 0);

    // A workbook written elsewhere, with 21.53 in a cell of no particular format: this
    // office shows it the German way, and the number still reads as a number.
    QProcess writer;
    writer.start("/usr/bin/python3",
                 {"-c",
                  "import openpyxl,sys\nwb=openpyxl.Workbook()\nwb.active['C1']=21.53\n"
                  "wb.save(sys.argv[1])",
                  QString::fromStdString(path("general.xlsx"))});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(open("general.xlsx"), 0) << s_client->lastError();
    const SpreadsheetClient::Handle other = s_client->connectWorkbook(path("general.xlsx"));
    ASSERT_GT(other, 0);
    v = s_client->readCell(other, {1, 3});
    ASSERT_TRUE(v);
    // The text follows the office's locale, with a decimal comma, while the number does not depend
    // on it. Code that needs the value must use the number.
    EXPECT_EQ(v->text, "21,53");
    EXPECT_EQ(v->number, 21.53);
    s_client->disconnect(other);
    ASSERT_EQ(close(CloseAction::DiscardChanges), 0);
}

// The quotes and brackets must be taken as part of the file name when creating, connecting and
// opening, not as the end of a name followed by further commands.
TEST_F(UnoClientTest, aNameWithQuotesAndBracketsIsOneWorkbook) {
    const std::string name = "x\")][QUIT()][OPEN(\"y.xls";
    SpreadsheetClient::Handle wb = newWorkbook(name);
    ASSERT_GT(wb, 0) << s_client->lastError();
    ASSERT_EQ(write(wb, {1, 1}, {SheetCell::label("odd")}), 0);
    s_client->disconnect(wb);
    ASSERT_EQ(close(CloseAction::SaveChanges), 0) << s_client->lastError();
    EXPECT_EQ(Workbook::read(path(name)).value(1, 1), "odd");
    // A file under this shorter name would mean the name had been cut at its quote.
    EXPECT_FALSE(std::filesystem::exists(path("x\")]")));

    ASSERT_EQ(open(name), 0) << s_client->lastError();
    wb = s_client->connectWorkbook(path(name));
    ASSERT_GT(wb, 0) << s_client->lastError();
    const std::optional<CellValue> read = s_client->readCell(wb, {1, 1});
    ASSERT_TRUE(read) << s_client->lastError();
    EXPECT_EQ(read->text, "odd");
    s_client->disconnect(wb);
    ASSERT_EQ(close(CloseAction::DiscardChanges), 0);
}

// Each unsuitable file must be refused with its own reason and must not be left open in the
// office.
TEST_F(UnoClientTest, workbooksThatMustNotBeWrittenAreRefused) {
    // A valid workbook for the cases that need one.
    ASSERT_GT(newWorkbook("valid.xls"), 0) << s_client->lastError();
    ASSERT_EQ(close(CloseAction::SaveChanges), 0);
    std::filesystem::copy_file(path("valid.xls"), path("readonly.xls"));
    chmod(path("readonly.xls").c_str(), 0444);
    std::filesystem::copy_file(path("valid.xls"), path("locked.xls"));
    // Plain tab-separated text under a workbook's name, so the refusal has to come from the
    // content.
    s_dir->write("text.xls", "Date\tValue\n14/12/2026\t21.5\n");
    std::filesystem::create_directory(path("folder.xls"));

    // Another program (here a second process) holds the lock an office takes on the files
    // it has open.
    QProcess holder;
    // Record locks belong to a process and never conflict within it, so the test's own process
    // could not stand in for the other program.
    holder.start("/usr/bin/python3",
                 {"-c",
                  "import fcntl,sys,time\nf=open(sys.argv[1],'r+')\nfcntl.lockf(f,fcntl.LOCK_EX)\n"
                  "print('locked',flush=True)\ntime.sleep(60)",
                  QString::fromStdString(path("locked.xls"))});
    // The script prints only once it holds the lock, so waiting for its output keeps the open
    // below from running too early.
    ASSERT_TRUE(holder.waitForReadyRead(20000));

    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {{"text.xls", "not a workbook"},
                          {"readonly.xls", "read-only"},
                          {"locked.xls", "in use by another program"},
                          {"folder.xls", "not a file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(open(c.name), -1);
        EXPECT_NE(s_client->lastError().find(c.reason), std::string::npos) << s_client->lastError();
        // A refused workbook cannot be connected to either, which shows that the office did not
        // open it despite the error.
        EXPECT_LT(s_client->connectWorkbook(path(c.name)), 0);
    }
    // The system drops a process's locks when it ends, so waiting for that end makes sure the lock
    // is gone. The same file then opens, which shows the lock was the only obstacle.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(open("locked.xls"), 0) << s_client->lastError();
    EXPECT_EQ(close(CloseAction::DiscardChanges), 0);
}

}  // namespace
}  // namespace tvx
