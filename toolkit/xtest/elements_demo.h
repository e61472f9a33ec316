#pragma once
// A window of elements on the GTK platform for the element window tests:
// three buttons that print their clicks, and an input that prints its keys.
#include <string>

namespace quibra::toolkit::xtest {

int run_elements_demo(const std::string& mode);

}  // namespace quibra::toolkit::xtest
