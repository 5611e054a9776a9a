#include "output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace tarvel::tool {

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Open(const std::string& path) {
    Close();
    path_ = path;
    error_.clear();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) Fail("cannot write");
    return file_ != nullptr;
}

void OutputFile::Fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " " + path_ + ": " + std::strerror(errno);
}

void OutputFile::Write(const std::string& text) {
    if (!file_ || Failed()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
        Fail("writing");
}

bool OutputFile::Close() {
    if (file_) {
        errno = 0;
        if (std::fclose(file_) != 0) Fail("writing");
        file_ = nullptr;
    }
    return !Failed();
}

bool WriteWhole(const std::string& path, const std::string& text, std::string& error) {
    // A name of its own beside the file, so that the rename stays on one file system.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string beside = path + "." + std::to_string(stamp) + ".tmp";
    OutputFile file;
    if (file.Open(beside)) {
        file.Write(text);
        file.Close();
    }
    std::error_code ec;
    if (!file.Failed()) {
        std::filesystem::rename(beside, path, ec);
        if (!ec) return true;
        error = "cannot write " + path + ": " + ec.message();
    } else {
        error = file.Error();
    }
    std::filesystem::remove(beside, ec);
    return false;
}

}  // namespace tarvel::tool
