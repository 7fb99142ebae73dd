#pragma once

#include <functional>
#include <string>

namespace tonegate::test {

// Runs attempt as a user without privileges and returns what it returned. Root may write
// anywhere, so as root the attempt runs in a child process that has become nobody; otherwise it
// runs right here.
std::string AsUnprivilegedUser(const std::function<std::string()>& attempt);

}  // namespace tonegate::test
