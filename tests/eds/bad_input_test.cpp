// Files the reader refuses: each gives exactly one error that names the line
// and what is wrong, and no description.
#include <gtest/gtest.h>

#include "eds/reader.h"

using namespace tarvel;
using namespace tarvel::eds;

namespace {

// Eight lines every case starts from (they read well on their own).
const std::string kHead =
    "[DeviceInfo]\n"
    "[MandatoryObjects]\n"
    "SupportedObjects=1\n"
    "1=0x1000\n"
    "[1000]\n"
    "ParameterName=Device type\n"
    "DataType=0x0007\n"
    "AccessType=ro\n";

// kHead with a VAR [2000] of `type` from line 9 on, and `more` lines after its AccessType.
std::string Var(const std::string& type, const std::string& more) {
    return kHead + "[2000]\nParameterName=Thing\nDataType=" + type + "\nAccessType=rw\n" + more;
}

struct Bad {
    const char* what;
    std::string text;
    const char* error;
};

TEST(EdsBadInput, EachGivesOneClearError) {
    const Bad cases[] = {
        // Sections that must be there.
        {"no DeviceInfo", "[MandatoryObjects]\nSupportedObjects=0\n", "the file has no [DeviceInfo] section"},
        {"no MandatoryObjects", "[DeviceInfo]\n[1000]\nParameterName=x\nDataType=7\nAccessType=ro\n",
         "the file has no [MandatoryObjects] section"},
        {"a listed object without its section", "[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=1\n1=0x1001\n",
         "line 4: [MandatoryObjects] 1: no section [1001] describes 0x1001"},
        {"fewer list entries than SupportedObjects",
         "[DeviceInfo]\n[MandatoryObjects]\nSupportedObjects=2\n" + kHead.substr(kHead.find("1=")),
         "line 2: [MandatoryObjects] has SupportedObjects=2 but no entry 2"},
        {"a list without SupportedObjects", "[DeviceInfo]\n[MandatoryObjects]\n1=0x1000\n",
         "line 2: [MandatoryObjects] has no SupportedObjects"},
        {"a sub-object without its object", kHead + "[2000sub1]\nParameterName=x\nDataType=7\nAccessType=ro\n",
         "line 9: [2000sub1] has no object [2000]"},
        {"names of an absent object", kHead + "[2000Name]\nNrOfEntries=1\n1=x\n",
         "line 9: [2000Name] has no object [2000]"},
        // Keys an object must have.
        {"no ParameterName", kHead + "[2000]\nDataType=7\nAccessType=ro\n", "line 9: [2000] has no ParameterName"},
        {"no DataType", kHead + "[2000]\nParameterName=x\nAccessType=ro\n", "line 9: [2000] has no DataType"},
        {"no AccessType", kHead + "[2000]\nParameterName=x\nDataType=7\n", "line 9: [2000] has no AccessType"},
        // Numbers and words.
        {"a bad number", Var("0x7G", ""), "line 11: [2000] DataType: 0x7G is not a number"},
        {"a reserved data type", Var("0x0E", ""), "line 11: [2000] DataType: 0x0E is not a known data type"},
        {"a data type between the groups", Var("0x0030", ""),
         "line 11: [2000] DataType: 0x0030 is not a known data type"},
        {"a data type above the definable ones", Var("0x0260", ""),
         "line 11: [2000] DataType: 0x0260 is not a known data type"},
        {"a data type beyond 16 bits", Var("0x10007", ""),
         "line 11: [2000] DataType: 0x10007 is out of range (0 .. 65535)"},
        {"an unknown object type", kHead + "[2000]\nParameterName=x\nObjectType=0x3\n",
         "line 11: [2000] ObjectType: 0x3 is not an object type (0x2 DOMAIN, 0x5 DEFTYPE, 0x6 DEFSTRUCT, 0x7 VAR, 0x8 "
         "ARRAY, 0x9 RECORD)"},
        {"a record as a sub-object",
         kHead + "[2000]\nParameterName=x\nObjectType=9\n[2000sub0]\nParameterName=y\nObjectType=9\n",
         "line 14: [2000sub0] ObjectType: 9 is not a type of sub-object (0x7 VAR, 0x2 DOMAIN)"},
        {"an unknown access type", kHead + "[2000]\nParameterName=x\nDataType=7\nAccessType=rx\n",
         "line 12: [2000] AccessType: rx is not an access type (ro, wo, rw, rwr, rww, const)"},
        {"PDOMapping other than 0 or 1", Var("7", "PDOMapping=2\n"),
         "line 13: [2000] PDOMapping: 2 is out of range (0 .. 1)"},
        // Values against their type and their limits.
        {"a default beyond its type", Var("0x0005", "DefaultValue=300\n"),
         "line 13: [2000] DefaultValue: 300 is out of range for UNSIGNED8 (0 .. 255)"},
        {"a negative default of an unsigned type", Var("0x0006", "DefaultValue=-1\n"),
         "line 13: [2000] DefaultValue: -1 is out of range for UNSIGNED16 (0 .. 65535)"},
        {"a parameter value beyond its type", Var("0x0002", "ParameterValue=128\n"),
         "line 13: [2000] ParameterValue: 128 is out of range for INTEGER8 (-128 .. 127)"},
        {"a default below LowLimit", Var("0x0003", "LowLimit=-100\nHighLimit=100\nDefaultValue=-101\n"),
         "line 15: [2000] DefaultValue: -101 is below LowLimit -100"},
        {"a default above HighLimit", Var("0x0005", "DefaultValue=0x0B\nHighLimit=0x0A\n"),
         "line 13: [2000] DefaultValue: 0x0B is above HighLimit 0x0A"},
        {"a parameter value above HighLimit", Var("0x0008", "HighLimit=1.5\nParameterValue=1.75\n"),
         "line 14: [2000] ParameterValue: 1.75 is above HighLimit 1.5"},
        {"LowLimit above HighLimit", Var("0x0007", "LowLimit=10\nHighLimit=9\n"),
         "line 14: [2000] HighLimit: LowLimit 10 is above HighLimit 9"},
        {"a limit beyond its type", Var("0x0002", "HighLimit=0x100\n"),
         "line 13: [2000] HighLimit: 0x100 is out of range for INTEGER8 (-128 .. 127)"},
        {"a real that is no number", Var("0x0008", "DefaultValue=fast\n"),
         "line 13: [2000] DefaultValue: fast is not a number"},
        {"octets that are not hexadecimal", Var("0x000A", "DefaultValue=XY\n"),
         "line 13: [2000] DefaultValue: XY is not hexadecimal bytes (two digits per byte)"},
        {"$NODEID on a real", Var("0x0008", "DefaultValue=$NODEID+1\n"),
         "line 13: [2000] DefaultValue: $NODEID+1: $NODEID is for integer values only"},
        {"a node-relative value that overflows", Var("0x0005", "DefaultValue=$NODEID+0xF0\n"),
         "line 13: [2000] DefaultValue: $NODEID+0xF0 is out of range for UNSIGNED8 (0 .. 255) with node-ID 127"},
        {"a node-ID of 0", kHead + "[DeviceComissioning]\nNodeID=0\n",
         "line 10: [DeviceComissioning] NodeID: 0 is not a node-ID (1 .. 127)"},
        {"a node-ID above 127", kHead + "[DeviceComissioning]\nNodeID=0x80\n",
         "line 10: [DeviceComissioning] NodeID: 0x80 is not a node-ID (1 .. 127)"},
        {"a vendor number beyond 32 bits",
         "[DeviceInfo]\nVendorNumber=0x100000000\n[MandatoryObjects]\nSupportedObjects=0\n",
         "line 2: [DeviceInfo] VendorNumber: 0x100000000 is out of range (0 .. 4294967295)"},
        {"a baud rate flag of 2", "[DeviceInfo]\nBaudRate_500=2\n[MandatoryObjects]\nSupportedObjects=0\n",
         "line 2: [DeviceInfo] BaudRate_500: 2 is out of range (0 .. 1)"},
        // Duplicates.
        {"a section twice", kHead + "[1000]\nParameterName=again\n", "line 9: [1000] appears twice (first on line 5)"},
        {"one object in two spellings", kHead + "[2a00]\nParameterName=x\nDataType=7\nAccessType=ro\n[2A00]\n",
         "line 13: [2A00] appears twice (first on line 9)"},
        {"one object in two forms", kHead + "[2000]\nParameterName=x\nDataType=7\nAccessType=ro\n[02000]\n",
         "line 13: [02000] is not a section of an object: passed over"},
        {"a sub-object in two spellings",
         kHead + "[2000]\nParameterName=x\nObjectType=9\n[2000sub1]\nParameterName=a\nDataType=7\nAccessType=ro\n"
                 "[2000sub01]\nParameterName=b\nDataType=7\nAccessType=ro\n",
         "line 16: [2000sub01] describes 0x2000:01 again (first on line 12)"},
        {"a key twice", kHead + "DataType=0x0006\n", "line 9: [1000] DataType is given twice (first on line 7)"},
        {"a key twice in another case", kHead + "accesstype=rw\n",
         "line 9: [1000] accesstype is given twice (first on line 8)"},
        // Structure.
        {"sub-objects of a VAR", kHead + "[1000sub1]\nParameterName=x\n",
         "line 9: [1000sub1]: 0x1000 is a VAR, which has no sub-objects"},
        {"compact and sub-object sections",
         kHead + "[2000]\nParameterName=x\nObjectType=8\nCompactSubObj=2\nDataType=7\nAccessType=ro\n[2000sub1]"
                 "\nParameterName=y\n",
         "line 15: [2000sub1]: 0x2000 gives its sub-objects with CompactSubObj, not in sections of their own"},
        {"a name beyond CompactSubObj",
         kHead +
             "[2000]\nParameterName=x\nObjectType=8\nCompactSubObj=2\nDataType=7\nAccessType=ro\n[2000Name]\n3=third\n",
         "line 16: [2000Name] 3: 0x2000 has the sub-objects 1 .. 2"},
        {"names of an object that is not compact", kHead + "[2000]\nParameterName=x\nObjectType=9\n[2000Name]\n1=a\n",
         "line 12: [2000Name]: 0x2000 has no CompactSubObj"},
        {"a compact value beyond its type",
         kHead +
             "[2000]\nParameterName=x\nObjectType=8\nCompactSubObj=2\nDataType=5\nAccessType=ro\n[2000Value]\n2=256\n",
         "line 16: [2000Value] 2: 256 is out of range for UNSIGNED8 (0 .. 255)"},
        {"CompactSubObj beyond 254", kHead + "[2000]\nParameterName=x\nObjectType=8\nCompactSubObj=255\n",
         "line 12: [2000] CompactSubObj: 255 is out of range (0 .. 254)"},
        {"a sub-index beyond 0xFF", kHead + "[1000sub100]\n", "line 9: [1000sub100]: a sub-index is at most 0xFF"},
        {"a reserved index", kHead + "[0300]\nParameterName=x\nDataType=7\nAccessType=ro\n",
         "line 9: [0300] 0x0300 is a reserved index"},
        {"index 0", kHead + "[0000]\nParameterName=x\nDataType=7\nAccessType=ro\n",
         "line 9: [0000] 0x0000 is a reserved index"},
        {"a DEFTYPE among the objects", kHead + "[2000]\nParameterName=x\nObjectType=5\n",
         "line 11: [2000] ObjectType: DEFTYPE describes a data type, at an index 0x0001 .. 0x025F"},
        // Lines that are no INI.
        {"a line without =", kHead + "DefaultValue\n", "line 9: expected [section] or key=value: DefaultValue"},
        {"a key before any section", "VendorName=x\n[DeviceInfo]\n", "line 1: VendorName= comes before any [section]"},
        {"a section name without ]", "[DeviceInfo\n", "line 1: a section name without its ]"},
        {"an empty section name", "[ ]\n", "line 1: an empty section name"},
        {"text after a section name", "[DeviceInfo] extra\n", "line 1: text after the section name: extra"},
        {"a value without its key", "[DeviceInfo]\n=5\n", "line 2: a value without its key: =5"},
        {"bytes that are no text", std::string("\x00\x01\x02\x03", 4), "line 1: expected [section] or key=value: ????"},
    };
    for (const Bad& c : cases) {
        Result<Description> d = ReadText(c.text);
        if (std::string_view(c.error).find("passed over") != std::string_view::npos) {
            // Not an error: a section the reader does not know is a warning.
            ASSERT_TRUE(d.ok()) << c.what << ": " << d.error().Message();
            bool warned = false;
            for (const Warning& w : d->warnings) warned |= ToString(w) == c.error;
            EXPECT_TRUE(warned) << c.what;
            continue;
        }
        ASSERT_FALSE(d.ok()) << c.what;
        EXPECT_EQ(d.error().Message(), c.error) << c.what;
    }
}

TEST(EdsBadInput, AHugeFileIsRefusedBeforeItIsRead) {
    std::string huge = kHead;
    huge.resize((size_t{16} << 20) + 1, ';');
    Result<Description> d = ReadText(huge);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), "the file is larger than 16 MiB (16777217 bytes)");
    // Not UTF-8 as well: refused all the same, not converted first.
    huge.back() = '\xFC';
    EXPECT_EQ(ReadText(huge).error().Message(), "the file is larger than 16 MiB (16777217 bytes)");
}

TEST(EdsBadInput, HugeCountsAreRefused) {
    // More sections than the reader takes: tiny ones, the file is small.
    std::string sections;
    for (int i = 0; i <= 100000; ++i) sections += "[x" + std::to_string(i) + "]\n";
    Result<Description> d = ReadText(sections);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), "line 100001: more than 100000 sections");

    // More sub-objects than it takes: compact arrays of 255 each, six lines
    // apiece after the eight of kHead; the 393rd is too many.
    std::string compact = kHead;
    for (int i = 0; i < 394; ++i) {
        char index[8];
        std::snprintf(index, sizeof index, "%04X", 0x2000 + i);
        compact += std::string("[") + index +
                   "]\nParameterName=a\nObjectType=8\nCompactSubObj=254\nDataType=7\nAccessType=ro\n";
    }
    d = ReadText(compact);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), "line 2361: more than 100000 sub-objects");

    // The key lines, with a lower bound than the default million.
    ReadLimits limits;
    limits.ini.max_entries = 10;
    d = ReadText(kHead + "a=1\nb=2\nc=3\nd=4\nE=5\nf=6\ng=7\n", limits);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), "line 14: more than 10 key=value lines");
}

TEST(EdsBadInput, AHugeFileOnDiskIsNotReadWhole) {
    const std::string path = ::testing::TempDir() + "eds_huge.eds";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(1 << 16, ';');
    for (int i = 0; i < 257; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    std::fclose(f);
    Result<Description> d = ReadFile(path);
    std::remove(path.c_str());
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message(), path + ": the file is larger than 16 MiB");
}

}  // namespace
