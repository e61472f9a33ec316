#pragma once
// Values the build sets (see app/CMakeLists.txt): the feedback service, the
// maker's addresses and legal lines. Each is empty unless configured.
#include <string_view>
#include <vector>

namespace quibra::app::build_settings {

std::string_view feedback_host();
// Checked at configure time: 64 lowercase hexadecimal characters, or empty.
std::string_view feedback_key();
std::string_view support_email();
std::string_view website_url();
std::string_view support_url();
std::string_view privacy_url();
std::string_view terms_url();
// The maker's legal name, company number and address, one line each; empty
// lines are left out.
std::vector<std::string_view> maker_lines();

}  // namespace quibra::app::build_settings
