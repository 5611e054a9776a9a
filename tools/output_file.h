// A file the tool writes (the trace, a recording, a picture), which keeps
// the first failure of any write, so that a lost write is reported and never
// passes for success ("--trace /dev/full").
#pragma once

#include <cstdio>
#include <string>

namespace tarvel::tool {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates or empties `path`; false with Error() set when it cannot.
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Writes `text` and hands it to the system; a failure is kept (the
    // writes after it are not tried).
    void Write(const std::string& text);
    // Closes the file; false when this or any write before failed.
    bool Close();
    bool Failed() const { return !error_.empty(); }
    // "writing /dev/full failed: No space left on device".
    const std::string& Error() const { return error_; }

private:
    void Fail(const char* what);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

// Writes `text` into `path` whole or not at all: into a file beside it
// first, which then takes its place. False with `error` when it could not.
bool WriteWhole(const std::string& path, const std::string& text, std::string& error);

}  // namespace tarvel::tool
