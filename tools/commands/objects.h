// Objects by address or by the description's names: read, write, read-text,
// write-text, the device name, and the description's list of objects.
#pragma once

#include <string>
#include <vector>

#include "commands/command.h"

namespace tarvel::tool {

// read NODE OBJECT [TYPE]: with TYPE as the library reads that type, without
// in the type the description gives the object.
bool RunRead(Context& ctx, const std::vector<std::string>& args);
// The object must be known (and movable) before anything is sent.
std::string CheckRead(const std::vector<std::string>& args);
// write NODE OBJECT [TYPE] VALUE.
bool RunWrite(Context& ctx, const std::vector<std::string>& args);
// VALUE must fit TYPE, or the object's type, before anything is sent.
std::string CheckWrite(const std::vector<std::string>& args);
bool RunReadText(Context& ctx, const std::vector<std::string>& args);
std::string CheckReadText(const std::vector<std::string>& args);
bool RunWriteText(Context& ctx, const std::vector<std::string>& args);
std::string CheckWriteText(const std::vector<std::string>& args);
bool RunName(Context& ctx, const std::vector<std::string>& args);
// objects [PATTERN]: address, name, type and access of each object the pattern picks.
bool RunObjects(Context& ctx, const std::vector<std::string>& args);

}  // namespace tarvel::tool
