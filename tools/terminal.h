// Whether standard error is a terminal, where the tool shows progress.
#pragma once

namespace tarvel::tool {

bool StderrIsTerminal();

}  // namespace tarvel::tool
