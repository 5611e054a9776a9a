// A small DCF with one of each thing the reader takes, and helpers to read a
// text and to change its line ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "eds/reader.h"
#include "support/eds_summary.h"

namespace tarvel::eds::testing {

// Objects not in index order (the order is the file's); keys in any case; a
// record whose sub-object sections come out of order; a compact array with
// names and values; one without names; a DOMAIN; node-relative defaults;
// values in decimal, hex and octal; comments of both kinds.
inline constexpr std::string_view kDriveDcf = R"([FileInfo]
FileName=drive.dcf
EDSVersion=4.0
Description=A drive for tests

[DeviceInfo]
VendorName=Tarvel
VendorNumber=0x00ABCDEF
ProductName=Test drive
ProductNumber=0x402
RevisionNumber=0x00010002
OrderCode=TD-1
BaudRate_125=1
BaudRate_250=0
BaudRate_500=1
BaudRate_1000=1
SimpleBootUpSlave=1
Granularity=8
NrOfRXPDO=4
NrOfTXPDO=2
LSS_Supported=0

[DeviceComissioning]
NodeID=0x05
NodeName=left axis
Baudrate=500

[DummyUsage]
Dummy0001=0
Dummy0002=1
Dummy0005=1

[Comments]
Lines=2
Line1=first line
Line2=second line

; the lists
[MandatoryObjects]
SupportedObjects=3
1=0x1000
2=0x1001
3=0x1018

[1018]
ParameterName=Identity object
ObjectType=0x9
SubNumber=3

[1018sub2]
ParameterName=Product code
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0x402

[1018sub0]
ParameterName=Highest sub-index supported
ObjectType=0x7
DataType=0x0005
AccessType=const
DefaultValue=2

[1018sub1]
ParameterName=Vendor-ID
DataType=0x0007
AccessType=ro
DefaultValue=0x00ABCDEF
ParameterValue=0x00ABCDEF

[1000]
ParameterName=Device type
ObjectType=0x7
DataType=0x0007
AccessType=ro
DefaultValue=0x00020192

[1001]
parametername=Error register
objecttype=7
DATATYPE=5
accesstype=RO
pdomapping=1

[OptionalObjects]
SupportedObjects=6
1=0x1003
2=0x1008
3=0x1800
4=0x6040
5=0x6041
6=0x607A

[1003]
ParameterName=Pre-defined error field
ObjectType=0x8
CompactSubObj=3
DataType=0x0007
AccessType=ro
DefaultValue=0

[1003Name]
NrOfEntries=2
1=Newest error
3=Oldest error

[1003Value]
NrOfEntries=1
2=0x2310

[1008]
ParameterName=Manufacturer device name
DataType=0x0009
AccessType=const
DefaultValue=Tarvel test drive  ; the name

[1800]
ParameterName=TPDO1 communication parameter
ObjectType=0x9
SubNumber=2

[1800sub0]
ParameterName=Highest sub-index supported
DataType=0x0005
AccessType=ro
DefaultValue=1

[1800sub1]
ParameterName=COB-ID
DataType=0x0007
AccessType=rw
DefaultValue=$NODEID+0x180
LowLimit=0x181
HighLimit=0x800001FF

[6041]
ParameterName=Statusword
DataType=0x0006
AccessType=ro
PDOMapping=1

[6040]
ParameterName=Controlword
DataType=0x0006
AccessType=rww
DefaultValue=0
ParameterValue=0x000F
PDOMapping=1

[607A]
ParameterName=Target position
DataType=0x0004
AccessType=rw
DefaultValue=-1000
LowLimit=-0x80000000
HighLimit=017777777777
ParameterValue=0xFFFFFC18

[ManufacturerObjects]
SupportedObjects=3
1=0x2000
2=0x2100
3=0x2200

[2000]
ParameterName=Firmware image
ObjectType=0x2
AccessType=wo

[2100]
ParameterName=Speed factor
DataType=0x0008
AccessType=rw
DefaultValue=0.25
LowLimit=-10
HighLimit=10.5

[2200]
ParameterName=Gains
ObjectType=0x8
CompactSubObj=2
DataType=0x0003
AccessType=rw
DefaultValue=10
LowLimit=0
HighLimit=1000
)";

// The description of a text that must read; an empty one (and the test's
// failure) where it does not.
inline Description Read(std::string_view text) {
    Result<Description> d = ReadText(text);
    EXPECT_TRUE(d.ok()) << d.error().Message();
    return d.ok() ? std::move(d).value() : Description{};
}

inline std::string WithCrLf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace tarvel::eds::testing
