// The conversation with a real LibreOffice Calc, headless, in a German locale: what the
// cells hold when the files are read back by openpyxl and xlrd, the next-row cell, both
// letter pairs, and the workbooks that must not be opened. One office serves these tests.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>
#include <memory>

#include "TempDir.h"
#include "OfficeSupport.h"
#include "model/SheetAddress.h"
#include "office/UnoSpreadsheetClient.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::Workbook;

class UnoClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<test::TempDir>();
        UnoSpreadsheetClient::Options o;
        o.profileFolder = [] { return (s_dir->path() / "german-profile").string(); };
        o.headless = true;
        o.locale = "de-DE";
        o.toUi = [](std::function<void()> job) { job(); };
        s_client = std::make_unique<UnoSpreadsheetClient>(o);
        ASSERT_EQ(s_client->launch("/usr/bin/soffice"), 0);
        // A first start creates the profile and starts twice; a loaded machine is slow.
        const auto end = std::chrono::steady_clock::now() + 120s;
        while (s_system <= 0 && std::chrono::steady_clock::now() < end) {
            s_system = s_client->connect("excel", "system");
        }
        if (s_system <= 0) s_client->endProgram();
        ASSERT_GT(s_system, 0) << s_client->lastError();
    }
    static void TearDownTestSuite() {
        if (s_system > 0) s_client->execute(s_system, "[QUIT()]", 0ms);
        s_client.reset();
        s_dir.reset();
    }
    void SetUp() override { ASSERT_GT(s_system, 0) << "no office"; }

    static std::string path(const std::string& name) { return (s_dir->path() / name).string(); }
    static int command(const std::string& name, const std::string& argument = {}) {
        return s_client->execute(
            s_system, argument.empty() ? "[" + name + "()]" : sheetCommand(name, argument), 0ms);
    }
    // A new workbook at `name`, with its workbook conversation.
    static SpreadsheetClient::Handle newWorkbook(const std::string& name) {
        if (command("SAVE.AS", path(name)) != 0) return -1;
        return s_client->connect("excel", path(name));
    }
    static int poke(SpreadsheetClient::Handle wb, std::vector<ItemWrite> cells) {
        return s_client->poke(wb, cells, 1000ms);
    }

    static inline std::unique_ptr<test::TempDir> s_dir;
    static inline std::unique_ptr<UnoSpreadsheetClient> s_client;
    static inline SpreadsheetClient::Handle s_system = 0;
};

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
    const char* expectedType[] = {"date",   "time", "number", "number", "number",
                                  "number", "text", "text",   "text"};
    for (const char* name : {"typed.xlsx", "typed.xls"}) {
        SCOPED_TRACE(name);
        const SpreadsheetClient::Handle wb = newWorkbook(name);
        ASSERT_GT(wb, 0) << s_client->lastError();
        std::vector<ItemWrite> cells;
        for (std::size_t i = 0; i < row.size(); ++i) {
            cells.push_back({cellItem('R', 6, 'C', static_cast<int>(i) + 1), row[i]});
        }
        ASSERT_EQ(poke(wb, cells), 0) << s_client->lastError();
        // The German office shows every cell exactly as written.
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::optional<ItemValue> v = s_client->read(wb, cells[i].item, 1000ms);
            ASSERT_TRUE(v) << cells[i].item;
            EXPECT_EQ(v->text, row[i].text) << cells[i].item;
            EXPECT_EQ(v->number.has_value(), row[i].kind != K::Text) << cells[i].item;
        }
        ASSERT_EQ(command("SAVE"), 0) << s_client->lastError();
        ASSERT_EQ(s_client->disconnect(wb), 0);
        ASSERT_EQ(command("CLOSE", "1"), 0);

        const Workbook book = Workbook::read(path(name));
        ASSERT_TRUE(book.error.empty()) << book.error;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const int column = static_cast<int>(i) + 1;
            SCOPED_TRACE(column);
            EXPECT_EQ(book.type(6, column), expectedType[i]);
            if (row[i].kind == K::Number) {
                EXPECT_DOUBLE_EQ(std::stod(book.value(6, column)), row[i].value);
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

TEST_F(UnoClientTest, theNextRowCellReadsAsANumberOrAsTheTextOfAnOlderWorkbook) {
    const SpreadsheetClient::Handle wb = newWorkbook("next.xls");
    ASSERT_GT(wb, 0) << s_client->lastError();
    ASSERT_EQ(poke(wb, {{"R1C3", SheetCell{SheetCell::Kind::Number, "120", 120.0, 0}}}), 0);
    std::optional<ItemValue> v = s_client->read(wb, "R1C3", 5000ms);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "120");
    EXPECT_EQ(v->number, 120.0);
    ASSERT_EQ(poke(wb, {{"R1C3", SheetCell::label("120")}}), 0);
    v = s_client->read(wb, "R1C3", 5000ms);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "120");
    EXPECT_FALSE(v->number);
    // The French letters name the same cells.
    ASSERT_EQ(poke(wb, {{"L6C4", SheetCell::label("fr")}}), 0);
    EXPECT_EQ(s_client->read(wb, "R6C4", 1000ms)->text, "fr");
    EXPECT_EQ(poke(wb, {{"X6C4", SheetCell::label("?")}}), -1);
    s_client->disconnect(wb);
    ASSERT_EQ(command("CLOSE", "0"), 0);

    // A workbook written elsewhere, with 21.53 in a cell of no particular format: this
    // office shows it the German way, and the number still reads as a number.
    QProcess writer;
    writer.start("/usr/bin/python3",
                 {"-c",
                  "import openpyxl,sys\nwb=openpyxl.Workbook()\nwb.active['C1']=21.53\n"
                  "wb.save(sys.argv[1])",
                  QString::fromStdString(path("general.xlsx"))});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(command("OPEN", path("general.xlsx")), 0) << s_client->lastError();
    const SpreadsheetClient::Handle other = s_client->connect("excel", path("general.xlsx"));
    ASSERT_GT(other, 0);
    v = s_client->read(other, "R1C3", 5000ms);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "21,53");
    EXPECT_EQ(v->number, 21.53);
    s_client->disconnect(other);
    ASSERT_EQ(command("CLOSE", "0"), 0);
}

TEST_F(UnoClientTest, workbooksThatMustNotBeWrittenAreRefused) {
    // A valid workbook for the cases that need one.
    ASSERT_GT(newWorkbook("valid.xls"), 0) << s_client->lastError();
    ASSERT_EQ(command("CLOSE", "1"), 0);
    std::filesystem::copy_file(path("valid.xls"), path("readonly.xls"));
    chmod(path("readonly.xls").c_str(), 0444);
    std::filesystem::copy_file(path("valid.xls"), path("locked.xls"));
    s_dir->write("text.xls", "Date\tValue\n14/12/2026\t21.5\n");
    std::filesystem::create_directory(path("folder.xls"));

    // Another program (here a second process) holds the lock an office takes on the files
    // it has open.
    QProcess holder;
    holder.start("/usr/bin/python3",
                 {"-c",
                  "import fcntl,sys,time\nf=open(sys.argv[1],'r+')\nfcntl.lockf(f,fcntl.LOCK_EX)\n"
                  "print('locked',flush=True)\ntime.sleep(60)",
                  QString::fromStdString(path("locked.xls"))});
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
        EXPECT_EQ(command("OPEN", path(c.name)), -1);
        EXPECT_NE(s_client->lastError().find(c.reason), std::string::npos) << s_client->lastError();
        EXPECT_LT(s_client->connect("excel", path(c.name)), 0);
    }
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(command("OPEN", path("locked.xls")), 0) << s_client->lastError();
    EXPECT_EQ(command("CLOSE", "0"), 0);
}

}  // namespace
}  // namespace tvx
