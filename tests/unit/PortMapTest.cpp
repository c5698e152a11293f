/*
 * Checks how COM numbers are matched to device paths, either from a ports.conf in the data folder
 * or, without one, from the device names found in a device folder. The tests write both folders as
 * temporary ones and hand them to `PortMap::load`, so the machine's real ports play no part. A
 * table of file texts covers the syntax and the messages for skipped lines; the remaining tests
 * cover the automatic numbering, its upper end and the precedence of the file.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ReadableParameters.h"
#include "TempDir.h"
#include "platform/PortMap.h"

namespace tvx {
namespace {

using test::TempDir;

// One file text with the whole map and the full list of messages it must give. The messages are
// compared in order, which is the order of the lines.
struct ConfCase {
    const char* name;
    const char* text;
    std::map<int, std::string> ports;
    std::vector<std::string> problems;
};

// GoogleTest finds this by the argument's type and uses it to print a parameter; without it a
// failing case would be shown as raw bytes.
void PrintTo(const ConfCase& c, std::ostream* os) {
    *os << c.name;
}

class PortsConf : public ::testing::TestWithParam<ConfCase> {};

TEST_P(PortsConf, mapsListedPortsAndReportsSkippedLines) {
    const ConfCase& c = GetParam();
    TempDir data;
    data.write("ports.conf", c.text);
    // The device folder does not exist, so a port in the map can only have come from the file.
    const PortMap map = PortMap::load(data.path().string(), "/nonexistent-dev");
    // Holds for the empty file too: its presence counts, not its content.
    EXPECT_TRUE(map.fromFile());
    EXPECT_EQ(map.ports(), c.ports);
    EXPECT_EQ(map.problems(), c.problems);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PortsConf,
    ::testing::Values(
        ConfCase{"commentsBlanksAndWhitespace",
                 "# simulated instruments\n"
                 "\n"
                 "  COM3 = /dev/pts/7   # bench unit\r\n"
                 "\t\n"
                 "com1=/dev/ttyUSB0\n",
                 {{1, "/dev/ttyUSB0"}, {3, "/dev/pts/7"}},
                 {}},
        ConfCase{"badSyntaxSkippedWithLineNumber",
                 "xyz\n"
                 "COM=/dev/ttyS0\n"
                 "COMx2=/dev/ttyS0\n"
                 "COM2 /dev/ttyS0\n"
                 "COM2=/dev/ttyS1\n",
                 {{2, "/dev/ttyS1"}},
                 {"ports.conf line 1: \"xyz\" is not COM<n>=<device>",
                  "ports.conf line 2: \"COM=/dev/ttyS0\" is not COM<n>=<device>",
                  "ports.conf line 3: \"COMx2=/dev/ttyS0\" is not COM<n>=<device>",
                  "ports.conf line 4: \"COM2 /dev/ttyS0\" is not COM<n>=<device>"}},
        ConfCase{"outOfRangeAndEmptyPath",
                 "COM0=/dev/ttyS0\n"
                 "COM33=/dev/ttyS1\n"
                 "COM99999999999=/dev/ttyS2\n"
                 "COM32=/dev/ttyS3\n"
                 "COM4=   # nothing\n",
                 {{32, "/dev/ttyS3"}},
                 {"ports.conf line 1: COM0 is outside COM1..COM32",
                  "ports.conf line 2: COM33 is outside COM1..COM32",
                  "ports.conf line 3: COM99999999999 is outside COM1..COM32",
                  "ports.conf line 5: COM4 has no device path"}},
        ConfCase{"duplicateKeepsTheFirst",
                 "COM2=/dev/ttyUSB0\n"
                 "COM02=/dev/ttyUSB1\n",
                 {{2, "/dev/ttyUSB0"}},
                 {"ports.conf line 2: COM2 is already mapped to /dev/ttyUSB0; \"/dev/ttyUSB1\" "
                  "ignored"}},
        ConfCase{"emptyFileMapsNothing", "", {}, {}}),
    [](const ::testing::TestParamInfo<ConfCase>& info) { return std::string(info.param.name); });

// Here rather than in a file of its own: one check for every parameterised test of the unit
// tests.
TEST(ParameterisedTests, nameTheirCases) {
    test::expectReadableParameterisedTests();
}

TEST(PortMapDefault, numbersUsbThenAcmThenSerialInNumericOrder) {
    TempDir data;
    TempDir dev;
    // USB comes before ACM and ACM before serial, and within a kind the number decides: ttyUSB2
    // precedes ttyUSB10, which sorting as text would reverse. Names without a number after the
    // kind, and other devices, get no COM number.
    for (const char* name : {"ttyS1", "ttyUSB10", "ttyS0", "ttyACM0", "ttyUSB2", "ttyUSBx", "tty0",
                             "ttyACM", "console"}) {
        dev.write(name, "");
    }
    const PortMap map = PortMap::load(data.path().string(), dev.path().string());
    const auto d = dev.path();
    const std::map<int, std::string> expected{{1, (d / "ttyUSB2").string()},
                                              {2, (d / "ttyUSB10").string()},
                                              {3, (d / "ttyACM0").string()},
                                              {4, (d / "ttyS0").string()},
                                              {5, (d / "ttyS1").string()}};
    EXPECT_FALSE(map.fromFile());
    EXPECT_EQ(map.ports(), expected);
    EXPECT_TRUE(map.problems().empty());
    EXPECT_EQ(map.device(2), (d / "ttyUSB10").string());
    // A number without a port gives an empty path, just above the five mapped ones as well as for
    // 0.
    EXPECT_EQ(map.device(6), "");
    EXPECT_EQ(map.device(0), "");
}

TEST(PortMapDefault, stopsAtCom32) {
    TempDir data;
    TempDir dev;
    // Forty devices for 32 numbers. Numbering starts with ttyS0 as COM1, so COM32 is ttyS31 and
    // the last eight are left out.
    for (int i = 0; i < 40; ++i) dev.write("ttyS" + std::to_string(i), "");
    const PortMap map = PortMap::load(data.path().string(), dev.path().string());
    ASSERT_EQ(map.ports().size(), 32u);
    EXPECT_EQ(map.device(32), (dev.path() / "ttyS31").string());
}

TEST(PortMapFile, presentFileAloneDefinesTheMap) {
    TempDir data;
    TempDir dev;
    // Without the file this device would become COM1. With it the folder is not consulted to fill
    // the gaps, so COM1 stays unmapped.
    dev.write("ttyUSB0", "");
    data.write("ports.conf", "COM5=/dev/pts/3\n");
    const PortMap map = PortMap::load(data.path().string(), dev.path().string());
    EXPECT_EQ(map.ports(), (std::map<int, std::string>{{5, "/dev/pts/3"}}));
    EXPECT_EQ(map.device(1), "");
}

}  // namespace
}  // namespace tvx
