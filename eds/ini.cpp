#include "eds/ini.h"

#include "eds/text.h"

namespace tarvel::eds {

namespace {

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// The value without the comment that a ';' after a blank starts.
std::string_view WithoutComment(std::string_view value) {
    for (size_t i = 1; i < value.size(); ++i)
        if (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t')) return value.substr(0, i);
    return value;
}

}  // namespace

const IniEntry* IniSection::Find(std::string_view key) const {
    auto it = by_key.find(AsciiLower(key));
    return it == by_key.end() ? nullptr : &entries[it->second];
}

const IniSection* IniFile::Find(std::string_view name) const {
    auto it = by_name.find(AsciiLower(name));
    return it == by_name.end() ? nullptr : &sections[it->second];
}

Result<IniFile> ParseIni(std::string_view text, const IniLimits& limits) {
    if (text.size() > limits.max_bytes)
        return Error::New("the file is larger than " + SizeText(limits.max_bytes) + " (" + std::to_string(text.size()) +
                          " bytes)");
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    IniFile file;
    size_t entry_count = 0;
    int line = 0;
    size_t at = 0;
    while (at < text.size()) {
        ++line;
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(at, end - at);
        at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

        std::string_view content = Trim(raw);
        if (content.empty() || content[0] == ';' || content[0] == '#') continue;
        content = Trim(WithoutComment(content));

        if (content[0] == '[') {
            const size_t close = content.find(']');
            if (close == std::string_view::npos) return Error::New(At(line) + "a section name without its ]");
            const std::string_view after = Trim(content.substr(close + 1));
            if (!after.empty() && after[0] != ';' && after[0] != '#')
                return Error::New(At(line) + "text after the section name: " + Shown(after));
            const std::string_view name = Trim(content.substr(1, close - 1));
            if (name.empty()) return Error::New(At(line) + "an empty section name");
            if (file.sections.size() >= limits.max_sections)
                return Error::New(At(line) + "more than " + std::to_string(limits.max_sections) + " sections");
            const std::string folded = AsciiLower(name);
            if (auto it = file.by_name.find(folded); it != file.by_name.end())
                return Error::New(At(line) + "[" + Shown(name) + "] appears twice (first on line " +
                                  std::to_string(file.sections[it->second].line) + ")");
            file.by_name.emplace(folded, file.sections.size());
            file.sections.push_back(IniSection{std::string(name), line, {}, {}});
            continue;
        }

        const size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return Error::New(At(line) + "expected [section] or key=value: " + Shown(content));
        const std::string_view key = Trim(content.substr(0, eq));
        if (key.empty()) return Error::New(At(line) + "a value without its key: " + Shown(content));
        if (file.sections.empty()) return Error::New(At(line) + Shown(key) + "= comes before any [section]");
        if (++entry_count > limits.max_entries)
            return Error::New(At(line) + "more than " + std::to_string(limits.max_entries) + " key=value lines");
        IniSection& section = file.sections.back();
        const std::string folded = AsciiLower(key);
        if (auto it = section.by_key.find(folded); it != section.by_key.end())
            return Error::New(At(line) + "[" + Shown(section.name) + "] " + Shown(key) +
                              " is given twice (first on line " + std::to_string(section.entries[it->second].line) +
                              ")");
        section.by_key.emplace(folded, section.entries.size());
        section.entries.push_back(IniEntry{std::string(key), std::string(Trim(content.substr(eq + 1))), line});
    }
    return file;
}

}  // namespace tarvel::eds
