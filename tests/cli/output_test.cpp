// What scripts read from r740tm-cli: exit codes, JSON, backup files and where they go.
#include "cli_fixture.h"

namespace {

using namespace clitest;

}  // namespace
