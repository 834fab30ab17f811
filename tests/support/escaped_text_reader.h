#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// The name an escaped log field or terminal text stands for; nothing when the text holds a raw
// control character or a backslash that starts no escape, which an escaped text never does.
std::optional<std::string> ReadBackEscaped(std::string_view text);

}  // namespace testing_support
