// Reading EDS and DCF files: what the reader finds in each kind of section,
// the spellings it takes, and what it warns about.
#include <gtest/gtest.h>

#include <filesystem>

#include "eds/reader.h"
#include "fixtures.h"

using namespace tarvel;
using namespace tarvel::eds;
using tarvel::eds::testing::kDriveDcf;
using tarvel::eds::testing::Read;
using tarvel::eds::testing::Summary;
using tarvel::eds::testing::WithCrLf;

namespace {

const SubObject& At(const Description& d, uint16_t index, uint8_t sub) {
    std::optional<Entry> e = d.Find(index, sub);
    EXPECT_TRUE(e.has_value()) << AddressText(index, sub);
    static const SubObject none;
    return e ? *e->sub : none;
}

std::vector<std::string> WarningTexts(const Description& d) {
    std::vector<std::string> texts;
    for (const Warning& w : d.warnings) texts.push_back(ToString(w));
    return texts;
}

TEST(EdsReader, ReadsTheFileSectionsOfADcf) {
    const Description d = Read(kDriveDcf);
    EXPECT_EQ(d.file_info.Get("description"), "A drive for tests");
    EXPECT_EQ(d.file_info.Get("EDSVersion"), "4.0");
    const DeviceInfo& info = d.device_info;
    EXPECT_EQ(info.vendor_name, "Tarvel");
    EXPECT_EQ(info.vendor_number, 0x00ABCDEFu);
    EXPECT_EQ(info.product_name, "Test drive");
    EXPECT_EQ(info.product_number, 0x402u);
    EXPECT_EQ(info.revision_number, 0x00010002u);
    EXPECT_EQ(info.order_code, "TD-1");
    EXPECT_EQ(info.baud_rates_kbit, (std::set<unsigned>{125, 500, 1000}));
    EXPECT_TRUE(info.simple_boot_up_slave);
    EXPECT_FALSE(info.simple_boot_up_master);
    EXPECT_EQ(info.granularity, 8);
    EXPECT_EQ(info.nr_of_rx_pdo, 4);
    EXPECT_EQ(info.nr_of_tx_pdo, 2);
    ASSERT_TRUE(d.commissioning.has_value());
    EXPECT_EQ(d.commissioning->node_id, 5);
    EXPECT_EQ(d.commissioning->node_name, "left axis");
    EXPECT_EQ(d.commissioning->baud_rate_kbit, 500u);
    EXPECT_EQ(d.dummy_types, (std::set<uint16_t>{2, 5}));
    EXPECT_EQ(d.comments, (std::vector<std::string>{"first line", "second line"}));
    // Everything is listed and consistent: nothing to warn about.
    EXPECT_EQ(WarningTexts(d), std::vector<std::string>{});
}

TEST(EdsReader, KeepsTheFilesOrderOfObjectsAndSortsSubObjects) {
    const Description d = Read(kDriveDcf);
    std::vector<uint16_t> order;
    for (const Object& o : d.Objects()) order.push_back(o.index);
    EXPECT_EQ(order, (std::vector<uint16_t>{0x1018, 0x1000, 0x1001, 0x1003, 0x1008, 0x1800, 0x6041, 0x6040, 0x607A,
                                            0x2000, 0x2100, 0x2200}));
    const Object* identity = d.FindObject(0x1018);
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->object_type, ObjectType::Record);
    ASSERT_EQ(identity->subs.size(), 3u);
    EXPECT_EQ(identity->subs[0].name, "Highest sub-index supported");
    EXPECT_EQ(identity->subs[1].name, "Vendor-ID");
    EXPECT_EQ(identity->subs[2].name, "Product code");
    EXPECT_EQ(identity->subs[1].object_type, ObjectType::Var);  // no ObjectType is a VAR
    EXPECT_EQ(identity->subs[1].parameter_value->Unsigned(), 0x00ABCDEFu);
    EXPECT_EQ(identity->subs[0].access, Access::Const);
}

TEST(EdsReader, ReadsTypesAccessAndValues) {
    const Description d = Read(kDriveDcf);
    const SubObject& error_register = At(d, 0x1001, 0);  // its keys in other cases
    EXPECT_EQ(error_register.name, "Error register");
    EXPECT_EQ(error_register.type.code, types::kUnsigned8);
    EXPECT_EQ(error_register.access, Access::ReadOnly);
    EXPECT_TRUE(error_register.pdo_mapping);
    EXPECT_FALSE(error_register.default_value.has_value());

    EXPECT_EQ(At(d, 0x1008, 0).default_value->bytes, "Tarvel test drive");  // the comment is gone

    const SubObject& controlword = At(d, 0x6040, 0);
    EXPECT_EQ(controlword.access, Access::ReadWriteWrite);
    EXPECT_TRUE(controlword.Readable() && controlword.Writable());
    EXPECT_EQ(controlword.parameter_value->Unsigned(), 0x000Fu);

    const SubObject& target = At(d, 0x607A, 0);
    EXPECT_EQ(target.type.kind, Kind::Signed);
    EXPECT_EQ(target.default_value->Signed(), -1000);
    EXPECT_EQ(target.low_limit->Signed(), INT32_MIN);
    EXPECT_EQ(target.high_limit->Signed(), INT32_MAX);   // 017777777777, octal
    EXPECT_EQ(target.parameter_value->Signed(), -1000);  // 0xFFFFFC18, its bits

    const SubObject& cob_id = At(d, 0x1800, 1);
    ASSERT_TRUE(cob_id.default_value.has_value());
    EXPECT_TRUE(cob_id.default_value->node_relative);
    EXPECT_EQ(AtNode(*cob_id.default_value, *d.commissioning->node_id).Unsigned(), 0x185u);

    const SubObject& image = At(d, 0x2000, 0);
    EXPECT_EQ(image.object_type, ObjectType::Domain);
    EXPECT_EQ(image.type.code, types::kDomain);  // a DOMAIN without DataType
    EXPECT_FALSE(image.Readable());
    EXPECT_TRUE(image.Writable());

    const SubObject& factor = At(d, 0x2100, 0);
    EXPECT_EQ(factor.type.kind, Kind::Real);
    EXPECT_EQ(factor.default_value->real, 0.25);
    EXPECT_EQ(factor.high_limit->real, 10.5);
    EXPECT_FALSE(IsWritable(Access::Const));
    EXPECT_TRUE(IsReadable(Access::Const));
}

TEST(EdsReader, CompactSubObjectsWithAndWithoutNames) {
    const Description d = Read(kDriveDcf);
    const Object* errors = d.FindObject(0x1003);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->compact_sub_objects, 3);
    ASSERT_EQ(errors->subs.size(), 4u);
    const SubObject& count = errors->subs[0];
    EXPECT_EQ(count.name, "Number of entries");
    EXPECT_EQ(count.type.code, types::kUnsigned8);
    EXPECT_EQ(count.access, Access::ReadOnly);
    EXPECT_EQ(count.default_value->Unsigned(), 3u);
    EXPECT_EQ(errors->subs[1].name, "Newest error");
    EXPECT_EQ(errors->subs[2].name, "Pre-defined error field_2");  // not in [1003Name]
    EXPECT_EQ(errors->subs[3].name, "Oldest error");
    for (int sub = 1; sub <= 3; ++sub) {
        EXPECT_EQ(errors->subs[sub].type.code, types::kUnsigned32);
        EXPECT_EQ(errors->subs[sub].default_value->Unsigned(), 0u);
    }
    EXPECT_EQ(errors->subs[2].parameter_value->Unsigned(), 0x2310u);  // [1003Value]
    EXPECT_FALSE(errors->subs[1].parameter_value.has_value());

    const Object* gains = d.FindObject(0x2200);
    ASSERT_NE(gains, nullptr);
    ASSERT_EQ(gains->subs.size(), 3u);
    EXPECT_EQ(gains->subs[1].name, "Gains");
    EXPECT_EQ(gains->subs[2].name, "Gains_2");
    EXPECT_EQ(gains->subs[2].high_limit->Signed(), 1000);
}

TEST(EdsReader, LineEndsByteOrderMarkAndCommentsChangeNothing) {
    const std::string plain = Summary(Read(kDriveDcf));
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(Summary(Read(WithCrLf(kDriveDcf))), plain);
    EXPECT_EQ(Summary(Read("\xEF\xBB\xBF" + WithCrLf(kDriveDcf))), plain);
    std::string cr(kDriveDcf);
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    EXPECT_EQ(Summary(Read(cr)), plain);
    std::string commented;
    for (char c : kDriveDcf) commented += c == '\n' ? std::string("\n# a comment\n  ; another\n\n") : std::string(1, c);
    EXPECT_EQ(Summary(Read(commented)), plain);
}

constexpr std::string_view kMinimal = R"([DeviceInfo]
VendorName=V
[MandatoryObjects]
SupportedObjects=1
1=0x1000
[1000]
ParameterName=Device type
DataType=0x0007
AccessType=ro
)";

// The minimal file followed by `rest`, appended rather than joined with +:
// g++ 12 reports a false -Warray-bounds for a temporary string joined in place.
std::string MinimalWith(std::string_view rest) {
    std::string text(kMinimal);
    text.append(rest);
    return text;
}

TEST(EdsReader, AFileInWindows1252IsReadAsSuch) {
    const std::string text = MinimalWith(
                             "[2000]\nParameterName=Geschwindigkeit f\xFCr Achse \x80\nDataType=9\n"
                             "AccessType=rw\nDefaultValue=gr\xF6\xDF"
                             "e\n");
    const Description d = Read(text);
    EXPECT_EQ(At(d, 0x2000, 0).name, "Geschwindigkeit f\xC3\xBCr Achse \xE2\x82\xAC");
    EXPECT_EQ(At(d, 0x2000, 0).default_value->bytes,
              "gr\xC3\xB6\xC3\x9F"
              "e");
    const std::vector<std::string> warnings = WarningTexts(d);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "the file is not UTF-8: read as Windows-1252"),
              warnings.end());
}

TEST(EdsReader, WarnsAboutWhatACarefulAuthorWouldMend) {
    const std::string text = R"([DeviceInfo]
[MandatoryObjects]
SupportedObjects=1
1=0x1000
2=0x1001
[1000]
ParameterName=Device type
DataType=0x0007
AccessType=ro
[1001]
ParameterName=Error register
DataType=5
AccessType=ro
[1018]
ParameterName=Identity
ObjectType=9
SubNumber=4
[1018sub0]
ParameterName=Count
DataType=5
AccessType=ro
[2000]
ParameterName=Vendor thing
DataType=0x0041
AccessType=rw
DefaultValue=0x1
[2001]
ParameterName=Name
DataType=0x0009
AccessType=rw
LowLimit=a
[2002]
ParameterName=Blob
ObjectType=0x2
AccessType=rw
DefaultValue=not hex
[2003]
ParameterName=Empty array
ObjectType=0x8
[ToolX]
Anything=1
[1000sbu1]
ParameterName=typo
)";
    const Description d = Read(text);
    EXPECT_EQ(
        WarningTexts(d),
        (std::vector<std::string>{
            "line 42: [1000sbu1] is not a section of an object: passed over",
            "the file has no [FileInfo] section",
            "line 17: [1018] SubNumber=4 but 1 sub-objects are described",
            "line 24: [2000] DataType: 0x0041 is a manufacturer data type the file does not describe: its values "
            "are kept as text",
            "line 31: [2001] LowLimit: values of VISIBLE_STRING are not numbers, so they have no limits: passed over",
            "line 36: [2002] DefaultValue: not hexadecimal bytes: the DOMAIN's value is kept as text",
            "line 37: [2003] ARRAY has no sub-objects",
            "line 5: [MandatoryObjects] 2=0x1001 is beyond SupportedObjects=1: passed over",
            "line 10: [1001] is in no object list",
            "line 14: [1018] is in no object list",
            "line 22: [2000] is in no object list",
            "line 27: [2001] is in no object list",
            "line 32: [2002] is in no object list",
            "line 37: [2003] is in no object list",
        }));
    // Kept as text: an opaque type's values and a DOMAIN's text that is not hexadecimal.
    EXPECT_EQ(At(d, 0x2000, 0).type.kind, Kind::Opaque);
    EXPECT_EQ(At(d, 0x2000, 0).default_value->text, "0x1");
    EXPECT_EQ(At(d, 0x2002, 0).default_value->form, ValueForm::None);
    EXPECT_FALSE(At(d, 0x2001, 0).low_limit.has_value());
}

TEST(EdsReader, TypesTheFileDefinesNeedNoWarning) {
    const std::string text = MinimalWith(R"([0040]
ParameterName=Motor data
ObjectType=0x6
SubNumber=2
[0040sub0]
ParameterName=Number of entries
DataType=5
AccessType=ro
DefaultValue=1
[0040sub1]
ParameterName=Pole pairs
DataType=5
AccessType=ro
DefaultValue=0x0005
[0060]
ParameterName=Profile type
ObjectType=0x5
DataType=7
AccessType=ro
DefaultValue=16
[2000]
ParameterName=Motor
DataType=0x0040
AccessType=rw
[2001]
ParameterName=Profile value
DataType=0x0060
AccessType=rw
)");
    const Description d = Read(text);
    for (const Warning& w : d.warnings) EXPECT_EQ(w.text.find("does not describe"), std::string::npos) << w.text;
    EXPECT_EQ(d.FindObject(0x0040)->object_type, ObjectType::DefStruct);
    EXPECT_TRUE(d.FindObject(0x0040)->IsTypeDefinition());
    EXPECT_EQ(d.FindObject(0x0060)->object_type, ObjectType::DefType);
    EXPECT_EQ(At(d, 0x2000, 0).type, (DataType{0x0040, Kind::Opaque, 0}));
}

// The test files of python-canopen, a peer: they load whole (peer_test.py
// holds what is in them against python-canopen's own reading).
TEST(EdsReader, ReadsThePeersTestFiles) {
    const std::filesystem::path dir = TARVEL_PEER_EDS_DIR;
    if (!std::filesystem::exists(dir / "sample.eds")) GTEST_SKIP() << "python-canopen's test files are not at " << dir;
    for (const char* name : {"sample.eds", "datatypes.eds"}) {
        Result<Description> d = ReadFile((dir / name).string());
        ASSERT_TRUE(d.ok()) << d.error().Message();
        EXPECT_GT(d->Entries().size(), 20u) << name;
    }
}

TEST(EdsReader, AFileThatCannotBeOpenedIsNamed) {
    Result<Description> d = ReadFile("/nonexistent/drive.eds");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Message().rfind("/nonexistent/drive.eds: ", 0), 0u) << d.error().Message();
}

}  // namespace
