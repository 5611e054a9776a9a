// The simulated drive and device descriptions: the built-in drive's EDS as
// data/ ships it, and drives made from a file (--eds) as the SDO server
// shows them.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>

#include "description/describe.h"
#include "description/from_description.h"
#include "eds/reader.h"
#include "eds/writer.h"
#include "objects.h"
#include "sim/sdo_frames.h"
#include "support/eds_summary.h"

namespace tarvel::sim::test {
namespace {

using namespace objects;
using description::BuiltInDescription;
using description::DictionaryFromDescription;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Where the shipped file parts from what the simulator writes: the first
// object that differs, else the first line.
std::string FirstDifference(const std::string& written, const std::string& shipped) {
    Result<eds::Description> ours = eds::ReadText(written);
    Result<eds::Description> theirs = eds::ReadText(shipped);
    if (!ours) return "the simulator's EDS does not read: " + ours.error().Message();
    if (!theirs) return "it does not read: " + theirs.error().Message();
    const std::vector<std::string> a = Lines(eds::testing::Summary(*ours)), b = Lines(eds::testing::Summary(*theirs));
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        const std::string x = i < a.size() ? a[i] : "nothing", y = i < b.size() ? b[i] : "nothing";
        if (x != y) return "the simulator has " + x + ", the file " + y;
    }
    const std::vector<std::string> c = Lines(written), d = Lines(shipped);
    for (size_t i = 0; i < c.size() || i < d.size(); ++i) {
        const std::string x = i < c.size() ? c[i] : "nothing", y = i < d.size() ? d[i] : "nothing";
        if (x != y)
            return "line " + std::to_string(i + 1) + ": the simulator writes '" + x + "', the file has '" + y + "'";
    }
    return "in their bytes only";
}

// The built-in drive's EDS is shipped twice: in data/ for the tools, in the
// Python package for its Drive. Both must be what the simulator writes.
TEST(SimBuiltInEds, TheShippedFilesAreWhatTheSimulatorWrites) {
    Result<eds::Description> d = BuiltInDescription();
    ASSERT_TRUE(d) << d.error().Message();
    EXPECT_TRUE(d->warnings.empty());
    Result<std::string> text = eds::WriteEds(*d);
    ASSERT_TRUE(text) << text.error().Message();
    for (const char* copy : {"data/", "python/tarvel/"}) {
        const std::string path = std::string(TARVEL_SOURCE_DIR) + "/" + copy + description::kBuiltInFileName;
        if (!std::ifstream(path)) {
            ADD_FAILURE() << path << " is missing\nwrite it with: tarvel-drive-sim --write-eds " << path;
            continue;
        }
        const std::string shipped = FileText(path);
        if (shipped == *text) continue;
        ADD_FAILURE() << path << " is not the simulator's dictionary: " << FirstDifference(*text, shipped)
                      << "\nwrite it anew with: tarvel-drive-sim --write-eds " << path;
    }
}

void ExpectSameDictionary(const ObjectDictionary& got, const ObjectDictionary& want, const std::string& what) {
    ASSERT_EQ(got.Entries().size(), want.Entries().size()) << what;
    for (const auto& [od, w] : want.Entries()) {
        SCOPED_TRACE(what + " " + std::to_string(od));
        const Entry* g = got.Find(od);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, w.type);
        EXPECT_EQ(g->access, w.access);
        EXPECT_EQ(g->value, w.value);
        EXPECT_EQ(g->text, w.text);
        EXPECT_EQ(g->name, w.name);
        EXPECT_EQ(got.ObjectName(IndexOf(od)), want.ObjectName(IndexOf(od)));
        EXPECT_EQ(got.KindOf(IndexOf(od)), want.KindOf(IndexOf(od)));
    }
}

// The EDS describes the drive at every node: the serial number is $NODEID.
TEST(SimBuiltInEds, ReadBackItIsTheBuiltInDictionaryAtEveryNode) {
    Result<std::string> text = eds::WriteEds(*BuiltInDescription());
    ASSERT_TRUE(text);
    Result<eds::Description> read = eds::ReadText(*text);
    ASSERT_TRUE(read) << read.error().Message();
    for (uint8_t node : {1, 7, 127}) {
        Result<ObjectDictionary> d = DictionaryFromDescription(*read, node);
        ASSERT_TRUE(d) << d.error().Message();
        ExpectSameDictionary(*d, PowerOnDictionary(node), "node " + std::to_string(node));
    }
}

Drive FromFile(const std::string& path, uint8_t node = 1, Drive::Clock clock = {}) {
    Result<eds::Description> read = eds::ReadFile(path);
    EXPECT_TRUE(read) << read.error().Message();
    Result<ObjectDictionary> d = DictionaryFromDescription(*read, node);
    EXPECT_TRUE(d) << d.error().Message();
    return Drive(node, d ? *d : ObjectDictionary{}, std::move(clock));
}

const std::string kSmallDrive = std::string(TARVEL_SOURCE_DIR) + "/tests/sim/fixtures/small_drive.dcf";

// The bytes an upload brings, as hex, or how it failed: expedited answers by
// their size, segmented ones whole.
std::string Read(Drive& drive, uint32_t od) {
    const auto open = drive.HandleSdo(Request(0x40, od));
    if (!open) return "none";
    if ((*open)[0] == 0x41) {
        const UploadResult r = Upload(drive, od);
        return r.error.empty() ? "seg " + Hex(r.text) : r.error;
    }
    if (((*open)[0] & 0xF3) == 0x43) return Hex(open->data() + 4, 4 - (((*open)[0] >> 2) & 3));
    return Outcome(open);
}

std::string Hex64(uint64_t bits, int bytes) {
    std::string raw;
    for (int i = 0; i < bytes; ++i) raw += static_cast<char>(bits >> (8 * i));
    return Hex(raw);
}

TEST(SimDriveFromFile, ServesEveryTypeAsTheFileGivesIt) {
    Drive drive = FromFile(kSmallDrive);
    const struct {
        const char* what;
        uint32_t od;
        std::string bytes;
    } rows[] = {
        {"UNSIGNED16: the DCF's ParameterValue before the DefaultValue", Od(0x2000, 0), "D0 07"},
        {"INTEGER8", Od(0x2001, 0), "FB"},
        {"REAL32 expedited", Od(0x2002, 0), Hex64(std::bit_cast<uint32_t>(1.5f), 4)},
        {"BOOLEAN", Od(0x2003, 0), "01"},
        {"INTEGER24 expedited in 3 bytes", Od(0x2005, 0), "FE FF FF"},
        {"UNSIGNED64 segmented", Od(0x2006, 0), "seg " + Hex64(0x0123456789ABCDEF, 8)},
        {"REAL64 segmented", Od(0x2007, 0), "seg " + Hex64(std::bit_cast<uint64_t>(2.25), 8)},
        {"OCTET_STRING", Od(0x2008, 0), "seg 01 02 03"},
        {"DOMAIN", Od(0x2009, 0), "seg DE AD BE EF 00"},
        {"UNICODE_STRING as UTF-16LE", Od(0x200A, 0), "seg 41 00 63 00 68 00 73 00 65 00 20 00 FC 00"},
        {"a const VISIBLE_STRING", Od(0x1008, 0), "seg 53 6D 61 6C 6C 20 64 72 69 76 65"},
        {"$NODEID+0x100 at node 1", Od(0x1018, 2), "01 01 00 00"},
        {"a record's sub-object", Od(0x2010, 2), "E8 03 00 00"},
        {"the file's value of an object the simulation uses", kProfileVelocity, "00 40 01 00"},
        {"an object the simulation adds where the file has none", kEncoderResolution, "10 27 00 00"},
        {"write-only", Od(0x2004, 0), "abort 0x06010001"},
        {"no such object", Od(0x3000, 0), "abort 0x06020000"},
        {"no such sub-index", Od(0x1018, 3), "abort 0x06090011"},
        {"the built-in test objects are not there", kTestU16, "abort 0x06020000"},
    };
    for (const auto& row : rows) EXPECT_EQ(Read(drive, row.od), row.bytes) << row.what;
    Drive at_node_5 = FromFile(kSmallDrive, 5);
    EXPECT_EQ(Read(at_node_5, Od(0x1018, 2)), "05 01 00 00") << "node 5";
}

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST(SimDriveFromFile, DownloadsKeepToAccessLengthAndLimits) {
    const struct {
        const char* what;
        uint32_t od;
        uint8_t command;
        uint32_t data;
        const char* outcome;
    } rows[] = {
        {"U16 within the limits", Od(0x2000, 0), 0x2B, 3000, "ok"},
        {"U16 at the low limit", Od(0x2000, 0), 0x2B, 100, "ok"},
        {"U16 above HighLimit", Od(0x2000, 0), 0x2B, 3001, "abort 0x06090031"},
        {"U16 below LowLimit", Od(0x2000, 0), 0x2B, 99, "abort 0x06090032"},
        {"four bytes to a U16", Od(0x2000, 0), 0x23, 3000, "abort 0x06070012"},
        {"one byte to a U16", Od(0x2000, 0), 0x2F, 10, "abort 0x06070013"},
        {"I8 -101 below -100", Od(0x2001, 0), 0x2F, 0x9B, "abort 0x06090032"},
        {"I8 101 above 100", Od(0x2001, 0), 0x2F, 0x65, "abort 0x06090031"},
        {"I8 -96", Od(0x2001, 0), 0x2F, 0xA0, "ok"},
        {"REAL32 10.0 at its limit", Od(0x2002, 0), 0x23, Bits(10.0f), "ok"},
        {"REAL32 10.5 above", Od(0x2002, 0), 0x23, Bits(10.5f), "abort 0x06090031"},
        {"REAL32 -0.5 below", Od(0x2002, 0), 0x23, Bits(-0.5f), "abort 0x06090032"},
        {"REAL32 NaN where limits hold", Od(0x2002, 0), 0x23, 0x7FC00000, "abort 0x06090030"},
        {"BOOLEAN 2", Od(0x2003, 0), 0x2F, 2, "abort 0x06090030"},
        {"BOOLEAN 0", Od(0x2003, 0), 0x2F, 0, "ok"},
        {"write-only", Od(0x2004, 0), 0x23, 7, "ok"},
        {"read-only", Od(0x2005, 0), 0x27, 7, "abort 0x06010002"},
        {"const", Od(0x1008, 0), 0x21, 3, "abort 0x06010002"},
        {"a limit of a sub-object", Od(0x2010, 2), 0x23, 5001, "abort 0x06090031"},
        {"an INTEGER24 in three bytes, read-only", Od(0x2005, 0), 0x27, 1, "abort 0x06010002"},
        {"a REAL64 cannot come expedited", Od(0x2007, 0), 0x23, 0, "abort 0x06070013"},
        {"a REAL64 announced with 4 bytes", Od(0x2007, 0), 0x21, 4, "abort 0x06070013"},
        {"a REAL64 announced with 9 bytes", Od(0x2007, 0), 0x21, 9, "abort 0x06070012"},
        {"no such object", Od(0x3000, 0), 0x23, 1, "abort 0x06020000"},
        {"no such sub-index", Od(0x2010, 3), 0x23, 1, "abort 0x06090011"},
    };
    for (const auto& row : rows) {
        Drive drive = FromFile(kSmallDrive);
        const std::string before = Read(drive, row.od);
        EXPECT_EQ(Outcome(drive.HandleSdo(Request(row.command, row.od, row.data))), row.outcome) << row.what;
        if (std::string(row.outcome) != "ok") {
            EXPECT_EQ(Read(drive, row.od), before) << row.what << ": unchanged";
        }
    }
    Drive drive = FromFile(kSmallDrive);
    EXPECT_EQ(Download(drive, Od(0x2007, 0), std::string("\0\0\0\0\0\0\x08\x40", 8)).error, "");
    EXPECT_EQ(Read(drive, Od(0x2007, 0)), "seg 00 00 00 00 00 00 08 40") << "3.0 as a REAL64";
    EXPECT_EQ(Download(drive, Od(0x2009, 0), std::string("any\0length", 10)).error, "") << "a DOMAIN";
    EXPECT_EQ(Read(drive, Od(0x2009, 0)), "seg 61 6E 79 00 6C 65 6E 67 74 68");
}

// The simulation runs on the file's objects where it has them: the profile
// velocity of small_drive.dcf (81920, half the built-in's) is the speed of a move.
TEST(SimDriveFromFile, TheMotionRunsOnTheFilesObjects) {
    auto now = std::chrono::steady_clock::time_point{};
    Drive drive = FromFile(kSmallDrive, 1, [&now] { return now; });
    for (uint16_t cw : {0x06, 0x07, 0x0F})
        ASSERT_EQ(Outcome(drive.HandleSdo(Request(0x2B, kControlword, cw))), "ok") << cw;
    ASSERT_EQ(Outcome(drive.HandleSdo(Request(0x23, kTargetPosition, 100000))), "ok");
    now += std::chrono::seconds(1);
    EXPECT_EQ(drive.ReadInt(kVelocityActual), 81920);
    EXPECT_EQ(drive.ReadInt(kStatusword).value_or(0) & 0x6F, 0x27) << "operation enabled";
    now += std::chrono::seconds(30);
    EXPECT_EQ(drive.ReadInt(kPositionActual), 100000);
}

// A file may define the objects the simulation works with only in their type,
// and with an access that allows their use.
TEST(SimDriveFromFile, AFileThatContradictsTheSimulationIsRefused) {
    const std::string head =
        "[DeviceInfo]\nVendorName=x\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1000\n"
        "[1000]\nParameterName=Device type\nDataType=0x0007\nAccessType=ro\n"
        "[OptionalObjects]\nSupportedObjects=1\n1=0x%s\n";
    const struct {
        const char* what;
        const char* index;
        const char* sections;
        const char* error;  // empty: accepted
    } rows[] = {
        {"a statusword of 32 bits", "6041", "[6041]\nParameterName=Status\nDataType=0x0007\nAccessType=ro\n",
         "0x6041:00 Status: the file gives it the type UNSIGNED32, the simulated drive keeps it as UNSIGNED16"},
        {"a write-only statusword", "6041", "[6041]\nParameterName=Statusword\nDataType=0x0006\nAccessType=wo\n",
         "0x6041:00 Statusword: the file makes it write-only, but the simulated drive shows it to the host: it must "
         "be readable"},
        {"a read-only controlword", "6040", "[6040]\nParameterName=Controlword\nDataType=0x0006\nAccessType=ro\n",
         "0x6040:00 Controlword: the file makes it read-only, but the simulated drive acts on what the host writes: "
         "it must be writable"},
        {"a const target position", "607A", "[607A]\nParameterName=Target\nDataType=0x0004\nAccessType=const\n",
         "0x607A:00 Target: the file makes it read-only, but the simulated drive acts on what the host writes: it "
         "must be writable"},
        {"a sub-object of a record", "6410",
         "[6410]\nParameterName=Motor\nObjectType=0x9\nSubNumber=2\n"
         "[6410sub0]\nParameterName=Highest\nDataType=0x0005\nAccessType=ro\nDefaultValue=3\n"
         "[6410sub3]\nParameterName=Resolution\nDataType=0x0006\nAccessType=rw\n",
         "0x6410:03 Resolution: the file gives it the type UNSIGNED16, the simulated drive keeps it as UNSIGNED32"},
        {"a read-write statusword", "6041", "[6041]\nParameterName=Statusword\nDataType=0x0006\nAccessType=rw\n", ""},
        {"a read-only setting", "6081", "[6081]\nParameterName=Velocity\nDataType=0x0007\nAccessType=ro\n", ""},
        {"$NODEID at node 0", "2000",
         "[2000]\nParameterName=Node based\nDataType=0x0007\nAccessType=ro\nDefaultValue=$NODEID+0x180\n",
         "0x2000:00 Node based: its $NODEID value needs a node-ID of 1 .. 127, and the simulated drive is node 0"},
    };
    for (const auto& row : rows) {
        char text[1024];
        std::snprintf(text, sizeof text, head.c_str(), row.index);
        Result<eds::Description> read = eds::ReadText(std::string(text) + row.sections);
        ASSERT_TRUE(read) << row.what << ": " << read.error().Message();
        Result<ObjectDictionary> d = DictionaryFromDescription(*read, std::string(row.index) == "2000" ? 0 : 1);
        EXPECT_EQ(d ? "" : d.error().Message(), row.error) << row.what;
    }
}

// python-canopen's sample file: every entry is served with the file's default,
// and the simulation's objects are added beside them.
TEST(SimDriveFromFile, PythonCanopensSampleLoads) {
    const std::string path = std::string(TARVEL_PEER_EDS_DIR) + "/sample.eds";
    if (!std::ifstream(path)) GTEST_SKIP() << "python-canopen's test files are not here";
    Result<eds::Description> read = eds::ReadFile(path);
    ASSERT_TRUE(read) << read.error().Message();
    Result<ObjectDictionary> d = DictionaryFromDescription(*read, 2);
    ASSERT_TRUE(d) << d.error().Message();
    for (const eds::Entry& e : read->Entries()) EXPECT_NE(d->Find(e.Od()), nullptr) << e.FullName();
    for (const SimulatedObject& s : SimulatedObjects()) EXPECT_NE(d->Find(s.od), nullptr) << std::hex << s.od;
    EXPECT_EQ(d->Find(Od(0x1017, 0))->name, "Producer heartbeat time");
}

}  // namespace
}  // namespace tarvel::sim::test
