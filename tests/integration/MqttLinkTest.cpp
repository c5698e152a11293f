// The station's link to a real Mosquitto broker: alarm and event messages kept across a
// broker restart, and what the connection state says when the broker cannot be reached,
// refuses the password or shows a certificate of another authority.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "SilentListener.h"
#include "TempDir.h"
#include "publish/MqttLink.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::MosquittoBroker;
using test::MqttSubscriber;
using test::ReceivedMessage;

LinkSettings linkTo(int port) {
    LinkSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.clientId = "link-test";
    s.statusTopic = "st/status";
    s.firstRetry = 200ms;
    s.maxRetry = 400ms;
    return s;
}

// Waits until the link's state satisfies `condition`.
template <typename Condition>
bool waitForState(const MqttLink& link, Condition condition,
                  std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition(link.state())) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One more look after the limit counts a state that was reached during the last sleep.
    return condition(link.state());
}

// The payload is the number itself, so a subscriber's messages show which alarms came and in which
// order.
OutgoingMessage alarm(int n) {
    return {"st/alarm", std::to_string(n)};
}

TEST(MqttLinkTest, alarmsQueuedWhileTheBrokerRestartsArriveAfterwardsInOrder) {
    test::TempDir dir;
    MosquittoBroker::Options persistent;
    // The subscriber's session and subscription have to survive the restart, otherwise it would
    // miss what arrives before it subscribes again.
    persistent.persistence = true;
    MosquittoBroker broker(dir.path(), persistent);
    ASSERT_TRUE(broker.start()) << broker.log();
    MqttSubscriber subscriber(broker.port(), "st/#", true, "alarm-watcher");
    ASSERT_TRUE(subscriber.waitSubscribed());

    MqttLink link;
    link.start(linkTo(broker.port()));
    for (int n = 1; n <= 5; ++n) link.publishReliable(alarm(n));
    // Acknowledged, so none of them is sent again.
    ASSERT_TRUE(waitForState(link, [](const LinkState& s) { return s.delivered == 5; }));

    // The link must have noticed the loss before more alarms are handed in, so that none of them
    // goes out on the dying connection and the counts below are exact.
    broker.stop(SIGTERM);
    ASSERT_TRUE(
        waitForState(link, [](const LinkState& s) { return s.status == LinkStatus::Retrying; }));
    for (int n = 6; n <= 300; ++n) link.publishReliable(alarm(n));
    link.publishReadings({{"st/channel/1", "{}"}});  // readings are not kept
    // One snapshot, so the three numbers belong to the same moment. Alarms 6 to 300 are 295
    // waiting messages, as 1 to 5 were acknowledged before.
    const LinkState offline = link.state();
    EXPECT_EQ(offline.queued, 295u);
    EXPECT_EQ(offline.dropped, 0u);
    EXPECT_GE(offline.readingsDropped, 1u);

    ASSERT_TRUE(broker.start()) << broker.log();
    // Alarm 300 was handed in last, so with the order kept its arrival means that the others are
    // there.
    ASSERT_TRUE(subscriber.waitFor(
        [](const auto& all) {
            return std::any_of(all.begin(), all.end(), [](const ReceivedMessage& m) {
                return m.topic == "st/alarm" && m.payload == "300";
            });
        },
        30s))
        << test::countOn(subscriber.messages(), "st/alarm") << " alarms arrived";
    std::vector<int> got;
    for (const ReceivedMessage& m : subscriber.on("st/alarm")) got.push_back(std::stoi(m.payload));
    // The broker may give its persistent subscriber 1..5 once more (they were on their
    // way to it when it stopped); from the station, each alarm came once and in order.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 5), (std::vector<int>{1, 2, 3, 4, 5}));
    std::vector<int> after;
    // Repeats of 1 to 5 are dropped: 1..5, 1..5, 6..300 leaves 6..300. A repeat or a gap from 6 on
    // stays visible and fails the comparison.
    std::copy_if(got.begin() + 5, got.end(), std::back_inserter(after),
                 [](int n) { return n > 5; });
    std::vector<int> expected;
    for (int n = 6; n <= 300; ++n) expected.push_back(n);
    EXPECT_EQ(after, expected);
    // The subscriber can see the last alarm before the link has its acknowledgement, so this is
    // waited for too. The total is 5 from before the restart and 295 after it.
    EXPECT_TRUE(
        waitForState(link, [](const LinkState& s) { return s.queued == 0 && s.delivered == 300; }));
    EXPECT_EQ(subscriber.on("st/channel/1").size(), 0u);
    // One connection before the restart and one after it; the attempts in between that failed do
    // not count.
    EXPECT_EQ(link.state().connections, 2u);
}

TEST(MqttLinkTest, anOrderlyStopSaysOfflineAfterTheQueuedMessages) {
    test::TempDir dir;
    MosquittoBroker broker(dir.path());
    ASSERT_TRUE(broker.start()) << broker.log();
    MqttSubscriber subscriber(broker.port(), "st/#");
    ASSERT_TRUE(subscriber.waitSubscribed());

    MqttLink link;
    link.start(linkTo(broker.port()));
    // The first status message shows that the link is up. Stopping earlier could end it before it
    // ever connected.
    ASSERT_TRUE(
        subscriber.waitFor([](const auto& m) { return test::countOn(m, "st/status") == 1; }, 10s));
    // The stop follows at once, so part of the 50 events may still be queued when it begins; they
    // have to go out before the offline message.
    for (int n = 1; n <= 50; ++n) link.publishReliable({"st/event", std::to_string(n)});
    link.stop(5s);

    ASSERT_TRUE(
        subscriber.waitFor([](const auto& m) { return test::countOn(m, "st/status") == 2; }, 10s));
    const auto all = subscriber.messages();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().topic, "st/status");
    EXPECT_EQ(all.back().payload, "offline");
    EXPECT_EQ(test::countOn(all, "st/event"), 50);
    // A newcomer finds "offline" retained.
    MqttSubscriber newcomer(broker.port(), "st/status");
    ASSERT_TRUE(newcomer.waitFor([](const auto& m) { return !m.empty(); }, 10s));
    EXPECT_EQ(newcomer.messages().front().payload, "offline");
    // A broker sets this flag when it sends a stored message to a new subscription, so it shows
    // that "offline" was kept and not just passed on.
    EXPECT_TRUE(newcomer.messages().front().retained);
}

// Certificates for the TLS cases, made once with openssl: a CA, a broker certificate it
// signed for localhost and 127.0.0.1, and an unrelated CA.
class MqttLinkStateTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = new test::TempDir;
        const std::string d = s_dir->folder();
        // A TLS client compares the host it connects to with these names; both spellings that the
        // tests use are listed.
        std::ofstream(d + "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        // The order matters: the broker's request and the CA have to exist before the third step
        // signs one with the other.
        const std::vector<std::vector<std::string>> steps = {
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.crt", "-days", "2", "-subj",
             "/CN=Plant test CA"},
            {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", d + "broker.key", "-out", d + "broker.csr", "-subj",
             "/CN=localhost"},
            {"openssl", "x509", "-req", "-in", d + "broker.csr", "-CA", d + "ca.crt", "-CAkey",
             d + "ca.key", "-CAcreateserial", "-out", d + "broker.crt", "-days", "2", "-extfile",
             d + "ext.cnf"},
            {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", d + "other.key", "-out", d + "other.crt", "-days", "2", "-subj",
             "/CN=Another CA"},
            {"mosquitto_passwd", "-b", "-c", d + "passwords", "station", "right"},
        };
        // After a failed step the rest are skipped, since later ones need earlier files. s_ready
        // stays false, and each test of the suite checks it first.
        for (const auto& step : steps) s_ready = s_ready && test::runProgram(step);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // A pointer, so that the folder is made when the suite starts and removed when it ends, rather
    // than at the start and end of the program.
    static inline test::TempDir* s_dir = nullptr;
    static inline bool s_ready = true;
};

struct StateCase {
    const char* name;
    bool broker;
    bool tls;
    bool passwords;
    const char* caFile;  // relative to the certificate folder
    const char* username;
    // A null pointer leaves the password of the link's settings unset.
    const char* password;
    LinkStatus expected;
    const char* reasonPart;
};

TEST_F(MqttLinkStateTest, connectionStateTellsWhyTheLinkIsDown) {
    ASSERT_TRUE(s_ready) << "openssl or mosquitto_passwd failed";
    const std::string d = s_dir->folder();
    const StateCase cases[] = {
        {"no broker", false, false, false, "", "", nullptr, LinkStatus::Retrying,
         "Connection refused"},
        {"wrong password", true, false, true, "", "station", "wrong", LinkStatus::Retrying,
         "not authorised"},
        {"right password", true, false, true, "", "station", "right", LinkStatus::Connected, ""},
        {"unrelated CA", true, true, false, "other.crt", "", nullptr, LinkStatus::Retrying,
         "certificate verify failed"},
        {"missing CA file", true, true, false, "missing.crt", "", nullptr, LinkStatus::Retrying,
         "cannot be read"},
        {"signing CA", true, true, false, "ca.crt", "", nullptr, LinkStatus::Connected, ""},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir brokerDir;
        MosquittoBroker::Options options;
        if (c.passwords) options.passwordFile = d + "passwords";
        if (c.tls) {
            options.certFile = d + "broker.crt";
            options.keyFile = d + "broker.key";
        }
        // The broker object exists in each case because it supplies the port. Where it is not
        // started, nothing listens there and the connection is refused.
        MosquittoBroker broker(brokerDir.path(), options);
        if (c.broker) {
            ASSERT_TRUE(broker.start()) << broker.log();
        }

        LinkSettings s = linkTo(broker.port());
        s.host = "localhost";
        s.username = c.username;
        if (c.password != nullptr) s.password = c.password;
        if (*c.caFile != '\0') s.tlsCaFile = d + c.caFile;
        // Declared after the broker, so it is destroyed first and does not see its broker go away
        // at the end of a case.
        MqttLink link;
        link.start(s);
        EXPECT_TRUE(
            waitForState(link, [&](const LinkState& st) { return st.status == c.expected; }))
            << linkStatusName(link.state().status) << ": " << link.state().reason;
        EXPECT_NE(link.state().reason.find(c.reasonPart), std::string::npos) << link.state().reason;
    }
}

TEST_F(MqttLinkStateTest, aBrokerThatNeverAnswersHoldsNeitherTheLinkNorItsEnd) {
    ASSERT_TRUE(s_ready) << "openssl or mosquitto_passwd failed";
    const struct {
        const char* name;
        bool full;
        bool tls;
    } cases[] = {
        {"the connection is never completed", true, false},
        {"the TLS handshake is never answered", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SilentListener listener(c.full);
        ASSERT_NE(listener.port(), 0);
        LinkSettings s = linkTo(listener.port());
        // Naming a CA file makes the link begin with a TLS handshake, which the listener never
        // answers.
        if (c.tls) s.tlsCaFile = s_dir->folder() + "ca.crt";
        // An attempt is over after one second, well inside the ten seconds that waitForState
        // allows.
        s.connackTimeout = 1s;
        MqttLink link;
        link.start(s);
        // The attempt ends after its time-out and the next one is planned.
        EXPECT_TRUE(waitForState(link,
                                 [](const LinkState& st) {
                                     return st.status == LinkStatus::Retrying &&
                                            st.reason == "no answer from the broker";
                                 }))
            << linkStatusName(link.state().status) << ": " << link.state().reason;
        // An end asked for in the middle of an attempt ends the network thread.
        ASSERT_TRUE(waitForState(
            link, [](const LinkState& st) { return st.status == LinkStatus::Connecting; }));
        // The stop comes while an attempt waits for a peer that stays silent; the state has to
        // reach Off all the same instead of hanging on it.
        link.requestStop(0ms);
        EXPECT_TRUE(waitForState(link, [](const LinkState& st) {
            return st.status == LinkStatus::Off;
        })) << linkStatusName(link.state().status);
    }
}

}  // namespace
}  // namespace tvx
