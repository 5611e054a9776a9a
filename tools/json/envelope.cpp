#include "json/envelope.h"

#include "json/reader.h"

namespace tarvel::tool {

namespace {

using json::Reader;

std::optional<std::string> OptionalString(Reader& r) {
    if (r.EatWord("null")) return std::nullopt;
    return r.String();
}

std::vector<std::string> StringList(Reader& r) {
    std::vector<std::string> list;
    while (!r.Failed() && !r.Eat(']')) {
        list.push_back(r.String());
        r.Eat(',');
    }
    return list;
}

void ReadData(Reader& r, Envelope& env) {
    if (r.EatWord("null")) env.data = std::monostate{};
    else if (r.Peek() == '"') env.data = r.String();
    else if (r.Eat('[')) env.data = StringList(r);
    else env.data = r.Integer();
}

// One member "key":value; a key the library does not write fails the text.
void ReadMember(Reader& r, Envelope& env) {
    const std::string key = r.String();
    r.Expect(':');
    if (key == "ok") {
        if (r.EatWord("true")) env.ok = true;
        else if (!r.EatWord("false")) r.Fail();
    } else if (key == "data") {
        ReadData(r, env);
    } else if (key == "unit") {
        env.unit = OptionalString(r);
    } else if (key == "error") {
        env.error = OptionalString(r);
    } else {
        r.Fail();
    }
}

}  // namespace

Envelope ParseEnvelope(const std::string& text) {
    Envelope env;
    env.text = text;
    Reader r(text);
    r.Expect('{');
    while (!r.Failed() && !r.Eat('}')) {
        ReadMember(r, env);
        r.Eat(',');
    }
    if (r.Failed() || !r.AtEnd()) {
        Envelope bad;
        bad.text = text;
        bad.error = "unreadable result from the library: " + text;
        return bad;
    }
    if (!env.ok && !env.error) env.error = "unknown error";
    return env;
}

}  // namespace tarvel::tool
