// What the codes a drive reports mean, in words: SDO abort codes (CiA 301)
// and the error codes of a drive's fault (0x603F). The tables are generated
// at build time from data/sdo_abort_codes.tsv and data/drive_error_codes.tsv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvel::tool {

// The meaning of a standard abort code; empty for any other code.
std::string AbortMeaning(uint32_t code);

// The library's error text, with the meaning after an abort code:
// "0x06020000" becomes "0x06020000: object does not exist in the object
// dictionary". Any other text is returned unchanged.
std::string DescribeError(const std::string& error);

// "0x2310 continuous over-current"; a code not in the table is named by its
// class: "0x2311 current, device output side".
std::string DescribeErrorCode(uint16_t code);

// The abort code in a text of the form "0x%08X", if it is one.
std::optional<uint32_t> AbortCodeOf(const std::string& error);

}  // namespace tarvel::tool
