#include "platform/vendor_file.h"

#include <algorithm>

#include "platform/file_errors.h"
#include "platform/temp_dir.h"
#include "platform/vendor_file_os.h"

namespace tarvel::platform {

namespace {

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Sizes are compared first because std::equal takes its length from `a` alone and would read
    // past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// A fresh name beside the final one, so that the final name only ever holds a
// completely written file.
std::string TempName(const std::string& final_path, int attempt) {
    // For process 812 the first try at "x.dll" is "x.dll.812.0.tmp"; the id keeps processes apart.
    return final_path + "." + std::to_string(os::ProcessId()) + "." + std::to_string(attempt) + ".tmp";
}

constexpr int kCreateAttempts = 100;

}  // namespace

std::string CarriedImageDir(const std::string& dir, std::span<const uint8_t> image) {
    uint64_t digest = 0xcbf29ce484222325u;
    for (uint8_t byte : image) {
        digest ^= byte;
        digest *= 0x100000001b3u;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "image-";
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(digest >> shift) & 0xF];
    return JoinPath(dir, name);
}

Result<std::string> PlaceVendorFile(const std::string& dir, std::string_view file_name,
                                    std::span<const uint8_t> image) {
    if (Error err = EnsurePrivateDir(dir)) return err;
    const std::string path = JoinPath(dir, file_name);

    auto existing = os::ReadOwnRegularFile(path);
    if (!existing.ok()) return existing.error();
    if (existing->has_value() && SameBytes(**existing, image)) return path;

    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::string temp = TempName(path, attempt);
        os::CreateOutcome created = os::CreateNewFile(temp, image);
        // The name may be left over from an earlier process with the same id, so the next number
        // is tried; other failures end the loop.
        if (created.name_taken) continue;
        if (created.error) return created.error;
        if (Error err = os::RenameOver(temp, path)) {
            os::RemoveFile(temp);
            return err;
        }
        return path;
    }
    return Error::New("create " + path + ": no free temporary name beside it");
}

Result<DynamicLibrary> LoadVerifiedLibrary(const std::string& path, std::span<const uint8_t> image) {
    auto file = HeldFile::Open(path);
    if (!file.ok()) return file.error();
    auto content = file->ReadAll();
    if (!content.ok()) return content.error();
    if (!SameBytes(*content, image)) {
        return Error::Wrap(path + ": " + FileErrors().ContentMismatch.Message(), FileErrors().ContentMismatch);
    }
    // Load is callable only on an rvalue, hence the move out of the result.
    return std::move(file.value()).Load();
}

}  // namespace tarvel::platform
