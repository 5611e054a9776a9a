// tarvel (and tarvel-demo): the command-line host of the tarvel library.
#include <string>
#include <vector>

#include "runner.h"

int main(int argc, char** argv) { return tarvel::tool::RunTool(std::vector<std::string>(argv + 1, argv + argc)); }
