// Tools > SCADA server...: what the dialog refuses, what it writes to scada.conf (read back by
// Python's configparser), the server state it shows once applied (listening, or a port that
// another program holds), and the register map it exports (read back by Python's csv module).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSpinBox>
#include <filesystem>

#include "FakeMainView.h"
#include "IdleDataLog.h"
#include "MosquittoBroker.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/Application.h"
#include "model/DataLog.h"
#include "scada/ScadaServer.h"
#include "scada/widgets/ScadaDialog.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"

namespace tvx {
namespace {

// What /usr/bin/python3 prints for `script` run with `arguments`.
std::string python(const char* script, const QStringList& arguments) {
    QProcess p;
    // With "-c" Python takes the script text itself, and what follows lands in sys.argv from index
    // 1, which is where the scripts below look for their file path.
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    // EXPECT rather than ASSERT because the function returns a value; after a timeout it carries
    // on and returns whatever output has arrived.
    EXPECT_TRUE(p.waitForFinished(30000));
    // Error output is appended, so a Python traceback makes the caller's comparison fail and
    // appears in its message.
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
}

// Builds an application on scripted ports and dialogs, a server on top of it and the dialog under
// test, all sharing one temporary data folder. Members are constructed in declaration order and
// destroyed in reverse, so the dialog goes before the server it refers to, and the folder outlives
// both.
class ScadaDialogTest : public ::testing::Test {
  protected:
    ScadaDialogTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); }}, view),
          server(app.station(), app, dataLog) {
        app.InitApplication();
        // Built in the body, not the initializer list, so that InitApplication has run before the
        // dialog exists.
        dialog = std::make_unique<ScadaDialog>(server, data.folder());
    }
    // The destructor body runs before any member is destroyed, so the server shuts down while the
    // dialog and the application still exist.
    ~ScadaDialogTest() override { server.shutdown(); }

    template <typename W>
    W* field(const char* name) const {
        // The lookup needs both the object name and the widget type to match. A miss gives null
        // and only records a failure, so the name is logged before the caller dereferences the
        // pointer.
        W* w = dialog->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    test::FakeMainView view;
    Application app;
    test::IdleDataLog dataLog;
    ScadaServer server;
    std::unique_ptr<ScadaDialog> dialog;
};

TEST_F(ScadaDialogTest, refusesWhatCannotBeServedAndSavesAndStartsWhatCan) {
    dialog->show();
    field<QCheckBox>("scadaEnabled")->setChecked(true);
    struct Case {
        const char* bind;
        const char* allowed;
        const char* message;
    };
    // Each row breaks one rule: a host name or a prefix above 32 among the clients, a host name or
    // a range as listen address, and an empty client list.
    const Case cases[] = {
        {"0.0.0.0", "10.0.0.0/8, scada-host", "\"scada-host\" is not an address or a CIDR range."},
        {"0.0.0.0", "10.0.0.0/40", "\"10.0.0.0/40\" is not an address or a CIDR range."},
        {"station.plant", "127.0.0.1", "The listen address must be an IP address"},
        {"10.0.0.0/8", "127.0.0.1", "The listen address must be an IP address"},
        {"0.0.0.0", "", "Name at least one allowed client"},
    };
    for (const Case& c : cases) {
        field<QLineEdit>("scadaBind")->setText(QString::fromLatin1(c.bind));
        field<QLineEdit>("scadaAllowedClients")->setText(QString::fromLatin1(c.allowed));
        // OK closes the dialog when the input is accepted (see the end of this test), so a dialog
        // still visible afterwards means a refusal.
        field<QAbstractButton>("scadaOk")->click();
        EXPECT_TRUE(dialog->isVisible()) << c.bind << " " << c.allowed;
        EXPECT_TRUE(dialog->messageText().startsWith(QString::fromLatin1(c.message)))
            << dialog->messageText().toStdString();
        // Holds only because nothing has been saved yet; the accepted settings must come after
        // this loop.
        EXPECT_FALSE(std::filesystem::exists(data.path() / "scada.conf"));
    }
    EXPECT_EQ(server.state().text, "Off");

    const int port = test::freeLocalPort();
    field<QLineEdit>("scadaBind")->setText("127.0.0.1");
    field<QSpinBox>("scadaPort")->setValue(port);
    field<QSpinBox>("scadaUnitId")->setValue(17);
    field<QLineEdit>("scadaAllowedClients")->setText(" 127.0.0.1 ,10.20.0.0/16");
    field<QSpinBox>("scadaMaxClients")->setValue(3);
    field<QComboBox>("scadaWordOrder")->setCurrentIndex(1);
    field<QCheckBox>("scadaAllowWrites")->setChecked(true);
    field<QAbstractButton>("scadaApply")->click();
    // The last refused case left its message in the dialog, so an empty text also shows that a
    // successful Apply clears it.
    EXPECT_TRUE(dialog->messageText().isEmpty()) << dialog->messageText().toStdString();

    const std::string read = python(
        "import configparser,sys\n"
        "c=configparser.ConfigParser(); c.read(sys.argv[1]); m=c['modbus']\n"
        "print(m['enabled'], m['bind'], m['port'], m['unit_id'], m['allowed_clients'], "
        "m['max_clients'], m['word_order'], m['allow_writes'], sep='|')\n",
        {QString::fromStdString((data.path() / "scada.conf").string())});
    // configparser returns plain strings, so spelling counts: the checked boxes must read "true"
    // and word order index 1 must read "little".
    EXPECT_EQ(read, "true|127.0.0.1|" + std::to_string(port) +
                        "|17|127.0.0.1, 10.20.0.0/16|3|little|true\n");
    EXPECT_TRUE(server.state().listening);
    EXPECT_EQ(server.port(), port);
    auto* state = field<QLabel>("scadaState");
    const QString listening = QStringLiteral("Listening on 127.0.0.1:%1").arg(port);
    // The server's state is read directly after the click, but the label is polled, so it may
    // catch up a little later.
    EXPECT_TRUE(test::waitFor([&] { return state->text() == listening; }));
    EXPECT_EQ(state->accessibleName(), QStringLiteral("Server state: ") + listening);
    EXPECT_EQ(field<QLabel>("scadaLastRefusal")->accessibleName(),
              QStringLiteral("Last refusal: None"));

    // Applying the same again keeps the server as it is; turning it off stops it.
    field<QCheckBox>("scadaEnabled")->setChecked(false);
    field<QAbstractButton>("scadaOk")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(server.state().listening);
    // Loads the file again from the folder, which shows that switching off was saved and not just
    // applied to the running server.
    EXPECT_EQ(ScadaConfig::load(data.folder()).enabled, false);
}

TEST_F(ScadaDialogTest, aPortInUseIsShownAndSaidEachTimeItIsApplied) {
    // Another program holds the port.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialized, so sin_port is 0 and bind lets the kernel pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The holder must be listening, not just bound: on Linux that makes a second bind to the same
    // address and port fail even with SO_REUSEADDR.
    ASSERT_EQ(::listen(holder, 1), 0);
    // getsockname reads this as the buffer size and fills in the port the kernel chose, in network
    // byte order, hence ntohs.
    socklen_t length = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    const int port = ntohs(a.sin_port);

    dialog->show();
    field<QCheckBox>("scadaEnabled")->setChecked(true);
    field<QLineEdit>("scadaBind")->setText("127.0.0.1");
    field<QSpinBox>("scadaPort")->setValue(port);
    field<QAbstractButton>("scadaApply")->click();
    const std::string expected = "Not listening on 127.0.0.1:" + std::to_string(port) +
                                 ": address already in use; trying again every 10 s";
    // The holder stays open until the end of the test, so a retry cannot succeed and change this
    // text.
    EXPECT_EQ(server.state().text, expected);
    EXPECT_FALSE(server.state().listening);
    EXPECT_TRUE(test::waitFor(
        [&] { return field<QLabel>("scadaState")->text().toStdString() == expected; }));
    field<QAbstractButton>("scadaApply")->click();  // asked again: said again
    const std::string line = "SCADA server cannot listen on 127.0.0.1:" + std::to_string(port) +
                             ": address already in use; trying again every 10 s";
    std::size_t lines = 0;
    // Counts occurrences by resuming the search one character after each match; the loop ends when
    // find returns npos. Two clicks on Apply must give two lines.
    for (auto at = view.eventLogBox.find(line); at != std::string::npos;
         at = view.eventLogBox.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << view.eventLogBox;
    ::close(holder);
}

TEST_F(ScadaDialogTest, exportedRegisterMapIsACsvOfEveryPoint) {
    const QString path = QString::fromStdString((data.path() / "map.csv").string());
    // The export works from a dialog that was never shown and with no settings applied in this
    // test.
    ASSERT_TRUE(dialog->exportRegisterMap(path));
    // DictReader takes the first line as column names, so len(rows) counts points without the
    // header. If no input register had address 304, the [0] would raise an IndexError, and its
    // traceback would end up in the compared text.
    const std::string read = python(
        "import csv,sys\n"
        "rows=list(csv.DictReader(open(sys.argv[1], newline='')))\n"
        "print(len(rows), rows[0]['address'], rows[0]['table'], rows[0]['type'], "
        "rows[0]['channel'])\n"
        "print([r['description'] for r in rows if r['table']=='input register' and "
        "r['address']=='304'][0])\n"
        "print(sorted({r['table'] for r in rows}))\n",
        {path});
    // The description at 304 contains commas, so getting it back whole also checks that the field
    // is quoted properly in the CSV.
    EXPECT_EQ(read,
              "587 0 input register float32 1\n"
              "CH 5 state (0 normal, 1 high alarm, 2 low alarm, 3 sensor fault, 4 no reading yet, "
              "5 no such channel)\n"
              "['coil', 'discrete input', 'input register']\n");

    // The parent folder does not exist, so the file cannot be opened; the export must return false
    // and explain itself in the dialog's message.
    EXPECT_FALSE(dialog->exportRegisterMap(
        QString::fromStdString((data.path() / "missing-folder" / "map.csv").string())));
    EXPECT_TRUE(dialog->messageText().startsWith("The register map could not be written"))
        << dialog->messageText().toStdString();
}

}  // namespace
}  // namespace tvx
