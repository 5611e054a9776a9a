#include "link/handler/cmd.h"

#include "link/handler/chk.h"

namespace tarvel::link::handler {

util::Bytes CMD::GetBytes(const driver::DriverRule& rule) const {
    util::Bytes out;
    out.reserve(10);
    if (rule.WithNO) out.push_back(NO);
    out.push_back(Fn);
    // The index goes out least significant byte first.
    if (Index) out.insert(out.end(), Index->rbegin(), Index->rend());
    if (SubIndex) out.push_back(*SubIndex);
    // DATA padded at its front to four bytes (never cut), and, unless it is in
    // wire order already, reversed: what was most significant first goes out last.
    constexpr size_t kField = 4;
    const size_t pad = DATA.size() < kField ? kField - DATA.size() : 0;
    if (bigEndian) {
        out.insert(out.end(), pad, 0);
        out.insert(out.end(), DATA.begin(), DATA.end());
    } else {
        out.insert(out.end(), DATA.rbegin(), DATA.rend());
        out.insert(out.end(), pad, 0);
    }
    if (rule.WithCHK) out.push_back(getCHK(out));
    return out;
}

CMD NewCMD(uint8_t no, uint8_t fn, std::array<uint8_t, 2> index, uint8_t sub_index, util::Bytes data) {
    CMD cmd;
    cmd.NO = no;
    cmd.Fn = fn;
    cmd.Index = index;
    cmd.SubIndex = sub_index;
    cmd.DATA = std::move(data);
    return cmd;
}

CMD NewWTxtCMD(uint8_t no, const std::array<uint8_t, 8>& segment) {
    CMD cmd;
    cmd.NO = no;
    cmd.Fn = segment[0];
    cmd.DATA.assign(segment.begin() + 1, segment.end());
    cmd.bigEndian = true;
    return cmd;
}

int64_t DataLength(const driver::DriverRule& rule) { return 8 + (rule.WithNO ? 1 : 0) + (rule.WithCHK ? 1 : 0); }

AdapterkeyframeIndex KeyframeIndexFor(const driver::DriverRule& rule) {
    const int64_t no = rule.WithNO ? 1 : 0;
    AdapterkeyframeIndex k;
    k.FnIndex = no;
    k.MainIndex = no + 1;
    k.SubIndex = no + 3;
    k.DataIndex = no + 4;
    // With both options the length is 10 and this is 9; without WithCHK it is the last data byte.
    k.ChkIndex = DataLength(rule) - 1;
    return k;
}

}  // namespace tarvel::link::handler
