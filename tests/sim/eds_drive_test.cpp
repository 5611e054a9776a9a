// A drive made from a description, from outside through the library's C
// functions: tarvel-drive-sim --eds on a pseudo-terminal, and the same
// dictionary as a Bluetooth LE peripheral of the simulated stack. Every
// transport hands the drive the same SDO messages, so the same table holds on
// both.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "api/call_frame.h"
#include "api/session.h"
#include "ble/peripheral.h"
#include "description/from_description.h"
#include "eds/reader.h"
#include "link/client.h"
#include "platform/sim/ble_sim.h"
#include "sim/sim_process.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::sim::test {
namespace {

using tarvel::testing::C;
using tarvel::testing::Failed;
using tarvel::testing::LastError;
using tarvel::testing::Ok;
using tarvel::testing::OkInt;
using tarvel::testing::OkText;
using tarvel::testing::Take;

const std::string kSmallDrive = std::string(TARVEL_SOURCE_DIR) + "/tests/sim/fixtures/small_drive.dcf";

int Bits(float f) { return static_cast<int>(std::bit_cast<uint32_t>(f)); }

std::string ReadInt(int od, const char* type) { return Take(read_int(1, od, C(type))); }
std::string WriteInt(int od, const char* type, int value) { return Take(write_int(1, od, C(type), value)); }

// What small_drive.dcf gives a host, in the order run (writes change what later rows read).
void ExpectTheSmallDrive() {
    const struct {
        const char* what;
        std::function<std::string()> call;
        std::string envelope;
    } rows[] = {
        {"the DCF's ParameterValue", [] { return ReadInt(0x200000, "U16"); }, OkInt(2000)},
        {"above HighLimit", [] { return WriteInt(0x200000, "U16", 3001); }, Failed("0x06090031")},
        {"below LowLimit", [] { return WriteInt(0x200000, "U16", 99); }, Failed("0x06090032")},
        {"within the limits", [] { return WriteInt(0x200000, "U16", 2500); }, Ok()},
        {"what was written", [] { return ReadInt(0x200000, "U16"); }, OkInt(2500)},
        {"four bytes to a U16", [] { return WriteInt(0x200000, "U32", 2500); }, Failed("0x06070012")},
        {"one byte to a U16", [] { return WriteInt(0x200000, "U8", 25); }, Failed("0x06070013")},
        {"a negative default", [] { return ReadInt(0x200100, "I8"); }, OkInt(-5)},
        {"a negative limit", [] { return WriteInt(0x200100, "I8", -101); }, Failed("0x06090032")},
        {"a REAL32's bits", [] { return ReadInt(0x200200, "U32"); }, OkInt(std::bit_cast<uint32_t>(1.5f))},
        {"a REAL32 above its limit", [] { return WriteInt(0x200200, "U32", Bits(10.5f)); }, Failed("0x06090031")},
        {"a BOOLEAN of 2", [] { return WriteInt(0x200300, "U8", 2); }, Failed("0x06090030")},
        {"read of write-only", [] { return ReadInt(0x200400, "U32"); }, Failed("0x06010001")},
        {"write of write-only", [] { return WriteInt(0x200400, "U32", 7); }, Ok()},
        {"write of read-only", [] { return WriteInt(0x101801, "U32", 7); }, Failed("0x06010002")},
        {"a const text", [] { return Take(read_string(1, 0x100800)); }, OkText("Small drive")},
        {"write of a const text", [] { return Take(write_string(1, 0x100800, C("x"))); }, Failed("0x06010002")},
        {"$NODEID+0x100 at node 1", [] { return ReadInt(0x101802, "U32"); }, OkInt(0x101)},
        {"no such object", [] { return ReadInt(0x300000, "U16"); }, Failed("0x06020000")},
        {"no such sub-index", [] { return ReadInt(0x101803, "U32"); }, Failed("0x06090011")},
        {"the file's profile velocity", [] { return ReadInt(0x608100, "U32"); }, OkInt(0x14000)},
        {"a drive call on objects the simulation adds", [] { return Take(read_encoder_ppr(1)); },
         R"({"ok":true,"data":10000,"unit":null,"error":null})"},
        {"the statusword, switch on disabled", [] { return Take(read_statusword(1)); },
         R"({"ok":true,"data":576,"unit":null,"error":null})"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.call(), row.envelope) << row.what << "; " << LastError();
}

TEST(SimEdsDrive, OverAPseudoTerminalFromTheExecutable) {
    SimProcess sim({"--serial", "--eds", kSmallDrive});
    ASSERT_TRUE(sim.started());
    const std::string port = sim.Line();
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(Take(create_serial_port(C(port), 115200)), Ok()) << LastError();
    ExpectTheSmallDrive();
    EXPECT_EQ(Take(close_session()), Ok());
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimEdsDrive, OverBluetoothLe) {
    Result<eds::Description> read = eds::ReadFile(kSmallDrive);
    ASSERT_TRUE(read) << read.error().Message();
    Result<ObjectDictionary> dictionary = description::DictionaryFromDescription(*read, 1);
    ASSERT_TRUE(dictionary) << dictionary.error().Message();
    Drive drive(1, *dictionary);
    ble::DrivePeripheral peripheral(drive, platform::sim::ProcessPlatform());
    const std::string opened = Take(api::Call({}, api::NoChecks, [](api::Client*, std::monostate&) {
        return api::Completed(api::InstallSession(
            link::newClientFromParam(link::Param{driver::bluetooth::BluetoothParam{"01:23:45:67:89:AB"}}),
            api::NodeField::kNodeByte));
    }));
    ASSERT_EQ(opened, Ok()) << LastError();
    ExpectTheSmallDrive();
    EXPECT_EQ(Take(close_session()), Ok());
}

// A file that contradicts the simulation stops the start with the object named.
TEST(SimEdsDrive, TheExecutableRefusesAnIncompatibleFile) {
    char path[] = "/tmp/tarvel-sim-eds-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "[FileInfo]\nFileName=x.eds\n[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=1\n1=0x6041\n"
        "[6041]\nParameterName=Statusword\nDataType=0x0007\nAccessType=ro\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    SimProcess sim({"--serial", "--eds", path}, SimProcess::Errors::OnOutput);
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.Line(), std::string("tarvel-drive-sim: ") + path +
                              ": 0x6041:00 Statusword: the file gives it the type UNSIGNED32, the simulated drive "
                              "keeps it as UNSIGNED16");
    const int status = sim.Exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    ::unlink(path);
}

TEST(SimEdsDrive, WriteEdsWritesTheBuiltInDrive) {
    char dir[] = "/tmp/tarvel-sim-eds-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/drive.eds";
    SimProcess sim({"--write-eds", out});
    ASSERT_TRUE(sim.started());
    const int status = sim.Exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Result<eds::Description> written = eds::ReadFile(out);
    ASSERT_TRUE(written) << written.error().Message();
    Result<eds::Entry> statusword = written->FindName("Statusword");
    ASSERT_TRUE(statusword);
    EXPECT_EQ(statusword->sub->default_value->text, "0x0240");
    ::unlink(out.c_str());
    ::rmdir(dir);

    SimProcess both({"--write-eds", out, "--serial"}, SimProcess::Errors::OnOutput);
    EXPECT_EQ(both.Line(),
              "tarvel-drive-sim: --write-eds writes the built-in drive's EDS and serves nothing: give it "
              "alone");
    const int usage = both.Exit();
    EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2) << usage;
}

}  // namespace
}  // namespace tarvel::sim::test
