#include "output_file.h"

#include <cerrno>
#include <cstring>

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

}  // namespace tarvel::tool
