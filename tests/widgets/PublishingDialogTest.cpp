// Tools > Publishing...: what the dialog refuses, what it writes to publishing.conf and to
// the secret store (and never to a file), what it says when no secret store is there, the
// connection state it shows, and the accessible names of its controls.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeMainView.h"
#include "MosquittoBroker.h"
#include "TempDir.h"
#include "WaitFor.h"
#include "app/Application.h"
#include "testkit/ScriptedDialogs.h"
#include "testkit/ScriptedPortProvider.h"
#include "testkit/VirtualClock.h"
#include "publish/KeychainSecretStore.h"
#include "publish/StationPublisher.h"
#include "publish/widgets/PublishingDialog.h"

namespace tvx {
namespace {

// A secret store that answers at once, as told.
class FakeSecretStore final : public SecretStore {
  public:
    // The callback runs before this returns, so tests using this fake need no wait. An unknown key
    // gives nullopt together with whatever failure holds; with failure empty that means "nothing
    // stored", not an error.
    void read(const std::string& key, ReadDone done) override {
        const auto it = secrets.find(key);
        done(it == secrets.end() ? std::nullopt : std::optional(it->second), failure);
    }
    // With failure set, nothing is kept and the text goes to the callback, so a test can see both
    // the missing entry and the reason reported.
    void write(const std::string& key, const std::string& secret, WriteDone done) override {
        if (failure.empty()) secrets[key] = secret;
        done(failure);
    }
    void remove(const std::string& key, WriteDone done) override {
        secrets.erase(key);
        done(failure);
    }
    std::map<std::string, std::string> secrets;
    std::string failure;  // empty: every operation succeeds
};

// Each test gets a fresh data folder, a started application and a dialog built over a publisher
// that shares the fake secret store with it. Tests work on the dialog's controls by object name
// and then look at the folder, the store, the publisher and the event log.
class PublishingDialogTest : public ::testing::Test {
  protected:
    // The dialog is built in the body, not in the initializer list, so that it comes after
    // InitApplication.
    PublishingDialogTest()
        : app(Platform{clock, ports, dialogs, cursor, [this] { return data.folder(); }}, view),
          publisher(app.station(), ports, clock, secrets) {
        app.InitApplication();
        dialog = std::make_unique<PublishingDialog>(publisher, secrets, data.folder());
    }

    template <typename W>
    W* field(const char* name) const {
        // The lookup needs both the object name and the type to match, so a control renamed in the
        // dialog shows up here as a failure that prints the name. W may be a base class: click()
        // finds push buttons and check boxes alike as QAbstractButton.
        W* w = dialog->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char* name) const { field<QAbstractButton>(name)->click(); }

    // Every file under the data folder, as bytes.
    std::string everyFile() const {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(data.path())) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            // The stream is new for each file: inserting the buffer of an empty file sets failbit,
            // which in a shared stream would make the later files read as empty and hide a leaked
            // password.
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    // The declaration order matters, since members are constructed from top to bottom: app takes
    // the clock, ports, dialogs, cursor, folder and view, and publisher takes app's station and
    // the secrets. Destruction runs the other way, so the dialog goes first, while the publisher
    // and the store it was given still exist.
    test::TempDir data;
    VirtualClock clock;
    ScriptedPortProvider ports;
    ScriptedDialogs dialogs;
    NoBusyCursor cursor;
    test::FakeMainView view;
    Application app;
    FakeSecretStore secrets;
    StationPublisher publisher;
    std::unique_ptr<PublishingDialog> dialog;
};

TEST_F(PublishingDialogTest, refusesStationNamesAndPrefixesThatWouldMakeInvalidTopics) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"termivox", "hall+2", "The station name must not contain '+' or '#'"},
        {"termivox", "#", "The station name must not contain '+' or '#'"},
        {"termivox", "", "The station name must not be empty."},
        {"plant//termivox", "hall-2", "The topic prefix must not start or end with '/'"},
        {"/termivox", "hall-2", "The topic prefix must not start or end with '/'"},
        {"", "hall-2", "The topic prefix must not be empty."},
    };
    dialog->show();
    // Both fields are set in every round, so no case depends on the one before. The message must
    // be there as soon as the text changes, and still be there after OK, which must neither close
    // the dialog nor create the file.
    for (const auto& [prefix, station, message] : cases) {
        SCOPED_TRACE(std::string(prefix) + " | " + station);
        field<QLineEdit>("topicPrefix")->setText(QString::fromUtf8(prefix));
        field<QLineEdit>("stationName")->setText(QString::fromUtf8(station));
        // Only the beginning is compared, so "plant//termivox", with its doubled slash inside, and
        // "/termivox", with a leading one, can share one expected text.
        EXPECT_TRUE(dialog->messageText().startsWith(QString::fromUtf8(message)))
            << dialog->messageText().toStdString();
        click("publishingOk");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->messageText().startsWith(QString::fromUtf8(message)));
        EXPECT_FALSE(std::filesystem::exists(data.path() / kPublishingFileName));
    }
    // Valid input has to clear the last refusal. A single slash inside the prefix is allowed:
    // "plant/north" and "hall-2" give topics under "plant/north/hall-2/".
    field<QLineEdit>("topicPrefix")->setText("plant/north");
    field<QLineEdit>("stationName")->setText("hall-2");
    EXPECT_TRUE(dialog->messageText().isEmpty());
    EXPECT_TRUE(field<QLabel>("topicPreview")->text().startsWith("plant/north/hall-2/"));
}

TEST_F(PublishingDialogTest, savesTheSettingsToTheFileAndThePasswordOnlyToTheSecretStore) {
    const std::string password = "Tr4nsf0rmer!pw";
    dialog->show();
    field<QLineEdit>("brokerHost")->setText("broker.plant.example");
    field<QSpinBox>("brokerPort")->setValue(1884);
    field<QLineEdit>("brokerUsername")->setText("station12");
    field<QLineEdit>("brokerPassword")->setText(QString::fromStdString(password));
    field<QLineEdit>("stationName")->setText("hall-2");
    field<QDoubleSpinBox>("publishInterval")->setValue(2.5);
    click("publishingOk");

    EXPECT_FALSE(dialog->isVisible());
    const std::string file = data.read(kPublishingFileName);
    // enabled and topic_prefix were not touched above, so their lines show that untouched settings
    // are written too. Each line is searched for on its own; their order in the file is not
    // checked.
    for (const char* line :
         {"[mqtt]", "enabled=false", "host=broker.plant.example", "port=1884", "station=hall-2",
          "interval=2.5", "topic_prefix=termivox", "username=station12"}) {
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
    }
    // The key is made of the user name, host and port entered above, so a change to any of them
    // leads to another entry. at() throws when the entry is missing, which fails the test.
    EXPECT_EQ(secrets.secrets.at("mqtt:station12@broker.plant.example:1884"), password);
    EXPECT_EQ(everyFile().find(password), std::string::npos);
    EXPECT_EQ(view.eventLogBox.find(password), std::string::npos);
    EXPECT_EQ(publisher.config().station, "hall-2");
    // After OK the hidden dialog no longer holds the password.
    EXPECT_TRUE(field<QLineEdit>("brokerPassword")->text().isEmpty());
}

TEST_F(PublishingDialogTest, openingAndConfirmingKeepsTheStoredIntervalExactly) {
    // Intervals a hand-edited or earlier file may hold: whatever the dialog shows, OK
    // without a change writes back the same value.
    const std::pair<double, const char*> cases[] = {
        {0.1, "0.1 s"},
        {0.25, "0.25 s"},
        {0.125, "0.125 s"},
        {0.15, "0.15 s"},
        {1.0, "1.0 s"},
        {2.75, "2.75 s"},
        {0.1 + 0.2, "0.30000000000000004 s"},
        {1.0 / 3.0, "0.3333333333333333 s"},
        {59.999, "59.999 s"},
        {3599.95, "3599.95 s"},
        {3600.0, "3600.0 s"},
    };
    for (const auto& [stored, shown] : cases) {
        SCOPED_TRACE(shown);
        PublishingConfig config = PublishingConfig::defaults();
        config.interval = stored;
        // The file has to be written before the dialog is built, because the publisher is not told
        // the new value here; it gets it only through OK.
        ASSERT_TRUE(config.save(data.folder()));
        dialog = std::make_unique<PublishingDialog>(publisher, secrets, data.folder());
        dialog->show();
        // Looked up again in each round, since the previous dialog and its controls are gone.
        auto* interval = field<QDoubleSpinBox>("publishInterval");
        EXPECT_EQ(interval->text().toStdString(), shown);
        click("publishingOk");
        EXPECT_FALSE(dialog->isVisible());
        // Compared exactly, not within a tolerance: 0.1 + 0.2 must come back as
        // 0.30000000000000004 and not as 0.3. This reads the value back from disk, the next line
        // the one the publisher holds.
        EXPECT_EQ(PublishingConfig::load(data.folder()).interval, stored);
        EXPECT_EQ(publisher.config().interval, stored);
    }
}

TEST_F(PublishingDialogTest, stepsOfTheIntervalLandOnWholeDecimals) {
    // Up and down by 0.1 s from a value with more decimals keeps them, without binary noise.
    const std::tuple<double, int, double, const char*> cases[] = {
        {0.2, 1, 0.3, "0.3 s"},
        {0.25, 1, 0.35, "0.35 s"},
        {0.7, -3, 0.4, "0.4 s"},
        {1.005, 2, 1.205, "1.205 s"},
        {0.15, -1, 0.1, "0.1 s"},  // the smallest interval
        {3599.95, 1, 3600.0, "3600.0 s"},
    };
    dialog->show();
    auto* interval = field<QDoubleSpinBox>("publishInterval");
    for (const auto& [from, steps, to, shown] : cases) {
        SCOPED_TRACE(std::to_string(from) + " by " + std::to_string(steps));
        interval->setValue(from);
        interval->stepBy(steps);
        EXPECT_EQ(interval->value(), to);
        EXPECT_EQ(interval->text().toStdString(), shown);
    }
}

TEST_F(PublishingDialogTest, saysClearlyWhenThePasswordCannotBeStored) {
    secrets.failure = "no desktop secret store is available";
    dialog->show();
    field<QLineEdit>("brokerUsername")->setText("station12");
    field<QLineEdit>("brokerPassword")->setText("secret-123");
    // Apply, unlike OK, leaves the dialog open, so the message can be read. The store's failure
    // text appears inside it word for word.
    click("publishingApply");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(
        dialog->messageText().toStdString(),
        "The password was not stored: no desktop secret store is available. It is used until the "
        "program ends.");
    EXPECT_EQ(everyFile().find("secret-123"), std::string::npos);
}

TEST_F(PublishingDialogTest, theDesktopSecretStoreMissingIsAnErrorNotAFile) {
    // No D-Bus session: QtKeychain has no store to talk to.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // This is the real store, not the fixture's fake; it answers later through its callback, hence
    // the waits.
    KeychainSecretStore store("TermivoxTest");
    std::optional<std::string> error;
    store.write("k", "secret-456", [&](std::string e) { error = std::move(e); });
    ASSERT_TRUE(test::waitFor([&] { return error.has_value(); }, 20000));
    EXPECT_NE(error->find("secret store"), std::string::npos) << *error;
    // A flag of its own marks the answer, because an absent secret is itself a valid result. The
    // secret starts as "unset" so that finding it empty proves the callback cleared it.
    bool answered = false;
    std::optional<std::string> secret{"unset"};
    std::string readError;
    store.read("k", [&](std::optional<std::string> s, std::string e) {
        answered = true;
        secret = std::move(s);
        readError = std::move(e);
    });
    ASSERT_TRUE(test::waitFor([&] { return answered; }, 20000));
    EXPECT_FALSE(secret.has_value());
    EXPECT_FALSE(readError.empty());
    // qgetenv gives an empty array for a variable that was not set; in that case it is removed
    // again rather than set to an empty text.
    if (saved.isEmpty()) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    } else {
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

TEST_F(PublishingDialogTest, showsTheConnectionStateAndWhyItIsDown) {
    dialog->show();
    EXPECT_EQ(field<QLabel>("connectionState")->text(), "Off");
    EXPECT_EQ(field<QLabel>("connectionState")->accessibleName(), "Connection state: Off");
    field<QCheckBox>("publishingEnabled")->setChecked(true);
    field<QLineEdit>("brokerHost")->setText("127.0.0.1");
    field<QSpinBox>("brokerPort")->setValue(test::freeLocalPort());  // nothing listens there
    click("publishingApply");
    // The connection attempt ends some time after Apply, so the label is polled. Its middle part
    // is left unchecked; only the state at the start and the reason at the end count.
    ASSERT_TRUE(test::waitFor(
        [&] { return field<QLabel>("connectionState")->text().startsWith("Retrying in"); }));
    EXPECT_TRUE(field<QLabel>("connectionState")->text().endsWith("Connection refused"))
        << field<QLabel>("connectionState")->text().toStdString();
    // The event lines about the connection wait for it.
    EXPECT_TRUE(field<QLabel>("messageQueue")->text().contains(" waiting, 0 dropped"));
    // Together with the line above: at least one message is queued and none is lost. A count such
    // as 10 passes, as only a leading "0 waiting" is refused.
    EXPECT_FALSE(field<QLabel>("messageQueue")->text().startsWith("0 waiting"));
}

TEST_F(PublishingDialogTest, everyControlHasAnAccessibleName) {
    dialog->show();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        // Every control a user reaches, and every label that shows a value (they take focus).
        if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(dialog.get())) continue;
        // A spin box contains a line edit that takes focus as well; the name is required on the
        // spin box, which this loop also visits.
        if (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) continue;  // the box's own editor
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

}  // namespace
}  // namespace tvx
